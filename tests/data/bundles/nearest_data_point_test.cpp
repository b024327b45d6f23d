// Nearest-point search: the distance rule, excluded points, previous and next, empty bundles,
// aborts on data changes, requests made during a search, stops, and histogram bars.
#include "data/bundles/nearest_data_point.h"
#include "tests/data/bundles/fake_bundles.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"

#include <gtest/gtest.h>


#include <atomic>
#include <cmath>
#include <vector>

namespace {

using TestSupport::FakeBundle2D;
using TestSupport::FakeHistogram;
using TestSupport::WaitUntil;

// Records every answer a controller raises.
class Answers : public ZEventHandlerHost {
public:
    explicit Answers(ZNearestDataPoint& controller)
    {
        // Subscribes on construction, so an Answers object must exist before the first request
        // whose answer matters.
        controller.NearestPointFound.AddDelegate(this, &Answers::OnFound);
    }
    void OnFound(ZData::IDataBundle* sender, ZData::ZFindNearestPointEventArgs& args)
    {
        senders.push_back(sender);
        // Stores a copy of the arguments. The two lists grow together, so equal positions belong
        // to the same answer.
        list.push_back(args);
    }
    std::vector<ZData::IDataBundle*> senders;
    std::vector<ZData::ZFindNearestPointEventArgs> list;
};

class NearestPointTest : public ::testing::Test {
protected:
    // Searches and waits for the next answer.
    const ZData::ZFindNearestPointEventArgs& Find(double x, double y, double sx = 1.0,
                                                  double sy = 1.0)
    {
        // The size is noted before the request, so an answer from an earlier search cannot end the
        // wait. The returned reference points into the list and holds only until the next answer
        // is added; copy the result if it is needed longer.
        const std::size_t before = answers.list.size();
        controller.FindNearestPoint(x, y, sx, sy, false);
        EXPECT_TRUE(WaitUntil([&] { return answers.list.size() > before; }));
        return answers.list.back();
    }

