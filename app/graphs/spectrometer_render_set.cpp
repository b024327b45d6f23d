// The spectrum render set.
#include "app/graphs/spectrometer_render_set.h"

#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/data_source_types.h"
#include "foundation/data_token.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/render/curve_fit_display_item.h"
#include "graph/tools/data_selector_item.h"

#include <QDomElement>

namespace {

bool IsWholeMeasurementToken(const ZDataToken& token)
{
    return !token.EUID().isNull() && token.DataSetID().isNull();
}

// The token's source type, or its data source's when the token does not carry one.
int SourceTypeOf(const ZDataToken& token)
{
    if (token.SourceType() > 0)
        return token.SourceType();
    const ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(token.EUID());
    return source ? source->GetSourceType() : 0;
}

void SetRendererShown(ZTwoDimensionDataRender* renderer, bool shown)
{
    if (renderer->ShowRenderer == shown)
        return;
    renderer->ShowRenderer = shown;
    renderer->OnShowRendererChanged();
}

void SetRendererActive(ZTwoDimensionDataRender* renderer, bool active)
{
    renderer->Active = active;
    renderer->OnActiveChanged();
}

void HideMarker(ZTwoDimensionDataRender* renderer)
{
    if (auto* spectrum = dynamic_cast<SpectrometerTwoDimensionDataRender*>(renderer)) {
        if (spectrum->GetMarker())
            spectrum->GetMarker()->hide();
    }
}

void ShowMarkerIfWanted(ZTwoDimensionDataRender* renderer)
{
    if (auto* spectrum = dynamic_cast<SpectrometerTwoDimensionDataRender*>(renderer))
        spectrum->ShowMarkerIfWanted();
}

ICurveFitDisplayItem* LinearFitOf(const ZTwoDimensionDataRender* renderer)
{
    for (ICurveFitDisplayItem* fit : renderer->CurveFits()) {
        if (fit->GetCurveFitType() == 1)
            return fit;
    }
    return nullptr;
}

} // namespace

SpectrometerRenderSet::SpectrometerRenderSet(SpectrometerPlotArea* plotArea,
                                             ZRenderSetAggregator* aggregator, bool pointMode,
                                             ZGraphVisualLayerer* layerer, bool secondary,
                                             int smoothingSpan)
    : ZRenderSet(plotArea, aggregator), m_pointMode(pointMode), m_layerer(layerer),
      m_secondary(secondary), m_smoothingSpan(smoothingSpan), m_spectrumPlotArea(plotArea)
{
}

QList<SpectrometerTwoDimensionDataRender*> SpectrometerRenderSet::SpectrumRenderers() const
{
    QList<SpectrometerTwoDimensionDataRender*> result;
    for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
        if (auto* spectrum = dynamic_cast<SpectrometerTwoDimensionDataRender*>(renderer))
            result.append(spectrum);
    }
    return result;
}

int SpectrometerRenderSet::GetOwnerKind() const
{
    ZLinearAxis* axis = GetDependentAxis();
    auto* selector =
        axis ? dynamic_cast<ZDataSelectorGraphicsItem*>(axis->GetDataSelector()) : nullptr;
    if (selector && !selector->GetCaptionText().isEmpty() &&
        SourceTypeOf(GetPrimaryInputToken()) == SensorSourceType)
        return 5;
    return 1;
}

// --- Data ---------------------------------------------------------------------------------------

ZData::IDataBundle* SpectrometerRenderSet::CreateDataBundle()
{
    // Each spectrum arrives as one burst; the curve shows the newest whole spectrum.
    ZData::IDataBundle* bundle = ZRenderSet::CreateDataBundle();
    if (!bundle)
        return nullptr;
    bundle->SetBurstMode(1);
    return bundle;
}

