#include "app/pages/concentration_tab_page.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/display_tool_flags.h"
#include "app/pages/export_column.h"
#include "app/pages/page_state.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/pages/view/view_profile.h"
#include "data/repository/data_repository.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

namespace {

constexpr int kButtons = DisplayToolFlags::RunPicker | DisplayToolFlags::UnreadBit2 |
                         DisplayToolFlags::ScaleToFit | DisplayToolFlags::CoordinateTool |
                         DisplayToolFlags::Annotation | DisplayToolFlags::LinearFit |
                         DisplayToolFlags::LiveScan;
static_assert(kButtons == 16870);

// The unknown's columns are headed as the unknown table names them: its readings by their own
// names, without the channel the repository adds to tell two sensors apart (the unknown's copies
// read the same spectrometer as the standards' measurements), and its concentrations as the
// unknown's, apart from the standards' of the same name.
QString UnknownHeading(const QUuid& sourceId, bool concentration)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataSource* source = repository ? repository->FindDataSource(sourceId) : nullptr;
    if (!source)
        return QString();
    if (!concentration)
        return source->GetLongName();
    return ZResourceManager::GetString(STR_REPOSITORY_UNKNOWN_MEASUREMENT_LONG_NAME_FORMAT)
        .arg(source->GetShortName());
}

} // namespace

ConcentrationTabPage::ConcentrationTabPage(int tabType, QWidget* parent)
    : SpectrometerTabPage(SpectrometerTypes::ConcentrationPage, tabType,
                          SpectrometerTypes::SolutionRunType, AnalysisReadyFor(tabType),
                          ViewProfileOfPage(), parent)
{
    BuildContent(MeasurementTypeOf(m_pageType, m_tabType), BaseTypeOf(m_tabType));
}

// The graph of the standards on the right, the tables of standards and unknowns on the left.
void ConcentrationTabPage::BuildContent(int measurementType, int baseType)
{
    m_view->BuildContent({QRectF(0.3, 0, 0.7, 1), QRectF(0, 0, 0.3, 0.8), QRectF(0, 0.8, 0.3, 0.2)},
                         measurementType, baseType, SpectrometerTypes::TimeRunType, 0.0,
                         ZDataToken());
    m_view->BuildTabContent(QRectF(0.6, 0.2, 0.3, 0.3), m_tabType, baseType);
}

// Standards as points against concentration, each run with its own calibration line, whose
// slope and intercept the view watches; the page tools' smoothing is the inset's.
const ViewProfile& ConcentrationTabPage::ViewProfileOfPage()
{
    static const ViewProfile profile = [] {
        ViewProfile view;
        view.drawsPoints = true;
        view.keepsStandards = true;
        view.watchesCalibrationFits = true;
        view.fitsCurrentRunOnly = true;
        view.coordinateSnapPixels = 10;
        view.smoothsInset = true;
        return view;
    }();
    return profile;
}

int ConcentrationTabPage::GetDisplayToolsMask()
{
    return kButtons;
}

int ConcentrationTabPage::WarningWithoutSolution()
{
    return STR_ERROR_NO_SOLUTION_FOR_CONCENTRATION_ANALYSIS_MESSAGE;
}

// No page tools: the graphs with the legend, then the solution analysed and the inset.
void ConcentrationTabPage::SavePageState(QDomElement& page)
{
    PageState::SaveDisplays(*this, page);
    PageState::SaveAnalysis(*this, page);
}

void ConcentrationTabPage::LoadPageState(const QDomElement& page)
{
    PageState::LoadDisplays(*this, page, 0);
    PageState::LoadAnalysis(*this, page);
}

// The concentration run the standards were recorded into.
bool ConcentrationTabPage::GetCurrentRun(ZData::ZRunNumber& run)
{
    run = m_concentrationRun;
    return run != 0;
}

// A kept concentration run holds the tables' readings: the outputs stay off until it goes.
void ConcentrationTabPage::ShowAnalysisOnActivation()
{
    m_view->SetOutputsEnabled(m_concentrationRun == 0);
    m_view->SetAnalysisWavelength(m_solutionRun, 0, m_concentrationRun != 0, false);
}

void ConcentrationTabPage::SetSelectedRun(ZData::ZRunNumber run)
{
    m_solutionRun = run;
    IPageController* controller = PageServices::Controller();
    if (!controller)
        return;
    int group = m_concentrationGroup;
    if (controller->GetConcGroupNum(run, group))
        m_concentrationGroup = group;
    m_concentrationRun = ConcentrationRunOf(*controller, run);
    m_view->RefreshTableRows(m_concentrationGroup);
}

