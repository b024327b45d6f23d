// The CC26xx ROM boot loader client and the module writer against the simulated interface's
// relay to a simulated ROM boot loader: the packets byte for byte, the regions of an image, the
// data pieces, the status checks after erase and download, and the recovery of a failed sync.
#include "backends/pelmor_device.h"
#include "firmware/cc26xx_bootloader.h"
#include "firmware/pelmor_programmer.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/support/firmware/simulated_device_driver.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>

using Platform::SimulatedBootLoader;
using Platform::SimulatedCc26xxRomLoader;
using Platform::SimulatedPelmorInterface;

namespace Cc26xxTests {

// Seven times 128 is a multiple of 128, so without the i / 253 term the pattern would repeat every
// 128 bytes, the size of a data piece, and a piece written at the wrong place could pass. The mask
// keeps each byte below 0x80, so pattern bytes never look like the 0xFF filler.
QByteArray ModulePattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 253) & 0x7F);
    return bytes;
}

// Tests set faults on the simulated module through Module(), run the loader or the programmer,
// then read what went over the wire from sim->Requests(). Those helpers go through the sim member,
// so a test that replaces sim must also bind a new driver to the device.
class Cc26xxTest : public ::testing::Test {
protected:
    Cc26xxTest()
        : sim(std::make_shared<SimulatedPelmorInterface>(
              SimulatedPelmorInterface::Product::TindraLinkAir, false)),
          driver(sim)
    {
        device.SetDriver(&driver);
        programmer.SetDevice(&device);
        // Pauses are recorded instead of waited for, which keeps the tests fast and lets them
        // check the exact sequence.
        programmer.SetSleep([this](int ms) { sleeps.append(ms); });
    }

    template <typename Function>
    auto Module(Function function)
    {
        return sim->WithBootLoader([&function](SimulatedBootLoader& boot) {
            return function(boot.Module());
        });
    }

    // The module restarted into its boot loader and the loader synced with it.
    bool SyncedLoader(CC26xxBootloader& loader)
    {
        // Tests that use the loader directly skip the programmer, which would otherwise send the
        // restart request, so the simulated module is put into its boot loader here before Sync.
        Module([](SimulatedCc26xxRomLoader& module) {
            module.EnterBootLoader();
            return true;
        });
        loader.SetDriver(&driver);
        return loader.Sync();
    }

    // Packets relayed to the module, in order.
    QList<QByteArray> Packets() const
    {
        QList<QByteArray> packets;
        for (const auto& request : sim->Requests()) {
            // Index 0x3200 marks bytes relayed to the module. Other 0xFB requests, such as 0x2100
            // and 0x1200, control the module itself and are left out.
            if (request.request == 0xFB && request.index == 0x3200 && !request.in)
                packets.append(request.data);
        }
        return packets;
    }
    QList<QByteArray> PacketsOf(quint8 command) const
    {
        QList<QByteArray> found;
        for (const QByteArray& packet : Packets()) {
            // The command is the third byte, after size and checksum. The sync packet 55 55 has
            // only two bytes, so the size check keeps the index in range.
            if (packet.size() > 2 && quint8(packet[2]) == command)
                found.append(packet);
        }
        return found;
    }

    // Must stay declared before driver: members are constructed in declaration order, and driver
    // is built from this pointer.
    std::shared_ptr<SimulatedPelmorInterface> sim;
    TestSupport::SimulatedDeviceDriver driver;
    PelmorDevice device;
    PelmorProgrammer programmer;
    QList<int> sleeps;
};

