// A render set's aggregator of its renderers: one entry per renderer that was ever shown (active
// while the renderer is shown, parked while it is hidden), the combined x and y ranges of the
// shown renderers' data, the renderer whose data point lies nearest a position, and the report
// of a complete answer to its user, the plot area's record of the render set. The bundles answer
// on their own time; the aggregator counts the answers outstanding and reports once.
#pragma once

#include "data/bundles/nearest_data_point.h"
#include "foundation/data_stats_values.h"
#include "foundation/events.h"
#include "graph/framework/plotarea/lifetime_token.h"
#include "graph/framework/plotarea/render_set_aggregator.h"

#include <QList>
#include <QPointF>

class QGraphicsSceneHoverEvent;
class ZRenderSet;
class ZTwoDimensionDataRender;
class ZTwoDimensionDataRenderAggregator;
namespace ZData {
class IDataBundle;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZDataStatsEventArgs;
} // namespace ZData

// One renderer under an aggregator, with its copies of the bundle's statistics. It follows the
// bundle's answers only while it waits for one.
class ZManagedDataRenderer : public ZEventHandlerHost {
public:
    ZManagedDataRenderer(ZTwoDimensionDataRenderAggregator* aggregator,
                         ZTwoDimensionDataRender* renderer, ZData::IDataBundle* bundle);
    ~ZManagedDataRenderer() override;

