// The render set's aggregator of renderers: entries, requests and reports.
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

#include "graph/framework/render/two_dimension_data_render.h"

ZManagedDataRenderer::ZManagedDataRenderer(ZTwoDimensionDataRender* renderer,
                                           ZData::IDataBundle* bundle)
    : m_renderer(renderer), m_bundle(bundle)
{
    m_x.inputIndex = 0;
    m_y.inputIndex = 1;
}

ZManagedDataRenderer::~ZManagedDataRenderer() = default;

bool ZManagedDataRenderer::RequestStatistics(bool wanted)
{
    m_x.complete = wanted;
    m_y.complete = wanted;
    if (!wanted)
        return false;
    // The bundle's statistics reach an entry through the bundle's statistics events, which
    // entries do not follow yet: until then a shown renderer's answer stays outstanding.
    m_x.complete = false;
    m_y.complete = false;
    m_waiting = false;
    return false;
}

void ZManagedDataRenderer::ClearStatistics()
{
    m_x.complete = false;
    m_y.complete = false;
}

ZTwoDimensionDataRenderAggregator::ZTwoDimensionDataRenderAggregator(
    ITwoDimensionDataRenderAggregatorOwner* owner, ZRenderSet* renderSet)
    : m_renderSet(renderSet)
{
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
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->IsForRenderer(renderer))
            return i;
    }
    return -1;
}

void ZTwoDimensionDataRenderAggregator::ActivateRenderer(ZTwoDimensionDataRender* renderer)
{
    if (!renderer || !renderer->GetBundle() || IndexIn(m_active, renderer) >= 0)
        return;
    const int parked = IndexIn(m_parked, renderer);
    if (parked >= 0) {
        m_active.append(m_parked.takeAt(parked));
        return;
    }
    m_active.append(new ZManagedDataRenderer(renderer, renderer->GetBundle()));
}

void ZTwoDimensionDataRenderAggregator::DeactivateRenderer(ZTwoDimensionDataRender* renderer)
{
    const int active = IndexIn(m_active, renderer);
    if (active >= 0)
        m_parked.append(m_active.takeAt(active));
}

void ZTwoDimensionDataRenderAggregator::RemoveRenderer(ZTwoDimensionDataRender* renderer)
{
    for (QList<ZManagedDataRenderer*>* list : {&m_active, &m_parked}) {
        for (int i = list->size() - 1; i >= 0; --i) {
            if (list->at(i)->IsForRenderer(renderer))
                delete list->takeAt(i);
        }
    }
}

void ZTwoDimensionDataRenderAggregator::ClearResults()
{
    m_xRanges.clear();
    m_yRanges.clear();
}

void ZTwoDimensionDataRenderAggregator::SetMode(int requestKind)
{
    m_requestKind = requestKind;
    ClearResults();
    // Set before the first request: an answer may come at once.
    m_statisticsCountdown = m_active.size();
    const QList<ZManagedDataRenderer*> entries = m_active;
    for (ZManagedDataRenderer* entry : entries) {
        ZTwoDimensionDataRender* renderer = entry->GetRenderer();
        if (renderer && renderer->ShowRenderer) {
            if (!entry->RequestStatistics(true))
                continue;
            MergeStatistics(entry->XRanges(), entry->YRanges());
        } else {
            entry->RequestStatistics(false);
        }
        --m_statisticsCountdown;
    }
    if (m_statisticsCountdown <= 0)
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
    for (const ZManagedDataRenderer* entry : m_active) {
        if (entry->IsStatisticsIncomplete() && entry->GetRenderer() &&
            entry->GetRenderer()->isVisible())
            return;
    }
    if (m_owner && m_user)
        m_user->OnStatisticsReady(m_xRanges, m_yRanges, m_requestKind);
}

void ZTwoDimensionDataRenderAggregator::FindNearestPoint(const QPointF&,
                                                         ZTwoDimensionDataRender* filter)
{
    m_bestRenderer = nullptr;
    m_bestDistance = 0;
    m_bestAnswer = ZData::ZFindNearestPointEventArgs();
    int asked = 0;
    for (const ZManagedDataRenderer* entry : m_active) {
        if (!filter || entry->IsForRenderer(filter))
            ++asked;
    }
    // The bundles' nearest-point searches answer through their events, which entries do not
    // follow yet; only a request without anybody to ask completes.
    m_nearestCountdown = asked;
    if (asked == 0)
        ReportNearestPoint();
}

void ZTwoDimensionDataRenderAggregator::ReportNearestPoint()
{
    for (const ZManagedDataRenderer* entry : m_active) {
        if (entry->IsWaiting() && entry->GetRenderer() && entry->GetRenderer()->isVisible())
            return;
    }
    if (m_owner && m_user)
        m_user->OnNearestPointFound(m_bestRenderer, m_bestAnswer, m_bestDistance);
}
