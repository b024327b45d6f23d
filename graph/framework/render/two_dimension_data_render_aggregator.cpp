// The render set's aggregator of renderers: entries, requests, the bundles' answers and the
// reports.
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QGraphicsSceneHoverEvent>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// An unusable minimum of x ranges becomes this; of y ranges the y one.
constexpr double UnusableXMinimum = -1.0;
constexpr double UnusableYMinimum = -10.0;
// Also keeps a range from having no width: a single point at 5 gives minimum 5 and maximum 5,
// which becomes 5 to 15.
constexpr double EmptyRangeSpan = 10.0;

// Entry 0 is the low end and entry 1 the high end. A corner replaces an end that is invalid or
// lies inside it, so the range can grow but not shrink: 2 to 8 with corners 1 and 7 becomes 1 to
// 8. A list of fewer than two entries is left as it is.
void WidenRange(ZStatisticsRanges& ranges, double low, double high)
{
    if (ranges.size() < 2)
        return;
    if (IsUsableNumber(low) && (!ranges.at(0).IsValid() || ranges.at(0).ToDouble() > low))
        ranges[0] = ZPhysicalQuantity(low, 0);
    if (IsUsableNumber(high) && (!ranges.at(1).IsValid() || ranges.at(1).ToDouble() < high))
        ranges[1] = ZPhysicalQuantity(high, 0);
}

// The minimum is repaired first because the maximum is then measured against it. With an unusable
// x minimum and a maximum of -3, the minimum becomes -1, -3 is not above it, and the maximum
// becomes 9.
void SanitizeRange(ZStatisticsRanges& ranges, double unusableMinimum)
{
    if (ranges.size() < 2)
        return;
    ZPhysicalQuantity& minimum = ranges[0];
    ZPhysicalQuantity& maximum = ranges[1];
    if (minimum.IsValid() && !IsUsableNumber(minimum.ToDouble()))
        minimum = ZPhysicalQuantity(unusableMinimum, 0);
    if (!maximum.IsValid())
        return;
    if (!minimum.IsValid()) {
        // Nothing to measure an unusable maximum against: it takes no part.
        if (!IsUsableNumber(maximum.ToDouble()))
            maximum.SetValidFlag(false);
        // A usable maximum without a valid minimum is kept unchanged.
        return;
    }
    if (!IsUsableNumber(maximum.ToDouble()) || maximum <= minimum)
        maximum = ZPhysicalQuantity(minimum.ToDouble() + EmptyRangeSpan, 0);
}

} // namespace

// --- Entries -------------------------------------------------------------------------------------

ZManagedDataRenderer::ZManagedDataRenderer(ZTwoDimensionDataRenderAggregator* aggregator,
                                           ZTwoDimensionDataRender* renderer,
                                           ZData::IDataBundle* bundle)
    : m_aggregator(aggregator), m_renderer(renderer), m_bundle(bundle)
{
    // Input 0 supplies x and input 1 supplies y; OnStatisticsEvent sorts the bundle's answers into
    // the two copies by the same indices.
    m_x.inputIndex = 0;
    m_y.inputIndex = 1;
    if (m_bundle)
        m_bundle->DataBundleDeleted.AddDelegate(this, &ZManagedDataRenderer::OnBundleDeleted);
}

ZManagedDataRenderer::~ZManagedDataRenderer() = default;

// Clearing m_awaitingPoints makes a count already queued by OnPointsChanged return early, before
// it would need the bundle. The null pointer is what the other methods test before they use the
// bundle.
void ZManagedDataRenderer::OnBundleDeleted(ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&)
{
    m_awaitingPoints = false;
    m_bundle = nullptr;
}

