// The fuzz targets' process set-up and scratch folder.
#include "fuzz/fuzz_support.h"

#include "foundation/bounded_xml.h"
#include "platform/leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {
namespace {

void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

const QString kScratchPrefix = QStringLiteral("lumetra_fuzz-");

// Named after the process: a target that dies on an input skips every destructor and leaves
// the folder with whatever the input unpacked, for the next target process to remove.
QTemporaryDir& Scratch()
{
    static QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') + kScratchPrefix +
                                QString::number(QCoreApplication::applicationPid()) +
                                QStringLiteral("-XXXXXX"));
    return folder;
}

void RemoveScratchOfEndedTargets()
{
    Platform::RemoveLeftovers(
        QDir::tempPath(),
        QRegularExpression(QRegularExpression::escape(kScratchPrefix) +
                           QStringLiteral("([0-9]+)-[A-Za-z0-9]{6}")),
        Platform::LeftoverKind::Folders);
}

} // namespace

void InitialiseOnce(void (*setUp)())
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static int argc = 1;
    static char name[] = "lumetra_fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may go first at exit.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    if (qEnvironmentVariableIsEmpty("LUMETRA_FUZZ_LOG"))
        qInstallMessageHandler(DropMessage);
    RemoveScratchOfEndedTargets();
    if (!Scratch().isValid())
        Fail("no scratch folder", __FILE__, __LINE__);
    // For a target in another process-id namespace, whose number may mean nothing here.
    static Platform::FolderClaim claim;
    claim.Take(Scratch().path());
    if (setUp)
        setUp();
}

void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

bool ReadInputXml(const QByteArray& bytes, QDomDocument& dom, int depthLimit)
{
    // The description's size limit (ContainerLimits).
    constexpr std::int64_t descriptionBytes = std::int64_t(64) << 20;
    return ReadBoundedXml(bytes, XmlBounds{descriptionBytes, depthLimit}, dom).Ok();
}

QString ScratchPath()
{
    return Scratch().path();
}

bool WriteScratchFile(const QString& relative, const QByteArray& bytes)
{
    const QString path = Scratch().filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

void ResetScratchFolder(const QString& relative)
{
    const QString path = Scratch().filePath(relative);
    QDir().mkpath(path);
    if (!EmptyFolderKeeping(path))
        Fail("a scratch folder could not be emptied", __FILE__, __LINE__);
}

bool EmptyFolderKeeping(const QString& path, const QStringList& kept)
{
    bool emptied = true;
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString entryPath = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink()) {
            emptied &= kept.contains(entry.fileName()) ? EmptyFolderKeeping(entryPath)
                                                       : QDir(entryPath).removeRecursively();
        } else {
            emptied &= QFile::remove(entryPath);
        }
    }
    return emptied;
}

void CheckNamedFilesExist(const QDomElement& element, const QString& workingFolder)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString name = child.attribute(QStringLiteral("FileName"));
        if (!name.isEmpty())
            FUZZ_CHECK(QFileInfo(QDir(workingFolder).filePath(name)).isFile());
        CheckNamedFilesExist(child, workingFolder);
    }
}

} // namespace FuzzSupport
