// The command layer against the simulated spectrometer on the USB host seam, through the
// direct USB driver: every model attaches and reads spectra that match the light path, the
// calibration reads return the instrument's coefficients, faults surface as failures, and
// two threads never interleave their exchanges.
#include "backends/spectrometer_device.h"
#include "platform/devices/simulated_spectrometer.h"
#include "tests/support/log_capture.h"
#include "tests/support/spectrometer/tunnelled_driver.h"
#include "transports/win_usb_driver.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using Platform::EmissionLamp;
using Platform::SimulatedSpectrometer;
using Model = SimulatedSpectrometer::Model;

namespace {

// One simulated instrument on a host of its own, opened by the direct USB driver manager.
class Rig {
public:
    // Members initialise in declaration order, so the simulated host exists before SetUsbHost
    // installs it, and the host it displaced is kept in previous. The instrument is plugged in
    // before Enumerate, which would otherwise have nothing to find. Each Rig swaps the process's
    // USB host, so Rigs must be destroyed in reverse order of creation.
    explicit Rig(Model model, SimulatedSpectrometer::Options options = {})
        : sim(std::make_shared<SimulatedSpectrometer>(model, options)),
          host(std::make_shared<Platform::SimulatedUsbHost>()), previous(Platform::SetUsbHost(host))
    {
        // With noise at zero a reading can be compared with ExpectedCounts to within rounding.
        sim->SetNoise(0.0, 1);
        host->Plug(sim);
        manager.Enumerate(nullptr);
        std::vector<UsbDriver*> drivers;
        manager.ListDrivers(drivers, -1);
        // Stays null unless exactly one driver is listed, so a test never picks between several;
        // the attach test asserts on this first.
        driver = drivers.size() == 1 ? drivers[0] : nullptr;
    }

    // The body runs before any member is destroyed, so the device lets go of its driver while the
    // manager and the simulated host still exist. Only then does the earlier host return.
    ~Rig()
    {
        device.Attach(nullptr);
        Platform::SetUsbHost(previous);
    }

    std::shared_ptr<SimulatedSpectrometer> sim;
    std::shared_ptr<Platform::SimulatedUsbHost> host;
    std::shared_ptr<Platform::IUsbHost> previous;
    WinUsbDriverMgr manager;
    // Taken from the manager's list and never deleted here. The device is declared after the
    // manager, so it is destroyed first.
    UsbDriver* driver = nullptr;
    SpectrometerDevice device;
};

// Percent of full scale of one count, per model family.
double PercentPerCount(Model model)
{
    // Each divisor is a hundredth of the family's scale: 16383 / 163.83 and 4095 / 40.95 both give
    // 100 percent. USB650 and USB2000 divide by 4096 instead, so a count of 4095 reads about
    // 99.98. USB2000Plus, USB4000 and Amadeus take the default.
    switch (model) {
    case Model::USB650:
    case Model::USB2000:
        return 1 / 40.96;
    case Model::HR4000:
        return 1 / 163.83;
    case Model::Varnic:
    case Model::Brolight:
        return 1 / 40.95;
    default:
        return 1 / 327.67;
    }
}

// The output that switches the white lamp on every model.
int LampOutput(Model model)
{
    return model == Model::Brolight ? 7 : 0;
}

// Wavelengths from the maker's calibration block, as the back-end will read them.
bool CoefficientsFromBlock(const QByteArray& block, std::vector<double>& coefficients)
{
    // The block starts with a four-byte signature, then a two-byte type and a two-byte length, low
    // byte first, and the doubles follow from offset 8. The caller must pass at least 168 bytes,
    // enough for the largest accepted count.
    quint32 signature = 0;
    std::memcpy(&signature, block.constData(), 4);
    const int type = quint8(block[4]) | quint8(block[5]) << 8;
    // The length field counts bytes, so 32 means four coefficients; a remainder below eight is
    // dropped.
    const int count = (quint8(block[6]) | quint8(block[7]) << 8) / 8;
    // Checked before anything is resized or copied: the upper limit keeps the copy within 8 + 20 *
    // 8 bytes, and a refused block leaves the caller's vector as it was.
    if (signature != 0x0CA1DA4A || type != 3 || count < 2 || count > 20)
        return false;
    coefficients.resize(std::size_t(count));
    std::memcpy(coefficients.data(), block.constData() + 8, std::size_t(count) * 8);
    return true;
}

// The Brolight text: each coefficient between the next ':' and the '\n' after it.
std::vector<double> CoefficientsFromText(const QString& text)
{
    // Coefficients missing from the text stay 0.0. For "a:1.5\nb:2\n" the first pass finds the
    // colon at 1 and the line end at 5 and reads 1.5, the second reads 2, and the third finds no
    // colon and stops, giving 1.5, 2, 0, 0.
    std::vector<double> coefficients(4, 0.0);
    // Starting at 1 means a colon in the very first position is not taken as a separator.
    int from = 1;
    for (double& coefficient : coefficients) {
        const int colon = text.indexOf(QLatin1Char(':'), from);
        const int end = colon < 0 ? -1 : text.indexOf(QLatin1Char('\n'), colon);
        if (end < 0)
            break;
        coefficient = text.mid(colon + 1, end - colon - 1).toDouble();
        from = colon + 1;
    }
    return coefficients;
}

} // namespace

