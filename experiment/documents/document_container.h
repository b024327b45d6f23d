// The document file: a ZIP archive of main.xml and every file that main.xml names by a
// FileName attribute, taken from and unpacked into the experiment's working folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

class QDomDocument;
class QDomElement;
class ZAppDocument;

// Deflate level of every entry. Level 1 packs noisy measurement values nearly as small as the
// default level at many times its speed.
constexpr int kDocumentCompressionLevel = 1;

// One entry of a checked document file.
struct ContainerEntry {
    int index = 0;
    // The entry's path relative to the working folder, cleaned ("/" separators).
    QString path;
    bool isFolder = false;
    // The size the archive's directory states for the entry's data; unpacking never writes more.
    std::uint64_t size = 0;
};

// The bounds put on a document file before it is trusted. A hostile file is small on disk and
// large when unpacked or parsed: a main.xml nested deep enough to exhaust the stack of any
// recursive reader, or entries that inflate to gigabytes.
struct ContainerLimits {
    // The largest main.xml read; experiments describe themselves in a few megabytes.
    std::int64_t descriptionBytes = std::int64_t(64) << 20;
    // The deepest nesting of elements in main.xml; experiments nest a few tens of levels.
    int descriptionDepth = 256;
    // Room an unpacking leaves free on the disk of the folder it unpacks into.
    std::int64_t reserveBytes = std::int64_t(16) << 20;
    // Free bytes on the disk of a folder, -1 when unknown; the system's answer when empty.
    std::function<std::int64_t(const QString& folder)> freeSpace;
};
// The limits in force; tests lower them to show a refusal with small files.
void SetContainerLimits(const ContainerLimits& limits);
const ContainerLimits& GetContainerLimits();

// Refuses (FileException kDescriptionTooDeep) a description whose elements nest deeper than
// the limit, judged as ReadDescriptionXml's reader meets them (JudgeXml), so that the check
// itself needs no stack per level and no byte it cannot decode hides the elements behind it.
// Malformed XML passes: the parse that follows reports it.
void CheckDescriptionNesting(const QByteArray& mainXml);
// Reads a main.xml from disk within the size limit (FileException kTooLarge past it, or the
// system's code when it cannot be read) and checks its nesting.
QByteArray ReadDescriptionFile(const QString& path);
// The same without the nesting check, for a caller whose own streaming read checks it.
QByteArray ReadDescriptionBytes(const QString& path);
// Reads a main.xml from disk into `dom` within the size and nesting limits; throws as
// ReadDescriptionFile does, and kInvalidDescription when it does not parse.
void ReadDescriptionXml(const QString& path, QDomDocument& dom);

// Appends every non-empty FileName attribute below element, in document order (pre-order); the
// element's own attributes are not examined. A name found twice is listed twice.
void CollectFileNames(const QDomElement& element, QStringList& names);

// Packs the document's working folder into targetPath: "main.xml" first, then every named file
// once, in the order named. Every name is checked, and every named file must exist, before
// anything is written; the archive replaces targetPath only once it is complete, so a failed
// or cancelled save leaves an earlier file there as it was. A null document does nothing.
// Throws FileException or ProgressCancelException.
void SaveToContainer(ZAppDocument* document, const QDomDocument& dom, const QString& targetPath);

// Checks a document file without unpacking it: the extension (any letter case; 222 before the
// file is touched), the ZIP structure, "main.xml" (kTooLarge when it states more than the
// description limit) and every entry's name and method. Two
// entries that would unpack to one file, a file where a folder is needed ("data", "images",
// "videos" included) and a name too long for the file system make it no document. Returns
// the entries in archive order. Throws FileException.
QVector<ContainerEntry> CheckContainer(const QString& path, const QString& extension);

// Checks the file as CheckContainer does and returns the bytes of its "main.xml", so that the
// description can be judged before the experiment is touched: a description larger than the
// limit is refused (kTooLarge) before it is read. Throws FileException.
QByteArray ReadContainerDescription(const QString& path, const QString& extension);

// Checks the file as CheckContainer does, then unpacks every entry into `folder` (the working
// folder when empty), each read to its end so that its CRC is checked. The entries' stated
// sizes must fit the free space of the folder's disk beside the reserve, checked before the
// first byte and again before every piece written (ENOSPC); no entry is written past its
// stated size. Throws FileException or ProgressCancelException.
void ExtractContainer(const QString& path, const QString& extension,
                      const QString& folder = QString());
// An open's unpacking, through one reading of the archive's directory: the file is checked as
// CheckContainer does, the bytes of its "main.xml" are handed to `judge` (which throws to refuse
// them) before anything is written, `prepare` then readies the folder, and every entry is
// unpacked into `folder` as ExtractContainer unpacks. Throws FileException or
// ProgressCancelException, and whatever `judge` or `prepare` throws.
void ExtractJudgedContainer(const QString& path, const QString& extension, const QString& folder,
                            const std::function<void(const QByteArray&)>& judge,
                            const std::function<void()>& prepare);
