// The ZIP layer: what the writer puts where and when, and what the reader refuses.
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"

#include "tests/support/ended_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip/test_zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

using namespace Platform;

namespace {

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = static_cast<quint32>(seed) * 2654435761u + 1u;
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(i % 7 == 0 ? state >> 24 : 'a' + (i % 13));
    }
    return bytes;
}

QStringList FolderEntries(const QString& path)
{
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class ZipLayerTest : public ::testing::Test {
protected:
    QString Path(const QString& relative) const { return m_temp.FilePath(relative); }

    // Writes the three source files and starts an archive of them at target.
    void StartArchive(ZipWriter& writer, const QString& target)
    {
        ASSERT_TRUE(m_temp.Write(QStringLiteral("src/main.xml"), "<root/>"));
        ASSERT_TRUE(m_temp.Write(QStringLiteral("src/data/a.tmp"), Pattern(200000, 1)));
        ASSERT_TRUE(m_temp.Write(QStringLiteral("src/images/b.png"), Pattern(3000, 2)));
        ASSERT_TRUE(writer.Create(target));
        ASSERT_TRUE(
            writer.AddFile(Path(QStringLiteral("src/main.xml")), QStringLiteral("main.xml"), 1));
        ASSERT_TRUE(writer.AddFile(Path(QStringLiteral("src/data/a.tmp")),
                                   QStringLiteral("data/a.tmp"), 1));
        ASSERT_TRUE(writer.AddFile(Path(QStringLiteral("src/images/b.png")),
                                   QStringLiteral("images/b.png"), 1));
    }

    TestSupport::TempFolder m_temp;
};

TEST_F(ZipLayerTest, WrittenEntriesAreDeflatedInOrderAndReadBackWhole)
{
    const QString target = Path(QStringLiteral("out/doc.lmx"));
    QDir().mkpath(Path(QStringLiteral("out")));
    ZipWriter writer;
    StartArchive(writer, target);
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing is written before the commit";
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(FolderEntries(Path(QStringLiteral("out"))), QStringList{QStringLiteral("doc.lmx")});

    const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(target);
    ASSERT_TRUE(contents.ok) << contents.error.toStdString();
    EXPECT_EQ(contents.names, (QStringList{QStringLiteral("main.xml"), QStringLiteral("data/a.tmp"),
                                           QStringLiteral("images/b.png")}));
    EXPECT_EQ(contents.methods, (QVector<int>{8, 8, 8}));
    EXPECT_EQ(contents.data.value(1), Pattern(200000, 1));

    ZipReader reader;
    ASSERT_TRUE(reader.Open(target));
    ASSERT_EQ(reader.EntryCount(), 3);
    ZipEntryInfo info;
    ASSERT_TRUE(reader.Entry(1, info));
    EXPECT_EQ(info.name, QStringLiteral("data/a.tmp"));
    EXPECT_EQ(info.size, 200000u);
    EXPECT_EQ(info.method, 8);
    EXPECT_TRUE(info.methodSupported);
    EXPECT_FALSE(info.encrypted);
    EXPECT_FALSE(info.isFolder);
    EXPECT_EQ(reader.Find(QStringLiteral("images/b.png")), 2);
    EXPECT_EQ(reader.Find(QStringLiteral("nothing")), -1);
    const QString unpacked = Path(QStringLiteral("unpacked"));
    ASSERT_TRUE(reader.ExtractTo(1, unpacked, QStringLiteral("data/a.tmp")));
    EXPECT_EQ(m_temp.Read(QStringLiteral("unpacked/data/a.tmp")), Pattern(200000, 1));
}

TEST_F(ZipLayerTest, AFailedOrCancelledCommitLeavesTheEarlierFileAndNoTemporaryFile)
{
    const QString target = Path(QStringLiteral("out/doc.lmx"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("out/doc.lmx"), "the previous document"));

    {
        ZipWriter writer;
        StartArchive(writer, target);
        ASSERT_TRUE(QFile::remove(Path(QStringLiteral("src/images/b.png"))));
        EXPECT_FALSE(writer.Commit());
        EXPECT_EQ(writer.Error().kind, kZipSystem);
        EXPECT_EQ(writer.Error().systemCode, ENOENT);
    }
    EXPECT_EQ(m_temp.Read(QStringLiteral("out/doc.lmx")), QByteArray("the previous document"));
    EXPECT_EQ(FolderEntries(Path(QStringLiteral("out"))), QStringList{QStringLiteral("doc.lmx")});

    // Whatever the progress function throws is held back from the kit and thrown afterwards,
    // unless it comes with the last report, made once the archive is in place.
    int reports = 0;
    {
        ZipWriter writer;
        StartArchive(writer, Path(QStringLiteral("count.lmx")));
        ASSERT_TRUE(writer.Commit([&](double) { ++reports; }));
    }
    ASSERT_GE(reports, 4);
    for (int stopAt : {1, 2, reports / 2, reports - 1, reports}) {
        SCOPED_TRACE(stopAt);
        ZipWriter writer;
        StartArchive(writer, target);
        int calls = 0;
        const auto progress = [&](double) {
            if (++calls == stopAt)
                throw std::runtime_error("stop");
        };
        if (stopAt == reports) {
            EXPECT_TRUE(writer.Commit(progress));
            EXPECT_TRUE(TestSupport::ReadTestZip(target).ok);
            continue;
        }
        EXPECT_THROW(writer.Commit(progress), std::runtime_error);
        EXPECT_EQ(writer.Error().kind, kZipCancelled);
        EXPECT_EQ(m_temp.Read(QStringLiteral("out/doc.lmx")), QByteArray("the previous document"));
        EXPECT_EQ(FolderEntries(Path(QStringLiteral("out"))),
                  QStringList{QStringLiteral("doc.lmx")});
    }
}

// A write cut short by the end of its process (killed while the kit wrote) leaves its partial
// archive beside the target. The next write to that target takes it away once that process is
// gone, and nothing else: not what looks alike but is another program's, another target's or
// a running process's, and never a link.
TEST_F(ZipLayerTest, WhatAKilledWriteLeftGoesWithTheNextWriteToThatTarget)
{
    const QString target = Path(QStringLiteral("out/doc.lmx"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("out/doc.lmx"), "the previous document"));
    const qint64 ended = TestSupport::EndedProcessId();
    ASSERT_GT(ended, 0);
    const QString endedPid = QString::number(ended);
    const QString alike[] = {
        QStringLiteral("doc.lmx.a1B2c3"),
        QStringLiteral(".other.lmx.%1.saving").arg(endedPid),
        QStringLiteral(".doc.lmx.1.saving"),
        QStringLiteral(".doc.lmx.%1.saving.toolong").arg(endedPid),
        QStringLiteral(".doc.lmx.%1.saving.a1B2").arg(endedPid),
        QStringLiteral("doc.lmx.%1.saving").arg(endedPid),
    };
    for (const QString& name : alike)
        ASSERT_TRUE(m_temp.Write(QStringLiteral("out/") + name, "not this write's"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("elsewhere.txt"), "elsewhere"));
    const QString link = QStringLiteral(".doc.lmx.%1.saving.a1B2c3").arg(endedPid);
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("elsewhere.txt")),
                            Path(QStringLiteral("out/") + link)));
    const QStringList before = FolderEntries(Path(QStringLiteral("out")));

    EXPECT_EXIT(
        {
            ZipWriter writer;
            StartArchive(writer, target);
            int reports = 0;
            writer.Commit([&](double) {
                if (++reports == 2)
                    ::raise(SIGKILL);
            });
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const QStringList left = FolderEntries(Path(QStringLiteral("out")));
    ASSERT_GT(left.size(), before.size()) << "the killed write left nothing to clean";
    // So did one of a run before this one that had this process's id.
    ASSERT_TRUE(m_temp.Write(
        QStringLiteral("out/.doc.lmx.%1.saving.a1B2c3").arg(QCoreApplication::applicationPid()),
        "partial"));
    EXPECT_EQ(m_temp.Read(QStringLiteral("out/doc.lmx")), QByteArray("the previous document"));

    // The user's own permissions of the document stay with it.
    const QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(target, permissions));
    ZipWriter writer;
    StartArchive(writer, target);
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(FolderEntries(Path(QStringLiteral("out"))), before);
    EXPECT_TRUE(TestSupport::ReadTestZip(target).ok);
    // Without the bits for the user running the test, which repeat the owner's or others'.
    const QFileDevice::Permissions userBits = QFileDevice::ReadUser | QFileDevice::WriteUser |
                                              QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(target) & ~userBits, permissions);
    for (const QString& name : alike)
        EXPECT_EQ(m_temp.Read(QStringLiteral("out/") + name), QByteArray("not this write's"));
    EXPECT_EQ(m_temp.Read(QStringLiteral("elsewhere.txt")), QByteArray("elsewhere"));
}

