// The main window's document commands: new, open, save, save as and quit, the question asked
// before unsaved changes are discarded (also when the window closes), and the export of the
// current page's data with its run information.
#include "app/core/message_boxes.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/export_column.h"
#include "app/pages/page_manager.h"
#include "app/pages/run_info_table.h"
#include "app/shell/dialogs/desktop_services.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "experiment/control/experiment_control.h"
#include "experiment/export/data_export.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_spectrometer_settings.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

const QString kLmxExtension = QStringLiteral(".lmx");
const QString kSaveFolderKey = QStringLiteral("SaveToFolder");
const QString kExportFolderKey = QStringLiteral("ExportDataFolder");

void RememberFolder(const QString& key, const QString& file)
{
    ZSettings settings;
    settings.setValue(key, QFileInfo(file).absolutePath());
    settings.sync();
}

QString WithDocumentExtension(const QString& path)
{
    return WithExtension(path, kLmxExtension);
}

SpectrometerDocumentManager* DocumentManager()
{
    SpectrometerAppCore* app = SpectrometerAppCore::Instance();
    return app ? app->GetDocumentManager() : nullptr;
}

void ShowNothingToExport(QWidget* parent)
{
    SpectrometerWarningBox(ZResourceManager::GetString(STR_EXPORT_NOTHING_TO_WRITE_MESSAGE), parent,
                           false)
        .exec();
}

} // namespace

void MainWindow::StopRecording()
{
    if (m_controller && m_controller->RecordAction()) {
        m_controller->RecordAction()->setChecked(false);
        return;
    }
    if (ExperimentControls::ZExperimentControl::HasInstance())
        ExperimentControls::ZExperimentControl::Instance().StopCollection();
}

bool MainWindow::ConfirmDiscardChanges()
{
    if (!m_controller || !m_controller->IsExperimentModified())
        return true;
    switch (SpectrometerSaveWarningBox(this).exec()) {
    case 1:
        return SlotSaveExperiment();
    case 0:
        return true;
    case -1:
        return false;
    default:
        return true;
    }
}

void MainWindow::SlotNewExperiment()
{
    if (!ConfirmDiscardChanges())
        return;
    StopRecording();
    StartConnectionCheck(ConnectionRecheckMs);
    if (m_controller) {
        if (Kestrom::ISpectrometerSettings* settings = m_controller->SpectrometerSettings()) {
            const double offset = settings->GetWavelengthOffset();
            // A NaN offset counts as one to keep.
            if (!(offset == 0.0))
                m_controller->SetPendingWavelengthOffset(m_controller->RecordedSpecDevName(),
                                                         offset);
        }
    }
    if (SpectrometerDocumentManager* manager = DocumentManager()) {
        manager->NewDocument();
        manager->SetCurrentFilePath(QString());
        CreateSolutionCoordinateTools();
    }
}

void MainWindow::SlotOpenExperiment()
{
    if (!ConfirmDiscardChanges())
        return;
    const QString folder = ChooserStartFolder(kSaveFolderKey);
    StopRecording();
    const QString file = FileChoosers().GetOpenFileName(
        this, ZResourceManager::GetString(STR_EXPERIMENT_OPEN_DLG_TITLE), folder,
        ZResourceManager::GetString(STR_VARNIC_EXPERIMENT_FILES));
    QCoreApplication::processEvents();
    if (file.isEmpty())
        return;
    RememberFolder(kSaveFolderKey, file);
    // The title names the file once it is open: a failed open, and its error box, leave the
    // experiment as it was, and so its title; an open that started a new experiment instead
    // gives the window that one's title.
    if (SpectrometerAppCore* app = SpectrometerAppCore::Instance())
        app->OpenDocument(QFileInfo(file).absoluteFilePath());
}

bool MainWindow::SlotSaveExperiment()
{
    SpectrometerDocumentManager* manager = DocumentManager();
    const QString current = manager ? manager->CurrentFilePath() : QString();
    if (current.isEmpty())
        return SlotSaveAsExperiment();
    return SaveExperimentAs(WithDocumentExtension(current));
}

bool MainWindow::SlotSaveAsExperiment()
{
    const QString name = FileChoosers().GetSaveFileName(
        this, ZResourceManager::GetString(STR_EXPERIMENT_SAVE_AS_DLG_TITLE),
        ChooserStartFolder(kSaveFolderKey),
        ZResourceManager::GetString(STR_VARNIC_EXPERIMENT_FILES), nullptr);
    if (name.isEmpty())
        return false;
    return SaveExperimentAs(WithDocumentExtension(name));
}