    TestSupport::CurrentThreadQueue m_queue;
    // Declared before the controller and so destroyed after it: a controller removes its handler
    // from the bundle when it goes. The answers come last because they subscribe to the
    // controller.
    FakeBundle2D bundle;
    ZNearestDataPoint controller;
    Answers answers{controller};
};

TEST_F(NearestPointTest, WeightedDistanceAndTies)
{
    // (0,0) (1,10) (2,0) (3,3) (4,3)
    const double ys[] = {0, 10, 0, 3, 3};
    for (int i = 0; i < 5; ++i)
        bundle.AddPoint(i, ys[i]);
    controller.SetBundle(&bundle);
    struct Case {
        double x, y, sx, sy;
        int index;
    };
    // From (1, 4) the squared distances are 5 to (3,3), 17 to (0,0) and 36 to (1,10). With sx = 10
    // applied to the difference before squaring they become 401, 116 and 36, so point 1 wins.
    // Scaling the squares instead would give (0,0) only 26 and choose it.
    const Case cases[] = {
        {0.9, 9.0, 1, 1, 1},  // plain distance
        {1.0, 4.0, 1, 1, 3},  // (3,3) is nearer than (1,10) or (0,0)
        {1.0, 4.0, 10, 1, 1}, // x differences weigh ten times more
        {1.0, 4.0, 1, 0, 1},  // only x counts
        {3.5, 3.0, 1, 1, 3},  // a tie goes to the earlier point
        {1.0, 0.0, 1, 1, 0},  // a tie between (0,0) and (2,0)
    };
    for (const Case& c : cases) {
        const auto& a = Find(c.x, c.y, c.sx, c.sy);
        EXPECT_TRUE(a.Found);
        EXPECT_EQ(a.Index, c.index) << c.x << "," << c.y << " " << c.sx << "/" << c.sy;
        // AddPoint used the loop counter as x, so the expected x is simply the index.
        EXPECT_EQ(a.X, double(c.index));
        EXPECT_EQ(a.Y, ys[c.index]);
        EXPECT_EQ(a.PointX, a.X);
        EXPECT_EQ(a.PointY, a.Y);
        EXPECT_FALSE(a.Flag);
    }
    EXPECT_EQ(answers.senders.back(), &bundle);
}

TEST_F(NearestPointTest, ExcludedPointsAreSkippedButBoundTheRange)
{
    // Here the flag sits on the x value, in the last point on the y value; either one excludes the
    // point. This point lies exactly at the searched place, so only the exclusion lets (1, 5) win.
    bundle.AddPoint(ZDataValue(ZDataValue::ExcludedFlag, 0.0), ZDataValue(0.0));
    bundle.AddPoint(1, 5);
    bundle.AddPoint(2, 6);
    bundle.AddPoint(ZDataValue(3.0), ZDataValue(ZDataValue::ExcludedFlag, 7.0));
    controller.SetBundle(&bundle);
    const auto& a = Find(0.0, 0.0);
    EXPECT_TRUE(a.Found);
    EXPECT_EQ(a.Index, 1);
    EXPECT_TRUE(a.HasPrevious); // the excluded point at x = 0 lies before it
    EXPECT_TRUE(a.HasNext);
}

TEST_F(NearestPointTest, OnlyExcludedPointsFindNothingAndKeepThePreviousAnswer)
{
    bundle.AddPoint(1, 1);
    bundle.AddPoint(2, 2);
    controller.SetBundle(&bundle);
    // Taken as a copy, not a reference, because the second search adds to the list that Find's
    // result points into.
    const auto first = Find(2.1, 2.0);
    ASSERT_EQ(first.Index, 1);
    // The flags are set straight in the bundle without a change notice, so the second search must
    // read the values anew to see them.
    for (ZDataValue& y : bundle.ys)
        y.header |= ZDataValue::ExcludedFlag;
    const auto& a = Find(0.0, 0.0);
    EXPECT_FALSE(a.Found);
    // Found is false, yet index, x and y still hold point 1 from the first search, while the two
    // neighbour flags are reset. Callers must test Found before using the position.
    EXPECT_EQ(a.Index, 1);
    EXPECT_EQ(a.X, 2.0);
    EXPECT_EQ(a.Y, 2.0);
    EXPECT_FALSE(a.HasPrevious);
    EXPECT_FALSE(a.HasNext);
}

TEST_F(NearestPointTest, PreviousAndNext)
{
    for (int i = 0; i < 4; ++i)
        bundle.AddPoint(10.0 + i, 0.0);
    controller.SetBundle(&bundle);
    struct Case {
        double x;
        bool previous, next;
    };
    // The points lie at x = 10 .. 13. The three searches find 10, 11 and 13: the first point, an
    // inner one and the last.
    const Case cases[] = {{9.0, false, true}, {11.2, true, true}, {20.0, true, false}};
    for (const Case& c : cases) {
        const auto& a = Find(c.x, 0.0);
        EXPECT_EQ(a.HasPrevious, c.previous) << c.x;
        EXPECT_EQ(a.HasNext, c.next) << c.x;
    }
    // Points within 1e-9 of the found x are neither before nor after it.
    bundle.xs.clear();
    bundle.ys.clear();
    bundle.AddPoint(5.0, 0.0);
    // The gap of 1e-10 is inside the tolerance of 1e-9, so this point does not count as next
    // although its x is larger. Its y of 1 keeps it from competing with the first point.
    bundle.AddPoint(5.0 + 1e-10, 1.0);
    const auto& a = Find(5.0, 0.0);
    EXPECT_FALSE(a.HasPrevious);
    EXPECT_FALSE(a.HasNext);
}

TEST_F(NearestPointTest, EmptyBundle)
{
    controller.SetBundle(&bundle);
    // An empty bundle must still produce an answer; without one, Find would run into its timeout.
    const auto& a = Find(1.0, 1.0);
    EXPECT_FALSE(a.Found);
    EXPECT_FALSE(a.HasPrevious);
    EXPECT_FALSE(a.HasNext);
}

TEST_F(NearestPointTest, FlagIsCarriedAndStopsPointSearches)
{
    bundle.AddPoint(1, 1);
    controller.SetBundle(&bundle);
    controller.FindNearestPoint(1, 1, 1, 1, true); // no answer: the search ends at once
    const auto& a = Find(1, 1);
    EXPECT_TRUE(a.Found);
    // The only entry is the answer to Find, so the flagged request before it added none.
    ASSERT_EQ(answers.list.size(), 1u);
}

TEST_F(NearestPointTest, RemovedOrCompletedDataAbortsTheSearch)
{
    for (int i = 0; i < 5; ++i)
        bundle.AddPoint(i, i);
    controller.SetBundle(&bundle);
    // Kinds 4 and 8 end the search without a result; after 1 and 3 it goes on and finds its point.
    const std::int32_t kinds[] = {1, 3, 4, 8};
    for (std::int32_t kind : kinds) {
        TestSupport::ThreadGate gate;
        bundle.onRead = [&](int, int) { gate.Pass(); };
        const std::size_t before = answers.list.size();
        controller.FindNearestPoint(2.0, 2.0, 1, 1, false);
        // Waiting until the worker stands in a read makes sure that the change is raised during
        // the search and not before or after it.
        ASSERT_TRUE(WaitUntil([&] { return gate.Waiting(); }));
        bundle.RaiseDataChanged(kind);
        gate.Open();
        // An aborted search still answers, with Found false. That differs from StopSearch, after
        // which no answer comes.
        ASSERT_TRUE(WaitUntil([&] { return answers.list.size() > before; }));
        const bool aborts = kind == 4 || kind == 8;
        EXPECT_EQ(answers.list.back().Found, !aborts) << kind;
        // The handler refers to this round's gate, so it is taken away before the gate goes out of
        // scope.
        bundle.onRead = nullptr;
    }
}

TEST_F(NearestPointTest, RequestDuringASearchIsAnsweredLast)
{
    // Two blocks; the second request's answer lies in the first block, which the search under
    // way has already passed when the request comes.
    for (int i = 0; i < 10010; ++i)
        bundle.AddPoint(i, 0.0);
    controller.SetBundle(&bundle);
    TestSupport::ThreadGate gate;
    // Only the read that starts at row 10000, the second block, is held. By then row 17 has been
    // passed, so the search must start over to find it.
    bundle.onRead = [&](int first, int) {
        if (first == 10000)
            gate.Pass();
    };
    controller.FindNearestPoint(10005.0, 0.0, 1, 1, false);
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting(); }));
    controller.FindNearestPoint(17.0, 0.0, 1, 1, false);
    gate.Open();
    // Looks only at the latest answer. The first request may or may not have been answered before
    // it; what counts is that the newer one has the last word.
    ASSERT_TRUE(
        WaitUntil([&] { return !answers.list.empty() && answers.list.back().Index == 17; }));
    EXPECT_TRUE(answers.list.back().Found);
}

