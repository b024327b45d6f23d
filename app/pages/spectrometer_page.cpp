// The "Analyze Light" page.
#include "app/pages/spectrometer_page.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_services.h"
#include "app/graphs/extended_data_selector.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/export_column.h"
#include "app/pages/page_state.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/text_tools.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/pages/view/view_profile.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QApplication>
#include <QResizeEvent>

static_assert(SpectrometerPage::kDisplayToolsMask == 5877);

SpectrometerPage::SpectrometerPage(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SpectrometerPage"));
    setFrameStyle(0);
    m_pageTools = new SpectrometerPageTools(SpectrometerPageTools::kLightPageFlags, m_pageType,
                                            SpectrometerTypes::IntensitySpectrum,
                                            SpectrometerTypes::LightSourceRunType, this);
    connect(m_pageTools, SIGNAL(SignalPageToolsWidthAnimated(int)), this,
            SLOT(SlotPageToolsWidthAnimated(int)));
    m_view =
        new SpectrometerView(this, m_pageType, SpectrometerTypes::NoTab, true, ViewProfileOfPage());
    connect(
        m_pageTools,
        SIGNAL(
            SignalPageToolsRunNameChanged(SpectrometerTypes::MeasurementType, ZData::ZRunNumber)),
        m_view,
        SLOT(SlotPageToolsRunNameChanged(SpectrometerTypes::MeasurementType, ZData::ZRunNumber)));
    connect(m_pageTools, SIGNAL(SignalPageToolsSGSmoothingSpanChanged(int)), m_view,
            SLOT(SlotPageToolsSGSmoothingSpanChanged(int)));
    BuildContent();
    connect(m_view, SIGNAL(SignalRunActivated(ZData::ZRunNumber)), m_pageTools,
            SLOT(SlotRunActivated(ZData::ZRunNumber)));
    connect(m_view, SIGNAL(SignalRunRenamed(ZData::ZRunNumber)), m_pageTools,
            SLOT(SlotRunRenamed(ZData::ZRunNumber)));
}

SpectrometerPage::~SpectrometerPage() = default;

void SpectrometerPage::BuildContent()
{
    const double legendWidth = double(int(PageServices::ScaleFactor() * 40.0));
    m_view->BuildContent({QRectF(0, 0, 1, 1)}, SpectrometerTypes::IntensitySpectrum,
                         SpectrometerTypes::IntensitySpectrum,
                         SpectrometerTypes::LightSourceRunType, legendWidth, ZDataToken());
}

// Light sources' spectra over wavelength, the visible spectrum behind them.
const ViewProfile& SpectrometerPage::ViewProfileOfPage()
{
    static const ViewProfile profile = [] {
        ViewProfile view;
        view.showsVisibleSpectrum = true;
        return view;
    }();
    return profile;
}

bool SpectrometerPage::GetTitles(QString& pageTitle, QString&)
{
    pageTitle = ZResourceManager::GetString(STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TITLE);
    return true;
}

void SpectrometerPage::UpdateLanguage()
{
    m_view->SetupDataSelectors();
    m_pageTools->UpdateLanguage();
}

bool SpectrometerPage::IsPageToolsExpanded()
{
    return m_pageTools->IsExpanded();
}

void SpectrometerPage::SetPageToolsExpanded(bool expand)
{
    if (expand != IsPageToolsExpanded())
        m_pageTools->SlotTabFrameStateChanged(expand);
}

bool SpectrometerPage::ShowWavelengthCalibrationTool(bool show)
{
    if (show)
        SetPageToolsExpanded(true);
    m_pageTools->ShowCalibrationTool(show);
    return true;
}

bool SpectrometerPage::RouteDataSelectorChange(SpectrometerTypes::MeasurementType, int selector,
                                               const ZDataToken& first, const ZDataToken& second)
{
    return m_view->RouteDataSelectorChange(selector, first, second);
}

bool SpectrometerPage::SetSelectorMeasurements(int pageType, int tabType, const ZDataToken& a,
                                               const ZDataToken& b)
{
    if (pageType != GetPageType() || tabType != GetTabType())
        return false;
    SpectrometerLineGraph* graph = m_view->MainGraph();
    IExtendedDataSelector* selector = graph ? graph->GetAxisSelector(true) : nullptr;
    return selector && selector->SetTokenPair(a, b);
}

bool SpectrometerPage::GetSelectedRun(ZData::ZRunNumber& run)
{
    return m_pageTools->GetSelectedRun(run);
}

void SpectrometerPage::SetRecordingState(bool recording, ZData::ZRunNumber run, bool)
{
    if (recording) {
        m_pageTools->BeginRunRecording(run);
    } else {
        m_pageTools->SlotRunItemParametersEditable(false);
        m_pageTools->SetRateAndBandwidthEnabled(true);
    }
    m_view->SetRecording(recording);
}

