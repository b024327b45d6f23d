// The STAPL player's checks of what a run of one action could meet from the file's text alone,
// made before its first TCK cycle. Values the text fixes are folded: literals, and the integer
// and Boolean variables that keep the value their declaration gives them (no statement stores
// into them); of arrays only the sizes. A size, index, range, divisor, function argument, scan
// or wait length, EXIT value, CHR$ code or capture that must fail with them, a range of more
// than 32 elements where a number belongs, a VECTOR on a port without parallel signals, and a
// POP that straight-line code reaches with nothing pushed, refuse the file. What depends on the
// road a run takes (loop variables, values stored or captured as it goes, the elements of
// arrays, the stack after a branch) is left to the run, which checks it when it is met.
#include "platform/stapl/stapl_program.h"
#include "platform/stapl/stapl_roads.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace Stapl {
namespace {

// A value the text fixes: a number, or a Boolean (0 or 1) where a run keeps one.
struct StaplKnown {
    qint64 i = 0;
    bool boolean = false;
};
using StaplMaybe = std::optional<StaplKnown>;

StaplKnown StaplKnownInteger(qint64 v)
{
    return {qint64(qint32(quint32(quint64(v)))), false};
}

StaplKnown StaplKnownBoolean(bool b)
{
    return {b ? 1 : 0, true};
}

// An expression as a part the text does not fix plus a number it does: I * 32 + 31 is
// (I * 32, 31), so that the two ends of I * 32 + 31 .. I * 32 are known to differ by 31.
struct StaplLinear {
    const StaplExpr* base = nullptr;
    qint64 offset = 0;
};

bool StaplSameExpr(const StaplExpr* x, const StaplExpr* y)
{
    if (!x || !y)
        return x == y;
    return x->kind == y->kind && x->op == y->op && x->number == y->number &&
           x->name == y->name && x->bits == y->bits && x->packed == y->packed &&
           StaplSameExpr(x->a.get(), y->a.get()) && StaplSameExpr(x->b.get(), y->b.get());
}

class StaplValueChecks {
public:
    StaplValueChecks(const std::map<QByteArray, StaplProcedure>& procedures,
                     const std::vector<std::vector<StaplStmt>>& dataBlocks, const Limits& limits,
                     qint64 ioMicroseconds, bool vectorPort);

    void Check(const StaplAction& action);

private:
    // The declaration a name stands for where the checks stand (a procedure's own first).
    const StaplStmt* Declaration(const QByteArray& name) const;
    std::optional<qint64> KnownSize(const StaplStmt* declaration) const;
    void MarkStores(const StaplProcedure& proc);
    // A declaration's size and, for a variable no statement stores into, its value.
    void Learn(const StaplStmt& declaration);

    // The value, when the text fixes it; a failure the evaluation must meet ends the check.
    StaplMaybe Fold(const StaplExpr* e);
    StaplMaybe FoldQuiet(const StaplExpr* e);
    // The same where a run reads the value as a number: a range or an array's elements of more
    // than 32 there ends the check.
    StaplMaybe FoldNumber(const StaplExpr* e);
    // Whether a run gives the expression a Boolean array's elements.
    bool GivesElements(const StaplExpr* e) const;
    StaplMaybe FoldBinary(const StaplExpr* e);
    StaplMaybe FoldFunction(const StaplExpr* e);
    StaplMaybe FoldRounded(const StaplExpr* e, bool up);
    void CheckIndex(const StaplExpr* e);
    void CheckRange(const StaplExpr* e);
    // How many elements a Boolean-array value has, when the text fixes it.
    std::optional<qint64> BitsLength(const StaplExpr* e);
    StaplLinear Linear(const StaplExpr* e);

    void Statement(const StaplStmt& s);
    void Declare(const StaplStmt& s);
    void Target(const StaplExpr* target);
    void ScanArgument(const StaplExpr* e, std::optional<qint64> length, bool exact);
    void CaptureTarget(const StaplExpr* target, std::optional<qint64> length);
    void RefuseAscending(const StaplExpr* e);
    void Scan(const StaplStmt& s);
    void Wait(const StaplStmt& s);
    void CheckProcedure(const StaplProcedure& proc, std::deque<const StaplProcedure*>& calls);
    // What a procedure's straight-line code (its statements up to the first loop, jump or call
    // of a procedure that pushes or pops) does to the stack: its first pop at each depth below
    // where it began (pops[k]: k values fewer) and its first push at each depth above (pushes[k]:
    // k values more), each as its statement and line, the change it leaves, and how the straight
    // line ends.
    struct StraightLine {
        std::vector<std::pair<int, int>> pops;
        std::vector<std::pair<int, int>> pushes;
        qint64 net = 0;
        enum End { Through, Lost, Exits } end = Through;
    };
    StraightLine& Summary(const StaplProcedure& proc);
    // The stack along the action's straight-line code: a POP it must reach with nothing pushed,
    // or a PUSH past the bound.
    void CheckStack(const StaplAction& action);

