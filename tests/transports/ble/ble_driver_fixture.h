// The driver over a scripted peripheral found through a scanner of the test's own, and a
// receiver that records what the driver reports.
#pragma once

#include "tests/support/ble/scripted_ble_device.h"
#include "transports/ble/sensor_protocol.h"
#include "transports/ble/varnic_ble_driver.h"
#include "transports/blebase/ble_scanner.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace BleDriverTesting {

using TestSupport::ScriptedBleDevice;

// Channel code 0 with kind 2 gives 0x4a000002, the characteristic that commands are written to.
inline std::uint32_t Id(int channelCode, std::uint8_t kind)
{
    return SensorProtocol::CharacteristicFor(channelCode, kind);
}

// The cast keeps the low eight bits, so values from 0 to 255 can be listed as plain integers.
inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

// A generic response [192][error][command][data].
inline ScriptedBleDevice::Notification
Response(int command, int error, const QByteArray& data = QByteArray(), int channelCode = 0)
{
    // The error comes before the command on the wire, the reverse of the parameter order:
    // Response(72, 1) sends 192, 1, 72.
    return {Id(channelCode, SensorProtocol::ResponseChar), Bytes({192, error, command}) + data};
}

class TestScanner : public ZBLEScanner {
public:
    // Neither override finds anything by itself, so the scanner knows just the devices a test
    // hands to AddDevice, which is made public below.
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>&) override {}
    using ZBLEScanner::AddDevice;
    // Lets go of every device that nobody holds, as a scan started afresh does.
    void LetGoOfAll()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        // Counting down means an entry leaving the list shifts only those already visited. The
        // lock is held throughout, as the claim check and the removal must see the same list.
        for (std::size_t index = Devices().size(); index-- > 0;)
            if (!Devices()[index]->claimed)
                LetGoLocked(index);
    }
};

class RecordingReceiver : public IVarnicBLEDriverEvents {
public:
    // The pointer to a pointer lets a test choose the watched device after the receiver is built.
    // With either level null, the claim is reported as 0.
    explicit RecordingReceiver(IBLEDevice** watched = nullptr) : m_watched(watched) {}

    void OnBatteryInfo(std::uint16_t mv, std::uint16_t percent, bool low, bool charging,
                       bool full) override
    {
        // Flags print as 1 or 0, so a low battery that is not charging ends in "1 0 0".
        Add(QStringLiteral("battery %1 %2 %3 %4 %5")
                .arg(mv)
                .arg(percent)
                .arg(low)
                .arg(charging)
                .arg(full));
    }
    void OnSensorId(int channel, std::uint16_t id) override
    {
        // The id is padded to four hex digits: 7 is recorded as 0x0007.
        Add(QStringLiteral("sensor %1 0x%2").arg(channel).arg(id, 4, 16, QLatin1Char('0')));
    }
    void OnTimeSync() override { Add(QStringLiteral("sync")); }
    void OnInterfaceConnected() override { Add(QStringLiteral("connected")); }
    void OnInterfaceDisconnected(int reason) override
    {
        // The claim is read inside the callback, so the recorded text shows whether the device was
        // still held when the disconnection was reported.
        const bool claimed = m_watched && *m_watched && (*m_watched)->claimed;
        Add(QStringLiteral("disconnected %1 claimed %2").arg(reason).arg(claimed));
    }
    void OnInterfaceRemoved() override { Add(QStringLiteral("removed")); }
    void OnAccessoryDetect(bool present) override
    {
        Add(QStringLiteral("accessory %1").arg(present));
    }
    void OnDeviceLost(int code, int detail, int extra) override
    {
        Add(QStringLiteral("lost %1 %2 %3").arg(code).arg(detail).arg(extra));
    }
    void OnError(int code, int detail) override
    {
        Add(QStringLiteral("error %1 %2").arg(code).arg(detail));
    }

    // Returns a copy taken under the lock, since the scripted device delivers from a thread of its
    // own and may add events while a test reads.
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
    IBLEDevice** m_watched;
};

class BleDriverTest : public ::testing::Test {
protected:
    BleDriverTest()
    {
        device = new ScriptedBleDevice(QStringLiteral("Sensor 012-345"));
        scanner.AddDevice(device);
        // The list is shared beyond this fixture, so the destructor has to take the scanner off it
        // again before the scanner is destroyed.
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
    }
    ~BleDriverTest() override
    {
        // Pending notifications are let through first, then the script is checked for writes that
        // never came. The driver goes before the scanner leaves the list, because the scanner owns
        // the device the driver may still hold.
        device->WaitDelivered();
        device->VerifyAllConsumed();
        driver.reset();
        BleScannerList::Remove(&scanner);
    }

    // Connects with 140-byte packets negotiated.
    void ConnectLarge()
    {
        // The answer fills the requested size exactly: 3 header bytes plus 137 of data make 140.
        // The driver then confirms with command 73, which gets no answer here.
        device->ExpectWrite(Id(0, 2), Bytes({72, 140}), {Response(72, 0, QByteArray(137, '\x55'))});
        device->ExpectWrite(Id(0, 2), Bytes({73, 140}));
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_TRUE(driver->Connect(QStringLiteral("Sensor 012-345")));
        ASSERT_EQ(driver->SendPacketSize(), 140);
    }

    // Connects at the default 20 bytes (the device answers neither size command).
    void ConnectSmall()
    {
        // Error 1 to command 72 makes the driver try command 39, and error 1 to that leaves the
        // packet size at 20.
        device->ExpectWrite(Id(0, 2), Bytes({72, 140}), {Response(72, 1)});
        device->ExpectWrite(Id(0, 2), Bytes({39}), {Response(39, 1)});
        ASSERT_TRUE(driver->Connect(QStringLiteral("Sensor 012-345")));
        ASSERT_EQ(driver->SendPacketSize(), 20);
    }

    TestScanner scanner;
    ScriptedBleDevice* device = nullptr; // owned by the scanner
    // The device whose claim the receiver reports when it hears of a disconnection.
    IBLEDevice* watched = nullptr;
    // The receiver stores the address of the member above it. The fixture does not attach it to
    // the driver; a test that wants events does so.
    RecordingReceiver receiver{&watched};
    std::unique_ptr<VarnicBLEDriver> driver = std::make_unique<VarnicBLEDriver>();
};

} // namespace BleDriverTesting
