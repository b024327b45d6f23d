// The page view's concentration work: the analysed run and its wavelength marker, the tables bound
// to a concentration run's standards and unknown samples, and the unknown points on the graph.
#include "app/pages/view/spectrometer_view.h"

#include "app/core/controller_interfaces.h"
#include "app/core/message_boxes.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/spec_single_value_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tables/table_row_widgets.h"
#include "app/pages/view/spectrometer_curve_fit_observer.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "foundation/data_source_types.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <algorithm>

void SpectrometerView::SetAnalysisWavelength(ZData::ZRunNumber run, int reason,
                                             bool applyConcentration, bool rebuildLegend)
{
    IPageController* controller = PageServices::Controller();
    const bool changed = run != m_analysisRun;
    if (changed) {
        m_analysisRun = run;
        // The standards shown are the new solution's own, or none while it has none.
        if (m_profile.keepsStandards) {
            ZData::ZRunNumber concentrationRun = 0;
            int kind = 0;
            if (!controller || !controller->GetConcentrationRun(run, concentrationRun, kind))
                concentrationRun = 0;
            m_concentrationRun = concentrationRun;
        }
        if (m_insetGraph) {
            double wavelength = 0.0;
            if (SpectrometerPlotArea* area = m_insetGraph->GetPlotArea()) {
                if (controller && controller->GetWavelength(run, wavelength))
                    area->ShowSingleValueMarker(wavelength);
                else if (QGraphicsItem* marker = area->GetValueMarker())
                    marker->setVisible(false);
            }
            CreateConcentrationTable();
        }
        if (rebuildLegend && m_legend)
            m_legend->Rebuild(int(run));
        if (m_profile.warnsWithoutSlopeIntercept && m_mainGraph && controller &&
            m_mainGraph->GetAxisToken(true).SourceType() == DataSourceType::DataCalculation) {
            double slope = 0.0;
            double intercept = 0.0;
            SpectrometerTypes::SlopeInterceptSource source = SpectrometerTypes::NoSlopeIntercept;
            if (!controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source) ||
                source == SpectrometerTypes::NoSlopeIntercept)
                SpectrometerWarningBox(
                    ZResourceManager::GetString(
                        STR_WARNING_PROMPT_SLOPE_INTERCEPT_NOT_SET_FOR_CONCENTRATION_DATA),
                    PageServices::PromptParent(), false)
                    .exec();
        }
    }
    if (!m_profile.keepsStandards)
        return;
    if (applyConcentration && controller) {
        ZData::ZRunNumber concentrationRun = 0;
        int kind = 0;
        int group = 0;
        if (controller->GetConcentrationRun(run, concentrationRun, kind) && concentrationRun != 0 &&
            controller->GetConcGroupNum(run, group)) {
            if (changed || reason == 1)
                BindConcentrationRun(concentrationRun, group);
            // The next recording on this page goes on with the concentration run and its kept
            // standards rather than starting a new one, also after the page was left.
            m_concentrationRun = concentrationRun;
            controller->SetResumeRun(true, concentrationRun);
            SetOutputsEnabled(true);
        }
        RedrawUnknownPoints();
    }
    RefreshUnknownColumn();
}

void SpectrometerView::ResetRunTokens(ZData::ZRunNumber run)
{
    if (run == 0 || run != m_analysisRun)
        return;
    m_analysisRun = 0;
    if (m_insetGraph)
        if (SpectrometerPlotArea* area = m_insetGraph->GetPlotArea())
            if (QGraphicsItem* marker = area->GetValueMarker())
                marker->setVisible(false);
    if (!m_profile.keepsStandards)
        return;
    m_concentrationRun = 0;
    IPageController* controller = PageServices::Controller();
    if (controller) {
        const ZDataToken known = controller->GetConcentrationToken(0);
        const ZDataToken unknown = controller->GetUnknownConcentrationToken(0);
        for (SpectrometerTable* table : {m_knownTable, m_unknownTable}) {
            if (!table)
                continue;
            ZDataToken measured = table->GetAxisToken(true);
            measured.SetDataSetID(QUuid());
            table->SetMeasurements(table == m_knownTable ? known : unknown, measured);
        }
    }
    for (int index = 0; index < m_observers.size(); ++index) {
        if (m_observers[index]->Run() == int(run)) {
            delete m_observers.takeAt(index);
            break;
        }
    }
}

void SpectrometerView::SetOutputsEnabled(bool)
{
    for (SpectrometerTable* table : {m_knownTable, m_unknownTable})
        if (table && table->Content())
            table->Content()->UpdateLiveMode();
}

