// The "Analyze Light" page.
#include "app/pages/spectrometer_page.h"

#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_view.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/export_column.h"
#include "app/pages/extended_data_selector.h"
#include "app/pages/page_services.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QApplication>
#include <QResizeEvent>

SpectrometerPage::SpectrometerPage(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SpectrometerPage"));
    setFrameStyle(0);
    m_view = new SpectrometerView(this, m_pageType, SpectrometerTypes::NoTab, true);
    BuildContent();
}

SpectrometerPage::~SpectrometerPage() = default;

void SpectrometerPage::BuildContent()
{
    const double legendWidth = double(int(PageServices::ScaleFactor() * 40.0));
    m_view->BuildContent({QRectF(0, 0, 1, 1)}, m_pageType, SpectrometerTypes::NoTab,
                         SpectrometerTypes::IntensitySpectrum, SpectrometerTypes::IntensitySpectrum,
                         1, legendWidth, ZDataToken());
}

bool SpectrometerPage::GetTitles(QString& pageTitle, QString&)
{
    pageTitle = ZResourceManager::GetString(STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TITLE);
    return true;
}

void SpectrometerPage::UpdateLanguage()
{
    m_view->SetupDataSelectors();
}

bool SpectrometerPage::ShowWavelengthCalibrationTool(bool show)
{
    if (show)
        SetPageToolsExpanded(true);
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
    if (pageType != SpectrometerTypes::AnalyzeLightPage || tabType != SpectrometerTypes::NoTab)
        return false;
    SpectrometerLineGraph* graph = m_view->MainGraph();
    IExtendedDataSelector* selector = graph ? graph->GetAxisSelector(true) : nullptr;
    return selector && selector->SetTokenPair(a, b);
}

bool SpectrometerPage::GetSelectedRun(ZData::ZRunNumber& run)
{
    run = 0;
    return false;
}

void SpectrometerPage::SetRecordingState(bool recording, ZData::ZRunNumber, bool)
{
    m_view->SetRecording(recording);
}

void SpectrometerPage::OnActivated(bool ready)
{
    if (SpectrometerController* controller = PageServices::Controller())
        controller->SetResumeRun(false, 0);
    m_view->Activate(ready);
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
    SpectrometerController* controller = PageServices::Controller();
    int span = 0;
    if (!controller || !controller->GetSGSmoothing(run, span))
        span = 0;
    m_view->SlotPageToolsSGSmoothingSpanChanged(span);
}

void SpectrometerPage::Reset()
{
    m_view->Clear();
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
        columns->append({sources[index], dataSets[index], kExportColumnFlags, QString()});
    return true;
}

void SpectrometerPage::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Without page tools the view takes the whole page in either direction.
    m_view->move(0, 0);
    m_view->resize(event->size());
}

void SpectrometerPage::SlotPageToolsWidthAnimated(int animWidth)
{
    if (QApplication::layoutDirection() == Qt::RightToLeft) {
        m_view->setGeometry(0, m_view->y(), width() - animWidth, m_view->height());
        return;
    }
    if (m_view->x() != animWidth)
        m_view->setGeometry(animWidth, m_view->y(), width() - animWidth, m_view->height());
}
