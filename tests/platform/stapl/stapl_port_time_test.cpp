// The time a file keeps the JTAG port busy: every TCK cycle and scan counts the port's time into
// the run's bound with WAIT's microseconds, a WAIT too long for it is refused before its first
// cycle, and the caller's ticker is called as the time passes, in long scans too, and can stop
// the run.
#include "platform/devices/simulated_jtag_tap.h"
#include "platform/stapl/stapl_player.h"
#include "tests/platform/stapl/tap_port.h"

#include <gtest/gtest.h>

#include <vector>

namespace StaplPortTimeTests {

using Platform::SimulatedJtagTap;
using StaplTestSupport::OneProcedure;

// A port whose every operation takes a millisecond, a scan a microsecond more per cycle; what
// the run asked of it is counted here.
class TimedPort : public StaplTestSupport::TapPort {
public:
    static constexpr qint64 IoMicroseconds = 1000;

    using TapPort::TapPort;
    int JtagIo(int tms, int tdi, int readTdo) override
    {
        busy += IoMicroseconds;
        return TapPort::JtagIo(tms, tdi, readTdo);
    }
    void JtagScan(int count, const unsigned char* tms, const unsigned char* tdi,
                  unsigned char* tdo) override
    {
        busy += JtagScanMicroseconds(count, tdo != nullptr);
        TapPort::JtagScan(count, tms, tdi, tdo);
    }
    qint64 JtagIoMicroseconds() const override { return IoMicroseconds; }
    qint64 JtagScanMicroseconds(int count, bool) const override { return 1000 + count; }

