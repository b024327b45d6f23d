// The journal's part of a damaged document: the "SnapshotManager" element loaded into the
// journal in a scratch working folder that holds one picture in "images", with a picture
// outside the folder that no name may reach; then saved and loaded again. Promises: every
// record's file lies inside the working folder, and the outside picture is never read.
//
// Input: the XML of a document whose root is the journal's element.
#include "foundation/settings.h"
#include "fuzz/fuzz_support.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QImage>

#include <cstddef>
#include <cstdint>

namespace {

QString g_work;
QImage g_outside;

void MakeApplication()
{
    // Pixmaps need a GUI application; no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lumetra_fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may go first at exit.
    new QApplication(argc, argv);
}

QImage Picture(QRgb colour)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

void SetUpFolders()
{
    const QString scratch = FuzzSupport::ScratchPath();
    g_work = QDir(scratch).filePath(QStringLiteral("work"));
    QDir().mkpath(g_work);
    SetExperimentStagingPath(QDir(g_work));
    CreateExperimentFolders();
    Picture(qRgb(0, 128, 0)).save(QDir(g_work).filePath(QStringLiteral("images/inside.png")));
    g_outside = Picture(qRgb(255, 0, 255));
    for (const char* name : {"outside.png", "images/outside.png", "outside"})
        g_outside.save(QDir(scratch).filePath(QString::fromLatin1(name)), "PNG");
}

void CheckJournal()
{
    const ZSnapshotManager& journal = *ZSnapshotManager::Instance();
    for (int index = 0; index < journal.Count(); ++index) {
        const ZSnapshot& record = *journal.SnapshotAt(index);
        const QString file = record.FileName();
        FUZZ_CHECK(file.isEmpty() || file.startsWith(g_work + QLatin1Char('/')));
        FUZZ_CHECK(record.Image().isNull() ||
                   record.Image().toImage().convertToFormat(QImage::Format_RGB32) != g_outside);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!QCoreApplication::instance())
        MakeApplication();
    FuzzSupport::InitialiseOnce(SetUpFolders);
    QDomDocument document;
    if (!FuzzSupport::ReadInputXml(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)), document))
        return 0;
    ZSnapshotManager& journal = *ZSnapshotManager::Instance();
    journal.Clear();
    journal.Load(document.documentElement());
    CheckJournal();

    QDomDocument saved;
    QDomElement element = saved.createElement(QStringLiteral("SnapshotManager"));
    saved.appendChild(element);
    journal.Save(element);
    const int count = journal.Count();
    journal.Clear();
    journal.Load(element);
    FUZZ_CHECK(journal.Count() == count);
    CheckJournal();
    journal.Clear();
    return 0;
}
