// The driver's bursts, logging, time sync and accessories against the simulated sensor: blocks
// both ways with packets lost on the air, the log status with its record, a sync run, and the
// CO2 module and the ODO probe answering on the accessory port.
#include "foundation/stopwatch.h"
#include "platform/devices/simulated_ble_sensor.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "tests/transports/ble/ble_driver_fixture.h"
#include "transports/ble/logging_protocol.h"

#include <vector>

namespace SensorServicesTests {

using namespace BleDriverTesting;
using Platform::SimulatedBleSensor;
using TestSupport::PeripheralBleDevice;

std::int64_t g_hostNs = 0;
std::int64_t HostCounter()
{
    return g_hostNs;
}

class SensorServicesTest : public ::testing::Test {
protected:
    void Attach(SimulatedBleSensor::Options options = SimulatedBleSensor::Options())
    {
        sensor = std::make_shared<SimulatedBleSensor>(options);
        scanner.AddDevice(new PeripheralBleDevice(sensor));
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
        driver->SetEventHandler(&receiver);
        ASSERT_TRUE(driver->Connect(QStringLiteral("Sensor 012-345")));
    }
    ~SensorServicesTest() override
    {
        if (sensor)
            sensor->WaitIdle();
        driver.reset();
        BleScannerList::Remove(&scanner);
    }

    TestScanner scanner;
    std::shared_ptr<SimulatedBleSensor> sensor;
    RecordingReceiver receiver;
    std::unique_ptr<VarnicBLEDriver> driver = std::make_unique<VarnicBLEDriver>();
};

TEST_F(SensorServicesTest, BurstsBothWaysSurviveLostPackets)
{
    SimulatedBleSensor::Options options;
    options.largePackets = false;
    Attach(options);
    ASSERT_EQ(driver->BurstSize(true), 256);

    const QByteArray memory = sensor->BurstMemory();
    std::vector<std::uint8_t> read(256, 0);
    sensor->DropNextBurstPackets(2);
    ASSERT_TRUE(driver->ReadBurst(read.data(), 256));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(read.data()), 256), memory.left(256));

    QByteArray block(200, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(255 - i);
    TestSupport::LogCapture log;
    sensor->DropNextBurstPackets(1);
    ASSERT_TRUE(driver->WriteBurst(reinterpret_cast<const std::uint8_t*>(block.constData()), 200));
    EXPECT_TRUE(log.HasFragment(QStringLiteral("Not all burst packets made it to the device.")));
    EXPECT_EQ(sensor->BurstMemory().left(200), block);
}

TEST_F(SensorServicesTest, LogStatusAndTheNewDataRecord)
{
    Attach();
    sensor->SetLogState(false, 5000, 64);
    const std::uint8_t one = 1;
    ASSERT_TRUE(driver->WriteNvr(LoggingProtocol::NewDataRecord, &one, 1));
    EXPECT_EQ(sensor->Record(0x1F), QByteArray(1, '\x01'));
    ASSERT_TRUE(driver->StartLogging(1700000000000ull, false));
    EXPECT_TRUE(sensor->IsLogging());
    bool active = false;
    bool newData = false;
    int amount = 0;
    int capacity = 0;
    ASSERT_TRUE(driver->GetLogStatus(active, newData, amount, capacity));
    EXPECT_TRUE(active);
    EXPECT_TRUE(newData);
    EXPECT_EQ(amount, 5000);
    EXPECT_EQ(capacity, 64 * 1024);
    ASSERT_TRUE(driver->StopLogging());
    ASSERT_TRUE(driver->DeleteLoggedData());
    ASSERT_TRUE(driver->DeleteNvr(0x1F));
    ASSERT_TRUE(driver->GetLogStatus(active, newData, amount, capacity));
    EXPECT_FALSE(active);
    EXPECT_FALSE(newData);
    EXPECT_EQ(amount, 0);
}

TEST_F(SensorServicesTest, SyncEventsSetTheOffset)
{
    Attach();
    g_hostNs = std::int64_t(2048) * 1000000;
    ZStopwatch::SetCounterSource(&HostCounter);
    // Offsets 10, 700 and 0 against the host's 2048 ms.
    sensor->SetSyncTimestamps({205800, 274800, 204800});
    ASSERT_TRUE(driver->StartSyncEvents(3, 31000, 0));
    const bool synced =
        TestSupport::WaitFor([&] { return receiver.Events().contains(QStringLiteral("sync")); });
    ZStopwatch::SetCounterSource(nullptr);
    ASSERT_TRUE(synced);
    EXPECT_EQ(driver->SyncOffset(), 700);
    EXPECT_EQ(driver->SyncMin(), 0);
}

TEST_F(SensorServicesTest, TheCo2ModuleAnswersOnTheAccessoryPort)
{
    SimulatedBleSensor::Options options;
    options.accessory = SimulatedBleSensor::Options::Accessory::Co2;
    Attach(options);
    std::uint32_t version = 0;
    ASSERT_TRUE(driver->Co2ReadFirmwareVersion(version));
    EXPECT_EQ(version, 123u);
    ASSERT_TRUE(driver->Co2CalibrateZero());
    ASSERT_TRUE(driver->Co2CalibrateSpan(2000));
    EXPECT_EQ(sensor->Co2ZeroCalibrations(), 1);
    EXPECT_EQ(sensor->Co2Span(), 2000);
}

TEST_F(SensorServicesTest, TheOdoProbeAnswersItsFourRequests)
{
    SimulatedBleSensor::Options options;
    options.accessory = SimulatedBleSensor::Options::Accessory::Odo;
    Attach(options);
    int first = 0;
    int second = 0;
    QString serial;
    ASSERT_TRUE(driver->OdoGetVersions(first, second, serial));
    EXPECT_EQ(first, SimulatedBleSensor::OdoFirstVersion);
    EXPECT_EQ(second, SimulatedBleSensor::OdoSecondVersion);
    EXPECT_EQ(serial, QString::fromLatin1(SimulatedBleSensor::OdoSerial));
    double a = 0;
    double b = 0;
    ASSERT_TRUE(driver->OdoGetOneSample(a, b));
    EXPECT_EQ(a, double(SimulatedBleSensor::OdoSampleA));
    EXPECT_EQ(b, double(SimulatedBleSensor::OdoSampleB));
    ASSERT_TRUE(driver->OdoGetUserCal(a, b));
    EXPECT_EQ(a, double(SimulatedBleSensor::OdoCalA));
    EXPECT_EQ(b, double(SimulatedBleSensor::OdoCalB));
    EXPECT_EQ(sensor->AccessoryWritten().size(), 4 * 8);
}

} // namespace SensorServicesTests
