// The interface programmer's writers against a simulated sensor-bus interface in its boot
// loader: what lands in storage, memory, EEPROMs and flash rows, the requests in their order,
// the progress split, and the error code of each injected fault.
#include "backends/pelmor_device.h"
#include "firmware/pelmor_programmer.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/support/firmware/simulated_device_driver.h"
#include "tests/firmware/programmer_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QVector>

#include <functional>

using Platform::SimulatedBootLoader;
using Platform::SimulatedPelmorInterface;

namespace ProgrammerTests {

quint32 Le32At(const QByteArray& bytes, int offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(bytes[offset + i])) << (8 * i);
    return value;
}

class ProgrammerTest : public ProgrammerFixture {
protected:
    ProgrammerTest() : ProgrammerFixture(SimulatedPelmorInterface::Product::TindraLink, 'B') {}
};

TEST_F(ProgrammerTest, InterfaceFlashErasesItsSectorsAndWritesTheHeaderedImage)
{
    const QByteArray image = Pattern(257);
    programmer.SetImageData(image);
    ASSERT_TRUE(programmer.WriteInterfaceFlash());
    EXPECT_EQ(programmer.LastError(), 0);

    const auto erases = Service(0x06);
    ASSERT_EQ(erases.size(), 1);
    EXPECT_EQ(erases[0].value, 0x3000);
    const auto writes = Service(0x05);
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[0].value, 0x3000);
    EXPECT_EQ(writes[1].value, 0x3100);
    EXPECT_EQ(writes[1].data.size(), 256);

    // The header: the size at 68 and the complement of the byte sum (with its own field 0).
    QByteArray expected = image;
    for (int i = 64; i < 72; ++i)
        expected[i] = 0;
    expected[68] = char(1);
    expected[69] = char(1);
    quint32 sum = 0;
    for (char byte : expected)
        sum += quint8(byte);
    const QByteArray stored = Boot([](SimulatedBootLoader& boot) { return boot.Storage(0x3000, 257); });
    EXPECT_EQ(Le32At(stored, 68), 257u);
    EXPECT_EQ(Le32At(stored, 64), ~sum);
    EXPECT_EQ(stored.left(64), image.left(64));
    EXPECT_EQ(stored.mid(72), image.mid(72));
    // Started afterwards, and progress split 25 / 75.
    ASSERT_FALSE(Service(0x18).isEmpty());
    EXPECT_EQ(progress.percents, (QList<int>{0, 0, 25, 62, 100}));
}

TEST_F(ProgrammerTest, MarkedFlashCarriesTheMarkerAndSumsToZeroTheSameOnASecondRun)
{
    programmer.SetImageData(Pattern(3001));
    programmer.SetRestartMode(2);
    ASSERT_TRUE(programmer.WriteMarkedFlash(true));
    const QByteArray first = Boot([](SimulatedBootLoader& boot) { return boot.Memory(0x6000, 3072); });
    EXPECT_EQ(Le32At(first, 1024), 0xF00DFACEu);
    EXPECT_EQ(Le32At(first, 1028), 3004u);
    quint32 sum = 0;
    for (int offset = 0; offset < 3004; offset += 4)
        sum += Le32At(first, offset);
    EXPECT_EQ(sum, 0u);
    EXPECT_TRUE(Boot([](SimulatedBootLoader& boot) { return boot.MarkedImageValid(0x6000); }));

    QList<QByteArray> firstWrites;
    for (const auto& request : sim->Requests()) {
        if (request.request == 0xA0 && !request.in)
            firstWrites.append(request.data);
    }
    ASSERT_EQ(firstWrites.size(), 3);
    // Keep-alives around every write, then restart 0 and the start.
    const auto requests = sim->Requests();
    EXPECT_EQ(requests.first().request, 0xA3);
    EXPECT_EQ(requests.first().value, 2);
    EXPECT_EQ(requests[1].request, 0);

    ASSERT_TRUE(programmer.WriteMarkedFlash(true));
    QList<QByteArray> allWrites;
    for (const auto& request : sim->Requests()) {
        if (request.request == 0xA0 && !request.in)
            allWrites.append(request.data);
    }
    EXPECT_EQ(allWrites.mid(3), firstWrites);
}

