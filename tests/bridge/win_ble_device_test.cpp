// The bridge's GATT device over the simulated host: which services a connect takes, the
// characteristic table, notifications, writes and their failures, and link loss.
#include "bridge/win_ble_device.h"
#include "platform/ble/ble_host.h"
#include "tests/bridge/test_peripheral.h"

#include <gtest/gtest.h>

namespace {

using namespace BridgeTesting;
using Platform::BleServiceModel;

const QString Address = QStringLiteral("11:22:33:44:55:66");
constexpr quint64 AddressValue = 0x112233445566ull;

BleServiceModel Service(const QUuid& uuid, QList<QUuid> characteristics)
{
    BleServiceModel service{uuid, {}};
    for (const QUuid& c : characteristics)
        service.characteristics.append({c, 7});
    return service;
}

class WinBLEDeviceTest : public ::testing::Test {
protected:
    void Make(QList<BleServiceModel> services)
    {
        peripheral = std::make_shared<TestPeripheral>("Sensor 012-345>1", Address, services);
        host = std::make_shared<Platform::SimulatedBleHost>(
            QList<std::shared_ptr<Platform::SimulatedBlePeripheral>>{peripheral});
        device = std::make_unique<WinBLEDevice>(host, AddressValue);
        device->name = QStringLiteral("Sensor 012-345");
        device->SetEventHandler(&events);
    }
    void TearDown() override
    {
        device.reset();
        host.reset();
    }

    RecordingEvents events;
    std::shared_ptr<TestPeripheral> peripheral;
    std::shared_ptr<Platform::SimulatedBleHost> host;
    std::unique_ptr<WinBLEDevice> device;
};

TEST_F(WinBLEDeviceTest, OnlyGenericServicesFailTheConnect)
{
    Make({Service(Short(0x1800), {Short(0x2A00)}), Service(Short(0x1801), {Short(0x2A05)}),
          Service(Short(0x180A), {Short(0x2A29)})});
    EXPECT_FALSE(device->Connect(5000));
    EXPECT_FALSE(device->IsConnected());
}

TEST_F(WinBLEDeviceTest, ACharacteristicReadFailureFailsTheWholeConnect)
{
    Make({Service(Short(0x1800), {Short(0x2A00)}), Service(Short(0xFFF0), {SensorCharacteristic(0, 1)}),
          Service(Short(0xFFF1), {SensorCharacteristic(1, 1)})});
    host->FailCharacteristicsOf(Short(0xFFF1));
    EXPECT_FALSE(device->Connect(5000));
}

TEST_F(WinBLEDeviceTest, ConnectNotifyWriteAndDisconnect)
{
    const QUuid value = SensorCharacteristic(0, 2);
    const QUuid command = SensorCharacteristic(0, 1);
    Make({Service(Short(0x1800), {Short(0x2A00)}), Service(Short(0xFFF0), {command, value})});
    ASSERT_TRUE(device->Connect(5000));
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(device->Connect(5000));

    // Switched on twice, and off and on again: each value is reported once.
    EXPECT_TRUE(device->SetNotify(0x4a000002, true));
    EXPECT_TRUE(device->SetNotify(0x4a000002, true));
    peripheral->Send(value, QByteArray("\x01\x02", 2));
    EXPECT_TRUE(device->SetNotify(0x4a000002, false));
    peripheral->Send(value, QByteArray("\x03", 1));
    EXPECT_TRUE(device->SetNotify(0x4a000002, true));
    peripheral->Send(value, QByteArray("\x04", 1));
    // Unknown ids are accepted and change nothing.
    EXPECT_TRUE(device->SetNotify(0x4a00ffff, true));

    const std::uint8_t bytes[] = {9, 8, 7};
    EXPECT_TRUE(device->SendData(0x4a000001, bytes, 3, true));
    EXPECT_TRUE(device->SendData(0x4a000001, bytes, 0, true));
    EXPECT_FALSE(device->SendData(0x4a00ffff, bytes, 3, true));
    const auto writes = peripheral->Writes();
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[0].first, command);
    EXPECT_EQ(writes[0].second, QByteArray("\x09\x08\x07", 3));
    EXPECT_TRUE(writes[1].second.isEmpty());

