// The main tool bar: its buttons and menus, page switching, the wavelength marks, the sliding
// connection status, the snapshot badge and the share and info menus.
#include "app/shell/toolbars/main_tools.h"

#include "app/core/application_services.h"
#include "app/core/controller_interfaces.h"
#include "app/core/message_boxes.h"
#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "app/core/page_services.h"
#include "app/pages/page_manager.h"
#include "app/shell/dialogs/about_dialogs.h"
#include "app/shell/dialogs/desktop_services.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_interface.h"
#include "transports/usb_driver.h"
#include "widgets/gui_appearance.h"
#include "widgets/menu.h"
#include "widgets/snapshot_manager.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

#include <cstdlib>

namespace {

QSpacerItem* ToolBarSpacer()
{
    return new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored);
}

int IconSide()
{
    return 36 * GUIAppearanceOrDefault::ScaleFactor();
}

// The widest a page button grows: a long title (another language, or the string ids shown)
// is cut short on every button alike instead of squeezing the others down to a letter.
int WidestPageButton()
{
    return 200 * GUIAppearanceOrDefault::ScaleFactor();
}

QString Text(int id)
{
    return ZResourceManager::GetString(id);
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

    CreateFileButton();
    CreatePageButtons();
    CreateConnectionStatus();
    CreateSnapshotAndJournalButtons();
    CreateShareButton();
    CreateInfoButton();
    CreateMenuShortcuts();

    // The rounded ends of the joined group face outwards in either writing direction.
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    const QString left = QStringLiteral("PageButtonFrameLeft");
    const QString right = QStringLiteral("PageButtonFrameRight");
    QFrame* solutionFrame =
        CreatePageButtonFrame(rightToLeft ? right : left, m_pageButtons[1], nullptr);
    m_concentrationTimeFrame =
        CreatePageButtonFrame(rightToLeft ? left : right, m_pageButtons[2], m_pageButtons[3]);
    QFrame* lightFrame =
        CreatePageButtonFrame(QStringLiteral("PageButtonFrameLight"), m_pageButtons[0], nullptr);
    CreateWavelengthMarks();
    QFrame* toolFrame = CreateToolButtonFrame();

    layout->addWidget(m_fileButton);
    layout->addItem(ToolBarSpacer());
    layout->addWidget(solutionFrame);
    layout->addWidget(m_concentrationTimeFrame);
    layout->addItem(ToolBarSpacer());
    layout->addWidget(lightFrame);
    layout->addItem(ToolBarSpacer());
    layout->addWidget(m_statusPlaceholder);
    layout->addItem(ToolBarSpacer());
    layout->addWidget(toolFrame);

    // Once the pages exist the marks can follow their runs.
    m_marksTimer = startTimer(WavelengthMarksDelayMs);
}

void SpectrometerMainTools::CreateFileButton()
{
    // The file menu belongs to the tool bar, which deletes it.
    m_fileMenu = new ZMenu;
    m_fileMenu->SetFlag(true);
    QString taken;
    m_newAction = new QAction(WithMnemonic(Text(STR_FILE_MENU_NEW), taken), m_fileMenu);
    m_openAction = new QAction(WithMnemonic(Text(STR_FILE_MENU_OPEN), taken), m_fileMenu);
    m_saveAction = new QAction(WithMnemonic(Text(STR_FILE_MENU_SAVE), taken), m_fileMenu);
    m_saveAsAction = new QAction(WithMnemonic(Text(STR_FILE_MENU_SAVE_AS), taken), m_fileMenu);
    m_quitAction = new QAction(WithMnemonic(Text(STR_FILE_MENU_QUIT), taken), m_fileMenu);
    m_fileMenu->addActions({m_newAction, m_openAction, m_saveAction, m_saveAsAction, m_quitAction});

    m_fileButton = new ZToolButton(this);
    m_fileButton->setObjectName(QStringLiteral("MainToolBarTool"));
    QIcon fileIcon;
    fileIcon.addFile(QStringLiteral(":/Resources/Images/AppDocument.ico"), QSize(), QIcon::Normal);
    fileIcon.addFile(QStringLiteral(":/Resources/Images/AppDocument_Disabled.ico"), QSize(),
                     QIcon::Disabled);
    m_fileButton->setIcon(fileIcon);
    m_fileButton->setIconSize(QSize(IconSide(), IconSide()));
    m_fileButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_fileButton->setPopupMode(QToolButton::InstantPopup);
    m_fileButton->setToolTip(Text(STR_FILE_TOOL_BUTTON_TOOLTIP));
    m_fileButton->setMenu(m_fileMenu);
}

