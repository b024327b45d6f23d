// Saving and loading one journal entry.
#include "widgets/snapshot.h"

#include "foundation/document_files.h"
#include "foundation/settings.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QImageReader>

#include <utility>

namespace {

const QString kImageElement = QStringLiteral("SnapshotImage");
const QString kFileName = QStringLiteral("FileName");
const QString kTitle = QStringLiteral("SnapshotTitle");
const QString kDateTime = QStringLiteral("SnapshotDateTime");
const QString kAnnotation = QStringLiteral("SnapshotAnnotation");

// A journal picture is a grab of the program's window; a file claiming far more pixels is not
// one, and decoding it would only exhaust memory.
constexpr int kMaximumPictureSide = 16384;
constexpr qint64 kMaximumPicturePixels = qint64(64) * 1024 * 1024;

// From the header alone. A size the reader cannot tell is no bound to decode within.
ZSnapshot::PictureProblem ProblemOfHeader(QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return ZSnapshot::PictureProblem::Unreadable;
    if (size.width() > kMaximumPictureSide || size.height() > kMaximumPictureSide ||
        qint64(size.width()) * size.height() > kMaximumPicturePixels)
        return ZSnapshot::PictureProblem::TooLarge;
    return ZSnapshot::PictureProblem::None;
}

QPixmap ReadPicture(const QString& path)
{
    QImageReader reader(path);
    switch (ProblemOfHeader(reader)) {
    case ZSnapshot::PictureProblem::None:
        return QPixmap::fromImage(reader.read());
    case ZSnapshot::PictureProblem::TooLarge:
        qWarning("Snapshot picture %s is too large (%dx%d)", qPrintable(path),
                 reader.size().width(), reader.size().height());
        return QPixmap();
    case ZSnapshot::PictureProblem::Unreadable:
        break;
    }
    return QPixmap();
}

} // namespace

ZSnapshot::ZSnapshot(const QPixmap& image, const QString& title, const QDateTime& dateTime)
    : m_image(image), m_title(title), m_dateTime(dateTime)
{
}

ZSnapshot::~ZSnapshot()
{
    if (!m_fileName.isEmpty())
        DocumentFiles::Release(m_fileName);
}

bool ZSnapshot::SetFileName(const QString& fileName)
{
    const QString path = fileName.isEmpty() ? QString() : QDir::cleanPath(fileName);
    if (path == m_fileName)
        return true;
    if (!m_fileName.isEmpty())
        DocumentFiles::Release(std::exchange(m_fileName, QString()));
    if (path.isEmpty())
        return true;
    if (!DocumentFiles::TakeShared(path, DocumentFileKind::JournalPicture))
        return false;
    m_fileName = path;
    return true;
}

void ZSnapshot::Save(QDomElement& element) const
{
    element.setAttribute(kTitle, m_title);
    element.setAttribute(kDateTime,
                         QString::number(static_cast<quint32>(m_dateTime.toSecsSinceEpoch())));
    element.setAttribute(kAnnotation, m_annotation);
    // The file as the working folder holds it, wherever in it the document put it. The save
    // carries exactly the files its description names and fails on a name of no file, so a
    // file that is not there (or no longer in the folder) is not named.
    const QString folder = GetExperimentStagingPath();
    if (m_fileName.isEmpty() || folder.isEmpty() || !QFileInfo(m_fileName).isFile())
        return;
    const QString relative =
        CheckedRelativePath(QDir(folder).relativeFilePath(m_fileName), folder);
    if (relative.isEmpty())
        return;
    QDomElement image = element.ownerDocument().createElement(kImageElement);
    image.setAttribute(kFileName, QDir::toNativeSeparators(relative));
    element.appendChild(image);
}

void ZSnapshot::Load(const QDomElement& element)
{
    m_title = element.attribute(kTitle);
    bool ok = false;
    const quint32 seconds = element.attribute(kDateTime).toUInt(&ok);
    m_dateTime = QDateTime::fromSecsSinceEpoch(ok ? seconds : 0);
    m_annotation = element.attribute(kAnnotation);

    const QDomElement image = element.firstChildElement(kImageElement);
    if (image.isNull())
        return;
    m_image = QPixmap();
    const QString path = PictureFileOf(element);
    if (path.isEmpty()) {
        qWarning("Snapshot picture %s refused: not a file of the experiment's working folder",
                 qPrintable(image.attribute(kFileName)));
        SetFileName(QString());
        return;
    }
    if (!SetFileName(path)) {
        qWarning("Snapshot picture %s refused: the file is another part of the experiment's",
                 qPrintable(image.attribute(kFileName)));
        SetFileName(QString());
    }
}

QString ZSnapshot::PictureFileOf(const QDomElement& element)
{
    const QDomElement image = element.firstChildElement(kImageElement);
    if (image.isNull())
        return QString();
    // The name comes from a document: it may only name a file inside the working folder.
    const QString folder = GetExperimentStagingPath();
    const QString relative =
        folder.isEmpty() ? QString() : CheckedRelativePath(image.attribute(kFileName), folder);
    return relative.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).filePath(relative));
}

QPixmap ZSnapshot::Image() const
{
    if (!m_image.isNull() || m_fileName.isEmpty())
        return m_image;
    return ReadPicture(m_fileName);
}

ZSnapshot::PictureProblem ZSnapshot::Problem() const
{
    if (!m_image.isNull())
        return PictureProblem::None;
    if (m_fileName.isEmpty())
        return PictureProblem::Unreadable;
    QImageReader reader(m_fileName);
    return ProblemOfHeader(reader);
}

ZSnapshot::PictureProblem ZSnapshot::ProblemOf(QIODevice& device)
{
    QImageReader reader(&device);
    return ProblemOfHeader(reader);
}

QString ZSnapshot::DateTimeText() const
{
    return m_dateTime.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss"));
}

QString ZSnapshot::FileNameOnly() const
{
    return QFileInfo(m_fileName).fileName();
}

QPixmap ZSnapshot::ScaledImage(int width, int height) const
{
    return Image().scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool ZSnapshot::Equals(const ZSnapshot& other) const
{
    if (m_title != other.m_title)
        return false;
    if (m_image.isNull() && other.m_image.isNull() && !m_fileName.isEmpty())
        return m_fileName == other.m_fileName;
    return m_image.cacheKey() == other.m_image.cacheKey();
}
