// A render set's aggregator over real renderers and their bundles: statistics taken at once or
// awaited, ranges made usable and combined, the nearest point over the renderers with ties to
// the first answer, and renderers that go while their answer is awaited.
#include "tests/graph/framework/plotarea/recording_aggregator_listener.h"
#include "tests/graph/framework/render/renderer_fixture.h"

#include "data/bundles/data_bundle.h"

#include <algorithm>
#include <limits>

namespace RenderSetTest {
namespace {

class RendererAggregation : public RendererFixture {
protected:
    ZTwoDimensionDataRenderAggregator* Aggregator() const { return set->GetRendererAggregator(); }
    static ZData::ZFindNearestPointEventArgs Answer(int index, double x, double y)
    {
        ZData::ZFindNearestPointEventArgs answer;
        answer.Index = index;
        answer.X = x;
        answer.Y = y;
        answer.Found = true;
        return answer;
    }
    static QPair<double, double> Range(const ZStatisticsRanges& ranges)
    {
        return {ranges.value(0).ToDouble(), ranges.value(1).ToDouble()};
    }

    AggregatorTest::RecordingListener listener;
};

TEST_F(RendererAggregation, WithEveryRendererHiddenTheAnswersComeAtOnceAndEmpty)
{
    MakeRenderer()->SetShowRenderer(false);
    plotArea->aggregator.BeginRequest(1, &listener);
    EXPECT_EQ(listener.statisticsCalls, 1);
    EXPECT_TRUE(listener.firstExtent.isEmpty());
    EXPECT_TRUE(listener.secondExtent.isEmpty());
    plotArea->aggregator.FindNearestPointAll(QPointF(100, 100), &listener, nullptr);
    EXPECT_EQ(listener.nearestCalls, 1);
    EXPECT_EQ(listener.nearestRenderer, nullptr);
}

TEST_F(RendererAggregation, StatisticsAreCombinedOnceEveryShownRendererHasThem)
{
    ZTwoDimensionDataRender* first = MakeRenderer(0);
    ZTwoDimensionDataRender* second = MakeRenderer(1);
    BundleOf(first)->SetStats(0, 0.0, 5.0, 2.0, 1.0);
    BundleOf(first)->SetStats(1, 1.0, 3.0, 2.0, 1.0);
    plotArea->aggregator.BeginRequest(1, &listener);
    // The second has no statistics yet: the answer waits for it.
    EXPECT_EQ(listener.statisticsCalls, 0);
    EXPECT_EQ(Aggregator()->StatisticsCountdown(), 1);
    BundleOf(second)->SetStats(0, 2.0, 8.0, 4.0, 1.0);
    BundleOf(second)->SetStats(1, -1.0, 2.0, 0.0, 1.0);
    BundleOf(second)->RaiseStats(0);
    EXPECT_EQ(listener.statisticsCalls, 0);
    BundleOf(second)->RaiseStats(1);
    ASSERT_EQ(listener.statisticsCalls, 1);
    EXPECT_EQ(Range(listener.firstExtent), qMakePair(0.0, 8.0));
    EXPECT_EQ(Range(listener.secondExtent), qMakePair(-1.0, 3.0));
    // The entry follows its bundle only while it waits.
    BundleOf(second)->RaiseStats(1);
    EXPECT_EQ(listener.statisticsCalls, 1);

    // Now both are there: the answer comes from within the request.
    plotArea->aggregator.BeginRequest(1, &listener);
    EXPECT_EQ(listener.statisticsCalls, 2);
}

TEST_F(RendererAggregation, UnusableRangesAreMadeUsable)
{
    const double infinity = std::numeric_limits<double>::infinity();
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    BundleOf(renderer)->SetStats(0, infinity, infinity, 0.0, 0.0);
    BundleOf(renderer)->SetStats(1, infinity, infinity, 0.0, 0.0);
    Aggregator()->SetMode(1);
    EXPECT_EQ(Range(Aggregator()->XRanges()), qMakePair(-1.0, 9.0));
    EXPECT_EQ(Range(Aggregator()->YRanges()), qMakePair(-10.0, 0.0));

    // A maximum equal to the minimum within 1e-9 lies 10 above it.
    BundleOf(renderer)->SetStats(0, 3.0, 3.0 + 1e-10, 0.0, 0.0);
    BundleOf(renderer)->SetStats(1, 2.0, 7.0, 0.0, 0.0);
    Aggregator()->SetMode(1);
    EXPECT_EQ(Range(Aggregator()->XRanges()), qMakePair(3.0, 13.0));
    EXPECT_EQ(Range(Aggregator()->YRanges()), qMakePair(2.0, 7.0));

    // Error bars shown widen the range by the error interval (10 % either way).
    BundleOf(renderer)->errorsShown[1] = true;
    BundleOf(renderer)->errorModes[1] = 1;
    BundleOf(renderer)->errorValues[1][0] = 10.0;
    BundleOf(renderer)->errorValues[1][1] = 10.0;
    Aggregator()->SetMode(1);
    EXPECT_NEAR(Aggregator()->YRanges().value(0).ToDouble(), 1.8, 1e-12);
    EXPECT_NEAR(Aggregator()->YRanges().value(1).ToDouble(), 7.7, 1e-12);
}

// The plot area's request (Scale to Fit) fits the points as they are, whatever a statistics
// pass that ran while the bundle rebuilt its points counted (nothing, or a part), and without
// waiting for a pass still running: one may never announce itself. The statistics of a user's
// selection are the selection's, awaited while their pass runs.
TEST_F(RendererAggregation, ThePlotAreasRequestFitsThePointsAsTheyAreNow)
{
    // A spectrum from 380 to 950 nm reaching 1.2 to 100 %.
    const auto spectrum = [](double nm) { return nm < 650.0 ? 1.2 + (nm - 380.0) / 10.0 : 100.0; };
    struct Case {
        const char* name;
        double xLow, xHigh, yLow, yHigh; // the statistics as the bundle holds them
        bool counted; // false: the pass counted no point, its extremes are not valid
        bool selection;
        bool finished = true; // false: the pass is still running
    };
    const double none = std::numeric_limits<double>::max();
    const Case cases[] = {
        {"a pass that counted nothing", none, -none, none, -none, false, false},
        {"a pass that counted a part", 380.0, 600.0, 1.2, 29.0, true, false},
        {"statistics that are right", 380.0, 950.0, 1.2, 100.0, true, false},
        {"the statistics of a selection", 400.0, 500.0, 3.2, 13.2, true, true},
        {"a pass still running", none, -none, none, -none, false, false, false},
        {"a selection's pass still running", 400.0, 500.0, 3.2, 13.2, true, true, false},
    };
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    TestSupport::FakeGraphBundle* bundle = BundleOf(renderer);
    bundle->AddPoints(58, 380.0, 10.0, spectrum);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bundle->SetStats(0, c.xLow, c.xHigh, 0.0, 0.0);
        bundle->SetStats(1, c.yLow, c.yHigh, 0.0, 0.0);
        bundle->selections[0].clear();
        if (c.selection)
            bundle->selections[0].push_back(ZSelection());
        for (ZDataStatsValues& statistics : bundle->stats) {
            statistics.complete = c.finished;
            statistics.hasUserSelections = c.selection;
            statistics.values[0].SetValidFlag(c.counted);
            statistics.values[1].SetValidFlag(c.counted);
        }
        // The points' own extremes, counted here.
        double xLow = none, xHigh = -none, yLow = none, yHigh = -none;
        for (std::size_t i = 0; i < bundle->xs.size(); ++i) {
            xLow = std::min(xLow, bundle->xs[i].ToDouble());
            xHigh = std::max(xHigh, bundle->xs[i].ToDouble());
            yLow = std::min(yLow, bundle->ys[i].ToDouble());
            yHigh = std::max(yHigh, bundle->ys[i].ToDouble());
        }
        listener = AggregatorTest::RecordingListener();
        plotArea->aggregator.BeginRequest(1, &listener);
        if (!c.finished && c.selection) {
            EXPECT_EQ(listener.statisticsCalls, 0);
            for (ZDataStatsValues& statistics : bundle->stats)
                statistics.complete = true;
            bundle->RaiseStats(0);
            bundle->RaiseStats(1);
        }
        ASSERT_EQ(listener.statisticsCalls, 1);
        if (c.selection) {
            EXPECT_EQ(Range(listener.firstExtent), qMakePair(c.xLow, c.xHigh));
            EXPECT_EQ(Range(listener.secondExtent), qMakePair(c.yLow, c.yHigh));
        } else {
            EXPECT_EQ(Range(listener.firstExtent), qMakePair(xLow, xHigh));
            EXPECT_EQ(Range(listener.secondExtent), qMakePair(yLow, yHigh));
        }
    }
}

TEST_F(RendererAggregation, TheNearestPointIsAskedAtTheRoundedPixelAndTiesKeepTheFirstAnswer)
{
    ZTwoDimensionDataRender* first = MakeRenderer(0);
    ZTwoDimensionDataRender* second = MakeRenderer(1);
    // The data area stands at (50, 10) of the scene.
    EXPECT_EQ(plotArea->aggregator.FindNearestPointAll(QPointF(110.6, 120.4), &listener, nullptr),
              1);
    EXPECT_EQ(BundleOf(first)->nearestRequests, 1);
    EXPECT_DOUBLE_EQ(BundleOf(first)->requestX, 61.0);
    EXPECT_DOUBLE_EQ(BundleOf(first)->requestY, 140.0);
    EXPECT_DOUBLE_EQ(BundleOf(first)->requestYScale, 1.0);
    EXPECT_EQ(Aggregator()->NearestCountdown(), 2);

    // Both 4 pixels off; the second answered first.
    BundleOf(second)->RaiseNearestPoint(Answer(7, 63.0, 142.0));
    EXPECT_EQ(listener.nearestCalls, 0);
    BundleOf(first)->RaiseNearestPoint(Answer(3, 59.0, 138.0));
    ASSERT_EQ(listener.nearestCalls, 1);
    EXPECT_EQ(listener.nearestRenderer, second);
    EXPECT_EQ(listener.nearestIndex, 7);
    EXPECT_EQ(listener.nearestDistance, 4);

    // A strictly nearer answer wins.
    plotArea->aggregator.FindNearestPointAll(QPointF(110.6, 120.4), &listener, nullptr);
    BundleOf(second)->RaiseNearestPoint(Answer(7, 63.0, 142.0));
    BundleOf(first)->RaiseNearestPoint(Answer(3, 60.0, 139.0));
    EXPECT_EQ(listener.nearestCalls, 2);
    EXPECT_EQ(listener.nearestRenderer, first);
    EXPECT_EQ(listener.nearestDistance, 2);
}

TEST_F(RendererAggregation, ARendererThatGoesWhileItsAnswerIsAwaitedCountsAsAnswered)
{
    ZTwoDimensionDataRender* first = MakeRenderer(0);
    ZTwoDimensionDataRender* second = MakeRenderer(1);
    TestSupport::FakeGraphBundle* secondBundle = BundleOf(second);
    plotArea->aggregator.FindNearestPointAll(QPointF(110, 120), &listener, nullptr);
    BundleOf(first)->RaiseNearestPoint(Answer(3, 61.0, 140.0));
    EXPECT_EQ(listener.nearestCalls, 0);
    delete second;
    ASSERT_EQ(listener.nearestCalls, 1);
    EXPECT_EQ(listener.nearestRenderer, first);
    // Its bundle's late answer reaches nobody.
    secondBundle->RaiseNearestPoint(Answer(1, 61.0, 140.0));
    EXPECT_EQ(listener.nearestCalls, 1);

    // The same for statistics.
    ZTwoDimensionDataRender* third = MakeRenderer(2);
    BundleOf(first)->SetStats(0, 0.0, 5.0, 2.0, 1.0);
    BundleOf(first)->SetStats(1, 1.0, 3.0, 2.0, 1.0);
    plotArea->aggregator.BeginRequest(1, &listener);
    EXPECT_EQ(listener.statisticsCalls, 0);
    delete third;
    ASSERT_EQ(listener.statisticsCalls, 1);
    EXPECT_EQ(Range(listener.firstExtent), qMakePair(0.0, 5.0));
}

TEST_F(RendererAggregation, TheRenderSetsOwnRequestFitsItsAxesToTheData)
{
    ZTwoDimensionDataRender* renderer = MakeRenderer();
    BundleOf(renderer)->SetStats(0, 20.0, 60.0, 40.0, 1.0);
    BundleOf(renderer)->SetStats(1, 5.0, 15.0, 10.0, 1.0);
    set->SetAggregatorMode(2);
    EXPECT_LT(yAxis->GetMinimum(), 5.0);
    EXPECT_GT(yAxis->GetMaximum(), 15.0);
    EXPECT_LT(yAxis->GetMaximum(), 30.0);
    EXPECT_LT(xAxis->GetMinimum(), 20.0);
    EXPECT_GT(xAxis->GetMaximum(), 60.0);
    EXPECT_LT(xAxis->GetMaximum(), 100.0);
}

} // namespace
} // namespace RenderSetTest