ZTwoDimensionDataRender*
SpectrometerRenderSet::CreateRenderer(QGraphicsItem* parent, ZData::IDataBundle* bundle,
                                      ZLinearAxis* xAxis, ZLinearAxis* yAxis,
                                      IRenderSetPlotArea* plotArea, bool keepDefaults, bool shown)
{
    if (m_spectrumPlotArea && m_spectrumPlotArea->GetBehaviorWhenNewDataSetAdded() == 1) {
        for (ZTwoDimensionDataRender* renderer : GetRenderers())
            SetRendererShown(renderer, false);
    }
    PairWithOwnStandards(bundle);
    if (!bundle || !bundle->AreAllInputSourcesReady()) {
        if (bundle)
            GraphDataServices().ReleaseDataBundle(bundle);
        return nullptr;
    }
    // Only spectra arrive as bursts: a series over time gains one point per sample, and in
    // burst mode those appends would never be announced to the curve.
    ZDataToken independent;
    bundle->GetInputToken(independent, 0);
    qint32 independentType = independent.SourceType();
    if (independentType == 0)
        independentType = GetIndependentToken().SourceType();
    if (independentType != 0 && !IsWavelengthSourceType(independentType))
        bundle->SetBurstMode(0);
    auto* renderer = new SpectrometerTwoDimensionDataRender(parent, bundle, this, xAxis, yAxis,
                                                            plotArea, GetRendererAggregator(),
                                                            shown, m_pointMode, m_layerer);
    if (!keepDefaults) {
        if (ZDataRenderBasicProperties* appearance =
                plotArea ? plotArea->GetAppearanceTemplate() : nullptr)
            renderer->SetFont(appearance->GetFont());
        if (xAxis)
            bundle->SetInputUnit(0, xAxis->GetAdapterUnitType());
        if (yAxis)
            bundle->SetInputUnit(1, yAxis->GetAdapterUnitType());
        ZData::IDataBundle* axisBundle = yAxis ? yAxis->GetDataBundle() : nullptr;
        AdapterChangeRequest quickCalc;
        if (axisBundle && axisBundle->GetInputAdapterOption(
                              1, AdapterChangeRequest::QuickCalcAdapterType, quickCalc)) {
            quickCalc.kind = AdapterChangeRequest::Set;
            bundle->SetInputAdapterOption(1, quickCalc);
        }
    }
    if (m_smoothingSpan != 0) {
        renderer->DataSmoothingSpan = m_smoothingSpan;
        renderer->OnDataSmoothingSpanChanged();
    }
    if (m_secondary) {
        renderer->LineThicknessSetting = 1;
        renderer->OnLineThicknessSettingChanged();
    }
    return renderer;
}

void SpectrometerRenderSet::PairWithOwnStandards(ZData::IDataBundle* bundle)
{
    if (!bundle)
        return;
    ZDataToken independent;
    ZDataToken readings;
    bundle->GetInputToken(independent, 0);
    bundle->GetInputToken(readings, 1);
    if (independent.EUID().isNull() || readings.DataSetID().isNull())
        return;
    const ZDataToken standards = SpectrumGraphServices::Get().StandardsTokenFor(readings);
    // Only a graph drawn against the known concentrations: another x (time, wavelength) stays.
    if (standards.EUID() != independent.EUID() || standards.DataSetID().isNull() ||
        standards.DataSetID() == independent.DataSetID())
        return;
    ZDataToken paired = standards;
    paired.SetUnitType(independent.UnitType());
    bundle->SetInputToken(0, paired);
}

void SpectrometerRenderSet::PairRenderersWithOwnStandards()
{
    for (ZTwoDimensionDataRender* renderer : GetRenderers())
        PairWithOwnStandards(renderer->GetBundle());
}

void SpectrometerRenderSet::SetPlotArea(IRenderSetPlotArea* plotArea)
{
    ZRenderSet::SetPlotArea(plotArea);
    PairRenderersWithOwnStandards();
}

void SpectrometerRenderSet::SetIndependentMeasurement(const ZDataToken& token, bool applyToAxis)
{
    ZRenderSet::SetIndependentMeasurement(token, applyToAxis);
    PairRenderersWithOwnStandards();
}

ZTwoDimensionDataRender* SpectrometerRenderSet::AddRendererForToken(const ZDataToken& token,
                                                                    bool shown)
{
    ZTwoDimensionDataRender* renderer = ZRenderSet::AddRendererForToken(token, shown);
    if (renderer)
        SetRendererActive(renderer, false);
    return renderer;
}

