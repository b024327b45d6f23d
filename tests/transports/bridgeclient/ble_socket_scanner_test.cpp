// The bridge scanner and its devices against an in-process bridge: listing reported devices,
// scans, staleness, requests of the devices, event routing and destruction.
#include "tests/support/fake_clock.h"
#include "tests/support/wait.h"
#include "tests/support/bridge/fake_bridge.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/blebase/win_ble_message.h"
#include "transports/bridgeclient/ble_socket_scanner.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using TestSupport::BridgePortsForTest;
using TestSupport::FakeBridge;
using TestSupport::WaitUntil;

DeviceDescription Report(const QString& name, int rssi = -60)
{
    DeviceDescription device;
    device.name = name;
    device.kind = 1025;
    device.averageRssi = rssi;
    return device;
}

// Answers Connect true, Disconnect false, SetNotify true; Write never.
QByteArray ScriptedBridge(const QByteArray& request)
{
    switch (WinBLEMessage::FrameId(request)) {
    case WinBLEMessage::Disconnect:
        return WinBLEMessage::EncodeAck(false);
    case WinBLEMessage::Write:
        return QByteArray();
    default:
        return WinBLEMessage::EncodeAck(true);
    }
}

class Listener : public IBLEDeviceEvents {
public:
    explicit Listener(IBLEDevice* device) : m_device(device) {}
    void OnData(std::uint32_t id, const std::uint8_t* data, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events << QStringLiteral("data %1 %2").arg(id).arg(
            QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), length).toHex()));
    }
    void OnDeviceLost(int code, int detail) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events << QStringLiteral("lost %1 %2").arg(code).arg(detail);
    }
    void OnError(int code, int detail) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events << QStringLiteral("error %1 %2").arg(code).arg(detail);
    }
    void OnDisconnected(int reason) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events << QStringLiteral("disconnected %1 connected=%2")
                      .arg(reason)
                      .arg(m_device->IsConnected() ? 1 : 0);
    }
    QStringList Events() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    mutable std::mutex mutex;
    QStringList events;

private:
    IBLEDevice* m_device;
};

class BLESocketScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridge = std::make_unique<FakeBridge>(ScriptedBridge);
        scanner = std::make_unique<BLESocketScanner>(QCoreApplication::applicationPid());
        ASSERT_TRUE(WaitUntil([&] { return scanner->Client()->HasRequestSocket(); }));
    }
    void Found(const QString& name, int rssi = -60)
    {
        const int before = scanner->DeviceCount();
        bridge->Send(WinBLEMessage::EncodeDeviceFound(Report(name, rssi)));
        WaitUntil([&] { return scanner->DeviceCount() > before; }, 2000);
    }
    QStringList Listed()
    {
        QList<DeviceDescription> list;
        scanner->UpdateDeviceList(list);
        QStringList names;
        for (const DeviceDescription& device : list)
            names << device.name;
        return names;
    }
    std::vector<int> RequestIds() const
    {
        std::vector<int> ids;
        for (const QByteArray& frame : bridge->Requests())
            ids.push_back(WinBLEMessage::FrameId(frame));
        return ids;
    }

    BridgePortsForTest ports;
    std::unique_ptr<FakeBridge> bridge;
    std::unique_ptr<BLESocketScanner> scanner;
};

TEST_F(BLESocketScannerTest, RepeatedReportsOfANameMakeOneDevice)
{
    bridge->Send(WinBLEMessage::EncodeDeviceFound(Report("S1", -50))
                 + WinBLEMessage::EncodeDeviceFound(Report("S1", -90))
                 + WinBLEMessage::EncodeDeviceFound(Report("S0", -70)));
    ASSERT_TRUE(WaitUntil([&] { return scanner->DeviceCount() == 2; }));
    QList<DeviceDescription> list;
    list << Report("S00");
    scanner->UpdateDeviceList(list);
    ASSERT_EQ(list.size(), 3);
    // Appended to what the caller had, the whole list sorted by name.
    EXPECT_EQ(list[0].name, "S0");
    EXPECT_EQ(list[1].name, "S00");
    EXPECT_EQ(list[2].name, "S1");
    // The first report's RSSI stands.
    EXPECT_EQ(list[2].averageRssi, -50);
    EXPECT_EQ(list[2].kind, 1025);
    EXPECT_FALSE(list[2].connected);
}

TEST_F(BLESocketScannerTest, StartScanKeepsOnlyConnectedDevices)
{
    Found("A");
    Found("B");
    const BleDeviceRef b = scanner->FindDevice("B");
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->Connect(5000));
    scanner->StartScan();
    EXPECT_EQ(Listed(), QStringList({"B"}));
    EXPECT_FALSE(scanner->IsScanning());
    EXPECT_EQ(WinBLEMessage::FrameId(bridge->Requests().back()), WinBLEMessage::StartScan);
}

// The devices a fresh scan dropped were on the list the user chose from until the bridge's next
// report: a search for one of them waits for that report, and gets the reported device.
TEST_F(BLESocketScannerTest, ADeviceAFreshScanDroppedIsFoundOnceTheBridgeReportsItAgain)
{
    TestSupport::FakeClock clock;
    Found("A");
    scanner->StartScan();
    ASSERT_EQ(scanner->DeviceCount(), 0);
    // The bridge reports it only once the search has missed it and is under way.
    std::thread report;
    clock.CallOnNextRead([&] {
        report = std::thread(
            [&] { bridge->Send(WinBLEMessage::EncodeDeviceFound(Report("A", -40))); });
    });
    const BleDeviceRef device = scanner->FindOfferedDevice("A", 60000);
    ASSERT_TRUE(report.joinable()) << "the search never looked at the time";
    report.join();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->name, QStringLiteral("A"));
    EXPECT_TRUE(device->claimed);
    EXPECT_EQ(device->AverageRssi(), -40);
}

