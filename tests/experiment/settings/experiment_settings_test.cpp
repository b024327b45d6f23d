// A settings set on its own: its defaults, which changes it announces, the common rate and the
// active sensor, copying another set, the tool mode and its description.
#include "tests/experiment/settings/settings_fixture.h"

using namespace SettingsTest;
using namespace ExperimentState;
namespace RecordingMode = ExperimentControls::RecordingMode;
namespace ToolMode = ExperimentControls::ToolMode;

namespace {

class ExperimentSettingsSet : public SettingsFixture {};

TEST_F(ExperimentSettingsSet, ANewSetRecordsContinuouslyAtTwentyHertzOnTheCommonRate)
{
    ZExperimentSettings& settings = Create(4);

    EXPECT_EQ(settings.GetId(), 4u);
    EXPECT_EQ(settings.GetRecordingMode(), RecordingMode::Continuous);
    EXPECT_EQ(settings.GetToolMode(), ToolMode::Record);
    EXPECT_EQ(settings.GetCommonSamplingRate().ToDouble(), 20.0);
    EXPECT_EQ(settings.GetCommonSamplingRate().Units(), 7936);
    // No sensor is active, so the common rate is the one in use.
    EXPECT_TRUE(settings.UsesCommonSamplingRate());
    EXPECT_FALSE(settings.GetAuxiliaryFlag());
    EXPECT_EQ(settings.GetPlaybackRun(), ZNumberedObjectID());
    EXPECT_EQ(settings.GetCommonSamplingRateList().size(), 60u);
    EXPECT_TRUE(settings.GetStartCondition()->GetOneShot());
    EXPECT_FALSE(settings.GetStartCondition()->GetActive());
    EXPECT_TRUE(DefaultSettings().GetCommonSamplingRateList().empty());
}

TEST_F(ExperimentSettingsSet, OnlyRealChangesOfTheModeAreAnnouncedButEveryRateIs)
{
    ZExperimentSettings& settings = CreateActive(1);
    SettingsRecorder mode(settings.RecordingModeChanged);
    SettingsRecorder rate(settings.CommonSamplingRateChanged);
    SettingsRecorder auxiliary(settings.AuxiliaryFlagChanged);
    const int told = triggerState.told;

    settings.SetRecordingMode(RecordingMode::Continuous);
    EXPECT_EQ(mode.Count(), 0);
    EXPECT_EQ(triggerState.told, told);
    settings.SetRecordingMode(RecordingMode::FastMonitor);
    EXPECT_EQ(mode.Count(), 1);
    EXPECT_EQ(mode.Last().args.id, 1);
    EXPECT_TRUE(triggerState.fastMonitor);
    settings.SetRecordingMode(7);
    EXPECT_EQ(settings.GetRecordingMode(), 7);
    EXPECT_FALSE(triggerState.fastMonitor);

    settings.SetCommonSamplingRate(settings.GetCommonSamplingRate());
    EXPECT_EQ(rate.Count(), 1);
    settings.SetAuxiliaryFlag(false);
    EXPECT_EQ(auxiliary.Count(), 1);
}

TEST_F(ExperimentSettingsSet, TheCommonRateFlagClearsTheSensorsAndNeedsMoreThanOneRecord)
{
    ZExperimentSettings& settings = CreateActive(1);
    control->SetOptionFlagA(false);
    TestSensor& first = PlugSensor("pH", 0.5);
    SettingsRecorder rate(settings.CommonSamplingRateChanged);
    ASSERT_EQ(settings.GetSensorSettingsCollection().Count(), 1);
    EXPECT_EQ(settings.GetActiveSensorUuid(), first.GetUuid());

    // One record: the common rate cannot be chosen.
    settings.SetUseCommonSamplingRate(true);
    EXPECT_EQ(rate.Count(), 0);
    EXPECT_FALSE(settings.UsesCommonSamplingRate());

    PlugSensor("Temperature", 0.5);
    rate.Clear();
    settings.SetUseCommonSamplingRate(true);
    EXPECT_EQ(rate.Count(), 1);
    EXPECT_TRUE(settings.UsesCommonSamplingRate());
    EXPECT_TRUE(settings.GetTargetSensor().isNull());

    settings.SetTargetSensor(first.GetUuid());
    settings.SetUseCommonSamplingRate(false);
    EXPECT_EQ(rate.Count(), 2);
    EXPECT_TRUE(settings.GetTargetSensor().isNull());
    EXPECT_TRUE(settings.GetActiveSensorUuid().isNull());
}

TEST_F(ExperimentSettingsSet, TheActiveSensorMustHaveARecordAndNoneSelectsTheCommonRate)
{
    ZExperimentSettings& settings = CreateActive(1);
    control->SetOptionFlagA(false);
    TestSensor& pH = PlugSensor("pH", 0.5);
    TestSensor& unknown = root.AddSensor(100, "Unknown");
    SettingsRecorder active(settings.ActiveSensorChanged);

    settings.SetActiveSensor(unknown.GetUuid(), true);
    EXPECT_EQ(active.Count(), 0);
    EXPECT_EQ(settings.GetActiveSensorUuid(), pH.GetUuid());
    settings.SetActiveSensor(pH.GetUuid(), true);
    EXPECT_EQ(active.Count(), 0);

    const SamplingRate common = settings.GetCommonSamplingRate();
    settings.SetActiveSensor(QUuid(), false);
    EXPECT_EQ(active.Count(), 1);
    EXPECT_TRUE(settings.UsesCommonSamplingRate());
    EXPECT_EQ(Period(settings.GetCommonSamplingRate()), Period(common));
    EXPECT_EQ(settings.GetActiveSensorSettings(), nullptr);
    EXPECT_EQ(settings.GetActiveSensor(), nullptr);

    settings.SetActiveSensor(pH.GetUuid(), false);
    EXPECT_EQ(settings.GetActiveSensor(), &pH);
    EXPECT_EQ(settings.GetActiveSensorSettings(), RecordOf(settings, pH));
}

TEST_F(ExperimentSettingsSet, TheTargetSensorMustBeKnownAndConnected)
{
    ZExperimentSettings& settings = Create(1);
    TestSensor& connected = root.AddSensor(100, "pH");
    TestSensor& away = root.AddSensor(100, "Force");
    away.connected = false;

    settings.SetTargetSensor(away.GetUuid());
    EXPECT_TRUE(settings.GetTargetSensor().isNull());
    settings.SetTargetSensor(QUuid::createUuid());
    EXPECT_TRUE(settings.GetTargetSensor().isNull());
    settings.SetTargetSensor(connected.GetUuid());
    EXPECT_EQ(settings.GetTargetSensor(), connected.GetUuid());
    EXPECT_TRUE(log.Has("ZExperimentSettings::SetTargetSensor : pH"));
    settings.SetTargetSensor(QUuid());
    EXPECT_TRUE(settings.GetTargetSensor().isNull());
}

TEST_F(ExperimentSettingsSet, ACopyKeepsItsOwnIdentityAndPlaysEveryCopiedRunFromItsStart)
{
    ZExperimentSettings& source = CreateActive(3);
    control->SetOptionFlagA(false);
    TestSensor& pH = PlugSensor("pH", 0.5);
    source.SetRecordingMode(RecordingMode::Manual);
    source.SetCommonSamplingRate(Hertz(5.0));
    source.SetPlaybackPosition(2, 12.5);
    source.SetTag(7);
    source.SetPlaybackRun(ZExperimentControl::RunId(2));
    source.GetStartCondition()->SetThreshold(ZPhysicalQuantity(1.5, 0));
    source.GetStartCondition()->SetBehavior(Conditions::ConditionBehavior::IsBelow);

    ZExperimentSettings& copy = Create(5, true);
    copy.SetPlaybackPosition(9, 4.0);
    ZExperimentSettings& again = Create(6, true);

    for (ZExperimentSettings* settings : {&copy, &again}) {
        EXPECT_EQ(settings->GetRecordingMode(), RecordingMode::Manual);
        EXPECT_EQ(settings->GetCommonSamplingRate().ToDouble(), 5.0);
        EXPECT_EQ(settings->GetTag(), 0);
        EXPECT_EQ(settings->GetToolMode(), ToolMode::Record);
        EXPECT_TRUE(settings->GetTargetSensor().isNull());
        EXPECT_EQ(settings->GetPlaybackRun(), ZExperimentControl::RunId(2));
        EXPECT_EQ(settings->GetPlaybackPositions().value(2), Infinity);
        EXPECT_EQ(settings->GetActiveSensorUuid(), pH.GetUuid());
        EXPECT_EQ(settings->GetStartCondition()->GetThreshold().ToDouble(), 1.5);
        EXPECT_EQ(settings->GetStartCondition()->GetBehavior(),
                  Conditions::ConditionBehavior::IsBelow);
        // The records are the copy's own, under its id.
        ZSensorSettings* record = RecordOf(*settings, pH);
        ASSERT_NE(record, nullptr);
        EXPECT_NE(record, RecordOf(source, pH));
        EXPECT_EQ(record->GetSettingsId(), static_cast<int>(settings->GetId()));
    }
    EXPECT_EQ(copy.GetId(), 5u);
    EXPECT_EQ(copy.GetPlaybackPositions().value(9), 4.0);
    EXPECT_EQ(source.GetPlaybackPositions().value(2), 12.5);
}

TEST_F(ExperimentSettingsSet, PlaybackToolModeStartsTheControlsPlaybackAtTheStoredPosition)
{
    ZExperimentSettings& settings = CreateActive(1);
    settings.SetPlaybackRun(ZExperimentControl::RunId(2));
    settings.SetPlaybackPosition(2, 12.5);
    control->SetCurrentRun(ZExperimentControl::RunId(2));
    SettingsRecorder toolMode(settings.ToolModeChanged);

    settings.SetToolMode(ToolMode::Playback);
    EXPECT_EQ(control->GetState(), Playback);
    // The control enters at the stored position and the set moves the replay there again.
    EXPECT_EQ(replay.moves, (std::vector<double>{12.5, 12.5}));
    EXPECT_EQ(toolMode.Count(), 1);
    settings.SetToolMode(ToolMode::Playback);
    EXPECT_EQ(toolMode.Count(), 1);
    EXPECT_EQ(runControl.CallsOf("BeginPlayback"), QStringList{"BeginPlayback(1, 2)"});

    // Leaving playback keeps where the replay stood.
    replay.position = 30.0;
    settings.SetToolMode(ToolMode::Record);
    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_EQ(settings.GetPlaybackPosition(2), 30.0);
    EXPECT_EQ(toolMode.Count(), 2);
    EXPECT_TRUE(runControl.calls.contains("EndPlayback()"));
}

TEST_F(ExperimentSettingsSet, RatesAreEditableOnlyInTheActiveSetAndNotWhileATriggerWatches)
{
    ZExperimentSettings& active = CreateActive(1);
    ZExperimentSettings& other = Create(2);
    root.AddSensor(100, "Voltage");
    EXPECT_TRUE(active.CanEditSamplingRates());
    EXPECT_FALSE(other.CanEditSamplingRates());

    auto* trigger = new SwitchedTrigger(1);
    triggers.AddLive(trigger);
    ASSERT_TRUE(control->StartMonitoring());
    EXPECT_TRUE(active.CanEditSamplingRates());
    trigger->active = true;
    EXPECT_FALSE(active.CanEditSamplingRates());
    EXPECT_FALSE(active.CanSelectNextCommonSamplingRate());
    control->StopCollection();

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    EXPECT_FALSE(active.CanEditSamplingRates());
}

TEST_F(ExperimentSettingsSet, TheCommonRateStepsAlongItsListButNotWhileTheActiveSetRecords)
{
    ZExperimentSettings& settings = CreateActive(1);
    root.AddSensor(100, "Voltage");
    settings.SetCommonSamplingRate(Hertz(3.0));

    ASSERT_TRUE(settings.CanSelectNextCommonSamplingRate());
    settings.SelectNextCommonSamplingRate();
    EXPECT_EQ(settings.GetCommonSamplingRate().ToDouble(), 5.0);
    settings.SelectPreviousCommonSamplingRate();
    settings.SelectPreviousCommonSamplingRate();
    EXPECT_EQ(settings.GetCommonSamplingRate().ToDouble(), 1.0);
    EXPECT_EQ(settings.GetCommonSamplingRate().Units(), UnitCode::Hertz);

    settings.SetCommonSamplingRate(SamplingRate(24.0, UnitCode::Hours));
    EXPECT_FALSE(settings.CanSelectPreviousCommonSamplingRate());
    settings.SetCommonSamplingRate(SamplingRate(1.0, UnitCode::GigaHertz));
    EXPECT_FALSE(settings.CanSelectNextCommonSamplingRate());

    settings.SetCommonSamplingRate(Hertz(10.0));
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    settings.SelectNextCommonSamplingRate();
    EXPECT_EQ(settings.GetCommonSamplingRate().ToDouble(), 10.0);
}

TEST_F(ExperimentSettingsSet, TheDescriptionNamesTheSetItsRateModeActiveSensorAndRecords)
{
    ZExperimentSettings& settings = CreateActive(2);
    control->SetOptionFlagA(false);
    PlugSensor("pH", 0.5);

    EXPECT_EQ(settings.Describe(),
              "EC::Settings ID = 2, Common SR = 0.500000 Seconds, UseCommon = 0, "
              "Recording mode = Continuous, Active Sensor = pH\n"
              "[pH], SR = 0.500000 Seconds\n");
    settings.SetRecordingMode(9);
    EXPECT_TRUE(settings.Describe().contains("Recording mode = ***Bad value***"));
    EXPECT_EQ(control->DescribeSettings(), settings.Describe() + "\n");
}

} // namespace