// A page's graph moves on only to the runs recorded on that page: the spectra of a concentration
// run are not the solution's on Analyze Solution, nor is a concentration run the run of the Time
// page, though they are data sets of the same measurements.
bool SpectrometerRenderSet::FollowsNewRun(qint32) const
{
    ISpectrometerPlotAreaHost* host = m_spectrumPlotArea ? m_spectrumPlotArea->GetHost() : nullptr;
    const int page = host ? host->GraphPageType() : -1;
    if (page < 0)
        return true;
    const int recording = SpectrumGraphServices::Get().RecordingPage();
    return recording < 0 || recording == page;
}

// A page builds its graph with the measurement it shows first (Time's absorbance) before a
// document is read into it. Kept, that measurement stayed the set's first input after the
// document's own (a run's concentration), and the next run recorded named the axis after it
// while the concentrations were drawn.
void SpectrometerRenderSet::Restore(const QDomNode& parent)
{
    if (!parent.firstChildElement(QStringLiteral("ZRenderSet")).isNull())
        RemoveAllInputs();
    ZRenderSet::Restore(parent);
    // A document may have kept the readings against another group's concentrations.
    PairRenderersWithOwnStandards();
}

void SpectrometerRenderSet::HideRenderersOfSource(const QUuid& sourceId)
{
    for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
        if (renderer->GetDataToken().EUID() == sourceId)
            SetRendererShown(renderer, false);
    }
}

void SpectrometerRenderSet::ShowRenderersOfMeasurement(ZData::IDataMeasurement* measurement,
                                                       bool shown)
{
    if (!measurement)
        return;
    for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
        const ZData::IDataInfo* info = DataSetInfoOfToken(renderer->GetDataToken());
        if (info && info->GetDataMeasurement() == measurement)
            SetRendererShown(renderer, shown);
    }
}

void SpectrometerRenderSet::AddDataWithSelection(const ZDataToken& token, bool addRenderers,
                                                 bool useSelection, const DataSetItems& selection,
                                                 bool)
{
    if (token.EUID().isNull())
        return;
    ZDataToken whole = token;
    whole.SetDataSetID(QUuid());
    const bool shownWhole = IsWholeMeasurementToken(token) && ContainsDataToken(token);
    if (!shownWhole && ContainsDataToken(whole)) {
        if (m_spectrumPlotArea && m_spectrumPlotArea->GetBehaviorWhenNewDataSetAdded() == 1)
            HideRenderersOfSource(token.EUID());
        if (ZTwoDimensionDataRender* renderer = FindRenderer(token)) {
            SetRendererShown(renderer, true);
            ShowMarkerIfWanted(renderer);
        } else {
            AddRendererForToken(token, true);
        }
    } else if (!shownWhole) {
        if (AddInput(token) && GetPlotArea())
            GetPlotArea()->RenderSetInputAdded(this, token);
        RefreshDataTokens();
        const int type = SourceTypeOf(token);
        if (addRenderers && (type == SensorSourceType || type == UserEnteredSourceType ||
                             type == CalculationSourceType))
            AddRenderersForDataSets(token, useSelection, useSelection ? selection : DataSetItems());
        if (InputTokens().size() == 1 && GetPlotArea())
            GetPlotArea()->RenderSetSingleInputAdded(this, token);
        if (ZData::IDataMeasurement* measurement =
                GraphDataServices().FindMeasurement(token.EUID()))
            SubscribeMeasurement(measurement);
    }
    if (m_spectrumPlotArea && m_spectrumPlotArea->GetAutoScalingBehaviorWhenNewDataSetAdded() != 0)
        SetAggregatorMode(2);
}

