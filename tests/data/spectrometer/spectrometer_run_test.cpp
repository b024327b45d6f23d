// A run recorded from a simulated spectrometer, from the bus to the repository: the instrument
// arrives through the hardware root, its measurements become sensor measurements, a run records
// spectra and a time series, and the run stays readable after the instrument is unplugged and
// after the experiment is saved and opened again.
#include "data/repository/parameter_manager.h"
#include "tests/data/spectrometer/recording_fixture.h"
#include "tests/support/data/saved_experiment.h"
#include "tests/support/event_recorder.h"
#include "tests/support/wait.h"

#include <QDir>

#include <limits>
#include <memory>

using namespace SpectrometerTest;
using namespace SpectrometerRecording;

namespace {

// A sample that absorbs most strongly at 600 nm.
const std::vector<Platform::TransmittancePoint> kAbsorbingAt600 = {
    {450.0, 0.95}, {550.0, 0.9}, {600.0, 0.3}, {650.0, 0.9}, {750.0, 0.95}};

using AddedRecorder =
    TestSupport::EventRecorder<ZData::IDataMeasurement*, ZData::ZDataSetAddedEventArgs&>;

class SpectrometerRunTest : public RecordingFixture {
protected:
    // The averaged spectrum and the time series as the run left them.
    void ExpectRecorded(const QUuid& spectrumId, const QUuid& seriesId, const QUuid& runId,
                        const Column& lastSpectrum, int spectra)
    {
        ZSensorMeasurement* spectrum = Source(spectrumId);
        ZSensorMeasurement* series = Source(seriesId);
        ASSERT_TRUE(spectrum && series);
        const ZDataSet* spectrumSet = spectrum->GetDataSet(runId);
        const ZDataSet* seriesSet = series->GetDataSet(runId);
        ASSERT_TRUE(spectrumSet && seriesSet);
        const Column kept = Read(*spectrumSet);
        EXPECT_EQ(kept.x, lastSpectrum.x);
        EXPECT_EQ(kept.y, lastSpectrum.y);
        const Column points = Read(*seriesSet);
        ASSERT_EQ(points.x.size(), spectra);
        for (int k = 0; k < spectra; ++k)
            EXPECT_NEAR(points.x[k], k * 0.05, 1e-9) << k;
    }
    // Saved, closed and opened again without the instrument.
    void SaveCloseAndReopen(const QUuid& sourceId)
    {
        const TestSupport::SavedExperiment saved = TestSupport::SavedExperiment::Take(
            *repository, QDir(folder.Path()).filePath(QStringLiteral("data")));
        repository->Clear();
        ASSERT_EQ(Source(sourceId), nullptr);
        saved.RestoreFiles();
        repository->Load(saved.Element());
    }
    // The maker's instrument, found by the root, sampling every 50 ms, calibrated, with a sample
    // that absorbs at the analysis wavelength.
    OOInterface* PlugCalibratedInstrument()
    {
        sim = std::make_shared<Platform::SimulatedSpectrometer>(Model::Varnic);
        sim->SetNoise(0.0, 1);
        simId = host->Plug(sim);
        Root().IdleProcess();
        EXPECT_EQ(Root().Interfaces().size(), 1);
        auto* interface = Root().Interfaces().isEmpty()
                              ? nullptr
                              : dynamic_cast<OOInterface*>(Root().Interfaces().first());
        VarnicSensor* sensor = interface ? interface->Channels().first()->GetSensor() : nullptr;
        if (!sensor) {
            ADD_FAILURE() << "no spectrometer sensor";
            return nullptr;
        }
        EXPECT_EQ(sensor->SetPeriod(0.05), 0);
        EXPECT_TRUE(interface->TakeDark());
        EXPECT_TRUE(interface->SetOutput(0, true));
        EXPECT_TRUE(interface->TakeReference());
        EXPECT_TRUE(interface->SetAnalysisWavelength(600.0));
        sim->SetSample(kAbsorbingAt600);
        return interface;
    }
};

TEST_F(SpectrometerRunTest, ARecordedRunOutlivesTheInstrumentAndASavedExperiment)
{
    OOInterface* interface = nullptr;
    VarnicSensor* sensor = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlugThroughRoot(0.0, 1, interface, sensor));
    ASSERT_EQ(sensor->SetPeriod(0.05), 0);

