// The experiment control on the real road: a simulated spectrometer that arrives through the
// hardware root, the repository that records its spectra, and a settings set that follows it.
// Monitoring fills the scratch run, recording fills the first run, and stopping either leaves
// the hardware stopped.
#include "data/bundles/bundle_classes.h"
#include "data/measurements/data_timer.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_run_control.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/start_stop_condition.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings.h"
#include "experiment/settings/settings_factory.h"
#include "foundation/data_source_types.h"
#include "foundation/namespace_factory.h"
#include "foundation/settings.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/root/interface_factory.h"
#include "tests/support/event_recorder.h"
#include "tests/support/recording_awake.h"
#include "tests/support/spectrometer/repository_rig.h"
#include "tests/support/wait.h"

#include <memory>
#include <vector>

using namespace SpectrometerTest;
using ExperimentControls::ZExperimentControl;

namespace {

constexpr int kAveragedSpectrum = 5;

using StateRecorder = TestSupport::EventRecorder<ExperimentControls::IExperimentControl&,
                                                 ExperimentControls::ZExperimentControlEventArgs&>;

class RecordingRoad : public RepositoryRig {
protected:
    void SetUp() override
    {
        RepositoryRig::SetUp();
        ZNumberedObjectID::ClearNumbering();
        ExperimentControls::ZExperimentControlLinks links;
        links.hardware = VarnicHardware::GetInstance();
        links.repository = ZDataRepository::Instance();
        links.runControl = ZDataRepository::RunControl();
        links.parameters = ZDataRepository::ParameterControl();
        links.settings = &factory;
        links.awake = &awake;
        control = std::make_unique<ZExperimentControl>(links);
        control->Start();
    }
    void TearDown() override
    {
        control->StopCollection();
        control->Stop();
        control.reset();
        RepositoryRig::TearDown();
    }

    // The run's set of the averaged spectrum, null while there is none.
    const ZDataSet* SpectrumOfRun(const QUuid& spectrumId, int run) const
    {
        auto* source = dynamic_cast<ZSensorMeasurement*>(ZDataRepository::ToDataMeasurement(
            ZDataRepository::Instance()->FindSensorMeasurement(spectrumId)));
        return source ? source->FindDataSet(1, run) : nullptr;
    }
    // Polls the hardware until the run's spectrum set holds a spectrum.
    bool SpectrumArrives(const QUuid& spectrumId, int run)
    {
        return TestSupport::WaitUntil([&] {
            Root().PollAllInterfaces();
            const ZDataSet* set = SpectrumOfRun(spectrumId, run);
            return set && set->GetCurrentSegmentCount() > 0;
        });
    }

