// The page manager: page and tab switching, the display tool bar, the controller's notices and
// the page owner's services.
#include "app/pages/page_manager.h"

#include "app/core/controller_interfaces.h"
#include "app/core/message_boxes.h"
#include "app/core/page_kinds.h"
#include "app/core/page_services.h"
#include "app/core/tab_spectrum.h"
#include "app/graphs/extended_data_selector.h"
#include "app/pages/display_tool_flags.h"
#include "app/pages/display_tools.h"
#include "app/pages/page_factory.h"
#include "app/pages/page_state.h"
#include "app/pages/reference_spectra_tool.h"
#include "app/pages/run_item_picker.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/tabbed_page.h"
#include "data/repository/data_repository.h"
#include "foundation/physical_quantity.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QDomDocument>
#include <QDomElement>
#include <QTabWidget>
#include <QToolButton>

namespace {

using SpectrometerTypes::DisplayToolsType;

bool HasCheckState(DisplayToolsType type)
{
    switch (type) {
    case SpectrometerTypes::LinearFit:
    case SpectrometerTypes::ComparisonMode:
    case SpectrometerTypes::ColorSpectrumBackground:
    case SpectrometerTypes::DualYAxes:
    case SpectrometerTypes::Selection:
    case SpectrometerTypes::LiveScan:
    case SpectrometerTypes::Monitor:
        return true;
    default:
        return false;
    }
}

ZDataToken RepositoryToken(const ZData::ZDataSourceID& id)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository && !id.isNull() ? repository->GetDataToken(id, QUuid()) : ZDataToken();
}

} // namespace

SpectrometerPageManager::SpectrometerPageManager(QWidget* parent) : QStackedWidget(parent)
{
    for (int pageType = 0; pageType < 4; ++pageType) {
        insertWidget(pageType, PageFactory::CreatePage(pageType, parent));
        if (QTabWidget* tabs = TabWidgetOf(pageType))
            connect(tabs, &QTabWidget::currentChanged, this,
                    &SpectrometerPageManager::SlotTabSelected);
    }
    setCurrentIndex(0);
    m_currentPage = GetPage(0);
    MatchInsetBackgrounds();
}

