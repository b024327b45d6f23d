// A device heard through the scripted dongle, served by the simulated wireless sensor:
// connection and one-time discovery, attribute writes and reads, and the two kinds of
// disconnection.
#include "tests/transports/dongle/dongle_fixture.h"

#include "platform/devices/simulated_ble_sensor.h"
#include "transports/ble/sensor_protocol.h"

namespace {

using namespace DongleTesting;
using namespace Bgapi;
using Platform::SimulatedBleSensor;

std::uint32_t SensorCharacteristic(int channelCode, int kind)
{
    return CharacteristicId(SimulatedBleSensor::CharacteristicUuid(channelCode, kind));
}

class BLEDDeviceTest : public DongleTest {
protected:
    void SetUp() override
    {
        dongle->AddPeripheral(DongleAddress(1), sensor);
        StartScanning();
        AdvertiseAndSettle(DongleAddress(1), -60, NameStructure("Sensor 012-345>1"));
        device = static_cast<BLEDDevice*>(scanner->FindDevice("Sensor 012-345").get());
        ASSERT_NE(device, nullptr);
        device->SetEventHandler(&recorder);
    }

    void TearDown() override
    {
        if (device && scanner->DeviceCount() > 0)
            device->SetEventHandler(nullptr);
        sensor->WaitIdle();
    }

    std::shared_ptr<SimulatedBleSensor> sensor = std::make_shared<SimulatedBleSensor>();
    BLEDDevice* device = nullptr; // owned by the scanner
    DeviceRecorder recorder;
};

TEST_F(BLEDDeviceTest, ConnectDiscoversTheMakersServicesAndCharacteristicsOnce)
{
    dongle->ClearCommands();
    ASSERT_TRUE(device->Connect(0));
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(device->discovered);
    EXPECT_TRUE(sensor->IsConnected());

    const QList<Packet> connects = dongle->Commands(GapClass, Id::ConnectDirect);
    ASSERT_EQ(connects.size(), 1);
    EXPECT_EQ(connects[0].payload, QByteArray::fromHex("010125005c4a"
                                                       "00"
                                                       "0a00"
                                                       "3200"
                                                       "f401"
                                                       "0000"));
    const QList<Packet> groups = dongle->Commands(AttclientClass, Id::ReadByGroupType);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].payload.mid(1), QByteArray::fromHex("0100ffff020028"));
    // The scan that the connection ended goes on.
    EXPECT_TRUE(dongle->IsDiscovering());

    const QList<BLEDDevice::Service> services = device->Services();
    ASSERT_EQ(services.size(), 5);
    EXPECT_EQ(services[0].id, CharacteristicId(SimulatedBleSensor::ServiceUuid(0)));
    EXPECT_EQ(dongle->CountOf(AttclientClass, Id::FindInformation), 5);
    // Value handles of the maker's characteristics only: 3 + 4 per channel.
    const QList<BLEDDevice::Characteristic> characteristics = device->Characteristics();
    EXPECT_EQ(characteristics.size(), 3 + 4 * 4);
    const quint32 responseId = SensorCharacteristic(0, SensorProtocol::ResponseChar);
    const quint16 responseHandle = dongle->ValueHandle(
        DongleAddress(1), SimulatedBleSensor::CharacteristicUuid(0, SensorProtocol::ResponseChar));
    bool found = false;
    for (const BLEDDevice::Characteristic& characteristic : characteristics)
        found =
            found || (characteristic.id == responseId && characteristic.handle == responseHandle);
    EXPECT_TRUE(found);
}

TEST_F(BLEDDeviceTest, SetNotifyWritesTheEnableBytesEvenWhenAskedToSwitchOff)
{
    ASSERT_TRUE(device->Connect(0));
    dongle->ClearCommands();
    const QUuid response = SimulatedBleSensor::CharacteristicUuid(0, SensorProtocol::ResponseChar);
    ASSERT_TRUE(device->SetNotify(CharacteristicId(response), false));
    const QList<Packet> writes = dongle->Commands(AttclientClass, Id::WriteCommand);
    ASSERT_EQ(writes.size(), 1);
    const quint16 configuration = quint16(dongle->ValueHandle(DongleAddress(1), response) + 1);
    QByteArray expected(1, char(device->Connection()));
    expected += char(configuration & 0xFF);
    expected += char(configuration >> 8);
    expected += QByteArray::fromHex("020100");
    EXPECT_EQ(writes[0].payload, expected);
    EXPECT_TRUE(sensor->IsNotifying(response));

    EXPECT_FALSE(device->SetNotify(0x12345678, true));
}

