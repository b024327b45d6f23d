// The program's own player of STAPL programming files (.jam): it reads the file, checks its
// CRC, and runs one action's procedures, driving the JTAG port only through two operations
// that a port class fills in. Everything a file can ask for is bounded by limits; a file that
// breaks one ends the run with an error code, never with a crash.
#pragma once

#include <QString>

class QStringList;

#include <cstdint>
#include <functional>
#include <memory>

namespace Stapl {

// What a run ends with. A file's own EXIT statement gives a value within -32767..32767: 0 for
// success, any other for a failure the file names (programming files give 1-17 the meanings of
// the STAPL players' common list). The
// player's own outcomes lie above that range, so that a file's value is never read as one of
// them, nor one of them as a file's.
constexpr int LargestExitCode = 32767;

enum PlayerError : int {
    Success = 0,
    UsageError = 100100,
    FileUnreadable = 100101,
    SyntaxError = 100102,
    CrcMismatch = 100103,
    UnknownAction = 100104,
    UndefinedName = 100105,
    LimitExceeded = 100106,
    DivisionByZero = 100107,
    IndexOutOfRange = 100108,
    TypeMismatch = 100109,
    ScanDataTooShort = 100110,
    // POP with nothing pushed.
    StackEmpty = 100111,
    // A VECTOR statement on a port without vector signals.
    NoVectorPort = 100112,
    // The port's caller asked the run to stop (its ticker answered false).
    Cancelled = 100113,
    // Integer arithmetic whose result does not fit in 32 bits.
    IntegerOverflow = 100114,
};
constexpr PlayerError FirstPlayerError = UsageError;
constexpr PlayerError LastPlayerError = IntegerOverflow;

// Whether a run's result is one of the player's own outcomes rather than 0 or a file's EXIT value.
constexpr bool IsPlayerError(int code)
{
    return code >= FirstPlayerError && code <= LastPlayerError;
}

// What a file's EXIT value 1-17 says failed, in the STAPL players' common list; empty for any
// other value.
QString ExitCodeMeaning(int code);

// What a file may make the player hold or do.
struct Limits {
    qint64 fileBytes = 8 * 1024 * 1024;
    qint64 tokens = 2000000;
    int statements = 1000000;
    // Elements of one array and of all arrays together.
    qint64 arrayElements = 1 << 20;
    qint64 totalElements = 1 << 24;
    int expressionDepth = 64;
    // Height of one expression's tree: a long chain of operators builds a tall tree without any
    // nesting, and evaluating it recurses that deep.
    int expressionHeight = 256;
    int callDepth = 32;
    // Values PUSH may leave on the stack.
    int stackDepth = 1024;
    // The run's work: every statement, every operator and function evaluated, and every 64
    // array elements copied or compared count one.
    qint64 statementsRun = 20000000;
    // Bits of one scan (padding included) and TCK cycles of one WAIT.
    qint64 scanBits = 1 << 20;
    qint64 waitCycles = 1 << 20;
    // Bits and cycles of the whole run.
    qint64 jtagWork = qint64(1) << 28;
    // Microseconds of one WAIT, and the time of the whole run: its WAITs' and TRSTs' own
    // microseconds and the time the port takes for every TCK cycle and scan (a WAIT's cycles
    // count into both). A CPLD's own programming waits for its erase (seconds at most) and a few
    // milliseconds per programmed row; a file asking for more than this is not programming a part
    // but holding the caller.
    qint64 waitMicroseconds = 10LL * 1000 * 1000;
    qint64 runMicroseconds = 120LL * 1000 * 1000;
};

// CRC-16 of a file's text up to its CRC statement: CCITT polynomial, reflected (0x8408),
// initial value 0xFFFF, result complemented, every carriage return left out.
quint16 FileCrc(const char* data, qint64 length);

class Program;

} // namespace Stapl

// The player. A port derives from it and fills in the two JTAG operations; the bulk-scan mode
// (on from construction) sends each scan's shift through JtagScan (a long one in pieces),
// otherwise as JtagIo cycles.
class CJAM {
public:
    CJAM();
    virtual ~CJAM();
    CJAM(const CJAM&) = delete;
    CJAM& operator=(const CJAM&) = delete;