TEST(SimulatedSpectrometerDevice, EveryModelAttachesAndReadsTheLightOfItsLamp)
{
    // HR4000 and USB4000 appear at both bus speeds and must give the same pixel count at each.
    const struct {
        Model model;
        bool highSpeed;
        int pixels;
    } cases[] = {
        {Model::USB650, false, 2048},     {Model::USB2000, false, 2048},
        {Model::HR4000, true, 3840},      {Model::HR4000, false, 3840},
        {Model::USB2000Plus, true, 2048}, {Model::USB4000, true, 3840},
        {Model::USB4000, false, 3840},    {Model::Amadeus, true, 2048},
        {Model::Varnic, true, 3694},      {Model::Brolight, true, 2048},
    };
    for (const auto& c : cases) {
        SimulatedSpectrometer::Options options;
        options.highSpeed = c.highSpeed;
        Rig rig(c.model, options);
        SCOPED_TRACE(rig.sim->ModelName().toStdString() + (c.highSpeed ? " high" : " full"));
        ASSERT_NE(rig.driver, nullptr);
        ASSERT_TRUE(rig.device.Attach(rig.driver));
        EXPECT_EQ(rig.device.Name(), rig.sim->ModelName());
        EXPECT_EQ(rig.device.PixelCount(), c.pixels);
        EXPECT_EQ(rig.device.ReadSerialNumber(), rig.sim->SerialNumber());
        // The Rig is new, so the count belongs to this one attach: a single initialise request,
        // and none for Brolight.
        EXPECT_EQ(rig.sim->InitializeCount(), c.model == Model::Brolight ? 0 : 1);

        ASSERT_TRUE(rig.device.SetIntegrationTime(20000));
        ASSERT_TRUE(rig.device.SetOutput(LampOutput(c.model), true));
        EXPECT_TRUE(rig.sim->Output(LampOutput(c.model)));
        std::vector<double> values;
        ASSERT_TRUE(rig.device.ReadSpectrum(values));
        ASSERT_EQ(int(values.size()), c.pixels);
        // Both ends are included so that a shift by one pixel or a lost tail shows up; for 2048
        // pixels these are 0, 682, 1024 and 2047.
        for (int pixel : {0, c.pixels / 3, c.pixels / 2, c.pixels - 1}) {
            // The instrument sends whole counts and cannot exceed full scale, so the model's value
            // is rounded and clipped before scaling. The 1e-9 tolerance is far smaller than one
            // count, which is at least 0.003 percent.
            const double counts =
                std::min(std::round(rig.sim->ExpectedCounts(pixel)), double(rig.sim->FullScale()));
            EXPECT_NEAR(values[std::size_t(pixel)], counts * PercentPerCount(c.model), 1e-9)
                << pixel;
        }
        // The lamp lifts the spectrum well above the dark level.
        const double peak = *std::max_element(values.begin(), values.end());
        // Without this, a lamp that never lit could still pass, since the readings and the
        // expected counts would agree on a dark spectrum.
        EXPECT_GT(peak, 10.0 * rig.sim->DarkLevel() * PercentPerCount(c.model));
    }
}

