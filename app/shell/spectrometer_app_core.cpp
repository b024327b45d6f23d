// The application's start-up and shut-down sequences, its command line, its style sheet and
// language, and the services it offers the rest of the program.
#include "app/shell/spectrometer_app_core.h"

#include "app/core/application_version.h"
#include "app/core/message_boxes.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/page_manager.h"
#include "app/shell/command_line.h"
#include "app/shell/language_texts.h"
#include "app/shell/main_window.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_document.h"
#include "app/shell/spectrometer_document_manager.h"
#include "app/shell/spectrometer_name_space_factory.h"
#include "app/shell/style_sheet.h"
#include "data/bundles/quick_calc_adapter.h"
#include "datasheets/datasheet_strings.h"
#include "experiment/documents/file_exception.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/message_queue.h"
#include "foundation/number_formatter.h"
#include "foundation/progress.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "foundation/undo/undo_stack.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/allocation_failure.h"
#include "platform/file_size_limit.h"
#include "platform/open_files.h"
#include "platform/status_broadcast.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTimerEvent>

#include <atomic>

namespace {

SpectrometerAppCore* g_core = nullptr;

const QString kDocumentExtension = QStringLiteral(".lmx");

const QString& StringTablePrefix()
{
    static const QString prefix = QStringLiteral("Lumetra");
    return prefix;
}

// One box at a time: failures while one is up or on its way are in the log alone.
std::atomic<bool> g_tellingOfMemory{false};

// Told on the thread that failed; the box is shown on the window's thread. A box that could
// not be shown leaves the rest to the log, rather than trying again and again.
void TellOfAllocationFailure(const char* work)
{
    if (g_tellingOfMemory.exchange(true))
        return;
    QCoreApplication* application = QCoreApplication::instance();
    bool posted = false;
    const auto unposted = qScopeGuard([&posted] {
        if (!posted)
            g_tellingOfMemory = false;
    });
    if (!application)
        return;
    const QString text =
        QStringLiteral("There was not enough memory for %1, so it stopped. What the experiment "
                       "held is kept: save it, and close other programs before going on.")
            .arg(QString::fromUtf8(work));
    QMetaObject::invokeMethod(
        application,
        [text] {
            if (SpectrometerAppCore* core = SpectrometerAppCore::Instance())
                core->ShowSystemError(text);
            Platform::HoldAllocationReserve();
            g_tellingOfMemory = false;
        },
        Qt::QueuedConnection);
    posted = true;
}

void ApplyLayoutDirection(bool rightToLeft)
{
    if (rightToLeft)
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    else if (QGuiApplication::layoutDirection() == Qt::RightToLeft)
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

} // namespace

void SpectrometerAppCore::ApplyStyleSheet()
{
    InstallStyleSheet(StyleSheetResourcePath());
}

void SpectrometerAppCore::ApplyLanguage(bool)
{
    ZLocaleSettings& locale = ZLocaleSettings::Instance();
    QString language = ZSettings().value(QStringLiteral("Language")).toString();
    if (language.isEmpty())
        language = locale.GetLanguageAbbreviation();
    if (m_languageOverride.isEmpty()) {
        m_languageOverride = language;
        locale.FindLanguageFiles(m_languageOverride, true);
    }

    ZResourceManager::SetStringIdMode(m_showStringIds);
    ZResourceManager::LoadStringTable(StringTablePrefix());
    ZResourceManager::LoadCalculatorTokens(StringTablePrefix());
    ZDatasheetStrings::Instance().Reload();

    if (Namespaces::ZNamespaceFactory::IsInstalled()) {
        if (auto* factory = dynamic_cast<SpectrometerNameSpaceFactory*>(
                &Namespaces::ZNamespaceFactory::Instance()))
            factory->BuildNamespaces();
    }

    ApplyLayoutDirection(locale.IsRightToLeft());
    LoadNameAndUnitPatternsFromStringTable();
    ZNumberFormatter::LoadSymbolsFromStringTable();
    ApplyRunParameterNames();
    ApplyCalculatorTexts();
    ZQuickCalcAdapter::ApplyLanguage();
    ApplyRepositoryTexts();
}

// The engine is heavy and most sessions show no QML dialog: it is made on first use, from the
// start of the program to its shut-down.
QQmlEngine* SpectrometerAppCore::GetQmlEngine() const
{
    if (!m_qmlEngine && m_qmlAvailable) {
        m_qmlEngine = std::make_unique<QQmlEngine>();
        m_qmlEngine->addImportPath(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/qmldir"));
    }
    return m_qmlEngine.get();
}

IPageController* SpectrometerAppCore::Controller()
{
    return m_controller;
}

ISpectrometerPageOwner* SpectrometerAppCore::PageOwner()
{
    return m_mainWindow ? m_mainWindow->PageManager() : nullptr;
}

QWidget* SpectrometerAppCore::MainWindowWidget()
{
    return m_mainWindow.get();
}

bool SpectrometerAppCore::IsDocumentOpening()
{
    return m_documentManager && m_documentManager->IsOpening();
}

bool SpectrometerAppCore::IsDocumentInAnotherLanguage()
{
    auto* document = m_documentManager
                         ? qobject_cast<SpectrometerDocument*>(m_documentManager->CurrentDocument())
                         : nullptr;
    return document && document->LanguageChanged();
}

bool SpectrometerAppCore::IsPrinterFriendly()
{
    return m_mainWindow && m_mainWindow->IsPrinterFriendly();
}

SpectrometerAppCore::SpectrometerAppCore(const QStringList& arguments, QObject* parent)
    : QObject(parent)
{
    g_core = this;
    AppServices::SetCurrent(this);
    const CommandLineOptions options = ParseCommandLine(arguments, kDocumentExtension);
    m_showStringIds = options.showStringIds;
    m_languageOverride = options.language;
    if (!options.document.isEmpty() || !options.missingDocument.isEmpty()) {
        m_commandLineDocument = options.document;
        m_missingCommandLineDocument = options.missingDocument;
        m_openFileTimer = startTimer(OpenFileDelayMs);
    }
}

SpectrometerAppCore::~SpectrometerAppCore()
{
    if (m_started)
        Shutdown();
    if (g_core == this)
        g_core = nullptr;
    if (AppServices::Current() == this)
        AppServices::SetCurrent(nullptr);
}

SpectrometerAppCore* SpectrometerAppCore::Instance()
{
    return g_core;
}

void SpectrometerAppCore::ConfigureIdentity()
{
    QCoreApplication::setOrganizationDomain(QStringLiteral("com.varnicscientific"));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnic scientific"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumetra"));
    SetSettingsApplicationName(QStringLiteral("Lumetra"));

