// The page manager stand-in: page and tab switching and the display tool bar's buttons.
#include "app/pages/page_manager.h"

#include "app/pages/stand_in_pages.h"
#include "app/shell/toolbars/display_tools.h"

#include <QDomDocument>
#include <QDomElement>
#include <QTabWidget>

SpectrometerPageManager::SpectrometerPageManager(QWidget* parent) : QStackedWidget(parent)
{
    for (int pageType = 0; pageType < 4; ++pageType) {
        auto* page = new StandInPage(pageType, SpectrometerTypes::NoTab, this);
        insertWidget(pageType, page);
        if (QTabWidget* tabs = page->Tabs())
            connect(tabs, &QTabWidget::currentChanged, this,
                    &SpectrometerPageManager::SlotTabSelected);
    }
    setCurrentIndex(0);
    m_currentPage = PageAt(0);
}

StandInPage* SpectrometerPageManager::PageAt(int index) const
{
    return qobject_cast<StandInPage*>(widget(index));
}

ISpectrometerPage* SpectrometerPageManager::GetCurrentPage()
{
    return PageAt(currentIndex());
}

ISpectrometerPage* SpectrometerPageManager::GetPage(int page)
{
    return PageAt(page);
}

ISpectrometerPage* SpectrometerPageManager::GetTabPage(int page, int tab)
{
    StandInPage* stacked = PageAt(page);
    return stacked && stacked->IsTabbed() ? stacked->GetTab(tab) : nullptr;
}

void SpectrometerPageManager::ShowPage(int page, int tab)
{
    setCurrentIndex(page);
    if (StandInPage* shown = PageAt(page); shown && shown->IsTabbed())
        shown->SelectTab(tab);
    SlotTabSelected(-2);
}

void SpectrometerPageManager::SlotPageSelected(int pageType)
{
    setCurrentIndex(pageType);
    SlotTabSelected(-1);
}

void SpectrometerPageManager::SlotTabSelected(int tab)
{
    StandInPage* stacked = PageAt(currentIndex());
    if (!stacked)
        return;
    ISpectrometerPage* page = stacked;
    if (stacked->IsTabbed()) {
        const int currentTab = stacked->Tabs()->currentIndex();
        if (tab >= 0 && tab <= 2) {
            m_lastSelectedTab = tab;
            page = stacked->GetTab(tab);
        } else if (tab == -1) {
            if (currentTab != m_lastSelectedTab) {
                // The tab widget's signal comes back here with that index.
                stacked->SelectTab(m_lastSelectedTab);
                return;
            }
            page = stacked->GetTab(m_lastSelectedTab);
        } else {
            page = stacked->GetTab(currentTab);
        }
        if (!page)
            return;
    }
    const bool ready = page->IsAnalysisReady();
    if (m_currentPage)
        m_currentPage->OnDeactivated();
    emit SignalPageTabSelected(page->GetPageType(), page->GetTabType());
    page->OnActivated(ready);
    UpdateDisplayTools(page, ready);
    if (m_tabSelectionHandled)
        m_currentPage = page;
    page->GetSelectedRun(m_solutionRun);
    emit SignalPageTabChanged();
}

void SpectrometerPageManager::UpdateDisplayTools(ISpectrometerPage* page, bool ready)
{
    if (!m_displayTools)
        return;
    m_displayTools->UpdateButtons(page->GetDisplayToolsMask());
    m_displayTools->UpdateToolsEnabled(ready, ready);
}

void SpectrometerPageManager::SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset)
{
    if (recording) {
        if (ISpectrometerPage* page = GetCurrentPage())
            page->SetRecordingState(true, run, reset);
        return;
    }
    for (int index = 0; index < 4; ++index) {
        if (StandInPage* page = PageAt(index))
            page->SetRecordingState(false, run, reset);
    }
}

void SpectrometerPageManager::SetTabsLocked(bool locked)
{
    StandInPage* page = PageAt(currentIndex());
    if (page && page->IsTabbed())
        page->SetTabsEnabled(page->Tabs()->currentIndex(), !locked);
}

