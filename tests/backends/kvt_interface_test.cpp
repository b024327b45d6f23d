// The handheld datalogger's file access against a simulated handheld: folder listings, copies
// in whole pieces to and from the computer, and the names a handheld may give, which must never
// lead a copy out of the chosen folder.
#include "backends/kvt_interface.h"
#include "backends/pelmor_device.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <csignal>
#include <sys/resource.h>

using Platform::SimulatedPelmorInterface;

namespace KvtInterfaceTests {

const QString kRamFolder = QStringLiteral("\\\\__ram\\experiments");

class HandheldFilesTest : public SpectrometerTest::SpectrometerFixture {
protected:
    void SetUp() override
    {
        SpectrometerFixture::SetUp();
        PelmorInterface::SetDefaultSleep([](int) {});
        handheld = std::make_shared<SimulatedPelmorInterface>(
            SimulatedPelmorInterface::Product::KVT, false);
        handheldId = host->Plug(handheld);
        manager = std::make_unique<WinUsbDriverMgr>();
        manager->Enumerate(nullptr);
        std::vector<UsbDriver*> drivers;
        manager->ListDrivers(drivers, -1);
        ASSERT_EQ(drivers.size(), 1u);
        kvt = std::make_unique<KVTInterface>();
        ASSERT_TRUE(kvt->SetDriver(drivers.front()));
    }
    void TearDown() override
    {
        kvt.reset();
        host->Unplug(handheldId);
        SpectrometerFixture::TearDown();
        PelmorInterface::SetDefaultSleep(nullptr);
    }

    // Lengths of the file reads the handheld answered.
    QList<int> ReadLengths() const
    {
        QList<int> lengths;
        for (const auto& r : handheld->Requests()) {
            if (r.request == 0x90 && r.in && r.value == 4)
                lengths.append(r.data.size());
        }
        return lengths;
    }

    std::shared_ptr<SimulatedPelmorInterface> handheld;
    QString handheldId;
    std::unique_ptr<KVTInterface> kvt;
    TestSupport::TempFolder local;
};

QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

} // namespace KvtInterfaceTests

using namespace KvtInterfaceTests;

TEST_F(HandheldFilesTest, AttachingTellsTheHandheldAHostIsThereAndDetachingThatItLeft)
{
    auto hostModes = [&] {
        QList<int> modes;
        for (const auto& r : handheld->Requests()) {
            if (r.request == 0x8A)
                modes.append(r.value);
        }
        return modes;
    };
    EXPECT_EQ(hostModes(), QList<int>({1}));
    kvt->SetDriver(nullptr);
    EXPECT_EQ(hostModes(), QList<int>({1, 0}));
}

TEST_F(HandheldFilesTest, AListingStopsAtTwoHundredEntriesAndGivesTheFolderBack)
{
    for (int i = 0; i < 250; ++i)
        handheld->PutFile(kRamFolder + QStringLiteral("\\run%1").arg(i, 3, 10, QLatin1Char('0')),
                          "x");
    QStringList names;
    kvt->ListExperiments(QStringLiteral("__ram"), names);
    ASSERT_EQ(names.size(), 200);
    EXPECT_EQ(names.first(), QStringLiteral("run000"));
    EXPECT_EQ(names.last(), QStringLiteral("run199"));
    // Only the 200 entry handles stay open; the folder's own handle was closed.
    EXPECT_EQ(handheld->OpenHandles(), 200);
}

TEST_F(HandheldFilesTest, ADownloadCopiesWholePiecesAndReplacesALongerLocalFile)
{
    const QByteArray content = Pattern(2500);
    handheld->PutFile(kRamFolder + QStringLiteral("\\pond"), content);
    const QString target = local.Path() + QStringLiteral("/pond.kvt");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'z'));
    }
    ASSERT_TRUE(kvt->DownloadExperiment(QStringLiteral("__ram"), QStringLiteral("pond"),
                                        local.Path(), true));
    EXPECT_EQ(ReadLengths(), QList<int>({1024, 1024, 452}));
    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), content);
    EXPECT_EQ(handheld->OpenHandles(), 0);
}