TEST_F(ProgrammerTest, AMarkedImageShorterThanItsMarkerGrowsToHoldIt)
{
    programmer.SetImageData(Pattern(300));
    ASSERT_TRUE(programmer.WriteMarkedFlash(false));
    EXPECT_EQ(programmer.Image().size(), 1036);
    const QByteArray flash = Boot([](SimulatedBootLoader& boot) { return boot.Memory(0x6000, 1036); });
    EXPECT_EQ(flash.left(300), Pattern(300));
    EXPECT_EQ(Le32At(flash, 1028), 1036u);
    EXPECT_TRUE(Boot([](SimulatedBootLoader& boot) { return boot.MarkedImageValid(0x6000); }));
}

TEST_F(ProgrammerTest, UsbBridgeHeaderSitsAt192AndItsFlashReadsBackThroughMemory)
{
    Boot([](SimulatedBootLoader& boot) {
        boot.SetMemoryIsStorage(true);
        return true;
    });
    programmer.SetImageData(Pattern(700));
    ASSERT_TRUE(programmer.WriteFirmwareToUsbBridge());
    const QByteArray stored = Boot([](SimulatedBootLoader& boot) { return boot.Storage(0x2000, 768); });
    EXPECT_EQ(Le32At(stored, 196), 768u);
    quint32 sum = 0;
    for (int offset = 0; offset < 768; offset += 4)
        sum += offset == 192 ? 0 : Le32At(stored, offset);
    EXPECT_EQ(Le32At(stored, 192), ~sum);
    EXPECT_EQ(stored.left(192), Pattern(700).left(192));
}

TEST_F(ProgrammerTest, AUsbBridgeVerifyFailureNamesItsAddressAndShowsBothBlocks)
{
    Boot([](SimulatedBootLoader& boot) {
        boot.SetMemoryIsStorage(true);
        boot.CorruptNextRead();
        return true;
    });
    TestSupport::LogCapture log;
    programmer.SetImageData(Pattern(300));
    EXPECT_FALSE(programmer.WriteFirmwareToUsbBridge());
    EXPECT_EQ(programmer.LastError(), PelmorProgrammer::VerifyFailed);
    const QStringList lines = log.Texts();
    const int at = lines.indexOf(QStringLiteral("WriteFirmwareToUsbBridge: Verify failed at addr=00002000"));
    ASSERT_GE(at, 0) << qPrintable(lines.join('\n'));
    ASSERT_GT(lines.size(), at + 2);
    const QString written = lines[at + 1];
    const QString read = lines[at + 2];
    EXPECT_EQ(written.left(8), QStringLiteral("07 26 45"));
    EXPECT_EQ(read.left(8), QStringLiteral("06 26 45"));
    EXPECT_EQ(written.mid(8), read.mid(8));
}

TEST_F(ProgrammerTest, ProgramStorageWritesOnlyTheAllowedBanks)
{
    sim = std::make_shared<SimulatedPelmorInterface>(SimulatedPelmorInterface::Product::Trovix, false);
    TestSupport::SimulatedDeviceDriver trovix(sim);
    sim->SetMode('B');
    device.SetDriver(&trovix);
    programmer.SetImageData(Pattern(0x30000), 0x0F);
    ASSERT_TRUE(programmer.WriteProgramStorage());

    for (const auto& write : Service(0x05))
        EXPECT_LT(write.value | (write.index & 0xFF) << 16, 0x10000);
    const QByteArray stored = Boot([](SimulatedBootLoader& boot) { return boot.Storage(0, 0x14000); });
    EXPECT_EQ(stored.left(0x10000), Pattern(0x30000).left(0x10000));
    EXPECT_EQ(stored.mid(0x10000), QByteArray(0x4000, char(0xFF)));
    EXPECT_EQ(Boot([](SimulatedBootLoader& boot) { return boot.ConfigEeprom(0x1C000, 0x4000); }),
              QByteArray(0x4000, '\0'));
    const QStringList texts = Boot([](SimulatedBootLoader& boot) { return boot.DisplayTexts(); });
    EXPECT_EQ(texts.first(), QStringLiteral("0:Erasing"));
    EXPECT_TRUE(texts.contains(QStringLiteral("0:Program")));
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{QStringLiteral("0:Success!"), QStringLiteral("16:     ")}));
}