TEST(SimulatedSpectrometerDevice, IntegrationTimeReachesTheInstrumentInItsUnits)
{
    // USB2000 and USB650 keep whole milliseconds, so 123456 becomes 123000 and 999 becomes 0.
    // Brolight rounds 123457 down to 123456, raises 3000 to 4000 and cuts 5000000 to 1000000.
    // SetIntegrationTime reports success even when the kept value differs.
    const struct {
        Model model;
        qint32 sent;
        qint32 kept;
    } cases[] = {
        {Model::Varnic, 123456, 123456},     {Model::USB4000, 123456, 123456},
        {Model::USB2000, 123456, 123000},    {Model::USB650, 999, 0},
        {Model::Brolight, 123457, 123456},   {Model::Brolight, 3000, 4000},
        {Model::Brolight, 5000000, 1000000},
    };
    for (const auto& c : cases) {
        Rig rig(c.model);
        ASSERT_TRUE(rig.device.Attach(rig.driver));
        EXPECT_TRUE(rig.device.SetIntegrationTime(c.sent));
        EXPECT_EQ(rig.sim->IntegrationTimeUs(), c.kept) << rig.sim->ModelName().toStdString();
        SpectrometerStatus status;
        ASSERT_TRUE(rig.device.ReadStatus(status));
        // The status read must succeed for Brolight too, but its integration time is not compared.
        if (c.model != Model::Brolight) {
            EXPECT_EQ(status.integrationTime, c.kept);
        }
    }
}

TEST(SimulatedSpectrometerDevice, CalibrationReadsGiveTheInstrumentsCoefficients)
{
    {
        Rig rig(Model::Varnic);
        ASSERT_TRUE(rig.device.Attach(rig.driver));
        QByteArray block(256, '\0');
        int transferred = 0;
        ASSERT_TRUE(rig.device.ReadParameterBlock(block.data(), 256, &transferred));
        EXPECT_EQ(transferred, 256);
        std::vector<double> coefficients;
        ASSERT_TRUE(CoefficientsFromBlock(block, coefficients));
        EXPECT_EQ(coefficients, rig.sim->WavelengthCoefficients());

        // The read itself still succeeds, as the device layer passes the bytes on unjudged;
        // rejecting a bad signature is left to whoever parses the block.
        rig.sim->SetBadCalibrationSignature(true);
        ASSERT_TRUE(rig.device.ReadParameterBlock(block.data(), 256, &transferred));
        EXPECT_FALSE(CoefficientsFromBlock(block, coefficients));
    }
    for (Model model : {Model::USB650, Model::HR4000, Model::USB4000, Model::Amadeus}) {
        Rig rig(model);
        ASSERT_TRUE(rig.device.Attach(rig.driver));
        const std::vector<double> expected = rig.sim->WavelengthCoefficients();
        // Slots count from 1 and coefficients from 0, so slot 1 holds the constant term's entry,
        // expected[0].
        for (int slot = 1; slot <= 4; ++slot) {
            QString text;
            ASSERT_TRUE(rig.device.ReadInfoSlot(slot, text));
            // The tolerance is relative because the coefficients differ widely in size; one
            // absolute limit would be too loose for the small ones.
            EXPECT_NEAR(text.toDouble(), expected[std::size_t(slot - 1)],
                        1e-8 * std::abs(expected[std::size_t(slot - 1)]))
                << text.toStdString();
        }
    }
    {
        Rig rig(Model::Brolight);
        ASSERT_TRUE(rig.device.Attach(rig.driver));
        QString text;
        // Brolight returns all four coefficients as one text in slot 0 instead of one per slot.
        ASSERT_TRUE(rig.device.ReadInfoSlot(0, text));
        const std::vector<double> coefficients = CoefficientsFromText(text);
        const std::vector<double> expected = rig.sim->WavelengthCoefficients();
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(coefficients[i], expected[i], 1e-8 * std::abs(expected[i])) << i;
    }
}

