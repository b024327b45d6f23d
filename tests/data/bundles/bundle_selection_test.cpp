// Selections on bundles: the selection thread turning a box into index selections, the tasks
// that announce selection changes one tick later, and the x/y bundle's reads, x column, index
// selection records, manual entry and paired announcements.
#include "data/bundles/data_bundle_2d.h"
#include "data/bundles/data_bundle_nd.h"
#include "data/bundles/data_stats.h"
#include "data/bundles/interpolation.h"
#include "data/bundles/selection_manager.h"
#include "data/bundles/selection_thread.h"
#include "data/measurements/data_measurement.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"
#include "tests/data/bundles/bundle_fixture.h"
#include "tests/support/data/pass_through_adapter.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

using namespace BundleTest;

namespace {

using ScopeChanges =
    TestSupport::EventRecorder<ZSelectionScope&, ZData::ZSelectionUpdatedEventArgs&>;

// Gives n values rising by one from start, so Counting(5, 10) is 10 to 14. With the default start
// a value equals its index, which lets a test read a value range directly as an index range.
std::vector<double> Counting(int n, double start = 0.0)
{
    std::vector<double> counted(static_cast<size_t>(n));
    std::iota(counted.begin(), counted.end(), start);
    return counted;
}

// Runs the bundle's deferred tasks by ticking their timer by hand, without waiting for real time.
// The limit of 100 ticks keeps a task that queues itself again from hanging the test; the caller's
// count then fails instead.
void TickAll(ZDataBundle& bundle)
{
    for (int k = 0; k < 100 && bundle.GetTaskCount() > 0; ++k)
        bundle.GetTaskTimer().OnTick();
}

} // namespace

// Holds one x/y bundle, its two runs and the selection scope they share. MakeXY must come before
// Box or InternalRanges, since both go through the bundle or scope it sets. ClearScopes leaves the
// scope pointer stale until MakeXY looks it up again, so a test that loops resets the bundle,
// clears the scopes and then calls MakeXY anew.
class BundleSelectionTest : public BundleFixture {
protected:
    // An x/y bundle over two run measurements of n points: x = the index, y as given.
    ZDataBundle2D& MakeXY(const std::vector<double>& ys, int n = -1)
    {
        const std::vector<double> times = Counting(int(ys.size()));
        // A negative n gives x as many points as y. Otherwise x has n points and takes the first n
        // times, so n must not exceed the size of ys or the copy of the times below would run past
        // their end.
        const std::vector<double> xs = n < 0 ? times : Counting(n);
        RunMeasurement* x = AddRunMeasurement(QStringLiteral("X"));
        RunMeasurement* y = AddRunMeasurement(QStringLiteral("Y"));
        xSet = AddRun(*x, std::vector<double>(times.begin(), times.begin() + long(xs.size())), xs);
        ySet = AddRun(*y, times, ys);
        xy = std::make_unique<ZDataBundle2D>(nullptr);
        xy->SetInputToken(0, TokenOf(*x, xSet));
        xy->SetInputToken(1, TokenOf(*y, ySet));
        xy->FlushChanges();
        xy->SetSelectionScope(scopeId);
        // The scope is looked up after the bundle has been given its id, as the lookup finds
        // nothing before the scope exists. The manager owns it; this is only a view of it.
        scope = ZSelectionManager::Instance().FindScope(scopeId);
        return *xy;
    }
    // The box x in [x0, x1], y in [y0, y1]; the scope's change of the y selection.
    const ZData::ZSelectionUpdatedEventArgs* Box(double x0, double x1, double y0, double y1)
    {
        ScopeChanges changes(scope->SelectionChanged);
        ZSelection a;
        ZSelection b;
        xy->CreateSelectionPair(0, x0, x1, a, 1, y0, y1, b);
        yId = b.Id;
        // The two value ranges are announced at once; the thread's result follows for both.
        const int made = changes.Count();
        // Running the event loop here lets the thread's result be delivered, one change for each
        // of the two selections. On a timeout the caller gets null, which is why the tests check
        // the returned pointer before using it.
        if (!TestSupport::WaitUntil([&] { return changes.Count() >= made + 2; }))
            return nullptr;
        // Both the value range and the thread's result are announced for the y selection. Going
        // through the raises in order lets the later one overwrite the earlier, so the result
        // remains. It is copied into a member because the recorder ends with this call.
        for (const auto& raise : changes.Raises()) {
            if (raise.args.NewSelection.Id == yId)
                last = raise.args;
        }
        return &last;
    }
    // Gives the index ranges the thread derived from a box and leaves out the value range the box
    // itself was made with. The order is that of the bundle's list, and the comparisons in the
    // tests depend on it.
    std::vector<std::pair<qint32, qint32>> InternalRanges(int input) const
    {
        std::vector<ZSelection> all;
        xy->GetSelections(all, input);
        std::vector<std::pair<qint32, qint32>> ranges;
        for (const ZSelection& s : all) {
            if (s.Internal)
                ranges.emplace_back(s.LowIndex, s.HighIndex);
        }
        return ranges;
    }

    TestSupport::CurrentThreadQueue queue;
    QUuid scopeId = QUuid::createUuid();
    ZSelectionScope* scope = nullptr;
    ZDataSet* xSet = nullptr;
    ZDataSet* ySet = nullptr;
    std::unique_ptr<ZDataBundle2D> xy;
    QUuid yId;
    // Box returns a pointer to this member, so a second call overwrites what the first one
    // returned.
    ZData::ZSelectionUpdatedEventArgs last;
};

// The selection thread -------------------------------------------------------------------------