bool MainWindow::SaveExperimentAs(const QString& path)
{
    RememberFolder(kSaveFolderKey, path);
    SpectrometerAppCore* app = SpectrometerAppCore::Instance();
    const bool saved = app && app->SaveDocument(path);
    // Only a file written is the one open: a failed save, and its error box, leave the title
    // with the experiment's.
    if (saved)
        setWindowFilePath(QFileInfo(path).absoluteFilePath());
    return saved;
}

void MainWindow::QuitExperiment()
{
    if (!ConfirmDiscardChanges())
        return;
    StopRecording();
    QCoreApplication::quit();
}

void MainWindow::QuitOnTerminationRequest()
{
    StopRecording();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closeConfirmed) {
        event->accept();
        return;
    }
    if (!ConfirmDiscardChanges()) {
        event->ignore();
        return;
    }
    m_closeConfirmed = true;
    StopRecording();
    if (m_controller) {
        if (Kestrom::ISpectrometerSettings* settings = m_controller->SpectrometerSettings()) {
            m_controller->SetLightSources(false);
            settings->SetOutput(1, false);
            settings->SetOutput(2, false);
        }
    }
    event->accept();
}

bool MainWindow::SlotExportExperimentData()
{
    // A page that shows no run is told before a file is asked for.
    ISpectrometerPage* page = m_pageManager ? m_pageManager->GetCurrentPage() : nullptr;
    int kind = 0;
    int step = 1;
    QList<ExportColumn> shown;
    if (!page || !page->GetExportColumns(kind, step, &shown)) {
        ShowNothingToExport(this);
        return false;
    }
    QString selectedFilter;
    QString name = FileChoosers().GetSaveFileName(
        this, ZResourceManager::GetString(STR_SHARE_DOCUMENT_EXPORT_DATA_MENU_ITEM),
        ChooserStartFolder(kExportFolderKey), QStringLiteral("*") + QStringLiteral(".csv"),
        &selectedFilter);
    if (name.isEmpty())
        return false;
    RememberFolder(kExportFolderKey, name);
    bool isCsv = true;
    if (!name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        if (!selectedFilter.isEmpty()) {
            const QString suffix = selectedFilter.startsWith(QLatin1Char('*'))
                                       ? selectedFilter.mid(1)
                                       : selectedFilter;
            name += suffix;
            isCsv = suffix == QLatin1String(".csv");
        } else {
            name += QStringLiteral(".csv");
        }
    }
    ExportExperimentData(name, isCsv);
    return false;
}

bool MainWindow::ExportExperimentData(const QString& path, bool isCsv)
{
    if (path.isEmpty() || !m_pageManager)
        return false;
    ISpectrometerPage* page = m_pageManager->GetCurrentPage();
    int kind = 0;
    int step = 1;
    QList<ExportColumn> columns;
    if (!page || !page->GetExportColumns(kind, step, &columns)) {
        ShowNothingToExport(this);
        return false;
    }

    SpectrometerDocumentManager* manager = DocumentManager();
    const QString document = manager ? manager->CurrentFilePath() : QString();
    QStringList header{
        document.isEmpty() ? ZResourceManager::GetString(STR_UNTITLED_APPLICATION_FILENAME)
                           : document,
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))};
    QString pageTitle;
    QString tabTitle;
    if (page->GetTitles(pageTitle, tabTitle)) {
        header.append(pageTitle);
        if (!tabTitle.isEmpty())
            header.append(tabTitle);
    }

    RunInfoTable info;
    BuildRunInfoTable(page, step, columns, info);
    ZExportNoteBlock notes;
    notes.none = info.noRunInformation;
    notes.rowLabels = info.parameterNames;
    notes.headings = info.columnNames;
    notes.columns = info.values;

    QList<ZExportColumnSpec> specs;
    for (const ExportColumn& column : qAsConst(columns))
        specs.append(
            {column.sourceId, column.runId, column.flags, column.title, column.smoothingSpan});
    ZDataExport exporter;
    if (exporter.ExportTextFile(path, isCsv ? ZDataExport::Csv : ZDataExport::TabSeparated, kind,
                                specs, header, notes))
        return true;
    if (exporter.NothingToWrite()) {
        ShowNothingToExport(this);
        return false;
    }
    if (SpectrometerAppCore* app = SpectrometerAppCore::Instance())
        app->ShowSystemError(exporter.LastError());
    return false;
}

bool MainWindow::BuildRunInfoTable(ISpectrometerPage* page, int step,
                                   const QList<ExportColumn>& columns, RunInfoTable& info)
{
    if (!page)
        return false;
    ControllerRunLookups lookups(m_controller);
    return FillRunInfoTable(*page, step, columns, lookups, info);
}
