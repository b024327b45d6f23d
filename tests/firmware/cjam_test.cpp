// The player's JTAG port on a simulated sensor-bus interface with a test access port behind
// it: scans cut into requests of at most 128 cycles, progress every six points of the expected
// scans, no request after the first failure, a 1 ms pause per operation, and a programming file
// played through it.
#include "backends/pelmor_device.h"
#include "firmware/cjam.h"
#include "firmware/varnic_firmware_device.h"
#include "platform/devices/simulated_jtag_tap.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/firmware/firmware_fixture.h"
#include "tests/platform/stapl/tap_port.h"
#include "tests/support/firmware/simulated_device_driver.h"

#include <QVector>

#include <algorithm>
#include <cstring>

namespace CJamTests {

using FirmwareTests::FirmwareListener;
using TestSupport::SimulatedDeviceDriver;
using Platform::SimulatedJtagTap;
using Platform::SimulatedPelmorInterface;
using StaplTestSupport::OneProcedure;

// What a run took at the port: each JTAG request a USB frame, and every pause.
qint64 PortMilliseconds(const QList<SimulatedPelmorInterface::Request>& requests,
                        const QList<int>& pauses)
{
    qint64 total = requests.size();
    for (int ms : pauses)
        total += ms;
    return total;
}

class CJamTest : public FirmwareTests::FirmwareTest {
protected:
    CJamTest()
    {
        interface->AttachJtagTap(tap);
        device.SetDriver(&driver);
        jam.SetDevice(&device);
        jam.SetSleep([this](int ms) { pauses.append(ms); });
    }

    QList<SimulatedPelmorInterface::Request> JtagRequests() const
    {
        QList<SimulatedPelmorInterface::Request> jtag;
        for (const auto& r : interface->Requests())
            if (r.request >= 0xF4 && r.request <= 0xF6)
                jtag.append(r);
        return jtag;
    }

    // What a file took when played on a port of its own, its progress going to a new record.
    struct PlayedRun {
        int code = 0;
        QString error;
        int requests = 0; // JTAG requests
        qint64 sleptMs = 0;
        qint64 portMs = 0;
        int scans = 0;
    };
    PlayedRun PlayCounted(const QByteArray& file)
    {
        auto record = Record(&driver);
        CJam port;
        port.SetDevice(&device);
        port.SetDeviceRecord(record.get());
        QList<int> slept;
        port.SetSleep([&slept](int ms) { slept.append(ms); });
        const int before = JtagRequests().size();
        PlayedRun run;
        run.code = port.Run(file, QStringLiteral("RUN"));
        run.error = port.LastError();
        const auto requests = JtagRequests().mid(before);
        run.requests = requests.size();
        for (int ms : slept)
            run.sleptMs += ms;
        run.portMs = PortMilliseconds(requests, slept);
        run.scans = port.scanCount;
        return run;
    }

    std::shared_ptr<SimulatedPelmorInterface> interface =
        std::make_shared<SimulatedPelmorInterface>(SimulatedPelmorInterface::Product::Tavrel);
    std::shared_ptr<SimulatedJtagTap> tap = std::make_shared<SimulatedJtagTap>(8);
    SimulatedDeviceDriver driver{interface};
    PelmorDevice device;
    CJam jam;
    QList<int> pauses;
};

TEST_F(CJamTest, LongScansGoOutInPiecesOf128Cycles)
{
    // 300 cycles in the shift state, alternating TDI, TMS high on the last.
    std::vector<unsigned char> tms(38, 0), tdi(38, 0x55), tdo(38, 0xEE);
    tms[299 / 8] = 1u << (299 % 8);
    jam.JtagIo(1, 0, 0);
    jam.JtagIo(1, 0, 0);
    jam.JtagIo(1, 0, 0); // Test-Logic-Reset after five; three more than enough here
    jam.JtagIo(1, 0, 0);
    jam.JtagIo(1, 0, 0);
    jam.JtagIo(0, 0, 0); // Idle
    jam.JtagIo(1, 0, 0); // Select-DR
    jam.JtagIo(0, 0, 0); // Capture-DR
    jam.JtagIo(0, 0, 0); // IDCODE captured, now in Shift-DR
    const int before = JtagRequests().size();
    jam.JtagScan(300, tms.data(), tdi.data(), tdo.data());
    const auto requests = JtagRequests().mid(before);

    const QList<int> values{128, 128, 128, 128, 44, 44};
    const QList<int> codes{0xF5, 0xF6, 0xF5, 0xF6, 0xF5, 0xF6};
    const QList<int> sizes{32, 16, 32, 16, 32, 6};
    ASSERT_EQ(requests.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].request, codes[i]);
        EXPECT_EQ(requests[i].value, values[i]);
        EXPECT_EQ(requests[i].data.size(), sizes[i]);
    }
    // The last piece: the bytes holding TDI of cycles 256-299 in bytes 16-21 and nothing after
    // them, TMS high on its cycle 43.
    EXPECT_EQ(requests[4].data.mid(16), QByteArray(6, '\x55') + QByteArray(10, '\0'));
    EXPECT_EQ(requests[4].data.mid(0, 6), QByteArray(5, '\0') + QByteArray(1, '\x08'));
    // TDO: the IDCODE first, then what went in 32 cycles earlier.
    quint32 id = 0;
    std::memcpy(&id, tdo.data(), 4);
    EXPECT_EQ(id, SimulatedJtagTap::DefaultIdcode);
    EXPECT_EQ(tdo[4], 0x55);
    EXPECT_EQ(tap->CurrentState(), SimulatedJtagTap::DrExit1);
}