TEST_F(BundleSelectionTest, ABoxBecomesOneIndexSelectionPerRunWithItsMiddlePoint)
{
    struct Case {
        std::vector<double> ys;
        double x0, x1, y0, y1;
        std::vector<std::pair<qint32, qint32>> runs;
        qint32 count, first, last, middle;
    };
    std::vector<double> spikes(20, 0.0);
    spikes[3] = spikes[4] = spikes[8] = 1.0;
    // The middle is the middle one of the selected points, not of the index span. In the first row
    // points 5 to 9 are selected and the third of them is 7. In the second row points 3, 4 and 8
    // are selected and the second is 4, although halfway between 3 and 8 would be 5.
    const std::vector<Case> cases = {
        {Counting(20), 5, 9, 0, 100, {{5, 9}}, 5, 5, 9, 7},
        {spikes, 0, 19, 0.5, 1.5, {{3, 4}, {8, 8}}, 3, 3, 8, 4},
    };
    for (const Case& c : cases) {
        MakeXY(c.ys);
        const ZData::ZSelectionUpdatedEventArgs* changed = Box(c.x0, c.x1, c.y0, c.y1);
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(changed->UpdateInfo.SelectedCount, c.count);
        EXPECT_EQ(changed->UpdateInfo.FirstIndex, c.first);
        EXPECT_EQ(changed->UpdateInfo.LastIndex, c.last);
        EXPECT_EQ(changed->UpdateInfo.MiddleIndex, c.middle);
        EXPECT_EQ(InternalRanges(1), c.runs);
        // Both rounds use the same scope id. The bundle goes first and the scopes after it, so
        // that the next round finds no selections left over from this one.
        xy.reset();
        ZSelectionManager::Instance().ClearScopes();
    }
}

TEST_F(BundleSelectionTest, RunsNeverCrossABlockBorder)
{
    // The pass reads 10000 points at a time, so the second block begins at index 10000. The box
    // holds the four neighbours 9998 to 10001, which become two ranges, while the selected count
    // is still that of the whole box.
    MakeXY(Counting(10005));
    ASSERT_NE(Box(9998, 10001, -1, 1e9), nullptr);
    EXPECT_EQ(InternalRanges(1),
              (std::vector<std::pair<qint32, qint32>>{{9998, 9999}, {10000, 10001}}));
    EXPECT_EQ(last.UpdateInfo.SelectedCount, 4);
}

// What the thread found reaches the bundle's reads: exactly the points inside both ranges
// report themselves selected, by the query and by the bit of the point read, whether the pair
// was made by the bundle or handed over by a tool, and when the box moves on.
TEST_F(BundleSelectionTest, ThePointsInsideBothRangesReadAsSelected)
{
    std::vector<double> ys = Counting(20);
    // Point 7 lies inside the x range but far above the y limit of 100. It makes a hole in the box
    // from 5 to 9, so that a selection judged by x alone would fail the test.
    ys[7] = 500.0;
    // Gives both answers for a point side by side: the query's, and the bit in the y value that
    // was read. A failed read counts as an unset bit.
    const auto selected = [&](int i) {
        ZDataValue x;
        ZDataValue y;
        const bool bit = xy->GetPoint(i, x, y) == 0 && (y.header & ZDataValue::SelectedFlag);
        return std::make_pair(xy->IsPointSelected(i, 1), bit);
    };
    // Compares all twenty points, not just those in the box, so a point still marked from an
    // earlier box makes it false. It is polled because the selection arrives from the thread some
    // time after the request.
    const auto reads = [&](double x0, double x1) {
        for (int i = 0; i < 20; ++i) {
            const bool inside = i >= x0 && i <= x1 && ys[size_t(i)] <= 100.0;
            if (selected(i) != std::make_pair(inside, inside))
                return false;
        }
        return true;
    };
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver);
        MakeXY(ys);
        ZSelection a;
        ZSelection b;
        // A pair handed over is filled in by the caller, including its active flags, whereas
        // CreateSelectionPair builds both selections from the bare limits. Either way the same
        // points must end up selected.
        if (handedOver) {
            a.Active = b.Active = true;
            a.SetValueRange(ZDataValue(5.0), ZDataValue(9.0));
            b.SetValueRange(ZDataValue(0.0), ZDataValue(100.0));
            xy->SetSelectionPair(0, a, 1, b, false);
        } else {
            xy->CreateSelectionPair(0, 5, 9, a, 1, 0, 100, b);
        }
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return reads(5, 9); }))
            << "point 6 reads " << selected(6).first << "/" << selected(6).second;
        // Only the x range moves; the y range stays at 0 to 100. Points 5, 6, 8 and 9 must lose
        // their mark while 11 to 13 gain theirs.
        a.SetValueRange(ZDataValue(11.0), ZDataValue(13.0));
        a.Active = b.Active = true;
        xy->SetSelectionPair(0, a, 1, b, false);
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return reads(11, 13); }));
        xy.reset();
        ZSelectionManager::Instance().ClearScopes();
    }
}

TEST_F(BundleSelectionTest, ABoxWithoutPointsIsStillAnnounced)
{
    MakeXY(Counting(20));
    const ZData::ZSelectionUpdatedEventArgs* changed = Box(100, 200, 0, 100);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->UpdateInfo.SelectedCount, 0);
    EXPECT_EQ(changed->UpdateInfo.FirstIndex, 0);
    // An empty result is recognised by its low index of -1. The first index in the update info
    // stays 0 here, so it cannot tell an empty box from one that starts at point 0; the selected
    // count can.
    EXPECT_EQ(changed->NewSelection.LowIndex, -1);
    EXPECT_EQ(changed->NewSelection.HighIndex, 0);
    EXPECT_TRUE(InternalRanges(1).empty());
}

// A result already posted when its set goes must find nothing to call (the sanitizer watches).
TEST_F(BundleSelectionTest, AResultPostedBeforeItsSetWentDeliversNothing)
{
    MakeXY(Counting(20));
    ScopeChanges changes(scope->SelectionChanged);
    ZSelection a;
    ZSelection b;
    xy->CreateSelectionPair(0, 5, 9, a, 1, 0, 100, b);
    // The thread belongs to the set that holds the y selection, so it is reached through the id of
    // b and is gone once the scopes are cleared. It must not be touched after that.
    ZSelectionThread* thread = ZSelectionManager::Instance().FindSetOfSelection(b.Id)->GetThread();
    ASSERT_NE(thread, nullptr);
    // WaitFor does not run the event loop, so the result is posted but stays in the queue.
    // WaitUntil would deliver it and leave nothing on its way when the set goes.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return thread->GetDeliveredCount() == 1; }));
    const int announced = changes.Count();
    changes.Unsubscribe();
    ZSelectionManager::Instance().ClearScopes();
    // The loop runs only after the set is gone. This is the moment at which the queued result
    // would call into it, so leaving this line out would test nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.Count(), announced);
    EXPECT_EQ(ZSelectionManager::Instance().GetSelection(b.Id).Id, QUuid());
}

