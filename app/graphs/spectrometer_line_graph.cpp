// The spectrum line graph: its plot area, axes and selectors, the runs on display, auto-scaling,
// the inset graph's dragging, its tools and the "LineGraph" element.
#include "app/graphs/spectrometer_line_graph.h"

#include "app/core/run_legend_listener.h"
#include "app/core/spectrometer_types.h"
#include "app/graphs/data_selector.h"
#include "app/graphs/spec_box_placement.h"
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_linear_fit_box.h"
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spec_selection_tool.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_data_area.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_quick_calc_button.h"
#include "app/graphs/spectrometer_render_set.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "foundation/data_source_types.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/undo/undo_stack.h"
#include "foundation/xml_helpers.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/undo_linear_axis_change.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/framework/render/curve_fit_display_item.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/box_control_point.h"
#include "graph/tools/graph_tool.h"
#include "graph/tools/smart_tool_box.h"
#include "widgets/gui_appearance.h"

#include <QCursor>
#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <limits>

namespace {

const QString LineGraphElement = QStringLiteral("LineGraph");
const QString PlotAreaElement = QStringLiteral("LineGraphPlotAreaElement");
const QString SecondAxisAttribute = QStringLiteral("SecondAxisEnabled");
const QString VisibleSpectrumAttribute = QStringLiteral("DrawVisibileSpectrum");
const QString InvisibleFitsAttribute = QStringLiteral("SupportsInvisibleCurveFits");

void SetUpAxisSelector(ZDataSelectorGraphicsItem* selector)
{
    if (!selector)
        return;
    selector->SetUnitEditable(true);
    selector->SetDataSetNameEditable(false);
    selector->SetDisplayOption(true);
}

ZDataSelectorGraphicsItem* SelectorOf(ZLinearAxis* axis)
{
    return axis ? dynamic_cast<ZDataSelectorGraphicsItem*>(axis->GetDataSelector()) : nullptr;
}

} // namespace

SpectrometerLineGraph::SpectrometerLineGraph(QGraphicsItem* parent,
                                             ISpectrometerRunLegendListener* runSource,
                                             ISpectrometerPageInfo* pageInfo, bool mainGraph,
                                             bool pointMode, bool quickCalcButton,
                                             double dependentMinimum, double dependentMaximum,
                                             int smoothingSpan)
    : QGraphicsWidget(parent), SpecSmartToolOwner(&m_layerer), m_runSource(runSource),
      m_pageInfo(pageInfo), m_mainGraph(mainGraph), m_pointMode(pointMode)
{
    m_displayBundle = GraphDataServices().CreateDataBundle(this);
    if (m_displayBundle)
        m_displayBundle->SetBurstMode(1);
    setFlag(QGraphicsItem::ItemIsFocusable);
    CreatePlotArea(smoothingSpan);

    m_plotArea->SetAutoScalingBehaviorWhenDataPointChanges(0);
    m_plotArea->SetAutoScalingBehaviorWhenNewDataSetAdded(0);
    m_dependentAxis = m_plotArea->GetLeftAxis(0);
    m_plotArea->SetHost(this);
    m_independentAxis = m_plotArea->GetIndependentAxis();
    if (m_dependentAxis) {
        m_dependentAxis->SetRange(dependentMinimum, dependentMaximum);
        m_dependentSelector = SelectorOf(m_dependentAxis);
        SetUpAxisSelector(m_dependentSelector);
        auto* spectrumAxis = dynamic_cast<SpectrometerLinearAxis*>(m_dependentAxis);
        if (quickCalcButton && spectrumAxis) {
            m_quickCalcButton = new SpectrometerQuickCalcButtonWidget(spectrumAxis, spectrumAxis);
            spectrumAxis->SetQuickCalcButton(m_quickCalcButton);
            // The values shown change with the calculation: the axis follows them as it does a
            // new measurement. (A document's saved choice is applied without the button and
            // keeps its saved ranges.)
            connect(m_quickCalcButton, &SpectrometerQuickCalcButtonWidget::SignalChooseQuickCalc,
                    this, &SpectrometerLineGraph::StartStatisticsRequest);
            if (auto* selector = qobject_cast<SpectrometerDataSelector*>(m_dependentSelector)) {
                connect(selector, &ZAxisDataSelector::UserRequestMeasurementChange,
                        m_quickCalcButton,
                        &SpectrometerQuickCalcButtonWidget::OnDataSelectorChanged);
            }
        }
    }
    if (m_independentAxis) {
        double minimum = 0.0;
        double maximum = 0.0;
        SpectrumRanges::DefaultWavelengthRange(minimum, maximum);
        m_independentAxis->SetRange(minimum, maximum);
        m_independentSelector = SelectorOf(m_independentAxis);
        SetUpAxisSelector(m_independentSelector);
    }
    if (!m_mainGraph) {
        m_plotArea->SetTranslationLocked(0, true);
        m_plotArea->SetScalingLocked(0, true);
    }
    setAcceptDrops(false);
    if (IGUIAppearance* appearance = GetGUIAppearance()) {
        SetFont(appearance->GetGraphFont());
        connect(appearance, SIGNAL(UpdateColorAppearance(bool)), this,
                SLOT(SlotUpdateColorAppearance(bool)));
    }
    m_identifier = QUuid::createUuid();
    SetSelectionScopeId(m_identifier);
    // Each graph brings its own maker of box handles.
    ZBoxControlPointWidgetCreator::Install(std::make_unique<ZBoxControlPointWidgetCreator>());
    TellDataAreaBelow();
}

