// The STAPL player's parsed file and its run: the values and variables a run holds, and the
// Program that parses a file (stapl_parser.cpp), runs its statements (stapl_interpreter.cpp)
// and drives the TAP (stapl_tap.cpp). Not for use outside platform/stapl.
#pragma once

#include "platform/stapl/stapl_syntax.h"

#include <QStringList>

#include <array>
#include <map>
#include <optional>

namespace Stapl {

class StaplParser;

struct StaplValue {
    enum Kind { Int, Bool, Bits } kind = Int;
    qint64 i = 0;
    std::vector<quint8> bits;

    static StaplValue Integer(qint64 v)
    {
        StaplValue value;
        value.i = qint64(qint32(quint32(quint64(v))));
        return value;
    }
    static StaplValue Boolean(bool b)
    {
        StaplValue value;
        value.kind = Bool;
        value.i = b ? 1 : 0;
        return value;
    }
};

struct StaplVariable {
    bool boolean = false;
    bool array = false;
    std::vector<qint32> ints;
    std::vector<quint8> bools;
    qint64 Size() const { return boolean ? qint64(bools.size()) : qint64(ints.size()); }
};

// The parsed file and its run.
class Program {
public:
    Program(CJAM& player, const Limits& limits) : m_player(player), m_limits(limits) {}

    void Parse(const QByteArray& text);
    // Declares the data blocks' variables, as a run does before its first procedure: nothing
    // of it reaches the port.
    void DeclareData();
    int RunAction(const QByteArray& action);
    // The parsed file's action of that name; ends with UnknownAction when it has none.
    const StaplAction& FindAction(const QByteArray& action) const;
    // The action, once what its run could meet from the file's text alone is checked
    // (stapl_checks.cpp): the values the text fixes (sizes, indexes, ranges, divisors, function
    // arguments, scan and wait lengths, EXIT values, the stack on straight-line code) in the
    // data blocks and in every procedure the action can come to.
    const StaplAction& CheckAction(const QByteArray& action);

private:
    using Scope = std::map<QByteArray, StaplVariable>;
    struct Frame {
        Scope locals;
        std::map<int, std::pair<qint64, qint64>> loops; // FOR statement -> (to, step)
    };

    static StaplExprPtr LoopVariable(const QByteArray& name)
    {
        auto e = std::make_unique<StaplExpr>();
        e->kind = StaplExpr::Var;
        e->name = name;
        return e;
    }
    void CheckCrc(StaplParser& p, int line, const QByteArray& text, qint64 offset);
    void ParseAction(StaplParser& p);
    StaplStmt ParseStatement(StaplParser& p, int line, bool inProcedure);
    void ParseDeclaration(StaplParser& p, StaplStmt& s, bool boolean);
    // The statements of the language itself, and those that drive the port or set how it is
    // driven; false when the keyword is none of theirs.
    bool ParseProgramStatement(StaplParser& p, StaplStmt& s, const QByteArray& keyword);
    bool ParseJtagStatement(StaplParser& p, StaplStmt& s, const QByteArray& keyword);
    void ParseScan(StaplParser& p, StaplStmt& s);
    void ParseWait(StaplParser& p, StaplStmt& s);
    // The checks of the whole parsed file (stapl_checks.cpp): every name a statement uses is
    // declared where it can see it and on every road to it, and every value has the shape its
    // place asks for, so that nothing a run meets from the file's text ends it part-way.
    void Validate();
    void PairLoops(StaplProcedure& proc);

    // Declares a variable into `scope`, its size and initial values evaluated in `frame` (the
    // procedure's own, or an empty one for a data block).
    void Declare(const StaplStmt& s, Scope& scope, Frame& frame);
    void Initialise(const StaplStmt& s, StaplVariable& v);
    // A call; an EXIT in it (or in one it calls) sets m_exit.
    void CallProcedure(const QByteArray& name, int depth);
    void Execute(const StaplProcedure& proc, Frame& frame, int depth);
    // Runs one statement; returns the next index, or -1 when an EXIT ends the run (m_exit).
    int Step(const StaplProcedure& proc, Frame& frame, int pc, const StaplStmt& s, int depth,
             bool& returned);
    // PRINT, EXPORT, PUSH and POP.
    void RunValueStatement(const StaplStmt& s, Frame& frame);
    // The statements that drive the port or set how it is driven.
    void RunJtagStatement(const StaplStmt& s, Frame& frame);