TEST_F(NearestPointTest, StopEndsTheSearchAndLaterRequestsStillWork)
{
    for (int i = 0; i < 5; ++i)
        bundle.AddPoint(i, i);
    controller.SetBundle(&bundle);
    controller.StopSearch(); // no thread yet: nothing happens
    TestSupport::ThreadGate gate;
    bundle.onRead = [&](int, int) { gate.Pass(); };
    controller.FindNearestPoint(3.0, 3.0, 1, 1, false);
    // The stop has to hit a running search, so the worker must have reached its first read.
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting(); }));
    controller.StopSearch();
    gate.Open();
    bundle.onRead = nullptr;
    // The stopped search gives no answer; the next request is answered.
    const auto& a = Find(1.0, 1.0);
    EXPECT_EQ(a.Index, 1);
    // One entry in all: the answer to the second request. The stopped search must not deliver
    // anything late.
    EXPECT_EQ(answers.list.size(), 1u);
}

TEST_F(NearestPointTest, FailedReadIsRetried)
{
    for (int i = 0; i < 3; ++i)
        bundle.AddPoint(i, i);
    // Atomic because the handler counts on the search's thread while the test reads the total on
    // its own.
    std::atomic<int> reads{0};
    bundle.failReads = 5;
    bundle.onRead = [&](int, int) {
        // fetch_add returns the old count, so 2 means the third read. Two reads fail, the third
        // clears the failures and succeeds, and the total is 3: a failed block is read again
        // instead of being skipped.
        if (reads.fetch_add(1) == 2)
            bundle.failReads = 0;
    };
    controller.SetBundle(&bundle);
    const auto& a = Find(2.0, 2.0);
    EXPECT_TRUE(a.Found);
    EXPECT_EQ(a.Index, 2);
    EXPECT_EQ(reads.load(), 3);
}

TEST_F(NearestPointTest, DestructionLeavesTheBundle)
{
    bundle.AddPoint(0, 0);
    {
        ZNearestDataPoint local;
        local.SetBundle(&bundle);
        local.FindNearestPoint(0, 0, 1, 1, false);
        // The fixture's own controller has no bundle in this test, so the one handler belongs to
        // the local controller. Its destructor must remove it even right after a request.
        EXPECT_EQ(bundle.BundleDataChanged.Count(), 1u);
    }
    EXPECT_EQ(bundle.BundleDataChanged.Count(), 0u);
}