void SpectrometerLineGraph::TellDataAreaBelow()
{
    if (auto* area = dynamic_cast<SpectrometerDataArea*>(parentItem()))
        area->AddGraphAbove(this);
}

QVariant SpectrometerLineGraph::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemParentHasChanged)
        TellDataAreaBelow();
    return QGraphicsWidget::itemChange(change, value);
}

SpectrometerLineGraph::~SpectrometerLineGraph()
{
    if (m_plotArea) {
        SpectrometerPlotArea* plotArea = m_plotArea;
        m_plotArea = nullptr;
        plotArea->SetHost(nullptr);
        delete plotArea;
    }
    if (m_displayBundle)
        GraphDataServices().ReleaseDataBundle(m_displayBundle);
}

void SpectrometerLineGraph::ReportRequest(const char* operation, const QUuid& sourceId,
                                          const QUuid& runId, int number, bool flag) const
{
    if (m_observer)
        m_observer->OnGraphRequest(*this, operation, sourceId, runId, number, flag);
}

void SpectrometerLineGraph::CreatePlotArea(int smoothingSpan)
{
    m_plotArea = new SpectrometerPlotArea(this, this, m_displayBundle, true, m_mainGraph,
                                          m_pointMode, &m_layerer, smoothingSpan);
    if (IGUIAppearance* appearance = GetGUIAppearance())
        m_plotArea->SetFont(appearance->GetGraphFont());
    m_plotArea->show();
    LayoutPlotArea();
}

void SpectrometerLineGraph::OnPlotAreaDestroyed(ZPlotArea* plotArea)
{
    if (plotArea == m_plotArea)
        m_plotArea = nullptr;
}

void SpectrometerLineGraph::LayoutPlotArea()
{
    if (!m_plotArea)
        return;
    m_plotArea->setGeometry(rect());
    m_plotArea->LayoutDataArea();
}

void SpectrometerLineGraph::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    LayoutPlotArea();
}

// --- Runs ---------------------------------------------------------------------------------------

ZData::IDataInfo* SpectrometerLineGraph::FindRunDataSet(const QUuid& sourceId,
                                                        const QUuid& runId) const
{
    QUuid source = sourceId;
    if (source.isNull() && m_dependentAxis)
        source = m_dependentAxis->CurrentDataToken().EUID();
    ZData::IDataMeasurement* measurement = GraphDataServices().FindMeasurement(source);
    if (!measurement)
        return nullptr;
    QList<ZData::IDataInfo*> sets;
    measurement->GetDataSets(sets, ZData::IDataMeasurement::kAllSets);
    for (ZData::IDataInfo* set : sets) {
        if (set && set->GetDataSetID() == runId)
            return set;
    }
    return nullptr;
}

void SpectrometerLineGraph::ShowRun(const QUuid& sourceId, const QUuid& runId, bool show)
{
    ReportRequest("ShowRun", sourceId, runId, 0, show);
    if (!m_plotArea || !m_dependentAxis)
        return;
    ZData::IDataInfo* set = FindRunDataSet(sourceId, runId);
    if (!set)
        return;
    ZAvailableDataSetListItem item(set->GetDataGroupKind(), runId, set->GetName());
    item.number = set->GetDataGroupNumber();
    m_plotArea->ApplyAvailableDataSet(item, show, sourceId);
    if (m_monitorTool && !show && m_monitorTool->GetDataToken().DataSetID() == runId)
        m_monitorTool->DetachFromRun();
    if (m_monitorTool && show)
        m_monitorTool->AttachToRun(sourceId, runId, 0.0, false, QString());
    RefreshToolVisibility();
    for (ZRenderSet* renderSet : m_plotArea->RenderSets()) {
        for (ZTwoDimensionDataRender* renderer : renderSet->GetRenderers()) {
            const bool shown = renderer->isVisible() && !renderer->CurveFits().isEmpty();
            for (ICurveFitDisplayItem* fit : renderer->CurveFits())
                fit->SetCurveFitVisible(shown);
        }
    }
}

bool SpectrometerLineGraph::GetAvailableDataSets(QVector<ZAvailableDataSetListItem>& items)
{
    items.clear();
    if (!m_runSource)
        return false;
    QList<QUuid> sources;
    QList<QUuid> runs;
    m_runSource->GetDisplayedRuns(sources, runs);
    for (int i = 0; i < sources.size() && i < runs.size(); ++i) {
        ZData::IDataInfo* set = FindRunDataSet(sources.at(i), runs.at(i));
        if (!set)
            continue;
        ZAvailableDataSetListItem item(set->GetDataGroupKind(), runs.at(i), set->GetName());
        item.number = set->GetDataGroupNumber();
        items.append(item);
    }
    return !items.isEmpty();
}

