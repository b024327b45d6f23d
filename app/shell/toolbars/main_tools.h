// The main tool bar across the top of the main window: the file button with the experiment menu,
// the four exclusive page buttons ("Analyze Solution", "Concentration", "Time", then "Analyze
// Light"), the connection status that slides between a warning and a connected button, and the
// snapshot, journal, share and info buttons. The Concentration and Time buttons are marked while
// the selected solution run has no analysis wavelength.
#pragma once

#include "app/core/spectrometer_types.h"

#include <QFrame>
#include <QPointer>
#include <QPropertyAnimation>

class IPageController;
class QAction;
class QButtonGroup;
class QLabel;
class QToolButton;
class SpectrometerPageManager;
class ZMenu;
class ZToolButton;

class SpectrometerMainTools : public QFrame {
    Q_OBJECT

public:
    // The online help the Help entry opens.
    static constexpr const char* HelpUrl = "https://www.varnicscientific.com/lumetra/help";
    static constexpr int StatusSlideMs = 250;
    static constexpr int WavelengthMarksDelayMs = 500;
    // With Alt, the keys that open the experiment (file), share and info menus.
    static constexpr int FileMenuKey = Qt::Key_F;
    static constexpr int ShareMenuKey = Qt::Key_S;
    static constexpr int InfoMenuKey = Qt::Key_I;

    explicit SpectrometerMainTools(QWidget* parent);
    ~SpectrometerMainTools() override;

    // Connects the page buttons to the page manager and the tool bar's own buttons and menus
    // to itself; the file menu, the share menu's export and the connection warning are the
    // main window's to connect.
    void Initialize(SpectrometerPageManager* pageManager);
    // The controller the wavelength marks, the snapshot annotation and the About Spectrometer
    // dialog read; without one, the pages' controller.
    void SetController(IPageController* controller) { m_controller = controller; }

    // False disables every page button except the one that is on, and the share button; true
    // enables them all.
    void SetPageButtonsEnabled(bool enable);

    QButtonGroup* PageGroup() const { return m_pageGroup; }
    ZToolButton* PageButton(int pageType) const;
    // The file button, which recording disables.
    QToolButton* FileButton() const;
    ZToolButton* SnapshotButton() const { return m_snapshotButton; }
    ZToolButton* JournalButton() const { return m_journalButton; }
    ZToolButton* ShareButton() const { return m_shareButton; }
    ZToolButton* InfoButton() const { return m_infoButton; }
    QToolButton* WarningButton() const { return m_warningButton; }
    QToolButton* ConnectedButton() const { return m_connectedButton; }
    QFrame* StatusPlaceholder() const { return m_statusPlaceholder; }
    QFrame* ConcentrationTimeFrame() const { return m_concentrationTimeFrame; }
    QLabel* ConcentrationMark() const { return m_concentrationMark; }
    QLabel* TimeMark() const { return m_timeMark; }
    QLabel* SnapshotCountLabel() const { return m_snapshotCountLabel; }
    QAction* NewAction() const { return m_newAction; }
    QAction* OpenAction() const { return m_openAction; }
    QAction* SaveAction() const { return m_saveAction; }
    QAction* SaveAsAction() const { return m_saveAsAction; }
    QAction* QuitAction() const { return m_quitAction; }
    QAction* AboutAction() const { return m_aboutAction; }
    QAction* LanguageAction() const { return m_languageAction; }
    QAction* ExportDataAction() const { return m_exportDataAction; }
    QAction* HelpAction() const { return m_helpAction; }
    // Until the first half second is over, the marks wait for the pages.
    bool IsWavelengthMarksUpdatePending() const { return m_marksTimer != -1; }
    // The running status slide; null when none runs.
    QPropertyAnimation* SlideAnimation() const { return m_slideAnimation; }

    // The journal's snapshot count shown on the snapshot button; the badge shows above 0.
    int SnapshotCount() const { return m_snapshotCount; }
    void SetSnapshotCount(int count);

    // Marks the Concentration and Time buttons unless the run has an analysis wavelength.
    void UpdateWavelengthMarks(ZData::ZRunNumber run);

