// What the bundle does with its inputs' reports: new runs, deleted and restored data sets and
// sources, unit changes and collection stops.
#include "tests/data/bundles/bundle_fixture.h"

#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "tests/support/data/test_units.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

using namespace BundleTest;

// Puts a ManyInputBundle on measurements built by the fixture, changes those measurements or their
// repository, and checks the event the bundle raised together with the state it was left in. Most
// tests follow one order: bind the inputs, subscribe the recorders, make the change, compare.
// Recorders come after the binding so that their counts start with the change under test. Where a
// deletion or unit change can be undone, the bundle's listener count shows whether it still waits
// for the undo.
class BundleReportsTest : public BundleFixture {
protected:
    // Adds an empty set with a chosen group and number, which lets a test announce kinds of sets
    // other than plain runs. The measurement takes ownership, so the returned pointer is good only
    // while the measurement keeps the set.
    ZDataSet* AddSetOfGroup(ZDataMeasurement& measurement, qint32 group, qint32 number)
    {
        auto set = std::make_unique<ZDataSet>(
            QUuid::createUuid(), number, group, false, ZDataSet::kTimeIndependent,
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
            ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), &measurement);
        // The pointer is taken before the move, because a moved-from unique_ptr is null.
        ZDataSet* added = set.get();
        measurement.AddDataSet(std::move(set));
        return added;
    }
};

TEST_F(BundleReportsTest, InputsFollowNewDataSetsByTheirGroupAndTheBundlesFlags)
{
    struct Case {
        const char* name;
        bool setBound;
        int option;
        bool calibrationOnly;
        int trackingMode;
        qint32 group;
        bool follows;
    };
    // Compared with the first row, option 0 alone stops group 1, and tracking mode 0 alone stops
    // it too. The calibration flag replaces the option instead of adding to it: with the flag set,
    // group 1 is refused at option 1 while group 1536 is followed at option 0.
    const Case cases[] = {
        {"new run", true, 1, false, 3, 1, true},
        {"new run, mode 1", true, 1, false, 1, 1, true},
        {"user-entered set of a set-bound input", true, 1, false, 3, 2, false},
        {"model set of an input without set", false, 1, false, 3, 3, true},
        {"runs not followed", true, 0, false, 3, 1, false},
        {"calibration runs only: a run", true, 1, true, 3, 1, false},
        {"calibration runs only: a calibration", true, 0, true, 3, 1536, true},
        {"calibration not asked for", true, 1, false, 3, 1536, false},
        {"fixed input", true, 1, false, 0, 1, false},
    };
    for (const Case& c : cases) {
        ManyInputBundle bundle;
        RunMeasurement* measurement = AddRunMeasurement(QString::fromLatin1(c.name));
        // Without a bound set the token names just the measurement, and the input starts with a
        // null data set. The group 3 row depends on this, since a set-bound input would have to
        // leave its run for a set of another group.
        ZDataSet* first = c.setBound ? AddRun(*measurement, {0}, {1}) : nullptr;
        bundle.AddInput(TokenOf(*measurement, first));
        bundle.SetOption(c.option);
        bundle.SetOptionFlag(c.calibrationOnly);
        bundle.SetInputTrackingMode(0, c.trackingMode);
        BundleRecorder<ZData::ZInputDataSetChangedEventArgs> followed(bundle.InputDataSetFollowed);

        ZDataSet* added = AddSetOfGroup(*measurement, c.group, 2);

        EXPECT_EQ(followed.Count(), c.follows ? 1 : 0) << c.name;
        EXPECT_EQ(bundle.GetInputDataSet(0), c.follows ? added : first) << c.name;
    }
}

// An owner that shows only some runs (a page's graph, the runs recorded on its page) keeps its
// inputs from the others; the runs it shows are followed as before.
TEST_F(BundleReportsTest, AnOwnerKeepsItsInputsFromNewRunsItDoesNotShow)
{
    // Answers the bundle's question about a new run with a fixed value and keeps the run numbers
    // it was asked about. The list is mutable because the question arrives through a const method.
    struct RunPickingOwner : ZData::IDataBundleOwner {
        bool shows = false;
        mutable QList<qint32> asked;
        QString GetOwnerDescription() const override { return {}; }
        bool AppliesSnapshotTimeOffset() const override { return false; }
        bool GetOwnerFlag() const override { return false; }
        bool FollowsNewRun(qint32 run) const override
        {
            asked << run;
            return shows;
        }
    };
    for (const bool shows : {false, true}) {
        // The owner is declared before the bundle that holds a pointer to it, so it is destroyed
        // after the bundle.
        RunPickingOwner owner;
        owner.shows = shows;
        ManyInputBundle bundle(&owner);
        RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
        ZDataSet* first = AddRun(*measurement, {0}, {1}, 1);
        bundle.AddInput(TokenOf(*measurement, first));
        bundle.SetInputTrackingMode(0, 3);
        BundleRecorder<ZData::ZInputDataSetChangedEventArgs> followed(bundle.InputDataSetFollowed);

        ZDataSet* added = AddSetOfGroup(*measurement, 1, 2);

        // The owner is asked once, with the run number 2 and not the group 1, whichever answer it
        // gives. The run bound at the start, number 1, is not put to it.
        EXPECT_EQ(owner.asked, QList<qint32>{2}) << shows;
        EXPECT_EQ(followed.Count(), shows ? 1 : 0) << shows;
        EXPECT_EQ(bundle.GetInputDataSet(0), shows ? added : first) << shows;
    }
}

