// The writers that go through a wireless sensor's protocol driver, against a simulated sensor
// that takes new firmware: its own image with the module header, the fan accessory's frames,
// YMODEM to the CO2 module and the AS7262's flash, with refusals before the first command and
// the faults each path has to survive.
#include "firmware/sensor_accessory_writer.h"
#include "firmware/ymodem.h"
#include "platform/devices/simulated_ble_firmware_sensor.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "foundation/settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/settings_folders.h"
#include "tests/support/temp_folder.h"
#include "tests/transports/ble/ble_driver_fixture.h"

#include <gtest/gtest.h>

#include <QList>
#include <QtEndian>

#include <algorithm>
#include <functional>

namespace AccessoryWriterTests {

using namespace BleDriverTesting;
using Platform::SimulatedBleFirmwareSensor;
using TestSupport::PeripheralBleDevice;

// Sends firmware images through the real writer and protocol driver to a simulated sensor, then
// judges the outcome by the simulated memories, the recorded commands, the error codes and the
// log. The fixture connects the driver on construction; its tests assert that connection, hand the
// writer an image, and a program key for the fan accessory, and then start one of the write paths.
// Waits and progress are recorded through callbacks instead of being slept or shown. The sensor
// keeps its counts and lists for a whole test, so repeated writes are compared with earlier
// totals. Key parsing and YMODEM framing are checked without a sensor.
const QByteArray kFanKey("\x5A\xC3\x96\x0F", 4);

class AccessoryWriterTest : public ::testing::Test {
protected:
    AccessoryWriterTest()
    {
        scanner.AddDevice(new PeripheralBleDevice(sensor));
        BleScannerList::Add(&scanner, BleScannerList::BridgeRank);
        driver->SetEventHandler(&receiver);
        // ASSERT macros cannot be used in a constructor, so the result is kept and the fixture's
        // tests assert it first.
        connected = driver->Connect(QStringLiteral("Sensor 012-345"));
        writer.SetBleDriver(driver.get());
        // The writer's pauses are only noted down, which keeps the tests fast and lets them check
        // the exact sequence of waits.
        writer.SetSleep([this](int ms) { sleeps.append(ms); });
        writer.SetProgressHandler([this](int percent) { progress.append(percent); });
    }
    // The sensor finishes its work and the driver goes away while the receiver and the scanner
    // still exist; the scanner then leaves the list before it is destroyed as a member.
    ~AccessoryWriterTest() override
    {
        sensor->WaitIdle();
        driver.reset();
        BleScannerList::Remove(&scanner);
    }

    TestScanner scanner;
    std::shared_ptr<SimulatedBleFirmwareSensor> sensor = std::make_shared<SimulatedBleFirmwareSensor>(kFanKey);
    RecordingReceiver receiver;
    std::unique_ptr<VarnicBLEDriver> driver = std::make_unique<VarnicBLEDriver>();
    bool connected = false;
    SensorAccessoryWriter writer;
    QList<int> sleeps;
    QList<int> progress;
};

// Byte i is (31 * i + seed) mod 256, so seed 5 gives 5, 36, 67 and so on. As 31 is odd, 256
// consecutive bytes contain each value once, which makes shifted or lost bytes show up in a
// comparison.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) & 0xFF);
    return bytes;
}

TEST_F(AccessoryWriterTest, ModuleImageGoesOutBehindItsHeader)
{
    ASSERT_TRUE(connected);
    const QByteArray image = Pattern(4080, 5);
    writer.SetImageData(image);
    ASSERT_TRUE(writer.WriteFirmwareToBleModule());

    // 16 header bytes and 4080 image bytes: one sector of 4096.
    EXPECT_EQ(sensor->OwnErases(), QList<quint32>{0});
    const QByteArray flash = sensor->OwnFlash();
    const QByteArray header = flash.left(16);
    // The checksum adds the image as little-endian 32-bit words, wrapping at 32 bits, and the
    // header holds its bitwise complement. The loop needs an image length divisible by four; 4080
    // bytes make 1020 words.
    quint32 sum = 0;
    for (int i = 0; i < image.size(); i += 4)
        sum += qFromLittleEndian<quint32>(image.constData() + i);
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData()), 0xA965E24Du);
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 4), 0u);
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 8), 4080u);
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 12), ~sum);
    EXPECT_EQ(flash.mid(16, 4080), image);
    EXPECT_EQ(sensor->Upgrades(), QList<quint32>{0});
    // Ten waits of one second, asked for but not slept. They belong to the time after the upgrade
    // command, as the dropped link in ModuleRefusals shows.
    EXPECT_EQ(sleeps, QList<int>() << 1000 << 1000 << 1000 << 1000 << 1000 << 1000 << 1000 << 1000
                                   << 1000 << 1000);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // An image one byte longer pads to 4084 and needs a second sector.
    const QByteArray longer = Pattern(4081, 9);
    writer.SetImageData(longer);
    ASSERT_TRUE(writer.WriteFirmwareToBleModule());
    // The list still holds the erase of the first write. The second write adds 0 and 4096, since
    // 16 + 4084 = 4100 bytes reach past the first sector.
    EXPECT_EQ(sensor->OwnErases(), (QList<quint32>{0, 0, 4096}));
    EXPECT_EQ(sensor->OwnFlash().mid(16, 4084), longer + QByteArray(3, '\xFF'));
}