TEST_F(ProgrammerTest, UsbRamTakesEightKilobytesWhileTheControllerIsHeld)
{
    programmer.SetImageData(Pattern(8192));
    ASSERT_TRUE(programmer.LoadUsbRam());
    EXPECT_EQ(Boot([](SimulatedBootLoader& boot) { return boot.UsbRam(0, 8192); }), Pattern(8192));
    EXPECT_FALSE(Boot([](SimulatedBootLoader& boot) { return boot.UsbCpuHeld(); }));
    const auto requests = sim->Requests();
    EXPECT_EQ(requests.first().value, 0x7F92);
    EXPECT_EQ(requests.first().data, QByteArray(1, '\1'));
    EXPECT_EQ(requests[1].data.size(), 1008);

    const int before = sim->Requests().size();
    programmer.SetImageData(Pattern(8193));
    EXPECT_FALSE(programmer.LoadUsbRam());
    EXPECT_EQ(programmer.LastError(), PelmorProgrammer::BadImageSize);
    EXPECT_EQ(sim->Requests().size(), before);
}

TEST_F(ProgrammerTest, FlashRowsAreFramedFromRow96AndStartedWhenTheDeviceTakesThem)
{
    const QByteArray image = Pattern(288 * 3);
    programmer.SetImageData(image);
    ASSERT_TRUE(programmer.WriteFlashRows());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Boot([i](SimulatedBootLoader& boot) { return boot.Row(0, 96 + i); }),
                  image.mid(288 * i, 288));
    }
    EXPECT_EQ(Boot([](SimulatedBootLoader& boot) { return boot.RowCount(); }), 3);
    EXPECT_EQ(sim->Mode(), 'F');
    EXPECT_EQ(progress.percents, (QList<int>{0, 25, 50, 75, 100}));
}

TEST_F(ProgrammerTest, BootEepromEndsWithTheCpuReleaseAndGetsItsMarkerLast)
{
    const QByteArray image = Pattern(600);
    programmer.SetImageData(image);
    ASSERT_TRUE(programmer.WriteUsbBootEeprom());
    // Two records (512 and 88 bytes), then the end record and eight zero bytes.
    const int total = 7 + 4 + 512 + 4 + 88 + 12;
    const QByteArray eeprom = Boot([total](SimulatedBootLoader& boot) { return boot.BootEeprom(0, total); });
    EXPECT_EQ(quint8(eeprom[0]), 0xB2);
    EXPECT_EQ(eeprom.mid(7, 4), QByteArray::fromHex("02000000"));
    EXPECT_EQ(eeprom.mid(11, 512), image.left(512));
    EXPECT_EQ(eeprom.mid(523, 4), QByteArray::fromHex("00580200"));
    EXPECT_EQ(eeprom.mid(total - 12, 12), QByteArray::fromHex("80017f92") + QByteArray(8, '\0'));
    const auto writes = Service(0x10);
    EXPECT_EQ(writes.last().value, 0);
    EXPECT_EQ(writes.last().data, QByteArray(1, char(0xB2)));
    for (const auto& write : writes)
        EXPECT_LE(write.data.size(), 32);
}