void SpectrometerMainTools::CreatePageButtons()
{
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
    for (int id = 0; id < 4; ++id) {
        m_pageButtons[id] = CreatePageButton(QString::fromLatin1(pages[id].icon), pages[id].title,
                                             pages[id].tooltip);
        m_pageTitles[id] = m_pageButtons[id]->text();
    }
    m_pageButtons[0]->setChecked(true);
    m_pageGroup = new QButtonGroup(this);
    m_pageGroup->setExclusive(true);
    for (int id = 0; id < 4; ++id)
        m_pageGroup->addButton(m_pageButtons[id], id);
}

void SpectrometerMainTools::CreateConnectionStatus()
{
    // The two buttons share one place and slide in and out of it.
    m_statusPlaceholder = new QFrame(this);
    m_statusPlaceholder->setObjectName(QStringLiteral("PlaceHolder"));
    m_statusPlaceholder->setFrameStyle(0);
    m_warningButton = new QToolButton(m_statusPlaceholder);
    m_connectedButton = new QToolButton(m_statusPlaceholder);
    const struct {
        QToolButton* button;
        const char* icon;
    } status[] = {{m_warningButton, ":/Resources/Images/AppWarning.ico"},
                  {m_connectedButton, ":/Resources/Images/ConnectedStatus.ico"}};
    for (const auto& entry : status) {
        entry.button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        entry.button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        entry.button->setIcon(QIcon(QString::fromLatin1(entry.icon)));
        entry.button->setIconSize(QSize(IconSide(), IconSide()));
        entry.button->setToolTip(Text(STR_CONNECTION_STATUS_TOOL_BUTTON_TOOLTIP));
        entry.button->setGeometry(QRect(QPoint(0, 0), entry.button->sizeHint()));
    }
    m_connectedButton->hide();
    m_statusPlaceholder->setMinimumSize(m_connectedButton->sizeHint());
    m_statusPlaceholder->setMaximumSize(m_connectedButton->sizeHint());
}

void SpectrometerMainTools::CreateSnapshotAndJournalButtons()
{
    m_snapshotButton = CreateToolButton(QStringLiteral("MainToolBarTool"),
                                        QStringLiteral(":/Resources/Images/AppSnapshot.ico"),
                                        STR_SNAPSHOT_TOOL_BUTTON_TOOLTIP);
    m_journalButton = CreateToolButton(QStringLiteral("MainToolBarTool"),
                                       QStringLiteral(":/Resources/Images/AppShowJournal.ico"),
                                       STR_JOURNAL_TOOL_BUTTON_TOOLTIP);

    m_snapshotCountLabel = new QLabel(m_snapshotButton);
    m_snapshotCountLabel->setObjectName(QStringLiteral("SnapshotCount"));
    m_snapshotCountLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    const QSize snapshotHint = m_snapshotButton->sizeHint();
    m_snapshotCountLabel->setGeometry(2, 2, int(0.35 * snapshotHint.width()),
                                      int(0.35 * snapshotHint.height()));
    m_snapshotCountLabel->hide();
}

void SpectrometerMainTools::CreateShareButton()
{
    m_shareButton =
        CreateToolButton(QStringLiteral("ShareButton"), QString(), STR_SHARE_TOOL_BUTTON_TOOLTIP);
    QIcon shareIcon;
    shareIcon.addFile(QStringLiteral(":/Resources/Images/AppShare.ico"), QSize(), QIcon::Normal);
    shareIcon.addFile(QStringLiteral(":/Resources/Images/AppShare_Disabled.ico"), QSize(),
                      QIcon::Disabled);
    m_shareButton->setIcon(shareIcon);
    m_shareButton->setPopupMode(QToolButton::InstantPopup);
    m_shareMenu = new ZMenu(m_shareButton);
    m_shareMenu->SetFlag(true);
    QString taken;
    m_exportDataAction =
        m_shareMenu->addAction(WithMnemonic(Text(STR_SHARE_DOCUMENT_EXPORT_DATA_MENU_ITEM), taken));
    m_shareButton->setMenu(m_shareMenu);
}