QUuid ConcentrationTabPage::GetAnalysisMeasurementId()
{
    IPageController* controller = PageServices::Controller();
    if (!controller)
        return QUuid();
    return controller->GetMeasurementToken(TabSpectrum::Of(m_tabType).StandardValueType(), false)
        .EUID();
}

// The solution's concentration run, when one was recorded, is resumed; without one the tables
// show the solution's group for new readings.
void ConcentrationTabPage::BindSolutionRun(ZData::ZRunNumber run)
{
    IPageController* controller = PageServices::Controller();
    if (!controller)
        return;
    int group = m_concentrationGroup;
    const bool groupKnown = controller->GetConcGroupNum(run, group);
    const ZData::ZRunNumber concentrationRun = ConcentrationRunOf(*controller, run);
    // The view is about to analyse this solution: its current standards are this solution's
    // from now on, not those of the one it analysed before.
    m_view->SetConcentrationRun(concentrationRun);
    bool outputs = true;
    if (concentrationRun != 0) {
        SetConcentrationRun(concentrationRun, group, false);
        controller->SetResumeRun(true, concentrationRun);
        outputs = false;
    } else {
        group = groupKnown ? group : 0;
        SetConcentrationRun(0, group, false);
        controller->SetResumeRun(false, 0);
    }
    m_view->SetOutputsEnabled(outputs);
    m_view->RefreshTableRows(group);
    // The next reading is kept into this solution's first standard without one.
    m_view->PlaceKeepAtFirstFreeStandard(false);
}

void ConcentrationTabPage::SolutionRunReplaced()
{
    m_view->RefreshTableRows(m_concentrationGroup);
}

void ConcentrationTabPage::SolutionRunCleared()
{
    if (m_view->AnalysisRun() == 0)
        if (SpectrometerLineGraph* graph = m_view->MainGraph())
            graph->ShowCurveFitForRun(0);
    m_view->RefreshTableRows(0);
}

void ConcentrationTabPage::AssociateConcentrationRun(ZData::ZRunNumber concentrationRun,
                                                     ZData::ZRunNumber solutionRun)
{
    if (solutionRun != m_solutionRun)
        return;
    IPageController* controller = PageServices::Controller();
    int group = 0;
    if (!controller || !controller->GetConcGroupNum(solutionRun, group))
        group = 1;
    SetConcentrationRun(concentrationRun, group, false);
    // A new run keeps into a standard with a concentration, the first one unless the user chose
    // one.
    m_view->PlaceKeepAtFirstFreeStandard(true);
}

void ConcentrationTabPage::SetConcentrationRun(ZData::ZRunNumber concentrationRun, int group,
                                               bool force)
{
    IPageController* controller = PageServices::Controller();
    SpectrometerLineGraph* graph = m_view->MainGraph();
    if (force || concentrationRun != m_concentrationRun) {
        m_concentrationRun = concentrationRun;
        m_concentrationGroup = group;
        if (m_view->AnalysisRun() == m_solutionRun)
            m_view->SetConcentrationRun(concentrationRun);
        if (!controller)
            return;
        const QUuid measurement = GetAnalysisMeasurementId();
        const QUuid unknown = controller->GetCounterpartToken(measurement, 0).EUID();
        if (SpectrometerTable* known = m_view->KnownTable())
            known->SetMeasurements(controller->GetConcentrationToken(ZData::ZRunNumber(group)),
                                   controller->GetDataSetToken(measurement, concentrationRun));
        if (SpectrometerTable* table = m_view->UnknownTable())
            table->SetMeasurements(
                controller->GetUnknownConcentrationToken(ZData::ZRunNumber(group)),
                controller->GetDataSetToken(unknown, concentrationRun));
        const QUuid spectrum = controller->GetCounterpartToken(measurement, 1).EUID();
        const ZDataToken spectra = controller->GetDataSetToken(spectrum, concentrationRun);
        SpectrometerLineGraph* inset = m_view->InsetGraph();
        if (concentrationRun == 0) {
            // A solution without standards of its own shows none of another solution's.
            for (SpectrometerLineGraph* shown : {graph, inset})
                if (shown)
                    shown->ShowNoRun();
        } else {
            if (graph)
                graph->SelectRenderSetByToken(spectra.DataSetID());
            if (inset)
                inset->SelectRenderSetByToken(spectra.DataSetID());
        }
        ShowRunFit(concentrationRun);
        ZDataToken unknownConcentration;
        ZDataToken unknownValue;
        SpectrometerTable* table = m_view->UnknownTable();
        if (m_tabType == SpectrometerTypes::AbsorbanceTransmittanceTab && table && graph &&
            m_view->AnalysisRun() == m_solutionRun &&
            table->GetColumnTokens(unknownConcentration, unknownValue))
            if (SpectrometerPlotArea* area = graph->GetPlotArea())
                area->UpdateUnknownConcentrationPoints(quint32(m_view->AnalysisRun()),
                                                       unknownConcentration, unknownValue);
        return;
    }
    if (group == m_concentrationGroup)
        return;
    m_concentrationGroup = group;
    if (!controller)
        return;
    const QUuid measurement = GetAnalysisMeasurementId();
    m_view->RouteDataSelectorChange(0, controller->GetConcentrationToken(ZData::ZRunNumber(group)),
                                    controller->GetDataSetToken(measurement, 0));
    RetargetTables(*controller, group);
    ShowInsetMeasurement(controller->GetCounterpartToken(measurement, 1), true);
    m_view->CreateConcentrationTable();
}

