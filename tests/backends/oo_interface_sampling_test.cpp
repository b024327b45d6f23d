// The spectrometer interface while it samples: time series and spectra on the ten
// measurements, the sent pixels, read errors and silent instruments, the read time-outs, the
// automatic integration time, and the dark and reference spectra.
#include "tests/support/scripted_usb.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <cmath>
#include <limits>

using namespace SpectrometerTest;

namespace {

// The hardware root's error events.
class ErrorLog : public ZEventHandlerHost {
public:
    // The log subscribes itself on construction, so it must be created before the action whose
    // errors a test wants to count. Errors raised earlier are not in it.
    ErrorLog() { VarnicHardware::GetInstance()->ErrorOccurred.AddDelegate(this, &ErrorLog::On); }
    void On(Kestrom::IKestrom& root, Kestrom::ErrorEventArgs& args)
    {
        Q_UNUSED(root);
        codes.push_back(args.Code);
    }
    // The codes stay in order of arrival and repeats are kept, so a test can tell an error
    // reported once from the same error reported twice.
    std::vector<int> codes;
};

// The sample in the beam: transmittance linear between the points, flat beyond.
const std::vector<Platform::TransmittancePoint> SampleCurve = {
    {400.0, 0.9}, {500.0, 0.5}, {600.0, 0.2}, {700.0, 0.8}};

class SpectrometerSamplingTest : public SpectrometerFixture {
protected:
    // The period is in seconds. The helper returns void because the ASSERT macros leave the
    // function with a plain return.
    void AttachMakersInstrument(double period)
    {
        Plug(Model::Varnic);
        Create(KindVarnic);
        ASSERT_TRUE(spectrometer->SetDriver(driver));
        PlaceSensor(period);
    }

    // An instrument of another firm whose unanswered reads time out after 20 ms and a margin.
    void AttachOtherFirmsInstrument()
    {
        Plug(Model::USB4000);
        Create(KindOceanOptics);
        ASSERT_TRUE(spectrometer->SetDriver(driver));
        PlaceSensor(0.05);
        ASSERT_TRUE(spectrometer->SetIntegrationTimeNow(20000));
    }

    // The index in logs equals the measurement position: 0 to 4 are the time series, 5 to 9 the
    // spectra. Call it once and before sampling starts, since the tests check the points from the
    // very first one.
    void LogAll()
    {
        for (int position = 0; position < OOInterface::MeasurementCount; ++position)
            logs.push_back(std::make_unique<StreamLog>(Measurement(position)));
    }

    // Held by pointer so that a log keeps its address while the vector grows; tests keep
    // references to single logs.
    std::vector<std::unique_ptr<StreamLog>> logs;
};

} // namespace

