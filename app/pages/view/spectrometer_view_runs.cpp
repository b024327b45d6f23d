// The page view and its run legend: the run the page works on, the runs it shows, and what the
// graphs do when the legend activates, shows, hides or renames a run.
#include "app/pages/view/spectrometer_view.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/legend/run_legend.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"

// Connects what happens in the run legend to the graphs, and answers which runs the page is
// working on. The handlers take run numbers and ids, turn them into marker, visibility and tool
// calls on the main graph and the inset, and pass activation and renaming on as the view's own
// signals. The getters ask the legend when there is one. Without a legend, a page that keeps
// standards answers from m_concentrationRun, where 0 means no run.
void SpectrometerView::AcceptLegendEditing()
{
    if (m_legend && m_legend->IsEditing())
        m_legend->SlotEditingAccepted();
}

void SpectrometerView::OnRunActivated(int runNumber)
{
    ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
    // Without parameter control the id stays null: the marker call is still made with the run
    // number, but no tool gets a pending run.
    const QUuid runId = parameters ? parameters->GetRunId(quint32(runNumber)) : QUuid();
    if (m_mainGraph) {
        m_mainGraph->ShowRunMarker(ZData::ZRunNumber(runNumber), runId);
        // A tool placed before the run existed goes to this run's spectrum once a value is
        // typed into it, rather than staying where it was put.
        for (ZGraphTool* tool : m_mainGraph->ToolList()) {
            auto* coordinates = qobject_cast<SpecCoordinatesTool*>(tool);
            if (coordinates && !coordinates->IsAssociatedWithData() && !runId.isNull())
                coordinates->SetPendingRunId(runId);
        }
    }
    // Emitted even when there is no main graph, so listeners don't depend on one.
    emit SignalRunActivated(ZData::ZRunNumber(runNumber));
}

void SpectrometerView::OnRunVisibilityChanged(const QUuid& sourceId, const QUuid& runId,
                                              int runNumber, bool visible, bool userAction)
{
    if (m_mainGraph)
        m_mainGraph->ShowRun(sourceId, runId, visible);
    // The inset draws the spectra of its own measurement: a run the legend shows in another
    // measurement (the caption's concentration, whose data set is the calculation's, or a time
    // series) is the run's spectrum there, never an empty curve of a measurement the inset
    // cannot draw.
    if (m_insetGraph) {
        ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
        // A run number of 0 or less, or one that gives no id, falls back to the legend's own runId
        // in the call below.
        const QUuid run =
            runNumber > 0 && parameters ? parameters->GetRunId(quint32(runNumber)) : QUuid();
        m_insetGraph->ShowRun(QUuid(), run.isNull() ? runId : run, visible);
    }
    // Only a run the user shows becomes the solution run. Hiding a run, or showing one from code,
    // leaves the owner's choice as it is.
    if (m_profile.followsShownRunAsSolutionRun && runNumber != 0 && visible && userAction) {
        if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
            owner->SetSolutionRun(m_pageType, m_tabType, ZData::ZRunNumber(runNumber));
    }
}

void SpectrometerView::OnRunRenamed(const QUuid&, const QUuid&, int runNumber)
{
    emit SignalRunRenamed(ZData::ZRunNumber(runNumber));
}

void SpectrometerView::OnRunShown(const QUuid& dataSetId, int, const QUuid& previousDataSetId,
                                  int previousRunNumber)
{
    if (!m_mainGraph)
        return;
    // A previous run number of 0 means there is no run to copy tools from. The reattaching below
    // happens for every shown run, copied tools or not.
    if (m_profile.carriesCoordinatesToolsToShownRun && previousRunNumber != 0)
        m_mainGraph->CopyCoordinatesToolsToRun(dataSetId, previousDataSetId, 0, m_pageType, this);
    m_mainGraph->ReattachCoordinatesTools(dataSetId);
}

// Returns false and leaves runId untouched when a page without a legend has no run or its run has
// no data set.
bool SpectrometerView::GetCurrentRun(QUuid& runId)
{
    if (m_legend)
        return m_legend->GetActiveRunId(runId);
    IPageController* controller = PageServices::Controller();
    if (!m_profile.keepsStandards || m_concentrationRun == 0 || !controller)
        return false;
    // Two lookups: the tab's concentration kind gives the measurement, then its EUID and the run
    // number give the run's data set.
    const ZDataToken token = controller->GetDataSetToken(
        controller->GetMeasurementToken(TabSpectrum::Of(m_tabType).ConcentrationKind(), false)
            .EUID(),
        m_concentrationRun);
    if (token.DataSetID().isNull())
        return false;
    runId = token.DataSetID();
    return true;
}

bool SpectrometerView::GetCurrentRunNumber(int& runNumber)
{
    if (m_legend) {
        const int active = m_legend->ActiveItemIndex();
        // A legend with no active item answers false; m_concentrationRun is not used in its place.
        if (active < 0 || active >= m_legend->Items().size())
            return false;
        runNumber = m_legend->Items()[active].runNumber;
        return true;
    }
    if (m_profile.keepsStandards && m_concentrationRun != 0) {
        runNumber = int(m_concentrationRun);
        return true;
    }
    return false;
}

// Appends to both lists without clearing them. Each run adds one entry to each, so equal indexes
// belong together as long as the caller passes lists of equal length.
bool SpectrometerView::GetDisplayedRuns(QList<QUuid>& sourceIds, QList<QUuid>& dataSetIds)
{
    if (!m_legend) {
        IPageController* controller = PageServices::Controller();
        if (!m_profile.keepsStandards || m_concentrationRun == 0 || !controller)
            return false;
        const ZDataToken token = controller->GetDataSetToken(
            controller->GetMeasurementToken(SpectrometerTypes::Absorbance, false).EUID(),
            m_concentrationRun);
        sourceIds.append(token.EUID());
        dataSetIds.append(token.DataSetID());
        return true;
    }
    for (const QUuid& runId : m_legend->Selection()) {
        dataSetIds.append(runId);
        QUuid source = m_legend->MeasurementId();
        if (m_legend->IsUsingCalculations()) {
            // With calculations the selected id is a calculation's data set, so its source comes
            // from the matching item. If none matches, a null source is appended, which keeps the
            // two lists in step.
            source = QUuid();
            for (const SpectrometerRunLegend::RunItem& item : m_legend->Items()) {
                if (item.calculationDataSetId == runId) {
                    source = item.calculationSourceId;
                    break;
                }
            }
        }
        sourceIds.append(source);
    }
    return true;
}

void SpectrometerView::SlotPageToolsRunNameChanged(SpectrometerTypes::MeasurementType measType,
                                                   ZData::ZRunNumber runNumber)
{
    IPageController* controller = PageServices::Controller();
    if (!m_legend || !controller)
        return;
    const ZDataToken token = controller->GetMeasurementToken(measType, false);
    // Run numbers repeat across measurements, so a name changed in a measurement other than the
    // legend's must not touch the item with the same number here.
    if (m_legend->IsUsingCalculations() || m_legend->MeasurementId() != token.EUID())
        return;
    const QList<SpectrometerRunLegend::RunItem>& items = m_legend->Items();
    for (int index = 0; index < items.size(); ++index) {
        if (items[index].runNumber == int(runNumber)) {
            // The new name may be wider or narrower, so the item's widths are updated before the
            // scroll state.
            m_legend->UpdateItemWidths(index);
            m_legend->UpdateScrollState(0, false);
            break;
        }
    }
    m_legend->update();
}
