// Leftovers of ended runs: only entries whose name carries the id of a process that has ended,
// of the kind asked for, never a link and never a folder that another run still claims.
#include "platform/leftovers.h"

#include "tests/support/ended_process.h"
#include "tests/support/temp_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Platform;

namespace {

QStringList Entries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot,
                                QDir::Name);
}

class LeftoversTest : public ::testing::Test {
protected:
    LeftoversTest()
    {
        m_live.start(QStringLiteral("cat"), QStringList());
        m_live.waitForStarted();
    }
    ~LeftoversTest() override
    {
        m_live.closeWriteChannel();
        m_live.waitForFinished();
    }

    QString Path(const QString& relative) const { return m_temp.FilePath(relative); }
    QString Root() const { return Path(QStringLiteral("root")); }
    QString InRoot(const QString& name) const { return Root() + QLatin1Char('/') + name; }

    TestSupport::TempFolder m_temp;
    // A process that runs for as long as the test does.
    QProcess m_live;
};

TEST_F(LeftoversTest, ProcessesAreRunningUntilTheyEnd)
{
    EXPECT_TRUE(ProcessRunning(QCoreApplication::applicationPid()));
    EXPECT_TRUE(ProcessRunning(m_live.processId()));
    // The first process of any system (or of a namespace) runs, though not as this user.
    EXPECT_TRUE(ProcessRunning(1));
    const qint64 ended = TestSupport::EndedProcessId();
    ASSERT_GT(ended, 0);
    EXPECT_FALSE(ProcessRunning(ended));
    EXPECT_FALSE(ProcessRunning(0));
    EXPECT_FALSE(ProcessRunning(-5));
}

TEST_F(LeftoversTest, OnlyFoldersOfEndedRunsThatNobodyClaimsGo)
{
    const qint64 ended = TestSupport::EndedProcessId();
    const qint64 other = TestSupport::EndedProcessId();
    ASSERT_GT(ended, 0);
    ASSERT_GT(other, 0);
    const QString dead = QStringLiteral("Run_%1").arg(ended);
    const QString claimed = QStringLiteral("Run_%1").arg(other);
    const QString live = QStringLiteral("Run_%1").arg(m_live.processId());
    // Inside the leftover: files, a folder, and links to what lies outside it.
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/%1/main.xml").arg(dead), "x"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/%1/data/Z_1.tmp").arg(dead), "values"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("outside/kept.txt"), "kept"));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("outside")), InRoot(dead + "/data/to_folder")));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("outside/kept.txt")), InRoot(dead + "/to_file")));
    // What is not a leftover of an ended run.
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/%1/main.xml").arg(live), "live"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/%1/main.xml").arg(claimed), "claimed"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/Run_1/main.xml"), "first process"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/Run_%1x/main.xml").arg(ended), "other name"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/Other_%1/main.xml").arg(ended), "other"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/Run_/main.xml"), "no number"));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/Run_99999999999/main.xml"), "no process id"));
    const QString file = QStringLiteral("Run_%1").arg(TestSupport::EndedProcessId());
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/") + file, "a file, not a folder"));
    const QString link = QStringLiteral("Run_%1").arg(TestSupport::EndedProcessId());
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("outside")), InRoot(link)));
    // A run in another process-id namespace may carry a number that has ended here.
    FolderClaim claim;
    ASSERT_EQ(claim.Take(InRoot(claimed)), FolderClaim::Taken);
    // This process's own number: an earlier run's (in a sandbox every run may get the same
    // one) unless this process claims it.
    const QString own = QStringLiteral("Run_%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(m_temp.Write(QStringLiteral("root/%1/main.xml").arg(own), "own"));
    FolderClaim ownClaim;
    ASSERT_EQ(ownClaim.Take(InRoot(own)), FolderClaim::Taken);

    const QStringList before = Entries(Root());
    const QRegularExpression pattern(QStringLiteral("Run_([0-9]+)"));
    EXPECT_EQ(RemoveLeftovers(Root(), pattern, LeftoverKind::Folders), QStringList{dead});
    QStringList expected = before;
    expected.removeOne(dead);
    EXPECT_EQ(Entries(Root()), expected);
    EXPECT_EQ(m_temp.Read(QStringLiteral("outside/kept.txt")), QByteArray("kept"));
    EXPECT_TRUE(QFileInfo(InRoot(link)).isSymLink());

    // Once the claim is given up, that folder is an ended run's too; files are never taken
    // for folders, nor folders for files.
    claim.Release();
    ownClaim.Release();
    EXPECT_EQ(RemoveLeftovers(Root(), pattern, LeftoverKind::Files), QStringList{file});
    QStringList released = {claimed, own};
    released.sort();
    EXPECT_EQ(RemoveLeftovers(Root(), pattern, LeftoverKind::Folders), released);
    EXPECT_EQ(m_temp.Read(QStringLiteral("root/%1/main.xml").arg(live)), QByteArray("live"));
    EXPECT_TRUE(QFileInfo(InRoot(link)).isSymLink());
}

TEST_F(LeftoversTest, AClaimIsHeldUntilReleasedAndOnlyOnARealFolder)
{
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder"))));
    ASSERT_TRUE(m_temp.Write(QStringLiteral("file"), "x"));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("folder")), Path(QStringLiteral("link"))));

    FolderClaim first;
    FolderClaim second;
    EXPECT_EQ(first.Take(Path(QStringLiteral("folder"))), FolderClaim::Taken);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(second.Take(Path(QStringLiteral("folder"))), FolderClaim::HeldByAnother);
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_EQ(second.Take(Path(QStringLiteral("folder"))), FolderClaim::Taken);
    for (const char* name : {"file", "link", "missing"}) {
        SCOPED_TRACE(name);
        FolderClaim claim;
        EXPECT_EQ(claim.Take(Path(QString::fromLatin1(name))), FolderClaim::NotClaimable);
        EXPECT_FALSE(claim.IsHeld());
    }
}

} // namespace