void SpectrometerRenderSet::AddRenderersForDataSets(const ZDataToken& token, bool useSelection,
                                                    const DataSetItems& selection)
{
    ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(token.EUID());
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(token.EUID());
    ISpectrumGraphServices& services = SpectrumGraphServices::Get();
    const bool whole = IsWholeMeasurementToken(token);
    const bool tabPage = m_spectrumPlotArea && m_spectrumPlotArea->IsTabPageMode();
    const int behaviour =
        m_spectrumPlotArea ? m_spectrumPlotArea->GetBehaviorWhenNewDataSetAdded() : 1;

    // The runs of the measurement that the user picked; true when one was made.
    const auto addSelected = [&](const QList<ZData::IDataInfo*>& sets) {
        int added = 0;
        for (const ZAvailableDataSetListItem& item : selection) {
            for (ZData::IDataInfo* set : sets) {
                if (set->GetDataSetID() == item.id) {
                    AddRendererForToken(set->GetDataToken(), true);
                    ++added;
                }
            }
        }
        if (added > 0 && m_spectrumPlotArea)
            m_spectrumPlotArea->SetBehaviorWhenNewDataSetAdded(2);
        return added > 0;
    };

    if (dynamic_cast<ZData::ISingleValueDataSource*>(source)) {
        AddRendererForToken(token, true);
    } else if (measurement) {
        const bool controller = services.HasController();
        const bool concentration = controller && services.IsConcentrationPage();
        QList<ZData::IDataInfo*> sets;
        bool done = false;
        if (whole && concentration) {
            CollectShowableDataSets(token, sets);
            done = sets.isEmpty() || (useSelection && addSelected(sets));
        }
        if (!done && (!whole || !controller || concentration)) {
            bool shown = tabPage;
            for (const ZAvailableDataSetListItem& item : selection)
                shown = shown || (!token.DataSetID().isNull() && token.DataSetID() == item.id);
            AddRendererForToken(token, shown);
        } else if (!done) {
            CollectShowableDataSets(token, sets);
            if (!sets.isEmpty()) {
                if (useSelection) {
                    if (!addSelected(sets))
                        AddRenderersForDataSets(token, false, DataSetItems());
                } else if (behaviour == 1) {
                    AddRendererForToken(sets.last()->GetDataToken(), true);
                } else if (behaviour == 2) {
                    for (ZData::IDataInfo* set : sets)
                        AddRendererForToken(set->GetDataToken(), true);
                }
            }
        }
    }
    if (m_spectrumPlotArea && m_spectrumPlotArea->GetAutoScalingBehaviorWhenNewDataSetAdded() != 0)
        SetAggregatorMode(2);
}

void SpectrometerRenderSet::RequestMeasurementChange(ZLinearAxis*, const ZDataToken& to,
                                                     const ZDataToken&)
{
    SpectrometerPlotArea* plotArea = m_spectrumPlotArea;
    if (!plotArea || !GetPlotArea())
        return;
    const int behaviour = plotArea->GetBehaviorWhenNewDataSetAdded();

    // The first spectrum shown fixes the graph's x measurement.
    if (plotArea->GetIndependentToken().EUID().isNull()) {
        if (ZData::IDataBundle* bundle = CreateDataBundle()) {
            bundle->SetInputToken(1, to);
            bundle->ChooseIndependentInput();
            ZDataToken x;
            bundle->GetInputToken(x, 0);
            GraphDataServices().ReleaseDataBundle(bundle);
            plotArea->SetIndependentMeasurement(x);
            SetIndependentMeasurement(x, true);
        }
    }
    if (ZLinearAxis* axis = GetDependentAxis())
        axis->ApplyMeasurement(to);

    DataSetItems selection;
    const bool selected = plotArea->CollectDataSetSelection(selection);
    RefreshInputs();
    DeleteAllRenderers();
    RemoveAllInputs();
    AddDataWithSelection(to, selected, selected, selection, false);

    plotArea->SetBehaviorWhenNewDataSetAdded(behaviour);
    plotArea->RenderSetSingleInputAdded(this, to);
    if (!selected)
        plotArea->ApplyDefaultDependentRange(GetDependentAxis(), to);
}

void SpectrometerRenderSet::ChangeCurveFit(int fitType, bool, bool)
{
    for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
        if (LinearFitOf(renderer)) {
            renderer->RemoveCurveFit(1);
        } else if (renderer->ShowRenderer) {
            if (auto* spectrum = dynamic_cast<SpectrometerTwoDimensionDataRender*>(renderer))
                spectrum->ToggleCurveFit(fitType, 0, true);
        }
    }
}