TEST_F(Cc26xxTest, PacketsCarrySizeChecksumCommandAndBigEndianFields)
{
    CC26xxBootloader loader;
    ASSERT_TRUE(SyncedLoader(loader));
    ASSERT_TRUE(loader.Ping());
    // The address 0x00012345 has different bytes in each place, so a swapped byte order would show
    // in the packet.
    ASSERT_TRUE(loader.Download(0x00012345, 0x200));
    EXPECT_EQ(loader.GetStatus(), 0x40);
    const quint8 data[3] = {1, 2, 0xFE};
    ASSERT_TRUE(loader.SendData(data, 3));
    quint8 read[3] = {};
    ASSERT_TRUE(loader.MemoryRead(0x00012345, 3, read));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(read), 3), QByteArray("\x01\x02\xfe", 3));

    const QList<QByteArray> packets = Packets();
    ASSERT_GE(packets.size(), 6);
    EXPECT_EQ(packets[0], QByteArray::fromHex("5555"));
    EXPECT_EQ(packets[1], QByteArray::fromHex("032020"));
    // Size 0x0b counts the whole packet, itself and the checksum included. The checksum adds
    // command and fields: 0x21 + 0x01 + 0x23 + 0x45 + 0x02 = 0x8c.
    EXPECT_EQ(packets[2], QByteArray::fromHex("0b8c210001234500000200"));
    EXPECT_EQ(packets[3], QByteArray::fromHex("032323"));
    // Here the sum passes one byte and only its low eight bits are kept: 0x24 + 0x01 + 0x02 + 0xfe
    // = 0x125, sent as 0x25.
    EXPECT_EQ(packets[4], QByteArray::fromHex("0625240102fe"));
    EXPECT_EQ(packets[5], QByteArray::fromHex("09962a000123450003"));
    // Only the commands with a reply ask the interface for one.
    for (const auto& request : sim->Requests()) {
        if (request.request == 0xFB && request.index == 0x3200 && !request.in) {
            const bool replied = request.data.size() > 2 &&
                                 (quint8(request.data[2]) == 0x23 || quint8(request.data[2]) == 0x2A);
            EXPECT_EQ(request.value, replied ? 1 : 0);
        }
    }
    // With three bytes of header, 253 data bytes would make a packet of 256, which the one-byte
    // size can't hold; 252 is the most that fits. The unchanged packet count shows the refusal
    // comes before anything is sent.
    const QByteArray tooLong = ModulePattern(253);
    const int sent = Packets().size();
    EXPECT_FALSE(loader.SendData(reinterpret_cast<const quint8*>(tooLong.constData()), 253));
    EXPECT_EQ(Packets().size(), sent);
}

TEST_F(Cc26xxTest, AResponseWithAWrongChecksumGivesNoStatus)
{
    CC26xxBootloader loader;
    ASSERT_TRUE(SyncedLoader(loader));
    Module([](SimulatedCc26xxRomLoader& module) {
        module.CorruptNextResponse();
        return true;
    });
    TestSupport::LogCapture log;
    EXPECT_EQ(loader.GetStatus(), -1);
    EXPECT_TRUE(log.HasFragment(QStringLiteral("CC26xxBootloader::DoCmd: Checksum failed: ")));
    // The corruption hits one response only, so the next status reads normally: a bad checksum
    // doesn't leave the loader unusable.
    EXPECT_EQ(loader.GetStatus(), 0x40);

    CC26xxBootloader unbound;
    EXPECT_FALSE(unbound.Ping());
}

struct RegionCase {
    const char* name;
    int size;
    // Offset of the last pattern byte before the filler; -1 leaves the whole image as pattern.
    int lastData;
    // Start address and length of each expected download, in the order sent.
    QList<QPair<quint32, quint32>> downloads;
};

