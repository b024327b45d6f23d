// A Bluetooth LE sensor behind the USB bridge: the bulk framing both ways, the end of the
// receive thread, and the protocol driver switching the bridge's path on and off.
#include "tests/support/scripted_usb.h"
#include "tests/support/wait.h"
#include "transports/ble/ble_usb_driver.h"
#include "transports/ble/sensor_protocol.h"
#include "transports/ble/usb_ble_device.h"
#include "transports/ble/varnic_ble_driver.h"
#include "transports/win_usb_driver.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace UsbBleDeviceTests {

using TestSupport::ScriptedUsb;
using TestSupport::ScriptedUsbDevice;
using TestSupport::ScriptedUsbExchange;

constexpr quint16 kBridgeProduct = 0x0031;

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

class RecordingDeviceEvents : public IBLEDeviceEvents {
public:
    void OnData(std::uint32_t id, const std::uint8_t* data, int length) override
    {
        Add(QStringLiteral("data %1 %2 %3")
                .arg(id, 8, 16, QLatin1Char('0'))
                .arg(length)
                .arg(length > 0
                         ? QString::fromLatin1(
                               QByteArray(reinterpret_cast<const char*>(data), length).toHex())
                         : QString()));
    }
    void OnDeviceLost(int code, int detail) override
    {
        Add(QStringLiteral("lost %1 %2").arg(code).arg(detail));
    }
    void OnError(int code, int detail) override
    {
        Add(QStringLiteral("error %1 %2").arg(code, 0, 16).arg(detail));
    }
    QStringList Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Add(const QString& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.append(event);
    }
    mutable std::mutex m_mutex;
    QStringList m_events;
};

class UsbBleDeviceTest : public ::testing::Test {
protected:
    UsbBleDeviceTest()
    {
        bridgeDevice = usb.Plug(0x0945, kBridgeProduct);
        manager.Enumerate(nullptr);
        std::vector<UsbDriver*> drivers;
        manager.ListDrivers(drivers, -1);
        bridge = drivers.empty() ? nullptr : drivers.front();
    }

    // The bridge is told it is let go when a wrapper ends.
    void ExpectRelease() { bridgeDevice->ExpectControlOut(0xFB, 0, 0x3300, QByteArray()); }

    ScriptedUsb usb;
    std::shared_ptr<ScriptedUsbDevice> bridgeDevice;
    WinUsbDriverMgr manager;
    UsbDriver* bridge = nullptr;
    RecordingDeviceEvents events;
};

TEST_F(UsbBleDeviceTest, WritesCarryTheCharacteristicAndAtMost62Bytes)
{
    ASSERT_TRUE(bridge);
    USBBLEDevice device;
    device.SetEventHandler(&events);
    device.Attach(bridge);
    EXPECT_EQ(device.kind, kBridgeProduct);
    EXPECT_TRUE(device.IsConnected());
    QByteArray data(100, '\0');
    for (int i = 0; i < 100; ++i)
        data[i] = char(i);
    bridgeDevice->ExpectBulkOut(0x03, Bytes({0x01, 0x02}) + data.left(62));
    EXPECT_TRUE(device.SendData(0x4A000102, reinterpret_cast<const std::uint8_t*>(data.constData()),
                                100, false));
    bridgeDevice->ExpectBulkOut(0x03, Bytes({0x82, 0x04, 20}));
    EXPECT_TRUE(device.RecvDataReq(0x4A000204, 20));

    ScriptedUsbExchange refused;
    refused.control = false;
    refused.endpoint = 0x03;
    refused.sent = Bytes({0x00, 0x02, 0x07});
    refused.succeeds = false;
    bridgeDevice->Expect(refused);
    const std::uint8_t stop = 7;
    EXPECT_FALSE(device.SendData(0x4A000002, &stop, 1, false));
    EXPECT_EQ(events.Events(), QStringList{QStringLiteral("error 4a000002 -1")});
    ExpectRelease();
}