void SpectrometerPageManager::ResetTabs(bool all)
{
    m_tabSelectionHandled = false;
    if (all) {
        for (int index : {2, 3, 1}) {
            if (StandInPage* page = PageAt(index); page && page->IsTabbed())
                page->Tabs()->setCurrentIndex(0);
        }
    }
    m_tabSelectionHandled = true;
}

void SpectrometerPageManager::ResetPages()
{
    for (int index : {1, 2, 3, 0}) {
        if (StandInPage* page = PageAt(index))
            page->Reset();
    }
    m_lastSelectedTab = 0;
    m_currentPage = nullptr;
}

void SpectrometerPageManager::RebuildPages()
{
    for (int index = 0; index < 4; ++index) {
        if (StandInPage* page = PageAt(index))
            page->RebuildContent();
    }
    SetRecordingState(false, 0, true);
}

void SpectrometerPageManager::Save(QDomElement& element) const
{
    QDomElement manager = element.ownerDocument().createElement(QStringLiteral("PageManager"));
    manager.setAttribute(QStringLiteral("SolutionRunNumber"), m_solutionRun);
    element.appendChild(manager);
}

void SpectrometerPageManager::Load(const QDomElement& element)
{
    const QDomElement manager = element.firstChildElement(QStringLiteral("PageManager"));
    if (!manager.isNull())
        m_solutionRun = manager.attribute(QStringLiteral("SolutionRunNumber")).toUInt();
}

void SpectrometerPageManager::SetSolutionRun(int pageType, int tabType, ZData::ZRunNumber run)
{
    m_solutionRun = run;
    for (int page : {1, 2, 3}) {
        if (page == pageType)
            continue;
        ISpectrometerPage* target =
            tabType == SpectrometerTypes::NoTab ? GetPage(page) : GetTabPage(page, tabType);
        if (target)
            target->SetPendingSolutionRun(run);
    }
    emit SignalSolutionRunSelected(run);
}

void SpectrometerPageManager::SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType type,
                                                    bool state)
{
    if (m_displayTools)
        m_displayTools->SetToolChecked(type, state);
}

bool SpectrometerPageManager::IsDisplayToolChecked(SpectrometerTypes::DisplayToolsType type)
{
    return m_displayTools && m_displayTools->IsToolChecked(type);
}

void SpectrometerPageManager::SlotPageToolVisibilityTriggered(bool show)
{
    if (ISpectrometerPage* page = GetCurrentPage())
        page->SetPageToolsExpanded(show);
}

void SpectrometerPageManager::SlotDisplayToolTriggered(
    SpectrometerTypes::DisplayToolsType displayTool)
{
    ISpectrometerPage* page = GetCurrentPage();
    ISpectrometerPageDisplayContainer* container = page ? page->GetDisplayContainer() : nullptr;
    if (container)
        container->ExecuteGraphCommand(0, displayTool);
}

void SpectrometerPageManager::SlotDisplayToolToggled(
    SpectrometerTypes::DisplayToolsType displayTool, bool checked)
{
    ISpectrometerPage* page = GetCurrentPage();
    ISpectrometerPageDisplayContainer* container = page ? page->GetDisplayContainer() : nullptr;
    if (container)
        container->SetDisplaySwitch(0, displayTool, checked);
}

void SpectrometerPageManager::SlotReferenceSpectrumChanged(
    SpectrometerTypes::ReferenceSpectrumType spectrumType)
{
    ISpectrometerPage* page = GetCurrentPage();
    if (!page || page->GetPageType() != 0)
        return;
    if (ISpectrometerPageDisplayContainer* container = page->GetDisplayContainer())
        container->ShowElementSpectrum(0, spectrumType);
}

void SpectrometerPageManager::SlotShowCalibrateWavelengthTool()
{
    ISpectrometerPage* page = GetCurrentPage();
    if (page && page->GetPageType() == 0)
        page->ShowWavelengthCalibrationTool(true);
}
