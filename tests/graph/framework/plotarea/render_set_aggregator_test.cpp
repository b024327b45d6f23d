// The plot area's aggregator of render sets, with the render sets' own aggregators: registration,
// one combined answer once every render set has answered, and a listener that goes away.
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"
#include "tests/graph/framework/plotarea/recording_aggregator_listener.h"
#include "tests/support/graph/fake_graph_services.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace {

using AggregatorTest::RecordingListener;

ZStatisticsRanges Range(double minimum, double maximum)
{
    return {ZPhysicalQuantity(minimum, 0), ZPhysicalQuantity(maximum, 0)};
}

class RenderSetAggregation : public ::testing::Test {
protected:
    // A render set's aggregator registered with the plot area's, and, when shown, one shown
    // renderer whose answers the test gives by hand.
    ZTwoDimensionDataRenderAggregator* AddRenderSet(bool withShownRenderer)
    {
        aggregators.push_back(
            std::make_unique<ZTwoDimensionDataRenderAggregator>(&plotArea, nullptr));
        ZTwoDimensionDataRenderAggregator* aggregator = aggregators.back().get();
        if (withShownRenderer) {
            renderers.push_back(std::make_unique<ZTwoDimensionDataRender>(
                nullptr, services.CreateDataBundle(nullptr), nullptr, nullptr, &xAxis, &yAxis,
                nullptr, aggregator, false, true));
        }
        return aggregator;
    }

    TestSupport::FakeGraphServices services;
    // The renderers ask their bundles, which answer only when the test says so.
    ZLinearAxis xAxis{nullptr, nullptr, nullptr, true, true};
    ZLinearAxis yAxis{nullptr, nullptr, nullptr, false, true};
    ZRenderSetAggregator plotArea{nullptr};
    std::vector<std::unique_ptr<ZTwoDimensionDataRenderAggregator>> aggregators;
    std::vector<std::unique_ptr<ZTwoDimensionDataRender>> renderers;
    RecordingListener listener;
};

TEST_F(RenderSetAggregation, RegistrationGivesEachRenderSetItsRecordUntilItGoes)
{
    ZTwoDimensionDataRenderAggregator* first = AddRenderSet(false);
    ZTwoDimensionDataRenderAggregator* second = AddRenderSet(false);
    EXPECT_EQ(plotArea.ManagedCount(), 2);
    ASSERT_NE(first->GetUser(), nullptr);
    EXPECT_NE(first->GetUser(), second->GetUser());
    aggregators.pop_back();
    EXPECT_EQ(plotArea.ManagedCount(), 1);

    // A plot-area aggregator that goes first leaves no user behind.
    {
        ZRenderSetAggregator other(nullptr);
        first->SetOwner(&other);
        EXPECT_EQ(plotArea.ManagedCount(), 0);
        EXPECT_NE(first->GetUser(), nullptr);
    }
    EXPECT_EQ(first->GetUser(), nullptr);
    EXPECT_EQ(first->GetOwner(), nullptr);
}

