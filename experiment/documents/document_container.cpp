// Saving and opening the document file over the ZIP layer. Everything that can be checked is
// checked before the first byte is written: on save before the archive is started, on open
// before anything lands in the working folder.
#include "experiment/documents/document_container.h"

#include "experiment/documents/app_document.h"
#include "experiment/documents/file_exception.h"
#include "foundation/bounded_xml.h"
#include "foundation/progress.h"
#include "foundation/settings.h"
#include "platform/folders.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>

namespace {

const QString kMainXml = QStringLiteral("main.xml");

ContainerLimits& Limits()
{
    static ContainerLimits limits;
    return limits;
}

std::int64_t FreeSpace(const QString& folder)
{
    const ContainerLimits& limits = Limits();
    return limits.freeSpace ? limits.freeSpace(folder) : Platform::FreeDiskBytes(folder);
}

[[noreturn]] void ThrowTooLarge(const QString& what, std::uint64_t size)
{
    throw FileException(FileException::kTooLarge,
                        QStringLiteral("%1: %2 bytes, more than the %3 allowed")
                            .arg(what)
                            .arg(static_cast<qulonglong>(size))
                            .arg(Limits().descriptionBytes));
}

[[noreturn]] void ThrowZipError(const Platform::ZipError& error)
{
    switch (error.kind) {
    case Platform::kZipSystem:
        throw FileException(error.systemCode, error.text);
    case Platform::kZipNotArchive:
        throw FileException(FileException::kNotADocument, error.text);
    case Platform::kZipDamaged:
        throw FileException(FileException::kDamagedDocument, error.text);
    case Platform::kZipUnsupported:
        throw FileException(FileException::kUnsupportedEntry, error.text);
    default:
        throw FileException(FileException::kZipFailure, error.text);
    }
}

void CheckExtension(const QString& path, const QString& extension)
{
    if (!path.endsWith(extension, Qt::CaseInsensitive))
        throw FileException(FileException::kWrongExtension, path);
}

// Whether the file system can hold the entry's path below the working folder: a name that
// cannot be unpacked would fail only while unpacking, once the open has reset the experiment.
bool FitsFileSystem(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (QFile::encodeName(GetExperimentStagingPath()).size() + 1 + encoded.size() >= PATH_MAX)
        return false;
    const QList<QByteArray> parts = encoded.split('/');
    return std::all_of(parts.cbegin(), parts.cend(),
                       [](const QByteArray& part) { return part.size() <= NAME_MAX; });
}

void OpenArchive(Platform::ZipReader& reader, const QString& path)
{
    // A folder that carries the extension reads as no archive at all; the user is told what it
    // is.
    if (QFileInfo(path).isDir())
        throw FileException(FileException::kIsAFolder, path);
    if (!reader.Open(path))
        ThrowZipError(reader.Error());
}

// Every entry's name must stay inside the working folder and its data must be readable; the
// description must be there; no two entries may make one file, and no file may stand where
// another entry, or the working folder's own layout, needs a folder.
QVector<ContainerEntry> CheckedEntries(Platform::ZipReader& reader)
{
    QVector<ContainerEntry> entries;
    QSet<QString> files;
    const int count = reader.EntryCount();
    for (int index = 0; index < count; ++index) {
        Platform::ZipEntryInfo info;
        if (!reader.Entry(index, info))
            ThrowZipError(reader.Error());
        ContainerEntry entry;
        entry.index = index;
        entry.isFolder = info.isFolder;
        entry.size = info.isFolder ? 0 : info.size;
        entry.path = CheckedRelativePath(info.name, QString());
        if (entry.path.isEmpty())
            throw FileException(FileException::kUnsafeName, info.name);
        // No document of the program's names a file the file system cannot hold.
        if (!FitsFileSystem(entry.path))
            throw FileException(FileException::kNotADocument, info.name);
        if (!entry.isFolder && (info.encrypted || !info.methodSupported))
            throw FileException(FileException::kUnsupportedEntry, info.name);
        // Judged by its stated size, which the reader holds the data to: no reader takes a
        // description the open would refuse, whether it reads it or unpacks it.
        if (!entry.isFolder && entry.path == kMainXml &&
            entry.size > static_cast<std::uint64_t>(Limits().descriptionBytes))
            ThrowTooLarge(kMainXml, entry.size);
        if (!entry.isFolder) {
            // Names that differ only in spelling ("./main.xml", "data\\x", "data//x") unpack
            // to one file: the later would replace the earlier unseen, and the description
            // judged before the open need not be the one loaded.
            if (files.contains(entry.path))
                throw FileException(FileException::kNotADocument, info.name);
            files.insert(entry.path);
        }
        entries.append(entry);
    }
    if (!files.contains(kMainXml))
        throw FileException(FileException::kMissingMainXml);
    // The open makes the working folder's own sub-folders again before it unpacks.
    for (int type : {kExperimentImages, kExperimentData, kExperimentVideos}) {
        if (files.contains(GetExperimentSubfolderName(type)))
            throw FileException(FileException::kNotADocument, GetExperimentSubfolderName(type));
    }
    for (const ContainerEntry& entry : entries) {
        for (int slash = entry.path.indexOf(QLatin1Char('/')); slash >= 0;
             slash = entry.path.indexOf(QLatin1Char('/'), slash + 1)) {
            if (files.contains(entry.path.left(slash)))
                throw FileException(FileException::kNotADocument, entry.path);
        }
        if (entry.isFolder && files.contains(entry.path))
            throw FileException(FileException::kNotADocument, entry.path);
    }
    return entries;
}

// The folders of the entries' paths below the working folder, each checked once for a link,
// however many entries it holds: a document carries thousands of value files in one folder. A
// file's own place is left to the writer, which never follows a link there.
class LinkFreeFolders {
public:
    explicit LinkFreeFolders(const QString& base) : m_base(base + QLatin1Char('/')) {}

