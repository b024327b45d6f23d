#include "app/pages/solution_tab_page.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/graphs/extended_data_selector.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/display_tool_flags.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_state.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/pages/view/view_profile.h"
#include "foundation/number_formatter.h"

namespace {

constexpr int kAbsorbanceButtons = DisplayToolFlags::UnreadBit0 | DisplayToolFlags::UnreadBit2 |
                                   DisplayToolFlags::DarkAndReference |
                                   DisplayToolFlags::ScaleToFit | DisplayToolFlags::CoordinateTool |
                                   DisplayToolFlags::Annotation | DisplayToolFlags::ComparisonMode |
                                   DisplayToolFlags::ColorSpectrumBackground |
                                   DisplayToolFlags::DualYAxes;
constexpr int kFluorescenceButtons =
    DisplayToolFlags::UnreadBit0 | DisplayToolFlags::UnreadBit2 | DisplayToolFlags::ScaleToFit |
    DisplayToolFlags::CoordinateTool | DisplayToolFlags::Annotation |
    DisplayToolFlags::ComparisonMode | DisplayToolFlags::ColorSpectrumBackground;
static_assert(kAbsorbanceButtons == 3821);
static_assert(kFluorescenceButtons == 1765);

} // namespace

SolutionTabPage::SolutionTabPage(int tabType, QWidget* parent)
    : SpectrometerTabPage(SpectrometerTypes::AnalyzeSolutionPage, tabType,
                          SpectrometerTypes::SolutionRunType, true, ViewProfileOfPage(), parent)
{
    if (m_pageTools) {
        connect(m_view, SIGNAL(SignalCoordinateWavelengthSpecified(QString)), m_pageTools,
                SLOT(SlotWavelengthSpecified(QString)));
        connect(
            m_view,
            SIGNAL(SignalCoordinateWavelengthChanged(QString, SpectrometerTwoDimensionDataRender*)),
            m_pageTools, SLOT(SlotWavelengthChanged(QString, SpectrometerTwoDimensionDataRender*)));
        connect(m_view, SIGNAL(SignalRunActivated(ZData::ZRunNumber)), m_pageTools,
                SLOT(SlotRunActivated(ZData::ZRunNumber)));
        connect(m_view, SIGNAL(SignalRunRenamed(ZData::ZRunNumber)), m_pageTools,
                SLOT(SlotRunRenamed(ZData::ZRunNumber)));
    }
    BuildContent(MeasurementTypeOf(m_pageType, m_tabType), BaseTypeOf(m_tabType));
}

void SolutionTabPage::BuildContent(int measurementType, int baseType)
{
    // The view takes (measurement type, base type, the run type its legend lists) in its own
    // argument names.
    m_view->BuildContent({QRectF(0, 0, 1, 1)}, measurementType, baseType,
                         SpectrometerTypes::SolutionRunType, LegendWidth(), ZDataToken());
}

// Smoothed spectra over wavelength with the visible spectrum behind them. The run shown in the
// legend is the solution the other pages analyse, and it takes the coordinates tools and the
// wavelength picked on the run before.
const ViewProfile& SolutionTabPage::ViewProfileOfPage()
{
    static const ViewProfile profile = [] {
        ViewProfile view;
        view.mainSmoothingSpan = kDefaultSmoothingSpan;
        view.showsVisibleSpectrum = true;
        view.followsShownRunAsSolutionRun = true;
        view.carriesCoordinatesToolsToShownRun = true;
        view.keepsPresetWavelength = true;
        return view;
    }();
    return profile;
}

int SolutionTabPage::GetDisplayToolsMask()
{
    return m_tabType == SpectrometerTypes::AbsorbanceTransmittanceTab ? kAbsorbanceButtons
                                                                      : kFluorescenceButtons;
}

// The run selected, or the tools' settings without one, and the graph with its legend; the
// selected run is smoothed as it was recorded.
void SolutionTabPage::SavePageState(QDomElement& page)
{
    PageState::SaveToolsShown(*this, page);
    PageState::SaveSelectedRunOrTools(*this, page,
                                      SpectrometerPageTools::FlagsOf(m_pageType, m_tabType));
    PageState::SaveDisplays(*this, page);
}