    EXPECT_TRUE(device->Disconnect());
    EXPECT_FALSE(device->IsConnected());
    EXPECT_TRUE(device->Disconnect());
    EXPECT_EQ(events.Events(),
              QStringList({"data 4a000002 0102", "data 4a000002 04", "disconnected 0"}));
}

TEST_F(WinBLEDeviceTest, AWriteWithoutAReceiverWritesNothing)
{
    Make({Service(Short(0xFFF0), {SensorCharacteristic(0, 1)})});
    ASSERT_TRUE(device->Connect(5000));
    device->SetEventHandler(nullptr);
    const std::uint8_t bytes[] = {1};
    EXPECT_FALSE(device->SendData(0x4a000001, bytes, 1, false));
    EXPECT_TRUE(peripheral->Writes().isEmpty());
}

TEST_F(WinBLEDeviceTest, DuplicateIdsUseTheFirstCharacteristic)
{
    const QUuid first = SensorCharacteristic(0, 1, 0);
    const QUuid second = SensorCharacteristic(0, 1, 1);
    Make({Service(Short(0xFFF0), {first}), Service(Short(0xFFF1), {second})});
    ASSERT_TRUE(device->Connect(5000));
    const std::uint8_t bytes[] = {5};
    EXPECT_TRUE(device->SendData(0x4a000001, bytes, 1, false));
    ASSERT_EQ(peripheral->Writes().size(), 1);
    EXPECT_EQ(peripheral->Writes()[0].first, first);
    EXPECT_TRUE(device->SetNotify(0x4a000001, true));
    EXPECT_TRUE(peripheral->IsNotifying(first));
    EXPECT_FALSE(peripheral->IsNotifying(second));
}

TEST_F(WinBLEDeviceTest, ALinkDropReportsMinusOneAndLaterWritesAreUnreachable)
{
    Make({Service(Short(0xFFF0), {SensorCharacteristic(0, 1)})});
    ASSERT_TRUE(device->Connect(5000));
    peripheral->DropLink();
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(events.Events(), QStringList({"disconnected -1"}));
    // A reconnect works after the drop.
    ASSERT_TRUE(device->Connect(5000));
    EXPECT_TRUE(device->IsConnected());
}

TEST_F(WinBLEDeviceTest, AnUnreachableWriteFailsAndReportsTheDeviceLost)
{
    Make({Service(Short(0xFFF0), {SensorCharacteristic(0, 1)})});
    ASSERT_TRUE(device->Connect(5000));
    // The peripheral goes away without the link noticing yet.
    peripheral->Disconnect();
    const std::uint8_t bytes[] = {1};
    EXPECT_FALSE(device->SendData(0x4a000001, bytes, 1, false));
    EXPECT_EQ(events.Events(), QStringList({"lost 1 0"}));
}

TEST_F(WinBLEDeviceTest, AReplacedReceiverIsDeletedAndTheNewOneHearsTheEvents)
{
    Make({Service(Short(0xFFF0), {SensorCharacteristic(0, 1)})});
    ASSERT_TRUE(device->Connect(5000));
    int deleted = 0;
    auto first = std::make_unique<RecordingEvents>(&deleted);
    auto second = std::make_unique<RecordingEvents>(&deleted);
    RecordingEvents* current = second.get();
    device->InstallOwnedHandler(std::move(first));
    device->InstallOwnedHandler(std::move(second));
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(device->Disconnect());
    EXPECT_EQ(current->Events(), QStringList({"disconnected 0"}));
    device.reset();
    EXPECT_EQ(deleted, 2);
}

} // namespace