TEST_F(BundleReportsTest, ADeletedRunComesBackWithItsUndo)
{
    ManyInputBundle bundle;
    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
    // The older run gives the tracking input somewhere to go when its own run is deleted. With a
    // single run the test could not tell moving on from becoming unbound.
    ZDataSet* older = AddRun(*measurement, {0}, {1}, 1);
    ZDataSet* run = AddRun(*measurement, {0, 1}, {1, 2}, 2);
    bundle.AddInput(TokenOf(*measurement, run));
    const QUuid id = run->GetDataSetID();
    BundleRecorder<ZData::ZInputDataSetDeletedEventArgs> deleted(bundle.InputDataSetDeleted);
    // Starts at -1 so that a handler that was not called cannot be mistaken for one that saw no
    // listener. The count is read inside the raise, because the listener must already be in place
    // when handlers learn of the deletion.
    int listenersWhenAnnounced = -1;
    deleted.OnRaise([&](ZData::IDataBundle&, ZData::ZInputDataSetDeletedEventArgs&) {
        listenersWhenAnnounced = bundle.GetListenerCount();
    });
    BundleRecorder<ZData::ZInputDataSetChangedEventArgs> restored(bundle.InputDataSetRestored);

    measurement->DeleteDataSet(id, true);

    ASSERT_EQ(deleted.Count(), 1);
    EXPECT_TRUE(deleted.Last().args.Recoverable);
    EXPECT_EQ(deleted.Last().args.DataSetId, id);
    EXPECT_EQ(listenersWhenAnnounced, 1);
    EXPECT_EQ(bundle.GetInputDataSet(0), older) << "a tracking input moves to the current run";
    // The input shows the older run by now, yet the token of the deleted one is still kept beside
    // it. That token names the run the undo brings back.
    ZDataToken lost;
    bundle.GetRecoverableToken(lost, 0);
    EXPECT_EQ(lost.DataSetID(), id);

    measurement->UndeleteDataSet(id);

    ASSERT_EQ(restored.Count(), 1);
    EXPECT_EQ(restored.Last().args.NewDataSet, run);
    EXPECT_EQ(bundle.GetInputDataSet(0), run);
    EXPECT_EQ(bundle.GetListenerCount(), 0);

    // Deleted again and then for good: announced once more, without a way back.
    measurement->DeleteDataSet(id, true);
    // The total of three is the first deletion, the repeated one and this final one. A final
    // deletion also ends the wait for an undo, so the listener count falls back to 0.
    measurement->DeleteDataSet(id, false);
    ASSERT_EQ(deleted.Count(), 3);
    EXPECT_FALSE(deleted.Last().args.Recoverable);
    EXPECT_EQ(bundle.GetListenerCount(), 0);
}

TEST_F(BundleReportsTest, ADeletedSourceComesBackWithItsRun)
{
    ManyInputBundle bundle;
    RunMeasurement* measurement = AddRunMeasurement(QStringLiteral("A"));
    ZDataSet* run = AddRun(*measurement, {0, 1}, {1, 2});
    bundle.AddInput(TokenOf(*measurement, run));
    BundleRecorder<ZData::ZInputDataSourceDeletedEventArgs> deleted(bundle.InputDataSourceDeleted);
    BundleRecorder<ZData::ZInputDataSourceChangedEventArgs> restored(
        bundle.InputDataSourceRestored);

    ASSERT_TRUE(repository->DeleteDataSource(measurement->GetEUID(), true));
    ASSERT_EQ(deleted.Count(), 1);
    EXPECT_TRUE(deleted.Last().args.Recoverable);
    // Unlike a deleted run, a deleted source leaves the input with nothing to move to, so it
    // becomes unbound while one listener waits for the source's return.
    EXPECT_TRUE(bundle.IsInputUnbound(0));
    EXPECT_EQ(bundle.GetListenerCount(), 1);

    // A recoverable deletion keeps the measurement object alive, which is why its id can still be
    // asked for here and why the same pointer is expected back in the input.
    ASSERT_TRUE(repository->UndeleteDataSource(measurement->GetEUID()));
    ASSERT_EQ(restored.Count(), 1);
    EXPECT_EQ(bundle.GetInputSource(0), measurement);
    EXPECT_EQ(bundle.GetInputDataSet(0), run);
    EXPECT_EQ(bundle.GetListenerCount(), 0);
}

