// The plot area's aggregator of render sets.
#include "graph/framework/plotarea/render_set_aggregator.h"

#include "graph/framework/render/render_set.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

#include <QTimer>

#include <algorithm>

void MergeStatisticsRange(ZStatisticsRanges& combined, const ZStatisticsRanges& range)
{
    if (range.isEmpty())
        return;
    while (combined.size() < range.size()) {
        ZPhysicalQuantity empty;
        empty.SetValidFlag(false);
        combined.append(empty);
    }
    const auto take = [&combined, &range](int i, bool lower) {
        if (range.size() <= i || !range.at(i).IsValid())
            return;
        const double value = range.at(i).ToDouble();
        const ZPhysicalQuantity& held = combined.at(i);
        if (!held.IsValid() || (lower ? value < held.ToDouble() : value > held.ToDouble()))
            combined[i] = ZPhysicalQuantity(value, 0);
    };
    take(0, true);
    take(1, false);
}

ZRenderSetAggregator::ZManagedRenderSet::ZManagedRenderSet(
    ZRenderSetAggregator* owner, ZTwoDimensionDataRenderAggregator* aggregator)
    : m_owner(owner), m_aggregator(aggregator)
{
}

void ZRenderSetAggregator::ZManagedRenderSet::OnNearestPointFound(
    ZTwoDimensionDataRender* renderer, const ZData::ZFindNearestPointEventArgs& args, int distance)
{
    m_renderer = renderer;
    m_args = args;
    m_distance = distance;
    m_nearestPointPending = false;
    m_owner->NearestPointAnswered(renderer, args, distance);
}

void ZRenderSetAggregator::ZManagedRenderSet::OnStatisticsReady(const ZStatisticsRanges& first,
                                                                const ZStatisticsRanges& second,
                                                                int requestKind)
{
    m_first = first;
    m_second = second;
    m_statisticsPending = false;
    if (requestKind == 2) {
        // The render set's own request: it scales its axes, the plot area's request waits on.
        ZRenderSet* set = m_aggregator ? m_aggregator->GetRenderSet() : nullptr;
        if (set)
            set->OnStatisticsReady(first, second);
        return;
    }
    m_owner->MergeStatistics(first, second);
    m_owner->StatisticsAnswered();
}

ZRenderSetAggregator::ZRenderSetAggregator(IRenderSetPlotArea* plotArea) : m_plotArea(plotArea) {}

ZRenderSetAggregator::~ZRenderSetAggregator()
{
    for (ZManagedRenderSet* managed : m_managed) {
        if (managed->m_aggregator)
            managed->m_aggregator->OwnerGone();
        delete managed;
    }
    m_managed.clear();
}

void ZRenderSetAggregator::RegisterAggregator(ZTwoDimensionDataRenderAggregator* aggregator,
                                              ZRenderSet*)
{
    auto* managed = new ZManagedRenderSet(this, aggregator);
    if (aggregator)
        aggregator->SetUser(managed);
    m_managed.prepend(managed);
}

void ZRenderSetAggregator::UnregisterAggregator(ZTwoDimensionDataRenderAggregator* aggregator)
{
    for (int i = m_managed.size() - 1; i >= 0; --i) {
        ZManagedRenderSet* managed = m_managed.at(i);
        if (managed->m_aggregator != aggregator)
            continue;
        m_managed.removeAt(i);
        if (aggregator && aggregator->GetUser() == managed)
            aggregator->SetUser(nullptr);
        // A render set that goes owes an answer that will never come: the request is told
        // without it once the others have answered.
        if (managed->m_statisticsPending && m_pendingStatistics > 0) {
            --m_pendingStatistics;
            if (m_pendingStatistics == 0)
                ReportLater(&ZRenderSetAggregator::ReportStatisticsIfDone, m_statisticsRequest);
        }
        if (managed->m_nearestPointPending && m_pendingNearestPoints > 0) {
            --m_pendingNearestPoints;
            if (m_pendingNearestPoints == 0)
                ReportLater(&ZRenderSetAggregator::ReportNearestPointIfDone, m_nearestRequest);
        }
        delete managed;
    }
}

void ZRenderSetAggregator::ReportLater(void (ZRenderSetAggregator::*report)(quint64),
                                       quint64 request)
{
    // The set goes while its render set is taken apart, or before the plot area lets go of it:
    // the listener, which reads every render set of the plot area, is told once that is over.
    QTimer::singleShot(0, [this, report, request, alive = m_lifetime.Watch()] {
        if (!alive.expired())
            (this->*report)(request);
    });
}

