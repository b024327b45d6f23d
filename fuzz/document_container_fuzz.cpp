// The document file (.lmx) as a damaged disk, a broken download or a hostile sender would hand it
// over: checked without unpacking, its description read, unpacked into a working folder, and,
// once it opened, saved again from that folder and opened once more.
//
// Input: an options byte, then the file. With bit 0 of the options the rest is not the file but
// its entries, each after "\n@@@@\n" but the first: a byte choosing the method (0 stored,
// 1 bzip2, any other deflate), the entry's name up to a line feed, then its data; a name ending
// with "/" makes a folder entry. The archive is built from them under exactly those names, so
// that mutations reach the names and the layout the program checks rather than dying in the
// ZIP structure, which the ZIP library parses outside the fuzzer's sight.
#include "experiment/documents/app_document.h"
#include "experiment/documents/document_container.h"
#include "experiment/documents/file_exception.h"
#include "foundation/progress.h"
#include "foundation/settings.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/zip/test_zip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <cerrno>

namespace {

const QString kExtension = QStringLiteral(".lmx");
const QString kDocumentName = QStringLiteral("Doc");
// What the working folder holds before a document is unpacked: an open never loses it when
// the file is refused before unpacking.
const QString kSentinel = QStringLiteral("videos/kept.avi");
const QByteArray kSentinelBytes = "held before the open";

class FuzzDocument : public ZAppDocument {
public:
    FuzzDocument() : ZAppDocument(kDocumentName) {}
    bool SaveDocumentDom(QDomDocument&) override { return true; }
    bool LoadDocumentDom(QDomDocument&) override { return true; }
    void WriteHeader(QDomElement&) override {}
    void ReadHeader(QDomElement&) override {}
};

void SetUp()
{
    DocumentLocations locations;
    locations.dataLocation = FuzzSupport::ScratchPath() + QStringLiteral("/data");
    locations.tempLocation = FuzzSupport::ScratchPath() + QStringLiteral("/temp");
    locations.documentsLocation = FuzzSupport::ScratchPath() + QStringLiteral("/documents");
    SetDocumentLocations(locations);
    const QString work = WorkingFolderPath(kDocumentName);
    QDir().mkpath(work);
    SetExperimentStagingPath(QDir(work));
}

QByteArray Digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Every file below path with the digest of its bytes, by path relative to it; a link counts as
// a file whose bytes are its target, so that one planted anywhere shows. Files are read piece
// by piece: a document may unpack to more than memory holds wherever the disk has the room.
QMap<QString, QByteArray> Tree(const QString& path)
{
    QMap<QString, QByteArray> files;
    const QDir root(path);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = root.relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            files.insert(relative, Digest(QFile::encodeName(info.symLinkTarget())));
        } else if (info.isDir()) {
            files.insert(relative + QLatin1Char('/'), QByteArray());
        } else {
            QFile file(info.filePath());
            FUZZ_CHECK(file.open(QIODevice::ReadOnly));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            FUZZ_CHECK(hash.addData(&file));
            files.insert(relative, hash.result());
        }
    }
    return files;
}

// The code of the FileException that f throws, or 0.
template <typename F>
int CodeOf(F&& f)
{
    try {
        f();
    } catch (const FileException& error) {
        FUZZ_CHECK(error.Code() != 0);
        return error.Code();
    }
    return 0;
}

// The working folder as an open finds it, emptied with its "data", "images" and "videos"
// made again, and holding the sentinel.
void PrepareWorkingFolder(const QString& work)
{
    FUZZ_CHECK(FuzzSupport::EmptyFolderKeeping(
        work, {QStringLiteral("data"), QStringLiteral("images"), QStringLiteral("videos")}));
    CreateExperimentFolders();
    FUZZ_CHECK(FuzzSupport::WriteScratchFile(
        QDir(FuzzSupport::ScratchPath()).relativeFilePath(work + QLatin1Char('/') + kSentinel),
        kSentinelBytes));
}

// Saves the unpacked folder again and opens the new file: what the first open gave must come
// back, main.xml and every file its description names at least. The description is read as
// the program reads one, within its size and nesting bounds: one the program refuses is never
// parsed, by the program or here.
void SaveAndReopen(const QString& work, const QMap<QString, QByteArray>& opened)
{
    QDomDocument dom;
    if (CodeOf([&] { ReadDescriptionXml(work + QStringLiteral("/main.xml"), dom); }) != 0)
        return;
    const QString saved = FuzzSupport::ScratchPath() + QStringLiteral("/out/again.lmx");
    FuzzDocument document;
    if (CodeOf([&] { SaveToContainer(&document, dom, saved); }) != 0)
        return;

    FUZZ_CHECK(CodeOf([&] { CheckContainer(saved, kExtension); }) == 0);
    FUZZ_CHECK(EmptyFolder(work));
    FUZZ_CHECK(CodeOf([&] { ExtractContainer(saved, kExtension); }) == 0);
    const QMap<QString, QByteArray> reopened = Tree(work);
    FUZZ_CHECK(reopened.contains(QStringLiteral("main.xml")));
    for (auto it = reopened.cbegin(); it != reopened.cend(); ++it)
        FUZZ_CHECK(opened.contains(it.key()) && opened.value(it.key()) == it.value());
    QStringList names;
    CollectFileNames(dom.documentElement(), names);
    for (const QString& name : qAsConst(names))
        FUZZ_CHECK(reopened.contains(CheckedRelativePath(name, work)));
}