void SpectrometerRenderSet::SetShowAllRenderers(bool show)
{
    for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
        if (show)
            renderer->FitToDataArea();
        renderer->SetSavedVisibility(renderer->ShowRenderer);
        renderer->SetSavedActivity(renderer->Active);
        SetRendererShown(renderer, show);
        if (m_spectrumPlotArea)
            m_spectrumPlotArea->RebindToolsToData(renderer->GetDataToken());
    }
}

// --- Runs ---------------------------------------------------------------------------------------

bool SpectrometerRenderSet::ShowOnlyRun(const QUuid& runId)
{
    bool matched = false;
    for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
        ICurveFitDisplayItem* fit = LinearFitOf(renderer);
        const bool fitShown = fit && fit->IsCurveFitShown();
        if (!runId.isNull() && renderer->GetDataToken().DataSetID() == runId) {
            matched = true;
            // A curve that moved on to this run from another solution's drew that solution's
            // standards.
            PairWithOwnStandards(renderer->GetBundle());
            SetRendererShown(renderer, true);
            SetRendererActive(renderer, true);
            renderer->ShowCurveFits = fitShown;
            renderer->OnShowCurveFitsChanged();
        } else {
            SetRendererShown(renderer, false);
            renderer->ShowCurveFits = false;
            renderer->OnShowCurveFitsChanged();
            if (fitShown)
                fit->SetCurveFitShown(true);
        }
    }
    return matched;
}

SpectrometerTwoDimensionDataRender* SpectrometerRenderSet::FindRendererForItem(
    const ZDataToken& token, const ZAvailableDataSetListItem& item, const QUuid& sourceId) const
{
    const QUuid source = sourceId.isNull() ? token.EUID() : sourceId;
    for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
        const ZDataToken data = renderer->GetDataToken();
        if (data.EUID() != source)
            continue;
        QString name;
        if (!GraphDataServices().GetDataSetName(name, data))
            name = QStringLiteral("Unknown Specific Data Set");
        if (name == item.name)
            return dynamic_cast<SpectrometerTwoDimensionDataRender*>(renderer);
    }
    return nullptr;
}

void SpectrometerRenderSet::ApplyAvailableDataSetItem(const ZAvailableDataSetListItem& item,
                                                      bool show, const QUuid& sourceId)
{
    if (!show) {
        for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
            if (renderer->GetDataToken().DataSetID() != item.id)
                continue;
            SetRendererShown(renderer, false);
            HideMarker(renderer);
            SetRendererActive(renderer, false);
        }
        return;
    }
    const QList<ZDataToken> tokens = InputTokens();
    for (const ZDataToken& token : tokens) {
        SpectrometerTwoDimensionDataRender* renderer = FindRendererForItem(token, item, sourceId);
        if (renderer && renderer->GetDataToken().DataSetID() == item.id) {
            SetRendererShown(renderer, true);
            renderer->ShowMarkerIfWanted();
        } else if (!renderer) {
            const QUuid source = sourceId.isNull() ? token.EUID() : sourceId;
            const int unit = GetDependentAxis() ? GetDependentAxis()->GetAdapterUnitType() : -1;
            const ZDataToken found =
                GraphDataServices().GetDataSetTokenByName(source, item.name, unit);
            if (!found.EUID().isNull() && !found.DataSetID().isNull() &&
                found.DataSetID() == item.id) {
                if (ZTwoDimensionDataRender* made = AddRendererForToken(found, false)) {
                    SetRendererShown(made, true);
                    ShowMarkerIfWanted(made);
                }
            }
        }
    }
    if (m_spectrumPlotArea && m_spectrumPlotArea->GetBehaviorWhenNewDataSetAdded() == 1) {
        for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
            if (renderer->GetDataToken().DataSetID() != item.id && renderer->ShowRenderer) {
                SetRendererShown(renderer, false);
                HideMarker(renderer);
            }
        }
    }
}

quint32 SpectrometerRenderSet::GetRunNumber() const
{
    for (ZTwoDimensionDataRender* renderer : GetRenderers()) {
        if (!renderer->ShowRenderer || !renderer->Active)
            continue;
        if (const ZData::IDataInfo* info = DataSetInfoOfToken(renderer->GetDataToken()))
            return quint32(info->GetDataGroupNumber());
    }
    return 0;
}
