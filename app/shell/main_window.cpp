// The main window: construction and wiring, the workspace's document operations, recording
// locks and the modal overlay.
#include "app/shell/main_window.h"

#include "app/core/message_boxes.h"
#include "app/core/page_kinds.h"
#include "app/pages/calibration_done_widget.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/display_tools.h"
#include "app/pages/page_manager.h"
#include "app/pages/reference_spectra_tool.h"
#include "app/pages/run_item_picker.h"
#include "app/shell/held_keys.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "app/shell/toolbars/main_tools.h"
#include "firmware/varnic_firmware_manager.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "hardware/root/varnic_hardware.h"
#include "widgets/gesture_recognizers.h"
#include "widgets/snapshot_manager.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      m_appearance(SpectrometerAppCore::Instance() ? SpectrometerAppCore::Instance()->ScaleFactor()
                                                   : 1)
{
    SetWorkspace(this);
    SetDocumentWorkspace(this);
    SetWidgetWorkspace(this);
    m_swipeRecognizer = new ZSwipeGestureRecognizer;
    m_swipeGestureType = QGestureRecognizer::registerRecognizer(m_swipeRecognizer);
    ZGestureTypes::tapAndRelease =
        QGestureRecognizer::registerRecognizer(new ZTapAndReleaseGestureRecognizer);
    ZGestureTypes::pan = QGestureRecognizer::registerRecognizer(new ZPanGestureRecognizer);
    setObjectName(QStringLiteral("MainWindow"));
    setWindowIcon(QIcon(ZResourceManager::GetImagePath(QStringLiteral("Spectrometer.ico"))));
    resize(WindowWidth, WindowHeight);
    setMinimumSize(WindowWidth, MinimumHeight);

    m_pageManager = new SpectrometerPageManager(this);
    m_controller = new SpectrometerController;
    m_controller->SetWorkspace(this);
    if (SpectrometerAppCore* app = SpectrometerAppCore::Instance())
        app->SetController(m_controller);
    ConnectController();

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("CentralFrame"));
    frame->setFrameStyle(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);

    m_mainTools = new SpectrometerMainTools(this);
    m_mainTools->Initialize(m_pageManager);
    m_mainTools->SetController(m_controller);
    ConnectMainTools();
    m_displayTools = new SpectrometerDisplayTools(m_controller, this);
    m_displayTools->SetPageOwner(m_pageManager);
    ConnectToolBars();

    // Ctrl with F6 or U held while a device connects forces its firmware update.
    new HeldKeys(this);
    VarnicFirmwareManager* firmware = VarnicFirmwareManager::Instance();
    firmware->UpgradeRequest.AddDelegate(this, &MainWindow::OnFirmwareUpgradeRequest);
    firmware->UpgradeStatus.AddDelegate(this, &MainWindow::OnFirmwareUpgradeStatus);

    row->addWidget(m_pageManager);
    column->addWidget(m_mainTools);
    column->addLayout(row);
    column->addWidget(m_displayTools);
    frame->setLayout(column);
    setCentralWidget(frame);

    m_modalOverlay = new QFrame(this);
    m_modalOverlay->setObjectName(QStringLiteral("ModalOverlay"));
    m_modalOverlay->hide();

    m_pageManager->SetDisplayTools(m_displayTools);
    connect(m_displayTools, &SpectrometerDisplayTools::SignalPageToolVisibilityTriggered,
            m_pageManager, &SpectrometerPageManager::SlotPageToolVisibilityTriggered);
    connect(m_displayTools, &SpectrometerDisplayTools::SignalDisplayToolTriggered, m_pageManager,
            &SpectrometerPageManager::SlotDisplayToolTriggered);
    connect(m_displayTools, &SpectrometerDisplayTools::SignalDisplayToolToggled, m_pageManager,
            &SpectrometerPageManager::SlotDisplayToolToggled);
    connect(m_displayTools, &SpectrometerDisplayTools::SignalReferenceSpectrumChanged,
            m_pageManager, &SpectrometerPageManager::SlotReferenceSpectrumChanged);

    StartConnectionCheck(ConnectionCheckMs);
    connect(&m_appearance, &IGUIAppearance::UpdateColorAppearance, this,
            &MainWindow::SlotUpdateColorAppearance);
}

