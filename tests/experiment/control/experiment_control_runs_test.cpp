// Runs: creating, naming, deleting, releasing and restoring them, the current run, and the
// control's document element.
#include "data/repository/run_parameters.h"
#include "foundation/kept_elements.h"
#include "foundation/xml_text.h"
#include "tests/experiment/control/control_fixture.h"

#include <QDomDocument>
#include <QSet>

namespace ControlTest {
namespace {

using namespace ExperimentState;

// Each test makes one change to the runs or their sets and then checks it from several sides: the
// calls that reach runControl, the events raised, the log, and the run list and current run the
// control reports. CreateRuns supplies numbered runs where a test needs some to begin with.
// Recorders are attached, and calls cleared, after that setup, since its own events and calls
// would otherwise be counted. The last two tests pass sets through the document element, as DOM
// nodes and as kept source text, and compare what is built with what is written back.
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

// Both operations refuse under the same error name, so only the last number tells them apart: 101
// for DeleteRun, 199 for DeleteLastRun. With no runs at all DeleteRun reports NoRunsExits; once
// runs exist, an unknown id gives ItemDoesNotExist instead.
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
    // Drops the two RegisterRun entries, so an empty list below shows that no refused deletion
    // reached runControl.
    runControl.calls.clear();
    RunRecorder deleted(control->RunDeleted);

    // The ids are unknown in three ways: a number never created, an empty id, and number 1 under
    // another type name. Run 1 does exist, so matching on the number alone would delete it.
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
    // Attached after SetCurrentRun, whose own event would otherwise spoil the count of zero below.
    RunRecorder current(control->CurrentRunChanged);

    control->DeleteRun(RunOf(2), false, 0);

    EXPECT_EQ(runControl.calls.last(), "DeleteRunByNumber(1, 2, false, 0)");
    // With run 2 gone, 1 and 3 remain and the higher one becomes current. CurrentRunChanged stays
    // silent about this move; RunDeleted is the event that reports the deletion.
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

    // The second argument decides the fate of the run: true parks it and raises RunReleased, false
    // deletes it for good.
    control->DeleteRun(RunOf(2), true, 0);
    EXPECT_EQ(released.Count(), 1);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 3}));

    // Run 3 is still listed and was never released, so asking to restore it raises nothing. Run 2
    // is parked and comes back between 1 and 3, not at the end.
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
    // Run 2 is already out of the list here, yet the deletion is accepted because the run is
    // parked. It also takes the number off the released list, which is why the next RestoreRun
    // changes nothing.
    control->DeleteRun(RunOf(2), false, 0);
    EXPECT_TRUE(ZNumberedObjectID::ReleasedNumbers("Run").isEmpty());
    control->RestoreRun(2, parameterSet);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 3}));
}

// A damaged document may hold runs whose numbers its numbering lost: a new run, made or
// recorded, takes a number under which no data sets are held (recording into them would
// overwrite that run), and the held runs are listed again. Parameters filed ahead for the next
// run do not hold its number, and a run parked with its number released gives the number back
// as before.
TEST_F(ExperimentControlRuns, ANewRunNeverTakesTheNumberOfARunTheDocumentHolds)
{
    PrepareRecording();
    // The control has created no runs yet, but 1, 2 and 4 are held. CreateRun therefore passes
    // over 1 and 2 and gives 3, and the recording passes over 4 and gives 5. The parameters filed
    // for run 3 must not push the first answer on to 5.
    runControl.withSources = {1, 2, 4};
    parameters.runIds.insert(3, QUuid::createUuid());

    EXPECT_EQ(control->CreateRun(), 3);
    EXPECT_EQ(runControl.calls.last(), "RegisterRun(1, 3, Run 3)");
    // Run 4 is not listed yet: at this point only the held numbers below the new one have
    // appeared. It shows up once the recording has taken 5.
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(Record(), 5);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 2, 3, 4, 5}));
    runControl.withData.insert(5);
    control->StopCollection();
    ASSERT_EQ(control->GetState(), Idle);

    EXPECT_EQ(control->CreateRun(), 6);
    runControl.withSources.insert(6);
    // Run 6 has sources, like the held runs, but its number was released. The search for a number
    // must let released ones through, or the next run would be 7.
    control->DeleteRun(RunOf(6), true, 0);
    EXPECT_EQ(control->CreateRun(), 6);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(ExperimentControlRuns, RunsAreFoundByTheirParameterSet)
{
    CreateRuns(3);
    const QUuid second = QUuid::createUuid();
    parameters.runIds.insert(2, second);

    // Neither id belongs to a run. The null one matters because runs 1 and 3 have no id filed, and
    // a null id must not be taken as a match for them.
    control->DeleteRunByParameterSetId(QUuid::createUuid(), false, 0);
    control->DeleteRunByParameterSetId(QUuid(), false, 0);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 2, 3}));

    control->DeleteRunByParameterSetId(second, false, 3);
    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 3}));
    EXPECT_EQ(runControl.calls.last(), "DeleteRunByNumber(1, 2, false, 3)");
    // The id is still found after the deletion, because the lookup does not depend on the run
    // being listed.
    EXPECT_EQ(control->GetRunParameterSetId(RunOf(2)), second);
}

TEST_F(ExperimentControlRuns, ChangingTheCurrentRunWhileCollectingIsLoggedButDone)
{
    PrepareRecording();
    ASSERT_TRUE(control->StartMonitoring());
    RunRecorder current(control->CurrentRunChanged);

    // Each call logs the error, but only the first changes anything, so two log lines go with one
    // event. SetCurrentRun also takes run 5 although the test never creates it.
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
    // Starting from Playback makes the final check for Record meaningful: the mode has to be
    // switched on the way.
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
    // Run 2 exists but has no name filed, and the answer is empty, not the "Run 2" it was
    // registered under. The "No run" text is for the empty id.
    EXPECT_EQ(control->GetRunName(RunOf(2)), QString());
    EXPECT_EQ(control->GetRunName(ZNumberedObjectID()), "No run");
}