namespace {

// Holds a selection pass inside its read of the chain until the thread is asked to give up, so
// that a test knows a pass is under way; any other thread reads straight through.
class SelectionPassHoldingAdapter : public TestSupport::PassThroughAdapter {
public:
    SelectionPassHoldingAdapter() : PassThroughAdapter(300) {}

    // Both kinds of read are held, so it does not matter whether the pass reads single points or
    // blocks.
    quint32 GetValue(quint32 index, ZDataValue& value) const override
    {
        Hold();
        return PassThroughAdapter::GetValue(index, value);
    }
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override
    {
        Hold();
        return PassThroughAdapter::GetValues(first, count, values);
    }

    // Written by the pass and polled by the test's thread, hence atomic; mutable because the reads
    // of an adapter are const.
    mutable std::atomic<bool> held{false};
    mutable std::atomic<bool> released{false};

private:
    // Tells the pass by the type of the current thread, so the bundle's own reads on the test's
    // thread are not blocked. A held pass spins until it is asked to stop, so a test using this
    // adapter has to end the pass before it finishes.
    void Hold() const
    {
        auto* pass = dynamic_cast<ZSelectionThread*>(QThread::currentThread());
        if (!pass)
            return;
        held.store(true);
        while (!pass->isInterruptionRequested())
            QThread::yieldCurrentThread();
        released.store(true);
    }
};

} // namespace

// The pass is held inside its read when the scopes go: their sets must stop it and wait for it
// before the thread and the inputs it reads are gone (the sanitizer watches).
TEST_F(BundleSelectionTest, ClearingScopesEndsAPassUnderWay)
{
    MakeXY(Counting(20));
    // The adapter stays in the chain of the y input, which the bundle keeps after the scopes are
    // cleared. That is why its flags can still be read at the end of the test.
    auto* holding = new SelectionPassHoldingAdapter;
    xy->GetYInput()->AddUpstreamAdapter(holding);
    xy->FlushChanges();
    ScopeChanges changes(scope->SelectionChanged);
    ZSelection a;
    ZSelection b;
    xy->CreateSelectionPair(0, 0, 1e9, a, 1, -1, 1e9, b);
    ZSelectionThread* thread = ZSelectionManager::Instance().FindSetOfSelection(b.Id)->GetThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return holding->held.load(); }));
    const int announced = changes.Count();
    // The recorder lets go of the scope's event first, because the scope that owns the event is
    // destroyed by the next call.
    changes.Unsubscribe();

    ZSelectionManager::Instance().ClearScopes();

    // The flag is set as the pass leaves its loop, which happens only after a stop was requested.
    // Finding it set right after ClearScopes shows that the pass was asked to stop and had left
    // the held read by then.
    EXPECT_TRUE(holding->released.load()) << "the pass was still reading";
    EXPECT_EQ(ZSelectionManager::Instance().FindScope(scopeId), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.Count(), announced) << "the stopped pass delivered nothing";
}

TEST_F(BundleSelectionTest, OnlyTheNewestRequestIsApplied)
{
    MakeXY(Counting(20));
    ScopeChanges changes(scope->SelectionChanged);
    ZSelection a;
    ZSelection b;
    xy->CreateSelectionPair(0, 5, 9, a, 1, 0, 100, b);
    a.SetValueRange(ZDataValue(12.0), ZDataValue(14.0));
    // The second request goes straight to the manager with the same pair and a new x range. No
    // event loop runs between the two requests, so a result of the first can at most be waiting in
    // the queue and has not been applied.
    ZSelectionManager::Instance().RequestSelectionUpdate(a, b, xy->GetXInput(), xy->GetYInput());
    const std::vector<std::pair<qint32, qint32>> newest = {{12, 14}};
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return InternalRanges(1) == newest; }));
    // The older box covers points 5 to 9 and would report five points, the newer one 12 to 14 and
    // three. The count is therefore enough to tell whose result was announced.
    for (const auto& raise : changes.Raises())
        EXPECT_NE(raise.args.UpdateInfo.SelectedCount, 5) << "the older box was dropped";
}

TEST_F(BundleSelectionTest, RemovingTheYSelectionCancelsItsPass)
{
    MakeXY(Counting(20));
    ZSelection a;
    ZSelection b;
    xy->CreateSelectionPair(0, 5, 9, a, 1, 0, 100, b);
    ScopeChanges changes(scope->SelectionChanged);
    xy->RemoveSelectionById(b.Id);
    // Absence cannot be waited for, so the loop is run twenty times to give a result that was
    // already on its way the chance to show up.
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
    for (const auto& raise : changes.Raises())
        EXPECT_NE(raise.args.NewSelection.Id, b.Id);
    EXPECT_TRUE(InternalRanges(1).empty());
}