bool SpectrometerLineGraph::FindRunOfToken(const ZDataToken&, quint32& run, QUuid& runId)
{
    int number = 0;
    if (!m_runSource || !m_runSource->GetCurrentRunNumber(number) ||
        !m_runSource->GetCurrentRun(runId))
        return false;
    run = quint32(number);
    return true;
}

void SpectrometerLineGraph::ShowRunMarker(quint32 run, const QUuid& runId)
{
    ReportRequest("ShowRunMarker", {}, runId, static_cast<int>(run));
    if (!m_plotArea)
        return;
    QString text;
    SpectrumGraphServices::Get().RunWavelengthText(run, text);
    for (SpectrometerRenderSet* set : m_plotArea->SpectrumRenderSets()) {
        for (SpectrometerTwoDimensionDataRender* renderer : set->SpectrumRenderers()) {
            renderer->Active = false;
            renderer->OnActiveChanged();
            if (renderer->GetMarker())
                renderer->GetMarker()->hide();
        }
    }
    m_plotArea->SetSingleValueMarker(run, runId, text);
    NameRunInCaption(runId);
    m_plotArea->RestoreRunAxisRanges(run);
}

void SpectrometerLineGraph::NameRunInCaption(const QUuid& runId)
{
    ZData::IDataBundle* bundle = m_dependentAxis ? m_dependentAxis->GetDataBundle() : nullptr;
    if (!bundle || runId.isNull())
        return;
    const ZDataToken named = m_dependentAxis->CurrentDataToken();
    if (named.DataSetID().isNull() || named.DataSetID() == runId ||
        !DataSetInfoOfToken(ZDataToken(named.EUID(), runId, named.SourceType(), -1)))
        return;
    // Only the run whose symbol the caption draws changes: the caption keeps its words, where
    // a new data set of its own would have it show the run's name.
    const QString words = m_dependentSelector ? m_dependentSelector->Text() : QString();
    bundle->SetInputDataSet(m_dependentAxis->GetChannel(), runId);
    if (m_dependentSelector)
        m_dependentSelector->SetText(words);
}

bool SpectrometerLineGraph::SelectRenderSetByToken(const QUuid& runId)
{
    const QList<SpectrometerRenderSet*> sets =
        m_plotArea ? m_plotArea->SpectrumRenderSets() : QList<SpectrometerRenderSet*>();
    if (runId.isNull() || (!sets.isEmpty() && sets.first()->ShowOnlyRun(runId))) {
        RefreshToolVisibility();
        return false;
    }
    ShowRun(QUuid(), runId, true);
    return true;
}

void SpectrometerLineGraph::ShowNoRun()
{
    if (!m_plotArea)
        return;
    for (SpectrometerRenderSet* set : m_plotArea->SpectrumRenderSets())
        set->ShowOnlyRun(QUuid());
    RefreshToolVisibility();
}

SpectrometerTwoDimensionDataRender* SpectrometerLineGraph::FindRunRenderer(const QUuid& runId)
{
    if (!m_plotArea)
        return nullptr;
    for (SpectrometerRenderSet* set : m_plotArea->SpectrumRenderSets()) {
        for (SpectrometerTwoDimensionDataRender* renderer : set->SpectrumRenderers()) {
            if (runId.isNull() ? renderer->Active : renderer->GetDataToken().DataSetID() == runId)
                return renderer;
        }
    }
    return nullptr;
}

SpectrometerTwoDimensionDataRender* SpectrometerLineGraph::CurrentRunRenderer()
{
    QUuid run;
    if (!m_plotArea || !m_runSource || !m_runSource->GetCurrentRun(run))
        return nullptr;
    return FindRunRenderer(run);
}

SpectrometerTwoDimensionDataRender* SpectrometerLineGraph::CurrentRunSecondRenderer()
{
    QUuid run;
    if (!m_plotArea || !m_runSource || !m_runSource->GetCurrentRun(run))
        return nullptr;
    int found = 0;
    for (SpectrometerRenderSet* set : m_plotArea->SpectrumRenderSets()) {
        for (SpectrometerTwoDimensionDataRender* renderer : set->SpectrumRenderers()) {
            if (renderer->GetDataToken().DataSetID() == run && ++found == 2)
                return renderer;
        }
    }
    return nullptr;
}

void SpectrometerLineGraph::SetSmoothingSpan(int span)
{
    ReportRequest("SetSmoothingSpan", {}, {}, span);
    if (!m_plotArea)
        return;
    m_plotArea->SetSmoothingSpan(span);
    for (SpectrometerRenderSet* set : m_plotArea->SpectrumRenderSets())
        set->SetSmoothingSpan(span);
}

void SpectrometerLineGraph::ShowCurveFitForRun(ZData::ZRunNumber run)
{
    ReportRequest("ShowCurveFitForRun", {}, {}, static_cast<int>(run));
    SpecMultiValueRenderer* points = m_plotArea ? m_plotArea->GetOverlayRenderer() : nullptr;
    if (!points || !points->SupportsColorCoding())
        return;
    points->SetColorCoding(false);
    if (run == 0) {
        points->Clear();
        points->update();
        return;
    }
    double slope = 1.0;
    double intercept = 0.0;
    if (SpectrumGraphServices::Get().SolutionRunFit(quint32(run), slope, intercept))
        points->SetCalibration(true, slope, intercept);
    points->update();
}

