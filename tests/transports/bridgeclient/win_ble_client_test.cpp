// The bridge client over real loopback sockets against an in-process bridge: waiting for and
// pairing Acks, event frames in order, the connection retry, and refused or broken peers.
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "tests/support/bridge/fake_bridge.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/blebase/win_ble_message.h"
#include "transports/bridgeclient/win_ble_client.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using TestSupport::BridgePortsForTest;
using TestSupport::FakeBridge;
using TestSupport::WaitUntil;

// The tests count log lines holding this text, so it has to match the client's message letter for
// letter, its spelling included.
const char* const AckTimeoutText = "Failed to recevie Ack from BLE process";

// Turns each callback into one line of text, so that a test can compare the order of events of
// different kinds in a single list. The mutex lets the test poll Events() while the client adds to
// the list from another thread.
class RecordingReceiver : public IWinBLEClientEvents {
public:
    void OnDeviceFound(const DeviceDescription& device) override { Add("found " + device.name); }
    void OnDisconnected(const QString& name, std::int32_t reason) override
    {
        Add(QStringLiteral("disconnected %1 %2").arg(name).arg(reason));
    }
    // Bytes and length are recorded apart, because the frame carries a length of its own: two
    // bytes 01 02 sent with length 2 for S1 and id 7 give "data S1 7 0102 2".
    void OnData(const QString& name, std::int32_t id, const QByteArray& data,
                std::int32_t length) override
    {
        Add(QStringLiteral("data %1 %2 %3 %4").arg(name).arg(id).arg(QString::fromLatin1(data.toHex())).arg(length));
    }
    void OnError(const QString& name, std::int32_t code, std::int32_t detail) override
    {
        Add(QStringLiteral("error %1 %2 %3").arg(name).arg(code).arg(detail));
    }
    void OnDeviceLost(const QString& name, std::int32_t status) override
    {
        Add(QStringLiteral("lost %1 %2").arg(name).arg(status));
    }
    // Returns a copy made under the lock, so the caller can go through it while further events
    // arrive.
    QStringList Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Add(const QString& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events << event;
    }
    mutable std::mutex m_mutex;
    QStringList m_events;
};

QByteArray AckAll(const QByteArray&)
{
    return WinBLEMessage::EncodeAck(true);
}

// Each test picks how the bridge answers by what it passes to Connect(); tests about connecting
// itself build the two ends on their own, in the order they need.
class WinBLEClientTest : public ::testing::Test {
protected:
    // The bridge is made before the client, so there is something to connect to at the first
    // attempt. Waiting for the request socket matters because the tests send straight afterwards.
    // With a null answerer the bridge records requests and sends no Ack by itself.
    void Connect(FakeBridge::Answerer answerer)
    {
        bridge = std::make_unique<FakeBridge>(std::move(answerer));
        client = std::make_unique<WinBLEClient>(QCoreApplication::applicationPid(), &receiver);
        ASSERT_TRUE(WaitUntil([&] { return client->HasRequestSocket(); }));
    }

    // The order of these members counts: they are destroyed from the last to the first, so the
    // client goes before the bridge it talks to, the receiver it holds a pointer to and the ports.
    BridgePortsForTest ports;
    RecordingReceiver receiver;
    std::unique_ptr<FakeBridge> bridge;
    std::unique_ptr<WinBLEClient> client;
};

TEST_F(WinBLEClientTest, WithoutWaitingARequestIsTrueEvenUnanswered)
{
    Connect(nullptr);
    // With waiting off, the time-out of 0 plays no part: true says only that the request was
    // handed over, and this bridge never answers.
    EXPECT_TRUE(client->SendAndWait(WinBLEMessage::EncodeStartScan(), false, 0));
    EXPECT_TRUE(client->SendAndWait(
        WinBLEMessage::EncodeWrite("D", 1, QByteArray("ab"), 2, false), false, 0));
    // A send that does not wait can return before the bridge has read the frame, so the recorded
    // requests are polled for.
    ASSERT_TRUE(WaitUntil([&] { return bridge->Requests().size() == 2; }));
    EXPECT_EQ(bridge->Requests()[0], WinBLEMessage::EncodeStartScan());
}

TEST_F(WinBLEClientTest, AnAckAnswersTheWaitingRequest)
{
    // The Ack depends on the name in the request, so a true and a false result both have to come
    // from the bridge's answer and not from a default.
    Connect([](const QByteArray& request) {
        return WinBLEMessage::EncodeAck(WinBLEMessage::DecodeConnect(request) == "yes");
    });
    EXPECT_TRUE(client->SendAndWait(WinBLEMessage::EncodeConnect("yes"), true, 10000));
    EXPECT_FALSE(client->SendAndWait(WinBLEMessage::EncodeConnect("no"), true, 10000));
}

