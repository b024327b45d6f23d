// Saving and loading one journal entry.
#include "widgets/snapshot.h"

#include "foundation/settings.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QImageReader>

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
ZSnapshot::PictureProblem ProblemOf(QImageReader& reader)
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
    switch (ProblemOf(reader)) {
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

void ZSnapshot::Save(QDomElement& element) const
{
    QDomElement image = element.ownerDocument().createElement(kImageElement);
    image.setAttribute(kFileName, GetExperimentSubfolderName(kExperimentImages) +
                                      QDir::separator() + FileNameOnly());
    element.setAttribute(kTitle, m_title);
    element.setAttribute(kDateTime,
                         QString::number(static_cast<quint32>(m_dateTime.toSecsSinceEpoch())));
    element.setAttribute(kAnnotation, m_annotation);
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
    // The name comes from a document: it may only name a file inside the working folder.
    const QString name = image.attribute(kFileName);
    const QString folder = GetExperimentStagingPath();
    const QString relative = folder.isEmpty() ? QString() : CheckedRelativePath(name, folder);
    if (relative.isEmpty()) {
        qWarning("Snapshot picture %s refused: not a file of the experiment's working folder",
                 qPrintable(name));
        m_fileName.clear();
        m_image = QPixmap();
        return;
    }
    m_fileName = QDir(folder).filePath(relative);
    m_image = QPixmap();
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
    return ProblemOf(reader);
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
