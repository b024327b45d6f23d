// The bridge server over real loopback sockets, the test playing the main program: answers to
// every request, the scan tick, the relay of device events, and refused or broken peers.
#include "bridge/win_ble_device.h"
#include "bridge/win_ble_scanner.h"
#include "bridge/win_ble_server.h"
#include "platform/ble/ble_host.h"
#include "platform/process/loopback_peer.h"
#include "tests/bridge/test_peripheral.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "tests/support/bridge/fake_bridge.h"
#include "transports/blebase/win_ble_message.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <thread>

namespace {

using namespace BridgeTesting;

const QUuid CommandUuid = SensorCharacteristic(0, 1);
const QUuid ValueUuid = SensorCharacteristic(0, 2);

// The main program's two sockets, driven by blocking calls on the test's thread. Like the main
// program's client, it takes only this process's bridge: a connection another program makes to
// the request port is closed, and an event port some other program listens on is not used.
class MainSide {
public:
    MainSide()
    {
        const qint64 pid = QCoreApplication::applicationPid();
        if (!listener.listen(QHostAddress(QHostAddress::LocalHost), WinBLEMessage::RequestPort()))
            return;
        events.connectToHost(QHostAddress(QHostAddress::LocalHost), WinBLEMessage::EventPort());
        if (!events.waitForConnected(10000)
            || !Platform::ListenerIsProcess(pid, WinBLEMessage::EventPort()))
            return;
        QDeadlineTimer deadline(10000);
        while (!requests) {
            if (!listener.hasPendingConnections()
                && !listener.waitForNewConnection(int(deadline.remainingTime())))
                return;
            QTcpSocket* socket = listener.nextPendingConnection();
            if (Platform::ConnectionPeerIsProcess(pid, socket->localPort(), socket->peerPort()))
                requests = socket;
            else
                delete socket;
        }
        connected = true;
    }
    void Send(const QByteArray& frame)
    {
        requests->write(frame);
        requests->waitForBytesWritten(10000);
    }
    // The next frame from the bridge; empty when none comes within the time.
    QByteArray Next(int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (frames.empty()) {
            const int left = timeoutMs - int(timer.elapsed());
            if (left <= 0 || !events.waitForReadyRead(left))
                break;
            reader.Feed(events.readAll(), [this](const QByteArray& f) { frames.push_back(f); });
        }
        if (frames.empty())
            return QByteArray();
        const QByteArray frame = frames.front();
        frames.pop_front();
        return frame;
    }
    int NextAck()
    {
        const QByteArray frame = Next();
        if (WinBLEMessage::FrameId(frame) != WinBLEMessage::Ack)
            return -1;
        return WinBLEMessage::DecodeAck(frame) ? 1 : 0;
    }

    QTcpServer listener;
    QTcpSocket events;
    QTcpSocket* requests = nullptr;
    BridgeFrameReader reader;
    std::deque<QByteArray> frames;
    bool connected = false;
};

class WinBLEServerTest : public ::testing::Test {
protected:
    WinBLEServerTest()
    {
        peripheral = std::make_shared<TestPeripheral>(
            "Sensor 012-345>1", "00:00:00:00:00:01",
            QList<Platform::BleServiceModel>{{Short(0xFFF0), {{CommandUuid, 2}, {ValueUuid, 4}}}});
        second = std::make_shared<TestPeripheral>(
            "Sensor 111-222>2", "00:00:00:00:00:02",
            QList<Platform::BleServiceModel>{{Short(0xFFF0), {{CommandUuid, 2}}}});
        host = std::make_shared<Platform::SimulatedBleHost>(
            QList<std::shared_ptr<Platform::SimulatedBlePeripheral>>{peripheral, second});
        host->SetAdvertising(false);
        server = std::make_unique<WinBLEServer>(host);
        main = std::make_unique<MainSide>();
    }
    ~WinBLEServerTest() override
    {
        server.reset();
        main.reset();
    }
    // Starts the scan and lets both sensors advertise once.
    void Discover()
    {
        main->Send(WinBLEMessage::EncodeStartScan());
        ASSERT_EQ(main->NextAck(), 1);
        Platform::BleAdvertisement advertisement;
        advertisement.rssi = -60;
        advertisement.address = 2;
        advertisement.localName = "Sensor 111-222>2";
        host->Inject(advertisement);
        advertisement.address = 1;
        advertisement.localName = "Sensor 012-345>1";
        host->Inject(advertisement);
    }
    int ScanTimers()
    {
        int count = 0;
        QMetaObject::invokeMethod(server.get(), [&] {
            count = QAbstractEventDispatcher::instance()->registeredTimers(server.get()).size();
        }, Qt::BlockingQueuedConnection);
        return count;
    }

