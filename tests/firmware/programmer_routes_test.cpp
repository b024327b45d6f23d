// The update's writer set carrying out the writes of parts behind another device: a wireless
// sensor's own image reached over Bluetooth LE (through the whole update), its accessories, and
// a sensor on the sensor bus through either interface's sensor commands; the programmer's own
// operations keep the error of the writer they run on.
#include "backends/pelmor_device.h"
#include "firmware/image/firmware_image.h"
#include "firmware/pelmor_programmer.h"
#include "firmware/programmer_writers.h"
#include "firmware/sensor_accessory_writer.h"
#include "firmware/ymodem.h"
#include "foundation/settings.h"
#include "platform/devices/simulated_ble_firmware_sensor.h"
#include "platform/devices/simulated_pelmor.h"
#include "platform/devices/simulated_spi_sensor.h"
#include "tests/firmware/firmware_fixture.h"
#include "tests/support/firmware/simulated_device_driver.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "tests/support/firmware/image_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/settings_folders.h"
#include "tests/support/temp_folder.h"
#include "tests/transports/ble/ble_driver_fixture.h"

#include <gtest/gtest.h>

#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ProgrammerRouteTests {

using namespace BleDriverTesting;
using TestSupport::SimulatedDeviceDriver;
using Platform::SimulatedBleFirmwareSensor;
using Platform::SimulatedPelmorInterface;
using Platform::SimulatedSpiSensor;
using TestSupport::PeripheralBleDevice;
using Write = IFirmwareWriters::Write;

const QByteArray kRouteFanKey("\x3C\x11\xE7\x42", 4);

QByteArray RoutePattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed) & 0xFF);
    return bytes;
}

// The bytes from address 0 as an Intel hex file, 32 bytes a record.
QByteArray RouteHexFile(const QByteArray& data)
{
    QByteArray text;
    for (int at = 0; at < data.size(); at += 32)
        text += TestSupport::HexRecord(0, quint16(at), data.mid(at, 32));
    return text + TestSupport::HexEnd();
}

// The bytes as an image read from a binary file.
std::unique_ptr<FirmwareImage> RouteImage(const QByteArray& data)
{
    TestSupport::TempFolder folder;
    auto image = std::make_unique<FirmwareImage>();
    EXPECT_TRUE(folder.Write(QStringLiteral("image.bin"), data));
    EXPECT_TRUE(image->ReadBinary(folder.FilePath(QStringLiteral("image.bin"))));
    EXPECT_EQ(image->Data(), data);
    return image;
}

// A wireless sensor that takes firmware, connected through a protocol driver.
class BleSensorLink {
public:
    BleSensorLink()
    {
        scanner.AddDevice(new PeripheralBleDevice(sensor));
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
        driver->SetEventHandler(&receiver);
        connected = driver->Connect(QStringLiteral("Sensor 012-345"));
    }
    ~BleSensorLink()
    {
        sensor->WaitIdle();
        driver.reset();
        BleScannerList::Remove(&scanner);
    }

    TestScanner scanner;
    std::shared_ptr<SimulatedBleFirmwareSensor> sensor =
        std::make_shared<SimulatedBleFirmwareSensor>(kRouteFanKey);
    RecordingReceiver receiver;
    std::unique_ptr<VarnicBLEDriver> driver = std::make_unique<VarnicBLEDriver>();
    bool connected = false;
};

class WirelessSensorUpdateTest : public FirmwareTests::FirmwareTest {
protected:
    // The records hold the link's driver: they go first.
    ~WirelessSensorUpdateTest() override { manager.reset(); }

    BleSensorLink link;
};