    // Asks for a file and writes the whole journal into it as one HTML page; nothing for an
    // empty journal or a cancelled choice. The page is written beside the window, which goes on
    // drawing; a progress display with Cancel shows when it takes a while, and a cancelled
    // export leaves no file. A file that cannot be written shows the system's text.
    void ExportSnapshotsToHtml();
    // The annotation of a snapshot of the current page (an HTML fragment); empty without a page
    // or a controller.
    QString BuildSnapshotAnnotation();

signals:
    void SignalShowConnectionWarning();

public slots:
    void SlotPageTriggered(int pageType);
    void SlotPageTabChanged();
    void SlotSolutionRunSelected(SolutionRunNumber run);
    void SlotSolutionRunWavelengthDefined(ZData::ZRunNumber run);
    void SlotSnapshotDeleted(int index);
    void SlotUpdateSnapshotCount();
    void SlideOffAnimationFinished();
    void SlideOnAnimationFinished();
    void SlotSpectrometerConnected();
    void SlotSpectrometerDisconnected(bool hadConnection);
    void SlotShowPickLanguageDialog();
    void SlotShowAboutDialog();
    void SlotShowAboutHardwareDialog();
    void SlotTakeSnapshot();
    void SlotOpenInAnotherApp() {}
    void SlotCopyToDocuments() {}
    void SlotShowDocumentViewer() {}
    void SlotExportSnapshots();
    void SlotShowJournal();
    void SlotAboutToShowShareMenu();
    void SlotHelp();

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A page button that changes its size takes its wavelength mark along to its corner.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IPageController* Controller() const;
    // The steps of construction, in the order the widgets are made.
    void CreateFileButton();
    void CreatePageButtons();
    void CreateConnectionStatus();
    void CreateSnapshotAndJournalButtons();
    void CreateShareButton();
    void CreateInfoButton();
    void CreateMenuShortcuts();
    // Opens the button's menu with its first entry that can be chosen highlighted; nothing while
    // the button is disabled.
    static void OpenMenuFromKeyboard(QToolButton* button);
    // The "missing wavelength" marks on the Concentration and Time buttons.
    void CreateWavelengthMarks();
    // Each mark in the top right corner of its button.
    void PlaceWavelengthMarks();
    // The frame holding the snapshot, journal, share and info buttons.
    QFrame* CreateToolButtonFrame();
    ZToolButton* CreatePageButton(const QString& icon, int title, int tooltip);
    // In a bar too narrow for the pages' titles as they are, the page buttons take less room
    // rather than cut their titles, and take it back once the bar is wide enough.
    void FitPageTitles();
    // 0: as made; 1: the titles in a smaller type and little room between the joined buttons;
    // 2: as 1, with a title of several words on two lines under its icon.
    void ApplyPageTitleRoom(int room);
    QFrame* CreatePageButtonFrame(const QString& name, QWidget* first, QWidget* second);
    ZToolButton* CreateToolButton(const QString& name, const QString& icon, int tooltip);
    void SlideStatusButton(QToolButton* button, const QRect& rect, bool slideOff,
                           void (SpectrometerMainTools::*finished)());

    QAction* m_newAction = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_quitAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_languageAction = nullptr;
    QAction* m_exportDataAction = nullptr;
    QAction* m_helpAction = nullptr;
    ZToolButton* m_pageButtons[4] = {nullptr, nullptr, nullptr, nullptr};
    QString m_pageTitles[4];
    int m_pageTitleRoom = 0;
    // The width the bar wanted in each way of laying out the page buttons, taken when it was left
    // for a tighter one.
    int m_pageRoomWidth[2] = {0, 0};
    ZToolButton* m_fileButton = nullptr;
    ZToolButton* m_journalButton = nullptr;
    ZToolButton* m_snapshotButton = nullptr;
    ZToolButton* m_shareButton = nullptr;
    ZToolButton* m_infoButton = nullptr;
    ZMenu* m_fileMenu = nullptr;
    ZMenu* m_shareMenu = nullptr;
    QButtonGroup* m_pageGroup = nullptr;
    QFrame* m_concentrationTimeFrame = nullptr;
    QLabel* m_concentrationMark = nullptr;
    QLabel* m_timeMark = nullptr;
    QFrame* m_statusPlaceholder = nullptr;
    QToolButton* m_warningButton = nullptr;
    QToolButton* m_connectedButton = nullptr;
    QLabel* m_snapshotCountLabel = nullptr;
    int m_snapshotCount = 0;
    QPointer<QPropertyAnimation> m_slideAnimation;
    int m_marksTimer = -1;
    IPageController* m_controller = nullptr;
    SpectrometerPageManager* m_pageManager = nullptr;
};