void SolutionTabPage::LoadPageState(const QDomElement& page)
{
    PageState::LoadToolsShown(*this, page);
    const ZData::ZRunNumber selected = PageState::LoadSelectedRunOrTools(
        *this, page, SpectrometerPageTools::FlagsOf(m_pageType, m_tabType));
    PageState::LoadDisplays(*this, page, selected);
}

bool SolutionTabPage::WatchesSelectorPair() const
{
    return m_tabType == SpectrometerTypes::AbsorbanceTransmittanceTab;
}

bool SolutionTabPage::GetSelectedRun(ZData::ZRunNumber& run)
{
    if (!m_pageTools) {
        run = 0;
        return false;
    }
    return m_pageTools->GetSelectedRun(run);
}

void SolutionTabPage::SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset)
{
    SpectrometerTabPage::SetRecordingState(recording, run, reset);
    if (recording)
        GiveChosenWavelengthTo(run);
}

void SolutionTabPage::GiveChosenWavelengthTo(ZData::ZRunNumber run)
{
    IPageController* controller = PageServices::Controller();
    const QString chosen = m_view->PresetWavelength();
    double stored = -1.0;
    QList<int> runs;
    QStringList names;
    // Once a solution was recorded the preset is that solution's wavelength, no other's to take.
    if (!controller || run == 0 || chosen.isEmpty() || controller->GetWavelength(run, stored) ||
        !controller->FindRuns(BaseTypeOf(m_tabType), SpectrometerTypes::SolutionRunType, false,
                              runs, names) ||
        runs != QList<int>{int(run)})
        return;
    bool invalid = true;
    const double nm = ZNumberFormatter::ParseNumber(chosen, &invalid);
    if (invalid)
        return;
    controller->SetWavelengthText(run, chosen);
    controller->SetWavelength(run, nm);
    if (AnalysisWavelengthTool* tool = m_pageTools ? m_pageTools->WavelengthTool() : nullptr)
        tool->SetWavelengthText(chosen);
}

// The run chosen on another page becomes the legend's active run here. Following that choice is
// no change of its own: the choice counted where it was made, and an opened document shows here
// the solution it was saved with active.
void SolutionTabPage::TakePendingSolutionRun(ZData::ZRunNumber run)
{
    m_solutionRun = run;
    SpectrometerRunLegend* legend = m_view->RunLegend();
    if (!legend)
        return;
    IPageController* controller = PageServices::Controller();
    const bool modified = controller && controller->IsExperimentModified();
    const QList<SpectrometerRunLegend::RunItem>& items = legend->Items();
    for (int index = 0; index < items.size(); ++index) {
        if (items[index].runNumber == int(run)) {
            legend->SetActiveItem(index, false);
            break;
        }
    }
    if (controller && !modified)
        controller->SetExperimentModified(false);
}

// The run last shown is the one the analysis pages take up.
void SolutionTabPage::OnDeactivated()
{
    SpectrometerTabPage::OnDeactivated();
    ZData::ZRunNumber active = 0;
    m_solutionRun = GetCurrentRun(active) ? active : 0;
}

void SolutionTabPage::SetSelectedRun(ZData::ZRunNumber run)
{
    if (!m_pageTools)
        return;
    if (RunNameEditorTool* tool = m_pageTools->RunNameTool())
        tool->setEnabled(tool->SetRun(run));
    m_pageTools->SlotRunItemSelected(run);
}

bool SolutionTabPage::SolutionRunDeleted(ZData::ZRunNumber run)
{
    if (m_pageTools)
        m_pageTools->ClearRun(run);
    // A solution handed over while the page was hidden is not taken up once it went: the next
    // run takes its number. The legend keeps the run it shows.
    if (run != 0 && run == m_pendingSolutionRun)
        m_pendingSolutionRun = 0;
    return false;
}

// The absorbance/transmittance pair: the other of the two goes on the second axis.
void SolutionTabPage::SlotRequestMeasurementChange(IDataSelector*, ZDataToken& dataToken)
{
    IExtendedDataSelector* selector = MainSelector();
    SpectrometerLineGraph* graph = m_view->MainGraph();
    if (!selector || !graph)
        return;
    ZDataToken other;
    if (selector->GetOtherToken(dataToken, other))
        graph->SetSecondAxisMeasurement(other);
}
