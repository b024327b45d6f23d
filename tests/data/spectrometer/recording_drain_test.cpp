// What the acquisition thread read before a run ends reaches the run: when recording stops and
// when the instrument is unplugged mid-run, every time-series point of every spectrum read is in
// the run's series, and the run keeps the last spectrum read, at 5 Hz and at the fastest rate.
#include "tests/data/spectrometer/recording_fixture.h"

#include <limits>
#include <ostream>

using namespace SpectrometerTest;
using namespace SpectrometerRecording;

namespace {

// A band this wide averages many pixels, so no two noisy spectra give the same band value.
constexpr double kBandwidthNm = 20.0;

enum class Ending { Stop, Unplug };

struct DrainCase {
    const char* name;
    // 0 for the period of the sensor's highest rate.
    double period;
    Ending ending;
};

void PrintTo(const DrainCase& drain, std::ostream* out)
{
    *out << drain.name;
}

class RecordingDrainTest : public RecordingFixture,
                           public ::testing::WithParamInterface<DrainCase> {};

TEST_P(RecordingDrainTest, EveryPointAndTheLastSpectrumReadBeforeTheEndReachTheRun)
{
    const DrainCase& drain = GetParam();
    OOInterface* interface = nullptr;
    VarnicSensor* sensor = nullptr;
    // Every spectrum differs, so the one the run keeps tells which read it came from.
    ASSERT_NO_FATAL_FAILURE(PlugThroughRoot(40.0, 7, interface, sensor));
    // The period of the sensor's highest rate.
    const double period = drain.period > 0.0 ? drain.period : sensor->GetMaxPeriod(true, false);
    ASSERT_GT(period, 0.0);
    ASSERT_EQ(sensor->SetPeriod(period), 0);
    ASSERT_TRUE(interface->SetAnalysisWavelength(550.0));
    ASSERT_TRUE(interface->SetBandwidth(kBandwidthNm));
    const int pixel = interface->AnalysisPixel();
    const int halfBand = interface->HalfBand();
    ASSERT_GT(halfBand, 2);
    const std::vector<double> wavelengths = interface->Wavelengths();
    VarnicMeasurement* seriesHardware = sensor->Measurements().at(kIntensitySeries);
    const QUuid seriesId = seriesHardware->GetUuid();
    const QUuid spectrumId = sensor->Measurements().at(kAveragedSpectrum)->GetUuid();

    control->BeginRun(1, 1, QStringLiteral("Drain"), 1, 0.0, false,
                      std::numeric_limits<double>::max());
    const QUuid runId = repository->GetRunState().runId;
    ASSERT_FALSE(runId.isNull());
    // As experiment control answers a device error: stop sampling, then end the run.
    ErrorRecorder errors(Root().ErrorOccurred);
    errors.OnRaise([this](Kestrom::IKestrom&, Kestrom::ErrorEventArgs&) {
        Root().StopSampling(true, false);
        control->EndRun();
    });

    const int takenBefore = sim->SpectraTaken();
    StreamLog series(seriesHardware);
    ASSERT_EQ(Root().StartSampling(false), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        return series.Points().size() >= 3;
    }));
    // Nothing polls from here on: a spectrum read now waits in the back-end.
    const int polled = sim->SpectraTaken();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return sim->SpectraTaken() > polled; }));
    if (drain.ending == Ending::Stop) {
        Root().StopSampling(true, false);
        control->EndRun();
    } else {
        ASSERT_NO_FATAL_FAILURE(UnplugDuringARead(*interface));
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            Root().PollAllInterfaces();
            return errors.Count() > 0;
        }));
        EXPECT_EQ(errors.Count(), 1);
        EXPECT_EQ(errors.Last().args.Code, 2);
    }
    EXPECT_FALSE(Root().IsSampling());
    EXPECT_EQ(repository->GetRecordingState(), 0);
    const int read = sim->SpectraTaken() - takenBefore;
    ASSERT_GT(read, polled - takenBefore);

    // One point per spectrum read, at whole periods from the start.
    ZSensorMeasurement* seriesSource = Source(seriesId);
    ZSensorMeasurement* spectrumSource = Source(spectrumId);
    ASSERT_TRUE(seriesSource && spectrumSource);
    const ZDataSet* seriesSet = seriesSource->GetDataSet(runId);
    const ZDataSet* spectrumSet = spectrumSource->GetDataSet(runId);
    ASSERT_TRUE(seriesSet && spectrumSet);
    const Column points = Read(*seriesSet);
    ASSERT_EQ(points.x.size(), read);
    for (int k = 0; k < read; ++k)
        EXPECT_NEAR(points.x[k], k * period, 1e-9) << k;

    // The run keeps the last spectrum read: its band mean is the last point of the series.
    const Column spectrum = Read(*spectrumSet);
    const int first = spectrum.x.indexOf(wavelengths[std::size_t(pixel - halfBand)]);
    ASSERT_GE(first, 0);
    ASSERT_LT(first + 2 * halfBand, spectrum.y.size());
    double sum = 0.0;
    for (int i = first; i <= first + 2 * halfBand; ++i)
        sum += spectrum.y[i];
    EXPECT_NEAR(sum / (2 * halfBand + 1), points.y.last(), 1e-9);
    EXPECT_NE(points.y[read - 2], points.y.last()) << "spectra must differ to be told apart";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RecordingDrainTest,
    ::testing::Values(DrainCase{"StopAt5Hz", 0.2, Ending::Stop},
                      DrainCase{"StopAtTheFastestRate", 0.0, Ending::Stop},
                      DrainCase{"UnplugAt5Hz", 0.2, Ending::Unplug},
                      DrainCase{"UnplugAtTheFastestRate", 0.0, Ending::Unplug}),
    [](const ::testing::TestParamInfo<DrainCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