TEST_F(WinBLEClientTest, ATimeOutIsFalseAndLoggedOnce)
{
    Connect(nullptr);
    // The capture starts after the connection is up, so the count covers just the request that
    // times out.
    TestSupport::LogCapture log;
    EXPECT_FALSE(client->SendAndWait(WinBLEMessage::EncodeStartScan(), true, 50));
    EXPECT_EQ(log.Count(AckTimeoutText), 1);
}

TEST_F(WinBLEClientTest, ALateAckDoesNotAnswerTheNextRequest)
{
    // The first request goes unanswered until the second arrives; then the bridge sends the
    // first one's Ack (true) followed by the second's (false).
    std::atomic<int> seen{0};
    // An empty answer sends nothing, so the first request runs out its 50 ms. The second request
    // then releases both Acks in one go, the late true in front.
    Connect([&](const QByteArray&) {
        if (++seen == 1)
            return QByteArray();
        return WinBLEMessage::EncodeAck(true) + WinBLEMessage::EncodeAck(false);
    });
    EXPECT_FALSE(client->SendAndWait(WinBLEMessage::EncodeConnect("first"), true, 50));
    // The result must be the second Ack, false. A client that took the first Ack to arrive would
    // return true here.
    EXPECT_FALSE(client->SendAndWait(WinBLEMessage::EncodeConnect("second"), true, 10000));
}

// Acks carry a result but nothing that names their request, so the client has to pair them by
// itself when several threads wait at once.
TEST_F(WinBLEClientTest, ConcurrentWaitingRequestsEachGetTheirOwnAck)
{
    Connect([](const QByteArray& request) {
        return WinBLEMessage::EncodeAck(WinBLEMessage::DecodeConnect(request).startsWith("yes"));
    });
    // The threads only count mismatches; the one check is made after all of them have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Neighbouring threads expect opposite answers in the same round: for i = 0,
                // threads 0 and 2 ask for true, 1 and 3 for false. An Ack given to the wrong
                // thread therefore tends to show as a mismatch among the 80 requests.
                const bool yes = (i + t) % 2 == 0;
                const bool got = client->SendAndWait(
                    WinBLEMessage::EncodeConnect(yes ? "yes" : "no"), true, 10000);
                if (got != yes)
                    ++wrong;
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(WinBLEClientTest, DestructionReleasesAWaiterWithFalse)
{
    Connect(nullptr);
    // -1 stands for a call that has not returned, which keeps it apart from a false result, 0.
    std::atomic<int> outcome{-1};
    std::thread waiter([&] {
        // Ten minutes is far longer than the test should run, so a prompt false comes from the
        // destruction and not from the time-out.
        outcome = client->SendAndWait(WinBLEMessage::EncodeConnect("x"), true, 600000) ? 1 : 0;
    });
    // The request must have reached the bridge before the client is destroyed; otherwise the
    // thread might not yet have made its call.
    ASSERT_TRUE(WaitUntil([&] { return bridge->Requests().size() == 1; }));
    client.reset();
    waiter.join();
    EXPECT_EQ(outcome.load(), 0);
}

TEST_F(WinBLEClientTest, EventFramesInOneReadAreHandledInOrderAndAnAckBetweenWakesTheCaller)
{
    Connect(nullptr);
    std::atomic<int> outcome{-1};
    std::thread waiter([&] {
        outcome = client->SendAndWait(WinBLEMessage::EncodeStartScan(), true, 600000) ? 1 : 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return bridge->Requests().size() == 1; }));
    DeviceDescription device;
    device.name = "S1";
    // All seven frames go out in one write. The Ack sits between two events to show that it wakes
    // the waiting caller without disturbing their order, and the closing StartScan, which is a
    // request and no event, must add nothing to the list.
    bridge->Send(WinBLEMessage::EncodeDeviceFound(device) + WinBLEMessage::EncodeAck(true)
                 + WinBLEMessage::EncodeData("S1", 7, QByteArray("\x01\x02", 2), 2)
                 + WinBLEMessage::EncodeError("S1", 3, 4) + WinBLEMessage::EncodeDisconnected("S1", -1)
                 + WinBLEMessage::EncodeDeviceLost("S1", 1) + WinBLEMessage::EncodeStartScan());
    waiter.join();
    EXPECT_EQ(outcome.load(), 1);
    // The Ack comes second, so the waiter can return while the frames behind it are still being
    // handled.
    ASSERT_TRUE(WaitUntil([&] { return receiver.Events().size() == 5; }));
    EXPECT_EQ(receiver.Events(), QStringList({"found S1", "data S1 7 0102 2", "error S1 3 4",
                                              "disconnected S1 -1", "lost S1 1"}));
}