void SpectrometerMainTools::CreateInfoButton()
{
    m_infoButton = CreateToolButton(QStringLiteral("MainToolBarTool"),
                                    QStringLiteral(":/Resources/Images/AppAbout.ico"),
                                    STR_INFO_TOOL_BUTTON_TOOLTIP);
    m_infoButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_infoButton->setPopupMode(QToolButton::InstantPopup);
    auto* infoMenu = new ZMenu(m_infoButton);
    QString taken;
    m_languageAction = infoMenu->addAction(WithMnemonic(Text(STR_SETTINGS_SELECT_LANGUAGE), taken));
    m_aboutAction = infoMenu->addAction(WithMnemonic(
        Text(STR_INFO_ABOUT_APPLICATION_FORMAT).arg(Text(STR_APPLICATION_NAME)), taken));
    m_helpAction = new QAction(WithMnemonic(Text(STR_WIZARD_HELP), taken), this);
    m_helpAction->setObjectName(QStringLiteral("mActionHelp"));
    m_helpAction->setShortcut(QKeySequence::HelpContents);
    infoMenu->addAction(m_helpAction);
    infoMenu->SetFlag(true);
    m_infoButton->setMenu(infoMenu);
}

void SpectrometerMainTools::CreateMenuShortcuts()
{
    // The menus of a menu bar, as the keyboard reaches them in any program: Alt and a letter.
    const struct {
        ZToolButton* button;
        int key;
    } menus[] = {{m_fileButton, FileMenuKey}, {m_shareButton, ShareMenuKey},
                 {m_infoButton, InfoMenuKey}};
    for (const auto& menu : menus) {
        auto* shortcut = new QShortcut(QKeySequence(int(Qt::ALT) | menu.key), this);
        ZToolButton* button = menu.button;
        connect(shortcut, &QShortcut::activated, button, [button] { OpenMenuFromKeyboard(button); });
    }
}

void SpectrometerMainTools::OpenMenuFromKeyboard(QToolButton* button)
{
    // A button that recording disables keeps its menu shut to the keyboard as to the mouse.
    if (!button || !button->isEnabled() || !button->isVisible() || !button->menu())
        return;
    QMenu* menu = button->menu();
    // Opened from the keyboard, the menu starts on its first entry that can be chosen, as a menu
    // bar's does; the arrow keys and the entries' letters go on from there.
    QTimer::singleShot(0, menu, [menu] {
        if (!menu->isVisible() || menu->activeAction())
            return;
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && action->isVisible() && !action->isSeparator()) {
                menu->setActiveAction(action);
                break;
            }
        }
    });
    button->showMenu();
}

void SpectrometerMainTools::CreateWavelengthMarks()
{
    const QPixmap missing(QStringLiteral(":/Resources/Images/AppWavelengthMissing.ico"));
    m_concentrationMark = new QLabel(m_pageButtons[2]);
    m_timeMark = new QLabel(m_pageButtons[3]);
    for (QLabel* mark : {m_concentrationMark, m_timeMark}) {
        mark->setPixmap(missing);
        mark->adjustSize();
        mark->hide();
        // The buttons narrow with the window: the mark keeps to the corner of its button.
        mark->parentWidget()->installEventFilter(this);
    }
}

void SpectrometerMainTools::PlaceWavelengthMarks()
{
    for (QLabel* mark : {m_concentrationMark, m_timeMark}) {
        const QWidget* button = mark->parentWidget();
        mark->move(button->width() - mark->width() - 2, 2);
    }
}

bool SpectrometerMainTools::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && m_concentrationMark &&
        (watched == m_concentrationMark->parentWidget() || watched == m_timeMark->parentWidget()))
        PlaceWavelengthMarks();
    return QFrame::eventFilter(watched, event);
}

QFrame* SpectrometerMainTools::CreateToolButtonFrame()
{
    auto* toolFrame = new QFrame(this);
    toolFrame->setObjectName(QStringLiteral("MainToolButtonFrame"));
    auto* tools = new QHBoxLayout(toolFrame);
    tools->setSpacing(2);
    tools->setContentsMargins(2, 2, 2, 2);
    for (QWidget* button :
         {static_cast<QWidget*>(m_snapshotButton), static_cast<QWidget*>(m_journalButton),
          static_cast<QWidget*>(m_shareButton), static_cast<QWidget*>(m_infoButton)})
        tools->addWidget(button);
    return toolFrame;
}