    // Whether nothing on the cleaned relative path is a link: its folders, and the path itself
    // when it names a folder.
    bool Check(const QString& path, bool isFolder)
    {
        for (int end = path.indexOf(QLatin1Char('/')); end >= 0;
             end = path.indexOf(QLatin1Char('/'), end + 1)) {
            if (!CheckOnce(path.left(end)))
                return false;
        }
        return !isFolder || CheckOnce(path);
    }

private:
    bool CheckOnce(const QString& folder)
    {
        if (m_checked.contains(folder))
            return true;
        if (QFileInfo(m_base + folder).isSymLink())
            return false;
        m_checked.insert(folder);
        return true;
    }

    QString m_base;
    QSet<QString> m_checked;
};

// Whether `bytes` more can be written into the folder and still leave the reserve free. A disk
// whose free space is unknown is left to report itself full.
bool LeavesReserve(const QString& folder, std::uint64_t bytes)
{
    const std::int64_t free = FreeSpace(folder);
    if (free < 0)
        return true;
    const std::int64_t reserve = Limits().reserveBytes;
    return free >= reserve && bytes <= static_cast<std::uint64_t>(free - reserve);
}

// The entries' stated sizes must all fit the folder's disk before the first one is unpacked.
void CheckRoomFor(const QVector<ContainerEntry>& entries, const QString& folder)
{
    std::uint64_t total = 0;
    for (const ContainerEntry& entry : entries)
        total += std::min<std::uint64_t>(entry.size, UINT64_MAX - total);
    if (!LeavesReserve(folder, total))
        throw FileException(ENOSPC, QStringLiteral("%1 bytes to unpack into %2")
                                        .arg(static_cast<qulonglong>(total))
                                        .arg(folder));
}

// The files a save packs besides main.xml: each named file once, checked and present.
QStringList CheckedSaveNames(const QDomDocument& dom, const QString& folder)
{
    QStringList names;
    CollectFileNames(dom.documentElement(), names);
    QStringList entries;
    QSet<QString> seen{kMainXml};
    for (const QString& name : qAsConst(names)) {
        const QString checked = CheckedRelativePath(name, folder);
        if (checked.isEmpty())
            throw FileException(FileException::kUnsafeName, name);
        if (seen.contains(checked))
            continue;
        seen.insert(checked);
        const QFileInfo file(folder + QLatin1Char('/') + checked);
        if (!file.isFile())
            throw FileException(file.exists() ? EISDIR : ENOENT, name);
        entries.append(checked);
    }
    return entries;
}

} // namespace

void SetContainerLimits(const ContainerLimits& limits)
{
    Limits() = limits;
}

const ContainerLimits& GetContainerLimits()
{
    return Limits();
}