// The document file the input stands for: its bytes, or an archive built from its entries.
bool WriteDocument(const QString& path, const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || (data[0] & 1) == 0) {
        const QByteArray bytes =
            size == 0 ? QByteArray()
                      : QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));
        return FuzzSupport::WriteScratchFile(
            QDir(FuzzSupport::ScratchPath()).relativeFilePath(path), bytes);
    }
    QVector<TestSupport::TestZipEntry> entries;
    for (const QByteArray& part : SplitInput(data + 1, size - 1, "\n@@@@\n", 64)) {
        FuzzInput input(part);
        TestSupport::TestZipEntry entry;
        const std::uint8_t method = input.Byte();
        entry.method = method == 0 ? 0 : method == 1 ? 12 : 8;
        const QByteArray rest = input.Rest();
        const int end = rest.indexOf('\n');
        entry.name = QString::fromUtf8(end < 0 ? rest : rest.left(end));
        entry.data = end < 0 ? QByteArray() : rest.mid(end + 1);
        entries.append(entry);
    }
    // The ZIP library refuses some names (empty ones, a name twice): such inputs end here.
    return TestSupport::WriteTestZip(path, entries);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(SetUp);
    FuzzSupport::ResetScratchFolder(QStringLiteral("in"));
    FuzzSupport::ResetScratchFolder(QStringLiteral("out"));
    const QString work = WorkingFolderPath(kDocumentName);
    PrepareWorkingFolder(work);

    const QString path = FuzzSupport::ScratchPath() + QStringLiteral("/in/Doc.LMX");
    if (!WriteDocument(path, data, size))
        return 0;
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    FUZZ_CHECK(CodeOf([&] { CheckContainer(path, QStringLiteral(".lmy")); }) ==
               FileException::kWrongExtension);

    const QMap<QString, QByteArray> before = Tree(FuzzSupport::ScratchPath());
    QVector<ContainerEntry> entries;
    const int checked = CodeOf([&] { entries = CheckContainer(path, kExtension); });
    QByteArray description;
    const int described = CodeOf([&] { description = ReadContainerDescription(path, kExtension); });
    const int extracted = CodeOf([&] { ExtractContainer(path, kExtension); });

    // The document file is only ever read.
    FUZZ_CHECK(file.open(QIODevice::ReadOnly) && file.readAll() == bytes);
    // Nothing lands outside the working folder.
    QMap<QString, QByteArray> after = Tree(FuzzSupport::ScratchPath());
    const QString workPrefix = QDir(FuzzSupport::ScratchPath()).relativeFilePath(work) + '/';
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!it.key().startsWith(workPrefix))
            FUZZ_CHECK(before.contains(it.key()) && before.value(it.key()) == it.value());
    }

    if (checked != 0) {
        // Refused before unpacking: refused the same way by every reader, nothing touched.
        FUZZ_CHECK(described == checked && extracted == checked);
        FUZZ_CHECK(after == before);
        return 0;
    }
    FUZZ_CHECK(!entries.isEmpty());
    if (extracted != 0) {
        // Once the checks passed only damaged data (or a full disk) may fail: names and layout
        // that cannot be unpacked are for the checks to refuse.
        FUZZ_CHECK(extracted == FileException::kDamagedDocument ||
                   extracted == FileException::kNotADocument ||
                   extracted == FileException::kZipFailure || extracted == ENOSPC);
        return 0;
    }
    // Every entry is there as the archive holds it: none lost, none written over by another.
    const QMap<QString, QByteArray> opened = Tree(work);
    const TestSupport::TestZipContents contents = TestSupport::DigestTestZip(path);
    FUZZ_CHECK(contents.ok && contents.digests.size() == entries.size());
    for (const ContainerEntry& entry : qAsConst(entries)) {
        if (entry.isFolder)
            FUZZ_CHECK(opened.contains(entry.path + QLatin1Char('/')));
        else
            FUZZ_CHECK(opened.contains(entry.path) &&
                       opened.value(entry.path) == contents.digests.at(entry.index));
    }
    // The description judged before the open is the one unpacked.
    FUZZ_CHECK(described == 0 && opened.value(QStringLiteral("main.xml")) == Digest(description));
    SaveAndReopen(work, opened);
    return 0;
}