// There are two ways to an answer. Either the ranges are final on return and the caller merges
// them, or m_statisticsPending is set and AnswerStatistics later hands them to the aggregator
// through StatisticsArrived.
bool ZManagedDataRenderer::RequestStatistics(bool wanted, bool countAfresh)
{
    // A new request ends the previous wait for points. A count still queued from that wait then
    // does nothing, unless this request starts waiting for points again; in that case it serves
    // this one.
    StopAwaiting();
    // Kept for OnStatisticsEvent, which runs after this call has returned and has to apply the
    // extents in the way this request asked for.
    m_countAfresh = countAfresh;
    m_x.complete = wanted;
    m_y.complete = wanted;
    if (!wanted)
        return false;
    if (!m_bundle) {
        m_x.complete = false;
        m_y.complete = false;
        return false;
    }
    m_bundle->GetInputStatsValues(m_x, 0);
    m_bundle->GetInputStatsValues(m_y, 1);
    // Points counted as they are need no statistics pass: one still running after a reopened
    // graph rebound its points may count nothing and never announce itself, and Scale to Fit
    // would wait for it for ever. A user's selection has its own statistics, which are awaited.
    const bool counting =
        countAfresh && m_bundle->GetSelectionCount(0) == 0 && m_bundle->GetSelectionCount(1) == 0;
    // A bundle still taking the points of a finished run (a renderer made a moment ago, a
    // measurement just chosen) is counted once it has them all: counted now, a part would be
    // fitted. Points still being recorded are counted as they stand, or when the recording's
    // statistics are complete.
    const bool recording = InputsCollecting();
    // Here the entry listens for the points alone. CountArrivedPoints turns to the statistics
    // later if the complete points yield no extremes.
    if (counting && !recording && !HoldsEveryPoint()) {
        AwaitPoints();
        m_statisticsPending = true;
        return false;
    }
    if (m_x.complete && m_y.complete) {
        ApplyExtents(countAfresh);
        return true;
    }
    // The bundle's own pass is unfinished, but the points can be read directly. Marking both
    // copies complete makes IsReady hold, so ReportStatistics is not held back by this entry.
    if (counting && TakeCurrentExtremes()) {
        m_x.complete = true;
        m_y.complete = true;
        // Just counted.
        ApplyExtents(false);
        return true;
    }
    // Nothing could be counted, so the entry listens for new points as well as for the statistics.
    // Whichever leads to an answer first ends both waits in AnswerStatistics. While recording, the
    // statistics alone are awaited.
    if (counting && !recording)
        AwaitPoints();
    AwaitStatistics();
    return false;
}

// One collecting input is enough. Inputs without a data set are passed over, and without a bundle
// the result is false.
bool ZManagedDataRenderer::InputsCollecting() const
{
    for (int input = 0; m_bundle && input < m_bundle->GetInputCount(); ++input) {
        const ZData::IDataInfo* set = m_bundle->GetInputDataSet(input);
        if (set && set->IsCollecting())
            return true;
    }
    return false;
}

void ZManagedDataRenderer::AwaitStatistics()
{
    // The pending flag also tells RemoveRenderer that this entry still owes an answer, so the
    // countdown can be lowered if the entry goes first.
    m_statisticsPending = true;
    m_bundle->InputDataStats.AddDelegate(this, &ZManagedDataRenderer::OnStatisticsEvent);
}

void ZManagedDataRenderer::AwaitPoints()
{
    // The flag mirrors the subscription, so a repeated call does not subscribe a second time.
    if (m_awaitingPoints || !m_bundle)
        return;
    m_awaitingPoints = true;
    m_bundle->BundleDataChanged.AddDelegate(this, &ZManagedDataRenderer::OnPointsChanged);
}

// Several announcements lead to one count: the first queues it, and m_countScheduled turns the
// following ones away until it has run.
void ZManagedDataRenderer::OnPointsChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&)
{
    if (!m_awaitingPoints || m_countScheduled)
        return;
    // The bundle announces while it works through its points; it is read once that is over.
    m_countScheduled = true;
    // A zero timer fires when control is back in the event loop. The entry may have been deleted
    // by then, for example by RemoveRenderer, so the lifetime watch is tested before the captured
    // pointer is used.
    QTimer::singleShot(0, [this, alive = m_lifetime.Watch()] {
        if (!alive.expired())
            CountArrivedPoints();
    });
}

