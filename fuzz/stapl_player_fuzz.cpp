// Any text as a STAPL programming file, played against the simulated test access port (and
// parallel signals that read back what is driven on them), whose operations take a port's time:
// parsed, its CRC checked, and run within small limits. Promises: no crash, bounded time, no
// JTAG traffic from a file refused for its CRC or its action, and no more port time than the
// run's bound; a file the check before a run refuses is refused alike by the run, before its
// first TCK cycle.
//
// Input: an options byte (bits 0-1 the action: PROGRAM, VERIFY, RUN or an unknown one; bit 2
// single-cycle scans instead of bulk scans; bit 3 the caller stops the run at its first tick),
// then the file's text.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "platform/devices/simulated_jtag_tap.h"
#include "platform/stapl/stapl_player.h"

#include <QStringList>

namespace {

class FuzzTapPort : public CJAM {
public:
    explicit FuzzTapPort(Platform::SimulatedJtagTap& tap) : m_tap(tap)
    {
        SetPrinter([](const QString&) {});
        SetExporter([](const QString&, const QString&) {});
        // Parallel signals read back what is driven on them.
        SetVectorIo([](const QStringList& names, const unsigned char* drive,
                       const unsigned char* values, unsigned char* captured) {
            FUZZ_CHECK(!names.isEmpty() && drive && values);
            if (captured)
                for (int i = 0; i < (names.size() + 7) / 8; ++i)
                    captured[i] = static_cast<unsigned char>(drive[i] & values[i]);
        });
    }
    int JtagIo(int tms, int tdi, int) override
    {
        busy += JtagIoMicroseconds();
        return m_tap.Clock(tms != 0, tdi != 0);
    }
    void JtagScan(int count, const unsigned char* tms, const unsigned char* tdi,
                  unsigned char* tdo) override
    {
        FUZZ_CHECK(count > 0 && tms && tdi);
        busy += JtagScanMicroseconds(count, tdo != nullptr);
        for (int i = 0; i < count; ++i) {
            const int bit = m_tap.Clock(tms[i / 8] >> (i % 8) & 1, tdi[i / 8] >> (i % 8) & 1);
            if (tdo && bit)
                tdo[i / 8] = static_cast<unsigned char>(tdo[i / 8] | (1u << (i % 8)));
        }
    }

    qint64 JtagIoMicroseconds() const override { return 1000; }
    qint64 JtagScanMicroseconds(int count, bool) const override { return 1000 + count; }

    // Microseconds of the port's operations.
    qint64 busy = 0;

private:
    Platform::SimulatedJtagTap& m_tap;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const std::uint8_t options = input.Byte();
    const QByteArray text = input.Rest();
    static const char* const actions[] = {"PROGRAM", "VERIFY", "RUN", "NO_SUCH_ACTION"};

    Platform::SimulatedJtagTap tap(16);
    FuzzTapPort port(tap);
    port.SetBulkScanMode((options & 4) == 0);
    Stapl::Limits limits;
    limits.fileBytes = 1 << 20;
    limits.tokens = 200000;
    limits.statements = 20000;
    limits.arrayElements = 1 << 16;
    limits.totalElements = 1 << 18;
    limits.statementsRun = 20000;
    limits.scanBits = 1 << 12;
    limits.waitCycles = 1 << 12;
    limits.jtagWork = 1 << 16;
    port.SetLimits(limits);
    qint64 slept = 0;
    port.SetSleeper([&slept](qint64 us) { slept += us; });
    const bool stopAtFirstTick = (options & 8) != 0;
    port.SetTicker(100000, [stopAtFirstTick] { return !stopAtFirstTick; });
    const QString action = QLatin1String(actions[options & 3]);
    const int code = port.Run(text, action);
    // A run ends with 0, a file's EXIT value or one of the player's own outcomes, which never
    // share a number; only the player's come with words.
    FUZZ_CHECK(Stapl::IsPlayerError(code) ||
               (code >= -Stapl::LargestExitCode && code <= Stapl::LargestExitCode));
    FUZZ_CHECK(Stapl::IsPlayerError(code) == !port.LastError().isEmpty());
    FUZZ_CHECK(port.busy + slept <= limits.runMicroseconds);
    // A file refused for its CRC or its action never reached the port.
    if (code == Stapl::CrcMismatch || code == Stapl::UnknownAction)
        FUZZ_CHECK(tap.Clocks() == 0);
    // What the check before a run refuses, the run refuses alike before its first TCK cycle.
    Platform::SimulatedJtagTap spare(16);
    FuzzTapPort checker(spare);
    checker.SetLimits(limits);
    const int checked = checker.Check(text, {action});
    if (checked != Stapl::Success) {
        FUZZ_CHECK(code == checked);
        FUZZ_CHECK(tap.Clocks() == 0);
    }
    FUZZ_CHECK(spare.Clocks() == 0);
    return 0;
}