void ZRenderSetAggregator::BeginRequest(int requestKind, IRenderSetAggregatorOwner* listener)
{
    // A request that overtakes an unanswered one of its kind answers that one's listener too:
    // both count the same render sets, and a fit one listener asked for (a new measurement
    // shown) is not lost to another's later request (a fit only should the points leave the
    // axes).
    if (requestKind != m_requestKind)
        m_statisticsListeners.clear();
    const bool listed = std::any_of(m_statisticsListeners.begin(), m_statisticsListeners.end(),
                                    [listener](const auto& link) { return link.Get() == listener; });
    if (!listed)
        m_statisticsListeners.emplace_back(listener);
    m_requestKind = requestKind;
    m_firstExtent.clear();
    m_secondExtent.clear();
    ++m_statisticsRequest;
    m_pendingStatistics = m_managed.size();
    for (ZManagedRenderSet* managed : m_managed)
        managed->m_statisticsPending = true;
    // Answers may come during the loop: the list is copied, the flags are all set before.
    const QList<ZManagedRenderSet*> managedSets = m_managed;
    for (ZManagedRenderSet* managed : managedSets) {
        if (m_managed.contains(managed) && managed->m_aggregator)
            managed->m_aggregator->SetMode(requestKind);
    }
    // No render set to answer: nothing is owed.
    if (managedSets.isEmpty())
        m_statisticsListeners.clear();
}

int ZRenderSetAggregator::FindNearestPointAll(const QPointF& scenePosition,
                                              IRenderSetAggregatorOwner* listener,
                                              ZTwoDimensionDataRender* filter)
{
    m_nearestListener.Reset(listener);
    ++m_nearestRequest;
    m_pendingNearestPoints = m_managed.size();
    m_hasBest = false;
    m_bestRenderer = nullptr;
    m_bestDistance = 0;
    m_bestArgs = ZData::ZFindNearestPointEventArgs();
    for (ZManagedRenderSet* managed : m_managed)
        managed->m_nearestPointPending = true;
    const QList<ZManagedRenderSet*> managedSets = m_managed;
    for (ZManagedRenderSet* managed : managedSets) {
        if (m_managed.contains(managed) && managed->m_aggregator)
            managed->m_aggregator->FindNearestPoint(scenePosition, filter);
    }
    return managedSets.size();
}

void ZRenderSetAggregator::MergeStatistics(const ZStatisticsRanges& first,
                                           const ZStatisticsRanges& second)
{
    MergeStatisticsRange(m_secondExtent, second);
    MergeStatisticsRange(m_firstExtent, first);
}

void ZRenderSetAggregator::StatisticsAnswered()
{
    const int before = m_pendingStatistics;
    if (m_pendingStatistics > 0)
        --m_pendingStatistics;
    if (!(before == 1 && m_pendingStatistics == 0))
        return;
    ReportStatisticsIfDone(m_statisticsRequest);
}

void ZRenderSetAggregator::ReportStatisticsIfDone(quint64 request)
{
    if (request != m_statisticsRequest || m_pendingStatistics != 0 ||
        AnyOwes(&ZManagedRenderSet::m_statisticsPending))
        return;
    // Each listener owed is told, the earliest first, with this request's answer: a listener
    // may begin another request, or end this aggregator, as it is told.
    const std::vector<ZGuardedLink<IRenderSetAggregatorOwner>> listeners =
        std::move(m_statisticsListeners);
    m_statisticsListeners.clear();
    const ZStatisticsRanges first = m_firstExtent;
    const ZStatisticsRanges second = m_secondExtent;
    const int kind = m_requestKind;
    const std::weak_ptr<const char> alive = m_lifetime.Watch();
    for (const ZGuardedLink<IRenderSetAggregatorOwner>& link : listeners) {
        if (alive.expired())
            return;
        if (IRenderSetAggregatorOwner* listener = link.Get())
            listener->OnAggregatedStatistics(this, first, second, true, kind);
    }
}

void ZRenderSetAggregator::NearestPointAnswered(ZTwoDimensionDataRender* renderer,
                                                const ZData::ZFindNearestPointEventArgs& args,
                                                int distance)
{
    if (!m_hasBest || distance < m_bestDistance) {
        m_hasBest = true;
        m_bestRenderer = renderer;
        m_bestDistance = distance;
        m_bestArgs = args;
    }
    if (m_pendingNearestPoints > 0)
        --m_pendingNearestPoints;
    if (!AnyOwes(&ZManagedRenderSet::m_nearestPointPending))
        ReportNearestPoint();
}

void ZRenderSetAggregator::ReportNearestPointIfDone(quint64 request)
{
    if (request == m_nearestRequest && m_pendingNearestPoints == 0 &&
        !AnyOwes(&ZManagedRenderSet::m_nearestPointPending))
        ReportNearestPoint();
}

bool ZRenderSetAggregator::AnyOwes(bool ZManagedRenderSet::*pending) const
{
    return std::any_of(m_managed.begin(), m_managed.end(),
                       [pending](const ZManagedRenderSet* managed) { return managed->*pending; });
}

void ZRenderSetAggregator::ReportNearestPoint()
{
    if (IRenderSetAggregatorOwner* listener = m_nearestListener.Get()) {
        const ZData::ZFindNearestPointEventArgs best = m_bestArgs;
        listener->OnAggregatedNearestPoint(this, m_bestRenderer, best, m_bestDistance);
    }
}