void SpectrometerLineGraph::ApplyCurveFitToAllRenderSets(bool on)
{
    ReportRequest("ApplyCurveFitToAllRenderSets", {}, {}, 0, on);
    if (m_plotArea)
        m_plotArea->ApplyCurveFitToAllRenderSets(on);
}

// --- Measurements -------------------------------------------------------------------------------

void SpectrometerLineGraph::ApplyMeasurementChange(const QVector<ZDataToken>& tokens, bool replace)
{
    // The measurements added here do not replace the one this change keeps.
    m_busy = true;
    auto* axis = m_dependentAxis;
    if (replace && axis && m_dependentSelector) {
        ZDataToken old = m_dependentMeasurement;
        axis->SlotUserRequestRemoveMeasurement(m_dependentSelector, old);
    }
    if (!tokens.isEmpty() && !tokens.contains(m_dependentMeasurement))
        m_dependentMeasurement = tokens.first();
    for (ZDataToken token : tokens) {
        if (axis && m_dependentSelector)
            axis->SlotUserRequestAddMeasurement(m_dependentSelector, token);
    }
    m_busy = false;
    ReportRequest("ApplyMeasurementChange", m_dependentMeasurement.EUID(), {}, tokens.size(),
               replace);
    StartStatisticsRequest();
}

void SpectrometerLineGraph::StartStatisticsRequest(bool askedByUser)
{
    if (!m_noRescaleOnMeasurementChange)
        ReportRequest("StartStatisticsRequest");
    if (m_noRescaleOnMeasurementChange || !m_plotArea || m_plotArea->IsTabPageMode() ||
        !m_plotArea->GetAggregator())
        return;
    // What a run being recorded holds so far is a moment of it: axes fitted to that by a change
    // of measurement would lose every value that comes after. The dependent axis takes the whole
    // scale of its measurement instead, as a run begins on. A fit the user asks for is made.
    if (ZDataRepository* repository = ZDataRepository::Instance();
        !askedByUser && repository && repository->IsCollecting()) {
        m_plotArea->ShowWholeScale(m_dependentAxis, m_dependentMeasurement);
        return;
    }
    m_plotArea->GetAggregator()->BeginRequest(1, m_plotArea);
}

void SpectrometerLineGraph::SetDependentMeasurement(const ZDataToken& token)
{
    m_busy = true;
    if (!(token == m_dependentMeasurement)) {
        if (m_dependentAxis && m_dependentSelector && !m_dependentMeasurement.EUID().isNull()) {
            ZDataToken old = m_dependentMeasurement;
            m_dependentAxis->SlotUserRequestRemoveMeasurement(m_dependentSelector, old);
        }
        m_dependentMeasurement = token;
        ReportRequest("SetDependentMeasurement", token.EUID(), token.DataSetID());
        if (m_dependentAxis && m_dependentSelector) {
            ZDataToken added = token;
            m_dependentAxis->SlotUserRequestAddMeasurement(m_dependentSelector, added);
        }
        StartStatisticsRequest();
    }
    m_busy = false;
}

bool SpectrometerLineGraph::SetMeasurements(const ZDataToken& independent,
                                            const ZDataToken& dependent)
{
    m_busy = true;
    ReportRequest("SetMeasurements", independent.EUID(), dependent.EUID());
    if (m_dependentAxis && m_dependentSelector &&
        (dependent.EUID() != m_dependentMeasurement.EUID() ||
         dependent.DataSetID() != m_dependentMeasurement.DataSetID())) {
        ZDataToken token = dependent;
        m_dependentAxis->SlotUserRequestMeasurementChange(m_dependentSelector, token);
        m_dependentMeasurement = dependent;
    }
    m_independentMeasurement = independent;
    if (m_independentAxis && m_independentSelector) {
        ZDataToken token = independent;
        m_independentAxis->SlotUserRequestMeasurementChange(m_independentSelector, token);
    }
    bool result = independent.SourceType() == DataSourceType::WavelengthMeasurement;
    if (!result && m_independentAxis)
        result = m_independentAxis->SetRange(0.0, 10.0);
    m_busy = false;
    return result;
}

void SpectrometerLineGraph::SetSecondAxisMeasurement(const ZDataToken& token)
{
    ZDataSelectorGraphicsItem* selector = SelectorOf(m_secondAxis);
    if (!m_secondAxis || !selector) {
        m_secondAxisMeasurement = token;
        return;
    }
    if (!m_secondAxisMeasurement.EUID().isNull()) {
        ZDataToken old = m_secondAxisMeasurement;
        m_secondAxis->SlotUserRequestRemoveMeasurement(selector, old);
    }
    m_secondAxisMeasurement = token;
    ZDataToken changed = token;
    m_secondAxis->SlotUserRequestMeasurementChange(selector, changed);
    selector->SetNamingConvention(1);
}

