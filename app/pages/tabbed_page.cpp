// The tabbed page.
#include "app/pages/tabbed_page.h"

#include "app/core/tab_spectrum.h"
#include "app/core/tab_titles.h"
#include "app/pages/page_factory.h"
#include "app/pages/tab_page.h"
#include "foundation/string_ids.h"

#include <QTabWidget>
#include <QVBoxLayout>

SpectrometerTabbedPage::SpectrometerTabbedPage(int pageType, QWidget* parent)
    : QFrame(parent), m_pageType(pageType)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 8, 0, 0);
    setObjectName(QStringLiteral("SpectrometerTabbedPage"));
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setTabShape(QTabWidget::Rounded);
    m_tabWidget->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_tabWidget);
    setLayout(layout);
    for (int tab = 0; tab < 3; ++tab)
        m_tabWidget->insertTab(tab, PageFactory::CreateTab(pageType, tab, this), TabTitle(tab));
}

QString SpectrometerTabbedPage::TabTitle(int tab)
{
    return TabTitleString(STR_ANALYZE_PAGE_TAB1_TITLE + tab);
}

ISpectrometerPage* SpectrometerTabbedPage::TabAt(int index) const
{
    if (index < 0 || index >= m_tabWidget->count())
        return nullptr;
    return dynamic_cast<ISpectrometerPage*>(m_tabWidget->widget(index));
}

ISpectrometerPage* SpectrometerTabbedPage::CurrentTab() const
{
    return dynamic_cast<ISpectrometerPage*>(m_tabWidget->currentWidget());
}

int SpectrometerTabbedPage::GetPageType()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab ? tab->GetPageType() : 1;
}

int SpectrometerTabbedPage::GetTabType()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab ? tab->GetTabType() : 0;
}

bool SpectrometerTabbedPage::GetTitles(QString& pageTitle, QString& tabTitle)
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->GetTitles(pageTitle, tabTitle);
}

void SpectrometerTabbedPage::UpdateLanguage()
{
    // A removed tab gets its title when it comes back.
    for (int index = 0; index < m_tabWidget->count(); ++index) {
        auto* tab = dynamic_cast<ISpectrometerPage*>(m_tabWidget->widget(index));
        if (!tab)
            continue;
        m_tabWidget->setTabText(index, TabTitle(tab->GetTabType()));
        tab->UpdateLanguage();
    }
}

bool SpectrometerTabbedPage::IsPageToolsExpanded()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->IsPageToolsExpanded();
}

void SpectrometerTabbedPage::SetPageToolsExpanded(bool expand)
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->SetPageToolsExpanded(expand);
}

int SpectrometerTabbedPage::GetDisplayToolsMask()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab ? tab->GetDisplayToolsMask() : 0;
}

bool SpectrometerTabbedPage::RouteDataSelectorChange(SpectrometerTypes::MeasurementType type,
                                                     int selector, const ZDataToken& first,
                                                     const ZDataToken& second)
{
    if (ISpectrometerPage* tab = TabAt(TabSpectrum::TabOfMeasurementType(type)))
        tab->RouteDataSelectorChange(type, selector, first, second);
    return false;
}

bool SpectrometerTabbedPage::SetGraphMeasurement(SpectrometerTypes::MeasurementType type,
                                                 int selector, const ZDataToken& token)
{
    if (ISpectrometerPage* tab = TabAt(TabSpectrum::TabOfMeasurementType(type)))
        tab->SetGraphMeasurement(type, selector, token);
    return false;
}

bool SpectrometerTabbedPage::SetSelectorMeasurements(int pageType, int tabType, const ZDataToken& a,
                                                     const ZDataToken& b)
{
    ISpectrometerPage* tab = pageType == m_pageType ? TabAt(tabType) : nullptr;
    return tab && tab->SetSelectorMeasurements(pageType, tabType, a, b);
}

bool SpectrometerTabbedPage::SetSelectorMeasurementList(int pageType, int tabType,
                                                        const QVector<ZDataToken>& tokens)
{
    ISpectrometerPage* tab = pageType == m_pageType ? TabAt(tabType) : nullptr;
    return tab && tab->SetSelectorMeasurementList(pageType, tabType, tokens);
}

bool SpectrometerTabbedPage::IsAnalysisReady()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->IsAnalysisReady();
}

bool SpectrometerTabbedPage::GetSelectedRun(ZData::ZRunNumber& run)
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->GetSelectedRun(run);
}

bool SpectrometerTabbedPage::AnalysesSolutionRun()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->AnalysesSolutionRun();
}

int SpectrometerTabbedPage::WarningWithoutSolution()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab ? tab->WarningWithoutSolution() : 0;
}

bool SpectrometerTabbedPage::FitReplacesTypedLine()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->FitReplacesTypedLine();
}

bool SpectrometerTabbedPage::PickedRunSetsToolButtons()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->PickedRunSetsToolButtons();
}

bool SpectrometerTabbedPage::GetSolutionRun(ZData::ZRunNumber& run)
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->GetSolutionRun(run);
}

bool SpectrometerTabbedPage::GetCurrentRun(ZData::ZRunNumber& run)
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->GetCurrentRun(run);
}

