// The tab page: construction and layout, its page operations, the solution, concentration run
// and group it analyses, and its export columns.
#include "app/pages/tab_page.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/extended_data_selector.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/display_tool_flags.h"
#include "app/pages/export_column.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/view/spectrometer_view.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "foundation/data_source_types.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QApplication>
#include <QResizeEvent>

// The inner cast drops the fraction, so the width is a whole number of pixels: a scale factor of
// 1.25 gives 50, and 1.33 gives 53 rather than 53.2.
double SpectrometerTabPage::LegendWidth()
{
    return double(int(PageServices::ScaleFactor() * 40.0));
}

IExtendedDataSelector* SpectrometerTabPage::MainSelector() const
{
    SpectrometerLineGraph* graph = m_view ? m_view->MainGraph() : nullptr;
    return graph ? graph->GetAxisSelector(true) : nullptr;
}

LineFitTool* SpectrometerTabPage::FitTool() const
{
    return m_pageTools ? m_pageTools->FitTool() : nullptr;
}

// Zero stands for no concentration run. The return value of the lookup decides, so whatever a
// failed lookup leaves in the output variable is not used.
ZData::ZRunNumber SpectrometerTabPage::ConcentrationRunOf(IPageController& controller,
                                                          ZData::ZRunNumber solution)
{
    ZData::ZRunNumber concentrationRun = 0;
    int measType = 0;
    return controller.GetConcentrationRun(solution, concentrationRun, measType) ? concentrationRun
                                                                                : 0;
}

// Ready means that the controller finds a solution run with a wavelength for the spectrum type of
// this tab; the run found is discarded. Without a controller the answer is false.
bool SpectrometerTabPage::AnalysisReadyFor(int tabType)
{
    IPageController* controller = PageServices::Controller();
    ZData::ZRunNumber run = 0;
    return controller && controller->FindSolutionRunWithWavelength(BaseTypeOf(tabType), run);
}

// The tools are created only when the page and tab have tool flags, so m_pageTools may stay null
// for the whole life of the page and its users must test it. The content of the view is not built
// here; RebuildContent does that through BuildContent.
SpectrometerTabPage::SpectrometerTabPage(int pageType, int tabType, int runType, bool analysisReady,
                                         const ViewProfile& view, QWidget* parent)
    : QFrame(parent), m_pageType(pageType), m_tabType(tabType)
{
    setObjectName(QStringLiteral("SpectrometerPage"));
    setFrameStyle(0);
    setAutoFillBackground(true);
    if (const int flags = SpectrometerPageTools::FlagsOf(pageType, tabType)) {
        m_pageTools = new SpectrometerPageTools(
            flags, pageType,
            SpectrometerTypes::MeasurementType(MeasurementTypeOf(pageType, tabType)), runType,
            this);
        connect(m_pageTools, SIGNAL(SignalPageToolsWidthAnimated(int)), this,
                SLOT(SlotPageToolsWidthAnimated(int)));
    }
    m_view = new SpectrometerView(this, pageType, tabType, analysisReady, view);
    // These connections wait until now because the view is their receiver and has only just been
    // created.
    if (m_pageTools) {
        connect(m_pageTools,
                SIGNAL(SignalPageToolsRunNameChanged(SpectrometerTypes::MeasurementType,
                                                     ZData::ZRunNumber)),
                m_view,
                SLOT(SlotPageToolsRunNameChanged(SpectrometerTypes::MeasurementType,
                                                 ZData::ZRunNumber)));
        connect(m_pageTools, SIGNAL(SignalPageToolsSGSmoothingSpanChanged(int)), m_view,
                SLOT(SlotPageToolsSGSmoothingSpanChanged(int)));
    }
}

SpectrometerTabPage::~SpectrometerTabPage() = default;

// On the solution page a tab measures a spectrum; on the other page types the same tab stands for
// the time type of that spectrum. BaseTypeOf gives the spectrum type whatever the page.
int SpectrometerTabPage::MeasurementTypeOf(int pageType, int tabType)
{
    if (pageType == SpectrometerTypes::AnalyzeSolutionPage)
        return BaseTypeOf(tabType);
    return TabSpectrum::Of(tabType).TimeType();
}

int SpectrometerTabPage::BaseTypeOf(int tabType)
{
    return TabSpectrum::Of(tabType).SpectrumType();
}