TEST_F(SpectrometerSamplingTest, SamplingDeliversTimeSeriesPointsAndSpectrumBlocks)
{
    AttachMakersInstrument(0.05);
    // The calibration comes before the sample is set, so the dark and reference spectra do not
    // contain it and the transmittance shows the sample alone.
    Calibrate();
    sim->SetSample(SampleCurve);
    ASSERT_TRUE(spectrometer->SetWavelengthOffset(1.5));
    ASSERT_TRUE(spectrometer->SetAnalysisWavelength(550.0));
    LogAll();
    Start();
    ASSERT_TRUE(PollUntil([&] { return logs[0]->Points().size() >= 6 && logs[9]->Blocks() >= 3; }));
    // Sampling stops before the logs are examined, so the checks below work on a finished record.
    EXPECT_TRUE(spectrometer->StopAllSensors());
    EXPECT_FALSE(spectrometer->IsSamplingActive());

    // Time series: one point per poll and spectrum, at whole periods from the start.
    for (int position = 0; position < 5; ++position) {
        SCOPED_TRACE(position);
        const QVector<Kestrom::DataPoint> points = logs[std::size_t(position)]->Points();
        ASSERT_GE(points.size(), 6);
        // The comparison is exact on purpose: x has to be the product of index and period. A
        // running sum of 0.05 could differ in the last bits.
        for (int k = 0; k < points.size(); ++k)
            EXPECT_EQ(points[k].x, k * 0.05) << k;
        for (const auto& block : logs[std::size_t(position)]->blocks)
            EXPECT_EQ(block.size(), 1);
        // indexOf gives -1 for an absent entry, so this demands that a time series never announces
        // a collection, unlike the spectra below.
        EXPECT_TRUE(logs[std::size_t(position)]->order.indexOf(QStringLiteral("start")) < 0);
    }
    const std::vector<double> wavelengths = spectrometer->Wavelengths();
    const int pixel = spectrometer->AnalysisPixel();
    // The expected value is taken at the wavelength of the chosen pixel, which need not be exactly
    // 550. Near there the curve is halfway between 0.5 and 0.2, about 0.35.
    const double sample = Platform::TransmittanceAt(SampleCurve, wavelengths[std::size_t(pixel)]);
    // Dividing by 40.95 turns counts into percent with 4095 as 100, so 2048 counts are about
    // 50.01.
    EXPECT_NEAR(logs[0]->Points().last().y, sim->ExpectedCounts(pixel) / 40.95, 0.03);
    EXPECT_NEAR(logs[3]->Points().last().y, StretchedPercent(sample), 0.3);
    // Absorbance is minus the decimal logarithm of the transmittance as a fraction, hence the
    // division by 100: 10 percent gives 1.
    EXPECT_NEAR(logs[2]->Points().last().y, -std::log10(StretchedPercent(sample) / 100), 0.005);

    // Spectra: each one closed block between the collection events, x the wavelength plus
    // the offset over the instrument's window.
    int first = 0;
    int last = 0;
    // Both bounds are inclusive, so a block holds last - first + 1 points and the point of pixel j
    // sits at index j - first. The loops below depend on this shift.
    spectrometer->PixelWindow(first, last);
    for (int position = 5; position < 10; ++position) {
        SCOPED_TRACE(position);
        const StreamLog& log = *logs[std::size_t(position)];
        ASSERT_GE(log.Blocks(), 3);
        // The events repeat in threes: indexes 0, 1 and 2 are start, data and stop, index 3 is the
        // next start. Two data events in a row or a missing stop shifts the cycle and fails.
        for (int i = 0; i < log.order.size(); ++i)
            EXPECT_EQ(log.order[i], (QStringList{"start", "data", "stop"}).at(i % 3)) << i;
        // The events must name the hardware root as their sender, not the measurement or the
        // interface.
        for (Kestrom::IKestrom* sender : log.senders)
            EXPECT_EQ(sender, VarnicHardware::GetInstance());
        const QVector<Kestrom::DataPoint>& block = log.blocks.first();
        ASSERT_EQ(block.size(), last - first + 1);
        for (int j = first; j <= last; j += 53)
            EXPECT_EQ(block[j - first].x, wavelengths[std::size_t(j)] + 1.5) << j;
    }

    // The averaged spectrum follows lamp and sample; the transmittance follows the sample.
    const QVector<Kestrom::DataPoint> averaged = logs[5]->blocks.last();
    const QVector<Kestrom::DataPoint> transmittance = logs[8]->blocks.last();
    const QVector<Kestrom::DataPoint> weighted = logs[9]->blocks.last();
    for (int j = first; j <= last; j += 41) {
        EXPECT_NEAR(averaged[j - first].y, sim->ExpectedCounts(j) / 40.95, 0.02) << j;
        const double wavelength = wavelengths[std::size_t(j)];
        if (wavelength >= 450.0 && wavelength <= 750.0) {
            EXPECT_NEAR(transmittance[j - first].y, StretchedPercent(Platform::TransmittanceAt(SampleCurve, wavelength)), 1.0)
                << wavelength;
        }
        // For the weighted spectrum only the range 0 to 1 is checked, not its shape.
        EXPECT_GE(weighted[j - first].y, 0.0);
        EXPECT_LE(weighted[j - first].y, 1.0);
    }
}