// A bridge whose bulk read is cancelled only by a cancel that comes while it waits: the first
// cancel is taken to have come before the read began, as a letting go can race the read.
class LateReadBridge : public UsbDriver {
public:
    bool VendorRequestOut(quint8, quint16, quint16, const void*, int) override { return true; }
    bool ResetPipe(quint8) override { return true; }
    bool BulkRead(quint8, void*, int, int*) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        reading = true;
        changed.notify_all();
        // A real read would wait for ever; the bound only keeps a broken letting go from
        // hanging the test.
        changed.wait_for(lock, std::chrono::seconds(5), [this] { return aborts >= 2; });
        return false;
    }
    bool AbortPipe(quint8) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++aborts;
        changed.notify_all();
        return true;
    }
    void WaitUntilReading()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return reading; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    int aborts = 0;
};

TEST(UsbBleDeviceLettingGo, ACancelThatMissesTheReadIsRepeatedUntilTheReceiverEnds)
{
    LateReadBridge bridge;
    RecordingDeviceEvents events;
    {
        USBBLEDevice device;
        device.SetEventHandler(&events);
        device.Attach(&bridge);
        bridge.WaitUntilReading();
    }
    std::lock_guard<std::mutex> lock(bridge.mutex);
    EXPECT_GE(bridge.aborts, 2);
    EXPECT_TRUE(events.Events().isEmpty()) << "a read cancelled while letting go loses no device";
}

// A bridge whose reads wait until cancelled and whose writes can be held until the test lets
// them end (refused).
class HeldWriteBridge : public UsbDriver {
public:
    bool VendorRequestOut(quint8, quint16, quint16, const void*, int) override { return true; }
    bool ResetPipe(quint8) override { return true; }
    bool BulkRead(quint8, void*, int, int*) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int seen = aborts;
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return aborts != seen; });
        return false;
    }
    bool AbortPipe(quint8) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++aborts;
        changed.notify_all();
        return true;
    }
    bool BulkWrite(quint8, const void*, int, int*) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++writing;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
        --writing;
        return false;
    }
    void WaitUntilWriting()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return writing > 0; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int aborts = 0;
    int writing = 0;
    bool released = false;
};

// The USB device leaves while an acknowledgement is being written through the bridge on the
// transport's thread: letting the bridge go must wait for that write, since the wrapper it runs
// in, and the bridge itself, are gone once it returns.
TEST(UsbBleDeviceLettingGo, TheBridgeGoesOnlyAfterAWriteUnderWay)
{
    HeldWriteBridge bridge;
    VarnicBLEDriver driver;
    driver.SetUsbBridge(&bridge);
    std::thread writer([&] {
        const std::uint8_t ack[5] = {};
        driver.SendPacket(1, SensorProtocol::AckChar, ack, 5, false);
    });
    bridge.WaitUntilWriting();
    std::promise<void> letGo;
    std::future<void> done = letGo.get_future();
    std::thread remover([&] {
        driver.SetUsbBridge(nullptr);
        letGo.set_value();
    });
    // A generous bound: the fault is a letting go that does not wait at all.
    const bool returnedDuringWrite =
        done.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    // The refused write is reported through the wrapper.
    bridge.Release();
    writer.join();
    remover.join();
    EXPECT_FALSE(returnedDuringWrite);
    EXPECT_EQ(driver.UsbBridge(), nullptr);
}

TEST_F(UsbBleDeviceTest, ReadsShorterThanThreeBytesAreIgnored)
{
    ASSERT_TRUE(bridge);
    USBBLEDevice device;
    device.SetEventHandler(&events);
    for (const QByteArray& packet :
         {Bytes({0x01}), Bytes({0x01, 0x03}), QByteArray(), Bytes({0x01, 0x03, 0xC0, 0x00, 0x27})})
        bridgeDevice->ExpectBulkIn(0x82, packet);
    device.Attach(bridge);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !events.Events().isEmpty(); }));
    ExpectRelease();
    device.Attach(nullptr);
    EXPECT_EQ(events.Events(), QStringList{QStringLiteral("data 4a000103 3 c00027")});
    EXPECT_FALSE(device.IsConnected());
}