    ZTwoDimensionDataRender* GetRenderer() const { return m_renderer; }
    ZData::IDataBundle* GetBundle() const { return m_bundle; }
    bool IsForRenderer(const ZTwoDimensionDataRender* renderer) const
    {
        return m_renderer == renderer;
    }
    // A nearest-point answer is outstanding.
    bool IsWaiting() const { return m_waiting; }
    // Statistics are outstanding.
    bool IsStatisticsPending() const { return m_statisticsPending; }
    // True unless both inputs' statistics are ready: finished, or those of a user's selection,
    // which the entry takes as its answer while their pass runs on.
    bool IsStatisticsIncomplete() const { return !(IsReady(m_x) && IsReady(m_y)); }
    // Takes the bundle's statistics when wanted; true when both are there to be merged, false
    // when the entry waits for them (or they are not wanted). With `countAfresh` the extremes
    // are counted over the inputs' points as they are now (see TakeCurrentExtremes).
    bool RequestStatistics(bool wanted, bool countAfresh = false);
    // Asks the bundle for the point nearest a scene position (the hover position as it is, a
    // tool's rounded to whole pixels); false when it cannot be asked.
    bool RequestNearestPoint(bool waiting, const QGraphicsSceneHoverEvent* event);
    bool RequestNearestPointAt(bool waiting, const QPointF& scenePoint);
    // Widens both ranges to usable low and high corner values.
    void ExtendRanges(const QPointF& low, const QPointF& high);
    // An unusable minimum becomes -1 (x) or -10 (y); a maximum that is unusable or not above
    // the minimum becomes the minimum + 10.
    void SanitizeRanges();
    const ZStatisticsRanges& XRanges() const { return m_x.values; }
    const ZStatisticsRanges& YRanges() const { return m_y.values; }
    const QPointF& HoverPoint() const { return m_hoverPoint; }
    double RequestX() const { return m_requestX; }
    double RequestY() const { return m_requestY; }
    double YWeight() const { return m_yWeight; }

private:
    static bool IsReady(const ZDataStatsValues& values)
    {
        return values.complete || values.hasUserSelections;
    }
    bool RequestAt(bool waiting, const QPointF& scenePoint);
    // Takes the statistics as they stand, with `countAfresh` the extremes of the points as they
    // are now instead, widened to what the renderer draws beyond its points.
    void ApplyExtents(bool countAfresh);
    // The lowest and highest x and y of the bundle's points as they are now. A statistics pass
    // that ran while the bundle was rebuilding its point references (a reopened graph binding a
    // spectrum before its wavelengths, or a run shown again) counted nothing or a part and
    // still reads complete; what the user asks to fit comes from the points themselves. False
    // when nothing was taken: a selection's statistics stand, or there is no point to count.
    bool TakeCurrentExtremes();
    void OnStatisticsEvent(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args);
    // A request to count the points came while the bundle had none yet (a renderer made a
    // moment before, its points on their way): they are counted once the bundle has them all.
    // The bundle may announce them in parts: it is looked at again once it has said all it had.
    void AwaitPoints();
    void OnPointsChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void CountArrivedPoints();
    // The bundle has paired every point its inputs hold.
    bool HoldsEveryPoint() const;
    // A data set of an input is being recorded.
    bool InputsCollecting() const;
    void StopAwaiting();
    void AwaitStatistics();
    // The request's extents are final: the aggregator is told, whichever way they were found.
    void AnswerStatistics(ZData::IDataBundle& bundle, bool countAfresh);
    void OnNearestPointEvent(ZData::IDataBundle& bundle, ZData::ZFindNearestPointEventArgs& args);
    void OnBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);

    QPointF m_hoverPoint;
    ZTwoDimensionDataRenderAggregator* m_aggregator;
    ZTwoDimensionDataRender* m_renderer;
    ZData::IDataBundle* m_bundle;
    ZDataStatsValues m_x;
    ZDataStatsValues m_y;
    bool m_waiting = false;
    bool m_statisticsPending = false;
    // Whether the statistics still awaited are to be counted afresh when they come.
    bool m_countAfresh = false;
    bool m_awaitingPoints = false;
    bool m_countScheduled = false;
    ZLifetimeToken m_lifetime;
    double m_requestX = 0.0;
    double m_requestY = 0.0;
    double m_xWeight = 1.0;
    double m_yWeight = 1.0;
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
    // parked with its statistics; a renderer that goes leaves, and an answer it still owed
    // counts as given.
    void ActivateRenderer(ZTwoDimensionDataRender* renderer);
    void DeactivateRenderer(ZTwoDimensionDataRender* renderer);
    void RemoveRenderer(ZTwoDimensionDataRender* renderer);

    // Starts a statistics request of that kind over the active entries; the report goes to the
    // user once every shown renderer has answered (at once when none is shown).
    void SetMode(int requestKind);
    // Starts a nearest-point request at the hover position over every active entry.
    void FindNearestPointForHover(const QGraphicsSceneHoverEvent* event);
    // Starts a nearest-point request at a scene point, limited to the renderer when given; with
    // nobody to ask the report (a null renderer) goes at once.
    void FindNearestPoint(const QPointF& scenePosition, ZTwoDimensionDataRender* filter);

    // An entry's statistics came: merge them and count down.
    void StatisticsArrived(const ZManagedDataRenderer* entry);
    // An entry's nearest point came: keep it when it is the first or strictly nearer.
    void OfferNearestPoint(ZTwoDimensionDataRender* renderer,
                           const ZData::ZFindNearestPointEventArgs& answer, int distance);

    int GetRequestKind() const { return m_requestKind; }
    const ZStatisticsRanges& XRanges() const { return m_xRanges; }
    const ZStatisticsRanges& YRanges() const { return m_yRanges; }
    void ClearResults();
    int ActiveCount() const { return m_active.size(); }
    int ParkedCount() const { return m_parked.size(); }
    int StatisticsCountdown() const { return m_statisticsCountdown; }
    int NearestCountdown() const { return m_nearestCountdown; }
    const ZManagedDataRenderer* EntryOf(const ZTwoDimensionDataRender* renderer) const;

    const ZLifetimeToken& Lifetime() const { return m_lifetime; }

private:
    int IndexIn(const QList<ZManagedDataRenderer*>& list,
                const ZTwoDimensionDataRender* renderer) const;
    void MergeStatistics(const ZStatisticsRanges& x, const ZStatisticsRanges& y);
    void ReportStatistics();
    void ReportNearestPoint();
    void CountDownStatistics();
    void CountDownNearest();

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