TEST_F(ProgrammerTest, ABootEepromLoadMustFitTheEepromsSixteenBitOffsets)
{
    // 65009 bytes take 127 records: with header and end record exactly 64 KB.
    const QByteArray image = Pattern(65009);
    programmer.SetImageData(image);
    ASSERT_TRUE(programmer.WriteUsbBootEeprom());
    const QByteArray eeprom = Boot([](SimulatedBootLoader& boot) { return boot.BootEeprom(0, 0x10000); });
    const int last = 7 + 126 * (4 + 512);
    EXPECT_EQ(eeprom.mid(last, 4), QByteArray::fromHex("01f1fc00"));
    EXPECT_EQ(eeprom.mid(last + 4, 497), image.mid(126 * 512));
    EXPECT_EQ(eeprom.right(12), QByteArray::fromHex("80017f92") + QByteArray(8, '\0'));
    EXPECT_EQ(quint8(eeprom[0]), 0xB2);

    // One byte more would run past offset 0xFFFF and wrap onto the header: refused unwritten.
    auto fresh = std::make_shared<SimulatedPelmorInterface>(SimulatedPelmorInterface::Product::TindraLink, false);
    TestSupport::SimulatedDeviceDriver freshDriver(fresh);
    device.SetDriver(&freshDriver);
    programmer.SetImageData(Pattern(65010));
    EXPECT_FALSE(programmer.WriteUsbBootEeprom());
    EXPECT_EQ(programmer.LastError(), PelmorProgrammer::BadImageSize);
    EXPECT_TRUE(fresh->Requests().isEmpty());
}

TEST_F(ProgrammerTest, ConfigEepromImageStagesTheFirmwarePartAndAsksForTheCopy)
{
    const QByteArray image = Pattern(0x1A000);
    programmer.SetImageData(image);
    ASSERT_TRUE(programmer.WriteConfigEepromImage());
    EXPECT_EQ(Boot([](SimulatedBootLoader& boot) { return boot.ConfigEeprom(0x18000, 0x2000); }),
              image.mid(0x18000));
    EXPECT_EQ(Boot([](SimulatedBootLoader& boot) { return boot.CopyRequest(); }),
              (QList<quint32>{0x100000, 0x18000, 0x18000}));
}

TEST_F(ProgrammerTest, EveryWriterWithoutADeviceFailsWithCode2)
{
    const std::vector<std::function<bool(PelmorProgrammer&)>> writers = {
        [](PelmorProgrammer& p) { return p.WriteProgramStorage(); },
        [](PelmorProgrammer& p) { return p.WriteInterfaceFlash(); },
        [](PelmorProgrammer& p) { return p.WriteMarkedFlash(false); },
        [](PelmorProgrammer& p) { return p.WriteFirmwareToUsbBridge(); },
        [](PelmorProgrammer& p) { return p.WriteConfigEepromImage(); },
        [](PelmorProgrammer& p) { return p.LoadUsbRam(); },
        [](PelmorProgrammer& p) { return p.WriteUsbBootEeprom(); },
        [](PelmorProgrammer& p) { return p.WriteFlashRows(); },
        [](PelmorProgrammer& p) { return p.ClearConfigArea(); },
    };
    for (std::size_t i = 0; i < writers.size(); ++i) {
        PelmorProgrammer unbound;
        unbound.SetImageData(Pattern(0x20000));
        EXPECT_FALSE(writers[i](unbound)) << i;
        EXPECT_EQ(unbound.LastError(), PelmorProgrammer::NoDevice) << i;
    }
}

// One fault of the device per row and the code the writer ends with.
struct FaultCase {
    const char* name;
    std::function<void(SimulatedBootLoader&)> fault;
    std::function<bool(PelmorProgrammer&)> write;
    int imageSize;
    int error;
};