TEST_F(ZipLayerTest, ProgressRisesToTheWholeArchive)
{
    const QString target = Path(QStringLiteral("doc.lmx"));
    ZipWriter writer;
    StartArchive(writer, target);
    std::vector<double> fractions;
    ASSERT_TRUE(writer.Commit([&](double fraction) { fractions.push_back(fraction); }));
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.back(), 0.99);
}

TEST_F(ZipLayerTest, RepeatedNamesAndEmptyArchivesAreRefused)
{
    ASSERT_TRUE(m_temp.Write(QStringLiteral("a.txt"), "a"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("kept.lmx"), "kept"));
    const QString target = Path(QStringLiteral("kept.lmx"));

    ZipWriter writer;
    ASSERT_TRUE(writer.Create(target));
    ASSERT_TRUE(writer.AddFile(Path(QStringLiteral("a.txt")), QStringLiteral("a.txt"), 1));
    EXPECT_FALSE(writer.AddFile(Path(QStringLiteral("a.txt")), QStringLiteral("a.txt"), 1));
    EXPECT_EQ(writer.EntryCount(), 1);

    // The kit deletes the target of an archive without entries; the layer never lets it.
    ZipWriter empty;
    ASSERT_TRUE(empty.Create(target));
    EXPECT_FALSE(empty.Commit());
    EXPECT_EQ(m_temp.Read(QStringLiteral("kept.lmx")), QByteArray("kept"));
}

