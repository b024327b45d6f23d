// The spectrum plot area's memory of every run's axis ranges, kept in the controller: stored
// when the user zooms or pans, restored when the run is shown again, defaulted by the kind of
// spectrum the first time.
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_repository.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/two_dimension_data_render_aggregator.h"

#include "app/graphs/spec_single_value_renderer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// How far, in pixels of the inset's height, a document's top may lie from the one the label row
// asks for and still stand.
constexpr double kInsetHeldSlack = 2.0;

struct AxisRanges {
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
};

bool GetStored(quint32 run, const QUuid& id, AxisRanges& r)
{
    return SpectrumGraphServices::Get().GetAxisRanges(run, id, r.xMin, r.xMax, r.yMin, r.yMax);
}

bool Store(quint32 run, const QUuid& id, const AxisRanges& r)
{
    return SpectrumGraphServices::Get().StoreAxisRanges(run, id, r.xMin, r.xMax, r.yMin, r.yMax);
}

// Sets the range unless it is already there; a range the axis refuses leaves it as it was.
void SetIfDifferent(ZLinearAxis* axis, double minimum, double maximum)
{
    if (axis && (axis->GetMinimum() != minimum || axis->GetMaximum() != maximum))
        axis->SetRange(minimum, maximum);
}

QUuid SelectorSourceId(ZLinearAxis* axis)
{
    return axis ? axis->CurrentDataToken().EUID() : QUuid();
}

} // namespace

quint32 SpectrometerPlotArea::FindDisplayedRun() const
{
    for (SpectrometerRenderSet* set : SpectrumRenderSets()) {
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
            if (!renderer->ShowRenderer || !renderer->Active)
                continue;
            if (const ZData::IDataInfo* info = DataSetInfoOfToken(renderer->GetDataToken()))
                return quint32(info->GetDataGroupNumber());
        }
    }
    return 0;
}

void SpectrometerPlotArea::StoreRunAxisRanges(quint32 run)
{
    if (m_busy || run == 0)
        return;
    ZLinearAxis* x = GetIndependentAxis();
    QUuid id;
    for (const QList<ZLinearAxis*>* column : {&LeftAxes(), &RightAxes()}) {
        for (ZLinearAxis* axis : *column) {
            if (axis->GetDataSelector())
                id = SelectorSourceId(axis);
            if (id.isNull())
                continue;
            AxisRanges r;
            r.xMin = x ? x->GetMinimum() : 0.0;
            r.xMax = x ? x->GetMaximum() : 0.0;
            r.yMin = axis->GetMinimum();
            r.yMax = axis->GetMaximum();
            Store(run, id, r);
        }
    }
}

void SpectrometerPlotArea::RestoreRunAxisRanges(quint32 run)
{
    m_busy = true;
    ZLinearAxis* x = GetIndependentAxis();
    bool unranged = false;
    bool alone = true;
    for (SpectrometerRenderSet* set : SpectrumRenderSets()) {
        ZLinearAxis* y = set->GetDependentAxis();
        int shown = 0;
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
            if (!renderer->ShowRenderer || !y)
                continue;
            ++shown;
            const QUuid id = renderer->GetDataToken().EUID();
            AxisRanges r;
            if (GetStored(run, id, r)) {
                y->SetRange(r.yMin, r.yMax);
                if (x)
                    x->SetRange(r.xMin, r.xMax);
            } else {
                r.xMin = x ? x->GetMinimum() : 0.0;
                r.xMax = x ? x->GetMaximum() : 0.0;
                r.yMin = y->GetMinimum();
                r.yMax = y->GetMaximum();
                Store(run, id, r);
                const ZData::IDataInfo* data = DataSetInfoOfToken(renderer->GetDataToken());
                unranged = unranged || (data && !data->IsCollecting());
            }
        }
        alone = alone && shown <= 1;
    }
    m_busy = false;
    // A run with no ranges of its own (a time series keeps none) may lie wholly outside the
    // ranges of the run shown before it: once its points are counted, the axes fit it as they
    // fit a new measurement, unless it is already in sight. A run still recording, runs shown
    // side by side and the inset keep the axes as they are.
    if (unranged && alone && !m_tabPageMode && GetAggregator())
        GetAggregator()->BeginRequest(1, &m_fitUnlessWithinAxes);
}