TEST_F(CJamTest, ProgressEverySixPointsOfTheExpectedScans)
{
    FirmwareListener listener(Manager());
    auto record = Record(&driver);
    record->SetProgressRange(0, 100);
    jam.SetDeviceRecord(record.get());
    jam.SetExpectedScans(820);
    const unsigned char bits[1] = {0};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        listener.statuses.clear();
        jam.ResetScanCount();
        for (int i = 0; i < 820; ++i)
            jam.JtagScan(1, bits, bits, nullptr);
        QList<int> expected;
        for (int p = 6; p <= 96; p += 6)
            expected.append(p);
        EXPECT_EQ(listener.Percents(), expected);
    }
    EXPECT_EQ(pauses, QVector<int>(2 * 820, 1).toList());
}

TEST_F(CJamTest, AFailedRequestEndsAllJtagTraffic)
{
    const unsigned char bits[1] = {0};
    const struct {
        const char* name;
        quint8 stalled;
        bool byClock;
    } cases[] = {
        {"clock bit refused", 0xF4, true},
        {"shift refused", 0xF5, false},
        {"TDO read refused", 0xF6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jam.ok = true;
        interface->StallRequest(c.stalled);
        unsigned char tdo[1] = {0};
        if (c.byClock)
            EXPECT_EQ(jam.JtagIo(1, 1, 1), 0);
        else
            jam.JtagScan(8, bits, bits, tdo);
        EXPECT_FALSE(jam.IsOk());
        interface->StallRequest(0);
        const int before = interface->Requests().size();
        EXPECT_EQ(jam.JtagIo(0, 1, 1), 0);
        jam.JtagScan(8, bits, bits, tdo);
        EXPECT_EQ(interface->Requests().size(), before) << "no request after the failure";
    }
    // A scan with nothing to send fails as a refused request would.
    jam.ok = true;
    jam.JtagScan(0, bits, bits, nullptr);
    EXPECT_FALSE(jam.IsOk());
    jam.ok = true;
    jam.JtagScan(8, nullptr, bits, nullptr);
    EXPECT_FALSE(jam.IsOk());
}

TEST_F(CJamTest, WithoutADeviceOperationsOnlyPause)
{
    jam.SetDevice(nullptr);
    const unsigned char bits[1] = {0xFF};
    EXPECT_EQ(jam.JtagIo(1, 1, 1), 0);
    jam.JtagScan(8, bits, bits, nullptr);
    EXPECT_TRUE(interface->Requests().isEmpty());
    EXPECT_EQ(pauses, (QList<int>{1, 1}));
}

// A file's WAIT is slept on the update's sleep in pieces of 100 ms, the device record's
// progress raised between them, so the progress window keeps being updated while it waits.
TEST_F(CJamTest, AWaitIsSleptInPiecesWithTheProgressRaisedBetween)
{
    FirmwareListener listener(Manager());
    auto record = Record(&driver);
    record->SetProgressRange(50, 100);
    jam.SetDeviceRecord(record.get());
    jam.SetExpectedScans(4);
    const QByteArray file = "ACTION RUN = MAIN;\nPROCEDURE MAIN;\n"
                            "  IRSCAN 10, $2F2; IRSCAN 10, $2F2; WAIT 2450000 USEC;\n"
                            "ENDPROC;\n";
    ASSERT_EQ(jam.Run(file, QStringLiteral("RUN")), 0) << qPrintable(jam.LastError());
    // The pauses of the JTAG operations are of 1 ms; the wait's pieces follow them.
    const int first = int(std::find_if(pauses.begin(), pauses.end(), [](int ms) { return ms != 1; }) -
                          pauses.begin());
    QList<int> expected = QVector<int>(24, 100).toList();
    expected << 50;
    EXPECT_EQ(pauses.mid(first, 25), expected);
    // The two scans raised 25 % and 50 % of the step from 50 to 100; the pieces keep raising
    // the last, and so does the run's tick once the wait is over.
    QList<int> percents{62, 75};
    percents += QVector<int>(25, 75).toList();
    EXPECT_EQ(listener.Percents(), percents);
}

// Files that would hold the update for minutes to days through the port's cycles alone: each
// ends with an error within the run's two minutes counted at the port's cost; a WAIT too long
// for a wait sends not one request.
TEST_F(CJamTest, AFileThatKeepsThePortBusyEndsWithinTheRunsTime)
{
    const struct {
        const char* name;
        QByteArray statements;
        bool refusedAtOnce;
    } cases[] = {
        {"one WAIT of 2^20 cycles", "WAIT IDLE, 1048576 CYCLES;", true},
        {"TRSTs of 2^20 cycles in a loop", "L: TRST 1048576 CYCLES; GOTO L;", true},
        {"WAITs of 2^20 cycles in a loop",
         "INTEGER I; FOR I = 1 TO 1000; WAIT IDLE, 1048576 CYCLES; NEXT I;", true},
        {"TAP moves in an endless loop", "L: STATE IRPAUSE; STATE DRPAUSE; GOTO L;", false},
        {"scans in an endless loop", "L: IRSCAN 10, $2F2; GOTO L;", false},
    };
    const Stapl::Limits production;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CJam port;
        port.SetDevice(&device);
        QList<int> slept;
        port.SetSleep([&slept](int ms) { slept.append(ms); });
        const int before = JtagRequests().size();
        EXPECT_EQ(port.Run(OneProcedure(c.statements), QStringLiteral("RUN")),
                  Stapl::LimitExceeded)
            << qPrintable(port.LastError());
        const auto requests = JtagRequests().mid(before);
        EXPECT_LE(PortMilliseconds(requests, slept) * 1000, production.runMicroseconds);
        if (c.refusedAtOnce) {
            EXPECT_TRUE(requests.isEmpty());
        }
    }
}