MainWindow::~MainWindow()
{
    if (GetWorkspace() == this)
        SetWorkspace(nullptr);
    if (GetDocumentWorkspace() == this)
        SetDocumentWorkspace(nullptr);
    if (GetWidgetWorkspace() == this)
        SetWidgetWorkspace(nullptr);
    QGestureRecognizer::unregisterRecognizer(m_swipeGestureType);
    // Qt keeps an unregistered recogniser only while gestures of it exist.
    if (!m_swipeRecognizer->HasLiveGestures())
        delete m_swipeRecognizer;
    if (SpectrometerAppCore* app = SpectrometerAppCore::Instance();
        app && app->GetController() == m_controller)
        app->SetController(nullptr);
    m_mainTools->SetController(nullptr);
    delete m_controller;
    m_controller = nullptr;
    if (VarnicFirmwareManager::HasInstance()) {
        VarnicFirmwareManager* firmware = VarnicFirmwareManager::Instance();
        firmware->UpgradeRequest.RemoveDelegate(this, &MainWindow::OnFirmwareUpgradeRequest);
        firmware->UpgradeStatus.RemoveDelegate(this, &MainWindow::OnFirmwareUpgradeStatus);
    }
}

void MainWindow::ConnectMainTools()
{
    connect(m_mainTools->NewAction(), &QAction::triggered, this, &MainWindow::SlotNewExperiment);
    connect(m_mainTools->OpenAction(), &QAction::triggered, this, &MainWindow::SlotOpenExperiment);
    connect(m_mainTools->SaveAction(), &QAction::triggered, this, &MainWindow::SlotSaveExperiment);
    connect(m_mainTools->SaveAsAction(), &QAction::triggered, this,
            &MainWindow::SlotSaveAsExperiment);
    connect(m_mainTools->QuitAction(), &QAction::triggered, this, &MainWindow::QuitExperiment);
    connect(m_mainTools->WarningButton(), &QToolButton::clicked, this,
            &MainWindow::SlotShowConnectionWarning, Qt::UniqueConnection);
    connect(m_mainTools, &SpectrometerMainTools::SignalShowConnectionWarning, this,
            &MainWindow::SlotShowConnectionWarning, Qt::UniqueConnection);
    connect(m_mainTools->ExportDataAction(), &QAction::triggered, this,
            &MainWindow::SlotExportExperimentData);
}

