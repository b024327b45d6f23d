// The page's requests to its displays (0 the main graph, 1 and 2 the known and unknown tables, 3
// the inset): data selector changes, graph commands and switches, and the tools on the main graph.
#include "app/pages/view/spectrometer_view.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spec_selection_tool.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/view/spectrometer_curve_fit_observer.h"
#include "graph/tools/smart_tool_box.h"

SpectrometerLineGraph* SpectrometerView::GraphOf(int display) const
{
    if (display == 0)
        return m_mainGraph;
    if (display == 3)
        return m_insetGraph;
    return nullptr;
}

IEmbeddableContent* SpectrometerView::ContentOf(int display) const
{
    if (display == 1)
        return m_knownTable;
    if (display == 2)
        return m_unknownTable;
    return GraphOf(display);
}

bool SpectrometerView::RouteDataSelectorChange(int display, const ZDataToken& independent,
                                               const ZDataToken& dependent)
{
    IEmbeddableContent* content = ContentOf(display);
    if (!content)
        return false;
    content->SetMeasurements(independent, dependent);
    if (display == 0 && m_legend) {
        m_legend->SetMeasurementId(dependent.EUID());
        m_legend->TrackMeasurement(dependent.EUID());
    }
    return true;
}

void SpectrometerView::ExecuteGraphCommand(int display, int command)
{
    SpectrometerLineGraph* graph = GraphOf(display);
    if (!graph)
        return;
    if (command == SpectrometerTypes::ScaleToFit) {
        graph->StartStatisticsRequest(true);
        return;
    }
    if (display != 0)
        return;
    switch (command) {
    case SpectrometerTypes::CoordinateTool:
        AddCoordinatesTool(graph);
        break;
    case SpectrometerTypes::Annotation:
        // A note made is a note to write: the keys go to it at once, not to the field or axis
        // that had them.
        if (auto* note = qobject_cast<SpecTextAnnotationTool*>(
                graph->CreateToolOnPlotArea(SpecSmartToolOwner::TextAnnotationCode))) {
            setFocus(Qt::OtherFocusReason);
            note->StartTyping();
        }
        break;
    case SpectrometerTypes::LinearFit:
        ToggleLinearFit(graph);
        break;
    case SpectrometerTypes::Selection:
        if (QUuid run; GetCurrentRun(run) && graph->FindRunRenderer(run))
            graph->ToggleSelectionTool(run);
        break;
    case SpectrometerTypes::Monitor: {
        bool created = false;
        SpecCoordinatesTool* monitor = graph->MonitorTool();
        graph->ToggleCoordinatesTool(monitor ? monitor->GetDataToken().DataSetID() : QUuid(),
                                     created);
        break;
    }
    default:
        break;
    }
}

void SpectrometerView::SetDisplaySwitch(int display, int displaySwitch, bool on)
{
    switch (displaySwitch) {
    case SpectrometerTypes::ComparisonMode:
        if (m_legend && m_legend->IsComparisonMode() != on)
            m_legend->ToggleComparisonMode();
        break;
    case SpectrometerTypes::ColorSpectrumBackground:
        if (SpectrometerLineGraph* graph = GraphOf(display)) {
            graph->SetVisibleSpectrumShown(on);
            viewport()->update();
        }
        break;
    case SpectrometerTypes::DualYAxes:
        if (display == 0 && m_mainGraph) {
            m_mainGraph->SetSecondAxisEnabled(on);
            viewport()->update();
        }
        break;
    case SpectrometerTypes::LiveScan:
        if (display == 3 && m_mainGraph && m_insetGraph && on != m_insetShown) {
            m_insetShown = on;
            m_insetGraph->setVisible(on);
            viewport()->update();
        }
        break;
    default:
        break;
    }
}

bool SpectrometerView::DisplaySwitch(int display, int displaySwitch)
{
    switch (displaySwitch) {
    case SpectrometerTypes::ComparisonMode:
        return m_legend && (m_legend->IsComparisonMode() || m_legend->IsPendingComparisonMode());
    case SpectrometerTypes::ColorSpectrumBackground:
        return display == 0 && m_mainGraph && m_mainGraph->IsVisibleSpectrumShown();
    case SpectrometerTypes::DualYAxes:
        return display == 0 && m_mainGraph && m_mainGraph->IsSecondAxisEnabled();
    case SpectrometerTypes::LiveScan:
        return display == 3 && m_insetGraph && m_insetShown;
    default:
        return false;
    }
}

