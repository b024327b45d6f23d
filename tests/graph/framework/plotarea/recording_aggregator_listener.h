// A listener of the plot area's aggregator that records every answer it is given.
#pragma once

#include "graph/framework/plotarea/render_set_aggregator.h"

namespace AggregatorTest {

// Each answer overwrites the one before, and the counters tell how many came, so a test can check
// both the content and that it was reported just once. The aggregator that calls is not recorded.
class RecordingListener : public IRenderSetAggregatorOwner {
public:
    void OnAggregatedNearestPoint(ZRenderSetAggregator*, ZTwoDimensionDataRender* renderer,
                                  const ZData::ZFindNearestPointEventArgs& args,
                                  int distance) override
    {
        ++nearestCalls;
        nearestRenderer = renderer;
        nearestIndex = args.Index;
        nearestDistance = distance;
    }
    void OnAggregatedStatistics(ZRenderSetAggregator*, const ZStatisticsRanges& first,
                                const ZStatisticsRanges& second, bool final, int kind) override
    {
        ++statisticsCalls;
        firstExtent = first;
        secondExtent = second;
        wasFinal = final;
        requestKind = kind;
    }

    // A null renderer can also be a real answer, when no renderer is shown, so tests look at
    // nearestCalls to tell that from no answer.
    int nearestCalls = 0;
    ZTwoDimensionDataRender* nearestRenderer = nullptr;
    int nearestIndex = -1;
    int nearestDistance = -1;
    int statisticsCalls = 0;
    ZStatisticsRanges firstExtent;
    ZStatisticsRanges secondExtent;
    bool wasFinal = false;
    int requestKind = 0;
};

} // namespace AggregatorTest