    TestSupport::BridgePortsForTest ports;
    std::shared_ptr<TestPeripheral> peripheral;
    std::shared_ptr<TestPeripheral> second;
    std::shared_ptr<Platform::SimulatedBleHost> host;
    std::unique_ptr<WinBLEServer> server;
    std::unique_ptr<MainSide> main;
};

TEST_F(WinBLEServerTest, ScanRequestsAndTheirAnswers)
{
    ASSERT_TRUE(main->connected);
    main->Send(WinBLEMessage::EncodeStartScan());
    EXPECT_EQ(main->NextAck(), 1);
    // A second start replaces the tick instead of adding one.
    main->Send(WinBLEMessage::EncodeStartScan());
    EXPECT_EQ(main->NextAck(), 1);
    EXPECT_EQ(ScanTimers(), 1);
    main->Send(WinBLEMessage::EncodeStopScan());
    EXPECT_EQ(main->NextAck(), 0);
    EXPECT_EQ(ScanTimers(), 0);
}

TEST_F(WinBLEServerTest, IdsTheBridgeDoesNotHandleAreAnsweredFalse)
{
    ASSERT_TRUE(main->connected);
    const QByteArray frames[] = {
        WinBLEMessage::EncodeAck(true),
        WinBLEMessage::EncodeDeviceFound(DeviceDescription()),
        WinBLEMessage::EncodeDisconnected("x", 0),
        WinBLEMessage::EncodeData("x", 1, "a", 1),
        WinBLEMessage::EncodeError("x", 1, 2),
        WinBLEMessage::EncodeDeviceLost("x", 1),
        QByteArray::fromHex("000000020063"), // id 99
        WinBLEMessage::EncodeSetLanguage(QString(), "eng"),
    };
    for (const QByteArray& frame : frames) {
        main->Send(frame);
        EXPECT_EQ(main->NextAck(), 0) << WinBLEMessage::FrameId(frame);
    }
}

TEST_F(WinBLEServerTest, RequestsAboutUnknownKeys)
{
    ASSERT_TRUE(main->connected);
    main->Send(WinBLEMessage::EncodeConnect("nobody"));
    EXPECT_EQ(main->NextAck(), 0);
    main->Send(WinBLEMessage::EncodeDisconnect("nobody"));
    EXPECT_EQ(main->NextAck(), 0);
    main->Send(WinBLEMessage::EncodeSetNotify("nobody", 1, true));
    EXPECT_EQ(main->NextAck(), 1);
    main->Send(WinBLEMessage::EncodeWrite("nobody", 1, "ab", 2, true));
    EXPECT_EQ(main->NextAck(), 0);
    // Without a reply wanted nothing comes back: the next answer is the Connect's.
    main->Send(WinBLEMessage::EncodeWrite("nobody", 1, "ab", 2, false));
    main->Send(WinBLEMessage::EncodeConnect("nobody"));
    EXPECT_EQ(main->NextAck(), 0);
    EXPECT_TRUE(main->Next(200).isEmpty());
}

TEST_F(WinBLEServerTest, AConnectedDeviceRelaysItsEventsAndKeepsItsReceiver)
{
    ASSERT_TRUE(main->connected);
    Discover();
    main->Send(WinBLEMessage::EncodeConnect("Sensor 012-345"));
    ASSERT_EQ(main->NextAck(), 1);
    const BleDeviceRef device = server->Scanner().FindDevice("Sensor 012-345");
    IBLEDeviceEvents* receiver = device->EventHandler();
    ASSERT_NE(receiver, nullptr);
    main->Send(WinBLEMessage::EncodeConnect("Sensor 012-345"));
    EXPECT_EQ(main->NextAck(), 1);
    EXPECT_EQ(device->EventHandler(), receiver);

    main->Send(WinBLEMessage::EncodeSetNotify("Sensor 012-345", 0x4a000002, true));
    EXPECT_EQ(main->NextAck(), 1);
    peripheral->Send(ValueUuid, QByteArray("\x05\x06", 2));
    QString name;
    std::int32_t id = 0, length = 0;
    QByteArray data;
    const QByteArray frame = main->Next();
    ASSERT_EQ(WinBLEMessage::FrameId(frame), WinBLEMessage::Data);
    WinBLEMessage::DecodeData(frame, name, id, data, length);
    EXPECT_EQ(name, "Sensor 012-345");
    EXPECT_EQ(id, 0x4a000002);
    EXPECT_EQ(data, QByteArray("\x05\x06", 2));
    EXPECT_EQ(length, 2);

    // A size field beyond the bytes writes only the bytes.
    main->Send(WinBLEMessage::EncodeWrite("Sensor 012-345", 0x4a000001, "abc", 1000, true));
    EXPECT_EQ(main->NextAck(), 1);
    ASSERT_EQ(peripheral->Writes().size(), 1);
    EXPECT_EQ(peripheral->Writes()[0].second, QByteArray("abc"));

    peripheral->DropLink();
    const QByteArray lost = main->Next();
    ASSERT_EQ(WinBLEMessage::FrameId(lost), WinBLEMessage::Disconnected);
    std::int32_t reason = 0;
    WinBLEMessage::DecodeDisconnected(lost, name, reason);
    EXPECT_EQ(reason, -1);
}

// The server goes while a connected device keeps notifying: each delivery looks the device up
// in the scanner, which must still be there until every device has gone. The moment of the
// race is not steered, so it is run a few times.
TEST_F(WinBLEServerTest, TheServerGoesWhileItsDevicesDeliver)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            main.reset();
            server = std::make_unique<WinBLEServer>(host);
            main = std::make_unique<MainSide>();
        }
        ASSERT_TRUE(main->connected);
        Discover();
        main->Send(WinBLEMessage::EncodeConnect("Sensor 012-345"));
        ASSERT_EQ(main->NextAck(), 1);
        main->Send(WinBLEMessage::EncodeSetNotify("Sensor 012-345", 0x4a000002, true));
        ASSERT_EQ(main->NextAck(), 1);
        std::atomic<bool> stop{false};
        std::atomic<int> sent{0};
        std::thread notifier([&] {
            while (!stop) {
                peripheral->Send(ValueUuid, QByteArray("\x01\x02", 2));
                ++sent;
            }
        });
        ASSERT_TRUE(TestSupport::WaitFor([&] { return sent.load() > 10; }));
        server.reset();
        stop = true;
        notifier.join();
    }
}