void SpectrometerTabPage::RebuildContent()
{
    if (!m_view)
        return;
    BuildContent(MeasurementTypeOf(m_pageType, m_tabType), BaseTypeOf(m_tabType));
}

bool SpectrometerTabPage::GetTitles(QString& pageTitle, QString& tabTitle)
{
    pageTitle =
        ZResourceManager::GetString(STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TITLE + m_pageType);
    tabTitle = ZResourceManager::GetString(STR_ANALYZE_PAGE_TAB1_TITLE + m_tabType);
    // The plain titles are already set, so each early return below still yields a usable pair: no
    // solution, no parameter control, a failed read (a result other than 0) or an empty name.
    if (!AnalysesSolutionRun() || m_solutionRun == 0)
        return true;
    ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
    QVariant name;
    if (!parameters ||
        parameters->GetValueByRunNumber(name, m_solutionRun, RunParameterIds::Name) != 0 ||
        name.toString().isEmpty())
        return true;
    // Right-to-left layouts put the run name before the tab title. Both values go into one arg
    // call, which substitutes them in a single pass, so a run name that itself contains "%1" is
    // not expanded.
    const QString pattern = QApplication::layoutDirection() == Qt::RightToLeft
                                ? QStringLiteral("%2 %1")
                                : QStringLiteral("%1 %2");
    tabTitle = pattern.arg(tabTitle, name.toString());
    return true;
}

void SpectrometerTabPage::UpdateLanguage()
{
    if (m_pageTools)
        m_pageTools->UpdateLanguage();
    m_view->SetupDataSelectors();
}

bool SpectrometerTabPage::IsPageToolsExpanded()
{
    return m_pageTools && m_pageTools->IsExpanded();
}

void SpectrometerTabPage::SetPageToolsExpanded(bool expand)
{
    // Only a real change is passed on, so asking for the state the tools already have does
    // nothing.
    if (m_pageTools && expand != IsPageToolsExpanded())
        m_pageTools->SlotTabFrameStateChanged(expand);
}

bool SpectrometerTabPage::RouteDataSelectorChange(SpectrometerTypes::MeasurementType, int selector,
                                                  const ZDataToken& first, const ZDataToken& second)
{
    return m_view->RouteDataSelectorChange(selector, first, second);
}

bool SpectrometerTabPage::SetGraphMeasurement(SpectrometerTypes::MeasurementType, int selector,
                                              const ZDataToken& token)
{
    SpectrometerLineGraph* graph = m_view->MainGraph();
    if (selector != 0 || !graph)
        return false;
    graph->SetSecondAxisMeasurement(token);
    return true;
}

bool SpectrometerTabPage::SetSelectorMeasurements(int pageType, int tabType, const ZDataToken& a,
                                                  const ZDataToken& b)
{
    IExtendedDataSelector* selector = MainSelector();
    // A request for another page or tab is refused, so a caller can offer the tokens to several
    // pages and see from the result which one took them.
    if (pageType != m_pageType || tabType != m_tabType || !selector)
        return false;
    // The connection is made before the tokens are set, so a change request raised while they are
    // being set already finds its slot.
    if (WatchesSelectorPair())
        selector->ConnectMeasurementChange(
            this, SLOT(SlotRequestMeasurementChange(IDataSelector*, ZDataToken&)));
    return selector->SetTokenPair(a, b);
}

bool SpectrometerTabPage::SetSelectorMeasurementList(int pageType, int tabType,
                                                     const QVector<ZDataToken>& tokens)
{
    IExtendedDataSelector* selector = MainSelector();
    if (pageType != m_pageType || tabType != m_tabType || !selector)
        return false;
    if (WatchesSelectorList())
        selector->ConnectMeasurementChange(
            this, SLOT(SlotRequestMeasurementChange(IDataSelector*, ZDataToken&)));
    return selector->SetTokenList(tokens);
}

bool SpectrometerTabPage::IsAnalysisReady()
{
    return AnalysisReadyFor(m_tabType);
}

// Returns false and leaves run untouched when there is no solution. GetSolutionRun below also
// requires that this tab analyses solutions, while this method reports the stored number in either
// case.
bool SpectrometerTabPage::GetSelectedRun(ZData::ZRunNumber& run)
{
    if (m_solutionRun == 0)
        return false;
    run = m_solutionRun;
    return true;
}

