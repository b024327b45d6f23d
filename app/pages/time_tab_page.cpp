#include "app/pages/time_tab_page.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/extended_data_selector.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/display_tool_flags.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_state.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/pages/view/view_profile.h"
#include "foundation/data_source_types.h"
#include "foundation/string_ids.h"

#include <QDomElement>

namespace {

constexpr int kButtons =
    DisplayToolFlags::UnreadBit0 | DisplayToolFlags::RunPicker | DisplayToolFlags::UnreadBit2 |
    DisplayToolFlags::ScaleToFit | DisplayToolFlags::CoordinateTool | DisplayToolFlags::Annotation |
    DisplayToolFlags::LinearFit | DisplayToolFlags::ComparisonMode | DisplayToolFlags::Selection |
    DisplayToolFlags::LiveScan | DisplayToolFlags::Monitor;
static_assert(kButtons == 58343);

// The line typed for the solution to come, on the page tools' element.
const QString kComingSlopeAttribute = QStringLiteral("PageToolComingSlope");
const QString kComingInterceptAttribute = QStringLiteral("PageToolComingIntercept");

} // namespace

TimeTabPage::TimeTabPage(int tabType, QWidget* parent)
    : SpectrometerTabPage(SpectrometerTypes::TimePage, tabType, SpectrometerTypes::TimeRunType,
                          AnalysisReadyFor(tabType), ViewProfileOfPage(), parent)
{
    if (m_pageTools) {
        connect(m_pageTools, SIGNAL(SignalSlopeInterceptChanged(double, double)), this,
                SLOT(SlotSlopeInterceptChanged(double, double)));
        connect(m_pageTools, &SpectrometerPageTools::SignalSlopeInterceptChanged, this,
                &TimeTabPage::FitRunsToAxes);
    }
    connect(m_view, SIGNAL(SignalRunActivated(ZData::ZRunNumber)), this,
            SLOT(SlotStandardRunActivated(ZData::ZRunNumber)));
    BuildContent(MeasurementTypeOf(m_pageType, m_tabType), BaseTypeOf(m_tabType));
}

void TimeTabPage::BuildContent(int measurementType, int baseType)
{
    m_view->BuildContent({QRectF(0, 0, 1, 1)}, measurementType, baseType,
                         SpectrometerTypes::TimeRunType, LegendWidth(), ZDataToken());
    m_view->BuildTabContent(QRectF(0.6, 0.2, 0.25, 0.3), m_tabType, baseType);
}

// Values over time with quick calculations, their concentration from the solution's line: the
// selectors are framed, the legend follows the measurement's kind, and the page tools'
// smoothing is the inset's.
const ViewProfile& TimeTabPage::ViewProfileOfPage()
{
    static const ViewProfile profile = [] {
        ViewProfile view;
        view.offersQuickCalculations = true;
        view.framesAxisSelectors = true;
        view.legendFollowsSourceType = true;
        view.smoothsInset = true;
        view.warnsWithoutSlopeIntercept = true;
        view.offersConcentrationEntry = true;
        return view;
    }();
    return profile;
}

int TimeTabPage::GetDisplayToolsMask()
{
    return kButtons;
}

int TimeTabPage::WarningWithoutSolution()
{
    return STR_ERROR_NO_SOLUTION_FOR_TIME_ANALYSIS_MESSAGE;
}

// The sampling, bandwidth and line tools, the graphs with the legend, then the solution
// analysed and the inset.
void TimeTabPage::SavePageState(QDomElement& page)
{
    PageState::SaveToolsShown(*this, page);
    SavePageTools(page, SpectrometerPageTools::kTimeFlags);
    // A line typed before there was a solution belongs to none yet: the page keeps it.
    QDomElement tools = page.lastChildElement(QStringLiteral("PageToolsInfo"));
    if (m_comingLine && m_solutionRun == 0 && !tools.isNull()) {
        tools.setAttribute(kComingSlopeAttribute, QString::number(m_comingLine->slope, 'g', 17));
        tools.setAttribute(kComingInterceptAttribute,
                           QString::number(m_comingLine->intercept, 'g', 17));
    }
    PageState::SaveDisplays(*this, page);
    PageState::SaveAnalysis(*this, page);
}