SpectrometerMainTools::~SpectrometerMainTools()
{
    delete m_slideAnimation.data();
    delete m_fileMenu;
}

ZToolButton* SpectrometerMainTools::CreatePageButton(const QString& icon, int title, int tooltip)
{
    auto* button = new ZToolButton();
    button->setObjectName(QStringLiteral("MainToolBarPageTool"));
    button->setIconSize(QSize(IconSide(), IconSide()));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setMinimumWidth(100);
    button->setMaximumWidth(WidestPageButton());
    button->setText(Text(title));
    button->setToolTip(Text(tooltip));
    const QString base = icon.left(icon.indexOf(QLatin1Char('.')));
    QIcon states;
    states.addFile(icon, QSize(), QIcon::Normal, QIcon::Off);
    states.addFile(base + QStringLiteral("_Active.ico"), QSize(), QIcon::Normal, QIcon::On);
    states.addFile(base + QStringLiteral("_Disabled.ico"), QSize(), QIcon::Disabled, QIcon::Off);
    button->setIcon(states);
    return button;
}

namespace {

// The title broken at its space nearest the middle; a single word as it is.
QString TwoLineTitle(const QString& title)
{
    int best = -1;
    for (int i = 0; i < title.size(); ++i)
        if (title.at(i) == QLatin1Char(' ') &&
            (best < 0 || std::abs(2 * i - title.size()) < std::abs(2 * best - title.size())))
            best = i;
    if (best < 0)
        return title;
    QString broken = title;
    broken[best] = QLatin1Char('\n');
    return broken;
}

} // namespace

void SpectrometerMainTools::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FitPageTitles();
}

void SpectrometerMainTools::FitPageTitles()
{
    if (!layout() || !m_pageButtons[0])
        return;
    int room = m_pageTitleRoom;
    // Back to a roomier way as soon as the bar is as wide as that way took.
    while (room > 0 && m_pageRoomWidth[room - 1] <= width())
        --room;
    ApplyPageTitleRoom(room);
    while (room < 2 && layout()->sizeHint().width() > width()) {
        m_pageRoomWidth[room] = layout()->sizeHint().width();
        ApplyPageTitleRoom(++room);
    }
}

void SpectrometerMainTools::ApplyPageTitleRoom(int room)
{
    if (room == m_pageTitleRoom)
        return;
    m_pageTitleRoom = room;
    // First the titles take a smaller type and the joined buttons less room between them; then a
    // title of two words takes two lines under its icon. The buttons keep their least width, so
    // that no title is squeezed below a like share of the bar.
    for (int id = 0; id < 4; ++id) {
        ZToolButton* button = m_pageButtons[id];
        if (button->property("narrowTitle").toBool() != (room != 0)) {
            button->setProperty("narrowTitle", room != 0);
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
        button->setText(room == 2 ? TwoLineTitle(m_pageTitles[id]) : m_pageTitles[id]);
        if (QWidget* frame = button->parentWidget()) {
            if (frame->layout()) {
                frame->layout()->setSpacing(room == 0 ? 10 : 2);
                frame->layout()->invalidate();
            }
            frame->updateGeometry();
        }
    }
    layout()->invalidate();
}

QFrame* SpectrometerMainTools::CreatePageButtonFrame(const QString& name, QWidget* first,
                                                     QWidget* second)
{
    auto* frame = new QFrame(this);
    frame->setObjectName(name);
    auto* layout = new QHBoxLayout(frame);
    layout->setSpacing(10);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(first);
    if (second)
        layout->addWidget(second);
    return frame;
}

ZToolButton* SpectrometerMainTools::CreateToolButton(const QString& name, const QString& icon,
                                                     int tooltip)
{
    auto* button = new ZToolButton(this);
    button->setObjectName(name);
    button->setIconSize(QSize(IconSide(), IconSide()));
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (!icon.isEmpty())
        button->setIcon(QIcon(icon));
    button->setToolTip(Text(tooltip));
    return button;
}

void SpectrometerMainTools::Initialize(SpectrometerPageManager* pageManager)
{
    m_pageManager = pageManager;
    if (pageManager)
        connect(m_pageGroup, &QButtonGroup::idClicked, pageManager,
                &SpectrometerPageManager::SlotPageSelected);
    connect(m_connectedButton, &QToolButton::clicked, this,
            &SpectrometerMainTools::SlotShowAboutHardwareDialog);
    connect(m_snapshotButton, &QToolButton::clicked, this,
            &SpectrometerMainTools::SlotTakeSnapshot);
    connect(m_journalButton, &QToolButton::clicked, this, &SpectrometerMainTools::SlotShowJournal);
    connect(m_shareMenu, &QMenu::aboutToShow, this,
            &SpectrometerMainTools::SlotAboutToShowShareMenu);
    connect(m_languageAction, &QAction::triggered, this,
            &SpectrometerMainTools::SlotShowPickLanguageDialog);
    connect(m_aboutAction, &QAction::triggered, this, &SpectrometerMainTools::SlotShowAboutDialog);
    connect(m_helpAction, &QAction::triggered, this, &SpectrometerMainTools::SlotHelp);
}

IPageController* SpectrometerMainTools::Controller() const
{
    return m_controller ? m_controller : PageServices::Controller();
}

ZToolButton* SpectrometerMainTools::PageButton(int pageType) const
{
    return pageType >= 0 && pageType < 4 ? m_pageButtons[pageType] : nullptr;
}

QToolButton* SpectrometerMainTools::FileButton() const
{
    return m_fileButton;
}

void SpectrometerMainTools::SetPageButtonsEnabled(bool enable)
{
    for (ZToolButton* button : m_pageButtons)
        button->setEnabled(enable || button->isChecked());
    m_shareButton->setEnabled(enable);
}

void SpectrometerMainTools::SetSnapshotCount(int count)
{
    m_snapshotCount = count;
    m_snapshotCountLabel->setText(QString::number(count));
    m_snapshotCountLabel->setVisible(count > 0);
}

void SpectrometerMainTools::SlotPageTriggered(int pageType)
{
    if (pageType == m_pageGroup->checkedId())
        return;
    if (ZToolButton* button = PageButton(pageType))
        button->setChecked(true);
}

void SpectrometerMainTools::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_marksTimer) {
        QFrame::timerEvent(event);
        return;
    }
    killTimer(m_marksTimer);
    m_marksTimer = -1;
    SlotPageTabChanged();
}