// A worker asks the manager whether a column has an active selection while the user adds and
// removes selections: the set it asks about goes whenever its last selection does.
TEST_F(BundleSelectionTest, AWorkerAskingForActiveSelectionsSurvivesTheirRemoval)
{
    MakeXY(Counting(20));
    ZSelectionManager& manager = ZSelectionManager::Instance();
    ZDataToken yToken;
    xy->GetYInput()->GetDataToken(yToken);
    // The key is worked out here, before the worker starts, so that the worker talks to the
    // manager alone and does not read the bundle from a second thread.
    const ZSelectionLocation location{scopeId, ZSelectionSetKey(yToken)};
    std::atomic<bool> done{false};
    std::atomic<int> answers{0};
    std::thread worker([&] {
        while (!done.load()) {
            manager.HasActiveSelection(location);
            answers.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // The body uses EXPECT and not ASSERT on purpose of control flow: an ASSERT would return early
    // and destroy a thread that has not been joined, which ends the whole program. Each round
    // removes both selections, so the set the worker asks about comes and goes a hundred times.
    for (int round = 0; round < 100; ++round) {
        ZSelection a;
        ZSelection b;
        xy->CreateSelectionPair(0, 5, 9, a, 1, 0, 100, b);
        EXPECT_TRUE(manager.HasActiveSelection(location)) << round;
        xy->RemoveSelectionById(b.Id);
        xy->RemoveSelectionById(a.Id);
        EXPECT_FALSE(manager.HasActiveSelection(location)) << round;
    }
    // The flag has to be set before the join, as the worker loops until it sees it.
    done = true;
    worker.join();
    EXPECT_GT(answers.load(), 0);
}

TEST_F(BundleSelectionTest, TheSelectedPointsOfABoxAreExcludedDeletedAndBroughtBack)
{
    MakeXY(Counting(20));
    ASSERT_NE(Box(5, 9, 0, 100), nullptr);
    EXPECT_TRUE(xy->CanExcludePoints());
    EXPECT_TRUE(xy->HasIncludedSelectedPoints());
    // Five points, 5 to 9, are selected and included. Excluding them turns the
    // included-and-selected answer to false and the excluded one to true, and the undo must
    // reverse that before the deletion below starts from a clean column.
    EXPECT_EQ(xy->ExcludeSelectedPoints(), 0);
    EXPECT_TRUE(xy->HasExcludedPoints());
    EXPECT_TRUE(xy->HasExcludedSelectedPoints());
    EXPECT_FALSE(xy->HasIncludedSelectedPoints());
    EXPECT_EQ(xy->UndoExclusion(), 0);
    EXPECT_FALSE(xy->HasExcludedPoints());
    // Undoing an inclusion that was not made is an error, unlike undoing a deletion at the end of
    // this test, which answers 0 even when nothing is left to recover.
    EXPECT_EQ(xy->UndoInclusion(), int(ZData::TransactionIDNotFound));

    // Deletion takes the five points out of the run itself, so its count falls from 20 to 15 and
    // returns to 20 with the undo.
    EXPECT_EQ(xy->DeleteSelectedPoints(), 0);
    EXPECT_EQ(ySet->GetCount(), 15u);
    EXPECT_EQ(xy->UndoDeletePoints(), 0);
    EXPECT_EQ(ySet->GetCount(), 20u);
    EXPECT_EQ(xy->UndoDeletePoints(), 0) << "nothing left to recover";
}

namespace {

// Claims five points and answers every block read with none and no error.
class EmptyReads : public TestSupport::PassThroughAdapter {
public:
    EmptyReads() : PassThroughAdapter(50) {}
    // The count promises points that the block read then does not give. A pass that advances by
    // the number of values read would stay at index 0.
    quint32 GetCount() const override { return 5; }
    quint32 GetValues(quint32, quint32& count, QVector<ZDataValue>& values) const override
    {
        ++reads;
        count = 0;
        values.clear();
        return ZData::NoError;
    }
    mutable std::atomic<int> reads{0};
};

} // namespace

// Without an end, the pass would read the same empty block until a flag stopped it.
TEST_F(BundleSelectionTest, ABlockReadOfNothingEndsThePassWithoutAResult)
{
    // The adapters are declared before the inputs that point to them and so are destroyed after
    // them.
    EmptyReads xReads;
    EmptyReads yReads;
    ZDataInput x(nullptr);
    ZDataInput y(nullptr);
    x.SetUpstreamAdapter(&xReads);
    y.SetUpstreamAdapter(&yReads);
    ZSelectionManager& manager = ZSelectionManager::Instance();
    // No bundle is involved here. The scope and both selections are made through the manager by
    // hand, because the thread is given two bare inputs.
    manager.CreateScope(scopeId);
    const ZDataToken xToken(QUuid::createUuid(), QUuid::createUuid(), 1011, -1);
    const ZDataToken yToken(QUuid::createUuid(), QUuid::createUuid(), 1011, -1);
    ZSelection a = manager.GetSelection(manager.CreateSelection(xToken, scopeId));
    ZSelection b = manager.GetSelection(manager.CreateSelection(yToken, scopeId));
    a.SetValueRange(ZDataValue(0.0), ZDataValue(1.0));
    b.SetValueRange(ZDataValue(0.0), ZDataValue(1.0));
    {
        // The inner block ends the thread before its reads are counted and before the inputs are
        // detached from their adapters, so nothing can still be reading at that point.
        ZSelectionThread thread;
        thread.QueueUpdate(a, b, &x, &y);
        // Waiting for the y read makes sure a pass really ran. Stopping a thread that had not
        // started reading would also deliver nothing and would prove nothing.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return yReads.reads.load() >= 1; }));
        EXPECT_TRUE(thread.Stop());
        EXPECT_EQ(thread.GetDeliveredCount(), 0);
    }
    EXPECT_EQ(yReads.reads.load(), 1) << "one pass, one read of each input";
    // The adapters are locals, so the inputs let go of them before either side is destroyed.
    x.SetUpstreamAdapter(nullptr);
    y.SetUpstreamAdapter(nullptr);
}

// Deferred announcements ----------------------------------------------------------------------

TEST_F(BundleSelectionTest, TheIndexRangeOfAChangeCoversTheOldAndTheNewRange)
{
    ZSelection before;
    before.SetIndexRange(10, 20);
    ZSelection after;
    after.SetIndexRange(15, 30);
    qint32 first = 0;
    qint32 last = 0;
    // The lower start and the higher end win: 15 to 30 together with 10 to 20 gives 10 to 30.
    // Points that were only in the old range must be covered too, since they have to be redrawn as
    // unselected.
    ZDataBundle::UnionIndexRange(first, last, after, before);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(10, 30));
    // A selection without an index range adds nothing to the union, so the new range remains as it
    // is.
    ZDataBundle::UnionIndexRange(first, last, after, ZSelection());
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(15, 30));
    ZSelection value;
    value.SetValueRange(ZDataValue(1.0), ZDataValue(2.0));
    // When the new selection is a value range its points are not known as indices. Both ends
    // become -1, even though the old selection did have an index range.
    ZDataBundle::UnionIndexRange(first, last, value, before);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(-1, -1));
}