// An accepted update of a sensor reached over Bluetooth LE alone: the programmer writes its
// image behind the module header, starts the upgrade and the record waits for the restart.
TEST_F(WirelessSensorUpdateTest, TheUpdateWritesTheSensorsOwnImage)
{
    ASSERT_TRUE(link.connected);
    services.writers = nullptr;
    const QByteArray data = RoutePattern(600, 4);
    WriteVersions("Rolvex.hex 1.4\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("Rolvex.hex"), RouteHexFile(data)));
    VarnicBLEDriver* ble = link.driver.get();
    bleKinds[ble] = 1029;
    bleVersions[ble] = {1, 0};
    FirmwareTests::FirmwareListener listener(Manager());
    ASSERT_TRUE(Manager().AddDevice(nullptr, ble));
    Manager().ProcessNext(nullptr);

    ASSERT_EQ(listener.requests.size(), 1);
    EXPECT_EQ(link.sensor->Upgrades(), QList<quint32>{0});
    const QByteArray flash = link.sensor->OwnFlash();
    EXPECT_EQ(qFromLittleEndian<quint32>(flash.constData()), 0xA965E24Du);
    EXPECT_EQ(flash.mid(16, data.size()), data);
    ASSERT_FALSE(listener.statuses.isEmpty());
    EXPECT_FALSE(listener.statuses.last().failed);
    EXPECT_TRUE(listener.statuses.last().done);
    // The module's ten seconds of restart pass through the update's own sleep.
    EXPECT_GE(sleeps.count(1000), 10);
    ASSERT_EQ(Manager().Devices().size(), 1);
    EXPECT_NE(Manager().Devices().first()->State(), VarnicFirmwareDevice::Failed);
}

TEST_F(WirelessSensorUpdateTest, ARefusedEraseFailsTheUpdate)
{
    ASSERT_TRUE(link.connected);
    services.writers = nullptr;
    WriteVersions("Rolvex.hex 1.4\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("Rolvex.hex"), RouteHexFile(RoutePattern(64, 1))));
    VarnicBLEDriver* ble = link.driver.get();
    bleKinds[ble] = 1029;
    bleVersions[ble] = {1, 0};
    link.sensor->RefuseErases(true);
    TestSupport::LogCapture log;
    FirmwareTests::FirmwareListener listener(Manager());
    ASSERT_TRUE(Manager().AddDevice(nullptr, ble));
    Manager().ProcessNext(nullptr);

    EXPECT_TRUE(link.sensor->Upgrades().isEmpty());
    EXPECT_TRUE(log.HasFragment(QStringLiteral("WriteFirmwareToBleModule: Erase failed at addr 0x00000000")));
    ASSERT_EQ(Manager().Devices().size(), 1);
    EXPECT_EQ(Manager().Devices().first()->State(), VarnicFirmwareDevice::Failed);
    ASSERT_FALSE(listener.statuses.isEmpty());
    EXPECT_TRUE(listener.statuses.last().failed);
}

class AccessoryRouteTest : public ::testing::Test {
protected:
    AccessoryRouteTest() : settingsFolders(settingsFolder.Path())
    {
        ZSettings settings;
        settings.setValue(QLatin1String(SensorAccessoryWriter::PirrowKeySetting),
                          QString::fromLatin1(kRouteFanKey.toHex()));
    }

    bool Write(Write kind, const QByteArray& data)
    {
        const auto image = RouteImage(data);
        IFirmwareWriters::WriteRequest request;
        request.kind = kind;
        request.bleDriver = link.driver.get();
        request.image = image.get();
        request.sleep = [this](int ms) { sleeps.append(ms); };
        request.progress = [this](int percent) { progress.append(percent); };
        return writers.WriteImage(request);
    }

    TestSupport::TempFolder settingsFolder;
    TestSupport::SettingsFolders settingsFolders;
    BleSensorLink link;
    ProgrammerFirmwareWriters writers;
    QList<int> sleeps;
    QList<int> progress;
};

// Each accessory write of the writer set reaches its part of the simulated sensor; the fan's
// key comes from the settings.
TEST_F(AccessoryRouteTest, EachAccessoryKindWritesItsPart)
{
    ASSERT_TRUE(link.connected);
    const QByteArray fan = RoutePattern(SensorAccessoryWriter::PirrowImageBytes, 21);
    ASSERT_TRUE(Write(Write::PirrowAccessory, fan));
    EXPECT_EQ(link.sensor->PirrowMemory().mid(0x200), fan.mid(0x200));
    EXPECT_TRUE(link.sensor->PirrowRunning());

    const QByteArray co2 = RoutePattern(1024, 8);
    ASSERT_TRUE(Write(Write::Co2Sensor, co2));
    EXPECT_EQ(link.sensor->YmodemHeader(), Ymodem::FileBlock("WinsenCO2.bin", 1024));
    EXPECT_EQ(link.sensor->YmodemData(), co2);

    QByteArray spectral(SensorAccessoryWriter::As7262ImageBytes, '\xFF');
    spectral.replace(0, 256, RoutePattern(256, 2));
    spectral.replace(0, 3, "ams");
    progress.clear();
    ASSERT_TRUE(Write(Write::AS7262, spectral));
    EXPECT_EQ(link.sensor->As7262Flash(), spectral);
    EXPECT_EQ(link.sensor->As7262Writes(), QList<quint32>{0});
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0);

    // Refused before any accessory command, and without a driver nothing is written.
    const int fanCommands = link.sensor->PirrowCommands().size();
    EXPECT_FALSE(Write(Write::PirrowAccessory, fan.left(4095)));
    EXPECT_EQ(link.sensor->PirrowCommands().size(), fanCommands);
    const auto image = RouteImage(fan);
    IFirmwareWriters::WriteRequest unbound;
    unbound.kind = Write::PirrowAccessory;
    unbound.image = image.get();
    EXPECT_FALSE(writers.WriteImage(unbound));
    EXPECT_EQ(link.sensor->PirrowCommands().size(), fanCommands);
}

// The universal interface carries sensor commands with the port in the request's value and
// index 0; this driver hands them to the sensor the way that interface does.
class UniversalSensorDriver : public UsbDriver {
public:
    explicit UniversalSensorDriver(std::shared_ptr<SimulatedSpiSensor> sensor, int port)
        : m_sensor(std::move(sensor)), m_port(port)
    {
    }
    int VendorId() const override { return 0x0BE0; }
    int ProductId() const override { return 12; }
    int TransportKind() const override { return DirectTransport; }
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        QByteArray reply;
        if (request != 0xC6 || value != m_port || index != 0 || !m_sensor->Reply(length, reply))
            return false;
        const int got = std::min(length, int(reply.size()));
        std::memcpy(buffer, reply.constData(), size_t(got));
        if (actual)
            *actual = got;
        ++requests;
        return true;
    }
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override
    {
        if (request != 0xC6 || value != m_port || index != 0)
            return false;
        ++requests;
        return m_sensor->Receive(QByteArray(static_cast<const char*>(buffer), length));
    }

    int requests = 0;

private:
    std::shared_ptr<SimulatedSpiSensor> m_sensor;
    int m_port;
};