TEST_F(UsbBleDeviceTest, AFailingReadReportsTheDeviceLostOnce)
{
    ASSERT_TRUE(bridge);
    USBBLEDevice device;
    device.SetEventHandler(&events);
    ScriptedUsbExchange failing;
    failing.control = false;
    failing.endpoint = 0x82;
    failing.succeeds = false;
    bridgeDevice->Expect(failing);
    device.Attach(bridge);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !events.Events().isEmpty(); }));
    // The thread has ended: nothing reads any more.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return bridgeDevice->WaitingReads(0x82) == 0; }));
    ExpectRelease();
    device.Attach(nullptr);
    EXPECT_EQ(events.Events(), QStringList{QStringLiteral("lost -1 0")});
}

TEST_F(UsbBleDeviceTest, TheDriverSwitchesTheBridgePathOnAndOff)
{
    ASSERT_TRUE(bridge);
    VarnicBLEDriver driver;
    bridgeDevice->ExpectControlOut(0xFB, 0, 0x3500, QByteArray());
    driver.SetUsbBridge(bridge);
    EXPECT_EQ(driver.UsbBridge(), bridge);
    EXPECT_TRUE(driver.IsConnected());
    EXPECT_EQ(driver.DeviceKind(), kBridgeProduct);
    EXPECT_EQ(driver.BurstSize(true), 256);

    // The driver's commands go over the bulk pipes.
    bridgeDevice->ExpectBulkOut(0x03, Bytes({0x00, 0x02, 39}), 0x82,
                                {Bytes({0x00, 0x03, 192, 0, 39, 1, 0x25, 0x01, 0x00})});
    VarnicBLEDriver::ConnectionInfoRecord info;
    ASSERT_TRUE(driver.GetConnectionInfo(info));
    EXPECT_TRUE(info.connected);

    bridgeDevice->ExpectControlOut(0xFB, 1, 0x3500, QByteArray());
    ExpectRelease();
    driver.SetUsbBridge(nullptr);
    EXPECT_EQ(driver.UsbBridge(), nullptr);
    EXPECT_FALSE(driver.IsConnected());
    EXPECT_EQ(bridgeDevice->Remaining(), 0);

    // Without a bridge, nothing is sent.
    driver.SetUsbBridge(nullptr);
}

TEST_F(UsbBleDeviceTest, DestroyingTheDriverLetsTheBridgeGo)
{
    ASSERT_TRUE(bridge);
    auto driver = std::make_unique<VarnicBLEDriver>();
    bridgeDevice->ExpectControlOut(0xFB, 0, 0x3500, QByteArray());
    driver->SetUsbBridge(bridge);
    ExpectRelease();
    driver.reset();
    EXPECT_EQ(bridgeDevice->Remaining(), 0);
}

TEST_F(UsbBleDeviceTest, TheSecondConnectionInformationTellsWhetherTheSensorIsOnBle)
{
    ASSERT_TRUE(bridge);
    struct Case {
        int first;
        int second;
        bool connected;
    };
    for (const Case& c : {Case{0, 1, true}, Case{1, 0, false}}) {
        bridgeDevice->ExpectControlOut(0xFB, 0, 0x3500, QByteArray());
        for (int answer : {c.first, c.second})
            bridgeDevice->ExpectBulkOut(0x03, Bytes({0x00, 0x02, 39}), 0x82,
                                        {Bytes({0x00, 0x03, 192, 0, 39, answer, 1, 2, 3})});
        bridgeDevice->ExpectControlOut(0xFB, 1, 0x3500, QByteArray());
        ExpectRelease();
        EXPECT_EQ(IsConnectedOverBle(bridge), c.connected) << c.first << c.second;
        EXPECT_EQ(bridgeDevice->Remaining(), 0);
    }
    EXPECT_FALSE(IsConnectedOverBle(nullptr));
}

} // namespace UsbBleDeviceTests