void SpectrometerTabbedPage::SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset)
{
    const int current = m_tabWidget->currentIndex();
    for (int index = 0; index < m_tabWidget->count(); ++index) {
        ISpectrometerPage* tab = TabAt(index);
        if (!tab)
            continue;
        if (reset || index == current)
            tab->SetRecordingState(recording, run, reset);
        // Concentration and Time let every ready tab take a finished recording's solution.
        if (!recording && tab->IsAnalysisReady() && tab->AnalysesSolutionRun())
            tab->SetRecordingState(false, run, reset);
        if (ISpectrometerPageDisplayContainer* container = tab->GetDisplayContainer())
            container->SetRecording(recording);
    }
}

void SpectrometerTabbedPage::SetSolutionRun(ZData::ZRunNumber run)
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->SetSolutionRun(run);
}

void SpectrometerTabbedPage::SetPendingSolutionRun(ZData::ZRunNumber run)
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->SetPendingSolutionRun(run);
}

bool SpectrometerTabbedPage::SolutionRunDeleted(ZData::ZRunNumber run)
{
    for (int index = 0; index < m_tabWidget->count(); ++index) {
        if (ISpectrometerPage* tab = TabAt(index))
            tab->SolutionRunDeleted(run);
    }
    return false;
}

void SpectrometerTabbedPage::AssociateConcentrationRun(ZData::ZRunNumber concentrationRun,
                                                       ZData::ZRunNumber solutionRun)
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->AssociateConcentrationRun(concentrationRun, solutionRun);
}

void SpectrometerTabbedPage::ConcentrationRunDeleted(ZData::ZRunNumber run)
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->ConcentrationRunDeleted(run);
}

void SpectrometerTabbedPage::ConcentrationCalculationAdded(const ZDataToken& token,
                                                           ZData::ZRunNumber absorbanceRun,
                                                           ZData::ZRunNumber solutionRun)
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->ConcentrationCalculationAdded(token, absorbanceRun, solutionRun);
}

void SpectrometerTabbedPage::SolutionRunWavelengthModified(ZData::ZRunNumber run)
{
    for (int index = 0; index < m_tabWidget->count(); ++index) {
        if (ISpectrometerPage* tab = TabAt(index))
            tab->SolutionRunWavelengthModified(run);
    }
}

void SpectrometerTabbedPage::SlopeInterceptChanged(ZData::ZRunNumber solutionRun)
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->SlopeInterceptChanged(solutionRun);
}

void SpectrometerTabbedPage::OnActivated(bool ready)
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->OnActivated(ready);
}

void SpectrometerTabbedPage::OnDeactivated()
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->OnDeactivated();
}

ISpectrometerPageDisplayContainer* SpectrometerTabbedPage::GetDisplayContainer()
{
    ISpectrometerPage* tab = CurrentTab();
    return tab ? tab->GetDisplayContainer() : nullptr;
}

ISpectrometerPage* SpectrometerTabbedPage::GetTab(int index)
{
    return TabAt(index);
}

ISpectrometerPage* SpectrometerTabbedPage::SelectTab(int index)
{
    m_tabWidget->setCurrentIndex(index);
    return CurrentTab();
}

void SpectrometerTabbedPage::SetTabsEnabled(int keepTab, bool all)
{
    for (int index = 0; index < m_tabWidget->count(); ++index) {
        if (all)
            m_tabWidget->setTabEnabled(index, true);
        else if (index != keepTab)
            m_tabWidget->setTabEnabled(index, false);
    }
}

void SpectrometerTabbedPage::SetFluorescenceTabsShown(bool shown)
{
    if (shown) {
        if (m_removedTab1) {
            m_tabWidget->insertTab(1, m_removedTab1, TabTitle(1));
            m_removedTab1 = nullptr;
        }
        if (m_removedTab2) {
            m_tabWidget->insertTab(2, m_removedTab2, TabTitle(2));
            m_removedTab2 = nullptr;
        }
        return;
    }
    // Tab 2 goes first so that index 1 still names the 405 nm tab. A removed page stays this
    // page's hidden child.
    if (!m_removedTab2 && m_tabWidget->count() > 2) {
        m_removedTab2 = m_tabWidget->widget(2);
        m_tabWidget->removeTab(2);
        m_removedTab2->setParent(this);
        m_removedTab2->hide();
    }
    if (!m_removedTab1 && m_tabWidget->count() > 1) {
        m_removedTab1 = m_tabWidget->widget(1);
        m_tabWidget->removeTab(1);
        m_removedTab1->setParent(this);
        m_removedTab1->hide();
    }
}

void SpectrometerTabbedPage::SamplingRatesReset(bool shown, const SamplingRate& heldBefore)
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->SamplingRatesReset(shown, heldBefore);
}

void SpectrometerTabbedPage::HandToolsToDevice()
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->HandToolsToDevice();
}

void SpectrometerTabbedPage::ResetAnalysisWavelength()
{
    if (ISpectrometerPage* tab = CurrentTab())
        tab->ResetAnalysisWavelength();
}

void SpectrometerTabbedPage::Reset()
{
    SetFluorescenceTabsShown(true);
}

bool SpectrometerTabbedPage::GetExportColumns(int& exportKind, int& seriesPerRun,
                                              QList<ExportColumn>* columns)
{
    ISpectrometerPage* tab = CurrentTab();
    return tab && tab->GetExportColumns(exportKind, seriesPerRun, columns);
}