TEST_F(Cc26xxTest, AnImageIsWrittenAsItsRegions)
{
    // A full image is written as a main region and the last 0x1000 bytes at 0xAF000. The main
    // region stops after the last page holding data: a last byte at 0x5000 lies in the page
    // 0x5000-0x5FFF, so 0x6000 bytes are sent.
    const QList<RegionCase> cases = {
        {"small image", 0x21000, -1, {{0, 0x21000}}},
        {"full image", 0xB0000, 0xAEFFF, {{0, 0xAF000}, {0xAF000, 0x1000}}},
        {"data ends at 0x5000", 0xB0000, 0x5000, {{0, 0x6000}, {0xAF000, 0x1000}}},
    };
    for (const RegionCase& c : cases) {
        // A new interface for each case starts the request list and the erase count from nothing.
        sim = std::make_shared<SimulatedPelmorInterface>(
            SimulatedPelmorInterface::Product::TindraLinkAir, false);
        TestSupport::SimulatedDeviceDriver local(sim);
        device.SetDriver(&local);
        QByteArray image = ModulePattern(c.size);
        if (c.lastData >= 0) {
            // Fills from the byte after lastData up to 0xAF000 and leaves the last page as
            // pattern. For 0xAEFFF the length is 0 and nothing changes.
            image.replace(c.lastData + 1, 0xAF000 - c.lastData - 1,
                          QByteArray(0xAF000 - c.lastData - 1, char(0xFF)));
        }
        programmer.SetImageData(image);
        ASSERT_TRUE(programmer.WriteFirmwareToCc26xxModule(false)) << c.name;
        QList<QPair<quint32, quint32>> downloads;
        for (const QByteArray& packet : PacketsOf(0x21)) {
            // Reads a big-endian field: the address starts at byte 3, the length at byte 7. The
            // quint8 casts stop a signed char of 0x80 or more from spreading its sign into the
            // higher bits.
            auto be = [&packet](int at) {
                return quint32(quint8(packet[at])) << 24 | quint32(quint8(packet[at + 1])) << 16 |
                       quint32(quint8(packet[at + 2])) << 8 | quint8(packet[at + 3]);
            };
            downloads.append({be(3), be(7)});
        }
        EXPECT_EQ(downloads, c.downloads) << c.name;
        for (const auto& region : c.downloads) {
            EXPECT_EQ(Module([&region](SimulatedCc26xxRomLoader& m) {
                          return m.Flash(region.first, int(region.second));
                      }),
                      image.mid(int(region.first), int(region.second)))
                << c.name;
        }
        // Restarted into the boot loader, erased once, and running the new image afterwards.
        EXPECT_EQ(sim->Requests().first().index, 0x2100);
        // The value follows the argument of the write: 2 for false here, 1 for true in the
        // progress test.
        EXPECT_EQ(sim->Requests().first().value, 2);
        EXPECT_EQ(Module([](SimulatedCc26xxRomLoader& m) { return m.BankErases(); }), 1);
        EXPECT_FALSE(Module([](SimulatedCc26xxRomLoader& m) { return m.InBootLoader(); }));
    }
}

TEST_F(Cc26xxTest, DataGoesInPiecesOf128WithProgressOverTheFirstRegion)
{
    QList<int> percents;
    struct Recorder : ZEventHandlerHost {
        QList<int>* out;
        void On(int p) { out->append(p); }
    } recorder;
    recorder.out = &percents;
    programmer.Progress.AddDelegate(&recorder, &Recorder::On);
    programmer.SetImageData(ModulePattern(200));
    ASSERT_TRUE(programmer.WriteFirmwareToCc26xxModule(true));
    const QList<QByteArray> pieces = PacketsOf(0x24);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].size(), 3 + 128);
    EXPECT_EQ(pieces[1].size(), 3 + 72);
    // After the first piece 128 of 200 bytes are done, which is 64 %; the remaining 72 bring it to
    // 100.
    EXPECT_EQ(percents, (QList<int>{0, 0, 64, 100}));
    EXPECT_EQ(sim->Requests().first().value, 1);
    EXPECT_EQ(sleeps, (QList<int>{500, 200}));
}