bool SpectrometerView::BoundSourceId(int display, bool dependent, QUuid& sourceId)
{
    IEmbeddableContent* content = display >= 0 && display <= 2 ? ContentOf(display) : nullptr;
    return content && content->GetAxisSourceId(dependent, sourceId);
}

void SpectrometerView::ShowElementSpectrum(int display, int element)
{
    if (display != 0 || !m_mainGraph)
        return;
    IPageController* controller = PageServices::Controller();
    const ZDataToken token =
        controller ? controller->GetReferenceSpectrumToken(element) : ZDataToken();
    if (token == m_mainGraph->ReferenceSpectrumToken())
        return;
    m_mainGraph->ShowReferenceSpectrum(token);
}

void SpectrometerView::ToggleLinearFit(SpectrometerLineGraph* graph)
{
    QUuid runId;
    const bool hasRun = GetCurrentRun(runId);
    SpectrometerTwoDimensionDataRender* renderer = hasRun ? graph->FindRunRenderer(runId) : nullptr;
    const bool hadFit = renderer && !renderer->CurveFits().isEmpty();
    if (!m_profile.fitsCurrentRunOnly) {
        graph->ApplyCurveFitToAllRenderSets(true);
    } else {
        graph->SetSupportsInvisibleCurveFits(true);
        bool shown = false;
        if (renderer) {
            if (hadFit) {
                ICurveFitDisplayItem* fit = renderer->CurveFits().front();
                const bool visible = fit->IsCurveFitShown();
                if (auto* linear = dynamic_cast<SpecLinearCurveFit*>(fit))
                    linear->SetDisplaySuppressed(visible);
                fit->SetCurveFitShown(!visible);
                fit->SetCurveFitVisible(!visible);
                shown = !visible;
            } else {
                ICurveFitDisplayItem* made = renderer->ToggleCurveFit(1, 0, true);
                if (auto* linear = dynamic_cast<SpecLinearCurveFit*>(made))
                    linear->SetDisplaySuppressed(false);
                shown = made != nullptr;
            }
        }
        IPageController* controller = PageServices::Controller();
        int runNumber = 0;
        // Without a renderer nothing is shown, and the run's flag says so.
        if (controller && GetCurrentRunNumber(runNumber))
            controller->SetLinearFitShown(ZData::ZRunNumber(runNumber), shown);
    }
    if (!renderer || hadFit || renderer->CurveFits().isEmpty() ||
        !IsConcentrationMeasurementShown())
        return;
    if (auto* controls = dynamic_cast<ICurveFitControls*>(renderer->CurveFits().front())) {
        auto* observer =
            new SpectrometerCurveFitObserver(int(m_analysisRun), controls, graph, this);
        observer->AttachTo(controls, false);
        m_observers.append(observer);
    }
}

IExtendedDataSelector* SpectrometerView::DependentSelector()
{
    return m_mainGraph ? m_mainGraph->GetAxisSelector(true) : nullptr;
}

SpectrometerTwoDimensionDataRender* SpectrometerView::MainGraphCurrentRenderer()
{
    return m_mainGraph ? m_mainGraph->CurrentRunRenderer() : nullptr;
}

bool SpectrometerView::CurrentRunHasLinearFit()
{
    QUuid run;
    SpectrometerTwoDimensionDataRender* renderer =
        m_mainGraph && GetCurrentRun(run) ? m_mainGraph->FindRunRenderer(run) : nullptr;
    if (!renderer || !renderer->ShowRenderer)
        return false;
    // A fit kept hidden (the calibration line of a run whose fit is not shown) is not drawn.
    for (ICurveFitDisplayItem* fit : renderer->CurveFits())
        if (fit->GetCurveFitType() == CurveFitDisplayLinear && fit->IsCurveFitShown())
            return true;
    return false;
}

bool SpectrometerView::CurrentRunHasSelectionTool()
{
    QUuid run;
    if (!m_mainGraph || !GetCurrentRun(run))
        return false;
    SpecSelectionTool* tool = m_mainGraph->SelectionToolFor(run);
    return tool && tool->Box() && tool->Box()->isVisible();
}