namespace {

// While the first absorbance reading of a poll is handed over, a new sample goes into the beam
// and the instrument scans it in full: a slow GUI thread on a loaded machine, caught at the worst
// moment.
class SampleChangedWhileHandingOver : public ZEventHandlerHost {
public:
    SampleChangedWhileHandingOver(VarnicMeasurement* reading, Platform::SimulatedSpectrometer& sim,
                                  std::vector<Platform::TransmittancePoint> next)
        : m_reading(reading), m_sim(sim), m_next(std::move(next))
    {
        m_reading->newData.AddDelegate(this, &SampleChangedWhileHandingOver::OnData);
    }
    // Runs inside the delivery of a reading and holds that delivery up until the new sample has
    // been scanned. It acts once: armed is cleared first, so later readings pass without delay.
    void OnData(Kestrom::IDataStreamProvider&, Kestrom::ZNewDataEventArgs&)
    {
        if (!armed)
            return;
        armed = false;
        m_sim.SetSample(m_next);
        // Two reads begun after the change: the first of them has been scanned and processed.
        const int taken = m_sim.SpectraTaken();
        // WaitUntil knows nothing of the spectrometer and does not poll it, which matters here
        // because a poll is already under way. With 7 spectra taken at the change, it waits for
        // the ninth.
        scanned = TestSupport::WaitUntil([&] { return m_sim.SpectraTaken() >= taken + 2; });
        fired = true;
    }

    // Set by the test only after the old sample's values have settled; until then readings pass
    // untouched.
    bool armed = false;
    bool fired = false;
    // Stays false when the wait runs out, so the test can tell a scan that never came from a
    // correct result.
    bool scanned = false;

private:
    // Neither the measurement nor the simulator is owned; both must outlive this object.
    VarnicMeasurement* m_reading;
    Platform::SimulatedSpectrometer& m_sim;
    std::vector<Platform::TransmittancePoint> m_next;
};

} // namespace

// A poll hands over the readings and the spectra of the same scans: a spectrum is never of a
// scan whose reading has not come yet. A user keeping the reading once the spectrum shows the
// new sample would otherwise keep the old sample's value.
TEST_F(SpectrometerSamplingTest, ASpectrumComesWithTheReadingsOfItsOwnScan)
{
    // Both curves are flat, so every pixel expects the same value. Before any stretching the
    // absorbances are about 0.301 for 0.5 and 0.699 for 0.2, far further apart than the tolerance
    // of 0.01.
    const std::vector<Platform::TransmittancePoint> half = {{400.0, 0.5}, {700.0, 0.5}};
    const std::vector<Platform::TransmittancePoint> fifth = {{400.0, 0.2}, {700.0, 0.2}};
    const double halfAbsorbance = -std::log10(StretchedPercent(0.5) / 100);
    const double fifthAbsorbance = -std::log10(StretchedPercent(0.2) / 100);
    AttachMakersInstrument(0.05);
    Calibrate();
    sim->SetSample(half);
    ASSERT_TRUE(spectrometer->SetAnalysisWavelength(550.0));
    LogAll();
    int first = 0;
    int last = 0;
    spectrometer->PixelWindow(first, last);
    // Converts the pixel number into an index within a spectrum block, which begins at the first
    // pixel of the window.
    const int pixel = spectrometer->AnalysisPixel() - first;
    const StreamLog& readings = *logs[2];
    const StreamLog& spectra = *logs[7];
    // The last reading and the last spectrum at the analysis pixel, when both have come.
    const auto shown = [&](double& reading, double& spectrum) {
        // The size check guards the index below; a block too short to reach the analysis pixel
        // counts as not yet come.
        if (readings.Points().isEmpty() || spectra.blocks.isEmpty() ||
            spectra.blocks.last().size() <= pixel)
            return false;
        reading = readings.Points().last().y;
        spectrum = spectra.blocks.last()[pixel].y;
        return true;
    };
    Start();
    double reading = 0.0;
    double spectrum = 0.0;
    ASSERT_TRUE(PollUntil([&] { return shown(reading, spectrum); }));
    // The old sample has to be established in both values first, otherwise the comparison after
    // the change would prove nothing.
    ASSERT_NEAR(reading, halfAbsorbance, 0.01);
    ASSERT_NEAR(spectrum, halfAbsorbance, 0.01);

    SampleChangedWhileHandingOver change(readings.measurement, *sim, fifth);
    change.armed = true;
    ASSERT_TRUE(PollUntil([&] { return change.fired; }));
    ASSERT_TRUE(change.scanned);
    // The new sample has been scanned by now, but the poll began with a reading of the old one.
    // Its spectrum must therefore still show the old sample too.
    ASSERT_TRUE(shown(reading, spectrum));
    EXPECT_NEAR(reading, halfAbsorbance, 0.01);
    EXPECT_NEAR(spectrum, reading, 0.01) << "a spectrum ahead of the reading of its scan";

    // The next poll brings the new sample's reading, and its spectrum with it.
    ASSERT_TRUE(PollUntil(
        [&] { return shown(reading, spectrum) && std::abs(reading - fifthAbsorbance) < 0.01; }));
    // Both values come from the same call of shown, so this spectrum is the one present when the
    // new reading was first seen.
    EXPECT_NEAR(spectrum, fifthAbsorbance, 0.01);
    EXPECT_TRUE(spectrometer->StopAllSensors());
}