TEST_F(ZipLayerTest, TheReaderTellsMissingFilesForeignFilesAndDamagedEntriesApart)
{
    ZipReader reader;
    EXPECT_FALSE(reader.Open(Path(QStringLiteral("missing.zip"))));
    EXPECT_EQ(reader.Error().kind, kZipSystem);
    EXPECT_EQ(reader.Error().systemCode, ENOENT);

    ASSERT_TRUE(m_temp.Write(QStringLiteral("text.zip"), QByteArray(4000, 'x')));
    EXPECT_FALSE(reader.Open(Path(QStringLiteral("text.zip"))));
    EXPECT_EQ(reader.Error().kind, kZipNotArchive);

    // A stored entry whose data changed after it was written: only its CRC tells.
    const QString damaged = Path(QStringLiteral("damaged.zip"));
    ASSERT_TRUE(TestSupport::WriteDamagedTestZip(damaged));
    ASSERT_TRUE(reader.Open(damaged));
    ASSERT_TRUE(reader.ExtractTo(0, Path(QStringLiteral("out")), QStringLiteral("main.xml")));
    EXPECT_FALSE(reader.ExtractTo(1, Path(QStringLiteral("out")), QStringLiteral("v.tmp")));
    EXPECT_EQ(reader.Error().kind, kZipDamaged);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out/v.tmp"))))
        << "a file that failed its check is not left behind";
}

TEST_F(ZipLayerTest, EntriesOfOtherWritersExtract)
{
    QVector<TestSupport::TestZipEntry> entries = {
        {QStringLiteral("stored.bin"), Pattern(10000, 3), 0},
        {QStringLiteral("deflated.bin"), Pattern(10000, 4), 8},
        {QStringLiteral("folder/"), QByteArray(), 0},
    };
    if (TestSupport::TestZipMethodSupported(12))
        entries.append({QStringLiteral("bzip2.bin"), Pattern(10000, 5), 12});
    const QString path = Path(QStringLiteral("other.zip"));
    ASSERT_TRUE(TestSupport::WriteTestZip(path, entries));

    ZipReader reader;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_EQ(reader.EntryCount(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        ZipEntryInfo info;
        ASSERT_TRUE(reader.Entry(i, info));
        SCOPED_TRACE(info.name.toStdString());
        EXPECT_EQ(info.method, entries[i].method);
        EXPECT_TRUE(info.methodSupported);
        EXPECT_EQ(info.isFolder, entries[i].name.endsWith(QLatin1Char('/')));
        if (info.isFolder)
            continue;
        ASSERT_TRUE(reader.ExtractTo(i, Path(QStringLiteral("out")), info.name));
        EXPECT_EQ(m_temp.Read(QStringLiteral("out/") + info.name), entries[i].data);
    }
}

// The reader makes an entry's folder once for the entries that follow in it; one taken away
// meanwhile is made again.
TEST_F(ZipLayerTest, AFolderTakenAwayBetweenExtractionsIsMadeAgain)
{
    const QString path = Path(QStringLiteral("doc.zip"));
    ASSERT_TRUE(TestSupport::WriteTestZip(path, {{QStringLiteral("data/a.tmp"), "first", 8},
                                                 {QStringLiteral("data/b.tmp"), "second", 8}}));
    ZipReader reader;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.ExtractTo(0, Path(QStringLiteral("out")), QStringLiteral("data/a.tmp")));
    ASSERT_TRUE(QDir(Path(QStringLiteral("out"))).removeRecursively());
    ASSERT_TRUE(reader.ExtractTo(1, Path(QStringLiteral("out")), QStringLiteral("data/b.tmp")))
        << reader.Error().text.toStdString();
    EXPECT_EQ(m_temp.Read(QStringLiteral("out/data/b.tmp")), QByteArray("second"));
}