bool SpectrometerTabPage::GetSolutionRun(ZData::ZRunNumber& run)
{
    if (!AnalysesSolutionRun() || m_solutionRun == 0)
        return false;
    run = m_solutionRun;
    return true;
}

// Asks the view for the run it currently shows, which need not be m_solutionRun. Zero and negative
// numbers are rejected before the conversion to the run number type.
bool SpectrometerTabPage::GetCurrentRun(ZData::ZRunNumber& run)
{
    int active = 0;
    if (!m_view->GetCurrentRunNumber(active) || active <= 0)
        return false;
    run = ZData::ZRunNumber(active);
    return true;
}

void SpectrometerTabPage::SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset)
{
    if (m_pageTools) {
        if (recording) {
            m_pageTools->BeginRunRecording(run);
        } else {
            m_pageTools->SlotRunItemParametersEditable(false);
            m_pageTools->SetRateAndBandwidthEnabled(true);
        }
    }
    // An analysis tab without a solution adopts a finished recording of its own kind.
    IPageController* controller = PageServices::Controller();
    // Leaving here also skips RecordingAdopted, so that step runs only after a recording ends on
    // an analysis tab that had no solution.
    if (recording || !AnalysesSolutionRun() || m_solutionRun != 0 || !controller)
        return;
    double wavelength = 0.0;
    // The run becomes the solution only if it belongs to this tab's kind and has a wavelength. The
    // group and the tables follow only if the controller knows a concentration group for it.
    if (controller->IsRunOfTab(run, m_tabType) && controller->GetWavelength(run, wavelength)) {
        m_solutionRun = run;
        int group = 0;
        if (controller->GetConcGroupNum(run, group)) {
            m_concentrationGroup = group;
            RetargetTables(*controller, group);
        }
    }
    // Reached whether or not the run was taken above, so m_solutionRun may still be 0 here.
    RecordingAdopted(reset);
}

void SpectrometerTabPage::OnActivated(bool ready)
{
    IPageController* controller = PageServices::Controller();
    // A solution handed over while the tab was hidden is settled before the view is activated, so
    // the analysis shown below is already that of the new run. If TakeHandedSolutionRun took it
    // earlier, the numbers match and only the bandwidth remains to be set.
    if (const ZData::ZRunNumber pending = m_pendingSolutionRun) {
        if (pending == m_solutionRun) {
            if (m_pageTools)
                m_pageTools->SetBandwidthRun(pending);
        } else {
            TakePendingSolutionRun(pending);
        }
        m_pendingSolutionRun = 0;
    }
    if (controller)
        controller->SetResumeRun(false, 0);
    m_view->Activate(ready);
    ShowAnalysisOnActivation();
    HandToolsToDevice();
}

// What the page hands the device when it is shown: its tools, and the integration time of the
// solution it analyses.
void SpectrometerTabPage::HandToolsToDevice()
{
    if (m_pageTools)
        m_pageTools->ApplyToDevice(SpectrometerPageTools::FlagsOf(m_pageType, m_tabType));
    IPageController* controller = PageServices::Controller();
    if (AnalysesSolutionRun() && m_solutionRun != 0 && controller)
        controller->ApplyRunIntegrationTime(m_solutionRun);
}

// A tab that is not shown applies its rate only if its tools still show the rate held before the
// reset; otherwise its own setting is left alone.
void SpectrometerTabPage::SamplingRatesReset(bool shown, const SamplingRate& heldBefore)
{
    if (m_pageTools && (shown || m_pageTools->ShowsSampleRate(heldBefore)))
        m_pageTools->ApplySampleRate();
}

// The run stays pending: shown later, the tab still takes the solution's bandwidth then. A tab
// not shown hands the spectrometer nothing: the page shown keeps its settings.
void SpectrometerTabPage::TakeHandedSolutionRun()
{
    const ZData::ZRunNumber pending = m_pendingSolutionRun;
    if (pending == 0 || pending == m_solutionRun)
        return;
    // The flag keeps SetSolutionRun from applying the run's integration time and is raised again
    // right after. Example: with solution 4 and pending 7, the solution becomes 7 and pending
    // stays 7; OnActivated then finds them equal, sets the bandwidth, clears pending and hands the
    // settings to the device.
    m_handsRunToDevice = false;
    TakePendingSolutionRun(pending);
    m_handsRunToDevice = true;
}

