// The writers of targets that program themselves: the handheld's extended boot loader, main
// firmware, FPGA and power manager against the simulated handheld, and the universal
// interface's firmware against a scripted device.
#include "backends/dalen_device.h"
#include "backends/pelmor_device.h"
#include "firmware/pelmor_programmer.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/firmware/programmer_fixture.h"
#include "tests/support/firmware/simulated_device_driver.h"
#include "tests/support/log_capture.h"
#include "transports/usb_driver.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <deque>
#include <functional>
#include <memory>

namespace {

using Platform::SimulatedPelmorInterface;

using ProgrammerTests::Pattern;

class RamStagedWriterTest : public ProgrammerTests::ProgrammerFixture {
protected:
    RamStagedWriterTest() : ProgrammerFixture(SimulatedPelmorInterface::Product::KVT, 'X') {}
};

TEST_F(RamStagedWriterTest, MainFirmwareIsStagedCopiedAndReadBack)
{
    const QByteArray image = Pattern(200000, 3);
    programmer.SetImageData(image);
    ASSERT_TRUE(programmer.WriteMainFirmwareViaRam(true));
    EXPECT_EQ(programmer.LastError(), 0);
    const QList<quint32> copy = Boot([](Platform::SimulatedBootLoader& b) { return b.CopyRequest(); });
    EXPECT_EQ(copy, (QList<quint32>{0x10000000u, 0x20040000u, quint32(image.size() + 4)}));
    const QByteArray flash = Boot([&](Platform::SimulatedBootLoader& b) {
        return b.Memory(0x10000000, image.size());
    });
    EXPECT_EQ(flash, image);
    // Staging 3, program 2, start 120 of 125: shares 2, 1 and 96; the read-backs repeat the
    // staging share.
    ASSERT_FALSE(progress.percents.isEmpty());
    EXPECT_EQ(progress.percents.first(), 0);
    EXPECT_EQ(progress.percents.last(), 100);
    EXPECT_TRUE(progress.percents.contains(2 + 96));
    // The device's copy took rounds of one second each.
    EXPECT_FALSE(sleeps.isEmpty());
    EXPECT_EQ(sleeps.count(1000), sleeps.size());
}

TEST_F(RamStagedWriterTest, ProgramCommandsCarryTheirTargetAndTheStagedImage)
{
    const struct {
        const char* what;
        bool powerManager;
        int size;
        quint32 target;
    } cases[] = {
        {"FPGA configuration", false, 70000, 0},
        {"power manager", true, 0x5FF0, 0x8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray image = Pattern(c.size, c.size);
        programmer.SetImageData(image);
        ASSERT_TRUE(c.powerManager ? programmer.WritePowerManagerViaRam()
                                   : programmer.WriteFpgaConfigViaRam());
        const QList<quint32> program =
            Boot([](Platform::SimulatedBootLoader& b) { return b.ProgramRequest(); });
        EXPECT_EQ(program, (QList<quint32>{c.target, 0x20040000u, quint32(c.size + 4)}));
        const QByteArray part = Boot([&](Platform::SimulatedBootLoader& b) {
            return c.powerManager ? b.PowerManagerFirmware() : b.FpgaConfig();
        });
        EXPECT_EQ(part.left(c.size), image);
        EXPECT_EQ(progress.percents.last(), 100);
    }
}

// What the device answers while it works decides the writer's result.
TEST_F(RamStagedWriterTest, ServiceResultsGiveTheWritersCodes)
{
    enum Writer { Main, Fpga, Power };
    const struct {
        const char* what;
        Writer writer;
        std::function<void(Platform::SimulatedBootLoader&)> fault;
        bool ok;
        qint32 code;
        int resultReads;
    } cases[] = {
        {"done at the first ask", Main,
         [](Platform::SimulatedBootLoader& b) { b.SetServiceStepInstant(true); }, true, 0, 2},
        {"error while starting", Main,
         [](Platform::SimulatedBootLoader& b) { b.FailServiceStep(-1, true); }, false, 7, 1},
        {"error while ending", Main,
         [](Platform::SimulatedBootLoader& b) { b.FailServiceStep(-1, false); }, false, 10, 3},
        {"main copy never ends", Main,
         [](Platform::SimulatedBootLoader& b) { b.SetServiceStepStuck(true); }, false, 8, 202},
        {"FPGA never reports its end", Fpga,
         [](Platform::SimulatedBootLoader& b) { b.SetServiceStepStuck(true); }, true, 0, 42},
        {"power manager never reports its end", Power,
         [](Platform::SimulatedBootLoader& b) { b.SetServiceStepStuck(true); }, true, 0, 42},
        {"power manager fails while starting", Power,
         [](Platform::SimulatedBootLoader& b) { b.FailServiceStep(-5, true); }, false, 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = std::make_shared<SimulatedPelmorInterface>(
            SimulatedPelmorInterface::Product::KVT, false);
        fresh->SetMode('X');
        fresh->WithBootLoader([&](Platform::SimulatedBootLoader& b) {
            c.fault(b);
            return 0;
        });
        TestSupport::SimulatedDeviceDriver driver(fresh);
        PelmorDevice pelmor;
        pelmor.SetDriver(&driver);
        PelmorProgrammer writer;
        writer.SetDevice(&pelmor);
        writer.SetSleep([](int) {});
        writer.SetImageData(Pattern(4000, 1));
        const bool ok = c.writer == Main    ? writer.WriteMainFirmwareViaRam(false)
                        : c.writer == Fpga ? writer.WriteFpgaConfigViaRam()
                                           : writer.WritePowerManagerViaRam();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(writer.LastError(), c.code);
        EXPECT_EQ(fresh->WithBootLoader(
                      [](Platform::SimulatedBootLoader& b) { return b.ServiceResultReads(); }),
                  c.resultReads);
    }
}

TEST_F(RamStagedWriterTest, ImagesOutsideTheTargetsRangeAreRefusedBeforeAnyRequest)
{
    const struct {
        const char* what;
        int size;
        std::function<bool(PelmorProgrammer&)> write;
    } cases[] = {
        {"power manager of 0x8000 bytes", 0x8000,
         [](PelmorProgrammer& p) { return p.WritePowerManagerViaRam(); }},
        {"FPGA configuration of 0x80000 bytes", 0x80000,
         [](PelmorProgrammer& p) { return p.WriteFpgaConfigViaRam(); }},
        {"empty main firmware", 0, [](PelmorProgrammer& p) { return p.WriteMainFirmwareViaRam(true); }},
        {"empty boot loader", 0, [](PelmorProgrammer& p) { return p.RunFromRam(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = sim->Requests().size();
        programmer.SetImageData(QByteArray(c.size, '\x5A'));
        EXPECT_FALSE(c.write(programmer));
        EXPECT_EQ(programmer.LastError(), 3);
        EXPECT_EQ(sim->Requests().size(), before);
    }
    PelmorProgrammer unbound;
    unbound.SetImageData(QByteArray(16, '\x01'));
    EXPECT_FALSE(unbound.WriteFpgaConfigViaRam());
    EXPECT_EQ(unbound.LastError(), 2);
    EXPECT_FALSE(unbound.WriteFirmwareToDalen());
    EXPECT_EQ(unbound.LastError(), 2);
}

// Small images give no staging or program share: the start share, then 100.
TEST_F(RamStagedWriterTest, SmallImagesJumpFromTheStartShareToTheEnd)
{
    sim->WithBootLoader([](Platform::SimulatedBootLoader& b) {
        b.SetServiceStepInstant(true);
        return 0;
    });
    programmer.SetImageData(Pattern(63999, 2));
    ASSERT_TRUE(programmer.WriteMainFirmwareViaRam(false));
    for (int percent : progress.percents)
        EXPECT_TRUE(percent == 0 || percent == 100) << percent;
}

TEST_F(RamStagedWriterTest, TheExtendedBootLoaderRunsFromRam)
{
    sim->SetMode('B');
    const QByteArray image = Pattern(9000, 5);
    programmer.SetImageData(image);
    ASSERT_TRUE(programmer.RunFromRam());
    EXPECT_EQ(sim->Mode(), 'X');
    EXPECT_EQ(Boot([&](Platform::SimulatedBootLoader& b) { return b.Memory(0x20000000, 9000); }),
              image);
    // In 4096-byte writes.
    int writes = 0;
    for (const auto& request : sim->Requests())
        writes += request.request == 0xA0 && !request.in ? 1 : 0;
    EXPECT_EQ(writes, 3);
    EXPECT_TRUE(progress.percents.isEmpty());
}

// The universal interface's firmware requests, scripted: reserve, write, copy, status, reboot.
class DalenScript : public UsbDriver {
public:
    struct Call {
        bool in;
        quint8 request;
        quint16 value;
        quint16 index;
        QByteArray data;
    };
    int VendorId() const override { return 0x0945; }
    int ProductId() const override { return 12; }
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override
    {
        calls.push_back({true, request, value, index, {}});
        QByteArray reply;
        if (request == 0xA3)
            reply = QByteArray("\x00\x10\x00\x30", 4);
        if (request == 0xF2) {
            if (silentPolls > 0) {
                --silentPolls;
                return false;
            }
            reply = QByteArray("\x05\x02\x01", 3);
            if (refuseCopy && failingStatus)
                reply[0] = char(-1);
        }
        const int count = std::min(length, int(reply.size()));
        std::memcpy(buffer, reply.constData(), size_t(count));
        if (actual)
            *actual = count;
        return true;
    }
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override
    {
        calls.push_back({false, request, value, index,
                         QByteArray(static_cast<const char*>(buffer), buffer ? length : 0)});
        if (request == 0xA0 && failedWrites > 0) {
            --failedWrites;
            return false;
        }
        return !(request == 0xA2 && refuseCopy);
    }

    std::vector<Call> calls;
    int silentPolls = 0;
    int failedWrites = 0;
    bool refuseCopy = false;
    // After a refused copy the status says so.
    bool failingStatus = false;
};

class DalenWriterTest : public ::testing::Test {
protected:
    DalenWriterTest()
    {
        dalen.SetDriver(&script);
        programmer.SetDalenDevice(&dalen);
        programmer.SetSleep([this](int ms) { sleeps.append(ms); });
    }
    QList<quint8> Requests() const
    {
        QList<quint8> requests;
        for (const auto& call : script.calls)
            requests.append(call.request);
        return requests;
    }

    DalenScript script;
    DalenDevice dalen;
    PelmorProgrammer programmer;
    QList<int> sleeps;
};

TEST_F(DalenWriterTest, AFiveByteImageIsPaddedToTwoWordsAndSummed)
{
    programmer.SetImageData(QByteArray("\x11\x22\x33\x44\x55", 5));
    script.silentPolls = 2;
    TestSupport::LogCapture log;
    ASSERT_TRUE(programmer.WriteFirmwareToDalen());
    EXPECT_EQ(Requests(), (QList<quint8>{0xA3, 0xA0, 0xA2, 0xF2, 0xF2, 0xF2, 0xA5}));
    // Reserve 8 + 100 bytes; the device answered 0x30001000.
    EXPECT_EQ(script.calls[0].value, 108);
    EXPECT_EQ(script.calls[0].index, 0);
    EXPECT_EQ(script.calls[1].value, 0x1000);
    EXPECT_EQ(script.calls[1].index, 0x3000);
    EXPECT_EQ(script.calls[1].data, QByteArray("\x11\x22\x33\x44\x55\x00\x00\x00", 8));
    const QByteArray copy = script.calls[2].data;
    ASSERT_EQ(copy.size(), 16);
    EXPECT_EQ(qFromLittleEndian<quint32>(copy.constData()), 0x30001000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(copy.constData() + 4), 0u);
    EXPECT_EQ(qFromLittleEndian<quint32>(copy.constData() + 8), 8u);
    EXPECT_EQ(qFromLittleEndian<quint32>(copy.constData() + 12), ~(0x44332211u + 0x55u));
    EXPECT_EQ(sleeps, (QList<int>{1000, 1000, 1000}));
    EXPECT_TRUE(log.HasFragment(QStringLiteral("Copying new firmware to the Dalen/Enmor")));
    EXPECT_TRUE(log.HasFragment(
        QStringLiteral("Waiting for Enmor/Dalen to finish writing main firmware to config EEPROM")));
}

TEST_F(DalenWriterTest, FailuresOfTheUniversalInterface)
{
    const struct {
        const char* what;
        std::function<void(DalenScript&)> fault;
        bool ok;
        const char* logged;
        bool rebooted;
    } cases[] = {
        {"four failed writes are retried", [](DalenScript& s) { s.failedWrites = 4; }, true,
         nullptr, true},
        {"five failed writes", [](DalenScript& s) { s.failedWrites = 5; }, false, nullptr, false},
        {"a copy request that fails is logged and the polls go on",
         [](DalenScript& s) { s.refuseCopy = true; }, true,
         "Failed to copy Enmor/Dalen firmware data to EEPROM", true},
        {"a copy that the status reports refused",
         [](DalenScript& s) {
             s.refuseCopy = true;
             s.failingStatus = true;
         },
         false, "Enmor/Dalen refused the new firmware", false},
        {"silent for twenty polls", [](DalenScript& s) { s.silentPolls = 20; }, false,
         "Enmor/Dalen timed out while waiting for main firmware to finish writing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DalenScript fresh;
        c.fault(fresh);
        DalenDevice universal;
        universal.SetDriver(&fresh);
        PelmorProgrammer writer;
        writer.SetDalenDevice(&universal);
        writer.SetSleep([](int) {});
        writer.SetImageData(Pattern(5000, 9));
        TestSupport::LogCapture log;
        EXPECT_EQ(writer.WriteFirmwareToDalen(), c.ok);
        if (c.logged) {
            EXPECT_TRUE(log.HasFragment(QString::fromLatin1(c.logged)));
        }
        const bool rebooted = !fresh.calls.empty() && fresh.calls.back().request == 0xA5;
        EXPECT_EQ(rebooted, c.rebooted);
    }
    // Five failed writes of a chunk are error 4.
    DalenScript failing;
    failing.failedWrites = 5;
    DalenDevice universal;
    universal.SetDriver(&failing);
    PelmorProgrammer writer;
    writer.SetDalenDevice(&universal);
    writer.SetImageData(QByteArray(10, '\x01'));
    EXPECT_FALSE(writer.WriteFirmwareToDalen());
    EXPECT_EQ(writer.LastError(), 4);
}

} // namespace