TEST_F(SpectrometerSamplingTest, StartingOrPreparingWhileSamplingIsRefusedAndChangesNothing)
{
    AttachMakersInstrument(0.05);
    LogAll();
    Start();
    ASSERT_TRUE(PollUntil([&] { return logs[0]->Points().size() >= 2; }));
    EXPECT_FALSE(spectrometer->StartSampling(VarnicInterface::NoStartFrame));
    EXPECT_FALSE(spectrometer->PrepareSampling());
    EXPECT_TRUE(spectrometer->IsSamplingActive());
    // Waits for points that come after the refused calls. Had one of them restarted sampling, x
    // would have gone back to 0 and the loop below would fail.
    ASSERT_TRUE(PollUntil([&] { return logs[0]->Points().size() >= 5; }));
    const QVector<Kestrom::DataPoint> points = logs[0]->Points();
    for (int k = 0; k < points.size(); ++k)
        EXPECT_EQ(points[k].x, k * 0.05) << "the time base runs on";

    EXPECT_TRUE(spectrometer->StopAllSensors());
    // The same call that was refused above succeeds once sampling has stopped, so the refusal came
    // from the running state alone.
    EXPECT_TRUE(spectrometer->PrepareSampling());
}

TEST_F(SpectrometerSamplingTest, APeriodTheLoopCannotPaceRefusesTheStartAndReadsNothing)
{
    AttachMakersInstrument(0.05);
    VarnicSensor* sensor = spectrometer->Channels().first()->GetSensor();
    // Each value needs its own care: NaN compares false with everything, so a plain test for
    // negative passes it, and 1e300 is finite yet far too large for any integer count of
    // milliseconds.
    for (double period :
         {std::nan(""), -1e308, -0.5, std::numeric_limits<double>::infinity(), 1e300}) {
        SCOPED_TRACE(period);
        // The sensor itself accepts the period, returning 0, and preparing succeeds as well; it is
        // the start that refuses.
        ASSERT_EQ(sensor->SetPeriod(period), 0);
        ASSERT_TRUE(spectrometer->PrepareSampling());
        EXPECT_FALSE(spectrometer->StartSampling(VarnicInterface::NoStartFrame));
        EXPECT_FALSE(spectrometer->IsSamplingActive());
    }
    EXPECT_EQ(sim->SpectraTaken(), 0);

    // A period it can pace starts as before.
    ASSERT_EQ(sensor->SetPeriod(0.05), 0);
    Start();
    ASSERT_TRUE(PollUntil([&] { return sim->SpectraTaken() >= 2; }));
}

TEST_F(SpectrometerSamplingTest, AReadErrorIsReportedOnceAndStopsSampling)
{
    AttachMakersInstrument(0.05);
    ErrorLog errors;
    Start();
    ASSERT_TRUE(PollUntil([&] { return sim->SpectraTaken() >= 2; }));
    sim->FailNextRequest();
    ASSERT_TRUE(PollUntil([&] { return !errors.codes.empty(); }));
    EXPECT_EQ(errors.codes, std::vector<int>{2});
    EXPECT_FALSE(spectrometer->IsSamplingActive());
    // Further polls after the stop must not bring the same error up again.
    for (int i = 0; i < 5; ++i)
        spectrometer->PollForData();
    EXPECT_EQ(errors.codes.size(), 1u);

    // Sampling can start again afterwards.
    Start();
    const int taken = sim->SpectraTaken();
    ASSERT_TRUE(PollUntil([&] { return sim->SpectraTaken() >= taken + 2; }));
    EXPECT_EQ(errors.codes.size(), 1u);
}