void TimeTabPage::LoadPageState(const QDomElement& page)
{
    PageState::LoadToolsShown(*this, page);
    LoadPageTools(page, SpectrometerPageTools::kTimeFlags);
    PageState::LoadDisplays(*this, page, 0);
    PageState::LoadAnalysis(*this, page);
    const QDomElement tools = page.firstChildElement(QStringLiteral("PageToolsInfo"));
    bool slopeRead = false;
    bool interceptRead = false;
    const double slope = tools.attribute(kComingSlopeAttribute).toDouble(&slopeRead);
    const double intercept = tools.attribute(kComingInterceptAttribute).toDouble(&interceptRead);
    if (m_solutionRun == 0 && slopeRead && interceptRead)
        KeepLineForComingSolution(slope, intercept);
}

int TimeTabPage::ConcentrationEntry() const
{
    return TabSpectrum::Of(m_tabType).ConcentrationEntry();
}

// Absorbance and transmittance come as a list with the concentration; fluorescence as a pair.
bool TimeTabPage::WatchesSelectorPair() const
{
    return m_tabType != SpectrometerTypes::AbsorbanceTransmittanceTab;
}

bool TimeTabPage::WatchesSelectorList() const
{
    return m_tabType == SpectrometerTypes::AbsorbanceTransmittanceTab;
}

void TimeTabPage::SetSelectedRun(ZData::ZRunNumber run)
{
    m_solutionRun = run;
    ShowSolutionLine();
}

void TimeTabPage::Reset()
{
    SpectrometerTabPage::Reset();
    m_comingLine.reset();
}

void TimeTabPage::ShowSolutionLine()
{
    HandComingLineTo(m_solutionRun);
    if (LineFitTool* tool = FitTool())
        tool->ShowSlopeIntercept(m_solutionRun);
}

// Kept until the tab takes a solution, as the fields show it meanwhile; a line no concentration
// can be computed with is refused as it would be for a solution.
void TimeTabPage::KeepLineForComingSolution(double slope, double intercept)
{
    LineFitTool* tool = FitTool();
    if (!IsUsableLine(slope, intercept)) {
        if (tool && m_comingLine)
            tool->ShowTypedLine(m_comingLine->slope, m_comingLine->intercept);
        else if (tool)
            tool->ShowSlopeIntercept(0);
        return;
    }
    m_comingLine = Line{slope, intercept};
    if (tool)
        tool->ShowTypedLine(slope, intercept);
}

void TimeTabPage::HandComingLineTo(ZData::ZRunNumber run)
{
    IPageController* controller = PageServices::Controller();
    if (!m_comingLine || run == 0 || !controller)
        return;
    const Line line = *m_comingLine;
    m_comingLine.reset();
    double slope = 0.0;
    double intercept = 0.0;
    SpectrometerTypes::SlopeInterceptSource source = SpectrometerTypes::NoSlopeIntercept;
    if (controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source) &&
        source != SpectrometerTypes::NoSlopeIntercept)
        return;
    controller->SetSolutionRunSlopeAndIntercept(run, line.slope, line.intercept,
                                                SpectrometerTypes::SlopeInterceptEntered);
}

// The page tools show the solution's line and take its bandwidth.
void TimeTabPage::FollowSolutionRun()
{
    if (!m_pageTools)
        return;
    ShowSolutionLine();
    m_pageTools->SetBandwidthRun(m_solutionRun);
}

void TimeTabPage::SolutionRunReplaced()
{
    ShowSolutionLine();
}

void TimeTabPage::SolutionRunLost(ZData::ZRunNumber run)
{
    if (m_pageTools)
        m_pageTools->ClearRun(run);
}

void TimeTabPage::RecordingAdopted(bool reset)
{
    if (m_solutionRun != 0) {
        ShowSolutionLine();
        return;
    }
    LineFitTool* tool = FitTool();
    if (!reset || !tool)
        return;
    if (m_comingLine)
        tool->ShowTypedLine(m_comingLine->slope, m_comingLine->intercept);
    else
        tool->ShowSlopeIntercept(0);
}