void SpectrometerView::RefreshTableRows(int group)
{
    IPageController* controller = PageServices::Controller();
    if (!m_unknownTable || !controller)
        return;
    const int samples = controller->GetUnknownConcentrationCount(ZData::ZRunNumber(group));
    int rows = 0;
    m_unknownTable->GetRowCount(rows);
    if (samples != rows) {
        m_unknownTable->SetRowCount(std::max(samples, 1));
        if (unsigned(samples) > unsigned(rows))
            OnRowsAdded(m_unknownTable, samples);
        else
            OnRowsRemoved(m_unknownTable, samples);
    }
    if (m_rowWidgets) {
        m_rowWidgets->ValidateKeepRow();
        m_rowWidgets->PositionRowWidgets(false);
    }
}

void SpectrometerView::CreateConcentrationTable()
{
    IPageController* controller = PageServices::Controller();
    SpectrometerPlotArea* area = m_insetGraph ? m_insetGraph->GetPlotArea() : nullptr;
    if (!area || !controller || m_analysisRun == 0)
        return;
    QUuid id;
    m_insetGraph->GetAxisSourceId(true, id);
    double xMin = 0, xMax = 10, yMin = 0, yMax = 10;
    if (!controller->GetGraphAxisScales(m_analysisRun, id, xMin, xMax, yMin, yMax))
        area->StoreDefaultRunAxisRanges(quint32(m_analysisRun), m_insetGraph->GetAxisToken(true));
    if (area->RestoresAxisRanges())
        area->RestoreRunAxisRanges(quint32(m_analysisRun));
}

void SpectrometerView::BindConcentrationRun(ZData::ZRunNumber concentrationRun, int group)
{
    IPageController* controller = PageServices::Controller();
    ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
    if (!controller || !parameters || parameters->GetRunId(quint32(concentrationRun)).isNull())
        return;
    const QUuid measurement =
        controller->GetMeasurementToken(TabSpectrum::Of(m_tabType).ConcentrationKind(), false)
            .EUID();
    const ZDataToken measured = controller->GetDataSetToken(measurement, concentrationRun);
    const ZDataToken unknownMeasured = controller->GetDataSetToken(
        controller->GetCounterpartToken(measurement, 0).EUID(), concentrationRun);
    if (m_knownTable)
        m_knownTable->SetMeasurements(controller->GetConcentrationToken(ZData::ZRunNumber(group)),
                                      measured);
    if (m_unknownTable)
        m_unknownTable->SetMeasurements(
            controller->GetUnknownConcentrationToken(ZData::ZRunNumber(group)), unknownMeasured);
    const QUuid spectra =
        controller
            ->GetDataSetToken(controller->GetCounterpartToken(measurement, 1).EUID(),
                              concentrationRun)
            .DataSetID();
    if (m_mainGraph)
        m_mainGraph->SelectRenderSetByToken(spectra);
    if (m_insetGraph)
        m_insetGraph->SelectRenderSetByToken(spectra);
    // The fit drawn as remembered for the run; a curve not made yet gets it once it is.
    m_concentrationRun = concentrationRun;
    if (m_mainGraph && m_mainGraph->CurrentRunRenderer() &&
        controller->IsLinearFitShown(concentrationRun) != CurrentRunHasLinearFit())
        ExecuteGraphCommand(0, SpectrometerTypes::LinearFit);
}

void SpectrometerView::RefreshUnknownColumn()
{
    if (!m_knownTable || !m_unknownTable)
        return;
    int filled = 0;
    m_knownTable->CountCompleteRows(filled);
    SpectrometerContentTable* content = m_unknownTable->Content();
    if (!content)
        return;
    content->SetFirstColumnEditable(filled > 1);
    int rows = 0;
    m_unknownTable->GetRowCount(rows);
    for (int row = 0; row < rows; ++row)
        m_unknownTable->SetCellEditable(row, 0, m_unknownTable->HasValue(row, 1));
    // The button that adds an unknown follows the unknowns shown, not those of the solution
    // shown before.
    if (m_rowWidgets)
        m_rowWidgets->PositionAddUnknownWidget(m_unknownTable);
}

void SpectrometerView::RedrawUnknownPoints()
{
    ZDataToken concentration;
    ZDataToken measured;
    if (!m_mainGraph || !m_unknownTable ||
        !m_unknownTable->GetColumnTokens(concentration, measured))
        return;
    if (SpectrometerPlotArea* area = m_mainGraph->GetPlotArea())
        area->UpdateUnknownConcentrationPoints(quint32(m_analysisRun), concentration, measured);
}