TEST_F(SpectrometerSamplingTest, AReadThatFailsWhileTheReportStopsSamplingIsNotReportedAgain)
{
    AttachOtherFirmsInstrument();
    ErrorLog errors;
    constexpr int SpectrumRequest = 0x09;
    // The error log lives through all rounds, so the expected count grows with them: after round 3
    // it holds exactly three codes.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        Start();
        const int taken = sim->SpectraTaken();
        ASSERT_TRUE(PollUntil([&] { return sim->SpectraTaken() >= taken + 2; }));
        // Two failing reads in a row: the first fails at once; the second is never answered, so
        // it is still under way, and fails on its time-out, while the report of the first stops
        // sampling.
        const int requested = sim->RequestCount(SpectrumRequest);
        sim->FailNextRequest();
        sim->SilenceNextRequest();
        // Waits without polling, so the failure stays unreported until the single poll below,
        // which has to deliver the report and stop sampling by itself.
        ASSERT_TRUE(
            TestSupport::WaitUntil([&] { return sim->RequestCount(SpectrumRequest) > requested; }));
        spectrometer->PollForData();
        EXPECT_EQ(errors.codes.size(), std::size_t(round));
        EXPECT_FALSE(spectrometer->IsSamplingActive());
        for (int i = 0; i < 5; ++i)
            spectrometer->PollForData();
        EXPECT_EQ(errors.codes, std::vector<int>(std::size_t(round), 2));
    }
}

// The missing answer ends in the same code 2 as a failed request. With 20 ms of integration time
// and the 1000 ms margin checked in the next test, the read gives up after about 1020 ms.
TEST_F(SpectrometerSamplingTest, ASilentInstrumentTimesOutIntoTheErrorPath)
{
    AttachOtherFirmsInstrument();
    ErrorLog errors;
    Start();
    ASSERT_TRUE(PollUntil([&] { return sim->SpectraTaken() >= 2; }));
    sim->SilenceNextRequest();
    ASSERT_TRUE(PollUntil([&] { return !errors.codes.empty(); }));
    EXPECT_EQ(errors.codes, std::vector<int>{2});
    EXPECT_FALSE(spectrometer->IsSamplingActive());
}

