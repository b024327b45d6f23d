// The journal dialog and the journal operations its QML calls.
#include "app/shell/dialogs/snapshot_dialog.h"

#include "app/core/application_services.h"
#include "app/core/message_boxes.h"
#include "app/core/page_services.h"
#include "app/shell/dialogs/desktop_services.h"
#include "app/shell/journal/snapshot_journal.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "foundation/whole_file.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPageLayout>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSize>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <QtQml>

namespace {

const QString kImageFolderKey = QStringLiteral("ImageDocuments");

QString PicturesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

// The remembered folder for pictures, or the pictures folder when it has gone. An account
// without a pictures folder starts in its home folder: a chooser given a folder that is not
// there offers its last part as the file's name.
QString ImageFolder()
{
    const QString folder = ZSettings().value(kImageFolderKey).toString();
    if (!folder.isEmpty() && QDir(folder).exists())
        return folder;
    const QString pictures = PicturesFolder();
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return pictures;
    return QDir::toNativeSeparators(QDir::homePath()) + QDir::separator();
}

void ActivateMainWindow()
{
    if (QWidget* window = AppServices::MainWindowWidget())
        window->activateWindow();
}

QString SnapshotText(int id)
{
    return ZResourceManager::GetString(id);
}

} // namespace

SpectrometerSnapshotDialogData::SpectrometerSnapshotDialogData(QObject* parent)
    : QObject(parent), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    m_printer->setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Inch);
}

SpectrometerSnapshotDialogData::~SpectrometerSnapshotDialogData() = default;

QString SpectrometerSnapshotDialogData::GetImagePath()
{
    return ImageFolder();
}

QString SpectrometerSnapshotDialogData::GetFileDialogTitle()
{
    return SnapshotText(STR_SNAPSHOT_DIALOG_SAVE_TO_FILE_TOOLTIP);
}

QString SpectrometerSnapshotDialogData::GetSnapshot(int index)
{
    ZSnapshotManager* journal = ZSnapshotManager::Instance();
    if (index < 0 || index >= journal->Count())
        return QString();
    return QUrl::fromLocalFile(journal->SnapshotAt(index)->FileName()).toString();
}

QString SpectrometerSnapshotDialogData::GetSnapshotNote(int index)
{
    ZSnapshotManager* journal = ZSnapshotManager::Instance();
    if (index < 0 || index >= journal->Count())
        return QString();
    return SnapshotJournal::PictureNote(*journal->SnapshotAt(index));
}

int SpectrometerSnapshotDialogData::GetSnapshotCount()
{
    return ZSnapshotManager::Instance()->Count();
}

void SpectrometerSnapshotDialogData::DeleteSnapshot(int index)
{
    // A deletion is a change of the document like any other: without the mark, closing the
    // experiment would not ask to save and the deletion would be lost silently.
    if (ZSnapshotManager::Instance()->RemoveSnapshot(index))
        PageServices::MarkExperimentModified();
}

void SpectrometerSnapshotDialogData::SaveSnapshot(int index)
{
    const QString file = FileChoosers().GetSaveFileName(
        nullptr, SnapshotText(STR_SNAPSHOT_SAVE_TO_FILE_DIALOG_TITLE), ImageFolder(),
        QStringLiteral("PNG File (*.png)"), nullptr);
    if (!file.isEmpty()) {
        QPixmap picture;
        QString error;
        if (ZSnapshotManager::Instance()->GetSnapshot(index, QSize(), picture) &&
            !WritePicture(picture, file, error)) {
            // The next chooser opens where the user can write, not in the folder that refused.
            ShowErrorBox(error, AppServices::MainWindowWidget());
        } else {
            ZSettings().setValue(kImageFolderKey, QFileInfo(file).absolutePath());
        }
    }
    ActivateMainWindow();
}

bool SpectrometerSnapshotDialogData::WritePicture(const QPixmap& picture, const QString& path,
                                                  QString& errorText)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    return WriteWholeFile(
        path, QIODevice::NotOpen,
        [&](QIODevice& file, QString& writerError) {
            QImageWriter writer(&file, format);
            if (writer.write(picture.toImage()))
                return true;
            writerError = writer.errorString();
            return false;
        },
        errorText);
}