// A download that cannot bring every byte, from the handheld or onto the disk, fails and leaves
// the copy made before as it was.
TEST_F(HandheldFilesTest, AFailedDownloadKeepsThePreviousCopy)
{
    const QByteArray content = Pattern(2500);
    handheld->PutFile(kRamFolder + QStringLiteral("\\pond"), content);
    const QString target = local.Path() + QStringLiteral("/pond.kvt");
    const QByteArray previous(5000, 'z');
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(previous);
    }
    const auto kept = [&] {
        QFile copy(target);
        return copy.open(QIODevice::ReadOnly) && copy.readAll() == previous &&
               QDir(local.Path()).entryList(QDir::Files) == QStringList{QStringLiteral("pond.kvt")};
    };

    // The handheld stops answering in the second piece.
    handheld->CutFileReadsAfter(1500);
    EXPECT_FALSE(kvt->DownloadExperiment(QStringLiteral("__ram"), QStringLiteral("pond"),
                                         local.Path(), true));
    EXPECT_TRUE(kept());
    handheld->CutFileReadsAfter(-1);

    // The disk takes no more than 2000 bytes of any file.
    struct rlimit unlimited {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = unlimited;
    small.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool copied = kvt->DownloadExperiment(QStringLiteral("__ram"), QStringLiteral("pond"),
                                                local.Path(), true);
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(copied);
    EXPECT_TRUE(kept());
    EXPECT_EQ(handheld->OpenHandles(), 0);
}

TEST_F(HandheldFilesTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    const QString escapes[] = {QStringLiteral("../outside"), QStringLiteral("..\\outside"),
                               QStringLiteral(".."), QStringLiteral("/tmp/abs"),
                               QStringLiteral("C:evil"), QStringLiteral("sub\\name")};
    const QString folder = local.Path() + QStringLiteral("/inner");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : escapes) {
        handheld->PutFile(kRamFolder + QStringLiteral("\\") + name, "payload");
        EXPECT_FALSE(kvt->DownloadExperiment(QStringLiteral("__ram"), name, folder, true))
            << name.toStdString();
        EXPECT_TRUE(kvt->LocalExperimentPath(folder, name).isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(QDir(local.Path()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    EXPECT_EQ(kvt->LocalExperimentPath(QStringLiteral("C:\\data"), QStringLiteral("pond")),
              QStringLiteral("C:/data/pond.kvt"));
}

TEST_F(HandheldFilesTest, DevicePathsNeedTheExperimentExtensionInAnyCase)
{
    const struct {
        const char* volume;
        const char* file;
        const char* path;
    } cases[] = {
        {"__ram", "pond.kvt", "\\\\__ram\\experiments\\pond"},
        {"__flash", "POND.KVT", "\\\\__flash\\experiments\\POND"},
        {"", "pond.kvt", "\\\\\\experiments\\pond"},
        {"__ram", "pond.txt", ""},
        {"__ram", "kvt", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvt->DeviceExperimentPath(QString::fromLatin1(c.volume),
                                            QString::fromLatin1(c.file)),
                  QString::fromLatin1(c.path))
            << c.file;
    }
}

TEST_F(HandheldFilesTest, AnUploadReplacesTheExperimentLineByLine)
{
    handheld->PutFile(kRamFolder + QStringLiteral("\\lab"), "old contents");
    QByteArray text = "first line\n" + QByteArray(1500, 'a') + "\nlast";
    {
        QFile file(local.Path() + QStringLiteral("/lab.KVT"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    ASSERT_TRUE(kvt->UploadExperiment(QStringLiteral("__ram"), local.Path(),
                                      QStringLiteral("lab.KVT")));
    EXPECT_EQ(handheld->File(kRamFolder + QStringLiteral("\\lab")), text);
    QList<int> pieces;
    for (const auto& r : handheld->Requests()) {
        if (r.request == 0x90 && !r.in && r.value == 5)
            pieces.append(r.data.size());
    }
    EXPECT_EQ(pieces, QList<int>({11, 1023, 478, 4}));
    EXPECT_FALSE(kvt->UploadExperiment(QStringLiteral("__ram"), local.Path(),
                                       QStringLiteral("lab.txt")));
    EXPECT_TRUE(kvt->FileExists(kRamFolder + QStringLiteral("\\lab")));
    EXPECT_TRUE(kvt->DeleteExperiment(QStringLiteral("__ram"), QStringLiteral("lab")));
    EXPECT_FALSE(kvt->FileExists(kRamFolder + QStringLiteral("\\lab")));
}
