// The sensor protocol's transport core: connection set-up with notification and packet-size
// negotiation, the command exchange and its waits, dispatch of events, and the link's end.
#include "tests/support/log_capture.h"
#include "tests/transports/ble/ble_driver_fixture.h"

#include <thread>

namespace {

using namespace BleDriverTesting;
using TestSupport::LogCapture;

TEST_F(BleDriverTest, LargePacketsNegotiatedWithoutConnectionInfo)
{
    LogCapture log;
    ConnectLarge();
    EXPECT_EQ(driver->RecvPacketSize(), 140);
    EXPECT_TRUE(driver->LargePackets());
    EXPECT_TRUE(device->claimed);
    EXPECT_EQ(device->EventHandler(), driver.get());
    EXPECT_EQ(driver->DeviceKind(), 1025);
    EXPECT_EQ(driver->Name(), QStringLiteral("Sensor 012-345"));
    EXPECT_TRUE(log.Has(QStringLiteral("BLE Packet Size: 140")));
    EXPECT_FALSE(log.Has(QStringLiteral("BLE Packet Size: Default(20)")));
    // Every channel's samples and events, after the device's own responses.
    EXPECT_EQ(device->NotifyRequests(),
              (QList<std::uint32_t>{0x4A000003, 0x4A000104, 0x4A000103, 0x4A000204, 0x4A000203,
                                    0x4A000304, 0x4A000303, 0x4A000404, 0x4A000403}));
}

TEST_F(BleDriverTest, ShortTestAnswerLetsConnectionInfoDecide)
{
    LogCapture log;
    device->ExpectWrite(Id(0, 2), Bytes({72, 140}), {Response(72, 0, QByteArray(136, '\0'))});
    // Long form: connected, uid 0x030201, receive 100, send 60, interval 40 units (50 ms).
    device->ExpectWrite(Id(0, 2), Bytes({39}),
                        {Response(39, 0, Bytes({1, 1, 2, 3, 100, 60, 40, 0, 0, 0}))});
    ASSERT_TRUE(driver->Connect(QStringLiteral("Sensor 012-345")));
    EXPECT_EQ(driver->SendPacketSize(), 60);
    EXPECT_EQ(driver->RecvPacketSize(), 100);
    EXPECT_TRUE(driver->LargePackets());
    EXPECT_TRUE(log.Has(QStringLiteral("BLE Packet Size: send=60, recv=100, interval=50")));
    EXPECT_FALSE(log.Has(QStringLiteral("BLE Packet Size: Default(20)")));
}

TEST_F(BleDriverTest, NeitherAnswerLeavesTheDefault)
{
    LogCapture log;
    ConnectSmall();
    EXPECT_EQ(driver->RecvPacketSize(), 20);
    EXPECT_FALSE(driver->LargePackets());
    EXPECT_TRUE(log.Has(QStringLiteral("BLE Packet Size: Default(20)")));
}

struct SizeCase {
    int send;
    int recv;
    int usedSend;
    int usedRecv;
    bool logged;
};

TEST(BleDriverPacketSizeTest, SizesBelowTwentyCountAsTwenty)
{
    const SizeCase cases[] = {
        {0, 0, 20, 20, true},    {2, 19, 20, 20, true},     {19, 140, 20, 140, true},
        {20, 20, 20, 20, false}, {60, 100, 60, 100, false}, {255, 255, 255, 255, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "send " << c.send << " recv " << c.recv);
        TestScanner scanner;
        auto* device = new ScriptedBleDevice(QStringLiteral("Sensor 012-345"));
        scanner.AddDevice(device);
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
        {
            LogCapture log;
            VarnicBLEDriver driver;
            device->ExpectWrite(Id(0, 2), Bytes({72, 140}), {Response(72, 5)});
            device->ExpectWrite(Id(0, 2), Bytes({39}),
                                {Response(39, 0, Bytes({1, 0, 0, 0, c.recv, c.send, 8, 0, 0, 0}))});
            ASSERT_TRUE(driver.Connect(QStringLiteral("Sensor 012-345")));
            EXPECT_EQ(driver.SendPacketSize(), c.usedSend);
            EXPECT_EQ(driver.RecvPacketSize(), c.usedRecv);
            EXPECT_EQ(log.HasFragment(QStringLiteral("using at least 20")), c.logged);

            // A command's payload is cut to what one packet carries, never below 19 bytes.
            const QByteArray payload(300, '\x07');
            const int carried = std::min(c.usedSend - 1, payload.size());
            device->ExpectWrite(Id(0, 2), Bytes({24}) + payload.left(carried));
            EXPECT_TRUE(driver.SendCommand(0, 24, payload.constData(), payload.size(), false, 0));
            device->WaitDelivered();
            device->VerifyAllConsumed();
        }
        BleScannerList::Remove(&scanner);
    }
}

TEST_F(BleDriverTest, ThirtyBytePayloadSendsNineteenAtTwenty)
{
    ConnectSmall();
    const QByteArray payload(30, '\x11');
    device->ExpectWrite(Id(2, 2), Bytes({20}) + payload.left(19));
    EXPECT_TRUE(driver->SendCommand(2, 20, payload.constData(), payload.size(), false, 0));
}

TEST_F(BleDriverTest, NotificationRefusalStopsAtTheChannelThatRefuses)
{
    LogCapture log;
    device->RefuseNotify(0x4A000304);
    ConnectLarge();
    EXPECT_EQ(device->NotifyRequests(), (QList<std::uint32_t>{0x4A000003, 0x4A000104, 0x4A000103,
                                                              0x4A000204, 0x4A000203, 0x4A000304}));
    EXPECT_FALSE(log.HasFragment(QStringLiteral("could not enable")));
}

TEST_F(BleDriverTest, NoChannelEnabledIsLoggedButConnectionStands)
{
    LogCapture log;
    device->RefuseNotify(0x4A000003);
    ConnectLarge();
    EXPECT_TRUE(log.Has(QStringLiteral("VarnicBLEDriver could not enable sensor notifications")));
    EXPECT_TRUE(driver->IsConnected());
}

TEST_F(BleDriverTest, ConnectFailures)
{
    LogCapture log;
    EXPECT_FALSE(driver->Connect(QString()));
    EXPECT_FALSE(driver->Connect(QStringLiteral("Nobody 000-000")));
    EXPECT_TRUE(
        log.Has(QStringLiteral("VarnicBLEDriver failed to find BLE device for Nobody 000-000")));

    device->SetConnectResult(false);
    EXPECT_FALSE(driver->Connect(QStringLiteral("Sensor 012-345")));
    EXPECT_TRUE(log.Has(QStringLiteral("VarnicBLEDriver failed to connect to Sensor 012-345")));
    EXPECT_FALSE(device->claimed);
    EXPECT_EQ(device->EventHandler(), nullptr);
    EXPECT_FALSE(driver->IsConnected());
    EXPECT_FALSE(driver->SendNoOp());
}

// A scan started afresh lets go of the devices it listed, and the user's list still shows
// them until the scan reports them again: a connect to one in that gap waits for the report.
TEST_F(BleDriverTest, ADeviceTheScanLetGoOfIsConnectedOnceTheScanReportsItAgain)
{
    // Reports the device again on another thread, once a search has missed it.
    class RelistingScanner : public TestScanner {
    public:
        ~RelistingScanner() override
        {
            if (m_reporter.joinable())
                m_reporter.join();
        }
        void RelistOnMiss(IBLEDevice* device) { m_fresh = device; }
        BleDeviceRef FindDevice(const QString& name) override
        {
            BleDeviceRef found = TestScanner::FindDevice(name);
            if (!found && m_fresh && !m_reporter.joinable())
                m_reporter = std::thread([this] { AddDevice(m_fresh); });
            return found;
        }

    private:
        IBLEDevice* m_fresh = nullptr;
        std::thread m_reporter;
    };

    const QString name = QStringLiteral("Sensor 012-345");
    BleScannerList::Remove(&scanner);
    RelistingScanner scanning;
    BleScannerList::Add(&scanning, BleScannerList::BridgeRank);
    scanning.AddDevice(new ScriptedBleDevice(name));
    scanning.LetGoOfAll();
    auto* fresh = new ScriptedBleDevice(name);
    scanning.RelistOnMiss(fresh);
    ScriptedBleDevice* const listedBefore = device;
    device = fresh;

    LogCapture log;
    ConnectLarge();
    EXPECT_EQ(fresh->ConnectCount(), 1);
    EXPECT_TRUE(fresh->claimed);
    EXPECT_FALSE(log.HasFragment(QStringLiteral("failed to find")));
    fresh->WaitDelivered();
    fresh->VerifyAllConsumed();
    driver.reset();
    BleScannerList::Remove(&scanning);
    BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
    device = listedBefore;
}

TEST_F(BleDriverTest, BridgeScannerIsSearchedBeforeTheDongle)
{
    TestScanner dongle;
    auto* other = new ScriptedBleDevice(QStringLiteral("Sensor 012-345"));
    dongle.AddDevice(other);
    BleScannerList::Add(&dongle, BleScannerList::DongleRank);
    ConnectLarge();
    EXPECT_EQ(other->ConnectCount(), 0);
    EXPECT_EQ(device->ConnectCount(), 1);
    BleScannerList::Remove(&dongle);
}

TEST_F(BleDriverTest, ResponseForAnotherCommandDoesNotEndTheWait)
{
    ConnectLarge();
    LogCapture log;
    device->ExpectWrite(Id(0, 2), Bytes({21}), {Response(39, 0, Bytes({1, 2, 'x', 0}))});
    int major = -1, minor = -1;
    QString text;
    EXPECT_FALSE(driver->GetFirmwareVersion(major, minor, text));
    EXPECT_TRUE(log.Has(QStringLiteral("Error -1 while getting firmware version")));
    EXPECT_EQ(major, -1);
}

TEST_F(BleDriverTest, ShortAndOverlongResponsesEndTheWaitWithoutData)
{
    ConnectLarge();
    // Three bytes: success, no data.
    device->ExpectWrite(Id(0, 2), Bytes({56, 1}), {Response(56, 0)});
    EXPECT_TRUE(driver->SendCommand(0, 56, Bytes({1}).constData(), 1, true, 1000));
    // 144 bytes: accepted, but carries no data, so the port number is missing.
    device->ExpectWrite(Id(0, 2), Bytes({43, 2}), {Response(43, 0, QByteArray(141, '\x09'))});
    EXPECT_EQ(driver->SetAccessoryPort(2), -1);
    // 143 bytes is the longest that carries data.
    device->ExpectWrite(Id(0, 2), Bytes({43, 2}), {Response(43, 0, QByteArray(140, '\x09'))});
    EXPECT_EQ(driver->SetAccessoryPort(2), 9);
    // Two bytes cannot name a command: dropped, the wait runs out.
    device->ExpectWrite(Id(0, 2), Bytes({43, 3}), {{Id(0, 3), Bytes({192, 0})}});
    EXPECT_EQ(driver->SetAccessoryPort(3), -1);
}

TEST_F(BleDriverTest, EventsReachTheReceiverWhenWhole)
{
    driver->SetEventHandler(&receiver);
    ConnectLarge();
    device->Inject(Id(3, 3), Bytes({130, 0x34, 0x12}));
    device->Inject(Id(3, 3), Bytes({130, 0x34}));
    device->Inject(Id(0, 3), Bytes({130, 0x34, 0x12}));
    device->Inject(Id(0, 3), Bytes({133, 0xE8, 0x0F, 80, 0, 0x05}));
    device->Inject(Id(0, 3), Bytes({133, 0xE8, 0x0F, 80, 0}));
    device->Inject(Id(0, 3), Bytes({136, 1}));
    device->Inject(Id(0, 3), Bytes({131, 7}));
    device->Inject(Id(0, 3), Bytes({131}));
    device->Inject(0x2A370000u | 0x0003, Bytes({130, 1, 1}));
    ASSERT_TRUE(device->WaitDelivered());
    EXPECT_EQ(
        receiver.Events(),
        (QStringList{QStringLiteral("sensor 2 0x1234"), QStringLiteral("battery 4072 80 0 1 1"),
                     QStringLiteral("accessory 1"), QStringLiteral("error 0 7")}));
}

TEST_F(BleDriverTest, DisconnectionReleasesTheDeviceBeforeTheReceiverHears)
{
    watched = device;
    driver->SetEventHandler(&receiver);
    ConnectLarge();
    ASSERT_TRUE(device->claimed);
    device->InjectDisconnect(19);
    ASSERT_TRUE(device->WaitDelivered());
    EXPECT_EQ(receiver.Events(), QStringList{QStringLiteral("disconnected 19 claimed 0")});
    EXPECT_EQ(device->EventHandler(), nullptr);
    EXPECT_FALSE(driver->IsConnected());
    EXPECT_EQ(driver->DeviceKind(), 0);

    driver.reset();
    EXPECT_EQ(receiver.Events().last(), QStringLiteral("removed"));
}

TEST_F(BleDriverTest, DestructionLetsGoOfTheDevice)
{
    ConnectLarge();
    driver.reset();
    EXPECT_FALSE(device->claimed);
    EXPECT_EQ(device->EventHandler(), nullptr);
}

TEST_F(BleDriverTest, RefusedWriteFailsTheCommand)
{
    ConnectLarge();
    LogCapture log;
    device->RefuseWrites(Id(0, 2));
    EXPECT_FALSE(driver->SendNoOp());
    EXPECT_TRUE(
        log.Has(QStringLiteral("Failed to send generic data: ch=0, gcmd=0, size=1, needResp=0")));
}

} // namespace
