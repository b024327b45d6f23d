// The STAPL player's JTAG side: the 1149.1 state machine with the shortest TMS path between
// states, scans with their padding and stop states, VECTOR over parallel signals, and WAIT.
#include "platform/clock.h"
#include "platform/stapl/stapl_program.h"

#include <algorithm>
#include <array>

namespace Stapl {
namespace {

// Next state for TMS 0 and TMS 1.
constexpr std::array<std::array<int, 2>, TapStates> kStaplNext{{
    {{TapIdle, TapReset}},   {{TapIdle, DrSelect}},   {{DrCapture, IrSelect}},
    {{DrShift, DrExit1}},    {{DrShift, DrExit1}},    {{DrPause, DrUpdate}},
    {{DrPause, DrExit2}},    {{DrShift, DrUpdate}},   {{TapIdle, DrSelect}},
    {{IrCapture, TapReset}}, {{IrShift, IrExit1}},    {{IrShift, IrExit1}},
    {{IrPause, IrUpdate}},   {{IrPause, IrExit2}},    {{IrShift, IrUpdate}},
    {{TapIdle, DrSelect}},
}};

} // namespace

int StaplStateByName(const QByteArray& name)
{
    static const QHash<QByteArray, int> names{
        {"RESET", TapReset},       {"IDLE", TapIdle},         {"DRSELECT", DrSelect},
        {"DRCAPTURE", DrCapture},  {"DRSHIFT", DrShift},      {"DREXIT1", DrExit1},
        {"DRPAUSE", DrPause},      {"DREXIT2", DrExit2},      {"DRUPDATE", DrUpdate},
        {"IRSELECT", IrSelect},    {"IRCAPTURE", IrCapture},  {"IRSHIFT", IrShift},
        {"IREXIT1", IrExit1},      {"IRPAUSE", IrPause},      {"IREXIT2", IrExit2},
        {"IRUPDATE", IrUpdate}};
    return names.value(name, -1);
}

bool StaplIsStable(int state)
{
    return state == TapReset || state == TapIdle || state == DrPause || state == IrPause;
}

void Program::AddWork(qint64 amount)
{
    m_work += amount;
    if (m_work > m_limits.jtagWork)
        StaplFail(LimitExceeded, QStringLiteral("too much JTAG work"));
}

void Program::Spend(qint64 microseconds)
{
    if (microseconds <= 0)
        return;
    m_waited += microseconds;
    if (m_waited > m_limits.runMicroseconds)
        StaplFail(LimitExceeded, QStringLiteral("the file keeps the JTAG port busy longer than a "
                                                "run may (%1 s)")
                                     .arg(m_limits.runMicroseconds / 1000000));
    m_sinceTick += microseconds;
    if (m_player.m_ticker && m_player.m_tickInterval > 0 &&
        m_sinceTick >= m_player.m_tickInterval) {
        // What is left over counts towards the next tick, so that operations each shorter than
        // the interval are ticked once per interval, not once per two.
        m_sinceTick %= m_player.m_tickInterval;
        if (!m_player.m_ticker())
            StaplFail(Cancelled, QStringLiteral("the run was cancelled"));
    }
}

int Program::ScanPiece(int count, bool wantTdo) const
{
    const qint64 interval = m_player.m_tickInterval;
    const auto fits = [&](int cycles) {
        return m_player.JtagScanMicroseconds(cycles, wantTdo) <= interval;
    };
    if (!m_player.m_ticker || interval <= 0 || fits(count))
        return count;
    if (!fits(1))
        return 1;
    // The port's time grows with the cycles: the most that still fit.
    int low = 1;
    int high = count;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

int Program::Clock(int tms, int tdi)
{
    AddWork(1);
    Spend(m_player.JtagIoMicroseconds());
    ++m_player.m_portOperations;
    const int tdo = m_player.JtagIo(tms, tdi, 0);
    if (m_state >= 0)
        m_state = kStaplNext[size_t(m_state)][size_t(tms)];
    return tdo;
}

void Program::GoTo(int target)
{
    if (m_state < 0 || target == TapReset) {
        for (int i = 0; i < 5; ++i)
            Clock(1, 0);
        m_state = TapReset;
    }
    // Breadth-first search over the sixteen states for the shortest TMS path.
    while (m_state != target) {
        std::array<int, TapStates> firstStep;
        firstStep.fill(-1);
        std::vector<int> queue;
        for (int tms = 0; tms < 2; ++tms) {
            const int next = kStaplNext[size_t(m_state)][size_t(tms)];
            if (firstStep[size_t(next)] < 0) {
                firstStep[size_t(next)] = tms;
                queue.push_back(next);
            }
        }
        for (size_t q = 0; q < queue.size() && firstStep[size_t(target)] < 0; ++q)
            for (int tms = 0; tms < 2; ++tms) {
                const int next = kStaplNext[size_t(queue[q])][size_t(tms)];
                if (firstStep[size_t(next)] < 0) {
                    firstStep[size_t(next)] = firstStep[size_t(queue[q])];
                    queue.push_back(next);
                }
            }
        Clock(firstStep[size_t(target)], 0);
    }
}

std::vector<quint8> Program::Shift(bool ir, const std::vector<quint8>& data, bool wantTdo)
{
    const int count = int(data.size());
    AddWork(count);
    if (m_state == (ir ? IrPause : DrPause)) {
        // A scan that starts where the last of its register paused goes on shifting that
        // register: through Exit2 back into the shift state, neither updated nor captured.
        Clock(1, 0);
        Clock(0, 0);
    } else {
        GoTo(ir ? IrCapture : DrCapture);
        Clock(0, 0);
    }
    std::vector<quint8> tdo(size_t(count), 0);
    if (m_player.BulkScanMode()) {
        // A scan the port takes longer than a tick for goes to it in pieces of at most a tick,
        // all in the shift state but the last, so that the caller is ticked (and may stop the
        // run) while it shifts, as in WAITs and TAP moves.
        const int piece = ScanPiece(count, wantTdo);
        const size_t pieceBytes = size_t(piece + 7) / 8;
        std::vector<unsigned char> tmsBits(pieceBytes), tdiBits(pieceBytes), tdoBits(pieceBytes);
        for (int done = 0; done < count; done += piece) {
            const int cycles = std::min(piece, count - done);
            const bool last = done + cycles == count;
            std::fill(tmsBits.begin(), tmsBits.end(), 0);
            std::fill(tdiBits.begin(), tdiBits.end(), 0);
            std::fill(tdoBits.begin(), tdoBits.end(), 0);
            for (int i = 0; i < cycles; ++i)
                if (data[size_t(done + i)])
                    tdiBits[size_t(i / 8)] |= quint8(1u << (i % 8));
            if (last)
                tmsBits[size_t((cycles - 1) / 8)] |= quint8(1u << ((cycles - 1) % 8));
            Spend(m_player.JtagScanMicroseconds(cycles, wantTdo));
            m_player.m_scanPieceFollows = !last;
            ++m_player.m_portOperations;
            m_player.JtagScan(cycles, tmsBits.data(), tdiBits.data(),
                              wantTdo ? tdoBits.data() : nullptr);
            m_player.m_scanPieceFollows = false;
            for (int i = 0; wantTdo && i < cycles; ++i)
                tdo[size_t(done + i)] = (tdoBits[size_t(i / 8)] >> (i % 8)) & 1;
        }
        m_state = ir ? IrExit1 : DrExit1;
    } else {
        for (int i = 0; i < count; ++i)
            tdo[size_t(i)] = quint8(Clock(i == count - 1 ? 1 : 0, data[size_t(i)]) ? 1 : 0);
    }
    GoTo(ir ? m_irStop : m_drStop);
    return tdo;
}

void Program::Scan(const StaplStmt& s, Frame& frame)
{
    const bool ir = s.kind == StaplStmt::IrScan;
    const qint64 length = EvalInt(s.exprs[0].get(), frame);
    const std::vector<quint8>& pre = m_pad[ir ? PreIr : PreDr];
    const std::vector<quint8>& post = m_pad[ir ? PostIr : PostDr];
    if (length < 1 || length + qint64(pre.size()) + qint64(post.size()) > m_limits.scanBits)
        StaplFail(LimitExceeded, QStringLiteral("line %1: scan of %2 bits").arg(s.line).arg(length));
    const std::vector<quint8> data = EvalScanBits(s.exprs[1].get(), frame, length, s.line, false);
    std::vector<quint8> all = pre;
    all.insert(all.end(), data.begin(), data.end());
    all.insert(all.end(), post.begin(), post.end());
    const std::vector<quint8> out = Shift(ir, all, s.mode != 0);
    if (s.mode != 0)
        Capture(s, frame,
                std::vector<quint8>(out.begin() + qint64(pre.size()),
                                    out.begin() + qint64(pre.size()) + length));
}

// A range where a scan or vector reads or stores its bits runs from its highest index down, as
// JESD71 files write them: one written lowest index first is refused, not played turned round.
void Program::RefuseAscendingRange(const StaplExpr* e, Frame& frame, int line)
{
    if (e->kind != StaplExpr::Slice)
        return;
    const qint64 first = EvalInt(e->a.get(), frame);
    const qint64 second = EvalInt(e->b.get(), frame);
    if (first < second)
        StaplFail(IndexOutOfRange, StaplAscendingRangeText(line, e->name, first, second));
}

std::vector<quint8> Program::EvalScanBits(const StaplExpr* e, Frame& frame, qint64 length,
                                          int line, bool exact)
{
    RefuseAscendingRange(e, frame, line);
    std::vector<quint8> bits = EvalBits(e, frame, length);
    if (exact && e->kind == StaplExpr::Slice) {
        // A range compared with the bits read holds exactly as many.
        const qint64 first = EvalInt(e->a.get(), frame);
        const qint64 second = EvalInt(e->b.get(), frame);
        if (first - second + 1 != length)
            StaplFail(IndexOutOfRange, StaplRangeLengthText(line, e->name, first, second, length));
    }
    return bits;
}

void Program::Capture(const StaplStmt& s, Frame& frame, const std::vector<quint8>& captured)
{
    const qint64 length = qint64(captured.size());
    if (s.mode == 1) {
        // The bits read go to a range or array of exactly their number: none is dropped.
        const StaplExpr* target = s.exprs[2].get();
        RefuseAscendingRange(target, frame, s.line);
        const StaplVariable& var = Lookup(target->name, frame);
        qint64 least = 0;
        qint64 count = var.Size();
        int step = 1;
        if (target->kind == StaplExpr::Slice)
            SliceRange(target, frame, var, least, count, step);
        if (count != length)
            StaplFail(IndexOutOfRange, StaplCaptureLengthText(s.line, target->name, count, length));
        StaplValue value;
        value.kind = StaplValue::Bits;
        value.bits = captured;
        Assign(target, value, frame);
        return;
    }
    const std::vector<quint8> expected = EvalScanBits(s.exprs[2].get(), frame, length, s.line, true);
    const std::vector<quint8> mask = EvalScanBits(s.exprs[3].get(), frame, length, s.line, true);
    bool same = true;
    for (qint64 i = 0; i < length; ++i)
        if (mask[size_t(i)] && expected[size_t(i)] != captured[size_t(i)])
            same = false;
    Assign(s.exprs[4].get(), StaplValue::Boolean(same), frame);
}

void Program::Vector(const StaplStmt& s, Frame& frame)
{
    if (m_vectorSignals.isEmpty())
        StaplFail(UndefinedName, QStringLiteral("line %1: VECTOR before any VMAP").arg(s.line));
    if (!m_player.m_vectorIo)
        StaplFail(NoVectorPort, QStringLiteral("line %1: this port has no vector signals").arg(s.line));
    const qint64 count = m_vectorSignals.size();
    const std::vector<quint8> drive = EvalScanBits(s.exprs[0].get(), frame, count, s.line, false);
    const std::vector<quint8> values = EvalScanBits(s.exprs[1].get(), frame, count, s.line, false);
    AddWork(count);
    // The first signal VMAP names is the array's highest element.
    const size_t bytes = size_t(count + 7) / 8;
    std::vector<unsigned char> driveBits(bytes, 0), valueBits(bytes, 0), readBits(bytes, 0);
    for (qint64 k = 0; k < count; ++k) {
        const size_t element = size_t(count - 1 - k);
        if (drive[element])
            driveBits[size_t(k / 8)] |= quint8(1u << (k % 8));
        if (values[element])
            valueBits[size_t(k / 8)] |= quint8(1u << (k % 8));
    }
    m_player.m_vectorIo(m_vectorSignals, driveBits.data(), valueBits.data(),
                        s.mode != 0 ? readBits.data() : nullptr);
    if (s.mode == 0)
        return;
    std::vector<quint8> captured(size_t(count), 0);
    for (qint64 k = 0; k < count; ++k)
        captured[size_t(count - 1 - k)] = (readBits[size_t(k / 8)] >> (k % 8)) & 1;
    Capture(s, frame, captured);
}

void Program::Wait(const StaplStmt& s, Frame& frame)
{
    // TRST resets the test logic: the port has no reset line, so five clocks with TMS high
    // take the TAP to Test-Logic-Reset, where it stays for the cycles and time given.
    const bool trst = s.kind == StaplStmt::Trst;
    const int waitState = trst ? TapReset
                               : s.names[0].isEmpty() ? TapIdle : StaplStateByName(s.names[0]);
    const int endState = s.names[1].isEmpty() ? waitState : StaplStateByName(s.names[1]);
    const qint64 cycles = s.exprs[0] ? EvalInt(s.exprs[0].get(), frame) : 0;
    const qint64 usec = s.exprs[1] ? EvalInt(s.exprs[1].get(), frame) : 0;
    if (cycles < 0 || cycles > m_limits.waitCycles || usec < 0 || usec > m_limits.waitMicroseconds)
        StaplFail(LimitExceeded, QStringLiteral("line %1: wait out of bounds").arg(s.line));
    // The wait's cycles take the port's time for each: a wait of many cycles is as long a wait
    // as one of as many microseconds, and is refused before its first cycle when it is too long.
    const qint64 cycleTime = cycles * m_player.JtagIoMicroseconds();
    if (cycleTime > m_limits.waitMicroseconds - usec)
        StaplFail(LimitExceeded, QStringLiteral("line %1: wait out of bounds: %2 cycles take %3 us "
                                                "at the port")
                                     .arg(s.line)
                                     .arg(cycles)
                                     .arg(cycleTime));
    if (m_waited + cycleTime + usec > m_limits.runMicroseconds)
        StaplFail(LimitExceeded, QStringLiteral("line %1: the run waits too long").arg(s.line));
    GoTo(waitState);
    const int holdTms = waitState == TapReset ? 1 : 0;
    for (qint64 i = 0; i < cycles; ++i)
        Clock(holdTms, 0);
    if (usec > 0) {
        if (m_player.m_sleeper)
            m_player.m_sleeper(usec);
        else
            Platform::SleepMs(int((usec + 999) / 1000));
        Spend(usec);
    }
    if (!trst)
        GoTo(endState);
}

void Program::RunJtagStatement(const StaplStmt& s, Frame& frame)
{
    switch (s.kind) {
    case StaplStmt::Wait:
    case StaplStmt::Trst:
        Wait(s, frame);
        break;
    case StaplStmt::Vmap:
        if (qint64(s.strings.size()) > m_limits.scanBits)
            StaplFail(LimitExceeded,
                      QStringLiteral("line %1: too many vector signals").arg(s.line));
        m_vectorSignals.clear();
        for (const QByteArray& name : s.strings)
            m_vectorSignals.append(QString::fromLatin1(name));
        break;
    case StaplStmt::Vector:
        Vector(s, frame);
        break;
    case StaplStmt::State:
        for (const QByteArray& name : s.names)
            GoTo(StaplStateByName(name));
        break;
    case StaplStmt::IrScan:
    case StaplStmt::DrScan:
        Scan(s, frame);
        break;
    case StaplStmt::IrStop:
        m_irStop = StaplStateByName(s.names[0]);
        break;
    case StaplStmt::DrStop:
        m_drStop = StaplStateByName(s.names[0]);
        break;
    case StaplStmt::Pad: {
        const qint64 count = EvalInt(s.exprs[0].get(), frame);
        if (count < 0 || count > m_limits.scanBits)
            StaplFail(LimitExceeded,
                      QStringLiteral("line %1: padding of %2 bits").arg(s.line).arg(count));
        const bool ir = s.mode == PreIr || s.mode == PostIr;
        m_pad[size_t(s.mode)] = s.exprs.size() > 1 ? EvalScanBits(s.exprs[1].get(), frame, count, s.line, false)
                                                   : std::vector<quint8>(size_t(count), ir ? 1 : 0);
        break;
    }
    default:
        break;
    }
}

} // namespace Stapl