void MainWindow::ConnectController()
{
    SpectrometerController* controller = m_controller;
    SpectrometerPageManager* pages = m_pageManager;
    connect(pages, &SpectrometerPageManager::SignalPageTabSelected, controller,
            &SpectrometerController::SlotPageTabSelected);
    connect(controller, &SpectrometerController::SignalRecordRequested, this,
            &MainWindow::SlotRecordRequested);
    connect(controller, &SpectrometerController::SignalRecordingStarted, this,
            &MainWindow::SlotRecordingStarted);
    connect(controller, &SpectrometerController::SignalRecordingStopped, this,
            &MainWindow::SlotRecordingStopped);
    connect(controller, &SpectrometerController::SignalMeasurementTypeFound, pages,
            &SpectrometerPageManager::SlotMeasurementTypeFound);
    connect(controller, &SpectrometerController::SignalMeasurementPairFound, pages,
            &SpectrometerPageManager::SlotMeasurementPairFound);
    connect(controller, &SpectrometerController::SignalSolutionRunDeleted, pages,
            &SpectrometerPageManager::SlotSolutionRunDeleted);
    connect(controller, &SpectrometerController::SignalSourceRunDeleted, pages,
            &SpectrometerPageManager::SlotSourceRunDeleted);
    connect(controller, &SpectrometerController::SignalSolutionRunWavelengthDefined, pages,
            &SpectrometerPageManager::SlotSolutionRunWavelengthDefined);
    connect(controller, &SpectrometerController::SignalSolutionRunWavelengthModified, pages,
            &SpectrometerPageManager::SlotSolutionRunWavelengthModified);
    connect(controller, &SpectrometerController::SignalAssociateSolutionRunWithConcentrationRun,
            pages, &SpectrometerPageManager::SlotAssociateSolutionRunWithConcentrationRun);
    connect(controller, &SpectrometerController::SignalConcentrationCalculationMeasurementAdded,
            pages, &SpectrometerPageManager::SlotConcentrationCalculationMeasurementAdded);
    connect(controller, &SpectrometerController::SignalSolutionRunSlopeAndInterceptChanged, pages,
            &SpectrometerPageManager::SlotSolutionRunSlopeAndInterceptChanged);
    connect(controller, &SpectrometerController::SignalSpectrometerConnected, pages,
            &SpectrometerPageManager::SlotSpectrometerConnected);
    // Queued: the sets and their records take the arriving sensor in handlers of the same
    // hardware event, some after the controller's; the page answers once they all have.
    connect(controller, &SpectrometerController::SignalSamplingRatesReset, pages,
            &SpectrometerPageManager::SlotSamplingRatesReset, Qt::QueuedConnection);
    connect(controller, &SpectrometerController::SignalSpectrometerDisconnected, pages,
            &SpectrometerPageManager::SlotHandToolsAtNextConnection);
    connect(controller, &SpectrometerController::SignalSpectrometerSwitched, pages,
            &SpectrometerPageManager::SlotHandToolsAtNextConnection);
    // Once the controller has attached it (its calibration and wavelength offset), before it
    // offers Record.
    connect(controller, &SpectrometerController::SignalSpectrometerAttached, pages,
            &SpectrometerPageManager::SlotSpectrometerAttached);
}

void MainWindow::ConnectToolBars()
{
    SpectrometerController* controller = m_controller;
    connect(controller, &SpectrometerController::SignalSpectrometerConnected, m_mainTools,
            &SpectrometerMainTools::SlotSpectrometerConnected);
    connect(controller, &SpectrometerController::SignalSpectrometerDisconnected, m_mainTools,
            &SpectrometerMainTools::SlotSpectrometerDisconnected);
    connect(controller, &SpectrometerController::SignalSpectrometerConnected, m_displayTools,
            &SpectrometerDisplayTools::SlotSpectrometerConnected);
    connect(controller, &SpectrometerController::SignalSpectrometerDisconnected, m_displayTools,
            &SpectrometerDisplayTools::SlotSpectrometerDisconnected);
    connect(controller, &SpectrometerController::SignalSpectrometerCalibrated, m_displayTools,
            &SpectrometerDisplayTools::SlotSpectrometerCalibrated);
    connect(m_displayTools, &SpectrometerDisplayTools::SignalCalibrateSpectrometer, controller,
            &SpectrometerController::SlotCalibrateSpectrometer);
    connect(m_pageManager, &SpectrometerPageManager::SignalPageTriggered, m_mainTools,
            &SpectrometerMainTools::SlotPageTriggered);
    connect(m_pageManager, &SpectrometerPageManager::SignalPageTabChanged, m_mainTools,
            &SpectrometerMainTools::SlotPageTabChanged);
    connect(m_pageManager, &SpectrometerPageManager::SignalSolutionRunSelected, m_mainTools,
            &SpectrometerMainTools::SlotSolutionRunSelected);
    connect(controller, &SpectrometerController::SignalSolutionRunWavelengthDefined, m_mainTools,
            &SpectrometerMainTools::SlotSolutionRunWavelengthDefined);
    connect(m_displayTools, &SpectrometerDisplayTools::SignalShowCalibrateWavelengthTool,
            m_pageManager, &SpectrometerPageManager::SlotShowCalibrateWavelengthTool);
}