void SpectrometerTabPage::TakePendingSolutionRun(ZData::ZRunNumber run)
{
    SetSolutionRun(run);
    // The picker gets m_solutionRun as it stands after SetSolutionRun, not the argument, so it
    // matches the page's final state.
    if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
        owner->SetRunPickerRun(m_solutionRun);
}

void SpectrometerTabPage::ShowAnalysisOnActivation()
{
    m_view->SetAnalysisWavelength(m_solutionRun, 0, false, IsTimeSeries());
}

void SpectrometerTabPage::OnDeactivated()
{
    m_view->Deactivate();
}

ISpectrometerPageDisplayContainer* SpectrometerTabPage::GetDisplayContainer()
{
    return m_view;
}

// Either tool may be absent depending on the flags the tools were built with, hence the separate
// tests. The smoothing tool is reset along with the wavelength.
void SpectrometerTabPage::ResetAnalysisWavelength()
{
    if (!m_pageTools)
        return;
    if (AnalysisWavelengthTool* tool = m_pageTools->WavelengthTool())
        tool->ShowNone();
    if (SavitzkyGolaySmoothingTool* tool = m_pageTools->SGTool())
        tool->Reset();
}

void SpectrometerTabPage::SavePageTools(QDomElement& page, int toolFlags)
{
    if (m_pageTools)
        m_pageTools->SaveToolsInfo(page, toolFlags);
}

void SpectrometerTabPage::LoadPageTools(const QDomElement& page, int toolFlags)
{
    if (m_pageTools)
        m_pageTools->LoadToolsInfo(page, toolFlags);
}

// Stores the number only. Unlike SetSolutionRun, it does not bind the run, update the view, touch
// the device or tell the page owner.
void SpectrometerTabPage::SetSelectedRun(ZData::ZRunNumber run)
{
    m_solutionRun = run;
}

void SpectrometerTabPage::ApplyRunSmoothing(int, int, ZData::ZRunNumber run)
{
    IPageController* controller = PageServices::Controller();
    int span = 0;
    // The page's slider starts at its first span: a run recorded with less (the device's span
    // another page left) was drawn with the first span, and is drawn so again.
    if (!controller || !controller->GetSGSmoothing(run, span) || span < kDefaultSmoothingSpan)
        span = kDefaultSmoothingSpan;
    // This is the slot the tools' smoothing signal is connected to, so a run's span takes the same
    // path as a move of the slider.
    m_view->SlotPageToolsSGSmoothingSpanChanged(span);
}

void SpectrometerTabPage::Reset()
{
    m_view->Clear();
    if (m_pageTools)
        m_pageTools->Reset();
    // Besides forgetting the old run, zero lets SetRecordingState adopt the first fitting
    // recording of the next experiment.
    m_solutionRun = 0;
    // A solution handed over in the experiment before is none of the next one's.
    m_pendingSolutionRun = 0;
    m_concentrationRun = 0;
    m_concentrationGroup = 0;
}

void SpectrometerTabPage::CreateCoordinateTool()
{
    m_view->ExecuteGraphCommand(0, SpectrometerTypes::CoordinateTool);
}

// ---- the solution, concentration run and group the tab analyses ----

void SpectrometerTabPage::SetSolutionRun(ZData::ZRunNumber run)
{
    // The number is stored first because the steps below read the member: the device hand-over
    // tests it, and other methods of the page called on the way see the new run. A run of 0 is
    // accepted and clears the solution, in which case no integration time is applied.
    m_solutionRun = run;
    IPageController* controller = PageServices::Controller();
    BindSolutionRun(run);
    if (AnalysesSolutionRun()) {
        // The tools show the solution's own line before the view may warn of it.
        FollowSolutionRun();
        m_view->SetAnalysisWavelength(run, 1, true, IsTimeSeries());
        if (m_solutionRun != 0 && controller && m_handsRunToDevice)
            controller->ApplyRunIntegrationTime(m_solutionRun);
    }
    if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
        owner->SetSolutionRun(m_pageType, m_tabType, run);
}