TEST_F(SpectrometerSamplingTest, ReadsWaitTheIntegrationTimeAndAMargin)
{
    using TestSupport::ScriptedUsbExchange;
    // The script lists the expected exchanges in order, each with its time-out, so the waiting
    // times are checked as numbers and the test need not wait them out.
    TestSupport::ScriptedUsb usb;
    auto device = usb.Plug(0x2457, 0x1022);
    WinUsbDriverMgr scriptedManager;
    scriptedManager.Enumerate(nullptr);
    std::vector<UsbDriver*> drivers;
    scriptedManager.ListDrivers(drivers, -1);
    ASSERT_EQ(drivers.size(), 1u);

    const auto bulkIn = [](quint8 endpoint, int length, const QByteArray& reply, int timeoutMs) {
        ScriptedUsbExchange exchange;
        exchange.control = false;
        exchange.endpoint = endpoint;
        exchange.length = length;
        exchange.reply = reply;
        exchange.timeoutMs = timeoutMs;
        return exchange;
    };
    // Fills an answer with zero bytes up to the full length of the read. The serial number answer
    // has 10 bytes, so 54 zeros follow; the bytes must not be longer than the length.
    const auto padded = [](QByteArray bytes, int length) {
        bytes.append(QByteArray(length - bytes.size(), '\0'));
        return bytes;
    };
    // Attach: status (3840 pixels, high speed), initialize, serial number.
    device->ExpectBulkOut(0x01, QByteArray::fromHex("fe"));
    // Numbers travel low byte first: the leading 00 0f is 0x0f00, which is 3840.
    device->Expect(
        bulkIn(0x81, 16, padded(QByteArray::fromHex("000f50c3000000000000000000000100"), 16), -1));
    device->ExpectBulkOut(0x01, QByteArray::fromHex("01"));
    device->ExpectBulkOut(0x01, QByteArray::fromHex("08"));
    device->Expect(bulkIn(0x81, 64, padded(QByteArray::fromHex("08") + "USB4F0826", 64), -1));
    // From the integration time on, answers are awaited 50 ms + 1000 ms.
    device->ExpectBulkOut(0x01, QByteArray::fromHex("0250c30000"));
    device->ExpectBulkOut(0x01, QByteArray::fromHex("0300"));
    for (int output = 1; output < 8; ++output)
        device->ExpectBulkOut(0x01, QByteArray::fromHex("0300") + char(output));
    const char* coefficients[] = {"344.5", "0.2127", "-1.12e-05", "-8e-11"};
    // Each answer repeats the command and the slot before the coefficient as text. Slots 1 to 4
    // hold the factors of rising powers of the pixel number, from the constant to the cube.
    for (int slot = 1; slot <= 4; ++slot) {
        device->ExpectBulkOut(0x01, QByteArray::fromHex("05") + char(slot));
        device->Expect(bulkIn(
            0x81, 128, padded(QByteArray::fromHex("05") + char(slot) + coefficients[slot - 1], 128),
            1050));
    }
    Create(KindOceanOptics);
    ASSERT_TRUE(spectrometer->SetDriver(drivers.front()));
    // Pixel 100 by the polynomial: 0.2127 * 100 is 21.27, -1.12e-05 * 100^2 is -0.112 and -8e-11 *
    // 100^3 is -0.00008.
    EXPECT_NEAR(spectrometer->Wavelengths()[100], 344.5 + 21.27 - 0.112 - 0.00008, 1e-9);

    // A spectrum at 200 ms: both spectrum pipes wait 1200 ms.
    device->ExpectBulkOut(0x01, QByteArray::fromHex("02400d0300"));
    device->ExpectBulkOut(0x01, QByteArray::fromHex("0900"));
    // Two bytes per pixel make 7680. The first pipe brings 2048 of them, the second the remaining
    // 5632 and one closing byte, 5633 in all, which is 2 * 3840 - 2047.
    device->Expect(bulkIn(0x86, 2048, QByteArray(2048, char(0x40)), 1200));
    device->Expect(
        bulkIn(0x82, 2 * 3840 - 2047, QByteArray(2 * 3840 - 2048, char(0x40)) + 'i', 1200));
    // Every pixel reads 0x4040, or 16448 counts, and 32767 counts are 100 percent here, so the
    // peak is about 50.2.
    EXPECT_NEAR(spectrometer->PeakAt(200000), 0x4040 / 327.67, 1e-9);
    // Nothing may be left in the script; a skipped exchange would otherwise go unnoticed.
    EXPECT_EQ(device->Remaining(), 0);
    // The spectrometer belongs to the fixture and would outlive the local manager and its driver,
    // so it is released while they still exist.
    spectrometer.reset();
}

TEST_F(SpectrometerSamplingTest, SpectraOfFewerThanTenValuesAreNotSent)
{
    AttachMakersInstrument(10.0);
    LogAll();
    // Preparing and starting are separate here so that the shortened answer, 16 bytes or 8 values,
    // is set directly before the start.
    ASSERT_TRUE(spectrometer->PrepareSampling());
    // The first read after the start brings 8 values; the next falls due 10 s later.
    sim->ShortenNextAnswer(16);
    ASSERT_TRUE(spectrometer->StartSampling(VarnicInterface::NoStartFrame));
    ASSERT_TRUE(PollUntil([&] { return !logs[0]->Points().isEmpty(); }));
    // The time series still gets its point, with the value 0, while the spectra send no event at
    // all, not even a start.
    EXPECT_EQ(logs[0]->Points().first().y, 0.0) << "the band lies beyond the short spectrum";
    for (int position = 5; position < 10; ++position)
        EXPECT_TRUE(logs[std::size_t(position)]->order.isEmpty()) << position;
}