bool SpectrometerPlotArea::StoreDefaultRunAxisRanges(quint32 run, const ZDataToken& token)
{
    ISpectrumGraphServices& services = SpectrumGraphServices::Get();
    if (token.SourceType() != SensorSourceType || !services.HasController() || run == 0)
        return false;
    AxisRanges r;
    SpectrumRanges::DefaultDependentRange(services.MeasurementKind(token), r.yMin, r.yMax);
    SpectrumRanges::DefaultWavelengthRange(r.xMin, r.xMax);
    return Store(run, token.EUID(), r);
}

void SpectrometerPlotArea::ApplyDefaultDependentRange(ZLinearAxis* axis, const ZDataToken& token)
{
    ISpectrumGraphServices& services = SpectrumGraphServices::Get();
    if (!axis || axis == GetIndependentAxis() || !dynamic_cast<SpectrometerLinearAxis*>(axis) ||
        !services.HasController())
        return;
    double minimum = 0.0;
    double maximum = 0.0;
    SpectrumRanges::DefaultDependentRange(services.MeasurementKind(token), minimum, maximum);
    axis->SetRange(minimum, maximum);
}

bool SpectrometerPlotArea::WholeScale(const ZDataToken& token, double& minimum,
                                      double& maximum) const
{
    ISpectrumGraphServices& services = SpectrumGraphServices::Get();
    if (!services.HasController() || token.EUID().isNull())
        return false;
    if (token.SourceType() == SensorSourceType) {
        SpectrumRanges::DefaultDependentRange(services.MeasurementKind(token), minimum, maximum);
        return true;
    }
    double slope = 1.0;
    double intercept = 0.0;
    if (!services.CalculationLine(token.EUID(), slope, intercept) || !std::isfinite(slope) ||
        !std::isfinite(intercept) || slope == 0.0)
        return false;
    // Kind 1 is the absorbance's; every other kind, an intensity's, has the percent scale.
    const int tab = m_host ? m_host->GraphTabType() : -1;
    double low = 0.0;
    double high = 0.0;
    SpectrumRanges::DefaultDependentRange(tab > 0 ? 0 : 1, low, high);
    minimum = std::min((low - intercept) / slope, (high - intercept) / slope);
    maximum = std::max((low - intercept) / slope, (high - intercept) / slope);
    return std::isfinite(minimum) && std::isfinite(maximum) && minimum < maximum;
}

double SpectrometerPlotArea::LabelRowDepth() const
{
    QVector<SpecSingleValueRenderer*> markers{m_valueMarker};
    for (SpectrometerRenderSet* set : SpectrumRenderSets())
        for (SpectrometerTwoDimensionDataRender* renderer : set->SpectrumRenderers())
            markers.append(renderer->GetMarker());
    double depth = 0.0;
    for (const SpecSingleValueRenderer* marker : qAsConst(markers)) {
        if (marker && marker->isVisible())
            depth = std::max(depth, marker->mapRectToParent(marker->LabelBox()).bottom());
    }
    return depth;
}

void SpectrometerPlotArea::ShowWholeScale(ZLinearAxis* axis, const ZDataToken& token)
{
    double minimum = 0.0;
    double maximum = 0.0;
    if (axis && axis != GetIndependentAxis() && WholeScale(token, minimum, maximum) &&
        (axis->GetMinimum() != minimum || axis->GetMaximum() != maximum))
        axis->SetRange(minimum, maximum);
}

void SpectrometerPlotArea::ShowRecordingScale()
{
    ZLinearAxis* y = GetLeftAxis(0);
    if (y)
        ShowWholeScale(y, y->CurrentDataToken());
    // A run's time starts at 0 s: the axis starts there, whatever it showed before (the -1 s
    // that an axis without data takes would stay in front of every run recorded).
    if (ZLinearAxis* x = GetIndependentAxis()) {
        const double minimum = 0.0;
        const double maximum = std::max(x->GetMaximum(), 10.0);
        if (x->GetMinimum() != minimum || x->GetMaximum() != maximum)
            x->SetRange(minimum, maximum);
    }
}