class HistogramSearchTest : public ::testing::Test {
protected:
    void Bars(int count, double width)
    {
        for (int i = 0; i < count; ++i) {
            histogram.xs.emplace_back(i * width);
            // Heights repeat 1, 2, 3 while bin values run 10, 11, 12 and so on. The two never
            // coincide, so a reported Y shows which of them was used.
            histogram.ys.emplace_back(1.0 + (i % 3));
            histogram.binValues.emplace_back(10.0 + i);
        }
    }
    const ZData::ZFindNearestPointEventArgs& Find(double x, double y)
    {
        const std::size_t before = answers.list.size();
        controller.FindNearestPoint(x, y, 1, 1, false);
        EXPECT_TRUE(WaitUntil([&] { return answers.list.size() > before; }));
        return answers.list.back();
    }

    TestSupport::CurrentThreadQueue m_queue;
    FakeHistogram histogram;
    ZNearestDataPointHistogram controller;
    Answers answers{controller};
};

TEST_F(HistogramSearchTest, PlainModeFindsTheNearestBar)
{
    Bars(5, 2.0);
    controller.SetBundle(&histogram);
    // The bars lie at x = 0, 2, 4, 6 and 8, and the one at 4 has height 3. There are bars on both
    // sides of it, yet the histogram search leaves both neighbour flags false.
    const auto& a = Find(4.2, 3.0);
    EXPECT_TRUE(a.Found);
    EXPECT_EQ(a.Index, 2);
    EXPECT_EQ(a.X, 4.0);
    EXPECT_EQ(a.Y, 3.0); // the bar's own height: no bin value outside stacked mode
    EXPECT_FALSE(a.HasPrevious);
    EXPECT_FALSE(a.HasNext);
}

TEST_F(HistogramSearchTest, StackedModeReportsTheBinValueOfFirstSeriesBars)
{
    Bars(4, 1.0);
    histogram.mode = 2;
    // The second series uses the same x values at a height of -5, so the y of a search decides
    // which series is hit.
    histogram.baseXs = histogram.xs;
    for (int i = 0; i < 4; ++i)
        histogram.baseYs.emplace_back(-5.0);
    histogram.binValues[1] = ZDataValue(0.0); // empty bin: its bar is skipped
    controller.SetBundle(&histogram);

    // Bar 2 has height 3 and bin value 10 + 2 = 12. In stacked mode Y carries the bin value, while
    // PointY keeps the height at which the bar was found.
    const auto& top = Find(2.0, 3.0);
    EXPECT_EQ(top.Index, 2);
    EXPECT_EQ(top.Y, 12.0); // the bin's value
    EXPECT_EQ(top.PointY, 3.0);

    const auto& skipped = Find(1.0, 2.0); // bar 1 sits exactly here but its bin is empty
    // Bars 0 at (0, 1) and 2 at (2, 3) are equally far from (1, 2), so the test only demands that
    // the empty bar 1 is not chosen.
    EXPECT_NE(skipped.Index, 1);

    const auto& below = Find(3.0, -5.0);
    EXPECT_EQ(below.Index, 3);
    EXPECT_EQ(below.Y, -5.0); // second series: no bin value
}

TEST_F(HistogramSearchTest, EmptyBinsAreFoundByTheirOwnIndexInLaterBlocks)
{
    Bars(10005, 1.0);
    histogram.mode = 2;
    // Bar 10002 is the third of the second block. Looking up its bin by the position within the
    // block would give bin 2, which holds 12, and the bar would wrongly count as filled.
    histogram.binValues[10002] = ZDataValue(0.0);
    controller.SetBundle(&histogram);
    const double height = histogram.ys[10002].number;
    // Bar 10002 (height 1) is skipped; bar 10003 (height 2) is the next nearest.
    EXPECT_EQ(Find(10002.0, height).Index, 10003);
}

TEST_F(HistogramSearchTest, NonHistogramBundleFindsNothing)
{
    FakeBundle2D points;
    points.AddPoint(1, 1);
    controller.SetBundle(&points);
    // The point lies exactly at the searched place, but the histogram controller finds nothing in
    // a bundle of another type. It still answers, so callers are not left waiting.
    const auto& a = Find(1, 1);
    EXPECT_FALSE(a.Found);
}

} // namespace
