// The HTML journal: the page's pieces, its folder of pictures as their files store them, and the
// export's worker thread.
#include "app/shell/journal/journal_html.h"

#include "app/shell/journal/snapshot_journal.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/whole_file.h"
#include "platform/allocation_failure.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace SnapshotJournal {
namespace {

constexpr qint64 kPieceBytes = 4 * 1024 * 1024;
// A file larger than a journal picture can be (its pixels stored uncompressed) is no picture
// of the journal; reading it would only fill memory.
constexpr qint64 kMaximumPictureFileBytes = qint64(512) * 1024 * 1024;

const QByteArray kPngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

// The names the export gives the pictures in their folder: "picture-1.png", "picture-2.jpg".
QString PictureName(int number, const char* extension)
{
    return QStringLiteral("picture-%1.%2").arg(number).arg(QLatin1String(extension));
}

bool IsPictureName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^picture-[0-9]+\\.(png|jpg)$"));
    return pattern.match(name).hasMatch();
}

QString FailureAt(const QString& path, const QString& text)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), text);
}

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
}

// An annotation as it may stand in the page. Annotations are built as escaped text with "<br>"
// between the lines, but they are read back from documents, which anyone may have written: every
// other tag and every bare "&" becomes text, so nothing from a document is live markup.
QString AnnotationAsPageText(const QString& annotation)
{
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression reference(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});"));
    auto matchAt = [&annotation](const QRegularExpression& pattern, int at) {
        return pattern.match(annotation, at, QRegularExpression::NormalMatch,
                             QRegularExpression::AnchoredMatchOption);
    };
    QString page;
    page.reserve(annotation.size());
    for (int at = 0; at < annotation.size();) {
        const QChar c = annotation.at(at);
        if (c == QLatin1Char('<')) {
            const QRegularExpressionMatch match = matchAt(lineBreak, at);
            if (match.hasMatch()) {
                page += QLatin1String("<br>");
                at += match.capturedLength();
            } else {
                page += QLatin1String("&lt;");
                ++at;
            }
        } else if (c == QLatin1Char('>')) {
            page += QLatin1String("&gt;");
            ++at;
        } else if (c == QLatin1Char('&')) {
            const QRegularExpressionMatch match = matchAt(reference, at);
            if (match.hasMatch()) {
                page += match.captured();
                at += match.capturedLength();
            } else {
                page += QLatin1String("&amp;");
                ++at;
            }
        } else {
            page += c;
            ++at;
        }
    }
    return page;
}

bool IsCancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The folder of the page's pictures. Each new picture is written under a name of its own and
// takes its picture name only once the whole page is written, just before the page takes its
// own, and gives it back when the page cannot: a page cancelled or failed leaves the folder (and
// the page there before) as it was; a folder the export made for such a page goes again.
class PictureFolder {
public:
    enum class Added { Written, Failed, Cancelled };

    explicit PictureFolder(const QString& pagePath)
        : m_path(PictureFolderPath(pagePath)), m_name(QFileInfo(m_path).fileName())
    {
    }
    ~PictureFolder() { Abandon(); }
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    // Makes the folder when there is none; false, with the reason, when its name is taken by
    // something that is no folder.
    bool Open(QString& errorText)
    {
        const QFileInfo folder(m_path);
        if (folder.isDir())
            return true;
        if (folder.exists() || folder.isSymLink()) {
            errorText = FailureAt(m_path, SystemText(ENOTDIR));
            return false;
        }
        errno = 0;
        if (!QDir().mkdir(m_path)) {
            errorText = FailureAt(m_path, SystemText(errno));
            return false;
        }
        m_made = true;
        return true;
    }

    // A new picture of the folder, its bytes written in pieces; `reference` is then where the
    // page finds it.
    Added Add(const QByteArray& bytes, const char* extension, const std::atomic<bool>* cancel,
              QString& reference, QString& errorText)
    {
        const QString name = PictureName(m_staged.size() + 1, extension);
        QFile file;
        // Created anew, never through a link or over a file that is there.
        for (int attempt = 0;; ++attempt) {
            file.setFileName(
                QDir(m_path).filePath(QStringLiteral(".%1.part%2").arg(name).arg(attempt)));
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                break;
            if (!QFileInfo(file.fileName()).isSymLink() && !file.exists()) {
                errorText = FailureAt(file.fileName(), file.errorString());
                return Added::Failed;
            }
            if (attempt >= 100) {
                errorText = FailureAt(file.fileName(), SystemText(EEXIST));
                return Added::Failed;
            }
        }
        m_staged.append({file.fileName(), name, QString(), false});
        for (qint64 at = 0; at < bytes.size(); at += kPieceBytes) {
            if (IsCancelled(cancel))
                return Added::Cancelled;
            const qint64 length = std::min<qint64>(kPieceBytes, bytes.size() - at);
            if (file.write(bytes.constData() + at, length) != length)
                break;
        }
        file.close();
        if (file.error() != QFileDevice::NoError) {
            errorText = FailureAt(file.fileName(), file.errorString());
            return Added::Failed;
        }
        reference = QString::fromLatin1(QUrl::toPercentEncoding(m_name)) + QLatin1Char('/') + name;
        return Added::Written;
    }