TEST_F(ExperimentControlRuns, TheDocumentElementKeepsTheCurrentRunAndTheSets)
{
    CreateRuns(2);
    AddActiveSettings(4).tag = 40;
    static_cast<TestSettings&>(*control->CreateSettings(9, false)).tag = 90;
    // Run 1 is chosen because creation left run 2 current; a lost CurrentRunId could otherwise go
    // unnoticed.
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

TEST_F(ExperimentControlRuns, SetsNobodyNamesStayTheirTextUntilAskedForAndAreSavedAsRead)
{
    QDomDocument document;
    QDomElement element = document.createElement("ExperimentControl");
    QDomElement collection = document.createElement("ExperimentSettingsCollection");
    collection.setAttribute("ActiveSettingsId", "7");
    element.appendChild(collection);
    QVector<KeptElement> sets;
    for (int id = 1; id <= 1000; ++id) {
        KeptElement set;
        set.name = QStringLiteral("ExperimentSettings");
        set.attributes = {{"SettingsId", QString::number(id)}, {"Tag", QString::number(id)}};
        set.source = QStringLiteral("<ExperimentSettings SettingsId=\"%1\" Tag=\"%1\"><Kept/>"
                                    "</ExperimentSettings>")
                         .arg(id)
                         .toUtf8();
        set.length = set.source.size();
        // The offsets count bytes of the UTF-8 source. For id 1 the start tag takes 43 bytes, so
        // the content starts at 43 and is the 7 bytes of the Kept element. Taking the first '>'
        // works because no attribute value contains one.
        set.contentOffset = set.source.indexOf('>') + 1;
        set.contentLength = set.source.lastIndexOf("</") - set.contentOffset;
        sets.append(set);
    }
    // Repeated: the first stays.
    sets.append(sets[4]);
    // Index 4 holds id 5, so this is a second set 5 with a different tag. Its id must be refused
    // and logged once.
    sets.last().attributes[1].second = QStringLiteral("-5");
    control->Reset();
    hooks.setsMade = 0;

    // Sets 5 and 600 are named here and the attribute makes 7 active, so three of the thousand are
    // built at once.
    control->LoadKeepingDescriptions(element, sets, {5, 600});

    // The named sets and the active one are built, as Load builds them.
    EXPECT_EQ(hooks.setsMade, 3);
    EXPECT_EQ(static_cast<TestSettings*>(control->GetActiveSettings())->tag, 7);
    EXPECT_TRUE(control->IsSettingsDescribed(300));
    EXPECT_FALSE(control->IsSettingsDescribed(600));
    const QString repeated = ErrorLine("SettingsIdAlreadyExists", "ZExperimentControl.Settings", 350);
    EXPECT_EQ(log.Count(repeated), 1);

    // Asked for by its id, a set is built from its text on the default set, as the load built
    // every set.
    auto* asked = static_cast<TestSettings*>(control->GetSettings(300));
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->tag, 300);
    EXPECT_EQ(asked->copies, 1);
    EXPECT_EQ(hooks.setsMade, 4);
    EXPECT_FALSE(control->IsSettingsDescribed(300));
    // Set 400 is still only text, but its id counts as taken. The refusal returns the default set
    // and does not build 400.
    EXPECT_EQ(control->CreateSettings(400, false), &hooks.defaultSettings);
    EXPECT_EQ(log.Count(repeated), 2);
    EXPECT_EQ(hooks.setsMade, 4);

    // Deleting one for good drops its text; one kept for undo comes back built.
    control->DeleteSettings(500, false);
    control->DeleteSettings(501, true);
    EXPECT_EQ(control->GetSettings(500), nullptr);
    EXPECT_EQ(control->GetSettings(501), nullptr);
    control->RestoreSettings(501);
    ASSERT_NE(control->GetSettings(501), nullptr);
    EXPECT_EQ(static_cast<TestSettings*>(control->GetSettings(501))->tag, 501);
    // Three from the load, then 300 and 501. Set 500 was deleted without ever being built.
    EXPECT_EQ(hooks.setsMade, 5);

    // Saved in the order of the ids, built or not, each as it was read.
    QDomElement saved = document.createElement("ExperimentControl");
    control->Save(saved);
    EXPECT_EQ(hooks.setsMade, 5);
    QDomDocument reread;
    // Writing the element out as text and parsing it again lets the checks see kept and built sets
    // in the same form.
    ASSERT_TRUE(reread.setContent(XmlText(saved, 1)));
    const QDomNodeList written = reread.elementsByTagName("ExperimentSettings");
    ASSERT_EQ(written.size(), 999);
    int expected = 1;
    // Position and id run together until 500, which was deleted: index 498 is id 499, index 499 is
    // id 501, and the last index, 998, is id 1000.
    for (int index = 0; index < written.size(); ++index, ++expected) {
        if (expected == 500)
            ++expected;
        const QDomElement set = written.at(index).toElement();
        // An assertion, so that one misplaced set stops the loop instead of failing for all that
        // follow.
        ASSERT_EQ(set.attribute("SettingsId"), QString::number(expected));
        EXPECT_EQ(set.attribute("Tag"), QString::number(expected));
        // The built ones write their own children.
        EXPECT_EQ(set.firstChildElement("Kept").isNull(),
                  QSet<int>({5, 7, 300, 501, 600}).contains(expected));
    }
}

} // namespace
} // namespace ControlTest