    // Microseconds of the port's operations (WAITs slept are the port's `slept`).
    qint64 busy = 0;
};

// Files that would keep the port busy for minutes to days, at the limits the program uses: each
// ends with an error that names the bound, having taken no more than the run's two minutes;
// a WAIT that alone is too long takes not one cycle.
TEST(StaplPortTime, EveryCycleCountsIntoTheRunsBound)
{
    const Stapl::Limits production;
    const struct {
        const char* name;
        QByteArray statements;
        const char* why; // a fragment of the reason
        bool refusedAtOnce;
    } cases[] = {
        {"one WAIT of 2^20 cycles (17 minutes)", "WAIT IDLE, 1048576 CYCLES;",
         "wait out of bounds", true},
        {"WAITs of 2^20 cycles in a loop",
         "INTEGER I; FOR I = 1 TO 1000; WAIT IDLE, 1048576 CYCLES; NEXT I;",
         "wait out of bounds", true},
        {"TRSTs of 2^20 cycles in a loop", "L: TRST 1048576 CYCLES; GOTO L;",
         "wait out of bounds", true},
        {"a WAIT whose cycles and microseconds together are too long",
         "WAIT IDLE, 5000 CYCLES, 6000000 USEC;", "wait out of bounds", true},
        {"WAITs of 9 s of cycles and 1 s of microseconds in a loop",
         "L: WAIT IDLE, 9000 CYCLES, 1000000 USEC; GOTO L;", "waits too long", false},
        {"TAP moves in an endless loop", "L: STATE IRPAUSE; STATE DRPAUSE; GOTO L;",
         "busy longer than a run may", false},
        {"scans in an endless loop", "L: DRSCAN 32, $00000000; GOTO L;", "busy longer than a run may",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedJtagTap tap(8);
        TimedPort port(tap);
        EXPECT_EQ(port.Run(OneProcedure(c.statements), QStringLiteral("RUN")),
                  Stapl::LimitExceeded)
            << qPrintable(port.LastError());
        EXPECT_TRUE(port.LastError().contains(QLatin1String(c.why))) << qPrintable(port.LastError());
        EXPECT_LE(port.busy + port.slept, production.runMicroseconds);
        if (c.refusedAtOnce) {
            EXPECT_EQ(port.ios, 0);
        }
    }

    // What a part's programming asks for still fits.
    SimulatedJtagTap tap(8);
    TimedPort port(tap);
    EXPECT_EQ(
        port.Run(OneProcedure("INTEGER I; IRSCAN 10, $2F2; WAIT IDLE, 5000 CYCLES, 2000000 USEC;\n"
                              "FOR I = 1 TO 300; DRSCAN 32, $00000000; WAIT 2000 USEC; NEXT I;"),
                 QStringLiteral("RUN")),
        0)
        << qPrintable(port.LastError());
}

// The ticker is called each time a further interval of the run's time has passed, in long
// waits of cycles, in TAP moves and after slept microseconds alike; answering false ends the
// run there, before the operation that would have followed, with Stapl::Cancelled. Every
// operation here takes a millisecond, so a tick comes with every hundredth.
TEST(StaplPortTime, TheCallerIsTickedAndCanStopTheRun)
{
    const struct {
        const char* name;
        QByteArray statements;
        int stopAtTick; // 0: never
        int code;
        int ticks;
        qint64 spent; // microseconds of the port's operations and of WAITs slept
    } cases[] = {
        // Five clocks to reset the TAP, one to Run-Test/Idle, then the 8000.
        {"8 s of WAIT cycles, to their end", "WAIT IDLE, 8000 CYCLES;", 0, 0, 80, 8006000},
        {"8 s of WAIT cycles, stopped at the third tick", "WAIT IDLE, 8000 CYCLES;", 3,
         Stapl::Cancelled, 3, 299000},
        {"TAP moves, stopped at the fifth tick", "L: STATE IRPAUSE; STATE DRPAUSE; GOTO L;", 5,
         Stapl::Cancelled, 5, 499000},
        {"a wait of 2 s, stopped at the tick after it", "WAIT 2000000 USEC; STATE IRPAUSE;", 1,
         Stapl::Cancelled, 1, 2006000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedJtagTap tap(8);
        TimedPort port(tap);
        int ticks = 0;
        port.SetTicker(100000, [&] { return ++ticks != c.stopAtTick; });
        EXPECT_EQ(port.Run(OneProcedure(c.statements), QStringLiteral("RUN")), c.code)
            << qPrintable(port.LastError());
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(port.busy + port.slept, c.spent);
    }
}

// A scan the port takes longer than a tick for is ticked as it shifts, as WAITs and TAP moves
// are: ticks come every interval of the port's time (never two intervals apart), the pieces it
// goes out in join up into one scan, and a ticker that answers false stops it part-way. The
// port here takes a microsecond per cycle, so 300,000 cycles take 0.3 s and 2^20 take a second.
TEST(StaplPortTime, ALongScanIsTickedAsItShifts)
{
    const qint64 interval = 100000;
    QByteArray digits;
    for (int i = 0; i < 75000; ++i)
        digits += "0123456789ABCDEF"[(i * 7 + i / 13) % 16];
    {
        // What went in comes out 32 cycles later, behind the IDCODE, and the TAP is where the
        // player thinks it is: the next scan reads the IDCODE again.
        SimulatedJtagTap tap(8);
        TimedPort port(tap);
        std::vector<qint64> tickedAt;
        port.SetTicker(interval, [&] {
            tickedAt.push_back(port.busy + port.slept);
            return true;
        });
        const QByteArray statements =
            "BOOLEAN X[300000] = $" + digits + ";\nBOOLEAN C[300000];\nBOOLEAN ID[32];\n"
            "DRSCAN 300000, X[], CAPTURE C[];\n"
            "IF C[31..0] != $0A5A50DD THEN EXIT 5;\n"
            "IF C[299999..32] != X[299967..0] THEN EXIT 6;\n"
            "DRSCAN 32, $00000000, CAPTURE ID[];\n"
            "IF ID[] != $0A5A50DD THEN EXIT 7;";
        ASSERT_EQ(port.Run(OneProcedure(statements), QStringLiteral("RUN")), 0)
            << qPrintable(port.LastError());
        const qint64 spent = port.busy + port.slept;
        EXPECT_GT(spent, 300000);
        EXPECT_EQ(qint64(tickedAt.size()), spent / interval);
        qint64 previous = 0;
        for (qint64 at : tickedAt) {
            EXPECT_LE(at - previous, 2 * interval);
            previous = at;
        }
    }
    {
        SimulatedJtagTap tap(8);
        TimedPort port(tap);
        int ticks = 0;
        port.SetTicker(interval, [&] { return ++ticks != 5; });
        EXPECT_EQ(port.Run(OneProcedure("BOOLEAN D[1048576];\n"
                                        "L: DRSCAN 1048576, D[], CAPTURE D[]; GOTO L;"),
                           QStringLiteral("RUN")),
                  Stapl::Cancelled)
            << qPrintable(port.LastError());
        EXPECT_EQ(ticks, 5);
        // Stopped within the fifth interval and the piece that ended it, not after a second's
        // scan.
        EXPECT_LE(port.busy + port.slept, 6 * interval);
    }
}

} // namespace StaplPortTimeTests