TEST_F(AccessoryWriterTest, ModuleRefusals)
{
    ASSERT_TRUE(connected);
    writer.SetImageData(QByteArray());
    EXPECT_FALSE(writer.WriteFirmwareToBleModule());
    EXPECT_EQ(writer.LastError(), 3);
    sensor->RefuseErases(true);
    writer.SetImageData(Pattern(100, 1));
    EXPECT_FALSE(writer.WriteFirmwareToBleModule());
    EXPECT_EQ(writer.LastError(), 7);
    EXPECT_TRUE(sensor->Upgrades().isEmpty());

    // The link drops once the image is in flash: the upgrade command never goes out, and the
    // write is not reported as a success.
    sensor->RefuseErases(false);
    // The handler runs inside the write, so the link can be cut at a known point. It relies on 90
    // being reported exactly; if that step changes, nothing disconnects and the expected failure
    // does not occur.
    writer.SetProgressHandler([this](int percent) {
        if (percent == 90)
            driver->Disconnect();
    });
    // Drops waits from the attempts above, so that an empty list afterwards speaks for this write
    // alone.
    sleeps.clear();
    EXPECT_FALSE(writer.WriteFirmwareToBleModule());
    EXPECT_TRUE(sensor->Upgrades().isEmpty());
    EXPECT_TRUE(sleeps.isEmpty());

    // A writer without a driver answers 2 on the three paths below. The 100-byte image would also
    // be the wrong size for the fan accessory and the AS7262, which report 3, so the missing
    // driver has to be noticed first.
    SensorAccessoryWriter unbound;
    unbound.SetImageData(Pattern(100, 1));
    EXPECT_FALSE(unbound.WriteFirmwareToBleModule());
    EXPECT_EQ(unbound.LastError(), 2);
    EXPECT_FALSE(unbound.WriteFirmwareToPirrow());
    EXPECT_EQ(unbound.LastError(), 2);
    EXPECT_FALSE(unbound.WriteFirmwareToAS7262());
    EXPECT_EQ(unbound.LastError(), 2);
}

TEST_F(AccessoryWriterTest, FanAccessoryTakesItsApplication)
{
    ASSERT_TRUE(connected);
    const QByteArray before = sensor->PirrowMemory();
    const QByteArray image = Pattern(4096, 77);
    writer.SetImageData(image);
    writer.SetPirrowProgramKey(kFanKey);
    ASSERT_TRUE(writer.WriteFirmwareToPirrow());
    const QByteArray memory = sensor->PirrowMemory();
    EXPECT_EQ(memory.left(0x200), before.left(0x200)) << "the boot loader stays";
    // The image covers the full 0x1000 bytes, but only the part from 0x200 on is written: 0xE00
    // bytes, or seven blocks of 0x200, matching the seven erase pauses below.
    EXPECT_EQ(memory.mid(0x200), image.mid(0x200));
    EXPECT_TRUE(sensor->PirrowRunning());
    EXPECT_EQ(sensor->PirrowCommands().first(), 0xA7);
    EXPECT_EQ(sensor->PirrowCommands().last(), 0xC4);
    // Seven erased blocks, each followed by 100 ms, and 500 ms after the start command.
    EXPECT_EQ(sleeps, QList<int>() << 100 << 100 << 100 << 100 << 100 << 100 << 100 << 500);
}