// Returns true only if the tab lost its solution and found no other. Example: with solutions 3 and
// 5 listed and 3 shown, deleting 3 moves the tab to 5 and returns false; deleting 5 next finds
// none, clears the tab and returns true. Deleting a run that is not the solution changes at most
// the pending number.
bool SpectrometerTabPage::SolutionRunDeleted(ZData::ZRunNumber run)
{
    bool cleared = false;
    bool replaced = false;
    // Decided before m_solutionRun changes below; testing it afterwards would no longer recognise
    // the deleted run.
    const bool wasSolution = AnalysesSolutionRun() && run != 0 && run == m_solutionRun;
    // A solution handed over while the page was hidden goes with the run too: the next run takes
    // its number, and the page would show that run (a standard, a light source) as its solution
    // when shown. It takes the solution the tab's other pages take in its place.
    if (run != 0 && run == m_pendingSolutionRun)
        m_pendingSolutionRun = OtherSolutionOfTab(run);
    if (wasSolution) {
        IPageController* controller = PageServices::Controller();
        const ZData::ZRunNumber other = OtherSolutionOfTab(run);
        if (other != 0) {
            m_solutionRun = other;
            // The controller needs no null test here: OtherSolutionOfTab returns 0 without one, so
            // a nonzero result proves it exists.
            m_concentrationRun = ConcentrationRunOf(*controller, other);
            int group = 0;
            // A run without a concentration group resets the member to 0 rather than keeping the
            // group of the deleted run.
            m_concentrationGroup = controller->GetConcGroupNum(other, group) ? group : 0;
            m_view->SetAnalysisWavelength(other, 2, true, IsTimeSeries());
            SolutionRunReplaced();
            replaced = true;
        } else {
            m_solutionRun = 0;
            m_concentrationRun = 0;
            m_concentrationGroup = 0;
            m_view->ResetRunTokens(run);
            SolutionRunCleared();
            cleared = true;
        }
        // The owner is told which run went and whether the tab still has a solution, so this must
        // follow the update of m_solutionRun in both branches.
        if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
            owner->UpdateLinearFitButton(run, m_solutionRun != 0);
    }
    if (wasSolution && !replaced)
        SolutionRunLost(run);
    return cleared;
}

// Takes the first listed solution run of the tab's spectrum type that is not the deleted one, in
// the order FindRuns gives. Zero means that there is none, that the search failed or that there is
// no controller.
ZData::ZRunNumber SpectrometerTabPage::OtherSolutionOfTab(ZData::ZRunNumber run) const
{
    IPageController* controller = PageServices::Controller();
    QList<int> runs;
    QStringList names;
    if (!controller || !controller->FindRuns(BaseTypeOf(m_tabType),
                                             SpectrometerTypes::SolutionRunType, true, runs, names))
        return 0;
    // The deleted run may still be listed while its deletion completes.
    for (int candidate : qAsConst(runs)) {
        if (candidate > 0 && ZData::ZRunNumber(candidate) != run)
            return ZData::ZRunNumber(candidate);
    }
    return 0;
}

void SpectrometerTabPage::ConcentrationRunDeleted(ZData::ZRunNumber run)
{
    if (run == 0 || run != m_concentrationRun)
        return;
    m_concentrationRun = 0;
    // The view is touched only while it shows the analysis of this tab's solution; otherwise the
    // concentration run it holds belongs to another analysis.
    if (m_view->AnalysisRun() == m_solutionRun)
        m_view->SetConcentrationRun(0);
}

void SpectrometerTabPage::SolutionRunWavelengthModified(ZData::ZRunNumber run)
{
    IPageController* controller = PageServices::Controller();
    SpectrometerLineGraph* inset = m_view->InsetGraph();
    double wavelength = 0.0;
    // The wavelength lookup stands last, so it runs only when the inset shows the analysis of this
    // very run, and the value is filled whenever the marker is moved.
    if (!AnalysesSolutionRun() || run == 0 || run != m_solutionRun || !inset ||
        m_view->AnalysisRun() != run || !controller || !controller->GetWavelength(run, wavelength))
        return;
    if (SpectrometerPlotArea* area = inset->GetPlotArea())
        area->ShowSingleValueMarker(wavelength);
}