TEST(SimulatedSpectrometerDevice, WirelessSpectraArriveInPiecesThroughVendorRequests)
{
    SimulatedSpectrometer::Options options;
    options.wireless = true;
    Rig rig(Model::Varnic, options);
    TunnelledDriver wireless(rig.driver);
    // Spoken to as a direct device, its spectra fail: the wireless link has no bulk pipe.
    std::vector<double> values;
    ASSERT_TRUE(rig.device.Attach(rig.driver));
    EXPECT_FALSE(rig.device.ReadSpectrum(values));
    // The request did reach the instrument; what failed was fetching the data. The counter is
    // never reset, so later checks build on this 1.
    EXPECT_EQ(rig.sim->RequestCount(9), 1);

    ASSERT_TRUE(rig.device.Attach(&wireless));
    ASSERT_TRUE(rig.device.SetIntegrationTime(10000));
    ASSERT_TRUE(rig.device.SetOutput(1, true));
    ASSERT_TRUE(rig.device.ReadSpectrum(values));
    EXPECT_EQ(values.size(), 3694u);
    // Two more requests than before, so this spectrum came in two pieces. SpectraTaken at 1 shows
    // that both belong to one exposure and that the failed direct read took none.
    EXPECT_EQ(rig.sim->RequestCount(9), 3);
    EXPECT_EQ(rig.sim->SpectraTaken(), 1);

    // The 405 nm LED shows at its wavelength.
    const std::vector<double> wavelengths = rig.sim->Wavelengths();
    const auto peak = std::max_element(values.begin(), values.end()) - values.begin();
    EXPECT_NEAR(wavelengths[std::size_t(peak)], 405.0, 1.0);

    // At two bytes a pixel, 3694 pixels make 7388 bytes, which fit in one 8000-byte piece, so the
    // request count rises by just one.
    rig.sim->SetWirelessPieceBytes(8000);
    ASSERT_TRUE(rig.device.ReadSpectrum(values));
    EXPECT_EQ(values.size(), 3694u);
    EXPECT_EQ(rig.sim->RequestCount(9), 4);
}

TEST(SimulatedSpectrometerDevice, SampleTransmittanceAndEmissionLinesShowInTheSpectrum)
{
    Rig rig(Model::USB4000);
    ASSERT_TRUE(rig.device.Attach(rig.driver));
    ASSERT_TRUE(rig.device.SetIntegrationTime(10000));
    ASSERT_TRUE(rig.device.SetOutput(0, true));
    std::vector<double> open, covered;
    ASSERT_TRUE(rig.device.ReadSpectrum(open));
    rig.sim->SetSample({{400.0, 0.5}, {900.0, 0.5}});
    ASSERT_TRUE(rig.device.ReadSpectrum(covered));
    // The dark level does not pass through the sample, so it is subtracted from both readings
    // before dividing. With dark 1, open 50 and covered 25.5 the ratio is 24.5 / 49 = 0.5, where
    // the raw ratio would be 0.51.
    const double dark = rig.sim->DarkLevel() / 327.67;
    for (int pixel : {500, 1500, 2500}) {
        EXPECT_NEAR((covered[std::size_t(pixel)] - dark) / (open[std::size_t(pixel)] - dark), 0.5,
                    0.01)
            << pixel;
    }

    // The white lamp goes off so that the lines stand alone. The sample stays in place, but its
    // flat 0.5 changes the height of the peak, not its position.
    ASSERT_TRUE(rig.device.SetOutput(0, false));
    rig.sim->SetEmissionLamp(EmissionLamp::Hydrogen);
    std::vector<double> lines;
    ASSERT_TRUE(rig.device.ReadSpectrum(lines));
    const std::vector<double> wavelengths = rig.sim->Wavelengths();
    const auto peak = std::max_element(lines.begin(), lines.end()) - lines.begin();
    // 656.28 nm is hydrogen's red Balmer line, expected to be the strongest here.
    EXPECT_NEAR(wavelengths[std::size_t(peak)], 656.28, 0.3);
}

TEST(SimulatedSpectrometerDevice, LastingFaultsSaturateOrDarkenTheSpectrum)
{
    Rig rig(Model::Brolight);
    ASSERT_TRUE(rig.device.Attach(rig.driver));
    std::vector<double> values;
    rig.sim->SetSaturated(true);
    ASSERT_TRUE(rig.device.ReadSpectrum(values));
    EXPECT_TRUE(
        std::all_of(values.begin(), values.end(), [](double v) { return v == 4095 / 40.95; }));
    // Saturation is cleared first so the two faults do not overlap. The lamp is then switched on,
    // so zeros show that a dark instrument ignores light and drops even its dark level.
    rig.sim->SetSaturated(false);
    rig.sim->SetDarkInstrument(true);
    ASSERT_TRUE(rig.device.SetOutput(7, true));
    ASSERT_TRUE(rig.device.ReadSpectrum(values));
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; }));
}