QTabWidget* SpectrometerPageManager::TabWidgetOf(int page) const
{
    QWidget* stacked = widget(page);
    return stacked ? stacked->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

ISpectrometerPage* SpectrometerPageManager::GetCurrentPage()
{
    return GetPage(currentIndex());
}

ISpectrometerPage* SpectrometerPageManager::GetPage(int page)
{
    return dynamic_cast<ISpectrometerPage*>(widget(page));
}

ISpectrometerPage* SpectrometerPageManager::GetTabPage(int page, int tab)
{
    ISpectrometerPage* stacked = GetPage(page);
    return stacked && stacked->IsTabbed() ? stacked->GetTab(tab) : nullptr;
}

ISpectrometerPage* SpectrometerPageManager::PageOrTab(int page, int tabType)
{
    return tabType == SpectrometerTypes::NoTab ? GetPage(page) : GetTabPage(page, tabType);
}

ISpectrometerPageDisplayContainer* SpectrometerPageManager::CurrentContainer()
{
    ISpectrometerPage* page = GetCurrentPage();
    return page ? page->GetDisplayContainer() : nullptr;
}

void SpectrometerPageManager::ShowPage(int page, int tab)
{
    setCurrentIndex(page);
    if (ISpectrometerPage* shown = GetPage(page); shown && shown->IsTabbed())
        shown->SelectTab(tab);
    SlotTabSelected(-2);
    if (PageServices::IsDocumentOpening() && m_solutionRun != 0) {
        if (ISpectrometerPage* shown = GetCurrentPage())
            SetSolutionRun(shown->GetPageType(), shown->GetTabType(), m_solutionRun);
    }
}

void SpectrometerPageManager::SlotPageSelected(int pageType)
{
    setCurrentIndex(pageType);
    SlotTabSelected(-1);
}

void SpectrometerPageManager::SlotTabSelected(int tab)
{
    ISpectrometerPage* stacked = GetCurrentPage();
    if (!stacked)
        return;
    ISpectrometerPage* page = stacked;
    if (stacked->IsTabbed()) {
        if (tab >= 0 && tab <= 2) {
            m_lastSelectedTab = tab;
            page = stacked->GetTab(tab);
        } else if (tab == -1) {
            if (stacked->GetTabType() != m_lastSelectedTab) {
                // The tab widget's signal comes back here with that index.
                stacked->SelectTab(m_lastSelectedTab);
                return;
            }
            page = stacked->GetTab(m_lastSelectedTab);
        } else {
            page = stacked->GetTab(stacked->GetTabType());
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

    bool hasWavelength = true;
    if (ready && page->AnalysesSolutionRun()) {
        IPageController* controller = PageServices::Controller();
        ZData::ZRunNumber run = 0;
        if (controller && page->GetSelectedRun(run))
            hasWavelength = controller->HasWavelength(run);
        if (m_displayTools)
            m_displayTools->UpdateToolsEnabled(hasWavelength, true);
    } else if (m_displayTools) {
        m_displayTools->UpdateToolsEnabled(ready, ready);
    }
    if (m_tabSelectionHandled)
        WarnOnActivation(page, ready, hasWavelength);
    TakeShownSolution(*page);
    emit SignalPageTabChanged();
}

// The active solution is the one a solution page shows. A page of light spectra, or a solution
// page showing none (a tab without runs, a solution not chosen yet), leaves it as it is: what
// the document names as active must not depend on the page looked at last.
void SpectrometerPageManager::TakeShownSolution(ISpectrometerPage& page)
{
    if (!PageKind::Of(page.GetPageType()).RecordsSolutionRuns() && !page.AnalysesSolutionRun())
        return;
    ZData::ZRunNumber shown = 0;
    if (page.GetSelectedRun(shown) && shown != 0)
        m_solutionRun = shown;
}

void SpectrometerPageManager::WarnOnActivation(ISpectrometerPage* page, bool ready,
                                               bool hasWavelength)
{
    if (ready && hasWavelength) {
        IPageController* controller = PageServices::Controller();
        ZData::ZRunNumber run = 0;
        if (!page->FitReplacesTypedLine() || !controller || !page->GetSelectedRun(run))
            return;
        double slope = 0.0;
        double intercept = 0.0;
        SpectrometerTypes::SlopeInterceptSource source = SpectrometerTypes::NoSlopeIntercept;
        if (controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source) &&
            source == SpectrometerTypes::SlopeInterceptEntered)
            SpectrometerWarningBox(
                ZResourceManager::GetString(
                    STR_PROMPT_SLOPE_INTERCEPT_WILL_BE_OVERWRITTEN_BY_LINEAR_FIT),
                PageServices::PromptParent(), false)
                .exec();
        return;
    }
    const int messageId = page->WarningWithoutSolution();
    if (messageId == 0)
        return;
    const int tabType = page->GetTabType();
    const int result = SpectrometerPageWarningBox(ZResourceManager::GetString(messageId),
                                                  PageServices::PromptParent())
                           .exec();
    if (result == 1) {
        emit SignalPageTriggered(SpectrometerTypes::AnalyzeSolutionPage);
        ShowPage(SpectrometerTypes::AnalyzeSolutionPage, tabType);
    }
}

void SpectrometerPageManager::UpdateDisplayTools(ISpectrometerPage* page, bool ready)
{
    if (!m_displayTools)
        return;
    ISpectrometerPageDisplayContainer* container = page->GetDisplayContainer();
    const int mask = page->GetDisplayToolsMask();
    const bool comparison =
        container && container->DisplaySwitch(0, SpectrometerTypes::ComparisonMode);
    const bool background =
        container && container->DisplaySwitch(0, SpectrometerTypes::ColorSpectrumBackground);
    const bool dualAxes = container && container->DisplaySwitch(0, SpectrometerTypes::DualYAxes);
    const bool liveScan = container && container->DisplaySwitch(3, SpectrometerTypes::LiveScan);
    ZData::ZRunNumber run = 0;
    const bool hasSolution = page->GetSolutionRun(run);
    m_displayTools->UpdateButtons(mask);
    m_displayTools->UpdateToolsEnabled(ready, ready);
    m_displayTools->SetToolChecked(SpectrometerTypes::ComparisonMode, comparison);
    m_displayTools->SetToolChecked(SpectrometerTypes::ColorSpectrumBackground, background);
    m_displayTools->SetToolChecked(SpectrometerTypes::DualYAxes, dualAxes);
    m_displayTools->SetToolChecked(SpectrometerTypes::LiveScan, liveScan);
    MatchInsetBackground(*page);
    if (hasSolution) {
        m_displayTools->SetRunItem(run);
        m_displayTools->SetToolChecked(SpectrometerTypes::LinearFit,
                                       container && container->CurrentRunHasLinearFit());
    } else if (SpectrometerRunItemPickerTool* picker = m_displayTools->RunPicker()) {
        picker->ResetText();
    }
}

void SpectrometerPageManager::MatchInsetBackground(ISpectrometerPage& page)
{
    ISpectrometerPageDisplayContainer* container = page.GetDisplayContainer();
    if (!page.AnalysesSolutionRun() || !container)
        return;
    ISpectrometerPage* solutionTab =
        GetTabPage(SpectrometerTypes::AnalyzeSolutionPage, page.GetTabType());
    if (ISpectrometerPageDisplayContainer* solution =
            solutionTab ? solutionTab->GetDisplayContainer() : nullptr)
        container->SetDisplaySwitch(
            3, SpectrometerTypes::ColorSpectrumBackground,
            solution->DisplaySwitch(0, SpectrometerTypes::ColorSpectrumBackground));
}

void SpectrometerPageManager::MatchInsetBackgrounds()
{
    for (int pageType : {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::TimePage}) {
        for (int tab = 0; tab < 3; ++tab) {
            if (ISpectrometerPage* page = GetTabPage(pageType, tab))
                MatchInsetBackground(*page);
        }
    }
}

void SpectrometerPageManager::SettleOpenedPages()
{
    for (int pageType : {SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::ConcentrationPage,
                         SpectrometerTypes::TimePage}) {
        for (int tab = 0; tab < 3; ++tab) {
            if (ISpectrometerPage* page = GetTabPage(pageType, tab))
                page->TakeHandedSolutionRun();
        }
    }
    MatchInsetBackgrounds();
}

void SpectrometerPageManager::SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset)
{
    if (recording) {
        if (ISpectrometerPage* page = GetCurrentPage())
            page->SetRecordingState(true, run, reset);
        return;
    }
    ForEachPage([&](ISpectrometerPage& page) { page.SetRecordingState(false, run, reset); });
}

void SpectrometerPageManager::SetTabsLocked(bool locked)
{
    if (ISpectrometerPage* page = GetCurrentPage())
        page->SetTabsEnabled(page->GetTabType(), !locked);
}

void SpectrometerPageManager::ResetTabs(bool all)
{
    m_tabSelectionHandled = false;
    if (all) {
        for (int index : {2, 3, 1}) {
            if (QTabWidget* tabs = TabWidgetOf(index))
                tabs->setCurrentIndex(0);
        }
    }
    m_tabSelectionHandled = true;
}

void SpectrometerPageManager::ResetPages()
{
    for (int index : {1, 2, 3, 0}) {
        if (ISpectrometerPage* page = GetPage(index))
            page->Reset();
    }
    for (int index : {1, 2, 3}) {
        for (int tab = 0; tab < 3; ++tab) {
            if (ISpectrometerPage* page = GetTabPage(index, tab))
                page->Reset();
        }
    }
    m_lastSelectedTab = 0;
    m_currentPage = nullptr;
    m_solutionRun = 0;
    MatchInsetBackgrounds();
}

void SpectrometerPageManager::RebuildPages()
{
    if (ISpectrometerPage* page = GetPage(0))
        page->RebuildContent();
    for (int index : {1, 2, 3}) {
        for (int tab = 0; tab < 3; ++tab) {
            if (ISpectrometerPage* page = GetTabPage(index, tab))
                page->RebuildContent();
        }
    }
    MatchInsetBackgrounds();
    SetRecordingState(false, 0, true);
}

namespace {

// The pages and tabs a document holds, in the order they are written: (page type, tab type),
// tab type 3 for a page without tabs.
constexpr int kSavedPages[][2] = {{0, 3}, {1, 0}, {1, 1}, {1, 2}, {2, 0},
                                  {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}};
constexpr int kReferenceSpectrumCount = 10;

bool IsSavedPage(int pageType, int tabType)
{
    for (const auto& saved : kSavedPages) {
        if (saved[0] == pageType && saved[1] == tabType)
            return true;
    }
    return false;
}

} // namespace

void SpectrometerPageManager::Save(QDomElement& element) const
{
    auto* self = const_cast<SpectrometerPageManager*>(this);
    QDomDocument document = element.ownerDocument();
    QDomElement manager = document.createElement(QStringLiteral("PageManager"));
    element.appendChild(manager);
    manager.setAttribute(QStringLiteral("SolutionRunNumber"), m_solutionRun);
    for (const auto& saved : kSavedPages) {
        const int pageType = saved[0];
        const int tabType = saved[1];
        ISpectrometerPage* page = self->PageOrTab(pageType, tabType);
        if (!page)
            continue;
        QDomElement pageElement = document.createElement(QStringLiteral("Page"));
        manager.appendChild(pageElement);
        pageElement.setAttribute(QStringLiteral("PageType"), pageType);
        pageElement.setAttribute(QStringLiteral("TabType"), tabType);
        // A view lays its boxes out after it is painted: one changed since (a read-out made, a
        // note typed) and saved before, would be written where the user never sees it and move
        // at the next open.
        if (ISpectrometerPageDisplayContainer* container = page->GetDisplayContainer())
            container->LayOutShownReadables();
        page->SavePageState(pageElement);
        // The reference spectra tool's choice is kept with the page it draws over.
        if (page->GetDisplayToolsMask() & DisplayToolFlags::ReferenceSpectra) {
            ReferenceSpectraTool* tool =
                m_displayTools ? m_displayTools->ReferenceSpectra() : nullptr;
            const int index = tool ? tool->CurrentIndex() : 0;
            pageElement.setAttribute(QStringLiteral("RefSpectrum"),
                                     index >= 0 && index < kReferenceSpectrumCount ? index : 0);
        }
    }
}

void SpectrometerPageManager::HoldReadablesLayout(bool held)
{
    for (const auto& saved : kSavedPages) {
        ISpectrometerPage* page = PageOrTab(saved[0], saved[1]);
        if (ISpectrometerPageDisplayContainer* container =
                page ? page->GetDisplayContainer() : nullptr)
            container->HoldReadablesLayout(held);
    }
}

void SpectrometerPageManager::Load(const QDomElement& element)
{
    const QDomElement manager = element.firstChildElement(QStringLiteral("PageManager"));
    if (manager.isNull())
        return;
    ZData::ZRunNumber solutionRun = 0;
    m_solutionRun = PageState::ReadRun(manager, QStringLiteral("SolutionRunNumber"), solutionRun) &&
                            IsHeldSolution(solutionRun)
                        ? solutionRun
                        : 0;
    for (QDomElement pageElement = manager.firstChildElement(QStringLiteral("Page"));
         !pageElement.isNull();
         pageElement = pageElement.nextSiblingElement(QStringLiteral("Page"))) {
        const int pageType =
            pageElement.attribute(QStringLiteral("PageType"), QStringLiteral("-1")).toInt();
        const int tabType =
            pageElement.attribute(QStringLiteral("TabType"), QStringLiteral("-1")).toInt();
        ISpectrometerPage* page =
            IsSavedPage(pageType, tabType) ? PageOrTab(pageType, tabType) : nullptr;
        if (!page)
            continue;
        page->LoadPageState(pageElement);
        ReferenceSpectraTool* tool = m_displayTools ? m_displayTools->ReferenceSpectra() : nullptr;
        if ((page->GetDisplayToolsMask() & DisplayToolFlags::ReferenceSpectra) && tool) {
            bool ok = false;
            int index = pageElement.attribute(QStringLiteral("RefSpectrum")).toInt(&ok);
            if (!ok)
                index = 0;
            if (index >= 0 && index < kReferenceSpectrumCount) {
                tool->SetCurrentIndex(index);
                tool->UpdateLabel();
            }
        }
    }
    OfferActiveSolutionToPages();
}

// A document saved before the active solution followed its deletion may name a run it no longer
// holds, or whose number a later run of another kind (a standard) took.
bool SpectrometerPageManager::IsHeldSolution(ZData::ZRunNumber run)
{
    IPageController* controller = PageServices::Controller();
    if (!controller)
        return true;
    int measurementType = 0;
    int runType = 0;
    return controller->GetRunTypes(run, measurementType, runType) &&
           runType == SpectrometerTypes::SolutionRunType;
}

void SpectrometerPageManager::OfferActiveSolutionToPages()
{
    // Each page keeps the run it showed, and the solution last made active may have been chosen
    // on another page after it: every page of the solution's tab takes the active one when it is
    // shown, as it does after a choice made while the document is open.
    IPageController* controller = PageServices::Controller();
    if (m_solutionRun == 0 || !controller)
        return;
    for (const auto& saved : kSavedPages) {
        const int pageType = saved[0];
        const int tabType = saved[1];
        if (!PageKind::Of(pageType).HasTabs())
            continue;
        ISpectrometerPage* page = PageOrTab(pageType, tabType);
        if (page && controller->IsRunOfTab(m_solutionRun, tabType))
            page->SetPendingSolutionRun(m_solutionRun);
    }
}

void SpectrometerPageManager::SetSolutionRun(int pageType, int tabType, ZData::ZRunNumber run)
{
    m_solutionRun = run;
    for (int page = 0; page < count(); ++page) {
        if (page == pageType)
            continue;
        if (ISpectrometerPage* target = PageOrTab(page, tabType))
            target->SetPendingSolutionRun(run);
    }
    emit SignalSolutionRunSelected(run);
}

void SpectrometerPageManager::UpdateLinearFitButton(ZData::ZRunNumber, bool hasRun)
{
    if (!m_displayTools)
        return;
    if (!hasRun) {
        m_displayTools->SetToolChecked(SpectrometerTypes::LinearFit, false);
        return;
    }
    if (ISpectrometerPageDisplayContainer* container = CurrentContainer())
        m_displayTools->SetToolChecked(SpectrometerTypes::LinearFit,
                                       container->CurrentRunHasLinearFit());
}

void SpectrometerPageManager::ResetSolutionWavelength(int tabType)
{
    ISpectrometerPage* current = GetCurrentPage();
    if (!current || !PageKind::Of(current->GetPageType()).RecordsSolutionRuns())
        return;
    if (ISpectrometerPage* solution = PageOrTab(SpectrometerTypes::AnalyzeSolutionPage, tabType))
        solution->ResetAnalysisWavelength();
    for (int page = 0; page < count(); ++page) {
        ISpectrometerPage* target = PageOrTab(page, tabType);
        if (target && target->AnalysesSolutionRun())
            target->SetPendingSolutionRun(0);
    }
}

bool SpectrometerPageManager::RefreshTimeConcentration(int tabType)
{
    IPageController* controller = PageServices::Controller();
    ISpectrometerPage* time = PageOrTab(SpectrometerTypes::TimePage, tabType);
    ISpectrometerPageDisplayContainer* container = time ? time->GetDisplayContainer() : nullptr;
    IExtendedDataSelector* selector = container ? container->DependentSelector() : nullptr;
    if (!controller || !selector)
        return false;
    return selector->SetToken(TabSpectrum::Of(tabType).ConcentrationEntry(),
                              controller->GetConcentrationToken(0));
}

void SpectrometerPageManager::UpdateDisplayToolButtons()
{
    ISpectrometerPageDisplayContainer* container = CurrentContainer();
    if (!container || !m_displayTools)
        return;
    bool linearFit = false;
    bool selection = false;
    bool monitor = false;
    container->CurrentRunToolState(linearFit, selection, monitor);
    m_displayTools->SetToolChecked(SpectrometerTypes::LinearFit, linearFit);
    m_displayTools->SetToolChecked(SpectrometerTypes::Selection, selection);
    m_displayTools->SetToolChecked(SpectrometerTypes::Monitor, monitor);
}

void SpectrometerPageManager::SetDisplayToolChecked(DisplayToolsType type, bool state)
{
    if (m_displayTools && HasCheckState(type))
        m_displayTools->SetToolChecked(type, state);
}

bool SpectrometerPageManager::IsDisplayToolChecked(DisplayToolsType type)
{
    return m_displayTools && HasCheckState(type) && m_displayTools->IsToolChecked(type);
}

bool SpectrometerPageManager::SetRunPickerRun(ZData::ZRunNumber run)
{
    SpectrometerRunItemPickerTool* picker = m_displayTools ? m_displayTools->RunPicker() : nullptr;
    if (!picker)
        return false;
    picker->SetSelectedRun(run);
    IPageController* controller = PageServices::Controller();
    QToolButton* button = picker->Button();
    QString name;
    if (!button || !controller ||
        !controller->GetRunName(run, picker->MeasurementType(), picker->RunType(), name))
        return false;
    // A single "&" would mark a shortcut and vanish from the text.
    button->setText(name.replace(QLatin1Char('&'), QStringLiteral("&&")));
    return true;
}

void SpectrometerPageManager::SlotPageToolVisibilityTriggered(bool show)
{
    if (ISpectrometerPage* page = GetCurrentPage())
        page->SetPageToolsExpanded(show);
}

void SpectrometerPageManager::SlotDisplayToolTriggered(DisplayToolsType displayTool)
{
    ISpectrometerPageDisplayContainer* container = CurrentContainer();
    if (!container)
        return;
    container->ExecuteGraphCommand(0, displayTool);
    if (displayTool == SpectrometerTypes::LinearFit) {
        const bool shown = container->CurrentRunHasLinearFit();
        SetDisplayToolChecked(SpectrometerTypes::LinearFit, shown);
        IPageController* controller = PageServices::Controller();
        ZData::ZRunNumber run = 0;
        ISpectrometerPage* page = GetCurrentPage();
        if (controller && page && page->GetCurrentRun(run))
            controller->SetLinearFitShown(run, shown);
    } else if (displayTool == SpectrometerTypes::Selection) {
        SetDisplayToolChecked(SpectrometerTypes::Selection,
                              container->CurrentRunHasSelectionTool());
    } else if (displayTool == SpectrometerTypes::Monitor) {
        SetDisplayToolChecked(SpectrometerTypes::Monitor, container->CoordinatesToolState());
    }
}

void SpectrometerPageManager::SlotDisplayToolToggled(DisplayToolsType displayTool, bool checked)
{
    ISpectrometerPageDisplayContainer* container = CurrentContainer();
    if (!container)
        return;
    container->SetDisplaySwitch(0, displayTool, checked);
    // The insets drawing this tab's solutions follow it at once, shown or not: a document saved
    // before they are looked at keeps what they draw.
    ISpectrometerPage* page = GetCurrentPage();
    if (displayTool != SpectrometerTypes::ColorSpectrumBackground || !page ||
        page->GetPageType() != SpectrometerTypes::AnalyzeSolutionPage)
        return;
    for (int pageType : {SpectrometerTypes::ConcentrationPage, SpectrometerTypes::TimePage}) {
        if (ISpectrometerPage* analysis = GetTabPage(pageType, page->GetTabType()))
            MatchInsetBackground(*analysis);
    }
}

void SpectrometerPageManager::SlotReferenceSpectrumChanged(
    SpectrometerTypes::ReferenceSpectrumType spectrumType)
{
    // The lines belong to "Analyze Light" whichever page is shown: an opened experiment sets
    // them before that page comes up.
    ISpectrometerPage* page = GetPage(SpectrometerTypes::AnalyzeLightPage);
    if (!page)
        return;
    if (ISpectrometerPageDisplayContainer* container = page->GetDisplayContainer())
        container->ShowElementSpectrum(0, spectrumType);
}

void SpectrometerPageManager::SlotMeasurementTypeFound(SpectrometerTypes::MeasurementType measType,
                                                       ZData::ZDataSourceID dsid)
{
    IPageController* controller = PageServices::Controller();
    if (!controller)
        return;
    const ZDataToken x = controller->GetIndependentToken(measType);
    const ZDataToken m = RepositoryToken(dsid);
    auto route = [&](int page, int selector, const ZDataToken& first, const ZDataToken& second) {
        if (ISpectrometerPage* target = GetPage(page))
            target->RouteDataSelectorChange(measType, selector, first, second);
    };
    switch (measType) {
    case SpectrometerTypes::IntensitySpectrum:
        route(0, 0, x, m);
        break;
    case SpectrometerTypes::AbsorbanceSpectrum:
    case SpectrometerTypes::Fluorescence405Spectrum:
    case SpectrometerTypes::Fluorescence500Spectrum:
        route(1, 0, x, m);
        route(2, 3, x, m);
        route(3, 3, x, m);
        break;
    case SpectrometerTypes::TransmittanceSpectrum:
        if (ISpectrometerPage* target = GetPage(1))
            target->SetGraphMeasurement(measType, 0, m);
        break;
    case SpectrometerTypes::Absorbance:
    case SpectrometerTypes::Fluorescence405:
    case SpectrometerTypes::Fluorescence500: {
        const auto base = measType == SpectrometerTypes::Absorbance
                              ? SpectrometerTypes::AbsorbanceSpectrum
                          : measType == SpectrometerTypes::Fluorescence405
                              ? SpectrometerTypes::Fluorescence405Spectrum
                              : SpectrometerTypes::Fluorescence500Spectrum;
        const ZDataToken known = controller->GetConcentrationToken(0);
        route(2, 0, known, m);
        route(2, 1, known, m);
        route(2, 2, controller->GetUnknownConcentrationToken(0),
              controller->GetMeasurementToken(base, true));
        route(3, 0, x, m);
        break;
    }
    default:
        break;
    }
}

void SpectrometerPageManager::SlotMeasurementPairFound(SpectrometerTypes::MeasurementType type1,
                                                       ZData::ZDataSourceID dsid1,
                                                       SpectrometerTypes::MeasurementType type2,
                                                       ZData::ZDataSourceID dsid2)
{
    SlotMeasurementTypeFound(type1, dsid1);
    SlotMeasurementTypeFound(type2, dsid2);
    IPageController* controller = PageServices::Controller();
    const ZDataToken m1 = RepositoryToken(dsid1);
    const ZDataToken m2 = RepositoryToken(dsid2);
    const ZDataToken c = controller ? controller->GetConcentrationToken(0) : ZDataToken();
    auto pair = [this](int page, int tab, const ZDataToken& a, const ZDataToken& b) {
        if (ISpectrometerPage* target = GetPage(page))
            target->SetSelectorMeasurements(page, tab, a, b);
    };
    if (type1 == SpectrometerTypes::Absorbance && type2 == SpectrometerTypes::Transmittance) {
        pair(2, 0, m1, m2);
        if (ISpectrometerPage* time = GetPage(3))
            time->SetSelectorMeasurementList(3, 0, {m1, m2, c});
    } else if (type1 == SpectrometerTypes::AbsorbanceSpectrum &&
               type2 == SpectrometerTypes::TransmittanceSpectrum) {
        pair(1, 0, m1, m2);
    } else if (type1 == SpectrometerTypes::Fluorescence405 &&
               type2 == SpectrometerTypes::Fluorescence405Spectrum) {
        pair(3, 1, m1, c);
    } else if (type1 == SpectrometerTypes::Fluorescence500 &&
               type2 == SpectrometerTypes::Fluorescence500Spectrum) {
        pair(3, 2, m1, c);
    }
}

// Each page follows the notices of the runs it shows and ignores the others. The active solution
// that went is named no more: a run that takes its number later (the newest run's number comes
// back to the next run) would be handed to the pages as the solution they showed. The one the
// shown page took in its place is active, else none.
void SpectrometerPageManager::SlotSolutionRunDeleted(const ZData::ZDataSetID&,
                                                     ZData::ZRunNumber runNumber)
{
    ForEachPage([runNumber](ISpectrometerPage& page) { page.SolutionRunDeleted(runNumber); });
    if (runNumber == 0 || runNumber != m_solutionRun)
        return;
    m_solutionRun = 0;
    if (m_currentPage) {
        TakeShownSolution(*m_currentPage);
        // A run picker may list the run until its deletion completes.
        if (m_solutionRun == runNumber)
            m_solutionRun = 0;
    }
}

void SpectrometerPageManager::SlotSourceRunDeleted(const ZData::ZDataSetID&,
                                                   ZData::ZRunNumber runNumber)
{
    ForEachPage([runNumber](ISpectrometerPage& page) { page.SourceRunDeleted(runNumber); });
}

void SpectrometerPageManager::SlotSolutionRunWavelengthModified(ZData::ZRunNumber run)
{
    ForEachPage([run](ISpectrometerPage& page) { page.SolutionRunWavelengthModified(run); });
}

void SpectrometerPageManager::SlotAssociateSolutionRunWithConcentrationRun(
    SolutionRunNumber solnRunNumber, ConcentrationRunNumber concRunNumber)
{
    if (ISpectrometerPage* page = GetCurrentPage())
        page->AssociateConcentrationRun(concRunNumber, solnRunNumber);
}

void SpectrometerPageManager::SlotConcentrationCalculationMeasurementAdded(
    const ZDataToken& calcToken, ZData::ZRunNumber absRunNumber, SolutionRunNumber solnRunNumber)
{
    if (ISpectrometerPage* page = GetCurrentPage())
        page->ConcentrationCalculationAdded(calcToken, absRunNumber, solnRunNumber);
}

void SpectrometerPageManager::SlotSolutionRunSlopeAndInterceptChanged(
    SolutionRunNumber solnRunNumber, double, double, SpectrometerTypes::SlopeInterceptSource source)
{
    // A typed line is shown by the fields it was typed in; a fit's line, or the default line
    // that follows standards giving none, is shown on Time here.
    if (source == SpectrometerTypes::SlopeInterceptEntered)
        return;
    ISpectrometerPage* current = GetCurrentPage();
    if (!current)
        return;
    if (ISpectrometerPage* time = PageOrTab(SpectrometerTypes::TimePage, current->GetTabType()))
        time->SlopeInterceptChanged(solnRunNumber);
}

void SpectrometerPageManager::SlotSpectrometerConnected()
{
    IPageController* controller = PageServices::Controller();
    if (!controller)
        return;
    const bool wireless = controller->IsWirelessSpectrometer();
    ForEachPage([wireless](ISpectrometerPage& page) { page.SetFluorescenceTabsShown(wireless); });
}

// The page shown hands its rate on again, as it did when it was shown: a recording there takes
// the rate its tool shows, not the starting rate a sensor's arrival put back. The Time page not
// shown hands its rate on only when it is the one the Time set held (chosen there, or a
// document's): the experiment keeps it, and a document saved before Time is shown again does
// too. Other pages hand theirs on when they are shown.
void SpectrometerPageManager::SlotSamplingRatesReset(double timeRateValue, int timeRateUnit)
{
    const SamplingRate held(timeRateValue, std::int32_t(timeRateUnit));
    ISpectrometerPage* shown = GetCurrentPage();
    if (shown)
        shown->SamplingRatesReset(true, held);
    ISpectrometerPage* time = GetPage(SpectrometerTypes::TimePage);
    if (time && time != shown)
        time->SamplingRatesReset(false, held);
}

void SpectrometerPageManager::SlotHandToolsAtNextConnection()
{
    m_handToolsOnConnection = true;
}

// A spectrometer that connects comes with settings of its own: the first the program meets, one
// that comes back after one went away (the same one or another), one that takes the place of the
// one the program knew (the first after a document was opened without a spectrometer, of another
// kind than the document's, or the runs' own device when the document stood for it with
// another's interface), and the first to connect after the program looked for one and found none
// (the user may have moved the tools meanwhile). The page shown hands it what its tools show
// before Record is offered, so that a recording uses what the page shows from the first.
void SpectrometerPageManager::SlotSpectrometerAttached()
{
    if (!m_handToolsOnConnection)
        return;
    IPageController* controller = PageServices::Controller();
    if (!controller || !controller->IsConnected())
        return;
    m_handToolsOnConnection = false;
    if (ISpectrometerPage* page = GetCurrentPage())
        page->HandToolsToDevice();
}

void SpectrometerPageManager::SlotShowCalibrateWavelengthTool()
{
    // Only Analyze Light has the tool; the other pages decline.
    if (ISpectrometerPage* page = GetCurrentPage())
        page->ShowWavelengthCalibrationTool(true);
}