TEST_F(ProgrammerTest, EachInjectedFaultEndsTheWriterWithItsCode)
{
    const auto flash = [](PelmorProgrammer& p) { return p.WriteInterfaceFlash(); };
    const auto marked = [](PelmorProgrammer& p) { return p.WriteMarkedFlash(false); };
    const auto rows = [](PelmorProgrammer& p) { return p.WriteFlashRows(); };
    const auto storage = [](PelmorProgrammer& p) { return p.WriteProgramStorage(); };
    const auto eeprom = [](PelmorProgrammer& p) { return p.WriteConfigEepromImage(); };
    const auto ram = [](PelmorProgrammer& p) { return p.LoadUsbRam(); };
    const auto boot = [](PelmorProgrammer& p) { return p.WriteUsbBootEeprom(); };
    const auto bridge = [](PelmorProgrammer& p) { return p.WriteFirmwareToUsbBridge(); };
    const std::vector<FaultCase> cases = {
        {"flash: erase refused", [](SimulatedBootLoader& b) { b.RefuseErase(true); }, flash, 5000, 7},
        {"flash: unplugged", [](SimulatedBootLoader& b) { b.UnplugAfterWrites(1); }, flash, 5000, 11},
        {"flash: reads fail", [](SimulatedBootLoader& b) { b.FailReads(true); }, flash, 5000, 10},
        {"flash: wrong read-back", [](SimulatedBootLoader& b) { b.CorruptNextRead(); }, flash, 5000, 6},
        {"flash: too small", [](SimulatedBootLoader&) {}, flash, 256, 3},
        {"marked: wrong read-back", [](SimulatedBootLoader& b) { b.CorruptNextRead(); }, marked, 3000, 6},
        {"marked: unplugged", [](SimulatedBootLoader& b) { b.UnplugAfterWrites(0); }, marked, 3000, 11},
        {"rows: not taken", [](SimulatedBootLoader& b) { b.RejectRows(true); }, rows, 576, 6},
        {"rows: unplugged", [](SimulatedBootLoader& b) { b.UnplugAfterWrites(1); }, rows, 576, 11},
        {"storage: erase refused", [](SimulatedBootLoader& b) { b.RefuseErase(true); }, storage, 5000, 7},
        {"storage: erase never ends", [](SimulatedBootLoader& b) { b.SetEraseStuck(true); }, storage, 5000, 8},
        {"storage: config area refused", [](SimulatedBootLoader& b) { b.UnplugAfterWrites(0); }, storage, 5000, 9},
        {"storage: a cell that does not erase", [](SimulatedBootLoader& b) { b.SetStuckCell(0x1234, 0x7F); }, storage, 5000, 5},
        {"bridge: erase refused", [](SimulatedBootLoader& b) { b.SetMemoryIsStorage(true); b.RefuseErase(true); }, bridge, 700, 7},
        {"bridge: unplugged", [](SimulatedBootLoader& b) { b.SetMemoryIsStorage(true); b.UnplugAfterWrites(0); }, bridge, 700, 11},
        {"bridge: reads fail", [](SimulatedBootLoader& b) { b.SetMemoryIsStorage(true); b.FailReads(true); }, bridge, 700, 10},
        {"bridge: wrong read-back", [](SimulatedBootLoader& b) { b.SetMemoryIsStorage(true); b.CorruptNextRead(); }, bridge, 700, 6},
        {"bridge: no image", [](SimulatedBootLoader& b) { b.SetMemoryIsStorage(true); }, bridge, 0, 3},
        {"storage: reads fail", [](SimulatedBootLoader& b) { b.FailReads(true); }, storage, 5000, 8},
        {"eeprom image: no firmware part", [](SimulatedBootLoader&) {}, eeprom, 0x18000, 3},
        {"eeprom image: copy refused", [](SimulatedBootLoader& b) { b.RefuseCopy(true); }, eeprom, 0x19000, 7},
        {"eeprom image: wrong read-back", [](SimulatedBootLoader& b) { b.CorruptNextRead(); }, eeprom, 0x19000, 6},
        {"usb ram: refused", [](SimulatedBootLoader& b) { b.UnplugAfterWrites(0); }, ram, 100, 4},
        {"boot eeprom: wrong read-back", [](SimulatedBootLoader& b) { b.CorruptNextRead(); }, boot, 100, 6},
        {"boot eeprom: refused", [](SimulatedBootLoader& b) { b.UnplugAfterWrites(0); }, boot, 100, 4},
    };
    for (const FaultCase& c : cases) {
        auto model = std::make_shared<SimulatedPelmorInterface>(
            SimulatedPelmorInterface::Product::TindraLink, false);
        model->SetMode('B');
        model->WithBootLoader([&c](SimulatedBootLoader& b) {
            c.fault(b);
            return true;
        });
        TestSupport::SimulatedDeviceDriver faulty(model);
        PelmorDevice target;
        target.SetDriver(&faulty);
        PelmorProgrammer writer;
        writer.SetDevice(&target);
        writer.SetSleep([](int) {});
        writer.SetImageData(Pattern(c.imageSize), 0xFF);
        EXPECT_FALSE(c.write(writer)) << c.name;
        EXPECT_EQ(writer.LastError(), c.error) << c.name;
    }
}