TEST_F(WinBLEServerTest, EachTickReportsEveryDeviceOnceSortedByKey)
{
    ASSERT_TRUE(main->connected);
    Discover();
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        const QByteArray frame = main->Next(5000);
        ASSERT_EQ(WinBLEMessage::FrameId(frame), WinBLEMessage::DeviceFound);
        DeviceDescription device;
        WinBLEMessage::DecodeDeviceFound(frame, device);
        names << device.name;
    }
    EXPECT_EQ(names, QStringList({"Sensor 012-345", "Sensor 111-222", "Sensor 012-345",
                                  "Sensor 111-222"}));
}

TEST_F(WinBLEServerTest, ASecondEventConnectionIsRefused)
{
    ASSERT_TRUE(main->connected);
    TestSupport::LogCapture log;
    QTcpSocket intruder;
    intruder.connectToHost(QHostAddress(QHostAddress::LocalHost), WinBLEMessage::EventPort());
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return intruder.state() == QAbstractSocket::UnconnectedState
               && log.Texts().filter("refused a connection").size() == 1;
    }));
    main->Send(WinBLEMessage::EncodeStartScan());
    EXPECT_EQ(main->NextAck(), 1);
}

// Nothing is sent to the bridge on the event connection. A peer that writes into it anyway
// must neither grow the bridge's memory nor keep it from serving: its bytes are dropped as they
// come. More is written than the loopback's buffers can hold, so the writes end only when the
// bridge has read the bytes.
TEST_F(WinBLEServerTest, BytesWrittenIntoTheEventConnectionAreDropped)
{
    ASSERT_TRUE(main->connected);
    const int floodBytes = 48 * 1024 * 1024;
    main->events.write(QByteArray(floodBytes, 'x'));
    QElapsedTimer writing;
    writing.start();
    while (main->events.bytesToWrite() > 0 && writing.elapsed() < 60000)
        main->events.waitForBytesWritten(1000);
    // A closed connection drops what was left to write, so it is looked at first.
    ASSERT_EQ(main->events.state(), QAbstractSocket::ConnectedState) << "closed part-way";
    ASSERT_EQ(main->events.bytesToWrite(), 0) << "the bridge stopped reading";

    qint64 held = 0;
    QMetaObject::invokeMethod(server.get(), [&] {
        for (const QTcpSocket* socket : server->findChildren<QTcpSocket*>())
            held += socket->bytesAvailable();
    }, Qt::BlockingQueuedConnection);
    EXPECT_LE(held, WinBLEMessage::SocketReadBufferBytes);

    main->Send(WinBLEMessage::EncodeStartScan());
    EXPECT_EQ(main->NextAck(), 1);
}

