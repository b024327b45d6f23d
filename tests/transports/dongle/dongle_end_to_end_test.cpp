// The sensor protocol driver over the dongle, end to end: the driver finds the simulated
// wireless sensor through the dongle scanner, negotiates large packets, reads the firmware
// version, and receives a sample stream whole while packets are dropped and reordered.
#include "tests/transports/dongle/dongle_fixture.h"

#include "platform/devices/simulated_ble_sensor.h"
#include "transports/ble/sensor_protocol.h"
#include "transports/ble/varnic_ble_driver.h"

#include <atomic>

#include <QVector>

namespace {

using namespace DongleTesting;
using Platform::SimulatedBleSensor;

class DongleEndToEndTest : public DongleTest {
protected:
    ~DongleEndToEndTest() override
    {
        // Everything the sensor sent has reached the driver before it goes.
        sensor->WaitIdle();
        Settle();
        driver.reset();
    }

    QVector<quint16> ReadSamples(int channel, int count)
    {
        QVector<quint16> samples;
        std::uint8_t buffer[128];
        TestSupport::WaitFor([&] {
            int bytes = 0;
            driver->ReadChannelData(channel, buffer, int(sizeof buffer), 2, bytes);
            for (int i = 0; i + 1 < bytes; i += 2)
                samples.append(quint16(buffer[i] | buffer[i + 1] << 8));
            return samples.size() >= count;
        });
        return samples;
    }

    std::shared_ptr<SimulatedBleSensor> sensor = std::make_shared<SimulatedBleSensor>();
    std::unique_ptr<VarnicBLEDriver> driver = std::make_unique<VarnicBLEDriver>();
};

TEST_F(DongleEndToEndTest, DriverReadsTheSensorThroughTheDongle)
{
    dongle->AddPeripheral(DongleAddress(1), sensor);
    StartScanning();
    AdvertiseAndSettle(DongleAddress(1), -55,
                       NameStructure(sensor->Name().toUtf8()) + TxPowerStructure(4));

    ASSERT_TRUE(driver->Connect(QStringLiteral("Sensor 012-345")));
    EXPECT_TRUE(driver->IsConnected());
    EXPECT_EQ(driver->SendPacketSize(), 140);
    EXPECT_EQ(driver->RecvPacketSize(), 140);
    EXPECT_EQ(sensor->PacketSize(), 140);

    int major = 0, minor = 0;
    QString text;
    ASSERT_TRUE(driver->GetFirmwareVersion(major, minor, text));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 4);
    EXPECT_EQ(text, QStringLiteral("1.4-sim"));

    ASSERT_TRUE(driver->SetSamplePeriod(0, 1000, 2, true));
    ASSERT_TRUE(driver->SetCompression(0, true, 0));
    ASSERT_TRUE(driver->StartSampling(nullptr, 0));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return sensor->IsSampling(); }));
    for (int round = 0; round < 6; ++round) {
        if (round % 2 == 0)
            sensor->DropNextPackets(2);
        else
            sensor->ReorderNextPacket();
        sensor->Produce(300);
    }
    QVector<quint16> expected;
    for (int i = 0; i < 1800; ++i)
        expected.append(SimulatedBleSensor::SampleValue(0, i));
    EXPECT_EQ(ReadSamples(0, 1800), expected);
    EXPECT_GT(sensor->Resends(), 0);

    // The listing shows the connected device with what discovery found.
    QList<DeviceDescription> list = List();
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].connected);
    EXPECT_TRUE(list[0].hasReceiver);
    EXPECT_EQ(list[0].services.size(), 5);
}

// Records the one event these tests wait for.
class LossRecorder : public IVarnicBLEDriverEvents {
public:
    void OnBatteryInfo(std::uint16_t, std::uint16_t, bool, bool, bool) override {}
    void OnSensorId(int, std::uint16_t) override {}
    void OnTimeSync() override {}
    void OnInterfaceConnected() override {}
    void OnInterfaceDisconnected(int) override {}
    void OnInterfaceRemoved() override {}
    void OnAccessoryDetect(bool) override {}
    void OnDeviceLost(int, int, int) override { lost = true; }
    void OnError(int, int) override {}
    std::atomic<bool> lost{false};
};

// A refused read reports the device lost: the driver stops listening to the device but keeps
// it. When the link then drops, the dongle lets go of the device without telling the driver,
// which must still be able to ask about it (and then let it go) safely.
TEST_F(DongleEndToEndTest, ADeviceTheDongleLetsGoOfStaysWithItsDriver)
{
    dongle->AddPeripheral(DongleAddress(1), sensor);
    StartScanning();
    AdvertiseAndSettle(DongleAddress(1), -55,
                       NameStructure(sensor->Name().toUtf8()) + TxPowerStructure(4));
    LossRecorder recorder;
    driver->SetEventHandler(&recorder);
    ASSERT_TRUE(driver->Connect(QStringLiteral("Sensor 012-345")));
    dongle->RefuseNextRead(0x0401);
    ASSERT_TRUE(driver->RequestData(0, SensorProtocol::DeviceInfo, 2));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return recorder.lost.load(); }));

    dongle->DropConnection(0, 0x0208);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return scanner->DeviceCount() == 0; }));
    EXPECT_FALSE(driver->IsConnected());
    EXPECT_FALSE(driver->SendNoOp());
    driver.reset();
}

} // namespace