    [[noreturn]] void Fail(int code, const QString& text) const
    {
        StaplFail(code, QStringLiteral("line %1: %2").arg(m_line).arg(text));
    }

    const std::map<QByteArray, StaplProcedure>& m_procedures;
    const std::vector<std::vector<StaplStmt>>& m_dataBlocks;
    const Limits& m_limits;
    const qint64 m_ioMicroseconds;
    // Whether the port drives parallel signals: without them a VECTOR ends the run.
    const bool m_vectorPort;

    QHash<QByteArray, const StaplStmt*> m_globals;
    std::unordered_map<const StaplProcedure*, QHash<QByteArray, const StaplStmt*>> m_locals;
    std::unordered_set<const StaplStmt*> m_stored;
    std::unordered_map<const StaplStmt*, StaplKnown> m_constants;
    std::unordered_map<const StaplStmt*, qint64> m_sizes;
    // Procedures whose statements, or those of a procedure they call, push or pop.
    std::unordered_set<const StaplProcedure*> m_touchesStack;
    std::unordered_map<const StaplProcedure*, StraightLine> m_straightLines;
    const StaplProcedure* m_current = nullptr;
    int m_line = 0;
};

StaplValueChecks::StaplValueChecks(const std::map<QByteArray, StaplProcedure>& procedures,
                                   const std::vector<std::vector<StaplStmt>>& dataBlocks,
                                   const Limits& limits, qint64 ioMicroseconds, bool vectorPort)
    : m_procedures(procedures), m_dataBlocks(dataBlocks), m_limits(limits),
      m_ioMicroseconds(ioMicroseconds), m_vectorPort(vectorPort)
{
    for (const auto& block : m_dataBlocks)
        for (const StaplStmt& s : block)
            m_globals.insert(s.names[0], &s);
    for (const auto& entry : m_procedures) {
        QHash<QByteArray, const StaplStmt*>& own = m_locals[&entry.second];
        for (const StaplStmt& s : entry.second.statements)
            if (s.kind == StaplStmt::Declare)
                own.insert(s.names[0], &s);
    }
    for (const auto& entry : m_procedures)
        MarkStores(entry.second);

    // What the declarations fix, in the order they stand: one that refers to a variable
    // declared further down is left unknown.
    m_current = nullptr;
    for (const auto& block : m_dataBlocks)
        for (const StaplStmt& s : block)
            Learn(s);
    for (const auto& entry : m_procedures) {
        m_current = &entry.second;
        for (const StaplStmt& s : entry.second.statements)
            if (s.kind == StaplStmt::Declare)
                Learn(s);
    }
    m_current = nullptr;

    // Who pushes or pops, directly or through a call: from those that do, back along the calls.
    std::unordered_map<QByteArray, std::vector<const StaplProcedure*>> callers;
    std::vector<const StaplProcedure*> work;
    for (const auto& entry : m_procedures) {
        bool touches = false;
        for (const StaplStmt& s : entry.second.statements)
            for (const StaplStmt* t = &s; t; t = t->inner.get()) {
                touches = touches || t->kind == StaplStmt::Push || t->kind == StaplStmt::Pop;
                if (t->kind == StaplStmt::Call)
                    callers[t->names[0]].push_back(&entry.second);
            }
        if (touches && m_touchesStack.insert(&entry.second).second)
            work.push_back(&entry.second);
    }
    while (!work.empty()) {
        const StaplProcedure* proc = work.back();
        work.pop_back();
        for (const StaplProcedure* caller : callers[proc->name])
            if (m_touchesStack.insert(caller).second)
                work.push_back(caller);
    }
}

const StaplStmt* StaplValueChecks::Declaration(const QByteArray& name) const
{
    if (m_current) {
        const auto own = m_locals.find(m_current);
        if (own != m_locals.end()) {
            const auto found = own->second.find(name);
            if (found != own->second.end())
                return found.value();
        }
    }
    return m_globals.value(name, nullptr);
}

std::optional<qint64> StaplValueChecks::KnownSize(const StaplStmt* declaration) const
{
    if (!declaration)
        return std::nullopt;
    if (!declaration->array)
        return 1;
    const auto size = m_sizes.find(declaration);
    return size == m_sizes.end() ? std::nullopt : std::optional<qint64>(size->second);
}

void StaplValueChecks::MarkStores(const StaplProcedure& proc)
{
    m_current = &proc;
    const auto store = [this](const StaplExpr* target) {
        if (const StaplStmt* d = Declaration(target->name))
            m_stored.insert(d);
    };
    for (const StaplStmt& s : proc.statements)
        for (const StaplStmt* t = &s; t; t = t->inner.get()) {
            switch (t->kind) {
            case StaplStmt::Let:
            case StaplStmt::Pop:
                store(t->exprs[0].get());
                break;
            case StaplStmt::For:
            case StaplStmt::Next:
                if (const StaplStmt* d = Declaration(t->names[0]))
                    m_stored.insert(d);
                break;
            case StaplStmt::IrScan:
            case StaplStmt::DrScan:
            case StaplStmt::Vector:
                if (t->mode == 1)
                    store(t->exprs[2].get());
                else if (t->mode == 2)
                    store(t->exprs[4].get());
                break;
            default:
                break;
            }
        }
    m_current = nullptr;
}

void StaplValueChecks::Learn(const StaplStmt& d)
{
    if (d.array) {
        const StaplMaybe size = FoldQuiet(d.exprs[0].get());
        if (size && size->i >= 1 && size->i <= m_limits.arrayElements)
            m_sizes[&d] = size->i;
        return;
    }
    if (m_stored.count(&d))
        return;
    StaplMaybe value = StaplKnownInteger(0);
    if (d.init == StaplInit::List)
        value = FoldQuiet(d.exprs[0].get());
    if (value)
        m_constants[&d] = d.boolean ? StaplKnownBoolean(value->i != 0) : StaplKnownInteger(value->i);
}

StaplMaybe StaplValueChecks::FoldQuiet(const StaplExpr* e)
{
    try {
        return Fold(e);
    } catch (const StaplFailure&) {
        return std::nullopt;
    }
}

StaplMaybe StaplValueChecks::FoldNumber(const StaplExpr* e)
{
    const StaplMaybe value = Fold(e);
    if (GivesElements(e)) {
        const std::optional<qint64> count = BitsLength(e);
        if (count && *count > 32)
            StaplFail(TypeMismatch,
                      QStringLiteral("an array of %1 elements where a number belongs").arg(*count));
    }
    return value;
}

bool StaplValueChecks::GivesElements(const StaplExpr* e) const
{
    switch (e->kind) {
    case StaplExpr::BitsLit:
    case StaplExpr::PackedLit:
    case StaplExpr::Slice:
    case StaplExpr::Whole:
        return true;
    case StaplExpr::Var: {
        const StaplStmt* d = Declaration(e->name);
        return d && d->array;
    }
    case StaplExpr::Func:
        return e->op == "BOOL";
    default:
        return false;
    }
}

StaplMaybe StaplValueChecks::Fold(const StaplExpr* e)
{
    switch (e->kind) {
    case StaplExpr::Num:
        return StaplKnownInteger(e->number);
    case StaplExpr::BitsLit: {
        // Where a number belongs a literal of at most 32 elements reads as one.
        if (e->bits.size() > 32)
            return std::nullopt;
        quint32 number = 0;
        for (size_t k = 0; k < e->bits.size(); ++k)
            if (e->bits[k])
                number |= 1u << k;
        return StaplKnownInteger(qint32(number));
    }
    case StaplExpr::PackedLit:
    case StaplExpr::Whole:
        return std::nullopt;
    case StaplExpr::Var: {
        const StaplStmt* d = Declaration(e->name);
        const auto known = d ? m_constants.find(d) : m_constants.end();
        return known == m_constants.end() ? std::nullopt : StaplMaybe(known->second);
    }
    case StaplExpr::Element:
        CheckIndex(e);
        return std::nullopt;
    case StaplExpr::Slice:
        CheckRange(e);
        return std::nullopt;
    case StaplExpr::Unary: {
        const StaplMaybe a = FoldNumber(e->a.get());
        if (!a)
            return std::nullopt;
        if (e->op == "!")
            return StaplKnownBoolean(a->i == 0);
        if (e->op == "~")
            return a->boolean ? StaplKnownBoolean(a->i == 0) : StaplKnownInteger(~a->i);
        return StaplKnownInteger(StaplChecked32(-a->i));
    }
    case StaplExpr::Binary:
        return FoldBinary(e);
    case StaplExpr::Func:
        return FoldFunction(e);
    }
    return std::nullopt;
}

StaplMaybe StaplValueChecks::FoldBinary(const StaplExpr* e)
{
    const QByteArray& op = e->op;
    if (op == "&&" || op == "||") {
        const StaplMaybe left = FoldNumber(e->a.get());
        if (left && (op == "&&" ? left->i == 0 : left->i != 0))
            return StaplKnownBoolean(left->i != 0);
        const StaplMaybe right = FoldNumber(e->b.get());
        if (!left || !right)
            return std::nullopt;
        return StaplKnownBoolean(right->i != 0);
    }
    // Two arrays' elements compare one by one; anything else is arithmetic on numbers.
    const bool elementwise =
        (op == "==" || op == "!=") && GivesElements(e->a.get()) && GivesElements(e->b.get());
    const StaplMaybe a = elementwise ? Fold(e->a.get()) : FoldNumber(e->a.get());
    const StaplMaybe b = elementwise ? Fold(e->b.get()) : FoldNumber(e->b.get());
    if ((op == "/" || op == "%") && b && b->i == 0)
        StaplFail(DivisionByZero, QStringLiteral("division by zero"));
    // Literals fold only up to 32 elements, and two of those that a run compares element by
    // element (of one length) are equal exactly when their numbers are.
    if (!a || !b)
        return std::nullopt;
    const bool booleans = a->boolean && b->boolean;
    const qint64 x = a->i;
    const qint64 y = b->i;
    if (op == "==")
        return StaplKnownBoolean(x == y);
    if (op == "!=")
        return StaplKnownBoolean(x != y);
    if (op == "<")
        return StaplKnownBoolean(x < y);
    if (op == "<=")
        return StaplKnownBoolean(x <= y);
    if (op == ">")
        return StaplKnownBoolean(x > y);
    if (op == ">=")
        return StaplKnownBoolean(x >= y);
    if (op == "&")
        return booleans ? StaplKnownBoolean(x && y) : StaplKnownInteger(x & y);
    if (op == "|")
        return booleans ? StaplKnownBoolean(x || y) : StaplKnownInteger(x | y);
    if (op == "^")
        return booleans ? StaplKnownBoolean((x != 0) != (y != 0)) : StaplKnownInteger(x ^ y);
    if (op == "+")
        return StaplKnownInteger(StaplChecked32(x + y));
    if (op == "-")
        return StaplKnownInteger(StaplChecked32(x - y));
    if (op == "*")
        return StaplKnownInteger(StaplChecked32(x * y));
    if (op == "<<" || op == ">>") {
        if (y < 0 || y > 31)
            return StaplKnownInteger(op == ">>" && x < 0 ? -1 : 0);
        return StaplKnownInteger(op == "<<" ? qint64(quint32(x) << y) : (x >> y));
    }
    return StaplKnownInteger(StaplChecked32(op == "/" ? x / y : x % y));
}

StaplMaybe StaplValueChecks::FoldFunction(const StaplExpr* e)
{
    if (e->op == "INT") {
        // A number, or at most 32 of a Boolean array's elements.
        const StaplMaybe value = FoldNumber(e->a.get());
        return value ? StaplMaybe(StaplKnownInteger(value->i)) : std::nullopt;
    }
    if (e->op == "BOOL") {
        FoldNumber(e->a.get());
        return std::nullopt;
    }
    if (e->op == "CEIL" || e->op == "FLOOR")
        return FoldRounded(e->a.get(), e->op == "CEIL");
    const StaplMaybe value = FoldNumber(e->a.get());
    if (!value)
        return std::nullopt;
    const qint64 x = value->i;
    if (e->op == "ABS")
        return StaplKnownInteger(StaplChecked32(x < 0 ? -x : x));
    if (e->op == "LOG2") {
        if (x < 1)
            StaplFail(TypeMismatch, QStringLiteral("LOG2 of %1").arg(x));
        return StaplKnownInteger(StaplLog2Up(x));
    }
    if (x < 0)
        StaplFail(TypeMismatch, QStringLiteral("SQRT of %1").arg(x));
    return StaplKnownInteger(StaplSqrtDown(x));
}

StaplMaybe StaplValueChecks::FoldRounded(const StaplExpr* e, bool up)
{
    if (e->kind == StaplExpr::Binary && e->op == "/") {
        const StaplMaybe a = FoldNumber(e->a.get());
        const StaplMaybe b = FoldNumber(e->b.get());
        if (b && b->i == 0)
            StaplFail(DivisionByZero, QStringLiteral("division by zero"));
        if (!a || !b)
            return std::nullopt;
        const qint64 quotient = a->i / b->i;
        const qint64 remainder = a->i % b->i;
        const bool above = remainder != 0 && (remainder < 0) == (b->i < 0);
        const bool below = remainder != 0 && !above;
        return StaplKnownInteger(
            StaplChecked32(quotient + (up && above ? 1 : 0) - (!up && below ? 1 : 0)));
    }
    if (e->kind == StaplExpr::Func && (e->op == "LOG2" || e->op == "SQRT")) {
        const StaplMaybe a = FoldNumber(e->a.get());
        if (!a)
            return std::nullopt;
        const qint64 x = a->i;
        if (e->op == "LOG2") {
            if (x < 1)
                StaplFail(TypeMismatch, QStringLiteral("LOG2 of %1").arg(x));
            const qint64 log = StaplLog2Up(x);
            return StaplKnownInteger(!up && (qint64(1) << log) != x ? log - 1 : log);
        }
        if (x < 0)
            StaplFail(TypeMismatch, QStringLiteral("SQRT of %1").arg(x));
        const qint64 root = StaplSqrtDown(x);
        return StaplKnownInteger(up && root * root != x ? root + 1 : root);
    }
    const StaplMaybe value = FoldNumber(e);
    return value ? StaplMaybe(StaplKnownInteger(value->i)) : std::nullopt;
}

void StaplValueChecks::CheckIndex(const StaplExpr* e)
{
    const StaplMaybe index = FoldNumber(e->a.get());
    // Where the size is known only as the file runs, an index below 0 or past the largest array
    // lies outside it all the same.
    const qint64 size = KnownSize(Declaration(e->name)).value_or(m_limits.arrayElements);
    if (index && (index->i < 0 || index->i >= size))
        StaplFail(IndexOutOfRange, QStringLiteral("%1[%2] outside the array")
                                       .arg(QString::fromLatin1(e->name))
                                       .arg(index->i));
}

void StaplValueChecks::CheckRange(const StaplExpr* e)
{
    const StaplMaybe first = FoldNumber(e->a.get());
    const StaplMaybe second = FoldNumber(e->b.get());
    const qint64 size = KnownSize(Declaration(e->name)).value_or(m_limits.arrayElements);
    if (first && second && (std::min(first->i, second->i) < 0 || std::max(first->i, second->i) >= size))
        StaplFail(IndexOutOfRange, QStringLiteral("%1[%2..%3] outside the array")
                                       .arg(QString::fromLatin1(e->name))
                                       .arg(first->i)
                                       .arg(second->i));
}

std::optional<qint64> StaplValueChecks::BitsLength(const StaplExpr* e)
{
    switch (e->kind) {
    case StaplExpr::BitsLit:
        return qint64(e->bits.size());
    case StaplExpr::PackedLit:
        return e->number * 8;
    case StaplExpr::Var:
    case StaplExpr::Whole: {
        const StaplStmt* d = Declaration(e->name);
        if (!d || !d->array)
            return std::nullopt;
        return KnownSize(d);
    }
    case StaplExpr::Slice: {
        const StaplMaybe first = FoldQuiet(e->a.get());
        const StaplMaybe second = FoldQuiet(e->b.get());
        if (!first || !second)
            return std::nullopt;
        return std::max(first->i, second->i) - std::min(first->i, second->i) + 1;
    }
    case StaplExpr::Func:
        if (e->op == "BOOL")
            return 32;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

StaplLinear StaplValueChecks::Linear(const StaplExpr* e)
{
    // Taken apart from the leaves up, each part folded once, so that a long sum costs no more
    // than its length.
    if (e->kind != StaplExpr::Binary || (e->op != "+" && e->op != "-")) {
        if (const StaplMaybe value = FoldQuiet(e))
            return {nullptr, value->i};
        return {e, 0};
    }
    const bool plus = e->op == "+";
    const StaplLinear a = Linear(e->a.get());
    const StaplLinear b = Linear(e->b.get());
    if (!a.base && !b.base) {
        // Known on both sides: the value a run gives, unless it does not fit in 32 bits.
        const qint64 value = plus ? a.offset + b.offset : a.offset - b.offset;
        if (value < INT32_MIN || value > INT32_MAX)
            return {e, 0};
        return {nullptr, value};
    }
    if (!b.base)
        return {a.base, plus ? a.offset + b.offset : a.offset - b.offset};
    if (plus && !a.base)
        return {b.base, b.offset + a.offset};
    return {e, 0};
}

void StaplValueChecks::RefuseAscending(const StaplExpr* e)
{
    if (e->kind != StaplExpr::Slice)
        return;
    const StaplMaybe first = FoldQuiet(e->a.get());
    const StaplMaybe second = FoldQuiet(e->b.get());
    if (first && second) {
        if (first->i < second->i)
            StaplFail(IndexOutOfRange, StaplAscendingRangeText(m_line, e->name, first->i, second->i));
        return;
    }
    const StaplLinear a = Linear(e->a.get());
    const StaplLinear b = Linear(e->b.get());
    if (StaplSameExpr(a.base, b.base) && a.offset < b.offset)
        Fail(IndexOutOfRange, QStringLiteral("a range of %1 is written lowest index first (its "
                                             "second index is %2 above its first); a scan's "
                                             "range runs from its highest index down")
                                  .arg(QString::fromLatin1(e->name))
                                  .arg(b.offset - a.offset));
}

void StaplValueChecks::Target(const StaplExpr* target)
{
    if (target->kind == StaplExpr::Element)
        CheckIndex(target);
    else if (target->kind == StaplExpr::Slice)
        CheckRange(target);
}

void StaplValueChecks::Declare(const StaplStmt& s)
{
    if (!s.array) {
        if (s.init == StaplInit::List)
            FoldNumber(s.exprs[0].get());
        return;
    }
    const StaplMaybe size = FoldNumber(s.exprs[0].get());
    if (size && (size->i < 1 || size->i > m_limits.arrayElements))
        StaplFail(LimitExceeded, QStringLiteral("line %1: array size %2").arg(s.line).arg(size->i));
    if (s.init == StaplInit::None)
        return;
    if (s.init != StaplInit::List) {
        if (size)
            StaplCheckInitialiserSize(s, size->i);
        return;
    }
    // An integer array's values are numbers; a Boolean array's one value gives its elements.
    for (size_t i = 1; i < s.exprs.size(); ++i) {
        if (s.boolean)
            Fold(s.exprs[i].get());
        else
            FoldNumber(s.exprs[i].get());
    }
    const qint64 given = qint64(s.exprs.size()) - 1;
    if (!s.boolean && size && given != size->i)
        StaplFail(IndexOutOfRange,
                  QStringLiteral("line %1: %2 values for %3 elements").arg(s.line).arg(given).arg(size->i));
}

void StaplValueChecks::ScanArgument(const StaplExpr* e, std::optional<qint64> length, bool exact)
{
    RefuseAscending(e);
    Fold(e);
    if (!length)
        return;
    const std::optional<qint64> given = BitsLength(e);
    if (given && *given < *length)
        StaplFail(ScanDataTooShort, QStringLiteral("%1 bits given for %2").arg(*given).arg(*length));
    if (exact && given && e->kind == StaplExpr::Slice && *given != *length) {
        const qint64 first = FoldQuiet(e->a.get())->i;
        const qint64 second = FoldQuiet(e->b.get())->i;
        StaplFail(IndexOutOfRange, StaplRangeLengthText(m_line, e->name, first, second, *length));
    }
}

void StaplValueChecks::CaptureTarget(const StaplExpr* target, std::optional<qint64> length)
{
    RefuseAscending(target);
    Target(target);
    if (!length)
        return;
    const std::optional<qint64> count = target->kind == StaplExpr::Slice
                                            ? BitsLength(target)
                                            : KnownSize(Declaration(target->name));
    if (count && *count != *length)
        StaplFail(IndexOutOfRange, StaplCaptureLengthText(m_line, target->name, *count, *length));
}

void StaplValueChecks::Scan(const StaplStmt& s)
{
    const bool vector = s.kind == StaplStmt::Vector;
    if (vector && !m_vectorPort)
        Fail(NoVectorPort, QStringLiteral("this port has no vector signals"));
    // A vector's bits are as many as its signals, which a VMAP names as the run goes.
    std::optional<qint64> length;
    if (!vector) {
        const StaplMaybe bits = FoldNumber(s.exprs[0].get());
        if (bits && (bits->i < 1 || bits->i > m_limits.scanBits))
            Fail(LimitExceeded, QStringLiteral("scan of %1 bits").arg(bits->i));
        if (bits)
            length = bits->i;
        ScanArgument(s.exprs[1].get(), length, false);
    } else {
        ScanArgument(s.exprs[0].get(), length, false);
        ScanArgument(s.exprs[1].get(), length, false);
    }
    if (s.mode == 1) {
        CaptureTarget(s.exprs[2].get(), length);
    } else if (s.mode == 2) {
        ScanArgument(s.exprs[2].get(), length, true);
        ScanArgument(s.exprs[3].get(), length, true);
        Target(s.exprs[4].get());
    }
}

void StaplValueChecks::Wait(const StaplStmt& s)
{
    const StaplMaybe cycles =
        s.exprs[0] ? FoldNumber(s.exprs[0].get()) : StaplMaybe(StaplKnownInteger(0));
    const StaplMaybe usec =
        s.exprs[1] ? FoldNumber(s.exprs[1].get()) : StaplMaybe(StaplKnownInteger(0));
    if ((cycles && (cycles->i < 0 || cycles->i > m_limits.waitCycles)) ||
        (usec && (usec->i < 0 || usec->i > m_limits.waitMicroseconds)))
        Fail(LimitExceeded, QStringLiteral("wait out of bounds"));
    if (!cycles || !usec)
        return;
    const qint64 cycleTime = cycles->i * m_ioMicroseconds;
    if (cycleTime > m_limits.waitMicroseconds - usec->i)
        Fail(LimitExceeded, QStringLiteral("wait out of bounds: %1 cycles take %2 us at the port")
                                .arg(cycles->i)
                                .arg(cycleTime));
}

void StaplValueChecks::Statement(const StaplStmt& s)
{
    switch (s.kind) {
    case StaplStmt::Declare:
        Declare(s);
        break;
    case StaplStmt::Let: {
        const StaplExpr* target = s.exprs[0].get();
        Target(target);
        const StaplStmt* d = Declaration(target->name);
        const bool bits = target->kind == StaplExpr::Slice || target->kind == StaplExpr::Whole ||
                          (target->kind == StaplExpr::Var && d && d->array);
        if (bits)
            Fold(s.exprs[1].get());
        else
            FoldNumber(s.exprs[1].get());
        const std::optional<qint64> count =
            target->kind == StaplExpr::Slice ? BitsLength(target) : KnownSize(d);
        const std::optional<qint64> given = BitsLength(s.exprs[1].get());
        if (bits && count && given && *given < *count)
            StaplFail(TypeMismatch, QStringLiteral("%1 bits needed").arg(*count));
        break;
    }
    case StaplStmt::If: {
        const StaplMaybe condition = FoldNumber(s.exprs[0].get());
        if (!condition || condition->i != 0)
            Statement(*s.inner);
        break;
    }
    case StaplStmt::For: {
        for (const StaplExprPtr& e : s.exprs)
            FoldNumber(e.get());
        const StaplMaybe step = s.exprs.size() > 2 ? Fold(s.exprs[2].get()) : StaplKnownInteger(1);
        if (step && step->i == 0)
            Fail(LimitExceeded, QStringLiteral("a loop of step 0"));
        break;
    }
    case StaplStmt::Exit: {
        const StaplMaybe code = FoldNumber(s.exprs[0].get());
        if (code && (code->i < -LargestExitCode || code->i > LargestExitCode))
            Fail(LimitExceeded,
                 QStringLiteral("EXIT %1 is outside -%2..%2").arg(code->i).arg(LargestExitCode));
        break;
    }
    case StaplStmt::Print:
        for (const StaplExprPtr& e : s.exprs) {
            if (!e)
                continue;
            if (e->kind == StaplExpr::Func && e->op == "CHR$") {
                if (const StaplMaybe code = FoldNumber(e->a.get()))
                    StaplCharacterCode(code->i, s.line);
                continue;
            }
            Fold(e.get());
        }
        break;
    case StaplStmt::Push:
        FoldNumber(s.exprs[0].get());
        break;
    case StaplStmt::Export:
        Fold(s.exprs[0].get());
        break;
    case StaplStmt::Pop:
        Target(s.exprs[0].get());
        break;
    case StaplStmt::Wait:
    case StaplStmt::Trst:
        Wait(s);
        break;
    case StaplStmt::IrScan:
    case StaplStmt::DrScan:
    case StaplStmt::Vector:
        Scan(s);
        break;
    case StaplStmt::Pad: {
        const StaplMaybe count = FoldNumber(s.exprs[0].get());
        if (count && (count->i < 0 || count->i > m_limits.scanBits))
            Fail(LimitExceeded, QStringLiteral("padding of %1 bits").arg(count->i));
        if (s.exprs.size() > 1)
            ScanArgument(s.exprs[1].get(),
                         count ? std::optional<qint64>(count->i) : std::nullopt, false);
        break;
    }
    case StaplStmt::Next:
    case StaplStmt::Goto:
    case StaplStmt::Call:
    case StaplStmt::Return:
    case StaplStmt::State:
    case StaplStmt::IrStop:
    case StaplStmt::DrStop:
    case StaplStmt::Vmap:
    case StaplStmt::Ignore: // FREQUENCY: its values are never evaluated
        break;
    }
}

void StaplValueChecks::CheckProcedure(const StaplProcedure& proc,
                                      std::deque<const StaplProcedure*>& calls)
{
    m_current = &proc;
    const StaplRoads roads{StaplNextStatements(proc, [this](const StaplExpr* condition) {
        const StaplMaybe value = FoldQuiet(condition);
        return value ? std::optional<bool>(value->i != 0) : std::nullopt;
    })};
    for (int i = 0; i < int(proc.statements.size()); ++i) {
        if (!roads.Reachable(i))
            continue;
        const StaplStmt& s = proc.statements[size_t(i)];
        m_line = s.line;
        try {
            Statement(s);
        } catch (StaplFailure& failure) {
            if (!failure.text.startsWith(QLatin1String("line ")))
                failure.text = QStringLiteral("line %1: %2").arg(s.line).arg(failure.text);
            throw;
        }
        const StaplStmt* call = &s;
        if (s.kind == StaplStmt::If) {
            const StaplMaybe condition = FoldQuiet(s.exprs[0].get());
            call = condition && condition->i == 0 ? nullptr : s.inner.get();
        }
        if (call && call->kind == StaplStmt::Call)
            calls.push_back(&m_procedures.at(call->names[0]));
    }
    m_current = nullptr;
}

StaplValueChecks::StraightLine& StaplValueChecks::Summary(const StaplProcedure& proc)
{
    const auto known = m_straightLines.find(&proc);
    if (known != m_straightLines.end())
        return known->second;
    StraightLine& line = m_straightLines[&proc];
    m_current = &proc;
    // Statements a GOTO comes to are reached along more than the straight line.
    std::unordered_set<int> joined;
    for (const StaplStmt& s : proc.statements)
        for (const StaplStmt* t = &s; t; t = t->inner.get())
            if (t->kind == StaplStmt::Goto)
                joined.insert(proc.labels.value(t->names[0]));
    qint64 depth = 0;
    for (int i = 0; i < int(proc.statements.size()); ++i) {
        const StaplStmt* s = &proc.statements[size_t(i)];
        if (joined.count(i)) {
            line.end = StraightLine::Lost;
            break;
        }
        if (s->kind == StaplStmt::If) {
            const StaplMaybe condition = FoldQuiet(s->exprs[0].get());
            if (condition && condition->i == 0)
                continue;
            const StaplStmt* inner = s->inner.get();
            const bool moves = inner->kind == StaplStmt::Push || inner->kind == StaplStmt::Pop ||
                               inner->kind == StaplStmt::Goto || inner->kind == StaplStmt::Return ||
                               inner->kind == StaplStmt::Exit ||
                               (inner->kind == StaplStmt::Call &&
                                m_touchesStack.count(&m_procedures.at(inner->names[0])));
            if (!condition && moves) {
                line.end = StraightLine::Lost;
                break;
            }
            s = inner;
        }
        bool stop = false;
        switch (s->kind) {
        case StaplStmt::Push:
            // The first push made with this many values more than the procedure began with.
            if (depth >= qint64(line.pushes.size()))
                line.pushes.emplace_back(i, s->line);
            ++depth;
            break;
        case StaplStmt::Pop:
            // The first pop made with this many values fewer.
            if (-depth >= qint64(line.pops.size()))
                line.pops.emplace_back(i, s->line);
            --depth;
            break;
        case StaplStmt::Call:
            if (m_touchesStack.count(&m_procedures.at(s->names[0]))) {
                line.end = StraightLine::Lost;
                stop = true;
            }
            break;
        case StaplStmt::Goto:
            // A jump to the label on ENDPROC ends the procedure, as RETURN does.
            if (proc.labels.value(s->names[0]) >= int(proc.statements.size())) {
                stop = true;
                break;
            }
            line.end = StraightLine::Lost;
            stop = true;
            break;
        case StaplStmt::For:
        case StaplStmt::Next:
            line.end = StraightLine::Lost;
            stop = true;
            break;
        case StaplStmt::Return:
            stop = true;
            break;
        case StaplStmt::Exit:
            line.end = StraightLine::Exits;
            stop = true;
            break;
        default:
            break;
        }
        if (stop)
            break;
    }
    line.net = depth;
    m_current = nullptr;
    return line;
}

void StaplValueChecks::CheckStack(const StaplAction& action)
{
    qint64 depth = 0;
    for (const auto& step : action.steps) {
        if (step.second)
            continue;
        const StaplProcedure& proc = m_procedures.at(step.first);
        const StraightLine& line = Summary(proc);
        // The first pop that finds the stack empty, and the first push past its bound; each list
        // holds the first of its kind at each depth, so a failure is found without a walk.
        const bool popFails = depth < qint64(line.pops.size());
        const qint64 room = m_limits.stackDepth - depth;
        const bool pushFails = room >= 0 && room < qint64(line.pushes.size());
        if (popFails || pushFails) {
            const std::pair<int, int> pop = popFails ? line.pops[size_t(depth)] : std::pair<int, int>();
            const std::pair<int, int> push = pushFails ? line.pushes[size_t(room)] : std::pair<int, int>();
            // The one the straight line comes to first.
            if (popFails && (!pushFails || pop.first < push.first)) {
                m_line = pop.second;
                Fail(StackEmpty, QStringLiteral("POP with nothing pushed"));
            }
            m_line = push.second;
            Fail(LimitExceeded, QStringLiteral("too many values pushed"));
        }
        if (line.end == StraightLine::Exits)
            return;
        // Past a branch the stack is known again only if the procedure leaves it alone.
        if (line.end == StraightLine::Lost && m_touchesStack.count(&proc))
            return;
        depth += line.net;
    }
}

void StaplValueChecks::Check(const StaplAction& action)
{
    for (const auto& block : m_dataBlocks)
        for (const StaplStmt& s : block) {
            m_line = s.line;
            try {
                Declare(s);
            } catch (StaplFailure& failure) {
                if (!failure.text.startsWith(QLatin1String("line ")))
                    failure.text = QStringLiteral("line %1: %2").arg(s.line).arg(failure.text);
                throw;
            }
        }
    std::unordered_set<const StaplProcedure*> seen;
    std::deque<const StaplProcedure*> calls;
    for (const auto& step : action.steps)
        if (!step.second)
            calls.push_back(&m_procedures.at(step.first));
    while (!calls.empty()) {
        const StaplProcedure* proc = calls.front();
        calls.pop_front();
        if (seen.insert(proc).second)
            CheckProcedure(*proc, calls);
    }
    CheckStack(action);
}

} // namespace

const StaplAction& Program::CheckAction(const QByteArray& action)
{
    const StaplAction& found = FindAction(action);
    StaplValueChecks(m_procedures, m_dataBlocks, m_limits, m_player.JtagIoMicroseconds(),
                     bool(m_player.m_vectorIo))
        .Check(found);
    return found;
}

} // namespace Stapl