TEST_F(BundleReportsTest, ABaseUnitChangeMovesTheShownUnitOnlyAcrossGroups)
{
    TestUnits::Install();
    struct Case {
        const char* name;
        qint32 newBase;
        bool shownChanges;
    };
    // The input shows Fahrenheit over a Celsius base. A Kelvin base leaves Fahrenheit usable, so
    // the shown unit stays; a base in seconds does not, so the shown unit becomes the new base.
    const Case cases[] = {
        {"within the group", TestUnits::Kelvin, false},
        {"into another group", TestUnits::Seconds, true},
    };
    for (const Case& c : cases) {
        ManyInputBundle bundle;
        RunMeasurement* measurement = AddRunMeasurement(QString::fromLatin1(c.name));
        measurement->SetUnits(TestUnits::Celsius, TestUnits::Celsius);
        bundle.AddInput(TokenOf(*measurement, AddRun(*measurement, {0}, {1})));
        bundle.SetInputUnit(0, TestUnits::Fahrenheit);
        BundleRecorder<ZData::ZInputUnitChangedEventArgs> shown(bundle.InputUnitChanged);
        BundleRecorder<ZData::ZInputUnitChangedEventArgs> base(bundle.InputBaseUnitChanged);

        ZData::ZUnitChangedEventArgs change;
        change.oldUnit = TestUnits::Celsius;
        change.newUnit = c.newBase;
        measurement->RaiseBaseUnitChanged(change);

        ASSERT_EQ(base.Count(), 1) << c.name;
        EXPECT_EQ(base.Last().args.OldUnit, TestUnits::Celsius);
        EXPECT_EQ(base.Last().args.NewUnit, c.newBase);
        EXPECT_EQ(shown.Count(), c.shownChanges ? 1 : 0) << c.name;
        EXPECT_EQ(bundle.GetInputUnit(0), c.shownChanges ? c.newBase : TestUnits::Fahrenheit);
        // The listener is held in both cases, even where the shown unit did not move, because
        // either change of the base unit may still be undone.
        EXPECT_EQ(bundle.GetListenerCount(), 1);

        // Undoing the change (a flagged change back) restores the shown unit the input had.
        ZData::ZUnitChangedEventArgs undo;
        undo.oldUnit = c.newBase;
        undo.newUnit = TestUnits::Celsius;
        undo.conversionFlag = 1;
        measurement->RaiseBaseUnitChanged(undo);
        EXPECT_EQ(bundle.GetInputUnit(0), TestUnits::Fahrenheit) << c.name;
        EXPECT_EQ(bundle.GetListenerCount(), 0);
    }
}

TEST_F(BundleReportsTest, TheFullChangeFollowsTheStopOfTheLastCollectingInput)
{
    ManyInputBundle bundle;
    RunMeasurement* a = AddRunMeasurement(QStringLiteral("A"));
    bundle.AddInput(TokenOf(*a, AddRun(*a, {0, 1}, {1, 2})));
    bundle.AddInput(TokenOf(*a, AddRun(*a, {0, 1}, {3, 4}, 2)));
    // Binding leaves a change to announce. It is flushed before the recorder subscribes, so that
    // what is counted below comes from the stops alone.
    bundle.FlushChanges();
    ZDataInput* first = bundle.GetInputAt(0);
    ZDataInput* second = bundle.GetInputAt(1);
    first->OnUpstreamCollectionStarted(nullptr);
    second->OnUpstreamCollectionStarted(nullptr);
    DataChangedRecorder changes(bundle.BundleDataChanged);

    // One input is still collecting, so the first stop only marks the reset and announces nothing.
    // The second stop clears the mark and announces once for both inputs, with the range 0 to 1
    // covering the two points of each run.
    first->OnUpstreamCollectionStopped(nullptr);
    EXPECT_FALSE(bundle.AreAllInputsCleared());
    EXPECT_TRUE(bundle.IsInputResetSet());
    EXPECT_EQ(changes.Count(), 0);

    second->OnUpstreamCollectionStopped(nullptr);
    EXPECT_TRUE(bundle.AreAllInputsCleared());
    EXPECT_FALSE(bundle.IsInputResetSet());
    EXPECT_EQ(Announced(changes), (std::vector<Announcement>{{0, 1, 1, 1, 3}}));
}