void SpectrometerLineGraph::SetSecondAxisEnabled(bool enabled)
{
    m_secondAxisEnabled = enabled;
    ReportRequest("SetSecondAxisEnabled", {}, {}, 0, enabled);
    if (!m_plotArea)
        return;
    if (enabled && !m_secondAxis) {
        m_plotArea->AddDependentAxis();
        m_secondAxis = m_plotArea->GetRightAxis(0);
        ZDataSelectorGraphicsItem* selector = SelectorOf(m_secondAxis);
        if (selector) {
            selector->SetDisplayOption(true);
            if (m_secondAxisMeasurement.EUID().isNull()) {
                selector->SetNamingConvention(5);
                selector->SetCaptionText(
                    ZResourceManager::GetString(STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME));
            } else {
                ZDataToken token = m_secondAxisMeasurement;
                m_secondAxis->SlotUserRequestMeasurementChange(selector, token);
            }
        }
    } else if (!enabled && m_secondAxis) {
        m_plotArea->DeleteDependentAxis(m_secondAxis);
        m_secondAxis = nullptr;
    }
    LayoutPlotArea();
    for (ZGraphTool* tool : ToolList()) {
        if (auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool))
            coordinates->ShowForSecondAxis(enabled);
        else if (auto* note = qobject_cast<SpecTextAnnotationTool*>(tool))
            note->UpdateVisibility();
    }
}

ZDataToken SpectrometerLineGraph::GetAxisToken(bool dependent)
{
    ZLinearAxis* axis = dependent ? m_dependentAxis : m_independentAxis;
    return axis ? axis->CurrentDataToken() : ZDataToken();
}

bool SpectrometerLineGraph::GetAxisSourceId(bool dependent, QUuid& sourceId)
{
    const QUuid id = GetAxisToken(dependent).EUID();
    if (id.isNull())
        return false;
    sourceId = id;
    return true;
}

IExtendedDataSelector* SpectrometerLineGraph::GetAxisSelector(bool dependent)
{
    return qobject_cast<SpectrometerDataSelector*>(dependent ? m_dependentSelector
                                                             : m_independentSelector);
}

void SpectrometerLineGraph::OnDependentMeasurementSet(const ZDataToken& token)
{
    if (!m_busy)
        m_dependentMeasurement = token;
}

void SpectrometerLineGraph::OnAxisMeasurementChanged(ZPlotArea* plotArea, ZLinearAxis* axis,
                                                     const ZDataToken& token)
{
    if (!m_plotArea || plotArea != m_plotArea || axis != m_plotArea->GetLeftAxis(0))
        return;
    ZTwoDimensionDataRender* renderer = m_plotArea->FindRenderer(token);
    RebindTools(token, renderer ? renderer->GetBundle() : nullptr);
    if (m_monitorTool)
        m_monitorTool->AttachToRun(QUuid(), token.DataSetID(), 0.0, false, QString());
}

// --- Tools --------------------------------------------------------------------------------------

void SpectrometerLineGraph::OnRendererChanged()
{
    RefreshToolVisibility();
}

void SpectrometerLineGraph::RebindTools(const ZDataToken& token, ZData::IDataBundle*)
{
    ZTwoDimensionDataRender* renderer = m_plotArea ? m_plotArea->FindRenderer(token) : nullptr;
    for (ZGraphTool* tool : ToolList())
        tool->OnAssociatedDataChanged(token, renderer);
}

void SpectrometerLineGraph::ShowToolControls(ZPlotArea* plotArea, bool show)
{
    ReportRequest("ShowToolControls", {}, {}, 0, show);
    for (ZGraphTool* tool : ToolList()) {
        if (tool->GetPlotArea() == plotArea)
            tool->SetControlsVisible(show);
    }
}

SpecSelectionTool* SpectrometerLineGraph::ActiveSelectionTool()
{
    for (ZGraphTool* tool : ToolList()) {
        auto* selection = qobject_cast<SpecSelectionTool*>(tool);
        if (selection && selection->HasActiveSelection())
            return selection;
    }
    return nullptr;
}

SpecSelectionTool* SpectrometerLineGraph::SelectionToolFor(const QUuid& runId)
{
    SpectrometerTwoDimensionDataRender* renderer = FindRunRenderer(runId);
    if (!renderer)
        return nullptr;
    for (ZGraphTool* tool : ToolList()) {
        auto* selection = qobject_cast<SpecSelectionTool*>(tool);
        if (selection && selection->Definition().inputDefinition.renderer == renderer)
            return selection;
    }
    return nullptr;
}

bool SpectrometerLineGraph::ToggleSelectionTool(const QUuid& runId)
{
    SpectrometerTwoDimensionDataRender* renderer = FindRunRenderer(runId);
    if (!renderer)
        return false;
    if (SpecSelectionTool* existing = SelectionToolFor(runId)) {
        RemoveTool(existing);
        existing->Hide();
        delete existing;
        SpectrumGraphServices::Get().MarkExperimentModified();
        return false;
    }
    auto* tool = qobject_cast<SpecSelectionTool*>(CreateToolOnPlotArea(SelectionCode));
    if (!tool)
        return false;
    ZGraphSelectionTool::RendererInputs inputs;
    inputs.append({ZTwoDimensionDataRendererInputDefinition(renderer)});
    tool->AddSelection(inputs);
    tool->RefreshDataAssociation();
    return true;
}