void CheckDescriptionNesting(const QByteArray& mainXml)
{
    const int limit = Limits().descriptionDepth;
    const XmlJudgement judged =
        JudgeXml(mainXml, XmlBounds{std::numeric_limits<std::int64_t>::max(), limit});
    if (judged.status == XmlJudgement::TooDeep)
        throw FileException(
            FileException::kDescriptionTooDeep,
            QStringLiteral("main.xml, line %1: %2").arg(judged.line).arg(judged.error));
}

QByteArray ReadDescriptionFile(const QString& path)
{
    const QByteArray bytes = ReadDescriptionBytes(path);
    CheckDescriptionNesting(bytes);
    return bytes;
}

void ReadDescriptionXml(const QString& path, QDomDocument& dom)
{
    const XmlJudgement read =
        ReadBoundedXml(ReadDescriptionBytes(path),
                       XmlBounds{Limits().descriptionBytes, Limits().descriptionDepth}, dom);
    if (read.status == XmlJudgement::TooDeep)
        throw FileException(FileException::kDescriptionTooDeep,
                            QStringLiteral("main.xml, line %1: %2").arg(read.line).arg(read.error));
    if (!read.Ok())
        throw FileException(FileException::kInvalidDescription,
                            QStringLiteral("main.xml, line %1: %2").arg(read.line).arg(read.error));
}

QByteArray ReadDescriptionBytes(const QString& path)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw FileException(errno != 0 ? errno : ENOENT, path);
    const std::int64_t limit = Limits().descriptionBytes;
    if (file.size() > limit)
        ThrowTooLarge(path, static_cast<std::uint64_t>(file.size()));
    // Read no further than the limit even should the file grow meanwhile. The room for the
    // bytes grows with what comes: asking for the limit's worth at once would take the whole
    // limit's memory for every description, whatever its size.
    QByteArray bytes(static_cast<int>(std::min<std::int64_t>(file.size(), limit)) + 1, Qt::Uninitialized);
    std::int64_t read = 0;
    for (;;) {
        const qint64 got = file.read(bytes.data() + read, bytes.size() - read);
        if (got <= 0)
            break;
        read += got;
        if (read < bytes.size())
            continue;
        if (read > limit)
            break;
        bytes.resize(static_cast<int>(std::min<std::int64_t>(2 * read, limit + 1)));
    }
    bytes.resize(static_cast<int>(read));
    if (bytes.size() > limit)
        ThrowTooLarge(path, static_cast<std::uint64_t>(bytes.size()));
    if (file.error() != QFileDevice::NoError)
        throw FileException(EIO, file.errorString());
    return bytes;
}

void CollectFileNames(const QDomElement& element, QStringList& names)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString name = child.attribute(QStringLiteral("FileName"));
        if (!name.isEmpty())
            names.append(name);
        CollectFileNames(child, names);
    }
}

void SaveToContainer(ZAppDocument* document, const QDomDocument& dom, const QString& targetPath)
{
    if (!document)
        return;
    const QString folder = WorkingFolderPath(document->Name());
    if (folder.isEmpty())
        throw FileException(FileException::kUnsafeName, document->Name());
    const QStringList names = CheckedSaveNames(dom, folder);
    const QString mainFile = folder + QLatin1Char('/') + kMainXml;
    if (!QFileInfo(mainFile).isFile())
        throw FileException(ENOENT, mainFile);

    ProgressCounter counter(names.size() + 1);
    WorkspaceProgressBegin(counter);
    Platform::ZipWriter writer;
    if (!writer.Create(targetPath) ||
        !writer.AddFile(mainFile, kMainXml, kDocumentCompressionLevel))
        ThrowZipError(writer.Error());
    for (const QString& name : names) {
        if (!writer.AddFile(folder + QLatin1Char('/') + name, name, kDocumentCompressionLevel))
            ThrowZipError(writer.Error());
    }
    // One step per named file as the kit gets through the entries; the last after the archive
    // is in place. A cancel thrown by a step comes back out of Commit once the kit is done.
    int stepped = 0;
    const int entryCount = names.size() + 1;
    const auto progress = [&](double fraction) {
        const int due = std::min(static_cast<int>(fraction * entryCount), names.size());
        while (stepped < due) {
            ++stepped;
            WorkspaceProgressStep(counter);
        }
    };
    if (!writer.Commit(progress))
        ThrowZipError(writer.Error());
    try {
        while (stepped < counter.total) {
            ++stepped;
            WorkspaceProgressStep(counter);
        }
    } catch (const ProgressCancelException&) {
        // Too late to cancel: the document is saved.
    }
    WorkspaceProgressEnd(counter);
}

