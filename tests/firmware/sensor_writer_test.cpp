// The writer of a sensor's firmware on the sensor bus, against a simulated interface with a
// sensor boot loader behind its sensor-command request: boot mode entered only when needed, the
// application erased, blank-checked, written with its padding and verified, and every refusal
// or fault ending with its error code, before the first erase where the image is wrong.
#include "backends/pelmor_device.h"
#include "firmware/sensor_accessory_writer.h"
#include "platform/devices/simulated_pelmor.h"
#include "platform/devices/simulated_spi_sensor.h"
#include "tests/support/firmware/simulated_device_driver.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <functional>

namespace SensorWriterTests {

using TestSupport::SimulatedDeviceDriver;
using Platform::SimulatedPelmorInterface;
using Platform::SimulatedSpiSensor;

constexpr int kStart = 0x100;
constexpr int kFlashWords = 2048;
constexpr quint16 kCompatibility = 0x0042;
constexpr int kPort = 1;

// An application image for the simulated sensor: its boot loader's words, the header and data.
QByteArray SensorImage(int words, quint16 compatibility = kCompatibility)
{
    QByteArray image;
    for (int i = 0; i < words; ++i) {
        quint16 word = quint16((i * 7 + 3) & 0x3FFF);
        if (i < kStart)
            word = quint16((0x2800 + i) & 0x3FFF);
        else if (i == kStart + 2)
            word = 0x0123;
        else if (i == kStart + 3)
            word = 0x0ABC;
        else if (i == kStart + 6)
            word = compatibility;
        image.append(char(word & 0xFF));
        image.append(char(word >> 8));
    }
    return image;
}

class SensorWriterTest : public ::testing::Test {
protected:
    SensorWriterTest()
    {
        interface->AttachSpiSensor(kPort, sensor);
        device.SetDriver(&driver);
        writer.SetDevice(&device);
        writer.SetSleep([this](int ms) { sleeps.append(ms); });
    }