bool SpectrometerView::CoordinatesToolState()
{
    SpecCoordinatesTool* monitor = m_mainGraph ? m_mainGraph->MonitorTool() : nullptr;
    return monitor && monitor->IsMonitorVisible();
}

void SpectrometerView::AddCoordinatesTool(SpectrometerLineGraph* graph)
{
    auto* tool = qobject_cast<SpecCoordinatesTool*>(
        graph->CreateToolOnPlotArea(SpecSmartToolOwner::CoordinatesCode));
    if (!tool)
        return;
    if (m_profile.coordinateSnapPixels > 0)
        tool->SetSnapDistance(m_profile.coordinateSnapPixels);
    QUuid run;
    if (GetCurrentRun(run) && !tool->IsAssociatedWithData())
        tool->SetPendingRunId(run);
    tool->SetUpForPageType(m_pageType);
    connect(tool, &SpecCoordinatesTool::SignalWavelengthSpecified, this,
            &SpectrometerView::SlotWavelengthSpecified);
    connect(tool, &SpecCoordinatesTool::SignalWavelengthChanged, this,
            &SpectrometerView::SlotWavelengthChanged);
}

bool SpectrometerView::CurrentRunToolState(bool& linearFit, bool& selection, bool& coordinates)
{
    QUuid run;
    if (!m_mainGraph || !GetCurrentRun(run) || !m_mainGraph->FindRunRenderer(run))
        return false;
    linearFit = CurrentRunHasLinearFit();
    selection = CurrentRunHasSelectionTool();
    coordinates = CoordinatesToolState();
    return true;
}

void SpectrometerView::SlotPageToolsSGSmoothingSpanChanged(int span)
{
    SpectrometerLineGraph* graph = m_profile.smoothsInset ? m_insetGraph : m_mainGraph;
    if (!graph)
        return;
    // The run on show is drawn with the span the slider now shows, not only runs drawn later.
    for (SpectrometerTwoDimensionDataRender* renderer :
         {graph->CurrentRunRenderer(), graph->CurrentRunSecondRenderer()}) {
        if (!renderer || renderer->DataSmoothingSpan == span)
            continue;
        renderer->DataSmoothingSpan = span;
        renderer->OnDataSmoothingSpanChanged();
    }
    graph->SetSmoothingSpan(span);
}

int SpectrometerView::SmoothingSpanOfRun(const QUuid& runId) const
{
    if (!m_mainGraph)
        return 0;
    if (SpectrometerTwoDimensionDataRender* renderer = m_mainGraph->FindRunRenderer(runId))
        return renderer->DataSmoothingSpan;
    SpectrometerPlotArea* plotArea = m_mainGraph->GetPlotArea();
    return plotArea ? plotArea->GetSmoothingSpan() : 0;
}

int SpectrometerView::RunMeasurementType() const
{
    return TabSpectrum::Of(m_tabType).SpectrumType();
}

bool SpectrometerView::LastRunIdOfTab(QUuid& runId) const
{
    IPageController* controller = PageServices::Controller();
    const int type = RunMeasurementType();
    QList<int> runs;
    QStringList names;
    if (!controller || type < 0 ||
        !controller->FindRuns(type, SpectrometerTypes::SolutionRunType, false, runs, names) ||
        runs.isEmpty())
        return false;
    return controller->FindRunId(ZData::ZRunNumber(runs.last()), type,
                                 SpectrometerTypes::SolutionRunType, runId);
}

void SpectrometerView::SlotWavelengthSpecified(QString waveLength)
{
    IPageController* controller = PageServices::Controller();
    const int type = RunMeasurementType();
    if (!controller || type < 0)
        return;
    QList<int> runs;
    QStringList names;
    if (controller->FindRuns(type, SpectrometerTypes::SolutionRunType, false, runs, names) &&
        !runs.isEmpty())
        return;
    m_presetWavelength = waveLength;
    emit SignalCoordinateWavelengthSpecified(waveLength);
}

void SpectrometerView::SlotWavelengthChanged(QString waveLength,
                                             SpectrometerTwoDimensionDataRender* renderer)
{
    emit SignalCoordinateWavelengthChanged(waveLength, renderer);
    QUuid runId;
    if (renderer && m_mainGraph && LastRunIdOfTab(runId) &&
        m_mainGraph->FindRunRenderer(runId) == renderer)
        m_presetWavelength = waveLength;
}