TEST_F(SpectrometerSamplingTest, FirstPixelsAreNeverSentAndPixelZeroMakesNoTimeSeries)
{
    Plug(Model::USB4000);
    Create(KindOceanOptics);
    ASSERT_TRUE(spectrometer->SetDriver(driver));
    PlaceSensor(0.05);
    ASSERT_TRUE(spectrometer->SetWavelengthOffset(2.0));
    const std::vector<double> wavelengths = spectrometer->Wavelengths();
    ASSERT_TRUE(spectrometer->SetAnalysisWavelength(wavelengths.front()));
    ASSERT_EQ(spectrometer->AnalysisPixel(), 0);
    LogAll();
    Start();
    // Waits on a spectrum because the time series stay empty in this test and would never end the
    // wait.
    ASSERT_TRUE(PollUntil([&] { return logs[5]->Blocks() >= 2; }));
    spectrometer->StopAllSensors();

    for (int position = 0; position < 5; ++position)
        EXPECT_TRUE(logs[std::size_t(position)]->Points().isEmpty()) << position;
    const QVector<Kestrom::DataPoint>& block = logs[5]->blocks.first();
    // Pixels 0 to 5 are left out, so 3834 points remain and the first one belongs to pixel 6.
    ASSERT_EQ(block.size(), 3840 - 6);
    EXPECT_EQ(block.first().x, wavelengths[6] + 2.0);
    EXPECT_EQ(block.last().x, wavelengths.back() + 2.0);
    EXPECT_TRUE(logs[6]->order.isEmpty()) << "no dark spectrum, no dark-corrected spectrum";
}

// One spectrum at the longest time, 1000000 microseconds, is enough to give up. No progress is
// begun, yet its end is still signalled, and the error comes out exactly once.
TEST_F(SpectrometerSamplingTest, AutomaticIntegrationOnADarkInstrumentFailsAtOnce)
{
    AttachMakersInstrument(0.05);
    ErrorLog errors;
    RecordingWorkspace workspace;
    sim->SetDarkInstrument(true);
    const int taken = sim->SpectraTaken();
    EXPECT_FALSE(spectrometer->AutoIntegrationTime());
    EXPECT_EQ(sim->SpectraTaken() - taken, 1);
    EXPECT_EQ(sim->IntegrationTimeUs(), 1000000);
    EXPECT_EQ(workspace.begins, 0);
    EXPECT_EQ(workspace.steps, 0);
    EXPECT_EQ(workspace.ends, 1);
    spectrometer->PollForData();
    EXPECT_EQ(errors.codes, std::vector<int>{2});
    spectrometer->PollForData();
    EXPECT_EQ(errors.codes.size(), 1u);
}

TEST_F(SpectrometerSamplingTest, AutomaticIntegrationOnASaturatedInstrumentHalvesTenTimes)
{
    AttachMakersInstrument(0.05);
    ErrorLog errors;
    RecordingWorkspace workspace;
    sim->SetSaturated(true);
    const int taken = sim->SpectraTaken();
    EXPECT_TRUE(spectrometer->AutoIntegrationTime());
    // Saturated at every time tried, so each step takes the shorter half.
    int lo = 10000;
    // The search halves the interval with integer division: 505000, 257500, 133750, 71875, 40937,
    // 25468, 17734, 13867, 11933 and finally 10966.
    int hi = 1000000;
    for (int step = 0; step < 10; ++step)
        hi = (lo + hi) / 2;
    EXPECT_EQ(spectrometer->GetIntegrationTime(), hi);
    EXPECT_EQ(sim->IntegrationTimeUs(), hi);
    // One spectrum at the longest time and one for each of the ten steps.
    EXPECT_EQ(sim->SpectraTaken() - taken, 11);
    EXPECT_EQ(workspace.begins, 1);
    EXPECT_EQ(workspace.totalSteps, 10);
    EXPECT_EQ(workspace.steps, 10);
    EXPECT_EQ(workspace.ends, 1);
    spectrometer->PollForData();
    EXPECT_TRUE(errors.codes.empty());
}