constexpr int kRouteStart = 0x100;
constexpr int kRouteFlashWords = 2048;
constexpr quint16 kRouteCompatibility = 0x0042;
constexpr int kRoutePort = 2;

QByteArray RouteSensorImage(int words)
{
    QByteArray image;
    for (int i = 0; i < words; ++i) {
        quint16 word = quint16((i * 5 + 1) & 0x3FFF);
        if (i == kRouteStart + 2)
            word = 0x0123;
        else if (i == kRouteStart + 3)
            word = 0x0ABC;
        else if (i == kRouteStart + 6)
            word = kRouteCompatibility;
        image.append(char(word & 0xFF));
        image.append(char(word >> 8));
    }
    return image;
}

// The sensor-bus sensor's application written through the sensor-bus device and through the
// universal interface.
TEST(SensorRoute, TheSensorIsWrittenThroughEitherInterface)
{
    for (const bool universal : {false, true}) {
        SCOPED_TRACE(universal ? "universal interface" : "sensor-bus device");
        auto sensor = std::make_shared<SimulatedSpiSensor>(kRouteFlashWords, kRouteStart,
                                                           kRouteCompatibility);
        sensor->SetMode('F');
        auto pelmor = std::make_shared<SimulatedPelmorInterface>(
            SimulatedPelmorInterface::Product::Gemmat);
        pelmor->AttachSpiSensor(kRoutePort, sensor);
        SimulatedDeviceDriver viaBus(pelmor);
        UniversalSensorDriver viaUniversal(sensor, kRoutePort);

        const QByteArray data = RouteSensorImage(1000);
        const auto image = RouteImage(data);
        QList<int> sleeps;
        IFirmwareWriters::WriteRequest request;
        request.kind = Write::SpiSensor;
        request.sensorPort = kRoutePort;
        request.universalInterface = universal;
        request.usbDriver = universal ? static_cast<UsbDriver*>(&viaUniversal) : &viaBus;
        request.image = image.get();
        request.sleep = [&sleeps](int ms) { sleeps.append(ms); };
        ProgrammerFirmwareWriters writers;
        ASSERT_TRUE(writers.WriteImage(request));

        const std::vector<quint16> flash = sensor->Flash();
        for (int i = kRouteStart; i < 1000; ++i)
            ASSERT_EQ(flash[size_t(i)], quint16(quint8(data[2 * i]) | quint8(data[2 * i + 1]) << 8))
                << "word " << i;
        EXPECT_EQ(sensor->Mode(), 'F');
        EXPECT_EQ(sleeps, QList<int>{500});
        EXPECT_EQ(viaUniversal.requests > 0, universal);
    }
}