    // Gives the new pictures their names, before the page takes its own. A picture of an earlier
    // page that a new one replaces is first put aside under a name of its own, so that a failure
    // on the way (a folder holding a picture's name, a file the system will not let go of) puts
    // every picture back where it was, and the earlier page, which then stays, still finds its
    // own.
    bool Place(QString& errorText)
    {
        const QDir folder(m_path);
        for (Staged& staged : m_staged) {
            const QString target = folder.filePath(staged.name);
            const QFileInfo there(target);
            if (there.isDir() && !there.isSymLink()) {
                errorText = FailureAt(target, SystemText(EISDIR));
                PutBack();
                return false;
            }
            if (there.exists() || there.isSymLink()) {
                const QString aside = UnusedName(QStringLiteral(".%1.earlier").arg(staged.name));
                if (aside.isEmpty() || !Rename(target, aside, errorText)) {
                    if (aside.isEmpty())
                        errorText = FailureAt(target, SystemText(EEXIST));
                    PutBack();
                    return false;
                }
                staged.earlier = aside;
            }
            if (!Rename(staged.path, target, errorText)) {
                PutBack();
                return false;
            }
            staged.placed = true;
        }
        return true;
    }

    // Once the page is in place: the earlier pictures that new ones replaced go, and so do the
    // earlier page's pictures that this one does not show. Files the export did not name are not
    // its to remove.
    void Finish()
    {
        m_committed = true;
        QSet<QString> names;
        for (Staged& staged : m_staged) {
            if (!staged.earlier.isEmpty())
                QFile::remove(staged.earlier);
            names.insert(staged.name);
        }
        m_staged.clear();
        for (const QString& name : QDir(m_path).entryList(QDir::Files | QDir::System)) {
            if (IsPictureName(name) && !names.contains(name))
                QFile::remove(QDir(m_path).filePath(name));
        }
    }

private:
    // A name of the folder that nothing holds, from the stem and a number.
    QString UnusedName(const QString& stem) const
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString path = QDir(m_path).filePath(stem + QString::number(attempt));
            const QFileInfo there(path);
            if (!there.exists() && !there.isSymLink())
                return path;
        }
        return QString();
    }

    static bool Rename(const QString& from, const QString& to, QString& errorText)
    {
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ==
            0)
            return true;
        errorText = FailureAt(to, SystemText(errno));
        return false;
    }

    // Undoes what Place did, last first: each new picture goes back to the name it was written
    // under, for Abandon to remove, and each earlier one gets its name back.
    void PutBack()
    {
        const QDir folder(m_path);
        QString ignored;
        for (auto staged = m_staged.rbegin(); staged != m_staged.rend(); ++staged) {
            const QString target = folder.filePath(staged->name);
            if (staged->placed && Rename(target, staged->path, ignored))
                staged->placed = false;
            if (!staged->earlier.isEmpty() && Rename(staged->earlier, target, ignored))
                staged->earlier.clear();
        }
    }

    void Abandon()
    {
        if (m_committed)
            return;
        PutBack();
        for (const Staged& staged : m_staged) {
            if (!staged.placed)
                QFile::remove(staged.path);
        }
        m_staged.clear();
        if (m_made)
            QDir().rmdir(m_path);
    }

    struct Staged {
        // Where the picture was written, and the name it takes in the folder.
        QString path;
        QString name;
        // Where the earlier picture of that name was put aside, while the page is not in place.
        QString earlier;
        bool placed = false;
    };

    QString m_path;
    QString m_name;
    QVector<Staged> m_staged;
    bool m_made = false;
    bool m_committed = false;
};

// What the page shows for one entry: where its picture lies, or the note said in its place.
struct PagePicture {
    QString reference;
    QString note;
    bool cancelled = false;
    // The folder could not take the picture; the page is not written.
    QString failure;

    bool IsPicture() const { return !reference.isEmpty(); }
    bool Ends() const { return cancelled || !failure.isEmpty(); }
};

PagePicture Note(const QString& note)
{
    PagePicture picture;
    picture.note = note;
    return picture;
}