    // One TCK cycle with the given TMS and TDI; the TDO bit.
    virtual int JtagIo(int tms, int tdi, int readTdo) = 0;
    // `count` TCK cycles; bit i of each array is byte i / 8, bit i % 8. `tdoBits` may be null.
    virtual void JtagScan(int count, const unsigned char* tmsBits, const unsigned char* tdiBits,
                          unsigned char* tdoBits) = 0;
    // What the port takes for one JtagIo, and for a JtagScan of `count` cycles, in
    // microseconds: the run counts it into its time. A port whose operations take no time worth
    // counting keeps 0.
    virtual qint64 JtagIoMicroseconds() const { return 0; }
    virtual qint64 JtagScanMicroseconds(int count, bool readTdo) const
    {
        (void)count;
        (void)readTdo;
        return 0;
    }

    // The entry: argc 3, { program name, "-a" followed by the action, file path }. Returns 0,
    // the file's EXIT value (within -32767..32767) or one of Stapl::PlayerError (above it).
    int Main(int argc, const char* const* argv);

    void SetBulkScanMode(bool on) { m_bulkScan = on; }
    bool BulkScanMode() const { return m_bulkScan; }
    // A scan the port takes longer than a tick for reaches JtagScan in pieces, one after the
    // other in the shift state (TMS high only on the last cycle of the last). While a JtagScan
    // runs this says whether more of the same scan follows, for a port that counts scans.
    bool ScanPieceFollows() const { return m_scanPieceFollows; }
    void SetLimits(const Stapl::Limits& limits) { m_limits = limits; }
    // WAIT's pauses, in microseconds; by default a real sleep. A port on a thread that must stay
    // responsive sets one that sleeps in pieces and does its work between them.
    void SetSleeper(std::function<void(qint64)> sleeper) { m_sleeper = std::move(sleeper); }
    // Called each time the run's time (WAITs and the port's operations) has passed a further
    // `intervalMicroseconds`, so that a caller on a thread that must stay responsive can report
    // progress and look for a cancel however the file spends its time; answering false ends the
    // run with Stapl::Cancelled.
    void SetTicker(qint64 intervalMicroseconds, std::function<bool()> ticker)
    {
        m_tickInterval = intervalMicroseconds;
        m_ticker = std::move(ticker);
    }
    // Where PRINT goes; by default the log.
    void SetPrinter(std::function<void(const QString&)> printer) { m_printer = std::move(printer); }
    // Where EXPORT goes: the key and the value, an integer in decimal or a Boolean array in hex
    // digits, most significant first. By default the log.
    void SetExporter(std::function<void(const QString&, const QString&)> exporter)
    {
        m_exporter = std::move(exporter);
    }
    // The parallel signals VECTOR drives, for a port that has them: the names VMAP gave, then
    // per signal (bit k = byte k / 8, bit k % 8, k in VMAP order) whether it is driven, the
    // value driven, and where to store the value read back (null when nothing is wanted).
    // Without one a VECTOR statement ends the run with Stapl::NoVectorPort.
    using VectorIo = std::function<void(const QStringList& signalNames, const unsigned char* drive,
                                        const unsigned char* values, unsigned char* captured)>;
    void SetVectorIo(VectorIo vectorIo) { m_vectorIo = std::move(vectorIo); }
    // A text on the last failure (empty after success).
    QString LastError() const { return m_lastError; }
    // The JTAG operations (JtagIo and JtagScan calls) the last run or check made: none when it
    // ended before its first TCK cycle, so the part behind the port was left as it was.
    qint64 PortOperations() const { return m_portOperations; }

    // Runs a file held in memory, as Main runs one read from disk.
    int Run(const QByteArray& text, const QString& action);
    // Reads a file and checks it as a run would before its first TCK cycle (its size, syntax,
    // CRC, names, the shapes of its values, compressed data and its data blocks' variables) and
    // that it has each of the actions, without driving the port: 0 or the error a run would
    // end with.
    int CheckFile(const QString& path, const QStringList& actions);
    // The same for a file held in memory.
    int Check(const QByteArray& text, const QStringList& actions);

private:
    friend class Stapl::Program;

    // The file's text, within the size a file may have; false (with the error kept) otherwise.
    bool ReadFile(const QString& path, QByteArray& text);

    bool m_bulkScan = true;
    qint64 m_portOperations = 0;
    bool m_scanPieceFollows = false;
    Stapl::Limits m_limits;
    std::function<void(qint64)> m_sleeper;
    qint64 m_tickInterval = 0;
    std::function<bool()> m_ticker;
    std::function<void(const QString&)> m_printer;
    std::function<void(const QString&, const QString&)> m_exporter;
    VectorIo m_vectorIo;
    QString m_lastError;
};