TEST_F(WinBLEServerTest, AnUntakeableLengthClosesTheRequestConnection)
{
    ASSERT_TRUE(main->connected);
    TestSupport::LogCapture log;
    main->Send(QByteArray::fromHex("7fffffff0001"));
    ASSERT_TRUE(main->requests->state() == QAbstractSocket::UnconnectedState
                || main->requests->waitForDisconnected(10000));
    EXPECT_EQ(log.Texts().filter("out of range").size(), 1);
}

// Another program's socket bound to the port, as another test program choosing ports for its
// own bridge would have, or as an outgoing connection's local port; true when it could be bound.
bool AnotherProgramCouldTake(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ADD_FAILURE() << "no socket to try the port with";
        return false;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// Test programs run side by side, each on bridge ports of its own. A port that stays chosen
// while nothing listens on it (the program's own ports, which the main window's client keeps
// connecting to; a test's ports before its listeners are up) must not be given to another
// program: a bridge client there, connecting to what it took for its event port, reached this
// program's request listener and was taken for the bridge. Held ports are still listened on.
TEST(BridgeTestPorts, PortsInUseAreHeldFromOtherPrograms)
{
    const quint16 programPorts[] = {WinBLEMessage::EventPort(), WinBLEMessage::RequestPort()};
    TestSupport::BridgePortsForTest test;
    for (const quint16 port : {programPorts[0], programPorts[1], test.eventPort, test.requestPort}) {
        SCOPED_TRACE(port);
        ASSERT_NE(port, 0);
        EXPECT_FALSE(AnotherProgramCouldTake(port));
        QTcpServer listener;
        EXPECT_TRUE(listener.listen(QHostAddress(QHostAddress::LocalHost), port));
    }
}

} // namespace

namespace {

// A client of the request port that floods it with small frames that get no answer (writes to
// no device) must not keep the bridge from its next request: frames are taken in place, so the
// flood costs the bridge time in proportion to its bytes.
TEST_F(WinBLEServerTest, AFloodOfSmallFramesDoesNotStallTheNextRequest)
{
    ASSERT_TRUE(main->connected);
    const QByteArray write = WinBLEMessage::EncodeWrite(QString(), 0, QByteArray(), 0, false);
    const int floodBytes = 4 * 1024 * 1024;
    QByteArray flood;
    flood.reserve(floodBytes + write.size());
    while (flood.size() < floodBytes)
        flood.append(write);
    main->requests->write(flood);
    QElapsedTimer writing;
    writing.start();
    while (main->requests->bytesToWrite() > 0 && writing.elapsed() < 60000)
        main->requests->waitForBytesWritten(1000);
    // A closed connection drops what was left to write, so it is looked at first.
    ASSERT_EQ(main->requests->state(), QAbstractSocket::ConnectedState) << "closed part-way";
    ASSERT_EQ(main->requests->bytesToWrite(), 0) << "the bridge stopped reading";

    // The whole flood has been taken, and the request after it is answered. How the reader's
    // cost grows with the bytes is pinned by counting the bytes it moves, not by a clock.
    main->Send(WinBLEMessage::EncodeStartScan());
    EXPECT_EQ(main->NextAck(), 1);
}

} // namespace