TEST_F(RenderSetAggregation, StatisticsAreReportedOnceWhenTheLastRenderSetAnswered)
{
    ZTwoDimensionDataRenderAggregator* first = AddRenderSet(true);
    ZTwoDimensionDataRenderAggregator* second = AddRenderSet(true);
    plotArea.BeginRequest(1, &listener);
    EXPECT_EQ(listener.statisticsCalls, 0);

    first->GetUser()->OnStatisticsReady(Range(0, 1), Range(2, 5), 1);
    EXPECT_EQ(listener.statisticsCalls, 0);
    second->GetUser()->OnStatisticsReady(Range(-3, 4), Range(-1, 3), 1);
    ASSERT_EQ(listener.statisticsCalls, 1);
    EXPECT_TRUE(listener.wasFinal);
    EXPECT_EQ(listener.requestKind, 1);
    ASSERT_EQ(listener.secondExtent.size(), 2);
    EXPECT_DOUBLE_EQ(listener.secondExtent.at(0).ToDouble(), -1.0);
    EXPECT_DOUBLE_EQ(listener.secondExtent.at(1).ToDouble(), 5.0);
    EXPECT_DOUBLE_EQ(listener.firstExtent.at(0).ToDouble(), -3.0);
    EXPECT_DOUBLE_EQ(listener.firstExtent.at(1).ToDouble(), 4.0);

    // A late answer of the finished request changes the extents but reports nothing more;
    // invalid numbers never win.
    ZStatisticsRanges invalid = Range(-100, 100);
    invalid[0].SetValidFlag(false);
    invalid[1] = ZPhysicalQuantity(ZDataValue(), 0);
    first->GetUser()->OnStatisticsReady(Range(0, 1), invalid, 1);
    EXPECT_EQ(listener.statisticsCalls, 1);
    EXPECT_DOUBLE_EQ(plotArea.SecondExtent().at(0).ToDouble(), -1.0);
    EXPECT_DOUBLE_EQ(plotArea.SecondExtent().at(1).ToDouble(), 5.0);
}

TEST_F(RenderSetAggregation, RenderSetsWithoutShownRenderersAnswerAtOnce)
{
    AddRenderSet(false);
    AddRenderSet(false);
    plotArea.BeginRequest(1, &listener);
    EXPECT_EQ(listener.statisticsCalls, 1);
    EXPECT_TRUE(listener.secondExtent.isEmpty());

    plotArea.FindNearestPointAll(QPointF(10, 10), &listener, nullptr);
    EXPECT_EQ(listener.nearestCalls, 1);
    EXPECT_EQ(listener.nearestRenderer, nullptr);
}

TEST_F(RenderSetAggregation, NoRenderSetsAndRenderSetRequestsNeverReachTheListener)
{
    plotArea.BeginRequest(1, &listener);
    EXPECT_EQ(plotArea.FindNearestPointAll(QPointF(3, 4), &listener, nullptr), 0);
    EXPECT_EQ(listener.statisticsCalls, 0);
    EXPECT_EQ(listener.nearestCalls, 0);

    // Kind 2 belongs to the render set that asked.
    ZTwoDimensionDataRenderAggregator* set = AddRenderSet(true);
    plotArea.BeginRequest(2, &listener);
    set->GetUser()->OnStatisticsReady(Range(0, 1), Range(2, 3), 2);
    EXPECT_EQ(listener.statisticsCalls, 0);
    EXPECT_TRUE(plotArea.SecondExtent().isEmpty());
}

TEST_F(RenderSetAggregation, EqualDistancesKeepTheFirstAnswer)
{
    ZTwoDimensionDataRenderAggregator* first = AddRenderSet(true);
    ZTwoDimensionDataRenderAggregator* second = AddRenderSet(true);
    EXPECT_EQ(plotArea.FindNearestPointAll(QPointF(10, 10), &listener, nullptr), 2);
    EXPECT_EQ(listener.nearestCalls, 0);

    ZData::ZFindNearestPointEventArgs a;
    a.Index = 4;
    ZData::ZFindNearestPointEventArgs b;
    b.Index = 9;
    second->GetUser()->OnNearestPointFound(renderers[1].get(), b, 7);
    first->GetUser()->OnNearestPointFound(renderers[0].get(), a, 7);
    ASSERT_EQ(listener.nearestCalls, 1);
    EXPECT_EQ(listener.nearestRenderer, renderers[1].get());
    EXPECT_EQ(listener.nearestIndex, 9);
    EXPECT_EQ(listener.nearestDistance, 7);

    // A nearer answer wins.
    plotArea.FindNearestPointAll(QPointF(10, 10), &listener, nullptr);
    first->GetUser()->OnNearestPointFound(renderers[0].get(), a, 7);
    second->GetUser()->OnNearestPointFound(renderers[1].get(), b, 6);
    EXPECT_EQ(listener.nearestCalls, 2);
    EXPECT_EQ(listener.nearestIndex, 9);
}