TEST_F(BundleSelectionTest, AnnouncementsWaitForTheTimerOnePerTickAndDeactivationsCollapse)
{
    RunMeasurement* m = AddRunMeasurement(QStringLiteral("M"));
    ZDataSet* set = AddRun(*m, Counting(10), Counting(10));
    ManyInputBundle bundle;
    // Both inputs show the same column, so one change of that column concerns the bundle twice.
    bundle.AddInput(TokenOf(*m, set));
    bundle.AddInput(TokenOf(*m, set));
    bundle.SetSelectionScope(scopeId);
    BundleRecorder<ZData::ZSelectionEventArgs> added(bundle.SelectionAdded);
    BundleRecorder<ZData::ZSelectionEventArgs> deactivated(bundle.SelectionDeactivated);
    BundleRecorder<ZData::ZSelectionEventArgs> activated(bundle.SelectionActivated);

    ZSelection selection;
    bundle.CreateIndexSelection(selection, 0, 2, 4);
    // Clears the tasks left by the creation, so that the task counts below start at zero.
    TickAll(bundle);
    ZSelectionSet* column = ZSelectionManager::Instance().FindSetOfSelection(selection.Id);
    ASSERT_NE(column, nullptr);
    // The copy gets its own id and is added to the column's set directly, as if another bundle in
    // the scope had made it. This is what leads to SelectionAdded here; the bundle's own creation
    // above left that count at 0.
    ZSelection second = selection;
    second.Id = QUuid::createUuid();
    column->AddSelection(second, true);
    EXPECT_EQ(added.Count(), 0) << "nothing inside the scope's raise";
    EXPECT_EQ(bundle.GetTaskCount(), 2) << "one addition per input on the column";
    bundle.GetTaskTimer().OnTick();
    EXPECT_EQ(added.Count(), 1);
    bundle.GetTaskTimer().OnTick();
    EXPECT_EQ(added.Count(), 2);
    EXPECT_FALSE(bundle.GetTaskTimer().IsActive());

    ZSelectionSet* set0 = column;
    ZSelection off = set0->GetSelection(selection.Id);
    off.Active = false;
    // Two equal notices on a column shown by two inputs leave a single task, because a
    // deactivation already waiting takes in the later ones.
    set0->NotifyActivationChanged(off, selection);
    set0->NotifyActivationChanged(off, selection);
    EXPECT_EQ(bundle.GetTaskCount(), 1);
    ZSelection on = off;
    on.Active = true;
    // Activations do not collapse: two notices add two tasks to the one waiting, which makes
    // three, and the ticks then raise one deactivation and two activations.
    set0->NotifyActivationChanged(on, off);
    set0->NotifyActivationChanged(on, off);
    EXPECT_EQ(bundle.GetTaskCount(), 3);
    TickAll(bundle);
    EXPECT_EQ(deactivated.Count(), 1);
    EXPECT_EQ(activated.Count(), 2);
}

// The x/y bundle ------------------------------------------------------------------------------

TEST_F(BundleSelectionTest, TheXColumnComesFromWhatTheYDataComeWith)
{
    RunMeasurement* m = AddRunMeasurement(QStringLiteral("Y"));
    ZDataSet* set = AddRun(*m, Counting(5), Counting(5, 10));
    ZDataBundle2D bundle(nullptr);
    EXPECT_EQ(bundle.ChooseXSource(), -1) << "both inputs empty";
    // The y input is bound first because the x source is chosen from what comes with its data.
    // With y at 10 to 14 over times 0 to 4, point 3 then reads as x 3 and y 13.
    bundle.SetInputToken(1, TokenOf(*m, set));
    EXPECT_EQ(bundle.ChooseXSource(), 0);
    EXPECT_EQ(bundle.GetInputSourceType(0), DataSourceType::TimeMeasurement);
    bundle.FlushChanges();
    ASSERT_EQ(bundle.GetCount(), 5);
    ZDataValue x;
    ZDataValue y;
    EXPECT_EQ(bundle.GetPoint(3, x, y), 0);
    EXPECT_EQ(x.ToDouble(), 3.0);
    EXPECT_EQ(y.ToDouble(), 13.0);
    EXPECT_EQ(bundle.ChooseXSource(), -1) << "both inputs bound";

    // The kind is changed before the second bundle is bound, and the refusal of -1 then comes from
    // the kind. That bundle has an empty x input just like the first one had, so the inputs do not
    // explain it.
    m->independentKind = 7;
    ZDataBundle2D other(nullptr);
    other.SetInputToken(1, TokenOf(*m, set));
    EXPECT_EQ(other.ChooseXSource(), -1) << "a kind without an x source";
}

TEST_F(BundleSelectionTest, TheOffsetOfATimeXInputIsTheOffsetOfTheYDataTimes)
{
    RunMeasurement* m = AddRunMeasurement(QStringLiteral("Y"));
    ZDataSet* set = AddRun(*m, Counting(5), Counting(5, 10));
    ZDataBundle2D bundle(nullptr);
    bundle.SetInputToken(1, TokenOf(*m, set));
    ASSERT_EQ(bundle.ChooseXSource(), 0);
    EXPECT_EQ(bundle.SetInputOffset(7, 1.0), int(ZData::InputIndexInvalid));
    EXPECT_FALSE(bundle.IsInputPlain(1)) << "the y column is not a time column";
    // The x input has no data of its own here, as it shows the times of the y run. The offset is
    // therefore written to that run, where the next line finds it, and adding 1.0 gives 3.5.
    EXPECT_EQ(bundle.SetInputOffset(0, 2.5), 0);
    EXPECT_DOUBLE_EQ(set->GetIndependentOffset(), 2.5);
    EXPECT_DOUBLE_EQ(bundle.GetInputOffset(0), 2.5);
    EXPECT_EQ(bundle.AddInputOffset(0, 1.0), 0);
    EXPECT_DOUBLE_EQ(bundle.GetInputOffset(0), 3.5);
}