void ZManagedDataRenderer::CountArrivedPoints()
{
    // Reset before the checks, so that a later announcement can queue another count if this one
    // comes too early.
    m_countScheduled = false;
    // An early return because points are missing leaves the subscription in place, and the next
    // change of the bundle tries again. Past this line the bundle is not null, since
    // HoldsEveryPoint is false without one.
    if (!m_awaitingPoints || !m_statisticsPending || InputsCollecting() || !HoldsEveryPoint())
        return;
    if (!TakeCurrentExtremes()) {
        // All there, and nothing to count: the statistics pass answers, as for any bundle.
        StopAwaiting();
        AwaitStatistics();
        return;
    }
    m_x.complete = true;
    m_y.complete = true;
    // Just counted.
    AnswerStatistics(*m_bundle, false);
}

// Example: two data sets of 1000 and 800 points. If the second input has read 500 of its 800, the
// answer is false. Once both are read, the shortest is 800 and the bundle must have paired at
// least 800 points.
bool ZManagedDataRenderer::HoldsEveryPoint() const
{
    if (!m_bundle)
        return false;
    // Every input has read its data set (a smoothed input works through it a part at a time),
    // and the inputs' points are paired as far as the shortest of them reaches.
    int shortest = -1;
    // An input without a readable data set has nothing to be compared with, but its point count
    // still limits the shortest length.
    for (int input = 0; input < m_bundle->GetInputCount(); ++input) {
        const int count = m_bundle->GetInputPointCount(input);
        ZData::IDataInfo* set = m_bundle->GetInputDataSet(input);
        ZData::IDataRead* read = set ? set->AsDataRead() : nullptr;
        if (read && count < int(read->GetCount()))
            return false;
        shortest = shortest < 0 ? count : std::min(shortest, count);
    }
    return m_bundle->GetCount() >= shortest;
}

// After the bundle is deleted there is nothing to unsubscribe from, and just the flag is cleared.
void ZManagedDataRenderer::StopAwaiting()
{
    if (m_awaitingPoints && m_bundle)
        m_bundle->BundleDataChanged.RemoveDelegate(this, &ZManagedDataRenderer::OnPointsChanged);
    m_awaitingPoints = false;
}

void ZManagedDataRenderer::OnStatisticsEvent(ZData::IDataBundle& bundle,
                                             ZData::ZDataStatsEventArgs& args)
{
    // Each event carries one input. It replaces that input's whole copy, ready flags included, and
    // the answer waits until both copies are ready. Events of further inputs are ignored.
    if (args.values.inputIndex == 0)
        m_x = args.values;
    else if (args.values.inputIndex == 1)
        m_y = args.values;
    else
        return;
    if (!IsReady(m_x) || !IsReady(m_y))
        return;
    AnswerStatistics(bundle, m_countAfresh);
}

void ZManagedDataRenderer::AnswerStatistics(ZData::IDataBundle& bundle, bool countAfresh)
{
    // The extents must be final before the aggregator is told, because StatisticsArrived merges
    // XRanges and YRanges at once. It is called last since it may lead to a report to the user,
    // and a request started from there must find this entry's previous wait already closed.
    ApplyExtents(countAfresh);
    bundle.InputDataStats.RemoveDelegate(this, &ZManagedDataRenderer::OnStatisticsEvent);
    StopAwaiting();
    m_statisticsPending = false;
    m_aggregator->StatisticsArrived(this);
}