ZGraphTool* SpectrometerLineGraph::CreateToolOnPlotArea(int code)
{
    ReportRequest("CreateToolOnPlotArea", {}, {}, code);
    return SpecSmartToolOwner::CreateToolOnPlotArea(code, m_plotArea);
}

void SpectrometerLineGraph::OnToolDeleteRequested(ZGraphTool* tool)
{
    // The graph's monitor lives as long as the graph: its delete button only hides it.
    if (tool && tool == m_monitorTool) {
        m_monitorTool->SetMonitorVisible(false);
        SpectrumGraphServices::Get().SetDisplayToolChecked(SpectrometerTypes::Monitor, false);
        return;
    }
    SpecSmartToolOwner::OnToolDeleteRequested(tool);
}

bool SpectrometerLineGraph::ToggleCoordinatesTool(const QUuid& runId, bool& created)
{
    created = false;
    ReportRequest("ToggleCoordinatesTool", {}, runId);
    if (m_monitorTool) {
        m_monitorTool->SetMonitorVisible(!m_monitorTool->IsMonitorVisible());
        return m_monitorTool->IsMonitorVisible();
    }
    auto* tool = qobject_cast<SpecCoordinatesTool*>(CreateCoordinatesTool(m_plotArea));
    if (!tool)
        return false;
    m_monitorTool = tool;
    tool->MakeMonitorTool();
    tool->SetUpForPageType(SpectrometerTypes::TimePage);
    created = true;
    QUuid run = runId;
    QUuid current;
    if (runId.isNull() && m_runSource && m_runSource->GetCurrentRun(current))
        run = current;
    tool->AttachToRun(QUuid(), run, 0.0, false, QString());
    tool->SetMonitorVisible(true);
    return true;
}

void SpectrometerLineGraph::CopyCoordinatesToolsToRun(const QUuid& newRunId, const QUuid& oldRunId,
                                                      int, int pageType, QObject* receiver)
{
    ReportRequest("CopyCoordinatesToolsToRun", oldRunId, newRunId, pageType);
    const QList<ZGraphTool*> tools = ToolList();
    for (ZGraphTool* tool : tools) {
        auto* old = qobject_cast<SpecCoordinatesTool*>(tool);
        if (!old || !old->IsAssociatedWithData() || old->GetDataToken().DataSetID() != oldRunId)
            continue;
        const double x = old->Point().x();
        auto* copy = qobject_cast<SpecCoordinatesTool*>(CreateToolOnPlotArea(CoordinatesCode));
        if (!copy)
            continue;
        copy->SetUpForPageType(pageType);
        if (old->ReadOutBox() && copy->ReadOutBox())
            copy->ReadOutBox()->setPos(old->ReadOutBox()->pos() + QPointF(6.0, 6.0));
        copy->AttachToRun(QUuid(), newRunId, x, false, QString());
        if (pageType == SpectrometerTypes::ConcentrationPage)
            copy->SetSnapDistance(10);
        if (receiver)
            connect(copy,
                    SIGNAL(SignalWavelengthChanged(QString, SpectrometerTwoDimensionDataRender*)),
                    receiver,
                    SLOT(SlotWavelengthChanged(QString, SpectrometerTwoDimensionDataRender*)));
    }
}

void SpectrometerLineGraph::ReattachCoordinatesTools(const QUuid& runId)
{
    ReportRequest("ReattachCoordinatesTools", {}, runId);
    for (ZGraphTool* tool : ToolList()) {
        auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
        if (!coordinates)
            continue;
        coordinates->StopRetry();
        if (!coordinates->IsPendingAttach())
            continue;
        const QUuid own = coordinates->GetDataToken().DataSetID();
        if (!own.isNull() && own != runId)
            continue;
        if (!coordinates->AttachToRun(QUuid(), runId, coordinates->EntryLineX(), false, QString()))
            coordinates->StartRetry(runId);
    }
}

// --- Auto-scaling -------------------------------------------------------------------------------

void SpectrometerLineGraph::OnStatistics(int, const ZStatisticsRanges&, const ZStatisticsRanges&,
                                         bool, int requestKind)
{
    if (requestKind == 1)
        AutoScale();
}