void MainWindow::CreateSolutionCoordinateTools()
{
    for (int tab = 0; tab < 3; ++tab) {
        if (ISpectrometerPage* page = m_pageManager->GetTabPage(1, tab))
            page->CreateCoordinateTool();
    }
}

// ---- workspace ----

void MainWindow::Save(QDomElement& element) const
{
    m_controller->Save(element);
    m_pageManager->Save(element);
}

void MainWindow::Load(const QDomElement& element)
{
    m_controller->Load(element);
    m_pageManager->HoldReadablesLayout(true);
    m_pageManager->Load(element);
    m_mainTools->SetSnapshotCount(ZSnapshotManager::Instance()->Count());
    if (m_pageRestoreTimer == -1)
        m_pageRestoreTimer = startTimer(PageRestoreMs);
    StartConnectionCheck(ConnectionRecheckMs);
}

void MainWindow::BeginProgress(ProgressCounter* counter)
{
    m_progressSteps.PushRange(counter);
}

void MainWindow::StepProgress(ProgressCounter* counter)
{
    m_progressSteps.Advance(counter);
}

void MainWindow::EndProgress(ProgressCounter* counter)
{
    m_progressSteps.FinishStage(counter);
}

QProgressDialog* MainWindow::BeginProgressDialog(bool opening, const QString& label,
                                                 const QString& cancelText, bool cancellable)
{
    Q_UNUSED(opening);
    QString text = label;
    if (text.isEmpty())
        text = ZResourceManager::GetString(IsOpeningDocument() ? STR_FILE_PROGRESS_OPENING
                                                               : STR_FILE_PROGRESS_SAVING);
    const QString cancel =
        cancelText.isEmpty() ? ZResourceManager::GetString(STR_FILE_PROGRESS_CANCEL) : cancelText;
    // Document work cannot stop half way (a cancelled save would leave a partial document), so
    // its display offers no cancel button. A firmware update's does: the user must be able to
    // give up on a device that does not come back; a write under way still runs to its end.
    return m_progressSteps.Begin(cancellable, text, cancel, this);
}

void MainWindow::BeginProgress(bool opening, const QString& title, const QString& cancelText)
{
    BeginProgressDialog(opening, title, cancelText);
}

void MainWindow::EndProgress()
{
    m_progressSteps.End();
}

void MainWindow::PrepareEditContextMenu(QWidget* edit, QMenu* menu, QSignalMapper* characterMapper)
{
    Q_UNUSED(edit);
    Q_UNUSED(menu);
    Q_UNUSED(characterMapper);
}

void MainWindow::ShowModalOverlay()
{
    m_modalOverlay->setGeometry(rect());
    m_modalOverlay->raise();
    m_modalOverlay->show();
}

void MainWindow::HideModalOverlay()
{
    m_modalOverlay->hide();
}

bool MainWindow::IsOpeningDocument() const
{
    SpectrometerAppCore* app = SpectrometerAppCore::Instance();
    SpectrometerDocumentManager* manager = app ? app->GetDocumentManager() : nullptr;
    return manager && manager->IsOpening();
}

QImage MainWindow::GrabWindow()
{
    return grab().toImage();
}

void MainWindow::PrepareNewExperiment()
{
    if (m_controller) {
        m_controller->SubscribeExperimentState();
        m_controller->RegisterRunParameters();
        m_controller->CreateReferenceSpectra();
        int group = 0;
        m_controller->CreateConcentrationDataSet(0, &group);
        m_controller->CreateUnknownConcentrationSet(group);
        const quint32 first = m_controller->CreateExperimentSettings(1);
        const quint32 second = m_controller->CreateExperimentSettings(2);
        const quint32 third = m_controller->CreateExperimentSettings(1);
        m_controller->SetExperimentSettingsIds(first, second, third);
        ShellSubsystems().SetActiveExperimentSettings(first);
        m_controller->SetCurrentPage(SpectrometerTypes::AnalyzeSolutionPage, false);
        m_controller->SetCurrentTab(SpectrometerTypes::AbsorbanceTransmittanceTab);
        m_controller->SetExperimentModified(false);
    }
    if (m_pageManager) {
        m_pageManager->setCurrentIndex(m_controller ? m_controller->CurrentPage() : 0);
        m_pageManager->SlotTabSelected(-1);
        m_pageManager->SetRecordingState(false, 0, true);
        m_pageManager->ResetTabs(true);
    }
    if (m_controller && m_pageManager) {
        const int page = m_controller->CurrentPage();
        const int tab = m_controller->CurrentTab();
        m_controller->SetCurrentPage(-1, false);
        m_controller->SetCurrentTab(-1);
        m_pageManager->ShowPage(page, tab);
        SelectPageButton(page);
    }
    if (m_controller)
        m_controller->SetExperimentModified(false);
    setWindowFilePath(ZResourceManager::GetString(STR_UNTITLED_APPLICATION_FILENAME));
}