void SpectrometerMainTools::SlotPageTabChanged()
{
    ZData::ZRunNumber run = 0;
    if (m_pageManager) {
        ISpectrometerPage* page = m_pageManager->GetCurrentPage();
        // On "Analyze Light" the marks follow the solution run of "Analyze Solution".
        if (!page || PageKind::Of(page->GetPageType()).RecordsLightSources())
            page = m_pageManager->GetTabPage(SpectrometerTypes::AnalyzeSolutionPage,
                                             m_pageManager->GetLastSelectedTab());
        if (!page || !page->GetSelectedRun(run))
            run = 0;
    }
    UpdateWavelengthMarks(run);
}

void SpectrometerMainTools::SlotSolutionRunSelected(SolutionRunNumber run)
{
    UpdateWavelengthMarks(run);
}

void SpectrometerMainTools::SlotSolutionRunWavelengthDefined(ZData::ZRunNumber run)
{
    UpdateWavelengthMarks(run);
}

void SpectrometerMainTools::UpdateWavelengthMarks(ZData::ZRunNumber run)
{
    IPageController* controller = Controller();
    const bool hasWavelength = run != 0 && controller && controller->HasWavelength(run);
    if (hasWavelength) {
        m_concentrationTimeFrame->setStyleSheet(QStringLiteral("background-color:#0066B0;"));
        m_concentrationMark->hide();
        m_timeMark->hide();
        return;
    }
    m_concentrationTimeFrame->setStyleSheet(QStringLiteral("background-color:#4874a1;"));
    m_concentrationMark->show();
    m_timeMark->show();
    PlaceWavelengthMarks();
}