void TimeTabPage::SlopeInterceptChanged(ZData::ZRunNumber solutionRun)
{
    if (solutionRun != m_solutionRun)
        return;
    if (LineFitTool* tool = FitTool())
        tool->ShowSlopeIntercept(solutionRun);
    FitRunsToAxes();
}

// While a run records the axes take in each new point; once it stops, it is shown whole.
void TimeTabPage::SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset)
{
    SpectrometerTabPage::SetRecordingState(recording, run, reset);
    if (!recording)
        FitRunsToAxes();
}

// A run's last values, or its concentrations computed again with a new line, may leave the
// axes it was shown under: the axes follow them as they come.
void TimeTabPage::FitRunsToAxes()
{
    SpectrometerLineGraph* graph = m_view->MainGraph();
    if (SpectrometerPlotArea* plotArea = graph ? graph->GetPlotArea() : nullptr)
        plotArea->FitValuesAsTheyCome();
}

// A new run's concentration joins the measurement choice, and is drawn when the legend shows
// calculations.
void TimeTabPage::ConcentrationCalculationAdded(const ZDataToken& token,
                                                ZData::ZRunNumber absorbanceRun,
                                                ZData::ZRunNumber solutionRun)
{
    if (IExtendedDataSelector* selector = MainSelector())
        selector->SetToken(ConcentrationEntry(), token);
    SpectrometerRunLegend* legend = m_view->RunLegend();
    SpectrometerLineGraph* graph = m_view->MainGraph();
    if (solutionRun == m_view->AnalysisRun() && absorbanceRun != 0 && legend &&
        legend->IsUsingCalculations() && graph)
        graph->ApplyMeasurementChange({token}, false);
}

// The run made active in the legend brings its concentration into the measurement choice.
void TimeTabPage::SlotStandardRunActivated(ZData::ZRunNumber runNumber)
{
    if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
        owner->UpdateDisplayToolButtons();
    IPageController* controller = PageServices::Controller();
    IExtendedDataSelector* selector = MainSelector();
    ZDataToken token;
    if (selector && controller && controller->GetCalculationToken(m_solutionRun, runNumber, token))
        selector->SetToken(ConcentrationEntry(), token);
}

// A recorded measurement or the run's concentration chosen for the main graph: the inset and
// the linear fit follow.
void TimeTabPage::SlotRequestMeasurementChange(IDataSelector*, ZDataToken& dataToken)
{
    IExtendedDataSelector* selector = MainSelector();
    SpectrometerLineGraph* graph = m_view->MainGraph();
    IPageController* controller = PageServices::Controller();
    if (!selector || !graph || !controller)
        return;
    // The inset takes the measurement's spectra and, with them, the run's stored axis ranges.
    if (dataToken.SourceType() == DataSourceType::SensorMeasurement) {
        if (ShowInsetMeasurement(controller->GetCounterpartToken(dataToken.EUID(), 1), false))
            m_view->CreateConcentrationTable();
    } else {
        QVector<ZData::ZRunNumber> runs;
        QVector<ZDataToken> tokens;
        if (controller->GetConcentrationCalculations(m_solutionRun, runs, tokens)) {
            graph->ApplyMeasurementChange(tokens, true);
            auto* axis = dynamic_cast<SpectrometerLinearAxis*>(graph->DependentAxis());
            if (axis && axis->GetQuickCalcType() > 0)
                axis->SlotChooseQuickCalc(axis->GetQuickCalcType());
            // A calculation has no single run's data set behind the caption: it names the
            // measurement, as the caption of a measurement recorded by the device does.
            selector->RefreshCaption();
        }
        if (ShowInsetMeasurement(controller->GetMeasurementToken(
                                     TabSpectrum::Of(m_tabType).InsetSpectrumType(), false),
                                 false))
            m_view->CreateConcentrationTable();
    }
    int active = 0;
    if (m_view->GetCurrentRunNumber(active) && active > 0) {
        SyncLinearFit(ZData::ZRunNumber(active));
        if (ISpectrometerPageOwner* owner = PageServices::PageOwner())
            owner->SetDisplayToolChecked(SpectrometerTypes::Selection,
                                         m_view->CurrentRunHasSelectionTool());
    }
}