void SpectrometerPage::SourceRunDeleted(ZData::ZRunNumber run)
{
    m_pageTools->ClearRun(run);
}

void SpectrometerPage::SavePageTools(QDomElement& page, int toolFlags)
{
    m_pageTools->SaveToolsInfo(page, toolFlags);
}

void SpectrometerPage::LoadPageTools(const QDomElement& page, int toolFlags)
{
    m_pageTools->LoadToolsInfo(page, toolFlags);
}

// The run shown (or the tools' settings without one) and the graph.
void SpectrometerPage::SavePageState(QDomElement& page)
{
    PageState::SaveToolsShown(*this, page);
    PageState::SaveSelectedRunOrTools(*this, page,
                                      SpectrometerPageTools::FlagsOf(GetPageType(), GetTabType()));
    PageState::SaveDisplays(*this, page);
}

void SpectrometerPage::LoadPageState(const QDomElement& page)
{
    PageState::LoadToolsShown(*this, page);
    PageState::LoadSelectedRunOrTools(*this, page,
                                      SpectrometerPageTools::FlagsOf(GetPageType(), GetTabType()));
    PageState::LoadDisplays(*this, page, 0);
}

void SpectrometerPage::SetSelectedRun(ZData::ZRunNumber run)
{
    if (RunNameEditorTool* tool = m_pageTools->RunNameTool())
        tool->setEnabled(tool->SetRun(run));
    m_pageTools->SlotRunItemSelected(run);
}

void SpectrometerPage::OnActivated(bool ready)
{
    if (IPageController* controller = PageServices::Controller())
        controller->SetResumeRun(false, 0);
    m_view->Activate(ready);
    HandToolsToDevice();
}

void SpectrometerPage::HandToolsToDevice()
{
    m_pageTools->ApplyToDevice(SpectrometerPageTools::kLightPageFlags);
}

void SpectrometerPage::OnDeactivated()
{
    m_view->Deactivate();
}

ISpectrometerPageDisplayContainer* SpectrometerPage::GetDisplayContainer()
{
    return m_view;
}

void SpectrometerPage::ApplyRunSmoothing(int, int, ZData::ZRunNumber run)
{
    IPageController* controller = PageServices::Controller();
    int span = 0;
    if (!controller || !controller->GetSGSmoothing(run, span))
        span = 0;
    m_view->SlotPageToolsSGSmoothingSpanChanged(span);
}

void SpectrometerPage::Reset()
{
    m_view->Clear();
    m_pageTools->Reset();
}

bool SpectrometerPage::GetExportColumns(int& exportKind, int& seriesPerRun,
                                        QList<ExportColumn>* columns)
{
    if (!columns)
        return false;
    seriesPerRun = 1;
    QList<QUuid> sources;
    QList<QUuid> dataSets;
    if (!m_view->GetDisplayedRuns(sources, dataSets) || sources.isEmpty() || dataSets.isEmpty())
        return false;
    exportKind = 1;
    for (int index = 0; index < sources.size() && index < dataSets.size(); ++index)
        columns->append({sources[index], dataSets[index], kExportColumnFlags, QString(),
                         m_view->SmoothingSpanOfRun(dataSets[index])});
    return true;
}

void SpectrometerPage::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    PageLayout::Place(this, m_pageTools, m_view, event->size());
}

void SpectrometerPage::SlotPageToolsWidthAnimated(int animWidth)
{
    PageLayout::FollowToolsWidth(this, m_pageTools, m_view, animWidth);
}

namespace PageLayout {

void Place(QWidget* page, QWidget* tools, QWidget* view, const QSize& size)
{
    const int w = tools ? tools->sizeHint().width() : 0;
    int start = 0;
    if (tools) {
        if (QApplication::layoutDirection() == Qt::RightToLeft) {
            tools->move(page->width() - w, 0);
        } else {
            tools->move(0, 0);
            start = w;
        }
        tools->resize(w, size.height());
    }
    view->move(start, 0);
    view->resize(size.width() - w, size.height());
}

void FollowToolsWidth(QWidget* page, QWidget* tools, QWidget* view, int animWidth)
{
    if (QApplication::layoutDirection() == Qt::RightToLeft) {
        if (tools)
            tools->setGeometry(page->width() - tools->width(), tools->y(), tools->width(),
                               tools->height());
        if (view)
            view->setGeometry(0, view->y(), page->width() - animWidth, view->height());
        return;
    }
    if (view && view->x() != animWidth)
        view->setGeometry(animWidth, view->y(), page->width() - animWidth, view->height());
}

} // namespace PageLayout