// Reads the points in blocks and writes the two ranges at the end, once at least one point has
// counted. A false result therefore leaves the ranges as they were.
bool ZManagedDataRenderer::TakeCurrentExtremes()
{
    // Statistics of a user's selection count only the selected points.
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(m_bundle);
    if (!points || m_x.hasUserSelections || m_y.hasUserSelections)
        return false;
    constexpr int kBlock = 4096;
    // The lows start at the largest double and the highs at its negative, so the first ordinary
    // value replaces both.
    double low[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double high[2] = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    bool any = false;
    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
    for (int first = 0;; first += kBlock) {
        // The count is passed in as the block size and read back as the number delivered. 10000
        // points come as 4096, 4096 and 1808, and the short block ends the loop; with exactly 8192
        // points a third call that delivers nothing ends it.
        int count = kBlock;
        if (points->GetPoints(first, count, xs, ys) != ZData::NoError || count <= 0)
            break;
        for (int i = 0; i < count; ++i) {
            const ZDataValue* pair[2] = {&xs[size_t(i)], &ys[size_t(i)]};
            // A pair is skipped as a whole when either coordinate is invalid or excluded, so the x
            // and y extremes come from the same set of points.
            if (!pair[0]->IsValid() || !pair[1]->IsValid() ||
                ((pair[0]->header | pair[1]->header) & ZDataValue::ExcludedFlag))
                continue;
            any = true;
            for (int axis = 0; axis < 2; ++axis) {
                low[axis] = std::min(low[axis], pair[axis]->ToDouble());
                high[axis] = std::max(high[axis], pair[axis]->ToDouble());
            }
        }
        if (count < kBlock)
            break;
    }
    if (!any)
        return false;
    ZDataStatsValues* statistics[2] = {&m_x, &m_y};
    for (int axis = 0; axis < 2; ++axis) {
        ZStatisticsRanges& ranges = statistics[axis]->values;
        // The list may be shorter than two entries; it is filled up so that the low and high
        // entries exist before they are assigned.
        while (ranges.size() < 2)
            ranges.append(ZPhysicalQuantity());
        ranges[0] = ZPhysicalQuantity(low[axis], 0);
        ranges[1] = ZPhysicalQuantity(high[axis], 0);
    }
    return true;
}

void ZManagedDataRenderer::ApplyExtents(bool countAfresh)
{
    // The result is not needed: if nothing could be counted, the ranges taken from the bundle
    // stand.
    if (countAfresh && m_bundle)
        TakeCurrentExtremes();
    QPointF low;
    QPointF high;
    if (m_renderer && m_renderer->GetExtraExtent(low, high))
        ExtendRanges(low, high);
    // Reset so that the error bar query does not start from the corners of the query before.
    low = QPointF();
    high = QPointF();
    if (m_renderer && m_renderer->GetErrorBarExtent(low, high))
        ExtendRanges(low, high);
    // Comes last, because it has to judge the widened ranges: an end that was missing may have
    // been supplied by an extent above.
    SanitizeRanges();
}

void ZManagedDataRenderer::ExtendRanges(const QPointF& low, const QPointF& high)
{
    WidenRange(m_x.values, low.x(), high.x());
    WidenRange(m_y.values, low.y(), high.y());
}

void ZManagedDataRenderer::SanitizeRanges()
{
    SanitizeRange(m_x.values, UnusableXMinimum);
    SanitizeRange(m_y.values, UnusableYMinimum);
}

bool ZManagedDataRenderer::RequestNearestPoint(bool waiting, const QGraphicsSceneHoverEvent* event)
{
    return event && RequestAt(waiting, event->scenePos());
}

bool ZManagedDataRenderer::RequestNearestPointAt(bool waiting, const QPointF& scenePoint)
{
    // Rounds to the nearest pixel: (10.6, 20.4) becomes (11, 20).
    return RequestAt(waiting, QPointF(scenePoint.toPoint()));
}

bool ZManagedDataRenderer::RequestAt(bool waiting, const QPointF& scenePoint)
{
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(m_bundle);
    const ZLinearAxis* xAxis = m_renderer ? m_renderer->GetXAxis() : nullptr;
    const ZLinearAxis* yAxis = m_renderer ? m_renderer->GetYAxis() : nullptr;
    if (!points || !xAxis || !yAxis)
        return false;
    // The position is kept in the renderer's own coordinates, the ones the axes convert from and
    // to, so OnNearestPointEvent can measure the pixel distance against it.
    m_hoverPoint = m_renderer->mapFromScene(scenePoint);
    m_waiting = waiting;
    // Subscribed, with m_waiting set, before the search starts, so that an answer given within the
    // starting call would not be missed.
    m_bundle->FindNearestPoint.AddDelegate(this, &ZManagedDataRenderer::OnNearestPointEvent);
    m_requestX = xAxis->PixelToValue(m_hoverPoint.x());
    m_requestY = yAxis->PixelToValue(m_hoverPoint.y());
    m_xWeight = 1.0;
    // Puts y differences on the scale of x, so that near means near on the screen. With 2 pixels
    // per x unit and 50 per y unit the weight is 25: one y unit counts like 25 x units, both being
    // 50 pixels.
    m_yWeight = yAxis->GetPixelsPerUnit() / xAxis->GetPixelsPerUnit();
    points->StartNearestPointSearch(m_requestX, m_requestY, m_xWeight, m_yWeight, false);
    return true;
}

void ZManagedDataRenderer::OnNearestPointEvent(ZData::IDataBundle& bundle,
                                               ZData::ZFindNearestPointEventArgs& args)
{
    // Cleared before the answer is offered, because ReportNearestPoint holds the report back while
    // a visible entry is still waiting.
    m_waiting = false;
    int distance = 0;
    const ZLinearAxis* xAxis = m_renderer ? m_renderer->GetXAxis() : nullptr;
    const ZLinearAxis* yAxis = m_renderer ? m_renderer->GetYAxis() : nullptr;
    if (xAxis && yAxis) {
        const QPointF pixel(xAxis->ValueToPixel(args.X), yAxis->ValueToPixel(args.Y));
        // Horizontal plus vertical pixel distance, cut to a whole number: from (100, 50) to
        // (103.5, 48) it is 3.5 + 2 = 5.5, kept as 5. Renderers are compared by this value, not by
        // data units.
        distance = int((m_hoverPoint - pixel).manhattanLength());
    }
    // One answer per request: the entry stops listening, so later searches on the same bundle do
    // not reach it unless it asks again.
    bundle.FindNearestPoint.RemoveDelegate(this, &ZManagedDataRenderer::OnNearestPointEvent);
    m_aggregator->OfferNearestPoint(m_renderer, args, distance);
}

// --- Aggregator ----------------------------------------------------------------------------------

ZTwoDimensionDataRenderAggregator::ZTwoDimensionDataRenderAggregator(
    ITwoDimensionDataRenderAggregatorOwner* owner, ZRenderSet* renderSet)
    : m_renderSet(renderSet)
{
    // m_renderSet is already initialised here, as SetOwner passes it on when registering.
    SetOwner(owner);
}

ZTwoDimensionDataRenderAggregator::~ZTwoDimensionDataRenderAggregator()
{
    if (m_owner)
        m_owner->UnregisterAggregator(this);
    // Renderers hold a guarded link to the aggregator; the entries only need to go.
    qDeleteAll(m_active);
    qDeleteAll(m_parked);
}

void ZTwoDimensionDataRenderAggregator::SetOwner(ITwoDimensionDataRenderAggregatorOwner* owner)
{
    if (m_owner)
        m_owner->UnregisterAggregator(this);
    m_owner = owner;
    if (m_owner)
        m_owner->RegisterAggregator(this, m_renderSet);
}

int ZTwoDimensionDataRenderAggregator::IndexIn(const QList<ZManagedDataRenderer*>& list,
                                               const ZTwoDimensionDataRender* renderer) const
{
    // The first match is returned, or -1 when the renderer has no entry in this list.
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->IsForRenderer(renderer))
            return i;
    }
    return -1;
}