// The programmer's sensor and accessory operations report through its own error and progress,
// and a writer that fails without a code keeps the code of the step before.
TEST(ProgrammerForwarding, ErrorsAndProgressAreTheProgrammers)
{
    TestSupport::TempFolder settingsFolder;
    TestSupport::SettingsFolders settingsFolders(settingsFolder.Path());
    auto sensor = std::make_shared<SimulatedSpiSensor>(kRouteFlashWords, kRouteStart,
                                                       kRouteCompatibility);
    auto pelmor =
        std::make_shared<SimulatedPelmorInterface>(SimulatedPelmorInterface::Product::Gemmat);
    pelmor->AttachSpiSensor(kRoutePort, sensor);
    SimulatedDeviceDriver usb(pelmor);
    PelmorDevice device;
    device.SetDriver(&usb);

    BleSensorLink link;
    ASSERT_TRUE(link.connected);
    PelmorProgrammer programmer;
    programmer.SetSleep([](int) {});
    programmer.SetDevice(&device);
    programmer.SetBleDriver(link.driver.get());
    sensor->SetMode('B');
    int major = 0, minor = 0;
    char mode = 0;
    EXPECT_TRUE(programmer.GetSensorVersion(kRoutePort, &major, &minor, &mode));
    EXPECT_EQ(mode, 'B');
    EXPECT_EQ(programmer.GetSensorFirmwareStart(kRoutePort), kRouteStart);
    // The interface is gone: the sensor command fails with its code.
    usb.unplugged = true;
    EXPECT_FALSE(programmer.GetSensorVersion(kRoutePort, &major, &minor, &mode));
    EXPECT_EQ(programmer.LastError(), PelmorProgrammer::SensorCommandFailed);

    // A fan image of the wrong size: error 3 before anything is sent.
    programmer.SetImageData(QByteArray(4095, '\0'));
    EXPECT_FALSE(programmer.WriteFirmwareToPirrow());
    EXPECT_EQ(programmer.LastError(), PelmorProgrammer::BadImageSize);
    EXPECT_TRUE(link.sensor->PirrowCommands().isEmpty());

    // Without a key the fan writer fails with no code of its own: the earlier one stays.
    programmer.SetImageData(QByteArray(SensorAccessoryWriter::PirrowImageBytes, '\0'));
    programmer.SensorWriter().SetPirrowProgramKey(QByteArray());
    EXPECT_FALSE(programmer.WriteFirmwareToPirrow());
    EXPECT_EQ(programmer.LastError(), PelmorProgrammer::BadImageSize);

    struct ProgressSink : ZEventHandlerHost {
        void OnProgress(int percent) { percents.append(percent); }
        QList<int> percents;
    } sink;
    programmer.Progress.AddDelegate(&sink, &ProgressSink::OnProgress);
    programmer.SetImageData(RoutePattern(300, 6));
    ASSERT_TRUE(programmer.WriteFirmwareToBleModule());
    ASSERT_FALSE(sink.percents.isEmpty());
    EXPECT_EQ(sink.percents.first(), 0);
    EXPECT_EQ(sink.percents.last(), 100);
    EXPECT_EQ(link.sensor->OwnFlash().mid(16, 300), RoutePattern(300, 6));
}

} // namespace ProgrammerRouteTests