// Pairs each table's concentration column with its measurement column. The known table takes the
// group's concentrations and the data set token, the unknown table the unknown concentrations and
// the counterpart token. Either table may be absent.
void SpectrometerTabPage::RetargetTables(IPageController& controller, int group)
{
    const QUuid measurement = GetAnalysisMeasurementId();
    if (SpectrometerTable* known = m_view->KnownTable())
        known->SetMeasurements(controller.GetConcentrationToken(ZData::ZRunNumber(group)),
                               controller.GetDataSetToken(measurement, 0));
    if (SpectrometerTable* unknown = m_view->UnknownTable())
        unknown->SetMeasurements(controller.GetUnknownConcentrationToken(ZData::ZRunNumber(group)),
                                 controller.GetCounterpartToken(measurement, 0));
}

// Returns false, with nothing changed, if there is no inset or the token names no measurement.
// With selectRun unset only the measurement changes and the selected run is left as it is.
bool SpectrometerTabPage::ShowInsetMeasurement(const ZDataToken& token, bool selectRun)
{
    SpectrometerLineGraph* inset = m_view->InsetGraph();
    if (!inset || token.EUID().isNull())
        return false;
    inset->SetDependentMeasurement(token);
    if (!selectRun)
        return true;
    // A whole measurement names no run: the inset keeps the run it shows by default.
    QUuid run = token.DataSetID();
    // A null data set in the token means no particular run; the run is then read from the renderer
    // found for a null id. If that gives none either, nothing is selected and the call still
    // succeeds.
    if (run.isNull())
        if (SpectrometerTwoDimensionDataRender* shown = inset->FindRunRenderer(QUuid()))
            run = shown->GetDataToken().DataSetID();
    if (!run.isNull())
        inset->SelectRenderSetByToken(run);
    return true;
}

// The graph command is used as a toggle, so it is sent only when the wanted and the shown state
// differ; sending it regardless would remove a fit that should stay. The button is then set from
// what the view really shows, which covers a command that had no effect.
void SpectrometerTabPage::SyncLinearFit(ZData::ZRunNumber run)
{
    IPageController* controller = PageServices::Controller();
    if (!controller || controller->IsLinearFitShown(run) == m_view->CurrentRunHasLinearFit())
        return;
    m_view->ExecuteGraphCommand(0, SpectrometerTypes::LinearFit);
    if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
        owner->SetDisplayToolChecked(SpectrometerTypes::LinearFit,
                                     m_view->CurrentRunHasLinearFit());
}

void SpectrometerTabPage::SlotSlopeInterceptChanged(double slope, double intercept)
{
    IPageController* controller = PageServices::Controller();
    if (!controller)
        return;
    // Without a solution there is no run to store the line under, so it is kept for the one to
    // come and nothing is sent to the controller.
    if (m_solutionRun == 0) {
        KeepLineForComingSolution(slope, intercept);
        return;
    }
    controller->SetSolutionRunSlopeAndIntercept(m_solutionRun, slope, intercept,
                                                SpectrometerTypes::SlopeInterceptSource(1));
    // A line the controller refused: the fields show again what it keeps.
    if (!IsUsableLine(slope, intercept)) {
        if (LineFitTool* tool = FitTool())
            tool->ShowSlopeIntercept(m_solutionRun);
    }
}

// No layout object manages the tools and the view, so their geometry has to be placed again on
// each resize.
void SpectrometerTabPage::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    PageLayout::Place(this, m_pageTools, m_view, event->size());
}

void SpectrometerTabPage::SlotPageToolsWidthAnimated(int animWidth)
{
    PageLayout::FollowToolsWidth(this, m_pageTools, m_view, animWidth);
}

// ---- export ----

bool SpectrometerTabPage::GetExportColumns(int& exportKind, int& seriesPerRun,
                                           QList<ExportColumn>* columns)
{
    if (!columns)
        return false;
    return GetSeriesExportColumns(exportKind, seriesPerRun, columns);
}

