// The stand-in pages.
#include "app/pages/stand_in_pages.h"

#include "app/shell/spectrometer_app_core.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The display tool bar's buttons of each page and tab.
constexpr int kAnalyzeLightMask = 5877;
constexpr int kSolutionAbsorbanceMask = 3821;
constexpr int kSolutionFluorescenceMask = 1765;
constexpr int kConcentrationMask = 16870;
constexpr int kTimeMask = 58343;
constexpr int kOtherMask = 741;

// The title ids of the tabs are consecutive, so tab 2 reads the string two ids after the first
// tab's; reordering them would mislabel the tabs.
int TabTitleId(int tab)
{
    return STR_ANALYZE_PAGE_TAB1_TITLE + tab;
}

} // namespace

// A page of a type other than 0 built with NoTab becomes a container: it creates three children of
// the same class with tabs 0 to 2, and each child takes the label branch, which ends the recursion
// after one level. Exactly one of m_tabs and m_title is set, and the other methods branch on
// m_tabs.
StandInPage::StandInPage(int pageType, int tabType, QWidget* parent)
    : QFrame(parent), m_pageType(pageType), m_tabType(tabType)
{
    setObjectName(QStringLiteral("SpectrometerPage"));
    setFrameStyle(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (pageType != 0 && tabType == SpectrometerTypes::NoTab) {
        m_tabs = new QTabWidget(this);
        m_tabs->setObjectName(QStringLiteral("SpectrometerTabWidget"));
        for (int tab = 0; tab < 3; ++tab)
            m_tabs->addTab(new StandInPage(pageType, tab, m_tabs), QString());
        layout->addWidget(m_tabs);
    } else {
        m_title = new QLabel(this);
        m_title->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_title);
    }
    // Runs last because it writes to the tab widget or label created above; the tabs were added
    // with empty titles.
    UpdateLanguage();
}

bool StandInPage::GetTitles(QString& pageTitle, QString& tabTitle)
{
    pageTitle =
        ZResourceManager::GetString(STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TITLE + m_pageType);
    if (m_tabType != SpectrometerTypes::NoTab)
        tabTitle = SpectrometerAppCore::TabTitleString(TabTitleId(m_tabType));
    return true;
}

void StandInPage::UpdateLanguage()
{
    if (m_tabs) {
        for (int tab = 0; tab < m_tabs->count(); ++tab)
            m_tabs->setTabText(tab, SpectrometerAppCore::TabTitleString(TabTitleId(tab)));
        return;
    }
    QString page;
    QString tab;
    GetTitles(page, tab);
    // GetTitles leaves the tab title untouched for a page without a tab, so the label then shows
    // the page title alone, without the dash.
    m_title->setText(tab.isEmpty() ? page : page + QStringLiteral(" - ") + tab);
}

StandInPage* StandInPage::CurrentTab() const
{
    return m_tabs ? static_cast<StandInPage*>(m_tabs->currentWidget()) : nullptr;
}

int StandInPage::GetTabType()
{
    if (m_tabs)
        return CurrentTab() ? CurrentTab()->GetTabType() : 0;
    return m_tabType;
}

int StandInPage::GetDisplayToolsMask()
{
    if (m_tabs)
        return CurrentTab() ? CurrentTab()->GetDisplayToolsMask() : 0;
    switch (m_pageType) {
    case 0:
        return kAnalyzeLightMask;
    case 1:
        // Tab 0 has its own mask; tabs 1 and 2 share the other one.
        return m_tabType == 0 ? kSolutionAbsorbanceMask : kSolutionFluorescenceMask;
    case 2:
        return kConcentrationMask;
    case 3:
        return kTimeMask;
    default:
        return kOtherMask;
    }
}

// A container passes the question to its current tab, and a single page reports run 0 and false,
// so the answer is false either way.
bool StandInPage::GetSelectedRun(ZData::ZRunNumber& run)
{
    if (m_tabs)
        return CurrentTab() && CurrentTab()->GetSelectedRun(run);
    run = 0;
    return false;
}

void StandInPage::SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset)
{
    // The container keeps the flag too, so IsRecording answers on it without asking a tab.
    m_recording = recording;
    if (!m_tabs)
        return;
    // A recording belongs to the current tab; its end reaches every tab.
    if (recording) {
        if (StandInPage* tab = CurrentTab())
            tab->SetRecordingState(true, run, reset);
        return;
    }
    // The current tab may differ from the one that was told of the start, so clearing them all
    // leaves no tab marked as recording.
    for (int index = 0; index < m_tabs->count(); ++index)
        static_cast<StandInPage*>(m_tabs->widget(index))->SetRecordingState(false, run, reset);
}

ISpectrometerPage* StandInPage::GetTab(int index)
{
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return nullptr;
    return static_cast<StandInPage*>(m_tabs->widget(index));
}

// GetTab does the range check; an index outside it returns null and leaves the current tab as it
// is.
ISpectrometerPage* StandInPage::SelectTab(int index)
{
    ISpectrometerPage* tab = GetTab(index);
    if (tab)
        m_tabs->setCurrentIndex(index);
    return tab;
}

// With all set, keepTab is ignored. SetTabsEnabled(1, false) leaves tab 1 usable and disables tabs
// 0 and 2.
void StandInPage::SetTabsEnabled(int keepTab, bool all)
{
    if (!m_tabs)
        return;
    for (int tab = 0; tab < m_tabs->count(); ++tab)
        m_tabs->setTabEnabled(tab, all || tab == keepTab);
}