TEST_F(BLESocketScannerTest, DevicesGoStaleAfterFifteenSecondsUnlessConnectedOrClaimed)
{
    TestSupport::FakeClock clock;
    Found("A");
    Found("B");
    Found("C");
    scanner->FindDevice("C");
    clock.Advance(15000);
    EXPECT_EQ(Listed(), QStringList({"A", "B", "C"}));
    clock.Advance(1);
    EXPECT_EQ(Listed(), QStringList({"C"}));
}

// The bridge ends while the user looks at its devices: none of them can be reached any more,
// and none is offered, at once rather than when it would have gone stale.
TEST_F(BLESocketScannerTest, ABridgeThatHasEndedListsNoDevice)
{
    Found("A");
    Found("B");
    ASSERT_EQ(Listed(), QStringList({"A", "B"}));
    bridge.reset();
    ASSERT_TRUE(WaitUntil([&] { return scanner->State() != BleBridgeState::Serving; }));
    EXPECT_EQ(Listed(), QStringList());
}

TEST_F(BLESocketScannerTest, DeviceRequestsAndTheirAnswers)
{
    Found("A");
    const BleDeviceRef device = scanner->FindDevice("A");
    const std::uint8_t bytes[] = {1, 2, 3};
    // Not connected: nothing is sent.
    EXPECT_FALSE(device->SendData(7, bytes, 3, true));
    EXPECT_TRUE(device->Connect(5000));
    EXPECT_TRUE(device->SetNotify(0x4a000102, true));
    EXPECT_TRUE(device->SendData(7, bytes, 3, true));
    // The bridge answers false; Disconnect is true all the same.
    EXPECT_TRUE(device->Disconnect());
    EXPECT_FALSE(device->IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return bridge->Requests().size() == 4; }));
    EXPECT_EQ(RequestIds(), std::vector<int>({WinBLEMessage::Connect, WinBLEMessage::SetNotify,
                                              WinBLEMessage::Write, WinBLEMessage::Disconnect}));
    QString name;
    std::int32_t id = 0, length = 0;
    QByteArray data;
    bool reply = true;
    WinBLEMessage::DecodeWrite(bridge->Requests()[2], name, id, data, length, reply);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(id, 7);
    EXPECT_EQ(data, QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(length, 3);
    EXPECT_FALSE(reply);
}

TEST_F(BLESocketScannerTest, EventsReachTheNamedDevicesListener)
{
    Found("A");
    const BleDeviceRef device = scanner->FindDevice("A");
    ASSERT_TRUE(device->Connect(5000));
    Listener listener(device.get());
    device->SetEventHandler(&listener);
    // A length beyond the bytes hands on only the bytes; unknown names are dropped.
    bridge->Send(WinBLEMessage::EncodeData("A", 9, QByteArray("\x0a\x0b", 2), 1000)
                 + WinBLEMessage::EncodeData("Z", 9, QByteArray("\x0c", 1), 1)
                 + WinBLEMessage::EncodeError("A", 3, 4) + WinBLEMessage::EncodeDeviceLost("A", 1)
                 + WinBLEMessage::EncodeDisconnected("A", -1));
    ASSERT_TRUE(WaitUntil([&] { return listener.Events().size() == 4; }));
    EXPECT_EQ(listener.Events(), QStringList({"data 9 0a0b", "error 3 4", "lost 1 0",
                                              "disconnected -1 connected=0"}));
    EXPECT_FALSE(device->IsConnected());
    device->SetEventHandler(nullptr);
}

TEST_F(BLESocketScannerTest, DestructionDoesNotWaitForABridgeThatHasGone)
{
    Found("A");
    Found("B");
    ASSERT_TRUE(scanner->FindDevice("A")->Connect(5000));
    const std::size_t before = bridge->Requests().size();
    // With the bridge gone, each Disconnect would otherwise wait its full 50 s.
    bridge.reset();
    std::atomic<bool> done{false};
    std::thread destroyer([&] {
        scanner.reset();
        done = true;
    });
    const bool finished = WaitUntil([&] { return done.load(); }, 30000);
    destroyer.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(before, 1u);
}

TEST_F(BLESocketScannerTest, DestructionDisconnectsEveryListedDevice)
{
    Found("A");
    Found("B");
    scanner.reset();
    EXPECT_EQ(RequestIds(), std::vector<int>({WinBLEMessage::Disconnect, WinBLEMessage::Disconnect}));
    EXPECT_EQ(WinBLEMessage::DecodeDisconnect(bridge->Requests()[0]), "B");
}

TEST_F(BLESocketScannerTest, TheBridgeScannerIsSearchedFirst)
{
    const std::vector<BleScannerRef> order = BleScannerList::InSearchOrder();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front().get(), scanner.get());
}

} // namespace

namespace {

// The process-wide scanner is made on first use, once, even where no bridge program can start.
TEST(BleSocketScannerInstanceTest, FirstUseMakesTheOneScanner)
{
    BridgePortsForTest ports;
    BLESocketScanner::SetServerPath(QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/no-such-bridge-program"));
    BLESocketScanner* first = BLESocketScanner::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BLESocketScanner::Instance(), first);
    EXPECT_EQ(first->ServerPid(), 0) << "nothing runs without the program";
    BLESocketScanner::DeleteInstance();
    BLESocketScanner::SetServerPath(QString());
}

} // namespace