TEST_F(SpectrometerSamplingTest, AutomaticIntegrationStopsJustBelowSaturation)
{
    AttachMakersInstrument(0.05);
    ASSERT_TRUE(spectrometer->SetOutput(0, true));
    EXPECT_TRUE(spectrometer->AutoIntegrationTime());
    const int chosen = spectrometer->GetIntegrationTime();
    const double peak = spectrometer->PeakAt(chosen);
    EXPECT_GE(peak, 95.0) << chosen;
    EXPECT_LE(peak, 100.0) << chosen;
    // A clipped peak also reads 100 and would pass the limits above. Shortening the time by a
    // tenth tells them apart: a peak just below saturation drops clearly, one far beyond it stays
    // at the top.
    EXPECT_LT(spectrometer->PeakAt(chosen * 9 / 10), 97.0) << chosen;
}

TEST_F(SpectrometerSamplingTest, CancellingAutomaticIntegrationRethrowsAndReportsAnError)
{
    AttachMakersInstrument(0.05);
    ErrorLog errors;
    RecordingWorkspace workspace;
    workspace.cancelAtStep = 3;
    ASSERT_TRUE(spectrometer->SetOutput(0, true));
    Start();
    // The cancellation reaches the caller as an exception and also leaves an error behind, which
    // the next poll reports; that report, not the exception, ends sampling.
    EXPECT_THROW(spectrometer->AutoIntegrationTime(), ProgressCancelException);
    EXPECT_EQ(workspace.steps, 3);
    EXPECT_TRUE(spectrometer->IsSamplingActive()) << "the sampling flag is restored";
    spectrometer->PollForData();
    EXPECT_EQ(errors.codes, std::vector<int>{2});
    EXPECT_FALSE(spectrometer->IsSamplingActive());
}

TEST_F(SpectrometerSamplingTest, DarkAndReferenceWaitHalfASecondAndReadThreeSpectra)
{
    AttachMakersInstrument(0.05);
    ASSERT_TRUE(spectrometer->SetIntegrationTime(20000));
    const int taken = sim->SpectraTaken();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(spectrometer->TakeDark());
    // Only a lower limit is checked, so a slow machine cannot fail the test.
    EXPECT_GE(timer.elapsed(), 500);
    EXPECT_EQ(sim->SpectraTaken() - taken, 3);
    EXPECT_EQ(sim->IntegrationTimeUs(), OOInterface::DefaultIntegrationUs)
        << "a pending integration time waits for the acquisition";
    EXPECT_TRUE(spectrometer->HasDark());
    EXPECT_FALSE(spectrometer->HasReference());
    const std::vector<double> dark = spectrometer->DarkSpectrum();
    ASSERT_EQ(dark.size(), 3694u);
    // Counts are whole numbers, so the simulated level is rounded before it is turned into
    // percent; without that the tolerance of 1e-9 would not hold.
    for (std::size_t i = 0; i < dark.size(); i += 211)
        EXPECT_NEAR(dark[i], std::round(sim->DarkLevel()) / 40.95, 1e-9) << i;

    // The output is switched on only now, so the dark spectrum was taken without it and the
    // reference with it.
    ASSERT_TRUE(spectrometer->SetOutput(0, true));
    ASSERT_TRUE(spectrometer->TakeReference());
    EXPECT_TRUE(spectrometer->HasReference());
    const std::vector<double> reference = spectrometer->ReferenceSpectrum();
    const int peak = int(std::max_element(reference.begin(), reference.end()) - reference.begin());
    EXPECT_NEAR(reference[std::size_t(peak)], std::round(sim->ExpectedCounts(peak)) / 40.95, 1e-9);
    EXPECT_GT(reference[std::size_t(peak)], 10 * dark[std::size_t(peak)]);

    EXPECT_TRUE(spectrometer->ClearCalibration());
    EXPECT_FALSE(spectrometer->HasDark());
    EXPECT_FALSE(spectrometer->HasReference());

    // Three failures are queued, as many as the spectra a dark acquisition reads.
    sim->FailNextRequest();
    sim->FailNextRequest();
    sim->FailNextRequest();
    EXPECT_FALSE(spectrometer->TakeDark());
}