void SpectrometerPlotArea::RaiseInsetScaleBelowLabel()
{
    ZLinearAxis* y = GetLeftAxis(0);
    if (m_showAxes || !y || !m_insetScaleKnown)
        return;
    double maximum = m_insetScaleMaximum;
    const double depth = LabelRowDepth() + 2.0;
    const double height = m_spectrumDataArea.rect().height();
    if (depth > 2.0 && height > 2.0 * depth)
        maximum += (m_insetScaleMaximum - m_insetScaleMinimum) * depth / (height - depth);
    // A document's top stands while it clears the label row within a pixel or two: worked out
    // again from the inset's height while the document opens (the inset is laid out more than
    // once on the way) it would move a little at every open and save. Further from it (the
    // document's top leaves the label over the data, or the scale below changed), the top is
    // worked out afresh and the document's is let go.
    if (m_insetHeldKnown) {
        const double slack =
            height > 0.0 ? kInsetHeldSlack * (maximum - m_insetScaleMinimum) / height : 0.0;
        if (m_insetHeldMinimum == m_insetScaleMinimum &&
            std::fabs(m_insetHeldMaximum - maximum) <= slack)
            maximum = m_insetHeldMaximum;
        else
            m_insetHeldKnown = false;
    }
    if (y->GetMinimum() == m_insetScaleMinimum && y->GetMaximum() == maximum)
        return;
    m_raisingInsetScale = true;
    y->SetRange(m_insetScaleMinimum, maximum);
    m_raisingInsetScale = false;
}

void SpectrometerPlotArea::OnAxisScaleChanged(ZLinearAxis* axis)
{
    ZPlotArea::OnAxisScaleChanged(axis);
    // The inset's own view of its ranges: neither stored nor taken as its scale.
    if (m_raisingInsetScale)
        return;
    StoreRunAxisRanges(FindDisplayedRun());
    if (!m_showAxes && axis && axis == GetLeftAxis(0)) {
        m_insetScaleMinimum = axis->GetMinimum();
        m_insetScaleMaximum = axis->GetMaximum();
        m_insetScaleKnown = true;
        RaiseInsetScaleBelowLabel();
    }
}

void SpectrometerPlotArea::OnAxisGeometryChanged(ZLinearAxis* axis)
{
    ZPlotArea::OnAxisGeometryChanged(axis);
    // The label row takes another share of a data area of another height.
    RaiseInsetScaleBelowLabel();
}

void SpectrometerPlotArea::OnAxisTranslated(ZLinearAxis* axis)
{
    ZPlotArea::OnAxisTranslated(axis);
    StoreRunAxisRanges(FindDisplayedRun());
}

void SpectrometerPlotArea::FitValuesAsTheyCome()
{
    FollowComingValues();
    ScheduleFitOfComingValues();
}

void SpectrometerPlotArea::FollowComingValues()
{
    ForgetComingBundles();
    if (!m_followingComingValues) {
        m_followingComingValues = true;
        // The end of the run is announced once the repository has closed it: what it completes
        // then may reach no bundle this graph watches (a bundle made afresh since).
        m_runEnds = ZDataRepository::Instance();
        if (m_runEnds)
            m_runEnds->SecondDataCollectionEvent.AddDelegate(this,
                                                             &SpectrometerPlotArea::OnRunEnded);
    }
    for (SpectrometerRenderSet* set : SpectrumRenderSets()) {
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
            ZData::IDataBundle* bundle = renderer->GetBundle();
            if (!renderer->ShowRenderer || !bundle || m_comingValues.contains(bundle))
                continue;
            m_comingValues.append(bundle);
            bundle->BundleDataChanged.AddDelegate(this, &SpectrometerPlotArea::OnComingValues);
            bundle->DataBundleDeleted.AddDelegate(this, &SpectrometerPlotArea::OnComingValuesDeleted);
        }
    }
}

void SpectrometerPlotArea::OnComingValues(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&)
{
    ScheduleFitOfComingValues();
}

void SpectrometerPlotArea::OnRunEnded(ZData::IRepository&, ZData::DataCollectionEventArgs& args)
{
    if (args.recordingState == 0)
        ScheduleFitOfComingValues();
}