TEST_F(WinBLEClientTest, TheEventConnectionIsRetriedUntilTheBridgeListens)
{
    // No bridge exists yet, so this request can't be answered and returns false.
    client = std::make_unique<WinBLEClient>(QCoreApplication::applicationPid(), &receiver);
    EXPECT_FALSE(client->SendAndWait(WinBLEMessage::EncodeStartScan(), true, 100));
    // The bridge comes up after the client's first attempt has failed.
    bridge = std::make_unique<FakeBridge>(AckAll);
    ASSERT_TRUE(WaitUntil([&] { return client->HasRequestSocket(); }));
    EXPECT_TRUE(client->SendAndWait(WinBLEMessage::EncodeStartScan(), true, 10000));
}

TEST_F(WinBLEClientTest, AnEventListenerOfAnotherProcessIsRefused)
{
    TestSupport::LogCapture log;
    bridge = std::make_unique<FakeBridge>(AckAll);
    // The listener is this process's, not the process the client was told it started.
    client = std::make_unique<WinBLEClient>(QCoreApplication::applicationPid() + 100000, &receiver);
    // The refusal is final for this client: it reports the connection as lost, and a later request
    // that would wait up to 10 s gets false.
    ASSERT_TRUE(WaitUntil([&] { return client->IsConnectionLost(); }));
    EXPECT_FALSE(client->HasRequestSocket());
    EXPECT_FALSE(client->SendAndWait(WinBLEMessage::EncodeStartScan(), true, 10000));
    EXPECT_EQ(log.Texts().filter("refused the event connection").size(), 1);
}

TEST_F(WinBLEClientTest, ASecondRequestConnectionIsRefused)
{
    Connect(AckAll);
    TestSupport::LogCapture log;
    QTcpSocket intruder;
    intruder.connectToHost(QHostAddress(QHostAddress::LocalHost), ports.requestPort);
    // Both conditions are needed: the closed socket alone could also mean that the connection
    // failed, while the log line shows that the client turned it away.
    ASSERT_TRUE(WaitUntil([&] {
        return intruder.state() == QAbstractSocket::UnconnectedState
               && log.Texts().filter("refused a connection").size() == 1;
    }));
    // The bridge's own connection, accepted first, must go on working after the refusal.
    EXPECT_TRUE(client->SendAndWait(WinBLEMessage::EncodeStartScan(), true, 10000));
}

TEST_F(WinBLEClientTest, ARequestConnectionFromAnotherProcessIsRefused)
{
    TestSupport::LogCapture log;
    client = std::make_unique<WinBLEClient>(QCoreApplication::applicationPid(), &receiver);
    // Another local process connects to the request port before the bridge does.
    QProcess intruder;
    // A real second process is needed, because a socket opened by the test would belong to the
    // very process the client expects. Bash opens the port as descriptor 3 and reads from it,
    // ending when the client closes the connection or after 20 s.
    intruder.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1 && read -t 20 <&3").arg(ports.requestPort)});
    ASSERT_TRUE(intruder.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return log.Texts().filter("not the bridge program").size() == 1; }));
    EXPECT_FALSE(client->HasRequestSocket());
    // Refused, the intruder reads the end of its connection and may have ended already.
    ASSERT_TRUE(intruder.state() == QProcess::NotRunning || intruder.waitForFinished(30000));
    // The bridge itself is still accepted afterwards.
    bridge = std::make_unique<FakeBridge>(AckAll);
    // A refused stranger must not use up the single place for a request connection.
    ASSERT_TRUE(WaitUntil([&] { return client->HasRequestSocket(); }));
    EXPECT_TRUE(client->SendAndWait(WinBLEMessage::EncodeStartScan(), true, 10000));
}

TEST_F(WinBLEClientTest, AnUntakeableLengthClosesTheConnection)
{
    // Hex of the four bytes sent where a frame's length belongs: zero and two values the client
    // must not accept.
    const char* prefixes[] = {"00000000", "80000001", "00100001"};
    for (const char* prefix : prefixes) {
        Connect(AckAll);
        TestSupport::LogCapture log;
        // Sixteen bytes follow the prefix, so the refusal rests on the length itself and not on a
        // frame that is still incomplete.
        bridge->Send(QByteArray::fromHex(prefix) + QByteArray(16, '\x00'));
        ASSERT_TRUE(WaitUntil([&] { return client->IsConnectionLost(); })) << prefix;
        EXPECT_FALSE(client->SendAndWait(WinBLEMessage::EncodeStartScan(), true, 10000));
        EXPECT_EQ(log.Texts().filter("out of range").size(), 1) << prefix;
        // Connect() builds each new object before it releases the old one, so without these resets
        // the next round's bridge would be made while this round's still exists. The client goes
        // first, as in the fixture's own destruction.
        client.reset();
        bridge.reset();
    }
}

} // namespace
