// The journal written as an HTML page with a folder of its pictures beside it, named after it
// ("journal.html", "journal_files"). Each picture goes into the folder once, as the bytes its file
// stores, however many entries show it, and the entries refer to it: the page stays small and a
// browser opens it whatever the pictures weigh. The writing runs on a worker thread of its own,
// with progress and a cancel, while the window goes on.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace SnapshotJournal {

// One entry as the journal held it when the export began.
struct HtmlEntry {
    // The picture's stored file; empty for an entry without one.
    QString pictureFile;
    // The picture taken in this session, for an entry whose file cannot be read.
    QImage heldPicture;
    // As it may stand in the page: only its line breaks are markup.
    QString annotation;
};

// Everything the page needs, taken on the journal's thread so that the writing can run on any.
struct HtmlJournal {
    QVector<HtmlEntry> entries;
    bool rightToLeft = false;
    // Said in place of a picture whose file turns out too large, or unreadable.
    QString tooLargeNote;
    QString unreadableNote;
};

// The journal as it stands; on the thread that owns it.
HtmlJournal TakeJournal(bool rightToLeft);

enum class HtmlOutcome { Written, Failed, Cancelled };

// The folder of the pictures of the page at `pagePath`: beside it, named after it.
QString PictureFolderPath(const QString& pagePath);

// Writes the page: head, one table per entry (its picture, or its note in words, and its
// annotation) and tail, and its pictures into their folder. The page and the pictures are put
// in place only once all were written whole; pictures of an earlier page of the same name that
// this one no longer shows are removed, and any other file of the folder is left alone. On
// failure errorText holds the system's text and the previous page and pictures stay, as they do
// when `cancel` is set before the end. `progress` is told the entries written so far. Any
// thread.
HtmlOutcome WriteHtml(const QString& path, const HtmlJournal& journal, QString& errorText,
                      const std::atomic<bool>* cancel = nullptr,
                      const std::function<void(int entriesWritten)>& progress = {});

// The journal as it stands, written at once on the calling thread (the journal's).
bool WriteHtml(const QString& path, bool rightToLeft, QString& errorText);

// One export on a worker thread; lives on the thread that starts it, which gets its signals.
class HtmlExport : public QObject {
    Q_OBJECT

public:
    HtmlExport(const QString& path, HtmlJournal journal, QObject* parent = nullptr);
    // Cancels a write still under way and waits for the worker.
    ~HtmlExport() override;

    void Start();
    // The page is then not put in place, and a file of that name stays as it was.
    void Cancel();
    bool IsFinished() const { return m_finished; }
    int EntryCount() const { return m_journal.entries.size(); }
    HtmlOutcome Outcome() const { return m_outcome; }
    const QString& ErrorText() const { return m_errorText; }

signals:
    void Progress(int entriesWritten);
    void Finished();

private:
    QString m_path;
    HtmlJournal m_journal;
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<QThread> m_thread;
    bool m_finished = false;
    HtmlOutcome m_outcome = HtmlOutcome::Failed;
    QString m_errorText;
};

} // namespace SnapshotJournal