TEST_F(ZipLayerTest, ExtractingNeverWritesThroughALink)
{
    const QString path = Path(QStringLiteral("doc.zip"));
    ASSERT_TRUE(TestSupport::WriteTestZip(path, {{QStringLiteral("v.tmp"), "payload", 8}}));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("outside.txt"), "outside"));
    QDir().mkpath(Path(QStringLiteral("out")));
    ASSERT_TRUE(
        QFile::link(Path(QStringLiteral("outside.txt")), Path(QStringLiteral("out/v.tmp"))));

    ZipReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_FALSE(reader.ExtractTo(0, Path(QStringLiteral("out")), QStringLiteral("v.tmp")));
    EXPECT_EQ(reader.Error().kind, kZipSystem);
    EXPECT_EQ(reader.Error().systemCode, ELOOP);
    EXPECT_EQ(m_temp.Read(QStringLiteral("outside.txt")), QByteArray("outside"));
}

} // namespace

namespace {

// An entry of a megabyte of zeros whose headers state 1000 bytes: a bomb in miniature.
TEST_F(ZipLayerTest, NoMoreThanAnEntryStatesReachesTheReader)
{
    const QString path = Path(QStringLiteral("bomb.zip"));
    ASSERT_TRUE(TestSupport::WriteMisstatedTestZip(
        path, {{QStringLiteral("v.tmp"), QByteArray(1 << 20, '\0'), 8}}, QStringLiteral("v.tmp"),
        1000));
    ZipReader reader;
    ASSERT_TRUE(reader.Open(path));
    ZipEntryInfo info;
    ASSERT_TRUE(reader.Entry(0, info));
    EXPECT_EQ(info.size, 1000u);

    std::int64_t delivered = 0;
    EXPECT_FALSE(reader.Read(0, [&](const char*, std::int64_t size) {
        delivered += size;
        return true;
    }));
    EXPECT_EQ(reader.Error().kind, kZipDamaged);
    EXPECT_LE(delivered, 1000);

    std::int64_t asked = 0;
    EXPECT_FALSE(reader.ExtractTo(0, Path(QStringLiteral("out")), QStringLiteral("v.tmp"),
                                  [&](std::int64_t written, std::int64_t size) {
                                      asked = written + size;
                                      return true;
                                  }));
    EXPECT_EQ(reader.Error().kind, kZipDamaged);
    EXPECT_LE(asked, 1000);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out/v.tmp"))));
}

TEST_F(ZipLayerTest, AGuardStopsAnExtractionAndItsFileGoes)
{
    const QString path = Path(QStringLiteral("doc.zip"));
    ASSERT_TRUE(
        TestSupport::WriteTestZip(path, {{QStringLiteral("v.tmp"), Pattern(300000, 6), 8}}));
    ZipReader reader;
    ASSERT_TRUE(reader.Open(path));
    QList<std::int64_t> written;
    EXPECT_FALSE(reader.ExtractTo(0, Path(QStringLiteral("out")), QStringLiteral("v.tmp"),
                                  [&](std::int64_t before, std::int64_t) {
                                      written.append(before);
                                      return written.size() < 3;
                                  }));
    EXPECT_EQ(reader.Error().kind, kZipCancelled);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0], 0);
    EXPECT_GT(written[2], written[1]);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out/v.tmp"))));

    // Let through, the whole entry arrives.
    ASSERT_TRUE(reader.ExtractTo(0, Path(QStringLiteral("out")), QStringLiteral("v.tmp"),
                                 [](std::int64_t, std::int64_t) { return true; }));
    EXPECT_EQ(m_temp.Read(QStringLiteral("out/v.tmp")), Pattern(300000, 6));
}

} // namespace
