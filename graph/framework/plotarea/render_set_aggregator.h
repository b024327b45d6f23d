// Gathers the answers of every render set of one plot area into one: the combined data extents
// of all render sets, or the single nearest data point over all of them. Each render set's
// aggregator registers here and reports when its own answer is complete; the listener is told
// once, when the last render set has answered.
#pragma once

#include "data/bundles/nearest_data_point.h"
#include "foundation/physical_quantity.h"
#include "graph/framework/plotarea/lifetime_token.h"

#include <QList>
#include <QPointF>

#include <vector>

class IRenderSetPlotArea;
class ZRenderSet;
class ZRenderSetAggregator;
class ZTwoDimensionDataRender;
class ZTwoDimensionDataRenderAggregator;

// Each statistics list holds at least two quantities: entry 0 the minimum, entry 1 the maximum.
using ZStatisticsRanges = QList<ZPhysicalQuantity>;

// Widens combined by range: the smallest valid minimum and the largest valid maximum, kept as
// plain numbers without unit. Invalid entries (NaN, empty, imaginary) never win; combined grows
// to the length of range and never shrinks.
void MergeStatisticsRange(ZStatisticsRanges& combined, const ZStatisticsRanges& range);

// Where a render set's aggregator registers.
class ITwoDimensionDataRenderAggregatorOwner {
public:
    virtual ~ITwoDimensionDataRenderAggregatorOwner() = default;
    virtual void RegisterAggregator(ZTwoDimensionDataRenderAggregator* aggregator,
                                    ZRenderSet* renderSet) = 0;
    virtual void UnregisterAggregator(ZTwoDimensionDataRenderAggregator* aggregator) = 0;
};

// What a render set's aggregator reports to once its own answer is complete.
class ITwoDimensionDataRenderAggregatorUser {
public:
    virtual ~ITwoDimensionDataRenderAggregatorUser() = default;
    virtual void OnNearestPointFound(ZTwoDimensionDataRender* renderer,
                                     const ZData::ZFindNearestPointEventArgs& args,
                                     int distance) = 0;
    virtual void OnStatisticsReady(const ZStatisticsRanges& first, const ZStatisticsRanges& second,
                                   int requestKind) = 0;
};

// The listener of a plot-area-wide request: the plot area, or a tool. A listener that is
// destroyed while its request is pending is never called.
class IRenderSetAggregatorOwner {
public:
    virtual ~IRenderSetAggregatorOwner() = default;
    virtual void OnAggregatedNearestPoint(ZRenderSetAggregator* /*aggregator*/,
                                          ZTwoDimensionDataRender* /*renderer*/,
                                          const ZData::ZFindNearestPointEventArgs& /*args*/,
                                          int /*distance*/)
    {
    }
    virtual void OnAggregatedStatistics(ZRenderSetAggregator* /*aggregator*/,
                                        const ZStatisticsRanges& /*firstExtent*/,
                                        const ZStatisticsRanges& /*secondExtent*/, bool /*final*/,
                                        int /*requestKind*/)
    {
    }

    const ZLifetimeToken& Lifetime() const { return m_lifetime; }

private:
    ZLifetimeToken m_lifetime;
};

class ZRenderSetAggregator : public ITwoDimensionDataRenderAggregatorOwner {
public:
    // One registered render-set aggregator and its last answers.
    class ZManagedRenderSet : public ITwoDimensionDataRenderAggregatorUser {
    public:
        ZManagedRenderSet(ZRenderSetAggregator* owner,
                          ZTwoDimensionDataRenderAggregator* aggregator);

        void OnNearestPointFound(ZTwoDimensionDataRender* renderer,
                                 const ZData::ZFindNearestPointEventArgs& args,
                                 int distance) override;
        void OnStatisticsReady(const ZStatisticsRanges& first, const ZStatisticsRanges& second,
                               int requestKind) override;

        ZTwoDimensionDataRenderAggregator* Aggregator() const { return m_aggregator; }