QByteArray EncodedPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

// The pictures of the entries, each file read and written into the folder once however many
// entries show it.
class PictureSource {
public:
    PictureSource(const HtmlJournal& journal, PictureFolder& folder,
                  const std::atomic<bool>* cancel)
        : m_journal(journal), m_folder(folder), m_cancel(cancel)
    {
    }

    PagePicture For(const HtmlEntry& entry)
    {
        PagePicture picture;
        if (!entry.pictureFile.isEmpty()) {
            const auto found = m_written.constFind(entry.pictureFile);
            if (found != m_written.constEnd()) {
                picture = found.value();
            } else {
                picture = Read(entry.pictureFile);
                if (picture.Ends())
                    return picture;
                m_written.insert(entry.pictureFile, picture);
            }
        }
        if (picture.IsPicture())
            return picture;
        // A picture taken in this session whose file has gone is still held.
        if (!entry.heldPicture.isNull()) {
            const QByteArray png = EncodedPng(entry.heldPicture);
            if (!png.isEmpty())
                return Store(png, "png");
        }
        return picture.note.isEmpty() ? Note(m_journal.unreadableNote) : picture;
    }

private:
    PagePicture Read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Note(m_journal.unreadableNote);
        QByteArray bytes;
        for (;;) {
            if (IsCancelled(m_cancel)) {
                PagePicture cancelled;
                cancelled.cancelled = true;
                return cancelled;
            }
            const QByteArray piece = file.read(kPieceBytes);
            if (piece.isEmpty())
                break;
            bytes += piece;
            if (bytes.size() > kMaximumPictureFileBytes)
                return Note(m_journal.tooLargeNote);
        }
        if (file.error() != QFileDevice::NoError)
            return Note(m_journal.unreadableNote);
        return FromBytes(std::move(bytes));
    }

    // PNG and JPEG go into the folder as they are stored; a picture of another format the
    // journal can read is written as PNG, since not every browser shows every format.
    PagePicture FromBytes(QByteArray bytes)
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        switch (ZSnapshot::ProblemOf(buffer)) {
        case ZSnapshot::PictureProblem::None:
            break;
        case ZSnapshot::PictureProblem::TooLarge:
            return Note(m_journal.tooLargeNote);
        case ZSnapshot::PictureProblem::Unreadable:
            return Note(m_journal.unreadableNote);
        }
        buffer.seek(0);
        QImageReader reader(&buffer);
        const QByteArray format = reader.format();
        if (format == "png" && bytes.startsWith(kPngSignature)) {
            buffer.close();
            return Store(bytes, "png");
        }
        if (format == "jpeg") {
            buffer.close();
            return Store(bytes, "jpg");
        }
        const QImage image = reader.read();
        buffer.close();
        const QByteArray png = image.isNull() ? QByteArray() : EncodedPng(image);
        return png.isEmpty() ? Note(m_journal.unreadableNote) : Store(png, "png");
    }

    PagePicture Store(const QByteArray& bytes, const char* extension)
    {
        PagePicture picture;
        switch (m_folder.Add(bytes, extension, m_cancel, picture.reference, picture.failure)) {
        case PictureFolder::Added::Written:
            break;
        case PictureFolder::Added::Cancelled:
            picture.cancelled = true;
            break;
        case PictureFolder::Added::Failed:
            picture.reference.clear();
            break;
        }
        return picture;
    }

    const HtmlJournal& m_journal;
    PictureFolder& m_folder;
    const std::atomic<bool>* m_cancel;
    QHash<QString, PagePicture> m_written;
};

// Writes the page's pieces straight to the file; the first failed write ends the page.
class PageWriter {
public:
    explicit PageWriter(QIODevice& file) : m_file(file) {}

    bool Ok() const { return m_ok; }

    void Bytes(const QByteArray& bytes)
    {
        if (m_ok && !bytes.isEmpty())
            m_ok = m_file.write(bytes) == bytes.size();
    }

    void Text(const char* text) { Bytes(QByteArray(text)); }
    void Text(const QString& text) { Bytes(text.toUtf8()); }

private:
    QIODevice& m_file;
    bool m_ok = true;
};

void WriteEntry(PageWriter& page, const PagePicture& picture, const HtmlEntry& entry,
                bool rightToLeft)
{
    page.Text("<TABLE border=1>\n<tr><td colspan=\"1\">");
    if (picture.IsPicture()) {
        page.Text("<img src=\"");
        page.Text(picture.reference.toHtmlEscaped());
        page.Text("\"></td></tr>\n");
    } else {
        // Said in words rather than as an image that shows nothing.
        page.Text(picture.note.toHtmlEscaped());
        page.Text("</td></tr>\n");
    }
    page.Text(rightToLeft ? "<tr><td align=\"right\">" : "<tr><td align=\"left\">");
    page.Text(entry.annotation);
    page.Text("</td></tr>\n");
    page.Text("</TABLE>\n<P>\n");
}

} // namespace