    // Every measurement the instrument offers is a sensor measurement of its id, ready.
    QList<ZSensorMeasurement*> sources;
    for (VarnicMeasurement* measurement : sensor->Measurements()) {
        if (measurement->IsInternal())
            continue;
        ZSensorMeasurement* source = Source(measurement->GetUuid());
        ASSERT_NE(source, nullptr) << measurement->GetName().toStdString();
        EXPECT_EQ(source->GetHardwareMeasurement(), measurement);
        EXPECT_TRUE(source->IsReadyToCollect()) << measurement->GetName().toStdString();
        sources << source;
    }
    ASSERT_GE(sources.size(), OOInterface::MeasurementCount);
    VarnicMeasurement* averagedHardware = sensor->Measurements().at(kAveragedSpectrum);
    VarnicMeasurement* seriesHardware = sensor->Measurements().at(kTransmittanceSeries);
    const QUuid spectrumId = averagedHardware->GetUuid();
    const QUuid seriesId = seriesHardware->GetUuid();

    Kestrom::ISpectrometerSettings* settings = interface->GetSpectrometerSettings();
    ASSERT_TRUE(settings->TakeDark());
    ASSERT_TRUE(settings->SetOutput(0, true));
    ASSERT_TRUE(settings->TakeReference());
    ASSERT_TRUE(settings->SetAnalysisWavelength(600.0));
    sim->SetSample(kAbsorbingAt600);

    // One run set for each, announced once every source has its set.
    std::vector<std::unique_ptr<AddedRecorder>> added;
    int announced = 0;
    for (ZSensorMeasurement* source : sources) {
        added.push_back(std::make_unique<AddedRecorder>(source->DataSetAdded));
        added.back()->OnRaise([&](ZData::IDataMeasurement*, ZData::ZDataSetAddedEventArgs& args) {
            if (announced++ > 0)
                return;
            for (ZSensorMeasurement* other : sources)
                EXPECT_NE(other->GetDataSet(args.dataSetId), nullptr) << "announced too early";
        });
    }
    control->BeginRun(1, 1, QStringLiteral("Sample"), 1, 0.0, false,
                      std::numeric_limits<double>::max());
    const QUuid runId = repository->GetRunState().runId;
    ASSERT_FALSE(runId.isNull());
    for (std::size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i]->Count(), 1) << i;
        EXPECT_NE(sources[int(i)]->GetDataSet(runId), nullptr) << i;
    }

    StreamLog averaged(averagedHardware);
    StreamLog series(seriesHardware);
    ASSERT_EQ(Root().StartSampling(false), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        return averaged.Blocks() >= 6 && series.Points().size() >= 6;
    }));
    Root().StopSampling(false, false);
    const Column lastSpectrum = Block(averaged.blocks.last());
    const int spectra = series.Points().size();

    // While the run lasts the set shows the last finished spectrum.
    const ZDataSet* spectrumSet = Source(spectrumId)->GetDataSet(runId);
    ASSERT_NE(spectrumSet, nullptr);
    const Column shown = Read(*spectrumSet, true);
    EXPECT_EQ(shown.x, lastSpectrum.x);
    EXPECT_EQ(shown.y, lastSpectrum.y);
    // Its x are the instrument's wavelengths.
    const std::vector<double> wavelengths = interface->Wavelengths();
    int first = 0;
    int last = 0;
    interface->PixelWindow(first, last);
    ASSERT_EQ(shown.x.size(), last - first + 1);
    for (int j = first; j <= last; j += 97)
        EXPECT_EQ(shown.x[j - first], wavelengths[std::size_t(j)]) << j;

    control->EndRun();
    ExpectRecorded(spectrumId, seriesId, runId, lastSpectrum, spectra);
    QVariant stopped;
    ZDataParameterManager::Instance()->GetParameterValue(stopped, runId, RunParameterIds::StopTime);
    EXPECT_TRUE(stopped.toDateTime().isValid());

    // The instrument leaves: its interface stays for the next one with the measurements, and
    // the recorded run stays with them.
    host->Unplug(simId);
    sim.reset();
    Root().IdleProcess();
    ASSERT_EQ(Root().Interfaces().size(), 1);
    EXPECT_FALSE(interface->IsConnected());
    ASSERT_NE(Source(spectrumId), nullptr);
    EXPECT_EQ(Source(spectrumId)->GetHardwareMeasurement(), averagedHardware);
    ExpectRecorded(spectrumId, seriesId, runId, lastSpectrum, spectra);

    ASSERT_NO_FATAL_FAILURE(SaveCloseAndReopen(spectrumId));
    ExpectRecorded(spectrumId, seriesId, runId, lastSpectrum, spectra);
    QVariant name;
    ZDataParameterManager::Instance()->GetParameterValue(name, runId, RunParameterIds::Name);
    EXPECT_EQ(name.toString(), QStringLiteral("Sample"));
}

