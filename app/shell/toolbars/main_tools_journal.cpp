// The main tool bar's journal: taking a snapshot of the current page's graph, showing the journal
// and exporting it as HTML.
#include "app/core/application_services.h"
#include "app/core/controller_interfaces.h"
#include "app/core/message_boxes.h"
#include "app/core/page_interfaces.h"
#include "app/core/page_services.h"
#include "app/pages/page_manager.h"
#include "app/pages/run_info_table.h"
#include "app/shell/dialogs/desktop_services.h"
#include "app/shell/dialogs/snapshot_dialog.h"
#include "app/shell/journal/journal_html.h"
#include "app/shell/journal/snapshot_journal.h"
#include "app/shell/toolbars/main_tools.h"
#include "app/shell/toolbars/scene_picture.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/render/two_dimension_data_render.h"
#include "widgets/gui_appearance.h"
#include "widgets/snapshot_manager.h"

#include <QDateTime>
#include <QEventLoop>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QTimer>

#include <limits>

namespace {

constexpr int kSnapshotWidth = 1024;
constexpr int kSnapshotHeight = 768;
// An export that takes longer shows its progress and Cancel.
constexpr int kExportProgressShownAfterMs = 400;

void SetPrinterFriendly(bool on)
{
    if (IGUIAppearance* appearance = GetGUIAppearance())
        appearance->SetPrinterFriendly(on);
}

// The page's graph laid out at the snapshot size for the time of the rendering.
QPixmap RenderPage(ISpectrometerPageDisplayContainer& display)
{
    QGraphicsScene* scene = display.Scene();
    if (!scene)
        return QPixmap();
    const QSizeF shownSize = display.SceneRect().size();
    QPixmap picture(kSnapshotWidth, kSnapshotHeight);
    picture.fill(Qt::white);
    display.RelayoutAt(QSizeF(kSnapshotWidth, kSnapshotHeight), true);
    // The relayout restarted every curve's painting, which the screen gets batch by batch: the
    // picture is taken now, so each curve lays out all of its batches first.
    for (QGraphicsItem* item : scene->items())
        if (auto* renderer = dynamic_cast<ZTwoDimensionDataRender*>(item))
            renderer->CompletePainting();
    {
        QPainter painter(&picture);
        RenderSceneWithoutCaret(*scene, painter);
    }
    display.RelayoutAt(shownSize, true);
    return picture;
}

} // namespace

QString SpectrometerMainTools::BuildSnapshotAnnotation()
{
    IPageController* controller = Controller();
    ISpectrometerPage* page = m_pageManager ? m_pageManager->GetCurrentPage() : nullptr;
    if (!controller || !page)
        return QString();
    SnapshotPageState state;
    state.pageType = page->GetPageType();
    state.tabType = page->GetTabType();
    state.hasSelectedRun = page->GetSelectedRun(state.selectedRun);
    state.hasCurrentRun = page->GetCurrentRun(state.currentRun);
    ControllerRunLookups lookups(controller);
    if (state.hasSelectedRun)
        state.smoothingSpan = ShownSmoothingSpan(*page, state.selectedRun, lookups);
    return SnapshotJournal::BuildAnnotation(state, lookups);
}

void SpectrometerMainTools::SlotTakeSnapshot()
{
    SetPrinterFriendly(true);
    ISpectrometerPage* page = m_pageManager ? m_pageManager->GetCurrentPage() : nullptr;
    ISpectrometerPageDisplayContainer* display = page ? page->GetDisplayContainer() : nullptr;
    const QPixmap picture = display ? RenderPage(*display) : QPixmap();
    SetPrinterFriendly(false);
    if (picture.isNull())
        return;
    if (!ZSnapshotManager::Instance()->TakeSnapshot(
            picture, QString(), QDateTime::currentDateTime(), BuildSnapshotAnnotation())) {
        // The journal could not keep the picture: say so rather than count a snapshot that the
        // next save would lose.
        ShowErrorBox(ZResourceManager::GetString(STR_SNAPSHOT_SAVE_TO_FILE_DIALOG_TITLE), window());
        return;
    }
    SetSnapshotCount(m_snapshotCount + 1);
    PageServices::MarkExperimentModified();
    SlotShowJournal();
}

void SpectrometerMainTools::SlotExportSnapshots()
{
    ExportSnapshotsToHtml();
}

void SpectrometerMainTools::ExportSnapshotsToHtml()
{
    if (ZSnapshotManager::Instance()->Count() == 0) {
        SpectrometerWarningBox(ZResourceManager::GetString(STR_EXPORT_NOTHING_TO_WRITE_MESSAGE),
                               window(), false)
            .exec();
        return;
    }
    // The save chooser gives a name typed without ".html" the extension of this filter.
    const QString path = FileChoosers().GetSaveFileName(
        nullptr, ZResourceManager::GetString(STR_EXPORT_TO_FILE_DIALOG_TITLE),
        ChooserStartFolder(QStringLiteral("SaveToFolder")), QStringLiteral("Html (*.html)"),
        nullptr);
    if (path.isEmpty())
        return;
    SnapshotJournal::HtmlExport job(
        path,
        SnapshotJournal::TakeJournal(QGuiApplication::layoutDirection() == Qt::RightToLeft));
    QProgressDialog progress(ZResourceManager::GetString(STR_SHARE_EXPORT_SNAPSHOTS_TO_HTML_FILE),
                             ZResourceManager::GetString(STR_FILE_PROGRESS_CANCEL), 0,
                             job.EntryCount(), window());
    progress.setWindowTitle(ZResourceManager::GetString(STR_EXPORT_TO_FILE_DIALOG_TITLE));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // Shown by the timer below, not by its own guess.
    progress.setMinimumDuration(std::numeric_limits<int>::max());
    connect(&job, &SnapshotJournal::HtmlExport::Progress, &progress, &QProgressDialog::setValue);
    connect(&progress, &QProgressDialog::canceled, &job, &SnapshotJournal::HtmlExport::Cancel);

    QEventLoop loop;
    connect(&job, &SnapshotJournal::HtmlExport::Finished, &loop, &QEventLoop::quit);
    // The window goes on drawing while the page is written. Until the progress shows, what the
    // user types or clicks waits: the journal and the experiment stay as the export took them.
    bool takesInput = false;
    QTimer showProgress(&progress);
    showProgress.setSingleShot(true);
    connect(&showProgress, &QTimer::timeout, &loop, [&] {
        takesInput = true;
        progress.show();
        loop.exit();
    });
    showProgress.start(kExportProgressShownAfterMs);
    job.Start();
    while (!job.IsFinished())
        loop.exec(takesInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // An export that ended before its progress showed must not show it later, over the box that
    // tells of a failure (whose own loop runs the timers) and in the way of its OK: neither this
    // timer nor the dialog's own, which it starts when it is made (reset stops that one).
    showProgress.stop();
    progress.reset();
    progress.hide();
    if (job.Outcome() == SnapshotJournal::HtmlOutcome::Failed)
        ShowErrorBox(job.ErrorText(), window());
}

void SpectrometerMainTools::SlotShowJournal()
{
    QQmlEngine* engine = AppServices::DialogEngine();
    if (!engine)
        return;
    SpectrometerSnapshotDialog dialog(engine, window());
    connect(&dialog, &SpectrometerSnapshotDialog::UpdateSnapshotCount, this,
            &SpectrometerMainTools::SlotUpdateSnapshotCount);
    connect(&dialog, &SpectrometerSnapshotDialog::ExportJournalRequested, this, [this] {
        ExportSnapshotsToHtml();
        window()->activateWindow();
    });
    dialog.exec();
}
