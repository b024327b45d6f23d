// The HTML journal: the page's pieces, the pictures as their files store them, and the export's
// worker thread.
#include "app/shell/journal/journal_html.h"

#include "app/shell/journal/snapshot_journal.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/whole_file.h"
#include "platform/allocation_failure.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <utility>

namespace SnapshotJournal {
namespace {

// Picture bytes per Base64 piece written: a multiple of 3, so that the pieces join into one
// encoding without padding between them.
constexpr int kBase64PieceBytes = 3 * 64 * 1024;
constexpr qint64 kReadPieceBytes = 4 * 1024 * 1024;
// A file larger than a journal picture can be (its pixels stored uncompressed) is no picture
// of the journal; reading it would only fill memory.
constexpr qint64 kMaximumPictureFileBytes = qint64(512) * 1024 * 1024;
// Pictures that later entries show again are kept between them up to this much in all; past it,
// a picture is read again for its next entry.
constexpr qint64 kKeptPictureBytes = qint64(256) * 1024 * 1024;

const QByteArray kPngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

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

// What the page shows for one entry: the picture's bytes with the media type a browser reads
// them as, or the note said in their place.
struct PagePicture {
    QByteArray bytes;
    const char* mediaType = nullptr;
    QString note;
    bool cancelled = false;

    bool IsPicture() const { return mediaType != nullptr; }
};

PagePicture Note(const QString& note)
{
    PagePicture picture;
    picture.note = note;
    return picture;
}

PagePicture EncodedPng(const QImage& image)
{
    PagePicture picture;
    QBuffer buffer(&picture.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return picture;
    picture.mediaType = "image/png";
    return picture;
}

// The pictures of the entries, each file read once however many entries show it.
class PictureSource {
public:
    PictureSource(const HtmlJournal& journal, const std::atomic<bool>* cancel)
        : m_journal(journal), m_cancel(cancel)
    {
        for (const HtmlEntry& entry : journal.entries) {
            if (!entry.pictureFile.isEmpty())
                ++m_usesLeft[entry.pictureFile];
        }
    }

    PagePicture For(const HtmlEntry& entry)
    {
        PagePicture picture;
        if (!entry.pictureFile.isEmpty())
            picture = FromFile(entry.pictureFile);
        if (picture.cancelled || picture.IsPicture())
            return picture;
        // A picture taken in this session whose file has gone is still held.
        if (!entry.heldPicture.isNull()) {
            PagePicture held = EncodedPng(entry.heldPicture);
            if (held.IsPicture())
                return held;
        }
        return picture.note.isEmpty() ? Note(m_journal.unreadableNote) : picture;
    }

private:
    PagePicture FromFile(const QString& path)
    {
        const int usesLeft = --m_usesLeft[path];
        const auto found = m_kept.find(path);
        if (found != m_kept.end()) {
            PagePicture kept = found.value();
            if (usesLeft <= 0) {
                m_keptBytes -= kept.bytes.size();
                m_kept.erase(found);
            }
            return kept;
        }
        PagePicture picture = Read(path);
        if (picture.cancelled)
            return picture;
        if (usesLeft > 0 && m_keptBytes + picture.bytes.size() <= kKeptPictureBytes) {
            m_keptBytes += picture.bytes.size();
            m_kept.insert(path, picture);
        }
        return picture;
    }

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
            const QByteArray piece = file.read(kReadPieceBytes);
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

    // PNG and JPEG go into the page as they are stored; a picture of another format the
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
        PagePicture picture;
        if (format == "png" && bytes.startsWith(kPngSignature)) {
            picture.mediaType = "image/png";
        } else if (format == "jpeg") {
            picture.mediaType = "image/jpeg";
        } else {
            const QImage image = reader.read();
            if (image.isNull())
                return Note(m_journal.unreadableNote);
            buffer.close();
            picture = EncodedPng(image);
            return picture.IsPicture() ? picture : Note(m_journal.unreadableNote);
        }
        buffer.close();
        picture.bytes = std::move(bytes);
        return picture;
    }

    const HtmlJournal& m_journal;
    const std::atomic<bool>* m_cancel;
    QHash<QString, int> m_usesLeft;
    QHash<QString, PagePicture> m_kept;
    qint64 m_keptBytes = 0;
};

// Writes the page's pieces straight to the file; the first failed write ends the page.
class PageWriter {
public:
    PageWriter(QIODevice& file, const std::atomic<bool>* cancel) : m_file(file), m_cancel(cancel)
    {
    }

    bool Ok() const { return m_ok; }

    void Bytes(const QByteArray& bytes)
    {
        if (m_ok && !bytes.isEmpty())
            m_ok = m_file.write(bytes) == bytes.size();
    }

    void Text(const char* text) { Bytes(QByteArray(text)); }
    void Text(const QString& text) { Bytes(text.toUtf8()); }

    // Standard Base64, no line breaks, in pieces; false when cancelled.
    bool Base64(const QByteArray& bytes)
    {
        for (int at = 0; m_ok && at < bytes.size(); at += kBase64PieceBytes) {
            if (IsCancelled(m_cancel))
                return false;
            const int length = std::min(kBase64PieceBytes, bytes.size() - at);
            Bytes(QByteArray::fromRawData(bytes.constData() + at, length).toBase64());
        }
        return true;
    }

private:
    QIODevice& m_file;
    const std::atomic<bool>* m_cancel;
    bool m_ok = true;
};

// One entry's table; false when cancelled.
bool WriteEntry(PageWriter& page, const PagePicture& picture, const HtmlEntry& entry,
                bool rightToLeft)
{
    page.Text("<TABLE border=1>\n<tr><td colspan=\"1\">");
    if (picture.IsPicture()) {
        page.Text("<img src=\"data:");
        page.Text(picture.mediaType);
        page.Text(";base64,");
        if (!page.Base64(picture.bytes))
            return false;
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
    return true;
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

HtmlOutcome WriteHtml(const QString& path, const HtmlJournal& journal, QString& errorText,
                      const std::atomic<bool>* cancel,
                      const std::function<void(int entriesWritten)>& progress)
{
    bool cancelled = false;
    const bool written = WriteWholeFile(
        path, QIODevice::Text,
        [&](QIODevice& file, QString&) {
            PageWriter page(file, cancel);
            page.Text("\xEF\xBB\xBF<html>\n"
                      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                      " <body>\n");
            PictureSource pictures(journal, cancel);
            for (int index = 0; index < journal.entries.size() && page.Ok(); ++index) {
                const HtmlEntry& entry = journal.entries.at(index);
                const PagePicture picture = pictures.For(entry);
                if (picture.cancelled || !WriteEntry(page, picture, entry, journal.rightToLeft)) {
                    cancelled = true;
                    return false;
                }
                if (progress)
                    progress(index + 1);
            }
            page.Text(" </body>\n</html>\n");
            // A cancel that came while the last entry was written still leaves no page.
            cancelled = IsCancelled(cancel);
            return page.Ok() && !cancelled;
        },
        errorText);
    if (cancelled) {
        errorText.clear();
        return HtmlOutcome::Cancelled;
    }
    return written ? HtmlOutcome::Written : HtmlOutcome::Failed;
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