    StaplVariable& Lookup(const QByteArray& name, Frame& frame);
    StaplValue Eval(const StaplExpr* e, Frame& frame);
    // A variable, an element, a slice or a whole array.
    StaplValue EvalVariable(const StaplExpr* e, Frame& frame);
    StaplValue EvalFunction(const StaplExpr* e, Frame& frame);
    StaplValue EvalPacked(const StaplExpr* e);
    StaplValue EvalBinary(const StaplExpr* e, Frame& frame);
    // CEIL or FLOOR of a division, LOG2 or SQRT: the exact value rounded that way.
    StaplValue EvalRounded(const StaplExpr* e, bool up, Frame& frame);
    // A number, or the Boolean-array value of a range or a '#' or '$' literal read as one
    // (its first index the most significant bit).
    StaplValue EvalNumber(const StaplExpr* e, Frame& frame);
    StaplValue AsNumber(const StaplExpr* e, const StaplValue& value);
    qint64 EvalInt(const StaplExpr* e, Frame& frame) { return EvalNumber(e, frame).i; }
    bool EvalBool(const StaplExpr* e, Frame& frame);
    std::vector<quint8> EvalBits(const StaplExpr* e, Frame& frame, qint64 length);
    // The bits of a scan's or vector's argument: a range written lowest index first is refused,
    // and with `exact` one of another length than the bits read (COMPARE's expected and mask).
    std::vector<quint8> EvalScanBits(const StaplExpr* e, Frame& frame, qint64 length, int line,
                                     bool exact);
    void RefuseAscendingRange(const StaplExpr* e, Frame& frame, int line);
    void Assign(const StaplExpr* target, const StaplValue& value, Frame& frame);
    // The elements a range or a whole array covers: `count` of them, element k of its value
    // being element `least` + k * `step` of the variable. A range's second index gives its
    // element 0, so A[7..0] reads A in order and A[0..7] reversed.
    void SliceRange(const StaplExpr* e, Frame& frame, const StaplVariable& v, qint64& least,
                    qint64& count, int& step);

    // Counts work against the run's budget: statements, operators and functions one each,
    // array elements by the 64.
    void Charge(qint64 units);
    void ChargeElements(qint64 elements) { Charge(1 + elements / 64); }

    // JTAG.
    void AddWork(qint64 amount);
    // Counts time the run spends (the port's operations, WAITs' microseconds) into its bound,
    // and hands the caller its tick each time a further interval has passed.
    void Spend(qint64 microseconds);
    int Clock(int tms, int tdi);
    // The cycles of one piece of a bulk scan of `count`: the whole scan, or, with a ticker set,
    // the most the port takes no longer than a tick for.
    int ScanPiece(int count, bool wantTdo) const;
    void GoTo(int target);
    std::vector<quint8> Shift(bool ir, const std::vector<quint8>& data, bool wantTdo);
    void Scan(const StaplStmt& s, Frame& frame);
    // CAPTURE or COMPARE of a scan or vector: stores the bits read, or whether they matched.
    void Capture(const StaplStmt& s, Frame& frame, const std::vector<quint8>& captured);
    void Wait(const StaplStmt& s, Frame& frame);
    void Vector(const StaplStmt& s, Frame& frame);

    CJAM& m_player;
    const Limits& m_limits;
    std::map<QByteArray, StaplProcedure> m_procedures;
    std::map<QByteArray, StaplAction> m_actions;
    std::vector<std::vector<StaplStmt>> m_dataBlocks;
    std::vector<QByteArray> m_dataNames;
    Scope m_globals;
    qint64 m_elements = 0;
    qint64 m_run = 0;
    qint64 m_work = 0;
    // The run's time so far in microseconds, and since the last tick.
    qint64 m_waited = 0;
    qint64 m_sinceTick = 0;
    int m_state = -1;
    int m_irStop = TapIdle;
    int m_drStop = TapIdle;
    std::array<std::vector<quint8>, 4> m_pad; // PREIR, POSTIR, PREDR, POSTDR
    std::vector<StaplValue> m_stack;
    // The value of the EXIT that ended the run.
    std::optional<int> m_exit;
    QStringList m_vectorSignals;
};

} // namespace Stapl