void SpectrometerLineGraph::AutoScale()
{
    if (!m_plotArea)
        return;
    constexpr double largest = std::numeric_limits<double>::max();
    QPointF minimum(largest, largest);
    QPointF maximum(-largest, -largest);
    const bool found = m_plotArea->GetDataExtent(minimum, maximum);
    double low = std::min(minimum.x(), largest);
    double high = std::max(maximum.x(), -largest);

    ZUndoStack* stack = ZUndoStack::Instance();
    stack->BeginMacro(QStringLiteral("AutoScale"));
    ZLinearAxis* x = m_plotArea->GetIndependentAxis();
    ZLinearAxis* y = m_plotArea->GetLeftAxis(0);
    const double lengthBefore = x ? x->GetAxisLength() : 0.0;
    if (!found) {
        const ZDataToken token = x ? x->CurrentDataToken() : ZDataToken();
        // Until the first spectrum names it, the x axis of a spectrum graph is a wavelength.
        if (token.EUID().isNull() || token.SourceType() == DataSourceType::WavelengthMeasurement) {
            SpectrumRanges::DefaultWavelengthRange(low, high);
        } else {
            low = -1.0;
            high = 10.0;
        }
    }
    if (x) {
        auto* change = new UndoLinearAxisChange(x, false, false);
        x->SetRange(low, high);
        change->CaptureNewState();
        stack->Push(change);
    }
    if (!found && y) {
        auto* change = new UndoLinearAxisChange(y, false, false);
        y->SetRange(0.0, 10.0);
        change->CaptureNewState();
        stack->Push(change);
    }
    m_plotArea->ScaleAxisToDataRange(found, false);
    // The new dependent range may have widened or narrowed its scale labels, and with them the
    // x axis' length, on which the x margin depends: the x range is taken once more at the new
    // length, so that pressing Scale to Fit again changes nothing.
    const double length = x ? x->GetAxisLength() : 0.0;
    if (found && x && length != lengthBefore) {
        minimum = QPointF(largest, largest);
        maximum = QPointF(-largest, -largest);
        if (m_plotArea->GetDataExtent(minimum, maximum)) {
            auto* change = new UndoLinearAxisChange(x, false, false);
            x->SetRange(std::min(minimum.x(), largest), std::max(maximum.x(), -largest));
            change->CaptureNewState();
            stack->Push(change);
        }
    }
    stack->EndMacro();
    KeepFitBoxesOnThePlot();
    KeepReadablesInSight();
    update();
}

// A fit's box hangs from a point of its line: after the axes moved, a point that left the plot
// would take the box with it, out of sight. It goes to the line's point nearest the plot's
// middle again.
void SpectrometerLineGraph::KeepFitBoxesOnThePlot()
{
    ZDataArea* area = m_plotArea ? m_plotArea->GetDataArea() : nullptr;
    if (!area)
        return;
    const QRectF plot = area->sceneBoundingRect();
    for (SpecLinearCurveFit* fit : LinearFitsWithBoxes()) {
        SpectrometerLinearFitAnnotation* box = fit->Annotation();
        ZAttachableAnnotation* annotation = box->Annotation();
        if (!annotation || !fit->IsCurveFitShown() || !fit->IsCurveFitSuccessful())
            continue;
        const QRectF anchor = annotation->AnchorBox()->sceneBoundingRect();
        if (!plot.contains(anchor.center()))
            box->PlaceAtFitAnchor();
    }
}

QVector<SpecLinearCurveFit*> SpectrometerLineGraph::LinearFitsWithBoxes() const
{
    QVector<SpecLinearCurveFit*> fits;
    if (!m_plotArea)
        return fits;
    for (ZRenderSet* set : m_plotArea->RenderSets()) {
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
            for (ICurveFitDisplayItem* item : renderer->CurveFits()) {
                auto* fit = dynamic_cast<SpecLinearCurveFit*>(item);
                if (fit && fit->Annotation())
                    fits.append(fit);
            }
        }
    }
    return fits;
}

// --- Mouse and paint ----------------------------------------------------------------------------

void SpectrometerLineGraph::OnRepaintAll()
{
    update();
    HideAllControlPoints();
}

void SpectrometerLineGraph::HostMousePress(QGraphicsSceneMouseEvent* event)
{
    mousePressEvent(event);
}

void SpectrometerLineGraph::HostMouseMove(QGraphicsSceneMouseEvent* event)
{
    mouseMoveEvent(event);
}

void SpectrometerLineGraph::HostMouseRelease(QGraphicsSceneMouseEvent* event)
{
    mouseReleaseEvent(event);
}

void SpectrometerLineGraph::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_pressPosition = event->pos();
    setCursor(QCursor(Qt::ClosedHandCursor));
    event->accept();
}

void SpectrometerLineGraph::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    setCursor(QCursor(Qt::OpenHandCursor));
}

void SpectrometerLineGraph::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsWidget* parent = parentWidget();
    if (!m_movable || !parent)
        return;
    const QPointF delta = mapToParent(event->pos()) - mapToParent(m_pressPosition);
    const QRectF bounds = parent->rect();
    QRectF proposed = geometry().translated(delta);
    if (!bounds.contains(proposed)) {
        // Each axis on its own: the graph stops at an edge and still follows along the other.
        QRectF current = geometry();
        QPointF moved = current.topLeft();
        if (proposed.top() < bounds.top())
            moved.setY(bounds.top());
        else if (proposed.bottom() > bounds.bottom())
            moved.setY(bounds.bottom() - current.height());
        else
            moved.setY(proposed.top());
        if (proposed.left() < bounds.left())
            moved.setX(bounds.left());
        else if (proposed.right() > bounds.right())
            moved.setX(bounds.right() - current.width());
        else
            moved.setX(proposed.left());
        proposed.moveTopLeft(moved);
    }
    setPos(proposed.topLeft());
    SpectrumGraphServices::Get().MarkExperimentModified();
    event->accept();
}