const ZManagedDataRenderer*
ZTwoDimensionDataRenderAggregator::EntryOf(const ZTwoDimensionDataRender* renderer) const
{
    for (const QList<ZManagedDataRenderer*>* list : {&m_active, &m_parked}) {
        const int index = IndexIn(*list, renderer);
        if (index >= 0)
            return list->at(index);
    }
    return nullptr;
}

void ZTwoDimensionDataRenderAggregator::ActivateRenderer(ZTwoDimensionDataRender* renderer)
{
    // Activating an active renderer again changes nothing, which keeps it to one entry and one
    // share in the countdowns.
    if (!renderer || !renderer->GetBundle() || IndexIn(m_active, renderer) >= 0)
        return;
    const int parked = IndexIn(m_parked, renderer);
    if (parked >= 0) {
        // The parked entry is moved, not made anew, so its statistics and the bundle it was
        // created with come back with it.
        m_active.append(m_parked.takeAt(parked));
        return;
    }
    m_active.append(new ZManagedDataRenderer(this, renderer, renderer->GetBundle()));
}

void ZTwoDimensionDataRenderAggregator::DeactivateRenderer(ZTwoDimensionDataRender* renderer)
{
    // Just the list changes. A wait in progress runs on, and its answer is still merged or offered
    // and counted down from the parked entry.
    const int active = IndexIn(m_active, renderer);
    if (active >= 0)
        m_parked.append(m_active.takeAt(active));
}

