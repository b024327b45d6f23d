// The journal dialog: the experiment's snapshots one at a time, with save, print, copy, delete
// and the HTML export of the whole journal. The QML reaches the journal through a SnapshotData
// object that it creates itself.
#pragma once

#include "widgets/app_dialog.h"

#include <QObject>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;
class QPixmap;
class QPrinter;
class QRect;

class SpectrometerSnapshotDialogData : public QObject {
    Q_OBJECT

public:
    explicit SpectrometerSnapshotDialogData(QObject* parent = nullptr);
    ~SpectrometerSnapshotDialogData() override;

    Q_INVOKABLE QString GetImagePath();
    Q_INVOKABLE QString GetFileDialogTitle();
    // The stored picture file of the snapshot as a URL; empty for no such snapshot.
    Q_INVOKABLE QString GetSnapshot(int index);
    // What the journal shows in place of a picture it cannot show (too large, or unreadable);
    // empty when the picture can be shown or there is no such snapshot.
    Q_INVOKABLE QString GetSnapshotNote(int index);
    Q_INVOKABLE int GetSnapshotCount();
    Q_INVOKABLE void DeleteSnapshot(int index);
    Q_INVOKABLE void SaveSnapshot(int index);
    Q_INVOKABLE void PrintSnapshot(int index);
    Q_INVOKABLE void CopySnapshotToClipboard(int index);
    Q_INVOKABLE void ShareSnapshot(int index, QRectF poi);
    // Asks whoever opened the journal to export it as HTML.
    Q_INVOKABLE void ExportJournalToHtml();

    QPrinter* Printer() const { return m_printer.get(); }

    // Draws the picture as large as the page allows without changing its aspect ratio, at the
    // page's top left.
    static void PaintPicture(QPainter& painter, const QRect& page, const QPixmap& picture);
    // The picture on one page of the printer; false when the printer did not take it.
    static bool PrintPicture(QPrinter& printer, const QPixmap& picture);
    // The picture in the format its file name says; false with the system's or the image
    // writer's text when it could not be written, the file there before then left as it was.
    static bool WritePicture(const QPixmap& picture, const QString& path, QString& errorText);

signals:
    void ExportJournalRequested();

private:
    std::unique_ptr<QPrinter> m_printer;
};

class SpectrometerSnapshotDialog : public ZAppDialog {
    Q_OBJECT

public:
    SpectrometerSnapshotDialog(QQmlEngine* engine, QWidget* parent);

signals:
    void UpdateSnapshotCount();
    // The journal's export button; the main tool bar that opened the dialog exports.
    void ExportJournalRequested();
};
