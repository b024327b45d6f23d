// Harvesting logged data into a new run, importing without the hardware, and keeping manual
// points: what each opens, deletes and announces, and how the rows of the targets advance.
#include "experiment/common/experiment_errors.h"
#include "hardware/kestrom/event_args.h"
#include "tests/experiment/control/control_fixture.h"

namespace ControlTest {
namespace {

using namespace ExperimentState;
using ExperimentControls::ZActiveManualTargetsEventArgs;
using TargetRecorder =
    TestSupport::EventRecorder<IExperimentControl&, ZActiveManualTargetsEventArgs&>;

// Runs harvests, imports and manual keeps through the control and compares the calls written down
// by the fake run control and the fake hardware root with the exact texts expected. Whole call
// lists are compared where order matters, so an extra or a moved call fails the test. A harvest
// opens a run, exports into it and ends it within one call, so the checks can follow directly
// without any stop. The keep tests set targets first and subscribe afterwards, so that the
// recorder counts what the keep itself announces.
class ExperimentControlHarvest : public ControlFixture {
protected:
    QList<Kestrom::ISensor*> Items() const { return root.sensors; }

    // The id is copied out whatever the result, so a caller that passes a pointer gets it after a
    // refusal too; null means the caller does not need it.
    bool Harvest(bool import, ZNumberedObjectID* run = nullptr)
    {
        ZNumberedObjectID made;
        const bool result = control->StartHarvestingData(Items(), made, import);
        if (run)
            *run = made;
        return result;
    }
};

TEST_F(ExperimentControlHarvest, AHarvestCopiesTheLoggedDataIntoANewCurrentRun)
{
    PrepareRecording();
    RunRecorder started(control->RunStarted);
    ZNumberedObjectID run;

    ASSERT_TRUE(Harvest(false, &run));

    EXPECT_EQ(run, RunOf(1));
    // Unlike a recording, a harvest does not delete the scratch run -4 first; the full list would
    // show it.
    EXPECT_EQ(runControl.calls, (QStringList{"BeginRunForSensors(1, 1, Run 1)", "EndRun()"}));
    // Sampling is switched off before the export and on again after it.
    EXPECT_EQ(root.calls, (QStringList{"SetSamplingOption(false)", "ExportLoggedData(1, false)",
                                       "SetSamplingOption(true)"}));
    ASSERT_EQ(started.Count(), 1);
    EXPECT_EQ(started.Last().args.runNumber, 1);
    EXPECT_EQ(control->GetCurrentRun(), RunOf(1));
    // The harvest runs inside the call; the state never changes.
    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_EQ(changed->Count(), 0);
}

TEST_F(ExperimentControlHarvest, AFailedHarvestDeletesItsRunAndAnnouncesNothing)
{
    PrepareRecording();
    root.exportResult = false;
    RunRecorder started(control->RunStarted);

    EXPECT_FALSE(Harvest(false));

    // The last argument is 4, as for a recording whose hardware start fails; an empty run dropped
    // at a stop has 7.
    EXPECT_EQ(runControl.CallsOf("DeleteRunByNumber"),
              QStringList{"DeleteRunByNumber(1, 1, false, 4)"});
    // The deletion comes before the run is ended, so EndRun must be the last call.
    EXPECT_EQ(runControl.calls.last(), "EndRun()");
    // The sampling option has to come back after a failed export as well, or the root would be
    // left switched off.
    EXPECT_EQ(root.calls.last(), "SetSamplingOption(true)");
    EXPECT_EQ(started.Count(), 0);
    EXPECT_EQ(control->GetCurrentRun(), ZNumberedObjectID());
    EXPECT_TRUE(control->GetRunNumbers().isEmpty());
}

TEST_F(ExperimentControlHarvest, AnImportProceedsWhereARecordingCouldNotStart)
{
    // No sensor: recording could not start, a harvest is refused, an import goes ahead.
    AddActiveSettings();
    ASSERT_FALSE(control->CanStartRecording());
    EXPECT_FALSE(Harvest(false));
    EXPECT_TRUE(runControl.calls.isEmpty());

    RunRecorder started(control->RunStarted);
    ZNumberedObjectID run;
    ASSERT_TRUE(Harvest(true, &run));

    // The import still gets the name Run 1, so the harvest refused above used up no number.
    EXPECT_EQ(runControl.calls,
              (QStringList{"BeginRunForSensorsNoStream(0, 1, Run 1)", "EndRun()"}));
    // An import leaves the root alone: no export and no switching of the sampling option.
    EXPECT_TRUE(root.calls.isEmpty());
    EXPECT_EQ(started.Count(), 1);
    EXPECT_EQ(control->GetCurrentRun(), run);
}

TEST_F(ExperimentControlHarvest, NoHarvestOrImportTakesThePlaceOfTheRunBeingRecorded)
{
    PrepareRecording();
    ASSERT_EQ(Record(), 1);
    // Cleared after the recording has opened, so that the empty lists below speak of the two
    // attempts alone.
    runControl.calls.clear();
    root.calls.clear();
    RunRecorder started(control->RunStarted);

    // An import is tried too, because it skips the check for a ready sensor and needs its own
    // refusal here.
    for (bool import : {false, true}) {
        EXPECT_FALSE(Harvest(import)) << import;
        EXPECT_EQ(control->GetCurrentRun(), RunOf(1)) << import;
    }

    EXPECT_TRUE(runControl.calls.isEmpty());
    EXPECT_TRUE(root.calls.isEmpty());
    EXPECT_EQ(started.Count(), 0);
    EXPECT_EQ(control->GetRunNumbers(), QList<int>{1});
    EXPECT_EQ(control->GetState(), Recording);
}

TEST_F(ExperimentControlHarvest, TheDownloadQueryIsAnsweredOnlyWhileAHarvestRuns)
{
    PrepareRecording();
    std::vector<int> answers;
    // Raises the query as the hardware would and notes the answer left in the arguments.
    auto ask = [&] {
        Kestrom::DownloadLoggedDataQueryArgs args;
        root.DownloadLoggedDataQuery.Raise(root, args);
        answers.push_back(args.Download);
    };
    // The fake root calls this during the export, which gives the one answer taken inside the
    // harvest.
    root.onExport = ask;

    ask();
    ASSERT_TRUE(Harvest(false));
    ask();

    // Before, during and after the harvest: 0, 1, 0.
    EXPECT_EQ(answers, (std::vector<int>{0, 1, 0}));
}

TEST_F(ExperimentControlHarvest, KeepingOutsideManualModeLogsAndKeepsNothing)
{
    PrepareRecording().recordingMode = ExperimentControls::RecordingMode::Continuous;
    const ZData::SamplingTarget target{repository.anySource, 2};
    control->SetActiveManualTargets({target});
    runControl.calls.clear();
    TargetRecorder targets(control->ActiveManualTargetsChanged);

    control->KeepManualTargets();

    EXPECT_TRUE(log.Texts().contains(
        ErrorLine("ValidInManualRecordingModeOnly", "ZExperimentControl.Recording", 595)));
    EXPECT_TRUE(runControl.calls.isEmpty());
    EXPECT_EQ(targets.Count(), 0);
    // The row is still 2, so a refused keep advances nothing.
    EXPECT_EQ(control->GetActiveManualTargets().front().index, 2);
}

TEST_F(ExperimentControlHarvest, AKeepAdvancesTheRowsUpToTheFirstTargetThatFailed)
{
    // The results are what the run control returns for the targets in turn, 0 being success; the
    // rows are those expected afterwards.
    struct Case {
        QList<quint32> results;
        QVector<int> rows;
    };
    const ZDataToken first{QUuid::createUuid(), QUuid(), 0, -1};
    const ZDataToken second{QUuid::createUuid(), QUuid(), 0, -1};
    PrepareRecording().recordingMode = ExperimentControls::RecordingMode::Manual;
    // From rows 3 and 7: results 0, 0 give 4 and 8; 1, 0 move neither; 0, 10 move the first to 4
    // and leave the second at 7.
    for (const Case& c : {Case{{0, 0}, {4, 8}}, Case{{1, 0}, {3, 7}}, Case{{0, 10}, {4, 7}}}) {
        control->SetActiveManualTargets({{first, 3}, {second, 7}});
        runControl.calls.clear();
        runControl.keepResults = c.results;
        // Created after the rows are set back, so that resetting them is not counted as a change.
        TargetRecorder targets(control->ActiveManualTargetsChanged);

        control->KeepManualTargets();

        // Every target is asked, in order, at its row before the keep.
        EXPECT_EQ(runControl.CallsOf("KeepManualValue"),
                  (QStringList{"KeepManualValue(3)", "KeepManualValue(7)"}));
        const QVector<ZData::SamplingTarget> now = control->GetActiveManualTargets();
        ASSERT_EQ(now.size(), 2);
        EXPECT_EQ((QVector<int>{now[0].index, now[1].index}), c.rows) << c.rows.front();
        EXPECT_EQ(now[0].token, first);
        EXPECT_EQ(now[1].token, second);
        // Rows 3 and 7 are the starting rows, so that case expects no event; the others expect a
        // single event for the whole list, even when both rows move.
        const bool moved = c.rows != QVector<int>{3, 7};
        ASSERT_EQ(targets.Count(), moved ? 1 : 0) << c.rows.front();
        if (moved) {
            EXPECT_EQ(targets.Last().args.previousTargets[0].index, 3);
            EXPECT_EQ(targets.Last().args.previousTargets[1].index, 7);
            EXPECT_EQ(targets.Last().args.newTargets, now);
        }
    }
}

} // namespace
} // namespace ControlTest