void SpectrometerPlotArea::ScheduleFitOfComingValues()
{
    // While a run records, the axes take in its new points themselves (where the graph follows
    // them); the fit waits for the run's end. The values come in parts, and the fit is asked for
    // once the parts of one turn of the event loop are in.
    if (m_comingValuesFitScheduled || m_tabPageMode)
        return;
    m_comingValuesFitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_comingValuesFitScheduled = false;
        ZDataRepository* repository = ZDataRepository::Instance();
        // Still recording: the run's end asks again.
        if (!m_followingComingValues || !GetAggregator() ||
            (repository && repository->IsCollecting()))
            return;
        // The bundles shown now, some perhaps made since the last look (a page or a caption
        // shown again), are the ones whose values may still come.
        FollowComingValues();
        GetAggregator()->BeginRequest(1, &m_fitUnlessWithinAxes);
    });
}

void SpectrometerPlotArea::OnComingValuesDeleted(ZData::IDataBundle& bundle,
                                                 ZData::ZDataBundleDeletedEventArgs&)
{
    m_comingValues.removeAll(&bundle);
}

void SpectrometerPlotArea::ForgetComingBundles()
{
    for (ZData::IDataBundle* bundle : qAsConst(m_comingValues)) {
        bundle->BundleDataChanged.RemoveDelegate(this, &SpectrometerPlotArea::OnComingValues);
        bundle->DataBundleDeleted.RemoveDelegate(this, &SpectrometerPlotArea::OnComingValuesDeleted);
    }
    m_comingValues.clear();
}

void SpectrometerPlotArea::StopFollowingComingValues()
{
    ForgetComingBundles();
    // A repository made since (a program started again) never heard of this graph.
    if (m_runEnds && m_runEnds == ZDataRepository::Instance())
        m_runEnds->SecondDataCollectionEvent.RemoveDelegate(this,
                                                            &SpectrometerPlotArea::OnRunEnded);
    m_runEnds = nullptr;
    m_followingComingValues = false;
}

void SpectrometerPlotArea::RenderSetSingleInputAdded(ZRenderSet* set, const ZDataToken& token)
{
    // The same runs in another measurement: their values may still be coming too.
    if (m_followingComingValues)
        FollowComingValues();
    quint32 run = 0;
    QUuid runId;
    if (m_host && m_host->FindRunOfToken(token, run, runId))
        m_host->ShowRunMarker(run, runId);

    auto* spectrumSet = dynamic_cast<SpectrometerRenderSet*>(set);
    const quint32 shownRun = spectrumSet ? spectrumSet->GetRunNumber() : 0;
    ZLinearAxis* y = spectrumSet ? spectrumSet->GetDependentAxis() : nullptr;
    if (shownRun != 0 && y) {
        AxisRanges r;
        if (GetStored(shownRun, token.EUID(), r)) {
            m_busy = true;
            y->SetRange(r.yMin, r.yMax);
            m_busy = false;
        } else {
            StoreDefaultRunAxisRanges(shownRun, token);
            if (!GetStored(shownRun, token.EUID(), r)) {
                ZLinearAxis* x = GetIndependentAxis();
                r.yMin = y->GetMinimum();
                r.yMax = y->GetMaximum();
                r.xMin = x ? x->GetMinimum() : 0.0;
                r.xMax = x ? x->GetMaximum() : 0.0;
            }
            if (token.SourceType() == SensorSourceType)
                Store(shownRun, token.EUID(), r);
        }
    }
    // The inset neither rescales itself nor can be zoomed: the measurement it now shows takes
    // the run's stored ranges, or its own default ones, else it could lie wholly outside the
    // ranges of the measurement before.
    if (y && !m_showAxes) {
        AxisRanges r;
        if (shownRun != 0 && GetStored(shownRun, token.EUID(), r)) {
            m_busy = true;
            y->SetRange(r.yMin, r.yMax);
            m_busy = false;
        } else {
            ApplyDefaultDependentRange(y, token);
        }
    }
    if (m_tabPageMode || !GetAggregator())
        return;
    // What a run being recorded holds so far is a moment of it: axes fitted to that would lose
    // every value that comes after. The dependent axis takes the whole scale of its measurement
    // instead, as a run begins on.
    ZDataRepository* repository = ZDataRepository::Instance();
    if (repository && repository->IsCollecting()) {
        ShowWholeScale(y, token);
        return;
    }
    GetAggregator()->BeginRequest(1, this);
}