    private:
        friend class ZRenderSetAggregator;

        ZRenderSetAggregator* m_owner;
        ZTwoDimensionDataRenderAggregator* m_aggregator;
        bool m_nearestPointPending = false;
        bool m_statisticsPending = false;
        ZStatisticsRanges m_first;
        ZStatisticsRanges m_second;
        ZTwoDimensionDataRender* m_renderer = nullptr;
        ZData::ZFindNearestPointEventArgs m_args;
        int m_distance = 0;
    };

    explicit ZRenderSetAggregator(IRenderSetPlotArea* plotArea);
    ~ZRenderSetAggregator() override;
    ZRenderSetAggregator(const ZRenderSetAggregator&) = delete;
    ZRenderSetAggregator& operator=(const ZRenderSetAggregator&) = delete;

    void RegisterAggregator(ZTwoDimensionDataRenderAggregator* aggregator,
                            ZRenderSet* renderSet) override;
    void UnregisterAggregator(ZTwoDimensionDataRenderAggregator* aggregator) override;

    // A statistics request over every render set; kind 2 answers go to the render sets alone.
    void BeginRequest(int requestKind, IRenderSetAggregatorOwner* listener);
    // A nearest-point request; a renderer limits every render set to that renderer. Answers
    // the number of render sets asked.
    int FindNearestPointAll(const QPointF& scenePosition, IRenderSetAggregatorOwner* listener,
                            ZTwoDimensionDataRender* filter);

    IRenderSetPlotArea* GetPlotArea() const { return m_plotArea; }
    int GetRequestKind() const { return m_requestKind; }
    const ZStatisticsRanges& FirstExtent() const { return m_firstExtent; }
    const ZStatisticsRanges& SecondExtent() const { return m_secondExtent; }
    int ManagedCount() const { return m_managed.size(); }
    // Render sets whose answers the current statistics and nearest-point requests wait for.
    int PendingStatistics() const { return m_pendingStatistics; }
    int PendingNearestPoints() const { return m_pendingNearestPoints; }

private:
    void MergeStatistics(const ZStatisticsRanges& first, const ZStatisticsRanges& second);
    void StatisticsAnswered();
    void NearestPointAnswered(ZTwoDimensionDataRender* renderer,
                              const ZData::ZFindNearestPointEventArgs& args, int distance);
    // Tell the listener of that request, unless another has begun or an answer is still owed.
    void ReportStatisticsIfDone(quint64 request);
    void ReportNearestPointIfDone(quint64 request);
    void ReportNearestPoint();
    // Whether a render set has not yet given the answer that flag waits for.
    bool AnyOwes(bool ZManagedRenderSet::*pending) const;
    void ReportLater(void (ZRenderSetAggregator::*report)(quint64), quint64 request);

    IRenderSetPlotArea* m_plotArea;
    int m_requestKind = 0;
    QList<ZManagedRenderSet*> m_managed;
    int m_pendingStatistics = 0;
    int m_pendingNearestPoints = 0;
    ZStatisticsRanges m_firstExtent;
    ZStatisticsRanges m_secondExtent;
    bool m_hasBest = false;
    int m_bestDistance = 0;
    ZTwoDimensionDataRender* m_bestRenderer = nullptr;
    ZData::ZFindNearestPointEventArgs m_bestArgs;
    // The listeners the statistics request in hand owes its answer, the earliest first: those of
    // the requests of its kind it overtook as well as its own.
    std::vector<ZGuardedLink<IRenderSetAggregatorOwner>> m_statisticsListeners;
    // A nearest-point search answers its own listener, never the statistics request's.
    ZGuardedLink<IRenderSetAggregatorOwner> m_nearestListener;
    // Counts the requests begun, so that a report made later belongs to its own request.
    quint64 m_statisticsRequest = 0;
    quint64 m_nearestRequest = 0;
    ZLifetimeToken m_lifetime;
};