// A request that overtakes an unanswered one answers both listeners, the earlier first: a fit one
// part of the graph asked for is not lost to another's later request. A nearest-point search
// begun meanwhile answers its own listener and leaves the statistics' listeners theirs.
TEST_F(RenderSetAggregation, AnOvertakenRequestIsAnsweredWithTheOneThatOvertookIt)
{
    struct OrderedListener : RecordingListener {
        void OnAggregatedStatistics(ZRenderSetAggregator* aggregator, const ZStatisticsRanges& first,
                                    const ZStatisticsRanges& second, bool final, int kind) override
        {
            RecordingListener::OnAggregatedStatistics(aggregator, first, second, final, kind);
            order->push_back(this);
        }
        std::vector<const RecordingListener*>* order = nullptr;
    };
    std::vector<const RecordingListener*> order;
    OrderedListener earlier;
    OrderedListener later;
    OrderedListener pointer;
    earlier.order = later.order = pointer.order = &order;
    ZTwoDimensionDataRenderAggregator* first = AddRenderSet(true);
    ZTwoDimensionDataRenderAggregator* second = AddRenderSet(true);

    plotArea.BeginRequest(1, &earlier);
    first->GetUser()->OnStatisticsReady(Range(0, 1), Range(0, 10), 1);
    plotArea.BeginRequest(1, &later);
    plotArea.BeginRequest(1, &earlier);
    EXPECT_EQ(plotArea.FindNearestPointAll(QPointF(10, 10), &pointer, nullptr), 2);
    first->GetUser()->OnStatisticsReady(Range(0, 1), Range(0.2, 0.5), 1);
    second->GetUser()->OnStatisticsReady(Range(0, 2), Range(0.1, 0.4), 1);
    ASSERT_EQ(order, (std::vector<const RecordingListener*>{&earlier, &later}));
    for (const RecordingListener* told : {&earlier, &later}) {
        ASSERT_EQ(told->secondExtent.size(), 2);
        EXPECT_DOUBLE_EQ(told->secondExtent.at(0).ToDouble(), 0.1);
        EXPECT_DOUBLE_EQ(told->secondExtent.at(1).ToDouble(), 0.5);
        EXPECT_EQ(told->requestKind, 1);
    }
    ZData::ZFindNearestPointEventArgs found;
    found.Index = 3;
    first->GetUser()->OnNearestPointFound(renderers[0].get(), found, 4);
    second->GetUser()->OnNearestPointFound(renderers[1].get(), found, 5);
    EXPECT_EQ(pointer.nearestCalls, 1);
    EXPECT_EQ(earlier.nearestCalls + later.nearestCalls, 0);

    // Once told, a listener is not told again by a later request of another listener.
    plotArea.BeginRequest(1, &later);
    first->GetUser()->OnStatisticsReady(Range(0, 1), Range(0, 1), 1);
    second->GetUser()->OnStatisticsReady(Range(0, 1), Range(0, 1), 1);
    EXPECT_EQ(earlier.statisticsCalls, 1);
    EXPECT_EQ(later.statisticsCalls, 2);
}