void ConcentrationTabPage::ShowRunFit(ZData::ZRunNumber concentrationRun)
{
    IPageController* controller = PageServices::Controller();
    SpectrometerLineGraph* graph = m_view->MainGraph();
    // A run whose curve is not made yet gets its fit once it is: toggled now, the fit would be
    // remembered as not shown.
    if (controller && concentrationRun != 0 && graph && graph->CurrentRunRenderer() &&
        controller->IsLinearFitShown(concentrationRun) != m_view->CurrentRunHasLinearFit())
        m_view->ExecuteGraphCommand(0, SpectrometerTypes::LinearFit);
    ISpectrometerPageOwner* owner = PageServices::PageOwner();
    ISpectrometerPage* current = owner ? owner->GetCurrentPage() : nullptr;
    if (current && current->GetDisplayContainer() == GetDisplayContainer())
        owner->SetDisplayToolChecked(SpectrometerTypes::LinearFit,
                                     m_view->CurrentRunHasLinearFit());
}

// The two tables' columns: concentrations beside absorbance and transmittance (or fluorescence).
bool ConcentrationTabPage::GetExportColumns(int& exportKind, int& seriesPerRun,
                                            QList<ExportColumn>* columns)
{
    if (!columns)
        return false;
    exportKind = 1;
    ZDataToken knownConcentration;
    ZDataToken knownValue;
    ZDataToken unknownConcentration;
    ZDataToken unknownValue;
    if (SpectrometerTable* known = m_view->KnownTable())
        known->GetColumnTokens(knownConcentration, knownValue);
    if (SpectrometerTable* unknown = m_view->UnknownTable())
        unknown->GetColumnTokens(unknownConcentration, unknownValue);
    auto column = [](const ZDataToken& token, int flags, const QString& title = QString()) {
        return ExportColumn{token.EUID(), token.DataSetID(), flags, title};
    };
    // A source the repository does not know keeps the exporter's own heading.
    auto unknownColumn = [](const QUuid& sourceId, const QUuid& runId, bool concentration) {
        const QString title = UnknownHeading(sourceId, concentration);
        const int flags = concentration ? kTableColumnFlags : kUnknownColumnFlags;
        return ExportColumn{sourceId, runId, title.isEmpty() ? flags : flags | kTitledColumnFlag,
                            title};
    };
    if (m_tabType != SpectrometerTypes::AbsorbanceTransmittanceTab) {
        seriesPerRun = 1;
        columns->append(column(knownConcentration, kTableColumnFlags));
        columns->append(
            column(knownValue, kTitledTableColumnFlags,
                   ZResourceManager::GetString(STR_DATA_SOURCE_FLUORESCENCE_DISPLAY_NAME)));
        columns->append(
            unknownColumn(unknownConcentration.EUID(), unknownConcentration.DataSetID(), true));
        columns->append(unknownColumn(unknownValue.EUID(), unknownValue.DataSetID(), false));
        return true;
    }
    seriesPerRun = 2;
    IPageController* controller = PageServices::Controller();
    if (!controller)
        return false;
    columns->append(column(knownConcentration, kTableColumnFlags));
    columns->append({controller->GetMeasurementToken(SpectrometerTypes::Absorbance, false).EUID(),
                     knownValue.DataSetID(), kTableColumnFlags, QString()});
    columns->append(
        {controller->GetMeasurementToken(SpectrometerTypes::Transmittance, false).EUID(),
         knownValue.DataSetID(), kTableColumnFlags, QString()});
    columns->append(
        unknownColumn(unknownConcentration.EUID(), unknownConcentration.DataSetID(), true));
    columns->append(
        unknownColumn(controller->GetMeasurementToken(SpectrometerTypes::Absorbance, true).EUID(),
                      unknownValue.DataSetID(), false));
    columns->append(unknownColumn(
        controller->GetMeasurementToken(SpectrometerTypes::Transmittance, true).EUID(),
        unknownValue.DataSetID(), false));
    return true;
}