    ExperimentControls::ZSettingsFactory factory;
    TestSupport::RecordingAwake awake;
    std::unique_ptr<ZExperimentControl> control;
    ZInterfaceFactoryScope interfaces;
};

TEST_F(RecordingRoad, MonitoringAndRecordingFillTheirRunsWithSpectraAndStopTheHardware)
{
    control->CreateSettings(1, false);
    control->SetActiveSettings(1);
    auto* settings =
        dynamic_cast<ExperimentControls::ZExperimentSettings*>(control->GetActiveSettings());
    ASSERT_NE(settings, nullptr);

    sim = std::make_shared<Platform::SimulatedSpectrometer>(Model::Varnic);
    sim->SetNoise(0.0, 1);
    simId = host->Plug(sim);
    Root().IdleProcess();
    ASSERT_EQ(Root().Interfaces().size(), 1);
    VarnicSensor* sensor = Root().Interfaces().first()->Channels().first()->GetSensor();
    ASSERT_NE(sensor, nullptr);
    // The set follows the instrument that arrived.
    EXPECT_EQ(settings->GetActiveSensorUuid(), sensor->GetUuid());
    ASSERT_NE(settings->GetSensorSettingsCollection().Find(sensor->GetUuid()), nullptr);
    settings->SetActiveSensor(QUuid(), false);
    settings->SetCommonSamplingRate(SamplingRate(0.05, 256));
    const QUuid spectrumId = sensor->Measurements().at(kAveragedSpectrum)->GetUuid();

    ASSERT_TRUE(control->StartMonitoring());
    EXPECT_EQ(control->GetState(), ExperimentState::Monitoring);
    EXPECT_TRUE(Root().IsSampling());
    ASSERT_TRUE(SpectrumArrives(spectrumId, ZExperimentControl::MonitorRunNumber));
    control->StopCollection();
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
    EXPECT_FALSE(Root().IsSampling());
    const ZDataSet* monitored = SpectrumOfRun(spectrumId, ZExperimentControl::MonitorRunNumber);
    ASSERT_NE(monitored, nullptr);
    EXPECT_GT(monitored->GetCount(), 0u);

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    EXPECT_EQ(run, ZExperimentControl::RunId(1));
    EXPECT_EQ(control->GetState(), ExperimentState::Recording);
    ASSERT_TRUE(SpectrumArrives(spectrumId, 1));
    control->StopCollection();
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
    EXPECT_FALSE(Root().IsSampling());
    const ZDataSet* recorded = SpectrumOfRun(spectrumId, 1);
    ASSERT_NE(recorded, nullptr);
    EXPECT_GT(recorded->GetCount(), 0u);
    EXPECT_EQ(control->GetRunNumbers(), QList<int>{1});
    // Recording ended leaves the run to play back from its start.
    EXPECT_EQ(settings->GetPlaybackRun(), ZExperimentControl::RunId(1));
    EXPECT_EQ(awake.modes.back(), 0);
}

// The run clock as a condition's source: a stop condition "time above 0.5 s" and a start
// condition at 0.5 s, on the repository's time source, with a spectrum every 50 ms.
class RunClockConditions : public RecordingRoad {
protected:
    void SetUp() override
    {
        // The conditions watch their source through bundles, which the program registers at
        // start-up.
        RegisterDataBundleClasses();
        RecordingRoad::SetUp();
        control->CreateSettings(1, false);
        control->SetActiveSettings(1);
        settings =
            dynamic_cast<ExperimentControls::ZExperimentSettings*>(control->GetActiveSettings());
        ASSERT_NE(settings, nullptr);
        sim = std::make_shared<Platform::SimulatedSpectrometer>(Model::Varnic);
        sim->SetNoise(0.0, 1);
        simId = host->Plug(sim);
        Root().IdleProcess();
        ASSERT_EQ(Root().Interfaces().size(), 1);
        sensor = Root().Interfaces().first()->Channels().first()->GetSensor();
        ASSERT_NE(sensor, nullptr);
        settings->SetActiveSensor(QUuid(), false);
        settings->SetCommonSamplingRate(SamplingRate(0.05, 256));
        timeSource = ZDataRepository::RunControl()->GetDataTimer()->GetEUID();
        ASSERT_FALSE(timeSource.isNull());
    }
    // A condition on the run clock: the time at or above 0.5 s.
    void OnTheClock(Conditions::ICondition* condition)
    {
        ASSERT_NE(condition, nullptr);
        ASSERT_EQ(condition->SetDataSource(timeSource), ExperimentControlError::Ok);
        condition->SetBehavior(Conditions::ConditionBehavior::IsAbove);
        condition->SetThreshold(ZPhysicalQuantity(0.5, 0));
        condition->SetActive(true);
    }
    // Polls the hardware until the control's state is the one wanted.
    bool StateBecomes(int state)
    {
        return TestSupport::WaitUntil([&] {
            Root().PollAllInterfaces();
            return control->GetState() == state;
        });
    }
    // The times of the run's first time series.
    std::vector<double> TimesOfRun(int run) const
    {
        std::vector<double> times;
        const ZDataSet* set = SpectrumOfRunAt(0, run);
        for (quint32 i = 0; set && i < set->GetCount(); ++i) {
            ZDataValue time;
            set->GetIndependentValue(i, time);
            times.push_back(time.ToDouble());
        }
        return times;
    }
    const ZDataSet* SpectrumOfRunAt(int position, int run) const
    {
        auto* source = dynamic_cast<ZSensorMeasurement*>(
            ZDataRepository::ToDataMeasurement(ZDataRepository::Instance()->FindSensorMeasurement(
                sensor->Measurements().at(position)->GetUuid())));
        return source ? source->FindDataSet(1, run) : nullptr;
    }

    void TearDown() override
    {
        RecordingRoad::TearDown();
        UnregisterDataBundleClasses();
    }

    ExperimentControls::ZExperimentSettings* settings = nullptr;
    VarnicSensor* sensor = nullptr;
    QUuid timeSource;
};

TEST_F(RunClockConditions, AStopConditionOnTheRunClockEndsTheRecordingAtItsTime)
{
    OnTheClock(settings->GetStopCondition());
    StateRecorder changed(control->StateChanged);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_EQ(control->GetState(), ExperimentState::Recording);

    ASSERT_TRUE(StateBecomes(ExperimentState::Idle));
    EXPECT_TRUE(changed.Last().args.changedByCondition);
    EXPECT_EQ(changed.Last().args.previousState, ExperimentState::Recording);
    EXPECT_FALSE(Root().IsSampling());
    EXPECT_EQ(awake.modes.back(), 0);
    // The run holds its data up to the stop time.
    const std::vector<double> times = TimesOfRun(run.Number());
    ASSERT_FALSE(times.empty());
    EXPECT_LE(times.back(), 0.5 + 1e-9);
    EXPECT_GE(times.back(), 0.45 - 1e-9);
}

TEST_F(RunClockConditions, AStartConditionOnTheRunClockStartsTheRecordingAtItsTime)
{
    OnTheClock(settings->GetStartCondition());
    StateRecorder changed(control->StateChanged);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_EQ(control->GetState(), ExperimentState::WaitingForStartCondition);

    ASSERT_TRUE(StateBecomes(ExperimentState::Recording));
    EXPECT_TRUE(changed.Last().args.changedByCondition);
    EXPECT_TRUE(Root().IsSampling());
    EXPECT_EQ(awake.modes.back(), 1);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        return TimesOfRun(run.Number()).size() >= 2;
    }));
    control->StopCollection();
    // The run starts at the condition's time: its first sample is its time zero.
    const std::vector<double> times = TimesOfRun(run.Number());
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), 0.0, 1e-9);
}

} // namespace