// Lists one column per selected series and, if the dependent axis shows a calculated quantity, one
// derived column after the series of each run. On failure the columns are left untouched, but
// exportKind and seriesPerRun have already been written, so a caller must check the result first.
bool SpectrometerTabPage::GetSeriesExportColumns(int& exportKind, int& seriesPerRun,
                                                 QList<ExportColumn>* columns)
{
    seriesPerRun = 0;
    const bool time = IsTimeSeries();
    exportKind = time ? 2 : 1;
    SpectrometerRunLegend* legend = m_view ? m_view->RunLegend() : nullptr;
    if (!legend)
        return false;
    QList<QUuid> sources;
    QList<QUuid> dataSets;
    legend->GetSelectedRunTokens(sources, dataSets, seriesPerRun);
    // The two lists are read in parallel by index, so the shorter one sets the limit.
    const int count = std::min(sources.size(), dataSets.size());
    if (count == 0)
        return false;
    const int base = time ? kTimeColumnFlags : kSpectrumColumnFlags;
    QUuid fluorescenceId;
    IPageController* controller = PageServices::Controller();
    // The id stays null on other tabs or without a controller, and the test in the helper below
    // then gives no column a title.
    if (TabSpectrum::Of(m_tabType).IsFluorescence() && controller)
        fluorescenceId = controller->GetPageMeasurementToken(m_pageType, m_tabType, false).EUID();
    auto titled = [&](const QUuid& source, const QUuid& dataSet, int flags) {
        ExportColumn column{source, dataSet, flags, QString()};
        if (!fluorescenceId.isNull() && source == fluorescenceId) {
            column.flags |= kTitledColumnFlag;
            column.title = ZResourceManager::GetString(STR_DATA_SOURCE_FLUORESCENCE_DISPLAY_NAME);
        }
        // Written as the graph draws it.
        column.smoothingSpan = m_view->SmoothingSpanOfRun(dataSet);
        return column;
    };

    SpectrometerLineGraph* graph = m_view->MainGraph();
    auto* axis = graph ? dynamic_cast<SpectrometerLinearAxis*>(graph->DependentAxis()) : nullptr;
    const int quickCalc = axis ? axis->GetQuickCalcType() : 0;
    QUuid axisId;
    // A missing graph or axis leaves quickCalc at 0, so the range test ends the condition before
    // graph is dereferenced. Outside 1 to 7, or without an axis source, the selected series are
    // exported as they are and seriesPerRun keeps the legend's value.
    if (quickCalc < 1 || quickCalc > 7 || !graph->GetAxisSourceId(true, axisId)) {
        for (int index = 0; index < count; ++index)
            columns->append(titled(sources[index], dataSets[index], base));
        return true;
    }
    // Only the reciprocal and the natural logarithm have a flag of their own; for the other
    // calculations the derived column carries just the base flags.
    const int extra = quickCalc == SpectrometerLinearAxis::Reciprocal   ? kReciprocalColumnFlag
                      : quickCalc == SpectrometerLinearAxis::NaturalLog ? kLogarithmColumnFlag
                                                                        : 0;
    // Finds which series of a run feeds the calculation by comparing the first run's sources with
    // the axis. The last place is assumed without a comparison: 2 of three series, 1 of two.
    // QList::value gives a null id past the end of a short list, where indexing would be invalid.
    int position = -1;
    if (seriesPerRun == 3)
        position = sources[0] == axisId ? 0 : sources.value(1) == axisId ? 1 : 2;
    else if (seriesPerRun == 2)
        position = sources[0] == axisId ? 0 : 1;
    // With any other number of series the position stays -1 and matches none in the loop, so the
    // derived column names the axis source itself with a null data set.
    QUuid rememberedSource = position < 0 ? axisId : QUuid();
    QUuid rememberedSet;
    // Keeps the remainder below from dividing by zero when the legend reports no series per run.
    const int perRun = std::max(seriesPerRun, 1);
    // Example with two series per run, the axis on the second, and two runs: the input A1 B1 A2 B2
    // gives A1 B1 D1 A2 B2 D2, where D1 and D2 repeat the source and data set of B1 and B2 with
    // the extra flag. A last run with fewer series than perRun gets no derived column.
    for (int index = 0; index < count; ++index) {
        columns->append(titled(sources[index], dataSets[index], base));
        const int within = index % perRun;
        if (within == position) {
            rememberedSource = sources[index];
            rememberedSet = dataSets[index];
        }
        if (within == perRun - 1) {
            columns->append(titled(rememberedSource, rememberedSet, base | extra));
            // Forgets the data set once its run is complete, so it cannot carry over into the next
            // run's derived column.
            rememberedSet = QUuid();
        }
    }
    // Counts the derived column, so the caller can split the list into runs: two series become
    // three columns per run.
    seriesPerRun += 1;
    return true;
}