TEST_F(ProgrammerTest, AConfigEepromImageWithoutAFirmwarePartWritesNothingAndIsNoSuccess)
{
    TestSupport::LogCapture log;
    programmer.SetImageData(Pattern(0x18000));
    EXPECT_FALSE(programmer.WriteConfigEepromImage());
    EXPECT_EQ(programmer.LastError(), PelmorProgrammer::BadImageSize);
    EXPECT_TRUE(sim->Requests().isEmpty());
    EXPECT_TRUE(log.Has(QStringLiteral("PelmorProgrammer error #3")));
}

TEST_F(ProgrammerTest, AMarkedFlashFailureStillRestartsTheDeviceOutOfItsWriteMode)
{
    Boot([](SimulatedBootLoader& boot) {
        boot.CorruptNextRead();
        return true;
    });
    programmer.SetImageData(Pattern(3000));
    programmer.SetRestartMode(2);
    EXPECT_FALSE(programmer.WriteMarkedFlash(false));
    const auto requests = sim->Requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[requests.size() - 2].request, 0);
    EXPECT_EQ(requests.last().request, 0xA3);
    EXPECT_EQ(requests.last().value, 0);
    EXPECT_TRUE(Service(0x18).isEmpty());
}

// The bank flags cover eight banks of 16 KB: a larger image is written there and no further.
TEST_F(ProgrammerTest, ProgramStorageBeyondTheEightFlaggedBanksIsNotWritten)
{
    sim = std::make_shared<SimulatedPelmorInterface>(SimulatedPelmorInterface::Product::Trovix, false);
    TestSupport::SimulatedDeviceDriver trovix(sim);
    sim->SetMode('B');
    device.SetDriver(&trovix);
    programmer.SetImageData(Pattern(0x90000), 0xFF);
    ASSERT_TRUE(programmer.WriteProgramStorage());
    const auto writes = Service(0x05);
    ASSERT_FALSE(writes.isEmpty());
    for (const auto& write : writes)
        EXPECT_LT(write.value | (write.index & 0xFF) << 16, 0x20000);
}

TEST_F(ProgrammerTest, AStuckEraseIsPolledFortyTimesHalfASecondApart)
{
    Boot([](SimulatedBootLoader& boot) {
        boot.SetEraseStuck(true);
        return true;
    });
    programmer.SetImageData(Pattern(100), 1);
    EXPECT_FALSE(programmer.WriteProgramStorage());
    EXPECT_EQ(programmer.LastError(), PelmorProgrammer::TimedOut);
    EXPECT_EQ(sleeps, QVector<int>(40, 500).toList());
    EXPECT_EQ(progress.percents.mid(0, 3), (QList<int>{5, 5, 6}));
    EXPECT_EQ(progress.percents.last(), 44);
}

} // namespace ProgrammerTests
