// The driver over the simulated wireless sensor, end to end: packet-size negotiation, the
// identification commands, compressed and plain sample streams that arrive whole and in
// order while packets are dropped, reordered and duplicated, and the link's loss.
#include "platform/devices/simulated_ble_sensor.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "tests/support/wait.h"
#include "tests/transports/ble/ble_driver_fixture.h"

#include <QVector>
#include <thread>

namespace {

using namespace BleDriverTesting;
using Platform::SimulatedBleSensor;
using TestSupport::PeripheralBleDevice;

class SensorEndToEndTest : public ::testing::Test {
protected:
    void Attach(const SimulatedBleSensor::Options& options = SimulatedBleSensor::Options())
    {
        sensor = std::make_shared<SimulatedBleSensor>(options);
        device = new PeripheralBleDevice(sensor);
        watched = device;
        scanner.AddDevice(device);
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
        driver->SetEventHandler(&receiver);
        ASSERT_TRUE(driver->Connect(QStringLiteral("Sensor 012-345")));
    }
    ~SensorEndToEndTest() override
    {
        if (sensor)
            sensor->WaitIdle();
        driver.reset();
        BleScannerList::Remove(&scanner);
    }

    // Reads a channel until it has delivered `count` 16-bit samples (or time runs out).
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

    static QVector<quint16> Expected(int channel, int count)
    {
        QVector<quint16> samples;
        for (int i = 0; i < count; ++i)
            samples.append(SimulatedBleSensor::SampleValue(channel, i));
        return samples;
    }

    TestScanner scanner;
    std::shared_ptr<SimulatedBleSensor> sensor;
    PeripheralBleDevice* device = nullptr; // owned by the scanner
    IBLEDevice* watched = nullptr;
    RecordingReceiver receiver{&watched};
    std::unique_ptr<VarnicBLEDriver> driver = std::make_unique<VarnicBLEDriver>();
};

TEST_F(SensorEndToEndTest, EverySampleOnceAndInOrderDespiteFaults)
{
    Attach();
    EXPECT_EQ(driver->SendPacketSize(), 140);
    EXPECT_EQ(driver->RecvPacketSize(), 140);
    EXPECT_TRUE(driver->LargePackets());
    EXPECT_EQ(sensor->PacketSize(), 140);

    int major = 0, minor = 0;
    QString text;
    ASSERT_TRUE(driver->GetFirmwareVersion(major, minor, text));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 4);
    EXPECT_EQ(text, QStringLiteral("1.4-sim"));
    ASSERT_TRUE(driver->RequestSensorId(1));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !receiver.Events().isEmpty(); }));
    EXPECT_EQ(receiver.Events(), QStringList{QStringLiteral("sensor 1 0x0202")});

    ASSERT_TRUE(driver->SetSamplePeriod(0, 1000, 2, true));
    ASSERT_TRUE(driver->SetSamplePeriod(1, 1000, 2, true));
    ASSERT_TRUE(driver->SetCompression(0, true, 0));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return sensor->CommandCount(1) == 2; }));
    EXPECT_EQ(sensor->SamplePeriodUs(1), 1000u);
    EXPECT_TRUE(sensor->IsCompressed(0));
    EXPECT_FALSE(sensor->IsCompressed(1));
    ASSERT_TRUE(driver->StartSampling(nullptr, 0));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return sensor->IsSampling(); }));

    const int rounds = 12;
    const int perRound = 400;
    for (int round = 0; round < rounds; ++round) {
        switch (round % 4) {
        case 0:
            sensor->DropNextPackets(2);
            break;
        case 1:
            sensor->ReorderNextPacket();
            sensor->DuplicateNextPacket();
            break;
        case 2:
            sensor->DuplicateNextPacket();
            sensor->DropNextPackets(1);
            sensor->ReorderNextPacket();
            break;
        default:
            break;
        }
        sensor->Produce(perRound);
    }
    const int total = rounds * perRound;
    EXPECT_EQ(ReadSamples(0, total), Expected(0, total));
    EXPECT_EQ(ReadSamples(1, total), Expected(1, total));
    ASSERT_TRUE(sensor->WaitIdle());
    EXPECT_EQ(driver->AvailableBytes(0), 0);
    EXPECT_EQ(driver->AvailableBytes(1), 0);
    EXPECT_GT(sensor->Resends(), 0);
    EXPECT_EQ(driver->Channel(0)->CachedPackets(), 0);
}

