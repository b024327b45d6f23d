// Runs: creating, naming, deleting, releasing and restoring them, the current run, and the
// control's document element.
#include "data/repository/run_parameters.h"
#include "tests/experiment/control/control_fixture.h"

#include <QDomDocument>

namespace ControlTest {
namespace {

using namespace ExperimentState;

class ExperimentControlRuns : public ControlFixture {
protected:
    void CreateRuns(int count)
    {
        for (int i = 0; i < count; ++i)
            control->CreateRun();
    }
};

TEST_F(ExperimentControlRuns, CreatingARunFilesItAndMakesItCurrent)
{
    RunRecorder started(control->RunStarted);
    RunRecorder current(control->CurrentRunChanged);

    EXPECT_EQ(control->CreateRun(), 1);
    EXPECT_EQ(control->CreateRun(), 2);

    EXPECT_EQ(runControl.calls,
              (QStringList{"RegisterRun(1, 1, Run 1)", "RegisterRun(1, 2, Run 2)"}));
    EXPECT_EQ(control->GetCurrentRun(), RunOf(2));
    EXPECT_EQ(started.Count(), 2);
    EXPECT_EQ(current.Count(), 2);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 2}));
    EXPECT_EQ(control->GetRunMap().value(2), RunOf(2));
}

TEST_F(ExperimentControlRuns, NothingToDeleteIsLoggedWithTheLineOfItsOperation)
{
    control->DeleteRun(RunOf(1), false, 0);
    control->DeleteLastRun(false, 0);

    EXPECT_TRUE(log.Has(ErrorLine("NoRunsExits", "ZExperimentControl.RunManagement", 101)));
    EXPECT_TRUE(log.Has(ErrorLine("NoRunsExits", "ZExperimentControl.RunManagement", 199)));
    EXPECT_TRUE(runControl.calls.isEmpty());
}

TEST_F(ExperimentControlRuns, ARunThatDoesNotExistIsRefused)
{
    CreateRuns(2);
    runControl.calls.clear();
    RunRecorder deleted(control->RunDeleted);

    for (const ZNumberedObjectID& unknown :
         {RunOf(7), ZNumberedObjectID(), ZNumberedObjectID(QStringLiteral("Solution"), 1)})
        control->DeleteRun(unknown, false, 0);

    EXPECT_EQ(log.Count(ErrorLine("ItemDoesNotExist", "ZExperimentControl.RunManagement", 101)), 3);
    EXPECT_TRUE(runControl.calls.isEmpty());
    EXPECT_EQ(deleted.Count(), 0);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 2}));
    EXPECT_EQ(control->GetCurrentRun(), RunOf(2));
}

TEST_F(ExperimentControlRuns, DeletingTheCurrentRunMakesTheNewestRemainingCurrent)
{
    CreateRuns(3);
    control->SetCurrentRun(RunOf(2));
    RunRecorder deleted(control->RunDeleted);
    RunRecorder current(control->CurrentRunChanged);

    control->DeleteRun(RunOf(2), false, 0);

    EXPECT_EQ(runControl.calls.last(), "DeleteRunByNumber(1, 2, false, 0)");
    EXPECT_EQ(control->GetCurrentRun(), RunOf(3));
    EXPECT_EQ(current.Count(), 0);
    ASSERT_EQ(deleted.Count(), 1);
    EXPECT_EQ(deleted.Last().args.runNumber, 2);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 3}));

    control->DeleteAllRuns(false, 0);
    EXPECT_TRUE(control->GetRunNumbers().isEmpty());
    EXPECT_EQ(control->GetCurrentRun(), ZNumberedObjectID());
}

TEST_F(ExperimentControlRuns, AReleasedRunComesBackInOrderAndCanBeFreedForGood)
{
    CreateRuns(3);
    RunRecorder released(control->RunReleased);
    RunRecorder restored(control->RunRestored);
    const QUuid parameterSet = QUuid::createUuid();

    control->DeleteRun(RunOf(2), true, 0);
    EXPECT_EQ(released.Count(), 1);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 3}));

    control->RestoreRun(3, parameterSet);
    EXPECT_EQ(restored.Count(), 0);
    control->RestoreRun(2, parameterSet);
    ASSERT_EQ(restored.Count(), 1);
    EXPECT_EQ(restored.Last().args.runNumber, 2);
    EXPECT_EQ(runControl.calls.last(),
              QStringLiteral("UndeleteRun(%1)").arg(parameterSet.toString()));
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 2, 3}));

    // A released run deleted for good cannot come back.
    control->DeleteRun(RunOf(2), true, 0);
    control->DeleteRun(RunOf(2), false, 0);
    EXPECT_TRUE(ZNumberedObjectID::ReleasedNumbers("Run").isEmpty());
    control->RestoreRun(2, parameterSet);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 3}));
}

