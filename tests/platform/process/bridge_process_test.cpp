// Starting and ending the bridge as a child process, finding stale copies by their exact
// executable, and who holds each end of a loopback connection.
#include "platform/process/bridge_process.h"
#include "platform/process/loopback_peer.h"
#include "tests/support/main/bridge_ports.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString WriteScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(BridgeProcessTest, TheChildInheritsNoneOfOurDescriptors)
{
    TestSupport::TempFolder folder;
    const int leaky = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 200);
    ASSERT_GE(leaky, 200);
    const QString report = folder.FilePath("fds.txt");
    const QString script = WriteScript(
        folder.FilePath("KeystepWinBLEServer_x64"),
        QStringLiteral("if [ -e /proc/$$/fd/%1 ]; then echo inherited; else echo clean; fi > '%2'\n")
            .arg(leaky)
            .arg(report)
            .toUtf8());
    Platform::BridgeProcess process;
    int error = -1;
    ASSERT_TRUE(process.Start(script, error));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !process.IsRunning(); }));
    QFile out(report);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll().trimmed(), QByteArray("clean"));
    ::close(leaky);
}

TEST(BridgeProcessTest, AMissingProgramFailsWithAnErrorCode)
{
    Platform::BridgeProcess process;
    int error = 0;
    EXPECT_FALSE(process.Start(QStringLiteral("/nonexistent/KeystepWinBLEServer_x64"), error));
    EXPECT_NE(error, 0);
    EXPECT_FALSE(process.IsRunning());
}

TEST(BridgeProcessTest, StaleCopiesAreFoundByTheirExactExecutableAndEnded)
{
    TestSupport::TempFolder folder;
    // exec keeps the pid, so the process's executable becomes the copied sleep program.
    const QString sleeper = folder.FilePath("KeystepWinBLEServer_x64");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
    const QString other = folder.FilePath("KeystepWinBLEServer_x64_other");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), other));
    const QString starter = WriteScript(folder.FilePath("start"),
                                        QStringLiteral("exec '%1' 600\n").arg(sleeper).toUtf8());
    const QString otherStarter = WriteScript(
        folder.FilePath("start_other"), QStringLiteral("exec '%1' 600\n").arg(other).toUtf8());
    Platform::BridgeProcess stale, unrelated;
    int error = 0;
    ASSERT_TRUE(stale.Start(starter, error));
    ASSERT_TRUE(unrelated.Start(otherStarter, error));
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Platform::FindProcessesRunning(sleeper).contains(stale.Pid()); }));
    EXPECT_FALSE(Platform::FindProcessesRunning(sleeper).contains(unrelated.Pid()));

    EXPECT_EQ(Platform::EndProcessesRunning(sleeper), 1);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !stale.IsRunning(); }));
    EXPECT_TRUE(unrelated.IsRunning());
    unrelated.End();
    EXPECT_FALSE(unrelated.IsRunning());
}

// A copy still running after its program file was rebuilt is the same program.
TEST(BridgeProcessTest, ACopyWhoseFileWasReplacedIsStillFound)
{
    TestSupport::TempFolder folder;
    const QString sleeper = folder.FilePath("KeystepWinBLEServer_x64");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
    const QString starter = WriteScript(folder.FilePath("start"),
                                        QStringLiteral("exec '%1' 600\n").arg(sleeper).toUtf8());
    Platform::BridgeProcess stale;
    int error = 0;
    ASSERT_TRUE(stale.Start(starter, error));
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return Platform::FindProcessesRunning(sleeper).contains(stale.Pid()); }));
    ASSERT_TRUE(QFile::remove(sleeper));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
    EXPECT_EQ(Platform::FindBridgeCopies(sleeper).stale, QList<qint64>({stale.Pid()}))
        << "started by us, it is ours to end";
    EXPECT_EQ(Platform::EndStaleBridgeCopies(sleeper).stale.size(), 1);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !stale.IsRunning(); }));
}

TEST(LoopbackPeerTest, TheOwnersOfBothEndsAreFound)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
    ASSERT_TRUE(client.waitForConnected(10000));
    ASSERT_TRUE(server.waitForNewConnection(10000));
    QTcpSocket* accepted = server.nextPendingConnection();
    const qint64 us = QCoreApplication::applicationPid();

    EXPECT_TRUE(Platform::ListenerIsProcess(us, server.serverPort()));
    EXPECT_TRUE(Platform::ListenerIsOurUser(server.serverPort()));
    EXPECT_TRUE(Platform::ConnectionPeerIsProcess(us, accepted->localPort(), accepted->peerPort()));
    EXPECT_TRUE(Platform::ConnectionPeerIsOurUser(accepted->localPort(), accepted->peerPort()));
    EXPECT_FALSE(Platform::ListenerIsProcess(us + 100000, server.serverPort()));
    EXPECT_FALSE(Platform::ConnectionPeerIsProcess(us + 100000, accepted->localPort(),
                                                   accepted->peerPort()));
    // Nothing listens on a port held by a socket that does not listen (a port just given back
    // could meanwhile be another program's listener).
    const TestSupport::HeldLoopbackPort held;
    ASSERT_NE(held.Port(), 0);
    EXPECT_FALSE(Platform::ListenerIsOurUser(held.Port()));
}

} // namespace