void ZTwoDimensionDataRenderAggregator::RemoveRenderer(ZTwoDimensionDataRender* renderer)
{
    bool owedStatistics = false;
    bool owedNearest = false;
    for (QList<ZManagedDataRenderer*>* list : {&m_active, &m_parked}) {
        // Walks backwards because takeAt shifts the entries behind the one removed.
        for (int i = list->size() - 1; i >= 0; --i) {
            if (!list->at(i)->IsForRenderer(renderer))
                continue;
            ZManagedDataRenderer* entry = list->takeAt(i);
            // What the entry owes is noted before it is deleted; the countdowns follow after the
            // loops, when a report no longer finds the entry in the lists.
            owedStatistics = owedStatistics || entry->IsStatisticsPending();
            owedNearest = owedNearest || entry->IsWaiting();
            delete entry;
        }
    }
    // Done before the countdowns below, as either may report and must not hand out the removed
    // renderer. With no best renderer, the next offer is accepted whatever its distance.
    if (m_bestRenderer == renderer)
        m_bestRenderer = nullptr;
    // The answer of a renderer that went will never come: the others need not wait for it.
    if (owedStatistics)
        CountDownStatistics();
    if (owedNearest)
        CountDownNearest();
}

void ZTwoDimensionDataRenderAggregator::ClearResults()
{
    m_xRanges.clear();
    m_yRanges.clear();
}

// --- Statistics
// ------------------------------------------------------------------------------------

void ZTwoDimensionDataRenderAggregator::SetMode(int requestKind)
{
    m_requestKind = requestKind;
    ClearResults();
    // Set before the first request: an answer may come at once.
    m_statisticsCountdown = m_active.size();
    // The loop runs over a copy, so that moving entries between the lists while requests are made
    // does not disturb the iteration.
    const QList<ZManagedDataRenderer*> entries = m_active;
    for (ZManagedDataRenderer* entry : entries) {
        ZTwoDimensionDataRender* renderer = entry->GetRenderer();
        if (renderer && renderer->ShowRenderer) {
            // The plot area's own request (Scale to Fit, a new measurement) fits the points as
            // they are.
            if (!entry->RequestStatistics(true, requestKind == 1))
                continue;
            // An entry that is ready at once does not call StatisticsArrived, so its ranges are
            // merged here.
            MergeStatistics(entry->XRanges(), entry->YRanges());
        } else {
            entry->RequestStatistics(false);
        }
        // Reached by entries that answered at once or are not wanted; a waiting one has skipped
        // it. With three entries of which one waits, the count stays at 1 until its
        // StatisticsArrived brings it to 0.
        --m_statisticsCountdown;
    }
    // The decrement in the loop does not report by itself. This covers the case that nobody is
    // left to wait for, an empty list included.
    if (m_statisticsCountdown <= 0)
        ReportStatistics();
}