TEST_F(ExperimentControlRuns, RunsAreFoundByTheirParameterSet)
{
    CreateRuns(3);
    const QUuid second = QUuid::createUuid();
    parameters.runIds.insert(2, second);

    control->DeleteRunByParameterSetId(QUuid::createUuid(), false, 0);
    control->DeleteRunByParameterSetId(QUuid(), false, 0);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 2, 3}));

    control->DeleteRunByParameterSetId(second, false, 3);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 3}));
    EXPECT_EQ(runControl.calls.last(), "DeleteRunByNumber(1, 2, false, 3)");
    EXPECT_EQ(control->GetRunParameterSetId(RunOf(2)), second);
}

TEST_F(ExperimentControlRuns, ChangingTheCurrentRunWhileCollectingIsLoggedButDone)
{
    PrepareRecording();
    ASSERT_TRUE(control->StartMonitoring());
    RunRecorder current(control->CurrentRunChanged);

    control->SetCurrentRun(RunOf(5));
    control->SetCurrentRun(RunOf(5));

    EXPECT_EQ(
        log.Count(ErrorLine("CanChangeModeWhenIdleOnly", "ZExperimentControl.RunManagement", 45)),
        2);
    EXPECT_EQ(control->GetCurrentRun(), RunOf(5));
    EXPECT_EQ(current.Count(), 1);
}

TEST_F(ExperimentControlRuns, DeletingTheLastRunWhileCollectingReturnsToIdle)
{
    TestSettings& settings = PrepareRecording();
    settings.toolMode = ExperimentControls::ToolMode::Playback;
    ASSERT_EQ(Record(), 1);
    changed->Clear();

    control->DeleteRun(RunOf(1), false, 0);

    EXPECT_EQ(control->GetState(), Idle);
    ASSERT_EQ(changed->Count(), 1);
    EXPECT_EQ(changed->Last().args.previousState, Recording);
    EXPECT_EQ(settings.toolMode, ExperimentControls::ToolMode::Record);
}

TEST_F(ExperimentControlRuns, RunNamesComeFromTheRunParameters)
{
    CreateRuns(2);
    parameters.names.insert(1, QStringLiteral("Calibration"));

    EXPECT_EQ(control->GetRunNameByNumber(1), "Calibration");
    EXPECT_EQ(control->GetRunName(RunOf(2)), QString());
    EXPECT_EQ(control->GetRunName(ZNumberedObjectID()), "No run");
}

TEST_F(ExperimentControlRuns, TheDocumentElementKeepsTheCurrentRunAndTheSets)
{
    CreateRuns(2);
    AddActiveSettings(4).tag = 40;
    static_cast<TestSettings&>(*control->CreateSettings(9, false)).tag = 90;
    control->SetCurrentRun(RunOf(1));
    QDomDocument document;
    QDomElement saved = document.createElement("ExperimentControl");
    control->Save(saved);

    EXPECT_EQ(saved.firstChildElement("Runs").attribute("CurrentRunId"), "1");
    EXPECT_EQ(saved.firstChildElement("Runs").attribute("MonitorRunName"), "*");
    const QDomElement collection = saved.firstChildElement("ExperimentSettingsCollection");
    EXPECT_EQ(collection.attribute("ActiveSettingsId"), "4");
    EXPECT_EQ(collection.elementsByTagName("ExperimentSettings").size(), 2);

    control->Reset();
    TestSupport::EventRecorder<IExperimentControl&, ZEventArgs&> loading(control->Loading);
    TestSupport::EventRecorder<IExperimentControl&, ZEventArgs&> loaded(control->Loaded);
    control->Load(saved);

    EXPECT_EQ(loading.Count(), 1);
    EXPECT_EQ(loaded.Count(), 1);
    EXPECT_EQ(control->GetCurrentRun(), RunOf(1));
    EXPECT_EQ(static_cast<TestSettings*>(control->GetActiveSettings())->tag, 40);
    EXPECT_EQ(static_cast<TestSettings*>(control->GetSettings(9))->tag, 90);
    EXPECT_EQ(control->DescribeSettings(), "Settings 4\nSettings 9\n");

    // Without an active id the smallest set is active; a document without runs falls back to
    // the first known run, and run 0 stands for none.
    saved.firstChildElement("ExperimentSettingsCollection").removeAttribute("ActiveSettingsId");
    saved.removeChild(saved.firstChildElement("Runs"));
    control->Load(saved);
    EXPECT_EQ(control->GetActiveSettings(), control->GetSettings(4));
    EXPECT_EQ(control->GetCurrentRun(), RunOf(1));
    QDomElement none = document.createElement("ExperimentControl");
    QDomElement runs = document.createElement("Runs");
    runs.setAttribute("CurrentRunId", "0");
    none.appendChild(runs);
    control->Load(none);
    EXPECT_EQ(control->GetCurrentRun(), ZNumberedObjectID());
}

} // namespace
} // namespace ControlTest