void SpectrometerSnapshotDialogData::PaintPicture(QPainter& painter, const QRect& page,
                                                  const QPixmap& picture)
{
    const QSize area(page.right() - page.left() + 1, page.bottom() - page.top() + 1);
    painter.drawPixmap(0, 0, picture.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void SpectrometerSnapshotDialogData::PrintSnapshot(int index)
{
    if (PrintDialogs().Exec(*m_printer, nullptr)) {
        QPixmap picture;
        if (ZSnapshotManager::Instance()->GetSnapshot(index, QSize(), picture) &&
            !PrintPicture(*m_printer, picture))
            ShowErrorBox(SnapshotText(STR_SNAPSHOT_PRINT_FAILED_MESSAGE),
                         AppServices::MainWindowWidget());
    }
    ActivateMainWindow();
}

bool SpectrometerSnapshotDialogData::PrintPicture(QPrinter& printer, const QPixmap& picture)
{
    // Without a printer, or with one that cannot take the job, the painter never starts: the
    // dialog closed as if the page had gone out.
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    PaintPicture(painter, printer.pageLayout().paintRectPixels(printer.resolution()), picture);
    return painter.end() && printer.printerState() != QPrinter::Error;
}

void SpectrometerSnapshotDialogData::CopySnapshotToClipboard(int index)
{
    QPixmap picture;
    if (ZSnapshotManager::Instance()->GetSnapshot(index, QSize(), picture))
        QGuiApplication::clipboard()->setPixmap(picture);
}

void SpectrometerSnapshotDialogData::ShareSnapshot(int, QRectF) {}

void SpectrometerSnapshotDialogData::ExportJournalToHtml()
{
    emit ExportJournalRequested();
}

SpectrometerSnapshotDialog::SpectrometerSnapshotDialog(QQmlEngine* engine, QWidget* parent)
    : ZAppDialog(engine, parent)
{
    qmlRegisterType<SpectrometerSnapshotDialogData>("com.Farvole.SnapshotData", 1, 0,
                                                    "SnapshotData");
    setSource(QUrl(QStringLiteral("qrc:/Resources/QML/FVSnapshotDialog.qml")));
    if (QQuickItem* root = rootObject()) {
        if (QObject* frame = root->findChild<QObject*>(QStringLiteral("zAppDialog"))) {
            const std::pair<const char*, int> texts[] = {
                {"title", STR_SNAPSHOT_DIALOG_TITLE},
                {"saveSnapshotTooltip", STR_SNAPSHOT_DIALOG_SAVE_TO_FILE_TOOLTIP},
                {"printSnapshotTooltip", STR_SNAPSHOT_DIALOG_PRINT_TOOLTIP},
                {"copySnapshotTooltip", STR_SNAPSHOT_DIALOG_COPY_TOOLTIP},
                {"deleteSnapshotTooltip", STR_SNAPSHOT_DIALOG_DELETE_TOOLTIP},
                {"exportSnapshotTooltip", STR_SHARE_EXPORT_SNAPSHOTS_TO_HTML_FILE},
                {"previousSnapshotTooltip", STR_SNAPSHOT_DIALOG_PREVIOUS_TOOLTIP},
                {"nextSnapshotTooltip", STR_SNAPSHOT_DIALOG_NEXT_TOOLTIP},
                {"emptyJournal", STR_SNAPSHOT_DIALOG_EMPTY_JOURNAL_MESSAGE},
            };
            for (const auto& [property, id] : texts)
                frame->setProperty(property, SnapshotText(id));
            ScaleFontSizes();
            ScaleChildrenProperty("pushButtonStyle", "fontSize");
            ScaleChildrenProperty("confirmDeletePrompt", "menuItemFontSize");
            connect(frame, SIGNAL(updateSnapshotCount()), this, SIGNAL(UpdateSnapshotCount()));
        }
        if (auto* data = root->findChild<SpectrometerSnapshotDialogData*>())
            connect(data, &SpectrometerSnapshotDialogData::ExportJournalRequested, this,
                    &SpectrometerSnapshotDialog::ExportJournalRequested);
        if (QObject* prompt = root->findChild<QObject*>(QStringLiteral("confirmDeletePrompt"))) {
            prompt->setProperty("confirmText", SnapshotText(STR_SNAPSHOT_DIALOG_DELETE_TOOLTIP));
            prompt->setProperty("cancelText", SnapshotText(STR_CANCEL));
        }
    }
    ConnectDone();
}