    // The system-scope settings file only tells where the files shared by all users go.
    const QSettings system(QSettings::IniFormat, QSettings::SystemScope,
                           QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
    const QDir common = QFileInfo(system.fileName()).absoluteDir();
    SetCommonAppPath(common);
    if (!common.exists())
        QDir().mkpath(common.absolutePath());

    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    SetCommonResourcePath(FindCommonResourcePath(QCoreApplication::applicationDirPath()));
}

int SpectrometerAppCore::Start()
{
    if (m_started)
        return 0;
    // An experiment keeps each of its value files open; a desktop's default allowance of
    // descriptors would end the program on opening a few hundred recorded runs.
    qDebug() << "Open files allowed:" << Platform::RaiseOpenFileLimit();
    // A save or an export that meets a limit on the size of files fails with a word, and the
    // experiment stays open.
    Platform::AnswerFileSizeLimitWithAnError();
    // A failed allocation on any thread is told in a box, with room put aside to show it.
    Platform::HoldAllocationReserve();
    Platform::SetAllocationFailureHandler(TellOfAllocationFailure);
    m_messageQueue = std::make_unique<_ThreadWithMessageQueueQT>();
    m_messageQueue->Attach(thread());

    if (m_languageOverride.isEmpty())
        m_languageOverride = ZSettings().value(QStringLiteral("Language"), QString()).toString();
    ZLocaleSettings::Instance().FindLanguageFiles(m_languageOverride, true);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        qDebug() << "The app's geometry is " << screen->geometry() << ", the app's dpi is "
                 << screen->logicalDotsPerInch();
    qDebug() << "mScaleFactor is " << m_scaleFactor;

    ApplyStyleSheet();
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Arial"));
    font.setKerning(false);
    QApplication::setFont(font);
    ZUndoStack::Initialize(false);
    QCoreApplication::setApplicationVersion(GetFileVersion());

    if (!Namespaces::ZNamespaceFactory::IsInstalled()) {
        auto factory = std::make_unique<SpectrometerNameSpaceFactory>();
        factory->BuildNamespaces();
        Namespaces::ZNamespaceFactory::Install(std::move(factory));
    }

    ProgramSubsystems& subsystems = ShellSubsystems();
    // The device models and interface kinds must be known before the hardware root looks for
    // devices.
    subsystems.RegisterDevices();
    subsystems.LoadDatasheets();
    subsystems.CreateHardware();
    subsystems.InitializeRepository();
    subsystems.CreateCalculations();
    subsystems.StartExperimentControl();

    ApplyLanguage(true);

    m_qmlAvailable = true;
    m_mainWindow = std::make_unique<MainWindow>();
    CreateDocumentManager();
    m_documentManager->Initialize();
    if (VarnicHardware* root = VarnicHardware::GetInstance())
        root->ScheduleOnBoardInterface();

    m_mainWindow->show();
    m_started = true;
    Broadcast(1);
    return 0;
}

void SpectrometerAppCore::CreateDocumentManager()
{
    m_documentManager =
        std::make_unique<SpectrometerDocumentManager>(false, false, m_mainWindow.get());
    m_documentManager->SetExtension(kDocumentExtension);

    ZDocumentNaming naming;
    naming.untitledName = ZResourceManager::GetString(STR_UNTITLED_APPLICATION_FILENAME);
    naming.copyWord = ZResourceManager::GetString(STR_DOCUMENT_VIEWER_COPY);
    naming.createEntryLabel = ZResourceManager::GetString(STR_DOCUMENT_VIEWER_CREATE);
    naming.createEntryImage = QStringLiteral("qrc:/Resources/Images/CreateDocument.png");
    naming.thumbnailSize = QSize(208, 156);
    SetDocumentNaming(naming);

    ZDocumentResetHooks hooks = ZDocumentResetHooks::Defaults();
    hooks.resetExperimentControl = [] { ShellSubsystems().ResetExperimentControl(); };
    hooks.clearRepository = [] { ShellSubsystems().ClearRepository(); };
    hooks.clearCalculations = [] { ShellSubsystems().ClearCalculations(); };
    m_documentManager->SetResetHooks(hooks);

    connect(m_documentManager.get(), &ZAppDocumentManager::DocumentCreated, this,
            &SpectrometerAppCore::SlotDocumentCreated);
}

void SpectrometerAppCore::Shutdown()
{
    if (!m_started)
        return;
    m_started = false;
    m_mainWindow.reset();
    m_qmlAvailable = false;
    m_qmlEngine.reset();
    ProgramSubsystems& subsystems = ShellSubsystems();
    subsystems.StopExperimentControl();
    subsystems.DestroyHardware();
    subsystems.DestroyFirmwareManager();
    subsystems.DestroyCalculations();
    subsystems.ShutdownRepository();
    m_documentManager.reset();
    ZUndoStack::Shutdown();
    Platform::SetAllocationFailureHandler(nullptr);
    Broadcast(0);
}

void SpectrometerAppCore::Broadcast(int status)
{
    Platform::StatusBroadcaster().Broadcast(QString::fromLatin1(StatusMessage),
                                            static_cast<quintptr>(status), 0);
}

bool SpectrometerAppCore::OpenDocument(const QString& path)
{
    if (!m_documentManager)
        return false;
    try {
        const bool opened = m_documentManager->OpenDocument(path);
        if (opened) {
            RepairOlderDocument();
            m_documentManager->SetCurrentFilePath(path);
            if (m_mainWindow)
                m_mainWindow->setWindowFilePath(path);
        }
        return opened;
    } catch (const ProgressCancelException&) {
        return false;
    } catch (const FileException& error) {
        qWarning().noquote() << QStringLiteral("Opening %1 failed: %2 (%3)")
                                    .arg(path, error.Text(), QString::fromLocal8Bit(error.what()));
        // The experiment, its file and the window's title are those from before the open.
        ShowSystemError(error.Code());
        // Room let go of by an open that ran out of memory is put aside again.
        Platform::HoldAllocationReserve();
        return false;
    }
}

void SpectrometerAppCore::RepairOlderDocument()
{
    // Files of releases before the header carried the program's version named their
    // concentration calculations' data sets otherwise and showed other decimals.
    auto* document = dynamic_cast<SpectrometerDocument*>(m_documentManager->CurrentDocument());
    if (!document || !document->AppVersion().isEmpty() || !m_controller)
        return;
    m_controller->RenameConcentrationCalculations();
    m_controller->ApplyConcentrationNumberFormats();
}

bool SpectrometerAppCore::SaveDocument(const QString& path)
{
    if (!m_documentManager)
        return false;
    if (m_mainWindow)
        m_mainWindow->StopRecording();
    // Writing the description clears the changed mark before the file is written.
    const bool modified = m_controller && m_controller->IsExperimentModified();
    bool saved = false;
    try {
        saved = m_documentManager->SaveDocument(path);
    } catch (const ProgressCancelException&) {
        saved = false;
    } catch (const FileException& error) {
        qWarning().noquote() << QStringLiteral("Saving %1 failed: %2 (%3)")
                                    .arg(path, error.Text(), QString::fromLocal8Bit(error.what()));
        ShowSystemError(error.Code());
        Platform::HoldAllocationReserve();
        saved = false;
    }
    // A save that failed or was cancelled wrote nothing in place of the open document: it
    // stays the one that Save writes, as the title says, with its changes still to be saved.
    if (!saved) {
        if (m_controller)
            m_controller->SetExperimentModified(modified);
        return false;
    }
    m_documentManager->SetCurrentFilePath(path);
    if (m_controller)
        m_controller->SetExperimentModified(false);
    return true;
}

void SpectrometerAppCore::ShowSystemError(int errorCode)
{
    ShowSystemError(FileException::FileErrorText(errorCode));
}

void SpectrometerAppCore::ShowSystemError(const QString& text)
{
    ShowErrorBox(text, m_mainWindow.get());
}

void SpectrometerAppCore::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_openFileTimer) {
        QObject::timerEvent(event);
        return;
    }
    killTimer(m_openFileTimer);
    m_openFileTimer = -1;
    // A name that found no document is said, rather than opening "Untitled" without a word.
    if (!m_missingCommandLineDocument.isEmpty())
        ShowSystemError(ZResourceManager::GetString(STR_DOCUMENT_NOT_FOUND_MESSAGE)
                            .arg(QDir::toNativeSeparators(m_missingCommandLineDocument)));
    m_missingCommandLineDocument.clear();
    if (!m_commandLineDocument.isEmpty())
        OpenDocument(m_commandLineDocument);
    m_commandLineDocument.clear();
}

void SpectrometerAppCore::SlotDocumentCreated(const QString& imageSource, const QString& name,
                                              const QDateTime& creationDate)
{
    Q_UNUSED(imageSource);
    Q_UNUSED(name);
    Q_UNUSED(creationDate);
    if (m_mainWindow)
        m_mainWindow->CreateSolutionCoordinateTools();
}