TEST_F(BundleSelectionTest, PairReadsStopAtTheShorterInputAndSucceedWhenEitherHalfDoes)
{
    // The y run has eight points, 100 to 107, and the x run five. Points 5 to 7 thus exist in y
    // alone.
    ZDataBundle2D& bundle = MakeXY(Counting(8, 100), 5);
    bundle.SetAlignmentMode(1);
    bundle.FlushChanges();
    int count = 100;
    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
    // The count goes in as the number asked for and comes out as the number read: 100 becomes 5,
    // and both lists are cut to that length so that they stay paired.
    EXPECT_EQ(bundle.GetPoints(0, count, xs, ys), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(xs.size(), 5u);
    EXPECT_EQ(ys.size(), 5u);
    ZDataValue x;
    ZDataValue y;
    // Reading one point succeeds with the y half alone, so a return of 0 does not promise a usable
    // x. The block read below is stricter and refuses index 5, the first one past the shorter
    // input.
    EXPECT_EQ(bundle.GetPoint(6, x, y), 0) << "only the x read fails";
    EXPECT_EQ(y.ToDouble(), 106.0);
    EXPECT_EQ(bundle.GetPoints(5, count, xs, ys), int(ZData::InvalidIndex));
}

TEST_F(BundleSelectionTest, AOnePointIndexSelectionRecordsThatPointThrice)
{
    MakeXY(Counting(10, 50));
    ScopeChanges changes(scope->SelectionChanged);
    ZSelection selection;
    // An index selection needs no search by the thread, so its change has been announced by the
    // time the call returns and no waiting is needed. Values start at 50, so point 4 has y 54 and
    // x 4.
    xy->CreateIndexSelection(selection, 1, 4, 4);
    ASSERT_EQ(changes.Count(), 1);
    const ZSelectionUpdateInfo& info = changes.Last().args.UpdateInfo;
    EXPECT_EQ(info.SelectedCount, 1);
    EXPECT_EQ(info.FirstIndex, 4);
    EXPECT_EQ(info.LastIndex, 4);
    EXPECT_EQ(info.MiddleIndex, 4);
    for (const ZDataValue* y : {&info.FirstY, &info.LastY, &info.MiddleY})
        EXPECT_EQ(y->ToDouble(), 54.0);
    EXPECT_EQ(info.MiddleX.ToDouble(), 4.0);
}

// Restoring through the x/y interface gives the x column a new stored selection of everything;
// without a scope both records only learn whose they are.
TEST_F(BundleSelectionTest, RestoringASelectionSelectsAllOfTheXColumn)
{
    MakeXY(Counting(10, 50));
    TestSupport::EventRecorder<ZSelectionScope&, ZData::ZSelectionEventArgs&> added(
        scope->SelectionAdded);
    ScopeChanges changes(scope->SelectionChanged);
    // The call goes through the interface. The expected bundle pointers are cast to the base
    // interface as well, since the address of a base part may differ from that of the whole
    // object.
    ZData::IDataBundle2D& face = *xy;
    const QUuid partnerId = QUuid::createUuid();
    ZSelection selection;
    ZSelection partner(partnerId, ZDataToken());

    face.RestoreSelection(selection, partner);

    EXPECT_FALSE(selection.Id.isNull());
    EXPECT_EQ(selection.Type, ZSelection::All);
    EXPECT_EQ(selection.Bundle, static_cast<ZData::IDataBundle*>(&face));
    EXPECT_EQ(partner.Bundle, static_cast<ZData::IDataBundle*>(&face));
    EXPECT_EQ(partner.Id, partnerId) << "the partner is only marked";
    ZDataToken xToken;
    xy->GetInputDataToken(xToken, ZDataBundle2D::kXInput);
    EXPECT_EQ(selection.DataToken.DataSetID(), xToken.DataSetID());
    EXPECT_EQ(selection.DataToken.EUID(), xToken.EUID());
    // Read back from the manager, to show that the new selection was really stored and not merely
    // written into the caller's argument.
    const ZSelection stored = ZSelectionManager::Instance().GetSelection(selection.Id);
    EXPECT_EQ(stored.Type, ZSelection::All);
    EXPECT_TRUE(stored.Active);
    ASSERT_EQ(added.Count(), 1);
    EXPECT_EQ(added.Last().args.NewSelection.Id, selection.Id);
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(changes.Last().args.NewSelection.Type, ZSelection::All);

    // Without a scope there is nowhere to store a selection. The caller's value range and its null
    // id therefore stay as they were, and just the bundle pointer is filled in.
    ZDataBundle2D unscoped(nullptr);
    ZSelection kept;
    kept.SetValueRange(ZDataValue(1.0), ZDataValue(2.0));
    ZSelection other;
    static_cast<ZData::IDataBundle2D&>(unscoped).RestoreSelection(kept, other);
    EXPECT_EQ(kept.Type, ZSelection::ValueRange);
    EXPECT_TRUE(kept.Id.isNull());
    EXPECT_EQ(kept.Bundle, static_cast<ZData::IDataBundle*>(&unscoped));
    EXPECT_EQ(other.Bundle, static_cast<ZData::IDataBundle*>(&unscoped));
}

TEST_F(BundleSelectionTest, ASelectionOnAColumnBothInputsShowIsAnnouncedTwice)
{
    RunMeasurement* m = AddRunMeasurement(QStringLiteral("M"));
    ZDataSet* set = AddRun(*m, Counting(10), Counting(10));
    ZDataBundle2D bundle(nullptr);
    bundle.SetInputToken(0, TokenOf(*m, set));
    bundle.SetInputToken(1, TokenOf(*m, set));
    bundle.FlushChanges();
    bundle.SetSelectionScope(scopeId);
    BundleRecorder<ZData::ZSelectionUpdatedEventArgs> updated(bundle.SelectionUpdated);
    ZSelection selection;
    bundle.CreateIndexSelection(selection, 1, 2, 3);
    // The announcements are deferred tasks, so the count would fall short without the ticks. One
    // selection on input 1 gives two of them because input 0 shows the same column.
    TickAll(bundle);
    EXPECT_EQ(updated.Count(), 2);
}

TEST_F(BundleSelectionTest, ManualEntryAppendsInStepAndUndoesWholeEntries)
{
    RunMeasurement* xm = AddRunMeasurement(QStringLiteral("X"));
    RunMeasurement* ym = AddRunMeasurement(QStringLiteral("Y"));
    xm->independentKind = ym->independentKind = 2;
    ZDataBundle2D bundle(nullptr);
    // Both tokens name a measurement without a set; StartManualDataSet is what gives the inputs
    // one to write to.
    bundle.SetInputToken(0, TokenOf(*xm));
    bundle.SetInputToken(1, TokenOf(*ym));
    EXPECT_EQ(bundle.UndoLastEntry(), 0);
    bundle.StartManualDataSet();
    ASSERT_NE(bundle.GetInputDataSet(1), nullptr);
    EXPECT_EQ(bundle.GetInputDataSet(1)->GetDataGroupKind(), 12);
    // The two measurements hold one set each under the same id, which is how the x and y columns
    // of one manual entry belong together.
    EXPECT_EQ(bundle.GetInputDataSet(0)->GetDataSetID(), bundle.GetInputDataSet(1)->GetDataSetID());

    EXPECT_EQ(bundle.AppendPoint(ZDataValue(1.0), ZDataValue(10.0)), 0);
    // Points appended in one call form one entry. After this call there are three points but two
    // entries, and the undo below takes back both points of the second entry at once, leaving one.
    EXPECT_EQ(bundle.AppendPoints({ZDataValue(2.0), ZDataValue(3.0)},
                                  {ZDataValue(20.0), ZDataValue(30.0)}),
              0);
    // Three x values against four y values are refused before anything is written. The counts stay
    // at three points and two entries.
    EXPECT_EQ(
        bundle.AppendPoints({ZDataValue(1.0), ZDataValue(2.0), ZDataValue(3.0)},
                            {ZDataValue(1.0), ZDataValue(2.0), ZDataValue(3.0), ZDataValue(4.0)}),
        int(ZData::InvalidValue));
    EXPECT_EQ(bundle.GetInputPointCount(0), 3);
    EXPECT_EQ(bundle.GetInputPointCount(1), 3);
    EXPECT_EQ(bundle.GetEntryGroupCount(), 2);

    EXPECT_EQ(bundle.UndoLastEntry(), 0);
    EXPECT_EQ(bundle.GetInputPointCount(0), 1);
    EXPECT_EQ(bundle.GetInputPointCount(1), 1);
    ZDataValue y;
    EXPECT_EQ(bundle.GetInputValue(1, 0, y), 0);
    EXPECT_EQ(y.ToDouble(), 10.0);
}

// An x value without its y would leave the columns out of step for good.
TEST_F(BundleSelectionTest, AFailedYAppendTakesTheXValueBackAndAnswersTheYCode)
{
    RunMeasurement* xm = AddRunMeasurement(QStringLiteral("X"));
    RunMeasurement* ym = AddRunMeasurement(QStringLiteral("Y"));
    QUuid xId;
    xm->CreateDataSet(xId, QString(), 1, 2);
    QUuid yId;
    ym->CreateDataSet(yId, QString(), 1, 2);
    ASSERT_NE(ym->GetDataSet(yId), nullptr);
    // Only the y set is read-only, so the x half of the append succeeds before the y half fails.
    // This is the order in which a stray x value could be left behind.
    ym->GetDataSet(yId)->SetReadOnly(true);
    ZDataBundle2D bundle(nullptr);
    bundle.SetInputToken(0, TokenOf(*xm, xm->GetDataSet(xId)));
    bundle.SetInputToken(1, TokenOf(*ym, ym->GetDataSet(yId)));

    EXPECT_EQ(bundle.AppendPoint(ZDataValue(1.0), ZDataValue(2.0)), int(ZData::DataIsReadOnly));
    EXPECT_EQ(bundle.GetInputPointCount(0), 0);
    // The failed append must not be recorded as an entry either, or a later undo would take back
    // points that were not added.
    EXPECT_EQ(bundle.GetEntryGroupCount(), 0);
}

// The n-input bundle ------------------------------------------------------------------------

TEST_F(BundleSelectionTest, TheNInputBundleRefusesRangesOfMissingInputsAndEmptyUndos)
{
    RunMeasurement* m = AddRunMeasurement(QStringLiteral("M"));
    ZDataSet* set = AddRun(*m, Counting(10), Counting(10));
    ZDataBundlenD bundle(nullptr);
    // A maximum of 0 does not keep inputs out, as three are added right after it. Code that reads
    // this value must not take it as room for none.
    EXPECT_EQ(bundle.GetMaxInputCount(), 0);
    for (int k = 0; k < 3; ++k)
        bundle.AddInput(TokenOf(*m, set));
    // The range names input 7 while the bundle has inputs 0 to 2. The refusal leaves no group
    // behind, so the undo after it has nothing to find.
    EXPECT_EQ(bundle.ExcludeRanges({{7, 1, 2, false}}), int(ZData::InputIndexInvalid));
    EXPECT_EQ(bundle.GetIncludeGroupCount(), 0);
    EXPECT_EQ(bundle.UndoExclusion(), int(ZData::TransactionIDNotFound));
    // Queries about a missing input differ in how they answer: the count and the live flag give
    // plain 0 and false, while reading the last value returns an error code.
    EXPECT_EQ(bundle.GetInputCommittedCount(7), 0);
    ZDataValue value;
    EXPECT_EQ(bundle.GetInputLastValue(7, value), int(ZData::InputIndexInvalid));
    EXPECT_FALSE(bundle.IsInputLive(7));
}

namespace {

// Opens the controller to the test, which compares the pointer to see when the bundle drops it and
// makes another.
class InterpolatingBundle : public ManyInputBundle {
public:
    ZInterpolationController* Controller() const { return GetInterpolationController(); }
};

} // namespace

TEST_F(BundleSelectionTest, TheInterpolationControllerGoesOneTickAfterItsWorkEnded)
{
    RunMeasurement* m = AddRunMeasurement(QStringLiteral("M"));
    ZDataSet* set = AddRun(*m, Counting(10), Counting(10, 5));
    InterpolatingBundle bundle;
    bundle.AddInput(TokenOf(*m, set));
    bundle.AddInput(TokenOf(*m, set));
    bundle.FlushChanges();
    BundleRecorder<ZData::ZInterpolatedValuesResultArgs> results(bundle.InterpolatedValuesResult);
    bundle.RequestInterpolation(1, bundle.GetInputAt(1), bundle.GetInputAt(0), ZDataValue(1.5));
    ZInterpolationController* controller = bundle.Controller();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(results.Count(), 1) << "answered at once";

    // The idle event is raised by hand to fix its moment. Deleting the controller inside it would
    // destroy the object whose event is still being raised, so the bundle queues a task and
    // deletes on the next tick.
    controller->InterpolationIdle.Raise(controller);
    EXPECT_EQ(bundle.Controller(), controller) << "never inside its own event";
    EXPECT_EQ(bundle.GetTaskCount(), 1);
    bundle.GetTaskTimer().OnTick();
    EXPECT_EQ(bundle.Controller(), nullptr);

    bundle.RequestInterpolation(1, bundle.GetInputAt(1), bundle.GetInputAt(0), ZDataValue(2.5));
    EXPECT_NE(bundle.Controller(), nullptr) << "a later request makes a new one";
}

namespace {

// Who is inside the reads of one input's chain, and whether an adapter of the other input's
// chain went while somebody was.
struct ChainWatch {
    // Shared by two adapters on different inputs, because the chains are read by a worker while
    // the removal comes from the test's thread. The fields are atomic for that reason.
    std::atomic<int> inside{0};
    std::atomic<bool> removed{false};
    std::atomic<bool> removedWhileInside{false};
};

// A read from a worker other than the statistics' (which have tests of their own) waits here
// until the watched adapter is gone, for a second at most.
class WaitingReadAdapter : public TestSupport::PassThroughAdapter {
public:
    explicit WaitingReadAdapter(ChainWatch& watch) : PassThroughAdapter(300), m_watch(watch) {}
    quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const override
    {
        // The test's own thread must not wait here, since it is the one that removes the adapter
        // and would only wait for itself until the time ran out.
        QThread* thread = QThread::currentThread();
        if (thread != QCoreApplication::instance()->thread() &&
            !dynamic_cast<ZDataStatsCalculation*>(thread)) {
            // The reader is counted before it reports its arrival. Once the test sees the arrival,
            // the count is therefore already above zero and an early removal cannot go unnoticed.
            ++m_watch.inside;
            entered.store(true);
            // When the removal properly waits for this read, the adapter cannot go while the
            // worker is in here, so the wait ends by its limit of one second. Without that limit
            // the two threads would wait for each other for good.
            TestSupport::WaitFor([this] { return m_watch.removed.load(); }, 1000);
            --m_watch.inside;
        }
        return PassThroughAdapter::GetValues(first, count, values);
    }
    mutable std::atomic<bool> entered{false};

private:
    ChainWatch& m_watch;
};

class WatchedAdapter : public TestSupport::PassThroughAdapter {
public:
    explicit WatchedAdapter(ChainWatch& watch) : PassThroughAdapter(300), m_watch(watch) {}
    ~WatchedAdapter() override
    {
        // The readers are checked before the removal is made known. In the other order a waiting
        // reader could see the removal, leave and bring the count to zero before the check.
        if (m_watch.inside.load() > 0)
            m_watch.removedWhileInside.store(true);
        m_watch.removed.store(true);
    }

private:
    ChainWatch& m_watch;
};

} // namespace

// The nearest-point search and an interpolation read the bundle's chains on their workers: a
// change of a chain (here an adapter of the y input removed and deleted) waits until the worker
// is out of its read, and the worker goes on over the changed chain.
TEST_F(BundleSelectionTest, AChainChangeWaitsForTheSearchAndTheInterpolationReadingIt)
{
    for (const bool search : {true, false}) {
        SCOPED_TRACE(search ? "nearest-point search" : "interpolation");
        // Declared before the bundle, since the adapters in its chains refer to the watch and are
        // destroyed with the bundle at the latest.
        ChainWatch watch;
        RunMeasurement* x = AddRunMeasurement(QStringLiteral("X"));
        RunMeasurement* y = AddRunMeasurement(QStringLiteral("Y"));
        const std::vector<double> times = Counting(6);
        // x goes back and forth, so that an interpolation scans it on the worker.
        ZDataSet* xs = AddRun(*x, times, {0, 2, 1, 3, 2, 4});
        ZDataSet* ys = AddRun(*y, times, {5, 6, 7, 8, 9, 10});
        ZDataBundle2D bundle(nullptr);
        bundle.SetInputToken(0, TokenOf(*x, xs));
        bundle.SetInputToken(1, TokenOf(*y, ys));
        bundle.FlushChanges();
        auto* waiting = new WaitingReadAdapter(watch);
        // The waiting adapter sits on x and the watched one on y, so the change concerns a
        // different input than the one being read. Holding back changes of just the input in use
        // would not be enough.
        bundle.GetInputAt(0)->AddUpstreamAdapter(waiting);
        bundle.GetInputAt(1)->AddUpstreamAdapter(new WatchedAdapter(watch));
        if (search)
            bundle.StartNearestPointSearch(1.0, 6.0, 1.0, 1.0, false);
        else
            bundle.RequestInterpolation(1, ZDataValue(1.5), 0);
        ASSERT_TRUE(TestSupport::WaitFor([&] { return waiting->entered.load(); }));

        ASSERT_TRUE(bundle.SetInputAdapterOption(
            1, AdapterChangeRequest::RemoveAdapterRequest(ZDataAdapter::OffsetAdapterType)));
        // The adapter is already deleted when the call returns, so the change was carried out by
        // then and not put off until later.
        EXPECT_TRUE(watch.removed.load());
        EXPECT_FALSE(watch.removedWhileInside.load())
            << "the chain changed while the worker was reading the bundle";
    }
}

TEST_F(BundleSelectionTest, AScopeSnapshotCopiesThePlottedColumnsIntoGroupNine)
{
    ZDataBundle2D& bundle = MakeXY(Counting(10, 50));
    QUuid id;
    // The copy is added to the measurement of the y input, so it is looked up there under the
    // returned id. With y values from 50 the last of its ten points, index 9, must read 59.
    EXPECT_EQ(bundle.TakeScopeSnapshot(id, 3, QStringLiteral("%1 (%2)")), 0);
    ASSERT_FALSE(id.isNull());
    auto* y = dynamic_cast<ZDataMeasurement*>(bundle.GetInputSource(1));
    ASSERT_NE(y, nullptr);
    const ZDataSet* snapshot = y->GetDataSet(id);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->GetDataGroupKind(), 9);
    EXPECT_EQ(snapshot->GetCount(), 10u);
    ZDataValue value;
    snapshot->GetValue(9, value);
    EXPECT_EQ(value.ToDouble(), 59.0);
}