TEST_F(SensorEndToEndTest, SmallPacketDeviceAndATooSmallReport)
{
    for (int reported : {20, 10}) {
        SCOPED_TRACE(reported);
        if (sensor) {
            sensor->WaitIdle();
            driver = std::make_unique<VarnicBLEDriver>();
            scanner.RemoveDevices(nullptr);
            BleScannerList::Remove(&scanner);
        }
        SimulatedBleSensor::Options options;
        options.largePackets = false;
        options.smallPacketSize = reported;
        Attach(options);
        EXPECT_EQ(driver->SendPacketSize(), 20);
        EXPECT_EQ(driver->RecvPacketSize(), 20);
        EXPECT_EQ(sensor->CommandCount(73), 0);

        ASSERT_TRUE(driver->SetSamplePeriod(2, 500, 2, false));
        ASSERT_TRUE(driver->SetCompression(2, true, 0));
        ASSERT_TRUE(driver->StartSampling(nullptr, 0));
        ASSERT_TRUE(TestSupport::WaitFor([&] { return sensor->IsSampling(); }));
        sensor->DropNextPackets(3);
        sensor->Produce(700);
        sensor->ReorderNextPacket();
        sensor->Produce(300);
        EXPECT_EQ(ReadSamples(2, 1000), Expected(2, 1000));
    }
}

// Commands from one thread, samples read on another, packets, acknowledgements and resends on
// the device's thread: every sample still arrives once and in order.
TEST_F(SensorEndToEndTest, ReadsAndCommandsFromOtherThreadsWhileSampling)
{
    Attach();
    ASSERT_TRUE(driver->SetSamplePeriod(3, 100, 2, true));
    ASSERT_TRUE(driver->SetCompression(3, true, 0));
    ASSERT_TRUE(driver->StartSampling(nullptr, 0));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return sensor->IsSampling(); }));

    const int total = 20000;
    QVector<quint16> read;
    std::thread reader([&] { read = ReadSamples(3, total); });
    std::thread commander([&] {
        for (int i = 0; i < 20; ++i) {
            int major = 0, minor = 0;
            QString text;
            EXPECT_TRUE(driver->GetFirmwareVersion(major, minor, text));
        }
    });
    for (int round = 0; round < 40; ++round) {
        if (round % 3 == 0)
            sensor->DropNextPackets(1);
        if (round % 5 == 1)
            sensor->ReorderNextPacket();
        sensor->Produce(total / 40);
    }
    commander.join();
    reader.join();
    EXPECT_EQ(read, Expected(3, total));
}

TEST_F(SensorEndToEndTest, UnansweredCommandFailsAndTheNextSucceeds)
{
    Attach();
    sensor->SilenceNextCommand();
    int major = 0, minor = 0;
    QString text;
    EXPECT_FALSE(driver->GetFirmwareVersion(major, minor, text));
    EXPECT_TRUE(driver->GetFirmwareVersion(major, minor, text));
}

TEST_F(SensorEndToEndTest, LinkLossReleasesTheDevice)
{
    Attach();
    EXPECT_TRUE(device->claimed);
    sensor->LoseLinkNow();
    ASSERT_TRUE(sensor->WaitIdle());
    EXPECT_EQ(receiver.Events(), QStringList{QStringLiteral("disconnected 8 claimed 0")});
    EXPECT_FALSE(driver->IsConnected());
    EXPECT_FALSE(driver->SendNoOp());
}

TEST_F(SensorEndToEndTest, DisconnectingEndsTheLinkAndStopsTheSensor)
{
    Attach();
    ASSERT_TRUE(driver->StartSampling(nullptr, 0));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return sensor->IsSampling(); }));
    EXPECT_TRUE(driver->Disconnect());
    EXPECT_EQ(receiver.Events(), QStringList{QStringLiteral("disconnected 0 claimed 0")});
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_FALSE(sensor->IsSampling());
    EXPECT_FALSE(driver->Disconnect());
}

} // namespace