void ZTwoDimensionDataRenderAggregator::StatisticsArrived(const ZManagedDataRenderer* entry)
{
    // Merged before counting down, since the last countdown sends the report and must include
    // these ranges.
    MergeStatistics(entry->XRanges(), entry->YRanges());
    CountDownStatistics();
}

void ZTwoDimensionDataRenderAggregator::CountDownStatistics()
{
    // Tests for exactly zero, so an answer that takes the count below zero does not report again.
    if (--m_statisticsCountdown == 0)
        ReportStatistics();
}

void ZTwoDimensionDataRenderAggregator::MergeStatistics(const ZStatisticsRanges& x,
                                                        const ZStatisticsRanges& y)
{
    MergeStatisticsRange(m_yRanges, y);
    MergeStatisticsRange(m_xRanges, x);
}

void ZTwoDimensionDataRenderAggregator::ReportStatistics()
{
    // The countdown alone does not release the report: an active, visible entry whose statistics
    // are not ready holds it back. Parked entries are not looked at.
    for (const ZManagedDataRenderer* entry : m_active) {
        if (entry->IsStatisticsIncomplete() && entry->GetRenderer() &&
            entry->GetRenderer()->isVisible())
            return;
    }
    if (m_owner && m_user)
        m_user->OnStatisticsReady(m_xRanges, m_yRanges, m_requestKind);
}

// --- Nearest point
// ---------------------------------------------------------------------------------

void ZTwoDimensionDataRenderAggregator::FindNearestPointForHover(
    const QGraphicsSceneHoverEvent* event)
{
    m_bestRenderer = nullptr;
    m_nearestCountdown = m_active.size();
    if (m_active.isEmpty()) {
        ReportNearestPoint();
        return;
    }
    const QList<ZManagedDataRenderer*> entries = m_active;
    for (ZManagedDataRenderer* entry : entries) {
        // An entry that cannot be asked counts as answered. Without an event this holds for every
        // entry, and the last one triggers the report.
        if (!entry->RequestNearestPoint(true, event))
            CountDownNearest();
    }
}

void ZTwoDimensionDataRenderAggregator::FindNearestPoint(const QPointF& scenePosition,
                                                         ZTwoDimensionDataRender* filter)
{
    m_bestRenderer = nullptr;
    QList<ZManagedDataRenderer*> asked;
    // The entries to ask are gathered first, so that the countdown is complete before the first
    // request can be answered.
    for (ZManagedDataRenderer* entry : m_active) {
        if (!filter || entry->IsForRenderer(filter))
            asked.append(entry);
    }
    m_nearestCountdown = asked.size();
    if (asked.isEmpty()) {
        ReportNearestPoint();
        return;
    }
    for (ZManagedDataRenderer* entry : asked) {
        if (!entry->RequestNearestPointAt(true, scenePosition))
            CountDownNearest();
    }
}

void ZTwoDimensionDataRenderAggregator::OfferNearestPoint(
    ZTwoDimensionDataRender* renderer, const ZData::ZFindNearestPointEventArgs& answer,
    int distance)
{
    // Offers of 7, 5 and 5 pixels keep the second: it is nearer than the first, and the third is
    // merely equal. An answer without a renderer is not kept but still counts down.
    if (renderer && (!m_bestRenderer || distance < m_bestDistance)) {
        m_bestRenderer = renderer;
        m_bestDistance = distance;
        m_bestAnswer = answer;
    }
    CountDownNearest();
}

void ZTwoDimensionDataRenderAggregator::CountDownNearest()
{
    if (--m_nearestCountdown == 0)
        ReportNearestPoint();
}

void ZTwoDimensionDataRenderAggregator::ReportNearestPoint()
{
    for (const ZManagedDataRenderer* entry : m_active) {
        if (entry->IsWaiting() && entry->GetRenderer() && entry->GetRenderer()->isVisible())
            return;
    }
    // When the renderer is null, the answer and distance may be left from an earlier request, so
    // the user has to test the renderer before reading them.
    if (m_owner && m_user)
        m_user->OnNearestPointFound(m_bestRenderer, m_bestAnswer, m_bestDistance);
}