namespace {

// The bytes waiting in the bridge's own sockets to be written, read on its thread.
qint64 UnsentInTheBridge(WinBLEServer& server)
{
    qint64 unsent = 0;
    QMetaObject::invokeMethod(&server, [&] {
        for (const QTcpSocket* socket : server.findChildren<QTcpSocket*>())
            unsent += socket->bytesToWrite();
    }, Qt::BlockingQueuedConnection);
    return unsent;
}

// A main program that sends requests and never reads its replies must not grow the bridge: past
// a bound of waiting replies the bridge reads no more requests, which then wait with the peer.
// Once the peer reads, every request is answered, in order and none lost. The peer's event
// connection takes little, so the replies cannot all wait in the system's buffers.
TEST_F(WinBLEServerTest, APeerThatNeverReadsHoldsItsOwnRequests)
{
    ASSERT_TRUE(main->connected);
    main->events.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    TestSupport::LogCapture log;
    const auto held = [&] { return log.HasFragment(QStringLiteral("requests wait")); };
    const QByteArray request = WinBLEMessage::EncodeStopScan();
    const QByteArray chunk = request.repeated(64 * 1024);
    const qint64 mostRequests = 64 * 1024 * 1024 / request.size();
    qint64 sent = 0;
    while (!held() && sent < mostRequests) {
        if (main->requests->bytesToWrite() < chunk.size()) {
            main->requests->write(chunk);
            sent += chunk.size() / request.size();
        }
        main->requests->waitForBytesWritten(10);
    }
    ASSERT_TRUE(held()) << "the bridge took " << sent << " requests without their replies read";
    const qint64 bound = WinBLEServer::MostUnsentReplyBytes + 2 * WinBLEMessage::SocketReadBufferBytes;
    EXPECT_LE(UnsentInTheBridge(*server), bound);
    // Writing on does not move the bridge either.
    for (int k = 0; k < 20 && main->requests->bytesToWrite() > 0; ++k)
        main->requests->waitForBytesWritten(10);
    EXPECT_LE(UnsentInTheBridge(*server), bound);

    qint64 answered = 0;
    QElapsedTimer reading;
    reading.start();
    while (answered < sent && reading.elapsed() < 120000) {
        if (main->requests->bytesToWrite() > 0)
            main->requests->waitForBytesWritten(0);
        if (!main->events.waitForReadyRead(10))
            continue;
        main->reader.Feed(main->events.readAll(), [&](const QByteArray& frame) {
            EXPECT_EQ(WinBLEMessage::FrameId(frame), WinBLEMessage::Ack);
            ++answered;
        });
    }
    EXPECT_EQ(answered, sent);
    main->Send(WinBLEMessage::EncodeStartScan());
    EXPECT_EQ(main->NextAck(), 1);
}

// Device events are not held back like requests: a main program that leaves them unread past
// the bound is no longer listening, and is dropped rather than letting the bridge grow. A main
// program that connects afterwards is served.
TEST_F(WinBLEServerTest, AMainProgramThatLeavesDeviceEventsUnreadIsDropped)
{
    ASSERT_TRUE(main->connected);
    main->events.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    Discover();
    main->Send(WinBLEMessage::EncodeConnect("Sensor 012-345"));
    ASSERT_EQ(main->NextAck(), 1);
    main->Send(WinBLEMessage::EncodeSetNotify("Sensor 012-345", 0x4a000002, true));
    ASSERT_EQ(main->NextAck(), 1);

    TestSupport::LogCapture log;
    const auto dropped = [&] { return log.HasFragment(QStringLiteral("closed both connections")); };
    const QByteArray value(256 * 1024, '\x5a');
    const int mostValues = 4 * WinBLEServer::MostUnsentBytes / value.size();
    for (int k = 0; k < mostValues && !dropped(); ++k) {
        peripheral->Send(ValueUuid, value);
        ASSERT_LE(UnsentInTheBridge(*server), WinBLEServer::MostUnsentBytes);
    }
    ASSERT_TRUE(dropped());
    EXPECT_EQ(UnsentInTheBridge(*server), 0);
    ASSERT_TRUE(main->events.state() == QAbstractSocket::UnconnectedState ||
                main->events.waitForDisconnected(10000));

    main.reset();
    main = std::make_unique<MainSide>();
    ASSERT_TRUE(main->connected);
    main->Send(WinBLEMessage::EncodeStartScan());
    // The device the bridge still holds may report on the new connection before the answer.
    QByteArray answer = main->Next();
    while (!answer.isEmpty() && WinBLEMessage::FrameId(answer) != WinBLEMessage::Ack)
        answer = main->Next();
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_TRUE(WinBLEMessage::DecodeAck(answer));
}

} // namespace