TEST_F(AccessoryWriterTest, FanAccessoryRefusalsAndFaults)
{
    ASSERT_TRUE(connected);
    const struct {
        const char* name;
        int size;
        QByteArray key;
        std::function<void(SimulatedBleFirmwareSensor&)> fault;
        // Zero means that the writer is expected to leave LastError as it was; other values are
        // the code it must set.
        int code;
        const char* message;
        // Tells refusals made before anything is sent from failures met on the way. An image of
        // the wrong size never reaches the accessory, while a wrong key is noticed only from its
        // answer.
        bool anyCommand;
    } cases[] = {
        {"image one byte short", 4095, kFanKey, nullptr, 3,
         "WriteFirmwareToPirrow: Invalid firmware size 0xfff/0x1000", false},
        {"no key configured", 4096, QByteArray(), nullptr, 0,
         "WriteFirmwareToPirrow: Failed to tell device to go into program mode", false},
        {"wrong key", 4096, QByteArray("\x01\x02\x03\x04", 4), nullptr, 0,
         "WriteFirmwareToPirrow: Failed to get boot info, result=0x0", true},
        {"erase refused", 4096, kFanKey, [](SimulatedBleFirmwareSensor& s) { s.RefuseErases(true); },
         0, "WriteFirmwareToPirrow: Failed to erase block at addr 0xf200", true},
        {"wrong read-back", 4096, kFanKey,
         [](SimulatedBleFirmwareSensor& s) { s.CorruptPirrowReadAt(0xF800); }, 0,
         "WriteFirmwareToPirrow: Failed due to validation failure at addr 0xf800", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sensor is shared by the cases and its command list keeps growing, so only growth
        // within a case counts.
        const int commandsBefore = sensor->PirrowCommands().size();
        if (c.fault)
            c.fault(*sensor);
        writer.SetImageData(Pattern(c.size, 3));
        writer.SetPirrowProgramKey(c.key);
        // A new capture for each case keeps a message from an earlier one from satisfying the
        // check.
        TestSupport::LogCapture log;
        const int errorBefore = writer.LastError();
        EXPECT_FALSE(writer.WriteFirmwareToPirrow());
        EXPECT_EQ(writer.LastError(), c.code == 0 ? errorBefore : c.code);
        EXPECT_TRUE(log.HasFragment(QLatin1String(c.message)))
            << qPrintable(log.Texts().join(QLatin1Char('\n')));
        EXPECT_EQ(sensor->PirrowCommands().size() > commandsBefore, c.anyCommand);
        // A block that reads back wrongly does not end the write at once: the log must show that a
        // fourth pass was begun before the failure.
        if (QByteArray(c.name) == "wrong read-back") {
            EXPECT_TRUE(log.HasFragment(QStringLiteral("WriteFirmwareToPirrow: Updating firmware - Pass 4")));
        }
        // Both faults are lifted whichever case ran, so the next one starts with a working sensor;
        // -1 matches no address.
        sensor->RefuseErases(false);
        sensor->CorruptPirrowReadAt(-1);
    }
}

// A key is eight hex digits, in either case and with surrounding blanks ignored. Six digits, ten
// digits or a letter such as g give an empty key rather than a partial one.
TEST(PirrowKeySetting, FourHexBytesOrNone)
{
    TestSupport::TempFolder folder;
    // Points the settings at the temporary folder, so the values written below stay out of the
    // user's own.
    TestSupport::SettingsFolders settingsFolders(folder.Path());
    const struct {
        const char* text;
        QByteArray key;
    } cases[] = {
        {"", QByteArray()},
        {"5ac3960f", QByteArray("\x5A\xC3\x96\x0F", 4)},
        {" 5AC3960F ", QByteArray("\x5A\xC3\x96\x0F", 4)},
        {"5ac396", QByteArray()},
        {"5ac3960f00", QByteArray()},
        {"5ac3960g", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        {
            ZSettings settings;
            settings.setValue(QLatin1String(SensorAccessoryWriter::PirrowKeySetting), QLatin1String(c.text));
        }
        EXPECT_EQ(SensorAccessoryWriter::PirrowKeyFromSettings(), c.key);
        // A newly made writer must pick the key up from the settings by itself, without
        // SetPirrowProgramKey.
        EXPECT_EQ(SensorAccessoryWriter().PirrowProgramKey(), c.key);
    }
}

TEST(Ymodem, FramingOfBlocks)
{
    // The usual check string of the CRC-16 with polynomial 0x1021 and initial value 0; its bytes
    // go out high byte first.
    EXPECT_EQ(Ymodem::Crc16(QByteArray("123456789")), 0x31C3);
    EXPECT_EQ(Ymodem::CrcBytes(0x31C3), QByteArray("\x31\xC3", 2));
    // A header is the size marker, 1 for 128 bytes or 2 for 1024, then the block number and its
    // complement: block 2 gives 0x02 and 0xFF - 0x02 = 0xFD.
    EXPECT_EQ(Ymodem::BlockHeader(0, 128), QByteArray("\x01\x00\xFF", 3));
    EXPECT_EQ(Ymodem::BlockHeader(2, 1024), QByteArray("\x02\x02\xFD", 3));
    const QByteArray file = Ymodem::FileBlock("WinsenCO2.bin", 2048);
    // 13 characters of name, a NUL and 4 digits make 18 bytes, and 110 zeros fill the block to
    // 128. The literal is split after the NUL because "\02048" would be read as the octal escape
    // \020 followed by "48".
    EXPECT_EQ(file, QByteArray("WinsenCO2.bin\0" "2048", 18) + QByteArray(110, '\0'));
}

TEST_F(AccessoryWriterTest, Co2ModuleOverYmodem)
{
    ASSERT_TRUE(connected);
    const QByteArray image = Pattern(2048, 11);
    writer.SetImageData(image);
    ASSERT_TRUE(writer.WriteFirmwareToCo2Sensor());
    // Block 0 carries the file name and size; the 2048 image bytes then fill blocks 1 and 2 of
    // 1024 bytes.
    EXPECT_EQ(sensor->YmodemBlocks(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(sensor->YmodemHeader(), Ymodem::FileBlock("WinsenCO2.bin", 2048));
    EXPECT_EQ(sensor->YmodemData(), image) << "no padding for whole blocks";
    EXPECT_TRUE(sensor->YmodemEnded());
}

TEST_F(AccessoryWriterTest, Co2ReceiverAnsweringNakGivesUpAfterThreeTimesTwentyPolls)
{
    ASSERT_TRUE(connected);
    sensor->NakEveryBlock(true);
    writer.SetImageData(Pattern(100, 2));
    TestSupport::LogCapture log;
    EXPECT_FALSE(writer.WriteFirmwareToCo2Sensor());
    EXPECT_TRUE(log.Has(QStringLiteral("Failed to write ymodem header packet")));
    EXPECT_TRUE(log.HasFragment(QStringLiteral("ymodem response 0x15 (Nak)")));
    // Three reads found the receiver, then 3 x 20 polls of the header block.
    EXPECT_EQ(sensor->AccessoryReads(), 3 + 3 * 20);
    EXPECT_TRUE(sensor->YmodemBlocks().isEmpty());
}

TEST_F(AccessoryWriterTest, As7262BlocksFromTheTopDownSkippingBlankOnes)
{
    ASSERT_TRUE(connected);
    const struct {
        const char* name;
        QList<int> filled;
        QList<quint32> writes;
    } cases[] = {
        {"first block only", {0}, {0}},
        {"three blocks, the marker's among them", {0x100, 0x7FF00}, {0x7FF00, 0x100, 0}},
    };
    // Both cases write to the same chip, the second over the contents left by the first, so writes
    // and erases are counted from where the previous case stopped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int writesBefore = sensor->As7262Writes().size();
        const int erasesBefore = sensor->As7262Erases().size();
        QByteArray image(SensorAccessoryWriter::As7262ImageBytes, '\xFF');
        for (int at : c.filled)
            image.replace(at, 256, Pattern(256, at));
        // Placed after the fill so that the pattern cannot overwrite it. The marker also makes
        // block 0 non-blank, which is why the second case expects a write at 0 although only 0x100
        // and 0x7FF00 were filled.
        image.replace(0, 3, "ams");
        writer.SetImageData(image);
        progress.clear();
        ASSERT_TRUE(writer.WriteFirmwareToAS7262());
        EXPECT_EQ(sensor->As7262Writes().mid(writesBefore), c.writes);
        // The number of erases does not depend on how few blocks are written: a skipped block must
        // read 0xFF afterwards, and only an erase brings it there.
        EXPECT_EQ(sensor->As7262Erases().size() - erasesBefore, 128);
        EXPECT_EQ(sensor->As7262Flash(), image);
        EXPECT_FALSE(sensor->As7262Offline()) << "back on line";
        // Unlike the module path, which ends at 100, this one reports no more than 90 at its end.
        EXPECT_LE(progress.last(), 90);
        EXPECT_TRUE(writer.DoesAS7262HaveFirmware());
    }
}

TEST_F(AccessoryWriterTest, As7262Refusals)
{
    ASSERT_TRUE(connected);
    writer.SetImageData(QByteArray(SensorAccessoryWriter::As7262ImageBytes - 1, '\0'));
    EXPECT_FALSE(writer.WriteFirmwareToAS7262());
    EXPECT_EQ(writer.LastError(), 3);
    // The size is checked before the chip is touched, so a rejected image leaves the old contents
    // in place.
    EXPECT_TRUE(sensor->As7262Erases().isEmpty());

    sensor->RefuseErases(true);
    writer.SetImageData(QByteArray(SensorAccessoryWriter::As7262ImageBytes, '\0'));
    EXPECT_FALSE(writer.WriteFirmwareToAS7262());
    EXPECT_EQ(writer.LastError(), 7);
    // A failed erase must still bring the chip back on line; otherwise it would stay unusable
    // after the error.
    EXPECT_FALSE(sensor->As7262Offline());
    // A blank AS7262 holds no firmware.
    EXPECT_FALSE(writer.DoesAS7262HaveFirmware());
}

} // namespace AccessoryWriterTests