TEST_F(Cc26xxTest, AFailedSyncResetsTheModuleAndTriesOnce)
{
    Module([](SimulatedCc26xxRomLoader& m) {
        m.FailNextSyncs(1);
        return true;
    });
    TestSupport::LogCapture log;
    programmer.SetImageData(ModulePattern(300));
    ASSERT_TRUE(programmer.WriteFirmwareToCc26xxModule(false));
    EXPECT_TRUE(log.Has(QStringLiteral("Warning: could not auto-set baud rate after blank device reset")));
    QList<quint16> service;
    for (const auto& request : sim->Requests()) {
        if (request.request == 0xFB && request.index != 0x3200)
            service.append(request.index);
    }
    // The restart into the boot loader, the reset that retries the sync, and the final restart
    // into the new image.
    EXPECT_EQ(service, (QList<quint16>{0x2100, 0x1200, 0x1200}));
    // One 500 ms pause more than in an update whose first sync succeeds; it belongs to the retry.
    EXPECT_EQ(sleeps, (QList<int>{500, 500, 200}));

    sim = std::make_shared<SimulatedPelmorInterface>(
        SimulatedPelmorInterface::Product::TindraLinkAir, false);
    TestSupport::SimulatedDeviceDriver local(sim);
    device.SetDriver(&local);
    Module([](SimulatedCc26xxRomLoader& m) {
        // Two failures use up both the first sync and its single retry, so the update has to give
        // up.
        m.FailNextSyncs(2);
        return true;
    });
    log.Clear();
    EXPECT_FALSE(programmer.WriteFirmwareToCc26xxModule(false));
    EXPECT_TRUE(log.Has(QStringLiteral("Failed to auto-set baud rate")));
    // 0x2C is the bank erase command; without it the old firmware is still in flash.
    EXPECT_TRUE(PacketsOf(0x2C).isEmpty());
}

// A refusal of the boot loader and the line the writer ends with; the module stays in its boot
// loader, erased or partly written, for the next attempt.
struct RefusalCase {
    const char* name;
    // Applied to the simulated module before the update starts.
    std::function<void(SimulatedCc26xxRomLoader&)> fault;
    const char* line;
    // Module resets the writer sends: only the one that retries the sync.
    int resets;
};

TEST_F(Cc26xxTest, ARefusalOfTheBootLoaderFailsTheUpdate)
{
    // In the data case the flash goes bad at 0x100, inside the 0x400 byte image, yet the expected
    // line names 0x00000, the start of the region being written.
    const QList<RefusalCase> cases = {
        {"download refused", [](SimulatedCc26xxRomLoader& m) { m.SetDownloadStatus(0x43); },
         "Status 0x43 from prep for download", 0},
        {"erase refused", [](SimulatedCc26xxRomLoader& m) { m.SetEraseStatus(0x44); },
         "Status 0x44 from bank erase", 0},
        {"data not taken", [](SimulatedCc26xxRomLoader& m) { m.SetBadFlashFrom(0x100); },
         "Status 0x44 from writing to addr 0x00000", 0},
        {"deaf", [](SimulatedCc26xxRomLoader& m) { m.SetDeaf(true); },
         "Failed to auto-set baud rate", 1},
    };
    for (const RefusalCase& c : cases) {
        sim = std::make_shared<SimulatedPelmorInterface>(
            SimulatedPelmorInterface::Product::TindraLinkAir, false);
        TestSupport::SimulatedDeviceDriver local(sim);
        device.SetDriver(&local);
        Module([&c](SimulatedCc26xxRomLoader& m) {
            c.fault(m);
            return true;
        });
        TestSupport::LogCapture log;
        programmer.SetImageData(ModulePattern(0x400));
        EXPECT_FALSE(programmer.WriteFirmwareToCc26xxModule(false)) << c.name;
        EXPECT_TRUE(log.Has(QString::fromLatin1(c.line))) << c.name << "\n"
                                                          << qPrintable(log.Texts().join('\n'));
        // The module is not restarted into its application.
        int resets = 0;
        for (const auto& request : sim->Requests())
            resets += request.request == 0xFB && request.index == 0x1200 ? 1 : 0;
        EXPECT_EQ(resets, c.resets) << c.name;
    }
}

// 0x40000 lies between the small image of 0x21000 and the full 0xB0000. The size is rejected
// before even the restart request, so the module keeps running.
TEST_F(Cc26xxTest, AnImageBetweenOneRegionAndTheWholeFlashIsRefusedUntouched)
{
    programmer.SetImageData(ModulePattern(0x40000));
    EXPECT_FALSE(programmer.WriteFirmwareToCc26xxModule(false));
    EXPECT_TRUE(sim->Requests().isEmpty());
}

} // namespace Cc26xxTests
