// The program's only top-level window: the page manager between the main tool bar and the
// display tool bar, the controller, the appearance and the progress display. It is the
// process-wide workspace through which the document code prepares, resets, saves and restores
// the user interface of an experiment; it watches for a missing or mismatching spectrometer and
// answers the firmware manager's questions.
#pragma once

#include "app/core/spectrometer_types.h"
#include "app/shell/spectrometer_appearance.h"
#include "experiment/documents/document_services.h"
#include "foundation/events.h"
#include "foundation/progress.h"
#include "widgets/progress_steps.h"
#include "widgets/widget_workspace.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

class ISpectrometerPage;
class QFrame;
class QProgressDialog;
class SpectrometerConnectionWarningBox;
class SpectrometerController;
class SpectrometerDisplayTools;
class SpectrometerMainTools;
class ZSwipeGestureRecognizer;
class SpectrometerPageManager;
class VarnicFirmwareUpgradeRequestEventArgs;
class VarnicFirmwareUpgradeStatusEventArgs;
struct ExportColumn;
struct RunInfoTable;

class MainWindow : public QMainWindow,
                   public IWorkspace,
                   public IDocumentWorkspace,
                   public IWidgetWorkspace,
                   public ZEventHandlerHost {
    Q_OBJECT

public:
    static constexpr int WindowWidth = 1024;
    static constexpr int WindowHeight = 768;
    static constexpr int MinimumHeight = 695;
    static constexpr int ConnectionCheckMs = 1000;
    static constexpr int ConnectionRecheckMs = 500;
    static constexpr int PageRestoreMs = 250;
    // The firmware manager's product id of the spectrometer, the only device asked about.
    static constexpr int SpectrometerProductId = 32;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    SpectrometerPageManager* PageManager() const { return m_pageManager; }
    SpectrometerController* Controller() const { return m_controller; }
    SpectrometerMainTools* MainTools() const { return m_mainTools; }
    SpectrometerDisplayTools* DisplayTools() const { return m_displayTools; }
    SpectrometerAppearance& Appearance() { return m_appearance; }
    QFrame* ModalOverlay() const { return m_modalOverlay; }
    ZProgressSteps& ProgressSteps() { return m_progressSteps; }
    bool IsConnectionCheckPending() const { return m_connectionCheckTimer != -1; }
    bool IsPageRestorePending() const { return m_pageRestoreTimer != -1; }
    bool IsAfterOpenNoticePending() const { return !m_afterOpenNotice.isEmpty(); }
    bool IsPrinterFriendly() const { return m_printerFriendly; }
    // The swipe recogniser's gesture type, unregistered again when the window goes.
    Qt::GestureType SwipeGestureType() const { return m_swipeGestureType; }

    // Gives each tab of "Analyze Solution" its coordinates tool.
    void CreateSolutionCoordinateTools();
    void ShowConnectionWarning();
    void ShowDeviceMismatchWarning();
    void OnFirmwareUpgradeRequest(VarnicFirmwareUpgradeRequestEventArgs& args);
    void OnFirmwareUpgradeStatus(VarnicFirmwareUpgradeStatusEventArgs& args);

    // The window-modal progress display of document work; an empty label says "Opening" or
    // "Saving", an empty cancel text "Cancel". Only a cancellable display (a firmware update's)
    // shows its cancel button.
    QProgressDialog* BeginProgressDialog(bool opening, const QString& label,
                                         const QString& cancelText, bool cancellable = false);
    void ShowModalOverlay();
    void HideModalOverlay();
    // The document manager's opening flag; false without a document manager.
    bool IsOpeningDocument() const;
    // A warning about the document just opened, shown once the open has ended and its page is
    // restored: never a box in the middle of an open. An open or a new experiment that starts
    // before it shows drops it.
    void TellAfterOpen(const QString& message);

    // ---- document commands ----
    // True when the current experiment may be discarded: nothing unsaved, or the user chose
    // Discard, or Save and the save succeeded.
    bool ConfirmDiscardChanges();
    // Switches the record button off, which stops a recording; without it, stops the collection.
    void StopRecording();
    // Writes the current page's data with its run information; false when nothing was written.
    // A file that cannot be written is reported with the system's text; a page that shows no run,
    // or runs without values, is reported as nothing to export, and no file is written.
    bool ExportExperimentData(const QString& path, bool isCsv);
    // The run information of every step-th column; false without columns or for another page.
    bool BuildRunInfoTable(ISpectrometerPage* page, int step, const QList<ExportColumn>& columns,
                           RunInfoTable& info);

    // ---- IWorkspace: the user interface's part of the document, and progress stages ----
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    void BeginProgress(ProgressCounter* counter) override;
    void StepProgress(ProgressCounter* counter) override;
    void EndProgress(ProgressCounter* counter) override;

    // ---- IWidgetWorkspace: the line edits' menus are left as their owners fill them ----
    void PrepareEditContextMenu(QWidget* edit, QMenu* menu,
                                QSignalMapper* characterMapper) override;
    void ShowBusyOverlay() override { ShowModalOverlay(); }
    void HideBusyOverlay() override { HideModalOverlay(); }

    // ---- IDocumentWorkspace ----
    void BeginProgress(bool opening, const QString& title, const QString& cancelText) override;
    void EndProgress() override;
    void PrepareNewExperiment() override;
    void BeginExperimentReset() override;
    void EndExperimentReset() override;
    QImage GrabWindow() override;

public slots:
    void SlotNewExperiment();
    void SlotOpenExperiment();
    bool SlotSaveExperiment();
    bool SlotSaveAsExperiment();
    void QuitExperiment();
    // Quit without the question: the desktop or a terminal ends the program and nobody is there
    // to answer it.
    void QuitOnTerminationRequest();
    // False in every case: the export reports its own failures.
    bool SlotExportExperimentData();
    void SlotUpdateColorAppearance(bool printerFriendly);
    void SlotShowConnectionWarning();
    void SlotRecordRequested();
    void SlotRecordingStarted(ZData::ZRunNumber runNumber);
    void SlotRecordingStopped(ZData::ZRunNumber runNumber);

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The file menu, the share menu's export and the connection warning of the main tool bar.
    void ConnectMainTools();
    void ConnectController();
    void ConnectToolBars();
    void StartConnectionCheck(int intervalMs);
    void CheckConnection();
    void RestorePage();
    // Shows the after-open warning when nothing is in its way, else waits for the next expiry.
    void ShowAfterOpenNotice();
    // Selects the page's button in the main tool bar when another is selected.
    void SelectPageButton(int page);
    // Remembers the folder, titles the window and saves under the path.
    bool SaveExperimentAs(const QString& path);
    // The firmware window's Cancel: taken while the update still takes one; kept while a write
    // runs that the update looks for a cancel after; otherwise refused. The window stays open
    // and says which while the firmware is written.
    void OnFirmwareCancelPressed();
    void RefuseFirmwareCancel();
    void KeepFirmwareCancel();
    void ShowFirmwareNote();
    QString FirmwareProgressLabel() const;

    SpectrometerPageManager* m_pageManager = nullptr;
    SpectrometerController* m_controller = nullptr;
    SpectrometerMainTools* m_mainTools = nullptr;
    SpectrometerDisplayTools* m_displayTools = nullptr;
    ZProgressSteps m_progressSteps;
    QPointer<QProgressDialog> m_firmwareProgress;
    // What the firmware window's last status said: the firmware it names, whether the update
    // still takes a cancel, and whether it takes one once the write under way is done. Whether
    // the user cancelled (answered with the next status that takes it), whether that cancel
    // waits for the write's end, and whether a cancel was refused (the window says so until the
    // update ends).
    QString m_firmwareName;
    bool m_firmwareCancellable = false;
    bool m_firmwareCancelAfterWrite = false;
    bool m_firmwareCancelPressed = false;
    bool m_firmwareCancelKept = false;
    bool m_firmwareCancelRefused = false;
    SpectrometerAppearance m_appearance;
    QFrame* m_modalOverlay = nullptr;
    int m_connectionCheckTimer = -1;
    int m_pageRestoreTimer = -1;
    int m_afterOpenTimer = -1;
    QString m_afterOpenNotice;
    bool m_skipIdleProcessing = false;
    bool m_printerFriendly = false;
    // A close already confirmed is not asked again.
    bool m_closeConfirmed = false;
    Qt::GestureType m_swipeGestureType = Qt::CustomGesture;
    ZSwipeGestureRecognizer* m_swipeRecognizer = nullptr; // owned by Qt while registered
    SpectrometerConnectionWarningBox* m_connectionDialog = nullptr;
};