// A render set that goes while the request waits for its answer is not waited for: once the
// others have answered, the request is reported with theirs, and only to its own listener.
TEST_F(RenderSetAggregation, ARenderSetThatGoesOwingItsAnswerIsNotWaitedFor)
{
    ZTwoDimensionDataRenderAggregator* first = AddRenderSet(true);
    AddRenderSet(true);
    plotArea.BeginRequest(1, &listener);
    first->GetUser()->OnStatisticsReady(Range(0, 1), Range(2, 5), 1);
    aggregators.pop_back();
    EXPECT_EQ(plotArea.PendingStatistics(), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return listener.statisticsCalls == 1; }));
    ASSERT_EQ(listener.secondExtent.size(), 2);
    EXPECT_DOUBLE_EQ(listener.secondExtent.at(0).ToDouble(), 2.0);
    EXPECT_DOUBLE_EQ(listener.secondExtent.at(1).ToDouble(), 5.0);

    // One that goes before the others have answered: the last answer completes the request.
    AddRenderSet(true);
    plotArea.BeginRequest(1, &listener);
    aggregators.pop_back();
    EXPECT_EQ(plotArea.PendingStatistics(), 1);
    first->GetUser()->OnStatisticsReady(Range(0, 1), Range(-2, 3), 1);
    EXPECT_EQ(listener.statisticsCalls, 2);
    EXPECT_DOUBLE_EQ(listener.secondExtent.at(0).ToDouble(), -2.0);

    // A request begun and answered before the report of the one the set left: that report is
    // not given again for the new request.
    AddRenderSet(true);
    plotArea.BeginRequest(1, &listener);
    first->GetUser()->OnStatisticsReady(Range(0, 1), Range(1, 4), 1);
    aggregators.pop_back();
    plotArea.BeginRequest(1, &listener);
    first->GetUser()->OnStatisticsReady(Range(0, 1), Range(1, 4), 1);
    EXPECT_EQ(listener.statisticsCalls, 3);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(listener.statisticsCalls, 3);

    // The same for a nearest-point search.
    AddRenderSet(true);
    EXPECT_EQ(plotArea.FindNearestPointAll(QPointF(10, 10), &listener, nullptr), 2);
    ZData::ZFindNearestPointEventArgs found;
    found.Index = 4;
    first->GetUser()->OnNearestPointFound(renderers[0].get(), found, 5);
    aggregators.pop_back();
    EXPECT_EQ(plotArea.PendingNearestPoints(), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return listener.nearestCalls == 1; }));
    EXPECT_EQ(listener.nearestIndex, 4);
    EXPECT_EQ(listener.nearestRenderer, renderers[0].get());
}

TEST_F(RenderSetAggregation, ADestroyedListenerIsNeverCalled)
{
    ZTwoDimensionDataRenderAggregator* set = AddRenderSet(true);
    {
        RecordingListener shortLived;
        plotArea.BeginRequest(1, &shortLived);
        plotArea.FindNearestPointAll(QPointF(1, 1), &shortLived, nullptr);
    }
    // Under the address sanitizer a call would read the dead listener.
    set->GetUser()->OnStatisticsReady(Range(0, 1), Range(0, 1), 1);
    set->GetUser()->OnNearestPointFound(nullptr, ZData::ZFindNearestPointEventArgs(), 3);
    EXPECT_EQ(plotArea.ManagedCount(), 1);
}

TEST_F(RenderSetAggregation, ARendererKeepsOneEntryWhileHiddenAndLeavesWithItsDeath)
{
    ZTwoDimensionDataRenderAggregator* set = AddRenderSet(true);
    ZTwoDimensionDataRender* renderer = renderers.back().get();
    EXPECT_EQ(set->ActiveCount(), 1);
    renderer->SetShowRenderer(false);
    EXPECT_EQ(set->ActiveCount(), 0);
    EXPECT_EQ(set->ParkedCount(), 1);
    renderer->SetShowRenderer(true);
    renderer->SetShowRenderer(true);
    EXPECT_EQ(set->ActiveCount(), 1);
    EXPECT_EQ(set->ParkedCount(), 0);

    // A renderer without bundle never takes part.
    ZTwoDimensionDataRender bundleless(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, set, false, true);
    EXPECT_EQ(set->ActiveCount(), 1);

    renderers.clear();
    EXPECT_EQ(set->ActiveCount(), 0);
    EXPECT_EQ(set->ParkedCount(), 0);

    // The renderer outliving its aggregator forgets it.
    AddRenderSet(true);
    ZTwoDimensionDataRender* survivor = renderers.back().get();
    aggregators.clear();
    EXPECT_EQ(survivor->GetAggregator(), nullptr);
    survivor->SetShowRenderer(false);
}

} // namespace