HtmlJournal TakeJournal(bool rightToLeft)
{
    HtmlJournal journal;
    journal.rightToLeft = rightToLeft;
    journal.tooLargeNote = ZResourceManager::GetString(STR_SNAPSHOT_PICTURE_TOO_LARGE_MESSAGE);
    journal.unreadableNote = ZResourceManager::GetString(STR_SNAPSHOT_PICTURE_UNREADABLE_MESSAGE);
    const ZSnapshotManager* snapshots = ZSnapshotManager::Instance();
    journal.entries.reserve(snapshots->Count());
    for (int index = 0; index < snapshots->Count(); ++index) {
        const ZSnapshot& record = *snapshots->SnapshotAt(index);
        HtmlEntry entry;
        entry.pictureFile = record.FileName();
        // Shared with the pixmap, not copied.
        if (!record.HeldImage().isNull())
            entry.heldPicture = record.HeldImage().toImage();
        entry.annotation = AnnotationAsPageText(record.Annotation());
        journal.entries.append(entry);
    }
    return journal;
}

QString PictureFolderPath(const QString& pagePath)
{
    const QFileInfo page(pagePath);
    return page.dir().filePath(page.completeBaseName() + QStringLiteral("_files"));
}

HtmlOutcome WriteHtml(const QString& path, const HtmlJournal& journal, QString& errorText,
                      const std::atomic<bool>* cancel,
                      const std::function<void(int entriesWritten)>& progress)
{
    PictureFolder folder(path);
    if (!folder.Open(errorText))
        return HtmlOutcome::Failed;
    bool cancelled = false;
    const bool written = WriteWholeFile(
        path, QIODevice::Text,
        [&](QIODevice& file, QString& writeError) {
            PageWriter page(file);
            page.Text("\xEF\xBB\xBF<html>\n"
                      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                      " <body>\n");
            PictureSource pictures(journal, folder, cancel);
            for (int index = 0; index < journal.entries.size() && page.Ok(); ++index) {
                const HtmlEntry& entry = journal.entries.at(index);
                const PagePicture picture = pictures.For(entry);
                if (picture.cancelled) {
                    cancelled = true;
                    return false;
                }
                if (!picture.failure.isEmpty()) {
                    writeError = picture.failure;
                    return false;
                }
                WriteEntry(page, picture, entry, journal.rightToLeft);
                if (progress)
                    progress(index + 1);
            }
            page.Text(" </body>\n</html>\n");
            // A cancel that came while the last entry was written still leaves no page.
            cancelled = IsCancelled(cancel);
            // The pictures take their names before the page takes its own: one that cannot
            // leaves the earlier page and its pictures as they were.
            return page.Ok() && !cancelled && folder.Place(writeError);
        },
        errorText);
    if (cancelled) {
        errorText.clear();
        return HtmlOutcome::Cancelled;
    }
    // A page that could not be put in place gives the pictures back (the folder's Abandon).
    if (!written)
        return HtmlOutcome::Failed;
    folder.Finish();
    return HtmlOutcome::Written;
}

bool WriteHtml(const QString& path, bool rightToLeft, QString& errorText)
{
    return WriteHtml(path, TakeJournal(rightToLeft), errorText) == HtmlOutcome::Written;
}

HtmlExport::HtmlExport(const QString& path, HtmlJournal journal, QObject* parent)
    : QObject(parent), m_path(path), m_journal(std::move(journal))
{
}

HtmlExport::~HtmlExport()
{
    Cancel();
    if (m_thread)
        m_thread->wait();
}

void HtmlExport::Start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] {
        // Written before the thread ends, read once its end has reached this object's thread.
        // An export that runs out of memory leaves no page and fails with the report's words.
        Platform::RunReportingAllocationFailure("the journal's export", [this] {
            m_outcome = WriteHtml(m_path, m_journal, m_errorText, &m_cancel, [this](int written) {
                QMetaObject::invokeMethod(
                    this, [this, written] { emit Progress(written); }, Qt::QueuedConnection);
            });
        });
    }));
    connect(m_thread.get(), &QThread::finished, this, [this] {
        m_finished = true;
        emit Finished();
    });
    m_thread->start();
}

void HtmlExport::Cancel()
{
    m_cancel.store(true, std::memory_order_relaxed);
}

} // namespace SnapshotJournal