void MainWindow::BeginExperimentReset()
{
    // What the last open found is no news about the experiment that comes next.
    m_afterOpenNotice.clear();
    if (m_afterOpenTimer != -1) {
        killTimer(m_afterOpenTimer);
        m_afterOpenTimer = -1;
    }
    if (m_controller)
        m_controller->Reset();
    if (m_pageManager)
        m_pageManager->ResetPages();
    m_displayTools->RunPicker()->ResetText();
    m_displayTools->ReferenceSpectra()->SetCurrentIndex(0);
    m_displayTools->ReferenceSpectra()->UpdateLabel();
    m_displayTools->DarkCheckMark()->hide();
    m_displayTools->ReferenceCheckMark()->hide();
    if (centralWidget())
        centralWidget()->hide();
    m_appearance.UseLegacyFonts(false, false);
}

void MainWindow::EndExperimentReset()
{
    if (m_controller) {
        m_controller->SubscribeExperimentState();
        m_controller->ClearCalibrationState();
        m_controller->SetCalibrationInProgress(false);
    }
    if (m_pageManager)
        m_pageManager->RebuildPages();
    if (centralWidget())
        centralWidget()->show();
    ZSnapshotManager::Instance()->Clear();
    m_mainTools->SetSnapshotCount(0);
}

void MainWindow::SelectPageButton(int page)
{
    QButtonGroup* group = m_mainTools->PageGroup();
    if (group->checkedId() == page)
        return;
    if (QAbstractButton* button = group->button(page))
        button->setChecked(true);
}

// ---- timers ----

void MainWindow::StartConnectionCheck(int intervalMs)
{
    if (m_connectionCheckTimer == -1)
        m_connectionCheckTimer = startTimer(intervalMs);
}

void MainWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_connectionCheckTimer) {
        // While a document is being opened the check waits for its next expiry, and so it does
        // while another window of the program is modal (a file chooser, a question, a progress
        // window): a warning shown over it would take the keys the user types into it. The
        // warning comes once that window has closed.
        const bool otherModal = QGuiApplication::modalWindow() && !m_connectionDialog;
        if (!IsOpeningDocument() && !otherModal)
            CheckConnection();
        return;
    }
    if (event->timerId() == m_pageRestoreTimer) {
        RestorePage();
        return;
    }
    if (event->timerId() == m_afterOpenTimer) {
        ShowAfterOpenNotice();
        return;
    }
    QMainWindow::timerEvent(event);
}

void MainWindow::TellAfterOpen(const QString& message)
{
    m_afterOpenNotice = message;
    // A page restore still to come shows it once the page is there; otherwise it waits here.
    if (m_pageRestoreTimer == -1 && m_afterOpenTimer == -1)
        m_afterOpenTimer = startTimer(PageRestoreMs);
}

void MainWindow::ShowAfterOpenNotice()
{
    if (m_afterOpenNotice.isEmpty())
        return;
    // The open's progress window pumps events, so a restore may come before the open ends; and
    // like the connection check, the warning waits for another modal window of the program.
    if (IsOpeningDocument() || QGuiApplication::modalWindow()) {
        if (m_afterOpenTimer == -1)
            m_afterOpenTimer = startTimer(PageRestoreMs);
        return;
    }
    if (m_afterOpenTimer != -1) {
        killTimer(m_afterOpenTimer);
        m_afterOpenTimer = -1;
    }
    const QString message = std::exchange(m_afterOpenNotice, QString());
    SpectrometerWarningBox(message, this, false).exec();
}