    // The flash writes the sensor was sent: (address, words).
    QList<QPair<int, int>> FlashWrites() const
    {
        QList<QPair<int, int>> writes;
        for (const auto& r : interface->Requests())
            if (r.request == 0xC6 && !r.in && r.index == kPort && r.data.size() == 5 &&
                quint8(r.data[0]) == 0xB7 && quint8(r.data[1]) == 0x75)
                writes.append({quint8(r.data[3]) | quint8(r.data[4]) << 8, quint8(r.data[2])});
        return writes;
    }
    bool Sent(int command) const
    {
        const auto commands = sensor->Commands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    std::shared_ptr<SimulatedPelmorInterface> interface =
        std::make_shared<SimulatedPelmorInterface>(SimulatedPelmorInterface::Product::Gemmat);
    std::shared_ptr<SimulatedSpiSensor> sensor =
        std::make_shared<SimulatedSpiSensor>(kFlashWords, kStart, kCompatibility);
    SimulatedDeviceDriver driver{interface};
    PelmorDevice device;
    SensorAccessoryWriter writer;
    QList<int> sleeps;
};

TEST_F(SensorWriterTest, WritesTheApplicationAndRebootsTheSensor)
{
    const struct {
        const char* name;
        char mode;
        int words;
        bool bootRequest;
        QPair<int, int> lastWrite;
    } cases[] = {
        // Already in its boot loader, a word count divisible by 8: no 0xF3 and no padding.
        {"boot mode, whole rows", 'B', 1024, false, {1024 - 128, 128}},
        // Running its application, three words short of a row: three padding words.
        {"running, padded", 'F', 1021, true, {1021, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sensor = std::make_shared<SimulatedSpiSensor>(kFlashWords, kStart, kCompatibility);
        sensor->SetMode(c.mode);
        interface->AttachSpiSensor(kPort, sensor);
        sleeps.clear();
        const QByteArray image = SensorImage(c.words);
        const std::vector<quint16> before = sensor->Flash();
        writer.SetImageData(image);

        ASSERT_TRUE(writer.WriteFirmwareToSpiSensor(kPort));
        EXPECT_EQ(writer.LastError(), 0);
        EXPECT_EQ(Sent(0xF3), c.bootRequest);
        EXPECT_EQ(sleeps, c.bootRequest ? QList<int>{500} : QList<int>{});
        ASSERT_FALSE(FlashWrites().isEmpty());
        EXPECT_EQ(FlashWrites().last(), c.lastWrite);
        const std::vector<quint16> flash = sensor->Flash();
        for (int i = 0; i < kFlashWords; ++i) {
            const quint16 expected =
                i < kStart ? before[size_t(i)]
                : i < c.words ? quint16(quint8(image[2 * i]) | quint8(image[2 * i + 1]) << 8)
                              : quint16(SimulatedSpiSensor::ErasedWord);
            ASSERT_EQ(flash[size_t(i)], expected) << "word " << i;
        }
        EXPECT_EQ(sensor->Mode(), 'F') << "rebooted into the new application";
    }
}

TEST_F(SensorWriterTest, RefusalsAndFaultsEndWithTheirCodes)
{
    QByteArray badMarker = SensorImage(1024);
    badMarker[2 * (kStart + 2)] = 0x24;
    const struct {
        const char* name;
        QByteArray image;
        std::function<void(SimulatedSpiSensor&)> fault;
        int port;
        int code;
        const char* message;
        bool erased;
    } cases[] = {
        {"header marker missing", badMarker, nullptr, kPort, 6, "Failed to validate new firmware", false},
        {"image shorter than its header", SensorImage(kStart + 4), nullptr, kPort, 6,
         "Failed to validate new firmware", false},
        {"other sensor model", SensorImage(1024, 0x0043), nullptr, kPort, 6,
         "Failed because file version 67 does not match sensor version 66", false},
        {"image beyond the sensor's addresses", SensorImage(0x10001), nullptr, kPort, 6,
         "Failed to validate new firmware", false},
        {"version reply cut short", SensorImage(1024), [](SimulatedSpiSensor& s) { s.CutNextReply(2); },
         kPort, 16, "Failed to read sensor version", false},
        {"no boot loader on the port", SensorImage(1024), nullptr, 3, 16, "Failed to go into boot mode",
         false},
        {"erase refused", SensorImage(1024), [](SimulatedSpiSensor& s) { s.RefuseErase(true); }, kPort,
         5, "Blank check failed at addr 0x102", true},
        {"wrong read-back", SensorImage(1024),
         [](SimulatedSpiSensor& s) { s.CorruptReadBackAt(0x200); }, kPort, 6,
         "Verify failed at flash addr 0x200", true},
        {"unplugged mid-write", SensorImage(1024),
         [](SimulatedSpiSensor& s) { s.UnplugAfterWrites(2); }, kPort, 16,
         "Failed to write flash @ addr 200", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sensor = std::make_shared<SimulatedSpiSensor>(kFlashWords, kStart, kCompatibility);
        sensor->SetMode('B');
        if (c.fault)
            c.fault(*sensor);
        interface->AttachSpiSensor(kPort, sensor);
        writer.SetImageData(c.image);
        TestSupport::LogCapture log;
        EXPECT_FALSE(writer.WriteFirmwareToSpiSensor(c.port));
        EXPECT_EQ(writer.LastError(), c.code);
        EXPECT_TRUE(log.HasFragment(QLatin1String(c.message))) << qPrintable(log.Texts().join(QLatin1Char('\n')));
        EXPECT_EQ(Sent(0xB738), c.erased);
        EXPECT_FALSE(Sent(0xB7F4)) << "a failed write leaves the sensor in its boot loader";
    }
}

TEST_F(SensorWriterTest, SensorCommandsSpeakTheBootLoaderBytes)
{
    sensor->SetMode('B');
    sensor->SetVersion(3, 9);
    int major = 0;
    int minor = 0;
    char mode = 0;
    ASSERT_TRUE(writer.GetSensorVersion(kPort, &major, &minor, &mode));
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 9);
    EXPECT_EQ(mode, 'B');
    EXPECT_EQ(writer.GetSensorFirmwareStart(kPort), kStart);
    quint16 header[8] = {};
    ASSERT_TRUE(writer.ReadSensorFlash(kPort, kStart, 8, header));
    EXPECT_EQ(header[2], 0x0123);
    EXPECT_EQ(header[6], kCompatibility);
    const auto requests = interface->Requests();
    ASSERT_GE(requests.size(), 6);
    // Version, start and flash read: each command out, then its reply in.
    EXPECT_EQ(requests[0].data, QByteArray("\xF2", 1));
    EXPECT_EQ(requests[2].data, QByteArray("\xB7\x6E", 2));
    EXPECT_EQ(requests[4].data, QByteArray("\xB7\xA1\x08\x00\x01", 5));
    EXPECT_EQ(requests[5].data.size(), 16);

    writer.SetDevice(nullptr);
    EXPECT_EQ(writer.GetSensorFirmwareStart(kPort), -1);
    EXPECT_FALSE(writer.RebootSensor(kPort));
    EXPECT_EQ(writer.LastError(), 16);
}

} // namespace SensorWriterTests