void SpectrometerMainTools::SlideStatusButton(QToolButton* button, const QRect& rect, bool slideOff,
                                              void (SpectrometerMainTools::*finished)())
{
    const int endY = slideOff ? -m_statusPlaceholder->height() : 0;
    auto* animation = new QPropertyAnimation(button, "geometry");
    animation->setDuration(StatusSlideMs);
    animation->setStartValue(rect);
    animation->setEndValue(rect.translated(0, endY - rect.y()));
    m_slideAnimation = animation;
    connect(animation, &QPropertyAnimation::finished, this, finished);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SpectrometerMainTools::SlotSpectrometerConnected()
{
    QRect rect = m_warningButton->geometry();
    if (QPropertyAnimation* running = m_slideAnimation) {
        if (m_connectedButton->isVisible())
            return;
        m_connectedButton->show();
        // The running slide is cut just before its end, and a new slide-off starts from there.
        running->pause();
        running->setCurrentTime(StatusSlideMs - 1);
        running->stop();
        rect = m_warningButton->geometry();
    }
    SlideStatusButton(m_warningButton, rect, true,
                      &SpectrometerMainTools::SlideOffAnimationFinished);
}

void SpectrometerMainTools::SlotSpectrometerDisconnected(bool)
{
    SlideStatusButton(m_connectedButton, m_connectedButton->geometry(), true,
                      &SpectrometerMainTools::SlideOffAnimationFinished);
}

void SpectrometerMainTools::SlideOffAnimationFinished()
{
    bool usable = false;
    bool sameKind = false;
    IPageController* controller = Controller();
    if (!controller || !controller->GetConnectionStatus(usable, sameKind))
        usable = sameKind = false;
    QToolButton* shown = usable && sameKind ? m_connectedButton : m_warningButton;
    QToolButton* hidden = shown == m_connectedButton ? m_warningButton : m_connectedButton;
    hidden->hide();
    shown->show();
    SlideStatusButton(shown, m_warningButton->geometry(), false,
                      &SpectrometerMainTools::SlideOnAnimationFinished);
}

void SpectrometerMainTools::SlideOnAnimationFinished()
{
    m_slideAnimation = nullptr;
    if (m_warningButton->isVisible())
        emit SignalShowConnectionWarning();
}

void SpectrometerMainTools::SlotSnapshotDeleted(int)
{
    --m_snapshotCount;
    m_snapshotCountLabel->setText(QString::number(m_snapshotCount));
    PageServices::MarkExperimentModified();
}

void SpectrometerMainTools::SlotUpdateSnapshotCount()
{
    SetSnapshotCount(ZSnapshotManager::Instance()->Count());
}

void SpectrometerMainTools::SlotShowPickLanguageDialog()
{
    QQmlEngine* engine = AppServices::DialogEngine();
    if (!engine)
        return;
    int chosen = -1;
    {
        QmlDialogs::SpectrometerLanguagePicker picker(engine, window());
        if (picker.exec() != 1)
            return;
        chosen = picker.Data() ? picker.Data()->ChosenIndex() : -1;
    }
    // The new language is used from the next start on.
    ZSettings settings;
    settings.setValue(QStringLiteral("Language"),
                      ZLocaleSettings::Instance().GetAbbreviationAt(chosen));
}

void SpectrometerMainTools::SlotShowAboutDialog()
{
    QQmlEngine* engine = AppServices::DialogEngine();
    if (!engine)
        return;
    QmlDialogs::SpectrometerAboutDialog about(engine, window());
    if (about.exec() <= 0)
        return;
    // The icon turns the smoothing notice back on.
    ZSettings settings;
    settings.setValue(QStringLiteral("ShowSmoothingWarning"), true);
    settings.sync();
}

void SpectrometerMainTools::SlotShowAboutHardwareDialog()
{
    QQmlEngine* engine = AppServices::DialogEngine();
    if (!engine)
        return;
    IPageController* controller = Controller();
    Kestrom::IInterface* spectrometer = controller ? controller->GetSpectrometer() : nullptr;
    const bool wireless =
        spectrometer && spectrometer->GetConnectionKind() == UsbDriver::TunnelledTransport &&
        spectrometer->IsOverBluetooth();
    QmlDialogs::SpectrometerAboutHWDialog about(engine, window(), wireless);
    if (about.exec() == -2 && spectrometer)
        controller->DisconnectSpectrometer();
}

void SpectrometerMainTools::SlotAboutToShowShareMenu()
{
    ZData::ZRunNumber run = 0;
    ISpectrometerPage* page = m_pageManager ? m_pageManager->GetCurrentPage() : nullptr;
    m_exportDataAction->setEnabled(page && page->GetCurrentRun(run));
}

void SpectrometerMainTools::SlotHelp()
{
    // Without a browser nothing would open at all: the user gets the address instead.
    const QString address = QString::fromLatin1(HelpUrl);
    if (!UrlOpener().OpenUrl(QUrl(address)))
        ShowErrorBox(ZResourceManager::GetString(STR_HELP_NOT_OPENED_MESSAGE).arg(address),
                     window());
}
