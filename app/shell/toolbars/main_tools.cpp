// The page buttons of the main tool bar.
#include "app/shell/toolbars/main_tools.h"

#include "app/pages/page_manager.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "widgets/gui_appearance.h"
#include "widgets/tool_button.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>

namespace {

QSpacerItem* ToolBarSpacer()
{
    return new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored);
}

QFrame* PageButtonFrame(QWidget* parent, const QString& name, QWidget* first, QWidget* second)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    auto* layout = new QHBoxLayout(frame);
    layout->setSpacing(10);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(first);
    if (second)
        layout->addWidget(second);
    return frame;
}

} // namespace

SpectrometerMainTools::SpectrometerMainTools(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("MainToolBarFrame"));
    setFrameStyle(0);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(3, 3, 3, 3);

    const struct {
        const char* icon;
        int title;
        int tooltip;
    } pages[] = {
        {":/Resources/Images/AnalyzeLight.ico", STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TITLE,
         STR_MAIN_TOOLBAR_CHOOSE_PAGE1_BUTTON_TOOLTIP},
        {":/Resources/Images/AnalyzeSolution.ico", STR_MAIN_TOOLBAR_CHOOSE_PAGE2_BUTTON_TITLE,
         STR_MAIN_TOOLBAR_CHOOSE_PAGE2_BUTTON_TOOLTIP},
        {":/Resources/Images/AnalyzeConcentration.ico", STR_MAIN_TOOLBAR_CHOOSE_PAGE3_BUTTON_TITLE,
         STR_MAIN_TOOLBAR_CHOOSE_PAGE3_BUTTON_TOOLTIP},
        {":/Resources/Images/AnalyzeTime.ico", STR_MAIN_TOOLBAR_CHOOSE_PAGE4_BUTTON_TITLE,
         STR_MAIN_TOOLBAR_CHOOSE_PAGE4_BUTTON_TOOLTIP},
    };
    m_pageGroup = new QButtonGroup(this);
    m_pageGroup->setExclusive(true);
    for (int id = 0; id < 4; ++id) {
        m_pageButtons[id] = CreatePageButton(QString::fromLatin1(pages[id].icon), pages[id].title,
                                             pages[id].tooltip);
        m_pageGroup->addButton(m_pageButtons[id], id);
    }
    m_pageButtons[0]->setChecked(true);

    // The rounded ends of the joined group face outwards in either writing direction.
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    const QString left = QStringLiteral("PageButtonFrameLeft");
    const QString right = QStringLiteral("PageButtonFrameRight");
    layout->addItem(ToolBarSpacer());
    layout->addWidget(PageButtonFrame(this, rightToLeft ? right : left, m_pageButtons[1], nullptr));
    layout->addWidget(
        PageButtonFrame(this, rightToLeft ? left : right, m_pageButtons[2], m_pageButtons[3]));
    layout->addItem(ToolBarSpacer());
    layout->addWidget(
        PageButtonFrame(this, QStringLiteral("PageButtonFrameLight"), m_pageButtons[0], nullptr));
    layout->addItem(ToolBarSpacer());
}

ZToolButton* SpectrometerMainTools::CreatePageButton(const QString& icon, int title, int tooltip)
{
    auto* button = new ZToolButton();
    const int side = 36 * GUIAppearanceOrDefault::ScaleFactor();
    button->setObjectName(QStringLiteral("MainToolBarPageTool"));
    button->setIconSize(QSize(side, side));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setMinimumWidth(100);
    button->setText(ZResourceManager::GetString(title));
    button->setToolTip(ZResourceManager::GetString(tooltip));
    const QString base = icon.left(icon.indexOf(QLatin1Char('.')));
    QIcon states;
    states.addFile(icon, QSize(), QIcon::Normal, QIcon::Off);
    states.addFile(base + QStringLiteral("_Active.ico"), QSize(), QIcon::Normal, QIcon::On);
    states.addFile(base + QStringLiteral("_Disabled.ico"), QSize(), QIcon::Disabled, QIcon::Off);
    button->setIcon(states);
    return button;
}

void SpectrometerMainTools::Initialize(QWidget* mainWindow, SpectrometerPageManager* pageManager)
{
    Q_UNUSED(mainWindow);
    if (pageManager)
        connect(m_pageGroup, &QButtonGroup::idClicked, pageManager,
                &SpectrometerPageManager::SlotPageSelected);
}

ZToolButton* SpectrometerMainTools::PageButton(int pageType) const
{
    return pageType >= 0 && pageType < 4 ? m_pageButtons[pageType] : nullptr;
}

void SpectrometerMainTools::SetPageButtonsEnabled(bool enable)
{
    for (ZToolButton* button : m_pageButtons)
        button->setEnabled(enable || button->isChecked());
}

void SpectrometerMainTools::SlotPageTriggered(int pageType)
{
    if (pageType == m_pageGroup->checkedId())
        return;
    if (ZToolButton* button = PageButton(pageType))
        button->setChecked(true);
}