void SpectrometerPlotArea::ApplyAvailableDataSet(const ZAvailableDataSetListItem& item, bool show,
                                                 const QUuid& sourceId)
{
    StopFollowingComingValues();
    SetBehaviorWhenNewDataSetAdded(2);
    const QList<SpectrometerRenderSet*> sets = SpectrumRenderSets();
    for (SpectrometerRenderSet* set : sets)
        set->ApplyAvailableDataSetItem(item, show, sourceId);
    if (!show)
        return;
    ZLinearAxis* x = GetIndependentAxis();
    for (SpectrometerRenderSet* set : sets) {
        const quint32 run = set->GetRunNumber();
        const QUuid id = set->InputTokens().isEmpty() ? QUuid() : set->InputTokens().first().EUID();
        int shown = 0;
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers())
            shown += renderer->ShowRenderer ? 1 : 0;
        if (shown > 1)
            return;
        ZLinearAxis* y = set->GetDependentAxis();
        AxisRanges r;
        if (GetStored(run, id, r)) {
            SetIfDifferent(y, r.yMin, r.yMax);
            SetIfDifferent(x, r.xMin, r.xMax);
        } else if (run != 0 && y) {
            // A run being recorded has no ranges of its own yet: it begins on its measurement's
            // whole scale, not on the ranges last fitted to another run.
            ZDataRepository* repository = ZDataRepository::Instance();
            if (repository && repository->IsCollecting() && m_showAxes && !m_tabPageMode &&
                !set->InputTokens().isEmpty()) {
                m_busy = true;
                ShowWholeScale(y, set->InputTokens().first());
                m_busy = false;
            }
            r.xMin = x ? x->GetMinimum() : 0.0;
            r.xMax = x ? x->GetMaximum() : 0.0;
            if (RightAxes().contains(y)) {
                AxisRanges left;
                if (GetStored(run, SelectorSourceId(GetLeftAxis(0)), left)) {
                    r.xMin = left.xMin;
                    r.xMax = left.xMax;
                }
            }
            r.yMin = y->GetMinimum();
            r.yMax = y->GetMaximum();
            Store(run, id, r);
        }
    }
}

bool SpectrometerPlotArea::ShownDataWithinAxes() const
{
    // A line along the top or bottom edge is drawn half cut off: values there count as outside
    // (the axes that followed them as they came put them right at the edge when the scale
    // changed much at once). At the ends of the x axis a line is whole.
    const auto within = [](const ZStatisticsRanges& range, const ZLinearAxis* axis, int edge) {
        if (range.size() < 2 || !range.at(0).IsValid() || !range.at(1).IsValid() || !axis)
            return true;
        const double inset = std::abs(axis->PixelsToValueSpan(edge));
        const double lowest = std::min(axis->GetMinimum(), axis->GetMaximum()) + inset;
        const double highest = std::max(axis->GetMinimum(), axis->GetMaximum()) - inset;
        return range.at(0).ToDouble() >= lowest && range.at(1).ToDouble() <= highest;
    };
    const ZLinearAxis* x = GetIndependentAxis();
    for (SpectrometerRenderSet* set : SpectrumRenderSets()) {
        const ZTwoDimensionDataRenderAggregator* counted = set->GetRendererAggregator();
        if (counted && (!within(counted->XRanges(), x, 0) ||
                        !within(counted->YRanges(), set->GetDependentAxis(), 2)))
            return false;
    }
    return true;
}

void SpectrometerPlotArea::FitUnlessWithinAxes::OnAggregatedStatistics(
    ZRenderSetAggregator* aggregator, const ZStatisticsRanges& firstExtent,
    const ZStatisticsRanges& secondExtent, bool final, int requestKind)
{
    if (!m_area->ShownDataWithinAxes())
        m_area->ZPlotArea::OnAggregatedStatistics(aggregator, firstExtent, secondExtent, final,
                                                  requestKind);
}