TEST(SimulatedSpectrometerDevice, ScriptedFaultsSurfaceAsFailures)
{
    {
        Rig rig(Model::USB2000Plus);
        // The fault applies to one request, so the first attach fails and the same call then
        // succeeds.
        rig.sim->FailNextRequest();
        EXPECT_FALSE(rig.device.Attach(rig.driver));
        ASSERT_TRUE(rig.device.Attach(rig.driver));
        std::vector<double> values;
        // A short answer is not an error: 100 bytes give 50 two-byte pixels and the read returns
        // true. Callers must check the size of the result.
        rig.sim->ShortenNextAnswer(100);
        ASSERT_TRUE(rig.device.ReadSpectrum(values));
        EXPECT_EQ(values.size(), 50u);
        // One byte holds no whole pixel, so this read fails; the full spectrum that follows shows
        // that nothing stale was left behind.
        rig.sim->ShortenNextAnswer(1);
        EXPECT_FALSE(rig.device.ReadSpectrum(values));
        ASSERT_TRUE(rig.device.ReadSpectrum(values));
        EXPECT_EQ(values.size(), 2048u);
        // The status answer cut short fails the attach.
        rig.sim->ShortenNextAnswer(12);
        EXPECT_FALSE(rig.device.Attach(rig.driver));
    }
    {
        Rig rig(Model::Varnic);
        ASSERT_TRUE(rig.device.Attach(rig.driver));
        // A 50 ms limit on the control pipe keeps the unanswered request below from stalling the
        // test.
        ASSERT_TRUE(rig.driver->SetPipeTimeout(0, 50));
        rig.sim->SilenceNextRequest();
        // A failed serial number read gives an empty string, and the next request works again
        // without a new attach.
        EXPECT_EQ(rig.device.ReadSerialNumber(), QString());
        EXPECT_EQ(rig.device.ReadSerialNumber(), rig.sim->SerialNumber());
    }
}

TEST(SimulatedSpectrometerDevice, BrolightRetriesAFailedSpectrumOnceAndWaitsOutASilentOne)
{
    Rig rig(Model::Brolight);
    ASSERT_TRUE(rig.device.Attach(rig.driver));
    // Created after the attach, so the message counts below cover the spectrum reads alone. They
    // add up over the whole test.
    TestSupport::LogCapture log;
    std::vector<double> values;
    rig.sim->FailNextRequest();
    ASSERT_TRUE(rig.device.ReadSpectrum(values));
    EXPECT_EQ(values.size(), 2048u);
    EXPECT_EQ(rig.sim->SpectraTaken(), 1);

    // Faults queue up, so these two hit the first try and its single retry, and the read fails.
    // With the one absorbed earlier that makes three write failures in the log.
    rig.sim->FailNextRequest();
    rig.sim->FailNextRequest();
    EXPECT_FALSE(rig.device.ReadSpectrum(values));
    EXPECT_EQ(log.Count(QStringLiteral("Failed to write Brolight request packet: 0x04")), 3);

    // No answer: the read gives up after the response pipe's 1100 ms, then the retry succeeds.
    rig.sim->SilenceNextRequest();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(rig.device.ReadSpectrum(values));
    // The bound sits below 1100 ms to leave room for timer differences, yet is long enough to
    // prove that the read waited.
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_EQ(log.Count(QStringLiteral("Failed to read Brolight response packet: 0x04")), 1);
    // The silent exchange took its spectrum too; it just never sent it.
    EXPECT_EQ(rig.sim->SpectraTaken(), 3);
}

TEST(SimulatedSpectrometerDevice, ExchangesOfTwoThreadsNeverInterleave)
{
    // Both the spectrum and the serial number travel on the same two pipes; an interleaved
    // exchange would hand one thread the other's answer.
    Rig rig(Model::Brolight);
    ASSERT_TRUE(rig.device.Attach(rig.driver));
    const QString serial = rig.sim->SerialNumber();
    // Shared by both threads while they run, hence atomic. The two plain counters each have a
    // single writing thread.
    std::atomic<int> spectraRead{0};
    int badSpectra = 0;
    int badSerials = 0;
    std::thread reader([&] {
        std::vector<double> values;
        for (int i = 0; i < 60; ++i) {
            if (!rig.device.ReadSpectrum(values) || values.size() != 2048u)
                ++badSpectra;
            // Counted after failed reads as well, so the loop on the main thread ends even if
            // every spectrum is bad.
            ++spectraRead;
        }
    });
    // Keep asking while the other thread reads, so that the two overlap.
    while (spectraRead.load() < 60) {
        if (rig.device.ReadSerialNumber() != serial)
            ++badSerials;
    }
    // The join must come before badSpectra is read, since that counter is not atomic and belongs
    // to the reader until it finishes.
    reader.join();
    EXPECT_EQ(badSpectra, 0);
    EXPECT_EQ(badSerials, 0);
}