// While the file keeps the port busy (a WAIT's cycles, TAP moves, a long wait) the record's
// progress is raised every 100 ms of the port's time, and a cancel it is given ends the run
// there.
TEST_F(CJamTest, ProgressIsRaisedAndACancelIsLookedAtWhileThePortIsBusy)
{
    FirmwareListener listener(Manager());
    {
        // Six clocks to Run-Test/Idle and 4000 more, 2 ms each: 80 ticks.
        auto record = Record(&driver);
        record->SetProgressRange(0, 50);
        CJam port;
        port.SetDevice(&device);
        port.SetDeviceRecord(record.get());
        port.SetSleep([](int) {});
        ASSERT_EQ(port.Run(OneProcedure("WAIT IDLE, 4000 CYCLES;"), QStringLiteral("RUN")), 0)
            << qPrintable(port.LastError());
        EXPECT_EQ(listener.statuses.size(), 80);
    }
    const struct {
        const char* name;
        QByteArray statements;
        int mostRequests;
        int statuses;
        int mostSleptMs;
    } cases[] = {
        {"WAIT cycles", "WAIT IDLE, 4000 CYCLES;", 50, 1, 50},
        {"TAP moves", "L: STATE IRPAUSE; STATE DRPAUSE; GOTO L;", 50, 1, 50},
        // The first 100 ms piece, its progress answered with the cancel, then the run's tick.
        {"a wait of 5 s", "WAIT 5000000 USEC; STATE IRPAUSE;", 6, 2, 106},
    };
    listener.cancel = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener.statuses.clear();
        const PlayedRun run = PlayCounted(OneProcedure(c.statements));
        EXPECT_EQ(run.code, Stapl::Cancelled) << qPrintable(run.error);
        EXPECT_LE(run.requests, c.mostRequests);
        EXPECT_EQ(listener.statuses.size(), c.statuses);
        EXPECT_LE(run.sleptMs, c.mostSleptMs);
    }
}

