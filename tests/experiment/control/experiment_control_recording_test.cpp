// Recording, waiting for the start condition and monitoring: what each start opens and starts,
// what every stop ends and deletes, and the failures on the way.
#include "data/measurements/data_timer.h"
#include "experiment/common/experiment_errors.h"
#include "foundation/unit_codes.h"
#include "tests/experiment/control/control_fixture.h"

#include <limits>

namespace ControlTest {
namespace {

using namespace ExperimentState;
using ExperimentControls::ZActiveManualTargetsEventArgs;

// Takes the control from Idle through waiting, recording and monitoring and back, and checks the
// calls to the run control and the hardware root at each step. A start works on a copy of the
// active set, reached through Working, so conditions are fired on the copy and not on the set the
// test prepared. Runs count as empty unless their number is put into withData, and a stop deletes
// an empty run. Two kinds of deletion must be told apart in the call lists: the scratch run -4,
// discarded before a new start, and the run just opened. Several tests loop over cases on one
// control, so they reset numbering, logs and conditions themselves.
class ExperimentControlRecording : public ControlFixture {
protected:
    // The start condition of the active set, active and keeping 2 s of pre-data.
    TestCondition& ActivateStartCondition(TestSettings& settings)
    {
        settings.start.active = true;
        settings.start.keepPreData = true;
        // Given in milliseconds on purpose: it has to arrive at the run control as 2, in seconds.
        settings.start.lengths.preDataLength = ZDuration(2000.0, UnitCode::Milliseconds);
        return settings.start;
    }
};

TEST_F(ExperimentControlRecording, ContinuousRecordingOpensANewRunAndStartsTheHardware)
{
    PrepareRecording();
    RunRecorder started(control->RunStarted);
    RunRecorder current(control->CurrentRunChanged);

    ASSERT_EQ(Record(), 1);

    // The scratch run is discarded before the new run opens. The last argument is the stop time,
    // max meaning no limit, and the 0 before the flag means no pre-data.
    EXPECT_EQ(runControl.calls, (QStringList{"DeleteRunByNumber(1, -4, true, 0)",
                                             "BeginRun(1, 1, Run 1, 1, 0, false, max)"}));
    EXPECT_EQ(root.calls, (QStringList{"SetSamplingOption(false)", "StartSampling(false)"}));
    // The common rate of the prepared set, 0.05 s, has reached the sensor.
    EXPECT_EQ(root.ownedSensors.front()->requestedPeriods, std::vector<double>{0.05});
    EXPECT_EQ(awake.modes, std::vector<int>{1});
    EXPECT_EQ(control->GetState(), Recording);
    ASSERT_EQ(started.Count(), 1);
    EXPECT_EQ(started.Last().args.runNumber, 1);
    ASSERT_EQ(current.Count(), 1);
    EXPECT_EQ(control->GetCurrentRun(), RunOf(1));
    // One change, straight from Idle to Recording, with no waiting state between.
    ASSERT_EQ(changed->Count(), 1);
    EXPECT_EQ(changed->Last().args.runId, RunOf(1));
    EXPECT_EQ(changed->Last().args.newState, Recording);
    EXPECT_FALSE(changed->Last().args.changedByCondition);
    // Opening the run while idle is no change of the current run during a collection.
    EXPECT_TRUE(log.Texts().filter("Experiment control error").isEmpty());
}

TEST_F(ExperimentControlRecording, StoppingAnEmptyRecordingDeletesItsRunOnce)
{
    PrepareRecording();
    ASSERT_EQ(Record(), 1);
    // The start's own calls are removed, among them its deletion of the scratch run, so that one
    // deletion is expected below.
    runControl.calls.clear();
    root.calls.clear();
    changed->Clear();
    RunRecorder deleted(control->RunDeleted);

    control->StopCollection();

    // Stopping the hardware announces it, and the control ends its activity inside that
    // announcement too; the empty run still goes only once.
    EXPECT_EQ(root.calls, (QStringList{"StopSampling(true, false)", "SetSamplingOption(true)"}));
    EXPECT_TRUE(runControl.calls.contains("EndRun()"));
    // The 7 at the end marks the deletion of an empty run at a stop.
    EXPECT_EQ(runControl.CallsOf("DeleteRunByNumber"),
              QStringList{"DeleteRunByNumber(1, 1, false, 7)"});
    EXPECT_EQ(deleted.Count(), 1);
    ASSERT_EQ(changed->Count(), 1);
    EXPECT_EQ(changed->Last().args.previousState, Recording);
    EXPECT_EQ(changed->Last().args.newState, Idle);
    EXPECT_TRUE(control->GetRunNumbers().isEmpty());
    EXPECT_EQ(control->GetCurrentRun(), ZNumberedObjectID());
    EXPECT_EQ(awake.modes.back(), 0);
}

TEST_F(ExperimentControlRecording, ARunWithDataOrKeptEmptyRunsSurvivesTheStop)
{
    struct Case {
        bool withData;
        bool keepEmptyRuns;
    };
    // Either reason is enough on its own: data without the option, or the option without data.
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        // The control lives through both passes, so the first run's number must be gone before the
        // list is expected to hold just the new one.
        ZNumberedObjectID::ClearNumbering();
        runControl.calls.clear();
        control->SetKeepEmptyRuns(c.keepEmptyRuns);
        // The set and the sensor are prepared in the first pass alone; a second sensor would
        // otherwise be added.
        if (!control->GetSettings(1))
            PrepareRecording();
        const int run = Record();
        ASSERT_GT(run, 0);
        // Marked after the start, since the number is not known earlier, and before the stop,
        // which is when emptiness is judged.
        if (c.withData)
            runControl.withData.insert(run);

        control->StopCollection();

        EXPECT_EQ(control->GetRunNumbers(), QList<int>{run}) << c.withData;
        // Filtered by the ending of an empty-run deletion, because the start's deletion of the
        // scratch run is expected and must not count.
        EXPECT_TRUE(runControl.CallsOf("DeleteRunByNumber").filter(", false, 7)").isEmpty());
        // The new run plays back from its start.
        EXPECT_EQ(static_cast<TestSettings*>(control->GetSettings(1))->playbackRun, RunOf(run));
        // Infinity stands for no stored position; playback then begins at the start of the run's
        // range.
        EXPECT_EQ(static_cast<TestSettings*>(control->GetSettings(1))->GetPlaybackPosition(run),
                  std::numeric_limits<double>::infinity());
    }
}

TEST_F(ExperimentControlRecording, AStartConditionInContinuousModeWaitsThenRecords)
{
    TestSettings& settings = PrepareRecording();
    ActivateStartCondition(settings).offset = ZPhysicalQuantity(1.5, UnitCode::Seconds);

    ASSERT_EQ(Record(), 1);

    EXPECT_EQ(control->GetState(), WaitingForStartCondition);
    ASSERT_EQ(changed->Count(), 1);
    EXPECT_EQ(changed->Last().args.newState, WaitingForStartCondition);
    // Compared with a plain recording, the mode is 4 instead of 1, and the 2 s of pre-data are
    // passed on.
    EXPECT_EQ(runControl.CallsOf("BeginRun"),
              QStringList{"BeginRun(1, 1, Run 1, 4, 2, false, max)"});
    // The hardware samples already while waiting; pre-data could not exist otherwise.
    EXPECT_EQ(root.calls, (QStringList{"SetSamplingOption(false)", "StartSampling(false)"}));
    EXPECT_EQ(awake.modes, std::vector<int>{1});
    // The copy is armed and the stored set is left alone, which is why the condition must be fired
    // on the copy.
    EXPECT_TRUE(Working().start.armed);
    EXPECT_FALSE(settings.start.armed);

    Working().start.Fire(5.0);

    // Trigger time 5.0 plus the offset of 1.5 gives 6.5; the second argument is the 2 s of
    // pre-data.
    EXPECT_EQ(runControl.CallsOf("TriggerRun"), QStringList{"TriggerRun(6.5, 2)"});
    EXPECT_EQ(control->GetState(), Recording);
    ASSERT_EQ(changed->Count(), 2);
    EXPECT_EQ(changed->Last().args.previousState, WaitingForStartCondition);
    EXPECT_EQ(changed->Last().args.newState, Recording);
    // Set because the condition and not a caller brought about this change.
    EXPECT_TRUE(changed->Last().args.changedByCondition);
}

TEST_F(ExperimentControlRecording, AStartConditionWithoutOffsetStartsAtItsTriggerTime)
{
    TestSettings& settings = PrepareRecording();
    // The length of 2 s stays in the condition, so the 0 below shows that the flag decides and not
    // the length.
    ActivateStartCondition(settings).keepPreData = false;
    ASSERT_EQ(Record(), 1);

    Working().start.Fire(5.0);

    EXPECT_EQ(runControl.CallsOf("TriggerRun"), QStringList{"TriggerRun(5, 0)"});
}

TEST_F(ExperimentControlRecording, ConditionsOnTheRunClockLimitTheRunByTime)
{
    // Stands for the run clock: a condition whose source is this timer can be turned into a plain
    // time when the run opens.
    ZDataTimer timer(QUuid::createUuid(), nullptr);
    runControl.timer = &timer;
    TestSettings& settings = PrepareRecording();
    TestCondition& start = ActivateStartCondition(settings);
    start.dataSource = timer.GetEUID();
    start.threshold = ZPhysicalQuantity(3.0, UnitCode::Seconds);
    settings.stop.active = true;
    settings.stop.dataSource = timer.GetEUID();
    settings.stop.threshold = ZPhysicalQuantity(60.0, UnitCode::Seconds);

    ASSERT_EQ(Record(), 1);
    // The start threshold of 3 and the stop threshold of 60 go into the opening call itself; the
    // flag true marks a start by the clock.
    EXPECT_EQ(runControl.CallsOf("BeginRun"), QStringList{"BeginRun(1, 1, Run 1, 4, 3, true, 60)"});

    // A stop condition on another source leaves the run without a stop time.
    control->StopCollection();
    // Switched off so that the next recording starts at once and the stop condition is seen alone.
    settings.start.active = false;
    settings.stop.dataSource = QUuid::createUuid();
    ASSERT_EQ(Record(), 1);
    EXPECT_EQ(runControl.CallsOf("BeginRun").last(), "BeginRun(1, 1, Run 1, 1, 0, false, max)");
    // A condition on another source cannot become a time limit, so it is armed and watched
    // instead.
    EXPECT_TRUE(Working().stop.armed);

    // Without data the stop brought on by the condition would delete the run, and the last check
    // would find no number.
    runControl.withData.insert(1);
    Working().stop.Fire(12.5);

    // The run ends at the time the condition gives, 12.5, not at the moment the stop is handled.
    EXPECT_EQ(runControl.CallsOf("SetStopTime"), QStringList{"SetStopTime(12.5)"});
    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_TRUE(changed->Last().args.changedByCondition);
    EXPECT_EQ(control->GetRunNumbers(), QList<int>{1});
}

TEST_F(ExperimentControlRecording, ManualModeNeverArmsAStartConditionAndTargetsTheNewRun)
{
    TestSettings& settings = PrepareRecording();
    settings.recordingMode = ExperimentControls::RecordingMode::Manual;
    ActivateStartCondition(settings);
    TestSupport::EventRecorder<IExperimentControl&, ZActiveManualTargetsEventArgs&> targets(
        control->ActiveManualTargetsChanged);

    ASSERT_EQ(Record(), 1);
    EXPECT_EQ(control->GetState(), Recording);
    // The condition is active in the set but was never armed, so manual recording begins at once.
    EXPECT_EQ(Working().start.arms, 0);
    // Made active and fired by hand, to show that even then a manual recording is not triggered.
    Working().start.active = true;
    Working().start.Fire(1.0);
    EXPECT_TRUE(runControl.CallsOf("TriggerRun").isEmpty());

    ASSERT_EQ(targets.Count(), 1);
    ASSERT_EQ(runControl.targets.size(), 1);
    // Recording replaces the targets by itself: the repository's source at row 0 of the new run.
    EXPECT_EQ(runControl.targets.front().token, repository.anySource);
    EXPECT_EQ(runControl.targets.front().index, 0);
    EXPECT_EQ(runControl.CallsOf("BeginRun"),
              QStringList{"BeginRun(1, 1, Run 1, 2, 0, false, max)"});
}

TEST_F(ExperimentControlRecording, TargetsOfOtherSourcesAtTheSameRowsAreANewList)
{
    TestSupport::EventRecorder<IExperimentControl&, ZActiveManualTargetsEventArgs&> targets(
        control->ActiveManualTargetsChanged);
    const ZDataToken first(QUuid::createUuid(), QUuid(), 1, -1);
    const ZDataToken second(QUuid::createUuid(), QUuid(), 1, -1);
    control->SetActiveManualTargets({{first, 3}, {second, 3}});
    // The same list again, so nothing is announced and the count stays at 1.
    control->SetActiveManualTargets({{first, 3}, {second, 3}});
    ASSERT_EQ(targets.Count(), 1);
    // The same sources the other way round: another list.
    control->SetActiveManualTargets({{second, 3}, {first, 3}});
    // Both rows are 3 in either order, so comparing rows alone would miss this change.
    ASSERT_EQ(targets.Count(), 2);
    EXPECT_EQ(control->GetActiveManualTargets().front().token, second);
    EXPECT_EQ(runControl.targets.front().token, second);
}

TEST_F(ExperimentControlRecording, AnInvalidConditionEndsTheRequestBeforeAnythingOpens)
{
    struct Case {
        bool startInvalid;
        const char* error;
    };
    for (const Case& c : {Case{true, "BadStartCondition"}, Case{false, "BadStopCondition"}}) {
        ZNumberedObjectID::ClearNumbering();
        runControl.calls.clear();
        TestSettings& settings = control->GetSettings(1)
                                     ? static_cast<TestSettings&>(*control->GetSettings(1))
                                     : PrepareRecording();
        // The set is shared by both passes; the invalid start condition of the first would
        // otherwise hide the stop condition's error in the second.
        settings.start.TakeSettingsOf(TestCondition());
        settings.stop.TakeSettingsOf(TestCondition());
        TestCondition& invalid = c.startInvalid ? settings.start : settings.stop;
        invalid.active = true;
        invalid.valid = false;

        EXPECT_EQ(Record(), 0);

        EXPECT_TRUE(log.Has(ErrorLine(c.error, "ZExperimentControl", 638)));
        EXPECT_EQ(control->GetState(), Idle);
        // Conditions are checked before the first call, so not even the scratch run has been
        // deleted.
        EXPECT_TRUE(runControl.calls.isEmpty()) << c.error;
        EXPECT_TRUE(control->GetRunNumbers().isEmpty());
    }
}

TEST_F(ExperimentControlRecording, StoppingWhileWaitingDeletesTheEmptyRun)
{
    TestSettings& settings = PrepareRecording();
    ActivateStartCondition(settings);
    ASSERT_EQ(Record(), 1);
    root.calls.clear();
    RunRecorder deleted(control->RunDeleted);

    control->StopCollection();

    // False as first argument, because the recording proper had not begun.
    EXPECT_EQ(root.calls.first(), "StopSampling(false, false)");
    // The last deletion is meant; the first is that of the scratch run at the start.
    EXPECT_EQ(runControl.CallsOf("DeleteRunByNumber").last(), "DeleteRunByNumber(1, 1, false, 7)");
    EXPECT_EQ(deleted.Count(), 1);
    // A condition left armed could still fire and trigger a run that no longer exists.
    EXPECT_FALSE(Working().start.armed);
    EXPECT_TRUE(control->GetRunNumbers().isEmpty());
}

TEST_F(ExperimentControlRecording, WithoutASetUnderTheActiveIdNothingOpensOrStarts)
{
    root.AddSensor(100, "Voltage");
    control->CreateSettings(1, false);

    EXPECT_EQ(Record(), 0);
    EXPECT_FALSE(control->StartMonitoring());

    // One line from the recording and one from the monitoring request.
    EXPECT_EQ(log.Count(ErrorLine("SettingsIdDoenNotExist", "ZExperimentControl", 638)), 2);
    EXPECT_TRUE(runControl.calls.isEmpty());
    EXPECT_TRUE(root.calls.isEmpty());
    // The missing set is noticed before sampling rates are applied, so the sensor was asked for
    // nothing.
    EXPECT_TRUE(root.ownedSensors.front()->requestedPeriods.empty());
    EXPECT_TRUE(control->GetRunNumbers().isEmpty());
}

TEST_F(ExperimentControlRecording, AFailedHardwareStartEndsAndDeletesTheNewRunOnce)
{
    // The waiting start takes another path to the hardware, and its armed condition has to be
    // undone as well.
    for (const bool waiting : {false, true}) {
        ZNumberedObjectID::ClearNumbering();
        runControl.calls.clear();
        log.Clear();
        TestSettings& settings = control->GetSettings(1)
                                     ? static_cast<TestSettings&>(*control->GetSettings(1))
                                     : PrepareRecording();
        settings.start.TakeSettingsOf(TestCondition());
        if (waiting)
            ActivateStartCondition(settings);
        // A result other than 0 makes the fake's start fail; by then the run has already been
        // opened.
        root.startResult = 5;
        RunRecorder deleted(control->RunDeleted);
        changed->Clear();

        EXPECT_EQ(Record(), 0);

        EXPECT_EQ(runControl.CallsOf("EndRun").size(), 1) << waiting;
        // The first entry is the usual discard of the scratch run before the start; the second is
        // the new run, with 4 for a failed start.
        EXPECT_EQ(runControl.CallsOf("DeleteRunByNumber"),
                  (QStringList{"DeleteRunByNumber(1, -4, true, 0)",
                               "DeleteRunByNumber(1, 1, false, 4)"}));
        EXPECT_EQ(deleted.Count(), 1);
        EXPECT_TRUE(control->GetRunNumbers().isEmpty());
        EXPECT_EQ(control->GetCurrentRun(), ZNumberedObjectID());
        EXPECT_FALSE(Working().start.armed);
        EXPECT_EQ(control->GetState(), Idle);
        // Listeners get a single event that says Idle; neither Recording nor waiting is ever
        // announced.
        ASSERT_EQ(changed->Count(), 1);
        EXPECT_EQ(changed->Last().args.newState, Idle);
        EXPECT_TRUE(log.Has(ErrorLine("HardwareError", "ZExperimentControl", 638)));
        // The screen must not be kept awake by a recording that never began.
        EXPECT_EQ(awake.modes.back(), 0);
    }
}

TEST_F(ExperimentControlRecording, ContinuingARunAddsToItAndAFailedContinueKeepsIt)
{
    PrepareRecording();
    ASSERT_EQ(Record(), 1);
    // Keeps the run through the stop, so there is something to continue.
    runControl.withData.insert(1);
    control->StopCollection();
    RunRecorder started(control->RunStarted);
    RunRecorder continued(control->RunContinued);
    RunRecorder current(control->CurrentRunChanged);
    runControl.calls.clear();

    EXPECT_TRUE(control->ContinueRecording(RunOf(1)));

    EXPECT_EQ(runControl.CallsOf("ContinueRun"), QStringList{"ContinueRun(1)"});
    // Continuing opens no new run, and listeners get RunContinued in place of RunStarted.
    EXPECT_TRUE(runControl.CallsOf("BeginRun").isEmpty());
    EXPECT_EQ(started.Count(), 0);
    ASSERT_EQ(continued.Count(), 1);
    EXPECT_EQ(continued.Last().args.runNumber, 1);
    // Run 1 is still the current one from before, so there is no change to announce.
    EXPECT_EQ(current.Count(), 0);
    EXPECT_EQ(control->GetState(), Recording);
    control->StopCollection();

    // The run holds recorded data: a continue that cannot start keeps it.
    root.startResult = 5;
    runControl.calls.clear();
    EXPECT_TRUE(control->ContinueRecording(RunOf(1)));
    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_EQ(runControl.CallsOf("EndRun").size(), 1);
    // Filtered for set 1 and run 1, so a deletion of the scratch run would not disturb the check.
    EXPECT_TRUE(runControl.CallsOf("DeleteRunByNumber").filter("(1, 1,").isEmpty());
    EXPECT_EQ(control->GetRunNumbers(), QList<int>{1});
}

TEST_F(ExperimentControlRecording, RecordingWithoutHardwareNeedsTheRunsParameters)
{
    TestSettings& settings = AddActiveSettings();
    settings.auxiliary = true;
    // Filed for run number 1 alone, which makes the first recording succeed and the second, number
    // 2, fail.
    parameters.runIds.insert(1, QUuid::createUuid());

    ASSERT_EQ(Record(), 1);
    EXPECT_EQ(runControl.CallsOf("BeginSynchronizedRun"),
              QStringList{"BeginSynchronizedRun(1, 1, Run 1, 1)"});
    // A set marked auxiliary records without starting the hardware, though the state is still
    // Recording.
    EXPECT_TRUE(root.calls.filter("StartSampling").isEmpty());
    EXPECT_EQ(control->GetState(), Recording);
    runControl.withData.insert(1);
    control->StopCollection();

    // No parameters were filed for the next run: the request fails, ends and drops it.
    runControl.calls.clear();
    EXPECT_EQ(Record(), 0);
    EXPECT_TRUE(log.Has(ErrorLine("ItemDoesNotExist", "ZExperimentControl", 638)));
    EXPECT_EQ(runControl.CallsOf("EndRun").size(), 1);
    // The run was opened before its parameters were looked up, so it is removed like one whose
    // hardware start failed, with 4.
    EXPECT_EQ(runControl.CallsOf("DeleteRunByNumber").last(), "DeleteRunByNumber(1, 2, false, 4)");
    EXPECT_EQ(control->GetRunNumbers(), QList<int>{1});
}

TEST_F(ExperimentControlRecording, MonitoringSamplesIntoTheScratchRunAndKeepsTheScreenAwake)
{
    PrepareRecording();
    RunRecorder started(control->RunStarted);

    ASSERT_TRUE(control->StartMonitoring());

    // Monitoring uses the fixed number -4 and the name *, so it takes no number from the recorded
    // runs. Its discard of the old scratch run passes false where a recording passes true.
    EXPECT_EQ(runControl.calls, (QStringList{"DeleteRunByNumber(1, -4, false, 0)",
                                             "BeginRun(1, -4, *, 3, 0, false, max)"}));
    ASSERT_EQ(started.Count(), 1);
    EXPECT_EQ(started.Last().args.runNumber, -4);
    EXPECT_EQ(control->GetCurrentRun(), RunOf(-4));
    EXPECT_EQ(control->GetState(), Monitoring);
    // Mode 2, where a recording uses 1.
    EXPECT_EQ(awake.modes, std::vector<int>{2});

    root.calls.clear();
    control->StopCollection();
    EXPECT_EQ(root.calls.first(), "StopSampling(false, false)");
    EXPECT_TRUE(runControl.calls.contains("EndRun()"));
    EXPECT_EQ(awake.modes.back(), 0);

    // A second monitoring discards the first scratch run.
    runControl.calls.clear();
    ASSERT_TRUE(control->StartMonitoring());
    EXPECT_EQ(runControl.calls.first(), "DeleteRunByNumber(1, -4, false, 0)");
}

TEST_F(ExperimentControlRecording, AFailedMonitoringStartEndsItsScratchRun)
{
    PrepareRecording();
    root.startResult = 2;

    EXPECT_FALSE(control->StartMonitoring());

    // Ended exactly once, though the failure and the return to Idle both pass through the
    // clean-up.
    EXPECT_EQ(runControl.CallsOf("EndRun").size(), 1);
    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_EQ(awake.modes.back(), 0);
}

TEST_F(ExperimentControlRecording, AnEmptyMonitoringAfterARefusedRecordingDeletesNoRecordedRun)
{
    TestSettings& settings = PrepareRecording();
    ASSERT_EQ(Record(), 1);
    runControl.withData.insert(1);
    control->StopCollection();
    settings.start.active = true;
    // The refused recording ends before it opens a run, so whatever the control remembers of the
    // previous run must not lead the next stop to it.
    settings.start.valid = false;
    ASSERT_EQ(Record(), 0);

    // The invalid start condition is still active, but monitoring does not depend on it.
    ASSERT_TRUE(control->StartMonitoring());
    // Monitoring took no data, so this stop looks for an empty run to delete; run 1 must not be
    // the one.
    control->StopCollection();

    EXPECT_EQ(control->GetRunNumbers(), QList<int>{1});
    EXPECT_TRUE(runControl.CallsOf("DeleteRunByNumber").filter("(1, 1,").isEmpty());
}

TEST_F(ExperimentControlRecording, SamplingRatesComeFromTheCommonRateOrTheSensorsRecord)
{
    TestSettings& settings = PrepareRecording();
    TestSensor& withRecord = *root.ownedSensors.front();
    TestSensor& withoutRecord = root.AddSensor(101, "Temperature");
    TestSensor& photogate = root.AddSensor(102, "Photogate");
    photogate.photogate = true;
    settings.AddRecord(withRecord.uuid, SamplingRate(0.5, UnitCode::Seconds));
    struct Case {
        int mode;
        bool common;
        double expectedWithRecord;
        double expectedWithout;
    };
    // Mode 1 with a common rate gives both sensors 0.05. Without it, the recorded 0.5 is used, and
    // 0.0 where no record exists. Mode 3 prefers the record whatever the flag says and falls back
    // to 0.05.
    for (const Case& c : {Case{1, true, 0.05, 0.05}, Case{1, false, 0.5, 0.0},
                          Case{3, false, 0.5, 0.05}, Case{3, true, 0.5, 0.05}}) {
        settings.usesCommonRate = c.common;
        // A short monitoring sets up the working copy that the next call reads; the periods it
        // asked for are cleared below.
        ASSERT_TRUE(control->StartMonitoring());
        control->StopCollection();
        withRecord.requestedPeriods.clear();
        withoutRecord.requestedPeriods.clear();
        // Brings the copy to exactly this case's settings before the rates are applied directly.
        Working().CopyFrom(settings);

        EXPECT_EQ(control->ApplySamplingRates(c.mode), 0);

        EXPECT_EQ(withRecord.requestedPeriods, std::vector<double>{c.expectedWithRecord});
        EXPECT_EQ(withoutRecord.requestedPeriods, std::vector<double>{c.expectedWithout});
    }
    // The photogate was left out in every case and in the monitoring starts too.
    EXPECT_TRUE(photogate.requestedPeriods.empty());

    // A sensor that refuses its period ends the request before a run opens.
    withRecord.setPeriodResult = 1;
    EXPECT_EQ(Record(), 0);
    EXPECT_TRUE(log.Has(ErrorLine("HardwareError", "ZExperimentControl", 638)));
    // The monitoring starts above opened run -4, so the filter looks for run 1 alone.
    EXPECT_TRUE(runControl.CallsOf("BeginRun").filter("(1, 1,").isEmpty());
    // The sensor's own result is kept as the hardware error.
    EXPECT_EQ(control->GetHardwareError(), 1);
}

TEST_F(ExperimentControlRecording, APeriodThatIsNoNumberOfSecondsNeverReachesTheSensor)
{
    TestSettings& settings = PrepareRecording();
    TestSensor& sensor = *root.ownedSensors.front();
    const double huge = std::numeric_limits<double>::max();
    // Not a number, negative, infinite, or finite but too large: the largest number of hours
    // overflows to infinity when turned into seconds.
    for (const SamplingRate& rate :
         {SamplingRate(std::numeric_limits<double>::quiet_NaN(), UnitCode::Hertz),
          SamplingRate(-huge, UnitCode::Seconds), SamplingRate(huge, UnitCode::Hours),
          SamplingRate(std::numeric_limits<double>::infinity(), UnitCode::Seconds),
          SamplingRate(-2.0, UnitCode::Seconds)}) {
        // Adds the rate to each failure message, since all cases share the same checks.
        SCOPED_TRACE(rate.DebugText().toStdString());
        settings.usesCommonRate = true;
        settings.commonRate = rate;
        sensor.requestedPeriods.clear();
        log.Clear();

        EXPECT_EQ(Record(), 0);
        EXPECT_EQ(control->GetState(), Idle);
        // The value is checked before the sensor is called, so a sensor never has to judge such a
        // period.
        EXPECT_TRUE(sensor.requestedPeriods.empty());
        EXPECT_EQ(control->GetHardwareError(), HardwareError::BadParameterValue);
        EXPECT_TRUE(log.Has(ErrorLine("HardwareError", "ZExperimentControl", 638)));
        EXPECT_FALSE(root.IsSampling());
    }
    // An empty rate still leaves the sensor its own period.
    settings.commonRate = SamplingRate(0.0, UnitCode::Seconds);
    sensor.requestedPeriods.clear();
    // Number 1, so none of the refused requests used up a number.
    EXPECT_EQ(Record(), 1);
    EXPECT_EQ(sensor.requestedPeriods, std::vector<double>{0.0});
}

TEST_F(ExperimentControlRecording, RecordingNeedsAReadySensorThatIsOn)
{
    EXPECT_FALSE(control->CanStartRecording());
    TestSensor& sensor = root.AddSensor(100, "Voltage");
    EXPECT_TRUE(control->CanStartRecording());
    EXPECT_TRUE(control->CanStartMonitoring());

    sensor.turnedOn = false;
    EXPECT_FALSE(control->CanStartRecording());
    sensor.turnedOn = true;
    // The sensor is on but its channel is no longer plugged, which is enough to make it not ready.
    root.ownedInterfaces.front()->channels.front()->plugged = false;
    EXPECT_FALSE(control->HasReadySensors());
    EXPECT_FALSE(control->CanStartMonitoring());

    // The computer's own sensor is ready without an interface.
    root.AddLooseSensor(21000, "Clock");
    EXPECT_TRUE(control->CanStartRecording());
    ZNumberedObjectID run;
    AddActiveSettings();
    ASSERT_TRUE(control->StartRecording(run));
    // A ready sensor is still there; the running recording is what forbids another start.
    EXPECT_FALSE(control->CanStartRecording());
}

} // namespace
} // namespace ControlTest