void SpectrometerLineGraph::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_plotArea)
        return;
    painter->setClipRect(rect());
    painter->setBrush(Qt::white);
    painter->setPen(QPen(m_movable ? Qt::black : Qt::white, 3.0));
    ZDataArea* area = m_plotArea->GetDataArea();
    painter->drawRect(mapRectFromItem(area, area->rect()));
}

// --- Reference spectrum and visible spectrum ----------------------------------------------------

void SpectrometerLineGraph::ShowReferenceSpectrum(const ZDataToken& token)
{
    m_referenceToken = token;
    ReportRequest("ShowReferenceSpectrum", token.EUID(), token.DataSetID());
    if (m_plotArea)
        m_plotArea->ShowReferenceSpectrum(token);
}

void SpectrometerLineGraph::SetVisibleSpectrumShown(bool shown)
{
    m_visibleSpectrum = shown;
    if (m_plotArea)
        m_plotArea->GetDataArea()->SetDrawVisibleSpectrum(shown);
}

bool SpectrometerLineGraph::IsVisibleSpectrumShown() const
{
    return m_plotArea ? m_plotArea->GetDataArea()->GetDrawVisibleSpectrum() : false;
}

// --- Saving -------------------------------------------------------------------------------------

void SpectrometerLineGraph::Save(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    QDomElement graph = document.createElement(LineGraphElement);
    XmlWriteBool(graph, SecondAxisAttribute, m_secondAxisEnabled);
    XmlWriteBool(graph, VisibleSpectrumAttribute, IsVisibleSpectrumShown());
    if (m_plotArea) {
        QDomElement plot = document.createElement(PlotAreaElement);
        m_plotArea->Save(plot);
        graph.appendChild(plot);
    }
    auto* self = const_cast<SpectrometerLineGraph*>(this);
    self->SaveTools(graph, {m_plotArea});
    element.appendChild(graph);
    if (m_supportsInvisibleCurveFits)
        XmlWriteBool(element, InvisibleFitsAttribute, true);
}

void SpectrometerLineGraph::Load(const QDomElement& element)
{
    QDomElement graph = element.firstChildElement(LineGraphElement);
    if (graph.isNull())
        return;
    XmlReadBool(graph, SecondAxisAttribute, m_secondAxisEnabled);
    bool visible = IsVisibleSpectrumShown();
    if (XmlReadBool(graph, VisibleSpectrumAttribute, visible))
        SetVisibleSpectrumShown(visible);
    const QDomElement plot = graph.firstChildElement(PlotAreaElement);
    if (m_plotArea && !plot.isNull())
        m_plotArea->Restore(plot);
    if (m_plotArea) {
        if (m_secondAxisEnabled) {
            m_secondAxis = m_plotArea->GetRightAxis(0);
            if (ZDataSelectorGraphicsItem* selector = SelectorOf(m_secondAxis))
                selector->SetDisplayOption(true);
        } else if (m_secondAxis) {
            m_plotArea->DeleteDependentAxis(m_secondAxis);
            m_secondAxis = nullptr;
        }
        OpenTools(graph, {m_plotArea});
    }
    bool invisibleFits = false;
    if (XmlReadBool(element, InvisibleFitsAttribute, invisibleFits) && invisibleFits &&
        m_plotArea) {
        m_supportsInvisibleCurveFits = true;
        for (ZRenderSet* set : m_plotArea->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                const ZData::IDataInfo* info = DataSetInfoOfToken(renderer->GetDataToken());
                if (!info)
                    continue;
                const bool shown = SpectrumGraphServices::Get().IsLinearFitShown(
                    quint32(info->GetDataGroupNumber()));
                for (ICurveFitDisplayItem* fit : renderer->CurveFits())
                    fit->SetCurveFitVisible(shown);
            }
        }
    }
}

// --- Page information and appearance ------------------------------------------------------------

int SpectrometerLineGraph::GetPageType()
{
    return m_pageInfo ? m_pageInfo->GetPageType() : -1;
}

int SpectrometerLineGraph::GetTabType()
{
    return m_pageInfo ? m_pageInfo->GetTabType() : -1;
}

bool SpectrometerLineGraph::GetTitles(QString& pageTitle, QString& tabTitle)
{
    return m_pageInfo && m_pageInfo->GetTitles(pageTitle, tabTitle);
}

void SpectrometerLineGraph::SlotUpdateColorAppearance(bool)
{
    for (ZLinearAxis* axis : {m_independentAxis, m_dependentAxis, m_secondAxis}) {
        ZDataSelectorGraphicsItem* selector = SelectorOf(axis);
        if (!axis || !selector)
            continue;
        selector->SetTextColor(Qt::black);
        axis->SetMajorGridColor(Qt::black);
        axis->SetScaleValueColor(Qt::black);
    }
}