TEST_F(SpectrometerRunTest, AnInstrumentUnpluggedMidRunLeavesEverySpectrumItReadInTheRun)
{
    OOInterface* interface = PlugCalibratedInstrument();
    ASSERT_NE(interface, nullptr);
    VarnicSensor* sensor = interface->Channels().first()->GetSensor();
    VarnicMeasurement* averagedHardware = sensor->Measurements().at(kAveragedSpectrum);
    const QUuid spectrumId = averagedHardware->GetUuid();
    const QUuid seriesId = sensor->Measurements().at(kTransmittanceSeries)->GetUuid();
    control->BeginRun(1, 2, QStringLiteral("Unplugged"), 1, 0.0, false,
                      std::numeric_limits<double>::max());
    const QUuid runId = repository->GetRunState().runId;
    ASSERT_FALSE(runId.isNull());
    ErrorRecorder errors(Root().ErrorOccurred);
    StreamLog averaged(averagedHardware);

    const int takenBefore = sim->SpectraTaken();
    ASSERT_EQ(Root().StartSampling(false), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        return averaged.Blocks() >= 3;
    }));
    // One more spectrum is read after the last poll, then the instrument leaves mid-read.
    const int polled = sim->SpectraTaken();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return sim->SpectraTaken() > polled; }));
    ASSERT_NO_FATAL_FAILURE(UnplugDuringARead(*interface));
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        return errors.Count() > 0;
    }));
    EXPECT_EQ(errors.Last().args.Code, 2);
    const int spectra = sim->SpectraTaken() - takenBefore;
    ASSERT_GT(spectra, polled - takenBefore);
    const Column lastSpectrum = Block(averaged.blocks.last());

    // The root stops and finds the instrument gone while the run is still recording: the
    // interface stays with its measurements, whose sources keep the run's data; the run's end
    // closes their run sets.
    Root().StopSampling(true, false);
    Root().IdleProcess();
    ASSERT_EQ(Root().Interfaces().size(), 1);
    EXPECT_FALSE(interface->IsConnected());
    EXPECT_EQ(repository->GetRecordingState(), 1);
    ZSensorMeasurement* spectrumSource = Source(spectrumId);
    ASSERT_NE(spectrumSource, nullptr);
    EXPECT_EQ(spectrumSource->GetHardwareMeasurement(), averagedHardware);
    ExpectRecorded(spectrumId, seriesId, runId, lastSpectrum, spectra);

    control->EndRun();
    EXPECT_EQ(spectrumSource->GetCurrentDataSet(), nullptr);
    const ZDataSet* spectrumSet = spectrumSource->GetDataSet(runId);
    ASSERT_NE(spectrumSet, nullptr);
    EXPECT_FALSE(spectrumSet->IsCollectionActive());
    ExpectRecorded(spectrumId, seriesId, runId, lastSpectrum, spectra);
    QVariant stopped;
    ZDataParameterManager::Instance()->GetParameterValue(stopped, runId, RunParameterIds::StopTime);
    EXPECT_TRUE(stopped.toDateTime().isValid());

    ASSERT_NO_FATAL_FAILURE(SaveCloseAndReopen(spectrumId));
    ExpectRecorded(spectrumId, seriesId, runId, lastSpectrum, spectra);
    QVariant name;
    ZDataParameterManager::Instance()->GetParameterValue(name, runId, RunParameterIds::Name);
    EXPECT_EQ(name.toString(), QStringLiteral("Unplugged"));
}

} // namespace