TEST_F(BLEDDeviceTest, SendDataNeedsAConnectionAndAKeptCharacteristic)
{
    const std::uint8_t bytes[] = {1, 2, 3};
    const std::uint32_t command = SensorCharacteristic(0, SensorProtocol::CommandChar);
    EXPECT_FALSE(device->SendData(command, bytes, 3, false));
    ASSERT_TRUE(device->Connect(0));
    dongle->ClearCommands();
    EXPECT_FALSE(device->SendData(0x2A37 + 1, bytes, 3, false));
    EXPECT_TRUE(dongle->Commands().isEmpty());
    EXPECT_FALSE(device->RecvDataReq(0x2A37 + 1, 3));
    EXPECT_TRUE(dongle->Commands().isEmpty());
}

TEST_F(BLEDDeviceTest, HostEndedLinkKeepsTheDeviceAndReconnectsWithoutDiscovery)
{
    ASSERT_TRUE(device->Connect(0));
    ASSERT_TRUE(device->Disconnect());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !recorder.Events().isEmpty(); }));
    EXPECT_EQ(recorder.Events(), QStringList{"disconnected 0"});
    EXPECT_EQ(device->Connection(), -1);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(scanner->DeviceCount(), 1);

    dongle->ClearCommands();
    ASSERT_TRUE(device->Connect(0));
    EXPECT_EQ(dongle->CountOf(GapClass, Id::ConnectDirect), 1);
    EXPECT_EQ(dongle->CountOf(AttclientClass, Id::ReadByGroupType), 0);
    EXPECT_EQ(dongle->CountOf(AttclientClass, Id::FindInformation), 0);
    EXPECT_TRUE(device->IsConnected());
}

TEST_F(BLEDDeviceTest, LostLinkDeletesTheDeviceAfterTellingItsReceiver)
{
    ASSERT_TRUE(device->Connect(0));
    dongle->DropConnection(device->Connection(), 0x0208);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return scanner->DeviceCount() == 0; }));
    device = nullptr;
    EXPECT_EQ(recorder.Events(), QStringList{"disconnected 520"});
}

TEST_F(BLEDDeviceTest, UnansweredConnectionTimesOutAndTheScanGoesOn)
{
    dongle->IgnoreConnects(true);
    dongle->ClearCommands();
    EXPECT_FALSE(device->Connect(0));
    EXPECT_TRUE(log.Has("Timed out waiting for connection"));
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(dongle->CountOf(GapClass, Id::EndProcedure), 1);
    EXPECT_TRUE(dongle->IsDiscovering());
}

// A peripheral of the maker's with one readable value.
class ReadablePeripheral : public Platform::SimulatedBlePeripheral {
public:
    ~ReadablePeripheral() override { StopDelivery(); }
    static QUuid Value() { return SimulatedBleSensor::CharacteristicUuid(7, 0x05); }
    QString Name() const override { return QStringLiteral("Meter 000-111>1"); }
    QString Address() const override { return QStringLiteral("4A:5C:00:00:01:02"); }
    QList<Platform::BleServiceModel> Services() const override
    {
        return {{SimulatedBleSensor::ServiceUuid(7),
                 {{Value(), Platform::BleCharacteristicModel::Read}}}};
    }

protected:
    bool OnWrite(const QUuid&, const QByteArray&) override { return false; }
    bool OnRead(const QUuid& characteristic, QByteArray& value) override
    {
        value = QByteArray::fromHex("1122");
        return characteristic == Value();
    }
};

TEST_F(DongleTest, ValuesReachTheReceiverAndARefusedReadIsReported)
{
    auto meter = std::make_shared<ReadablePeripheral>();
    dongle->AddPeripheral(DongleAddress(2), meter);
    StartScanning();
    AdvertiseAndSettle(DongleAddress(2), -60, NameStructure("Meter 000-111>1"));
    const BleDeviceRef device = scanner->FindDevice("Meter 000-111");
    ASSERT_NE(device, nullptr);
    DeviceRecorder recorder;
    device->SetEventHandler(&recorder);
    ASSERT_TRUE(device->Connect(0));

    const std::uint32_t value = CharacteristicId(ReadablePeripheral::Value());
    ASSERT_TRUE(device->RecvDataReq(value, 2));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !recorder.Events().isEmpty(); }));
    EXPECT_EQ(recorder.Events().at(0),
              QStringLiteral("data %1 1122").arg(value, 8, 16, QLatin1Char('0')));

    dongle->RefuseNextRead(0x0401);
    ASSERT_TRUE(device->RecvDataReq(value, 2));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return recorder.Events().size() == 2; }));
    EXPECT_EQ(recorder.Events().at(1), "lost 1025 1025");
    device->SetEventHandler(nullptr);
}

} // namespace
