// The application's own state and its start-up and shut-down sequences, kept apart from the
// QApplication object so that they run on any application object, a test's included.
#pragma once

#include "app/core/application_services.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class MainWindow;
class QDateTime;
class QQmlEngine;
class SpectrometerController;
class SpectrometerDocumentManager;
class _ThreadWithMessageQueueQT;

class SpectrometerAppCore : public QObject, public IApplicationServices {
    Q_OBJECT

public:
    // The announcement to other programs of a start (1) and an exit (0).
    static constexpr const char* StatusMessage = "VarnicGrapholtStatus";
    static constexpr int OpenFileDelayMs = 1000;

    // Reads the command line (every argument, the program path first); a document named there
    // is opened about a second later, once the event loop runs.
    explicit SpectrometerAppCore(const QStringList& arguments = QStringList(),
                                 QObject* parent = nullptr);
    ~SpectrometerAppCore() override;

    // The live application core; null when there is none.
    static SpectrometerAppCore* Instance();

    // Organisation and application names, the settings and the resource folders.
    static void ConfigureIdentity();
    // Creates every process-wide subsystem in order, the main window and the document manager
    // with its first, empty document, and shows the window. 0: run the event loop.
    int Start();
    // Ends what Start created, in order.
    void Shutdown();
    bool IsStarted() const { return m_started; }

    MainWindow* GetMainWindow() const { return m_mainWindow.get(); }
    // The engine every QML dialog runs on; made at start and deleted after the main window.
    QQmlEngine* GetQmlEngine() const;
    SpectrometerController* GetController() const { return m_controller; }
    // Set by the main window, which owns the controller.
    void SetController(SpectrometerController* controller) { m_controller = controller; }
    SpectrometerDocumentManager* GetDocumentManager() const { return m_documentManager.get(); }

    // Opens a document file; once it opened, the window is titled by it. A file that fails is
    // logged and its error shown, and the experiment, its file and the title stay as they were.
    bool OpenDocument(const QString& path);
    // Saves the experiment under the path, stopping a recording first; the path becomes the
    // document's file when the save succeeded, else the document keeps the file it had and
    // its changed mark. A file error is shown; a cancelled save is not.
    bool SaveDocument(const QString& path);
    // Shows the text of a document file error in an error box over the main window.
    void ShowSystemError(int errorCode);
    // Shows the system's text of a failed file operation in the same box.
    void ShowSystemError(const QString& text);
    QString CommandLineDocument() const { return m_commandLineDocument; }
    // A name given on the command line for a document that is not there.
    QString MissingCommandLineDocument() const { return m_missingCommandLineDocument; }
    bool IsOpenFilePending() const { return m_openFileTimer != -1; }

    // The "StringID" switch of the command line: every text shows its string id.
    bool ShowsStringIds() const { return m_showStringIds; }
    void SetShowStringIds(bool show) { m_showStringIds = show; }
    // The three-letter language from the command line or the settings; empty when none.
    QString LanguageOverride() const { return m_languageOverride; }
    void SetLanguageOverride(const QString& abbreviation) { m_languageOverride = abbreviation; }
    // The integer user-interface scale factor that tools and buttons multiply their sizes by.
    int ScaleFactor() const { return m_scaleFactor; }

    // Installs the built-in style sheet, rewritten for the current language; without the
    // resource the program runs without a style sheet.
    void ApplyStyleSheet();
    // Makes every subsystem that keeps translated texts, tokens or formats take those of the
    // selected language. The flag is not used.
    void ApplyLanguage(bool initial);

    // ---- IApplicationServices ----
    IPageController* Controller() override;
    ISpectrometerPageOwner* PageOwner() override;
    QWidget* MainWindowWidget() override;
    QQmlEngine* DialogEngine() override { return GetQmlEngine(); }
    bool IsDocumentOpening() override;
    bool IsDocumentInAnotherLanguage() override;
    bool IsPrinterFriendly() override;

public slots:
    void SlotDocumentCreated(const QString& imageSource, const QString& name,
                             const QDateTime& creationDate);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void CreateDocumentManager();
    void Broadcast(int status);
    // After an open: a document without the program's version in its header has the controller
    // bring its concentration analysis up to date.
    void RepairOlderDocument();

    std::unique_ptr<_ThreadWithMessageQueueQT> m_messageQueue;
    mutable std::unique_ptr<QQmlEngine> m_qmlEngine;
    bool m_qmlAvailable = false;
    std::unique_ptr<MainWindow> m_mainWindow;
    SpectrometerController* m_controller = nullptr;
    std::unique_ptr<SpectrometerDocumentManager> m_documentManager;
    bool m_started = false;
    bool m_showStringIds = false;
    int m_scaleFactor = 1;
    int m_openFileTimer = -1;
    QString m_commandLineDocument;
    QString m_missingCommandLineDocument;
    QString m_languageOverride;
};