QVector<ContainerEntry> CheckContainer(const QString& path, const QString& extension)
{
    CheckExtension(path, extension);
    Platform::ZipReader reader;
    OpenArchive(reader, path);
    return CheckedEntries(reader);
}

namespace {

QByteArray ReadDescriptionEntry(Platform::ZipReader& reader, const QVector<ContainerEntry>& entries)
{
    QByteArray description;
    const auto collect = [&description](const char* data, std::int64_t size) {
        description.append(data, static_cast<int>(size));
        return true;
    };
    for (const ContainerEntry& entry : entries) {
        if (entry.isFolder || entry.path != kMainXml)
            continue;
        description.reserve(static_cast<int>(entry.size));
        if (!reader.Read(entry.index, collect))
            ThrowZipError(reader.Error());
        break;
    }
    return description;
}

// Unpacks the checked entries into `folder` (the working folder when empty), within the outer
// stage of the caller.
void UnpackEntries(Platform::ZipReader& reader, const QVector<ContainerEntry>& entries,
                   const QString& folder)
{
    const QString staging = folder.isEmpty() ? GetExperimentStagingPath() : folder;
    if (staging.isEmpty())
        throw FileException(ENOENT, QStringLiteral("No working folder to open the document in"));
    CheckRoomFor(entries, staging);
    ProgressCounter inner(entries.size());
    WorkspaceProgressBegin(inner);
    LinkFreeFolders folders(staging);
    for (const ContainerEntry& entry : entries) {
        // Checked again against the folder itself: a link below it would lead elsewhere.
        const QString& target = entry.path;
        if (!folders.Check(target, entry.isFolder))
            throw FileException(FileException::kUnsafeName, entry.path);
        if (entry.isFolder) {
            errno = 0;
            if (!QDir(staging).mkpath(target))
                throw FileException(errno != 0 ? errno : EIO, target);
        } else {
            bool full = false;
            // The disk may fill while unpacking, by this file or another program.
            const auto guard = [&](std::int64_t, std::int64_t size) {
                full = !LeavesReserve(staging, size);
                return !full;
            };
            if (!reader.ExtractTo(entry.index, staging, target, guard)) {
                if (full)
                    throw FileException(ENOSPC, QStringLiteral("No room to unpack ") + target);
                // The file is written without following a link in its place: one there is
                // refused as a link above it is.
                if (reader.Error().kind == Platform::kZipSystem &&
                    reader.Error().systemCode == ELOOP)
                    throw FileException(FileException::kUnsafeName, entry.path);
                ThrowZipError(reader.Error());
            }
        }
        WorkspaceProgressStep(inner);
    }
    WorkspaceProgressEnd(inner);
}

// Opens and checks the archive within an outer stage of three steps, of which it takes two.
QVector<ContainerEntry> OpenChecked(Platform::ZipReader& reader, const QString& path,
                                    const QString& extension, ProgressCounter& outer)
{
    CheckExtension(path, extension);
    WorkspaceProgressStep(outer);
    OpenArchive(reader, path);
    WorkspaceProgressStep(outer);
    return CheckedEntries(reader);
}

} // namespace

QByteArray ReadContainerDescription(const QString& path, const QString& extension)
{
    CheckExtension(path, extension);
    Platform::ZipReader reader;
    OpenArchive(reader, path);
    return ReadDescriptionEntry(reader, CheckedEntries(reader));
}

void ExtractContainer(const QString& path, const QString& extension, const QString& folder)
{
    ProgressCounter outer(3);
    WorkspaceProgressBegin(outer);
    Platform::ZipReader reader;
    const QVector<ContainerEntry> entries = OpenChecked(reader, path, extension, outer);
    UnpackEntries(reader, entries, folder);
    WorkspaceProgressStep(outer);
    WorkspaceProgressEnd(outer);
    reader.Close();
}

void ExtractJudgedContainer(const QString& path, const QString& extension, const QString& folder,
                            const std::function<void(const QByteArray&)>& judge,
                            const std::function<void()>& prepare)
{
    ProgressCounter outer(3);
    WorkspaceProgressBegin(outer);
    Platform::ZipReader reader;
    const QVector<ContainerEntry> entries = OpenChecked(reader, path, extension, outer);
    judge(ReadDescriptionEntry(reader, entries));
    prepare();
    UnpackEntries(reader, entries, folder);
    WorkspaceProgressStep(outer);
    WorkspaceProgressEnd(outer);
    reader.Close();
}