void MainWindow::CheckConnection()
{
    killTimer(m_connectionCheckTimer);
    m_connectionCheckTimer = -1;
    if (!m_controller || m_connectionDialog)
        return;
    if (!m_skipIdleProcessing) {
        if (VarnicHardware* root = VarnicHardware::GetInstance())
            root->IdleProcess();
    }
    m_skipIdleProcessing = false;
    bool connected = false;
    bool matching = false;
    m_controller->GetConnectionStatus(connected, matching);
    if (!connected && m_pageManager)
        m_pageManager->SlotHandToolsAtNextConnection();
    if (!connected)
        ShowConnectionWarning();
    else if (!matching)
        ShowDeviceMismatchWarning();
}

void MainWindow::RestorePage()
{
    killTimer(m_pageRestoreTimer);
    m_pageRestoreTimer = -1;
    if (!m_controller)
        return;
    const int page = m_controller->CurrentPage();
    const int tab = m_controller->CurrentTab();
    if (m_pageManager) {
        m_pageManager->ResetTabs(false);
        m_pageManager->SettleOpenedPages();
        m_pageManager->ShowPage(page, tab);
        m_pageManager->HoldReadablesLayout(false);
        SelectPageButton(page);
        // The page that records solution runs hands its current one to the others.
        ZData::ZRunNumber run = 0;
        ISpectrometerPage* shown = m_pageManager->GetPage(page);
        if (shown && PageKind::Of(page).RecordsSolutionRuns() && shown->GetCurrentRun(run))
            m_pageManager->SetSolutionRun(shown->GetPageType(), tab, run);
    }
    m_controller->SetExperimentModified(false);
    ShowAfterOpenNotice();
}

// ---- slots ----

void MainWindow::SlotUpdateColorAppearance(bool printerFriendly)
{
    m_printerFriendly = printerFriendly;
}

void MainWindow::SlotShowConnectionWarning()
{
    if (m_connectionCheckTimer != -1)
        return;
    m_skipIdleProcessing = true;
    StartConnectionCheck(ConnectionRecheckMs);
}

void MainWindow::SlotRecordRequested()
{
    ISpectrometerPage* page = m_pageManager->GetCurrentPage();
    if (ISpectrometerPageDisplayContainer* container = page ? page->GetDisplayContainer() : nullptr)
        container->AcceptLegendEditing();
}

void MainWindow::SlotRecordingStarted(ZData::ZRunNumber runNumber)
{
    if (QToolButton* file = m_mainTools->FileButton())
        file->setEnabled(false);
    m_mainTools->SetPageButtonsEnabled(false);
    if (m_displayTools->RunPicker()->isVisibleTo(m_displayTools))
        m_displayTools->RunPicker()->setEnabled(false);
    m_displayTools->ComparisonButton()->setEnabled(false);
    m_pageManager->SetTabsLocked(true);
    if (ISpectrometerPage* page = m_pageManager->GetCurrentPage())
        page->SetRecordingState(true, runNumber, false);
}

void MainWindow::SlotRecordingStopped(ZData::ZRunNumber runNumber)
{
    m_mainTools->SetPageButtonsEnabled(true);
    if (m_displayTools->RunPicker()->isVisibleTo(m_displayTools))
        m_displayTools->RunPicker()->setEnabled(true);
    m_displayTools->ComparisonButton()->setEnabled(true);
    if (QToolButton* file = m_mainTools->FileButton())
        file->setEnabled(true);
    m_pageManager->SetTabsLocked(false);
    m_pageManager->SetRecordingState(false, runNumber, false);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_modalOverlay && m_modalOverlay->isVisible())
        m_modalOverlay->setGeometry(rect());
}
