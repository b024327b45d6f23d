// A render set's aggregator of its renderers: one entry per renderer that was ever shown (active
// while the renderer is shown, parked while it is hidden), the combined x and y ranges of the
// shown renderers' data, and the report of a complete answer to its user, the plot area's
// record of the render set.
#pragma once

#include "foundation/data_stats_values.h"
#include "foundation/events.h"
#include "graph/framework/plotarea/lifetime_token.h"
#include "graph/framework/plotarea/render_set_aggregator.h"

#include <QList>
#include <QPointF>

class ZRenderSet;
class ZTwoDimensionDataRender;
class ZTwoDimensionDataRenderAggregator;
namespace ZData {
class IDataBundle;
}

// One renderer under an aggregator, with its copies of the bundle's statistics.
class ZManagedDataRenderer : public ZEventHandlerHost {
public:
    ZManagedDataRenderer(ZTwoDimensionDataRender* renderer, ZData::IDataBundle* bundle);
    ~ZManagedDataRenderer() override;

    ZTwoDimensionDataRender* GetRenderer() const { return m_renderer; }
    ZData::IDataBundle* GetBundle() const { return m_bundle; }
    bool IsForRenderer(const ZTwoDimensionDataRender* renderer) const
    {
        return m_renderer == renderer;
    }
    bool IsWaiting() const { return m_waiting; }
    // True unless both inputs' statistics are ready.
    bool IsStatisticsIncomplete() const { return !(m_x.complete && m_y.complete); }
    // Marks both inputs' statistics ready or not; true when they are there to be merged.
    bool RequestStatistics(bool wanted);
    void ClearStatistics();
    const ZStatisticsRanges& XRanges() const { return m_x.values; }
    const ZStatisticsRanges& YRanges() const { return m_y.values; }

private:
    ZTwoDimensionDataRender* m_renderer;
    ZData::IDataBundle* m_bundle;
    ZDataStatsValues m_x;
    ZDataStatsValues m_y;
    bool m_waiting = false;
};

class ZTwoDimensionDataRenderAggregator {
public:
    // Registers with the owner, which gives the aggregator its user.
    ZTwoDimensionDataRenderAggregator(ITwoDimensionDataRenderAggregatorOwner* owner,
                                      ZRenderSet* renderSet);
    virtual ~ZTwoDimensionDataRenderAggregator();
    ZTwoDimensionDataRenderAggregator(const ZTwoDimensionDataRenderAggregator&) = delete;
    ZTwoDimensionDataRenderAggregator& operator=(const ZTwoDimensionDataRenderAggregator&) = delete;

    // Unregisters from the old owner and registers with the new one (null: none).
    void SetOwner(ITwoDimensionDataRenderAggregatorOwner* owner);
    ITwoDimensionDataRenderAggregatorOwner* GetOwner() const { return m_owner; }
    // The owner is being destroyed: forget it and its user without unregistering.
    void OwnerGone()
    {
        m_owner = nullptr;
        m_user = nullptr;
    }
    void SetUser(ITwoDimensionDataRenderAggregatorUser* user) { m_user = user; }
    ITwoDimensionDataRenderAggregatorUser* GetUser() const { return m_user; }
    ZRenderSet* GetRenderSet() const { return m_renderSet; }

    // A shown renderer takes part (a renderer without bundle never does); a hidden one is
    // parked with its statistics; a renderer that goes leaves.
    void ActivateRenderer(ZTwoDimensionDataRender* renderer);
    void DeactivateRenderer(ZTwoDimensionDataRender* renderer);
    void RemoveRenderer(ZTwoDimensionDataRender* renderer);

    // Starts a statistics request of that kind over the active entries; the report goes to the
    // user once every shown renderer has answered (at once when none is shown).
    void SetMode(int requestKind);
    // Starts a nearest-point request at a scene point, limited to the renderer when given; with
    // nobody to ask the report (a null renderer) goes at once.
    void FindNearestPoint(const QPointF& scenePosition, ZTwoDimensionDataRender* filter);

    int GetRequestKind() const { return m_requestKind; }
    const ZStatisticsRanges& XRanges() const { return m_xRanges; }
    const ZStatisticsRanges& YRanges() const { return m_yRanges; }
    void ClearResults();
    int ActiveCount() const { return m_active.size(); }
    int ParkedCount() const { return m_parked.size(); }

    const ZLifetimeToken& Lifetime() const { return m_lifetime; }

private:
    int IndexIn(const QList<ZManagedDataRenderer*>& list,
                const ZTwoDimensionDataRender* renderer) const;
    void MergeStatistics(const ZStatisticsRanges& x, const ZStatisticsRanges& y);
    void ReportStatistics();
    void ReportNearestPoint();

    ZRenderSet* m_renderSet;
    ITwoDimensionDataRenderAggregatorOwner* m_owner = nullptr;
    ITwoDimensionDataRenderAggregatorUser* m_user = nullptr;
    int m_requestKind = 0;
    QList<ZManagedDataRenderer*> m_active;
    QList<ZManagedDataRenderer*> m_parked;
    int m_statisticsCountdown = 0;
    int m_nearestCountdown = 0;
    ZStatisticsRanges m_xRanges;
    ZStatisticsRanges m_yRanges;
    int m_bestDistance = 0;
    ZTwoDimensionDataRender* m_bestRenderer = nullptr;
    ZData::ZFindNearestPointEventArgs m_bestAnswer;
    ZLifetimeToken m_lifetime;
};