// A scan of 2^20 cycles with its capture keeps the interface busy for 16 s (8192 pieces of 128
// cycles, each sent and read back): the record's progress is raised every 100 ms of it, the scan
// counts once towards the expected scans, and a cancel given at the fifth status ends the run
// within half a second of the port's time.
TEST_F(CJamTest, ALongScanRaisesProgressAndLooksForACancelAsItShifts)
{
    const QByteArray file = OneProcedure("BOOLEAN D[1048576]; DRSCAN 1048576, D[], CAPTURE D[];");
    FirmwareListener listener(Manager());
    for (const int cancelAt : {0, 5}) {
        SCOPED_TRACE(cancelAt);
        listener.statuses.clear();
        listener.onStatus = [&](VarnicFirmwareUpgradeStatusEventArgs& status) {
            status.cancel = listener.statuses.size() == cancelAt;
        };
        const PlayedRun run = PlayCounted(file);
        if (cancelAt == 0) {
            ASSERT_EQ(run.code, 0) << qPrintable(run.error);
            EXPECT_GT(run.portMs, 16384);
            EXPECT_EQ(listener.statuses.size(), run.portMs / 100);
            EXPECT_EQ(run.scans, 1);
        } else {
            EXPECT_EQ(run.code, Stapl::Cancelled) << qPrintable(run.error);
            EXPECT_EQ(listener.statuses.size(), cancelAt);
            EXPECT_LE(run.portMs, 600);
        }
    }
}

const char* const kCpldFile =
    "ACTION PROGRAM = ID, ERASE, WRITE, CHECK;\n"
    "ACTION VERIFY = ID, CHECK;\n"
    "DATA IMAGE; BOOLEAN WORDS[128] = $0F0F0F0F12345678CAFEF00D00000001; ENDDATA;\n"
    "PROCEDURE ID; BOOLEAN CODE[32];\n"
    "  IRSCAN 10, $006; DRSCAN 32, $00000000, CAPTURE CODE[];\n"
    "  IF CODE[] != $0A5A50DD THEN EXIT 6; ENDPROC;\n"
    "PROCEDURE ERASE; IRSCAN 10, $2F2; WAIT 20 CYCLES, 1000 USEC; ENDPROC;\n"
    "PROCEDURE WRITE USES IMAGE; INTEGER I;\n"
    "  IRSCAN 10, $203; DRSCAN 16, $0000; IRSCAN 10, $2F4;\n"
    "  FOR I = 0 TO 3; DRSCAN 32, WORDS[I * 32 + 31 .. I * 32]; NEXT I; ENDPROC;\n"
    "PROCEDURE CHECK USES IMAGE; INTEGER I; BOOLEAN OK;\n"
    "  IRSCAN 10, $203; DRSCAN 16, $0000; IRSCAN 10, $205;\n"
    "  FOR I = 0 TO 3; DRSCAN 32, $00000000, COMPARE WORDS[I * 32 + 31 .. I * 32], $FFFFFFFF, OK;\n"
    "  IF !OK THEN EXIT 11; NEXT I; ENDPROC;\n";

TEST_F(CJamTest, PlaysAProgrammingFileOverTheInterface)
{
    TestSupport::TempFolder files;
    QByteArray text(kCpldFile);
    text += "CRC " + QByteArray::number(Stapl::FileCrc(text.constData(), text.size()), 16) + ";\n";
    ASSERT_TRUE(files.Write(QStringLiteral("usb.jam"), text));
    const QByteArray path = files.FilePath(QStringLiteral("usb.jam")).toLocal8Bit();
    jam.SetSleeper([](qint64) {});

    const char* program[] = {"exe", "-aPROGRAM", path.constData()};
    ASSERT_EQ(jam.Main(3, program), 0) << qPrintable(jam.LastError());
    EXPECT_TRUE(jam.IsOk());
    const std::vector<quint32> expected{0x00000001, 0xCAFEF00D, 0x12345678, 0x0F0F0F0F,
                                        0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(tap->Words(), expected);
    jam.ResetScanCount();
    const char* verify[] = {"exe", "-aVERIFY", path.constData()};
    EXPECT_EQ(jam.Main(3, verify), 0) << qPrintable(jam.LastError());

    // Unplugged halfway: the port's flag fails the run even where the player ends normally.
    driver.unplugged = true;
    jam.ResetScanCount();
    jam.Main(3, verify);
    EXPECT_FALSE(jam.IsOk());
}

} // namespace CJamTests
