// The STAPL player's interpreter: declarations, expressions and assignments, the run's work
// budget, and the statements of a procedure run one by one.
#include "platform/stapl/stapl_packed.h"
#include "platform/stapl/stapl_program.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Stapl {
namespace {

// Boolean-array bits as hex digits, most significant first.
QString StaplHexText(const std::vector<quint8>& bits)
{
    // Four elements make one digit, element 0 being the lowest bit of the last digit. The digit
    // count rounds up, and places past the end read as 0: the five elements 1,0,0,0,1 give digits
    // 1 and 1, the text 11. No elements give an empty text, since the loop then starts at -1.
    QString text;
    for (qint64 digit = (qint64(bits.size()) + 3) / 4 - 1; digit >= 0; --digit) {
        int value = 0;
        for (int b = 0; b < 4; ++b) {
            const size_t index = size_t(digit * 4 + b);
            if (index < bits.size() && bits[index])
                value |= 1 << b;
        }
        text += QLatin1Char("0123456789ABCDEF"[value]);
    }
    return text;
}

// The arithmetic operators build their results here, so a sum or product that leaves the 32-bit
// range fails the run instead of wrapping.
StaplValue StaplChecked(qint64 value)
{
    return StaplValue::Integer(StaplChecked32(value));
}

} // namespace

// The smallest power of two not below x, as its exponent: 5 gives 3 because 4 is too small and 8
// is enough, while 8 gives 3 exactly. An x of 1 or less gives 0, so callers refuse such values
// first where they have no logarithm.
qint64 StaplLog2Up(qint64 x)
{
    qint64 bits = 0;
    while ((qint64(1) << bits) < x)
        ++bits;
    return bits;
}

// The floating-point root is only a first guess; the two loops then settle it with whole numbers,
// so a root rounded the wrong way cannot leak into the result. 10 gives 3, and 9 gives 3 too. The
// callers refuse a negative x beforehand.
qint64 StaplSqrtDown(qint64 x)
{
    qint64 root = qint64(std::sqrt(double(x)));
    while (root > 0 && root * root > x)
        --root;
    while ((root + 1) * (root + 1) <= x)
        ++root;
    return root;
}

// Callers compute in 64 bits and narrow afterwards. Two 32-bit operands cannot overflow 64 bits
// even when multiplied, so the test here sees the true result.
qint64 StaplChecked32(qint64 value)
{
    if (value < INT32_MIN || value > INT32_MAX)
        StaplFail(IntegerOverflow,
                  QStringLiteral("integer overflow: %1 does not fit in 32 bits").arg(value));
    return value;
}

// ---------------------------------------------------------------------------------------------
// Variables and expressions.

void Program::Declare(const StaplStmt& s, Scope& scope, Frame& frame)
{
    StaplVariable v;
    v.boolean = s.boolean;
    v.array = s.array;
    qint64 size = 1;
    size_t first = 0;
    if (s.array) {
        // An array's size is its first expression, so the initialiser's values start at index 1; a
        // scalar has no size expression and its values start at 0. That is what first holds.
        size = EvalInt(s.exprs[0].get(), frame);
        first = 1;
        if (size < 1 || size > m_limits.arrayElements)
            StaplFail(LimitExceeded, QStringLiteral("line %1: array size %2").arg(s.line).arg(size));
    }
    // A declaration that runs again (in a loop, or after a GOTO back) replaces its variable:
    // only the new one counts towards the arrays held.
    const auto earlier = scope.find(s.names[0]);
    if (earlier != scope.end())
        m_elements -= earlier->second.Size();
    // The total is checked and the work charged before the vectors are allocated, so an oversized
    // declaration fails without taking the memory.
    m_elements += size;
    if (m_elements > m_limits.totalElements)
        StaplFail(LimitExceeded, QStringLiteral("arrays too large in total"));
    ChargeElements(size);
    if (v.boolean)
        v.bools.assign(size_t(size), 0);
    else
        v.ints.assign(size_t(size), 0);
    if (s.init != StaplInit::None && s.init != StaplInit::List)
        Initialise(s, v);
    if (s.init == StaplInit::List) {
        const qint64 given = qint64(s.exprs.size() - first);
        if (!v.array) {
            // A scalar is kept as element 0 of a one-element vector, which lets the reading and
            // writing code treat it and an array alike.
            const qint64 value = EvalInt(s.exprs[first].get(), frame);
            if (v.boolean)
                v.bools[0] = quint8(value != 0);
            else
                v.ints[0] = qint32(value);
        } else if (v.boolean) {
            // One Boolean-array value (a literal, a range, another array); the checks refuse
            // numbers and lists here, which give no bits of their own.
            const StaplValue value = Eval(s.exprs[first].get(), frame);
            if (value.kind != StaplValue::Bits || given != 1)
                StaplFail(TypeMismatch, QStringLiteral("line %1: a Boolean array needs array data")
                                            .arg(s.line));
            // A value shorter than the array leaves the remaining elements at the 0 they were
            // assigned above, and a longer one has its surplus ignored.
            for (qint64 i = 0; i < size && i < qint64(value.bits.size()); ++i)
                v.bools[size_t(i)] = value.bits[size_t(i)];
        } else {
            // An integer array's list is written as its digits are, highest element first: the
            // last value listed is element 0. It gives every element.
            if (given != size)
                StaplFail(IndexOutOfRange, QStringLiteral("line %1: %2 values for %3 elements")
                                               .arg(s.line)
                                               .arg(given)
                                               .arg(size));
            // Three values 7, 8, 9 put 7 in element 2, 8 in element 1 and 9 in element 0. They are
            // still evaluated in the order written.
            for (qint64 i = 0; i < given; ++i)
                v.ints[size_t(given - 1 - i)] = qint32(EvalInt(s.exprs[size_t(first + i)].get(), frame));
        }
    }
    // The variable is stored last, after its size and values have been evaluated. An expression in
    // a repeated declaration that names the same variable therefore still reads the earlier one.
    scope[s.names[0]] = std::move(v);
}

// Digits or compressed text into a Boolean array whose size was just charged. The text is
// checked against the size first, so no more of it is decoded than the array holds, and the
// decoding itself is charged by the characters read.
void Program::Initialise(const StaplStmt& s, StaplVariable& v)
{
    const qint64 size = v.Size();
    StaplCheckInitialiserSize(s, size);
    const qint64 characters = s.initText.size();
    const bool hex = s.init == StaplInit::Hex || s.init == StaplInit::DollarHex;
    const bool binary = s.init == StaplInit::Bin || s.init == StaplInit::PoundBin;
    // A hex digit carries four elements, a binary digit one, and a character of the compressed
    // forms is charged as six.
    const int bitsPerCharacter = hex ? 4 : binary ? 1 : 6;
    ChargeElements(bitsPerCharacter * characters);
    std::vector<quint8>& bools = v.bools;
    if (hex || binary) {
        // JESD71 counts digits from the right, the older files from the left; within a hex
        // digit its lowest bit is the lowest element either way.
        const bool fromRight = s.init == StaplInit::DollarHex || s.init == StaplInit::PoundBin;
        // The loop ends at whichever runs out first, elements or digits; elements with no digit
        // stay 0. For the text A5 and eight elements, counting from the right fills elements 0 to
        // 3 from the 5 (1,0,1,0) and 4 to 7 from the A (0,1,0,1); counting from the left takes the
        // A first. Letters are expected in upper case.
        for (qint64 i = 0; i < size && i / bitsPerCharacter < characters; ++i) {
            const qint64 digitIndex = i / bitsPerCharacter;
            const char c = s.initText[int(fromRight ? characters - 1 - digitIndex : digitIndex)];
            const int digit = c <= '9' ? c - '0' : c - 'A' + 10;
            bools[size_t(i)] = quint8((digit >> (i % bitsPerCharacter)) & 1);
        }
        return;
    }
    QString error;
    if (s.init == StaplInit::Rlc) {
        qint64 given = 0;
        // Unpacking without an error is not enough: the number of elements produced must also
        // match the declared size exactly.
        if (!UnpackRlcElements(s.initText, bools, given, error) || given != size)
            StaplFail(SyntaxError, QStringLiteral("line %1: %2").arg(s.line).arg(error));
        return;
    }
    QByteArray bytes;
    const qint64 window = s.init == StaplInit::AtAca ? AcaWindowStapl : AcaWindowJam;
    // The byte count rounds up, so 10 elements ask for 2 bytes and the top six bits of the second
    // are not used. The '@' form and the older one differ here only in the window passed on.
    if (!UnpackAca(s.initText, (size + 7) / 8, window, bytes, error))
        StaplFail(SyntaxError, QStringLiteral("line %1: %2").arg(s.line).arg(error));
    for (qint64 i = 0; i < size; ++i)
        bools[size_t(i)] = (quint8(bytes[int(i / 8)]) >> (i % 8)) & 1;
}

// The locals of the running procedure are searched before the globals, so a local hides a global
// of the same name. The result refers to the stored variable itself, which is how Assign changes
// it in place. StaplFail does not return, so a missing name never reaches the end of the function.
StaplVariable& Program::Lookup(const QByteArray& name, Frame& frame)
{
    auto local = frame.locals.find(name);
    if (local != frame.locals.end())
        return local->second;
    auto global = m_globals.find(name);
    if (global != m_globals.end())
        return global->second;
    StaplFail(UndefinedName, QStringLiteral("%1 has no value here").arg(QString::fromLatin1(name)));
}

// Turns a slice into a start, a count and a direction, shared by reading and assigning so both map
// elements the same way. Here least is the index that pairs with element 0 of the value, which is
// the second bound and not necessarily the smaller one. [7..4] gives 4, count 4, step 1; [4..7]
// gives 7, count 4, step -1, so the bits come out reversed.
void Program::SliceRange(const StaplExpr* e, Frame& frame, const StaplVariable& v,
                         qint64& least, qint64& count, int& step)
{
    if (e->kind == StaplExpr::Whole) {
        least = 0;
        count = v.Size();
        step = 1;
        return;
    }
    const qint64 first = EvalInt(e->a.get(), frame);
    const qint64 second = EvalInt(e->b.get(), frame);
    // Testing the smaller bound against 0 and the larger against the size covers both directions,
    // and the element loops that use the range rely on it without checking again.
    if (std::min(first, second) < 0 || std::max(first, second) >= v.Size())
        StaplFail(IndexOutOfRange, QStringLiteral("%1[%2..%3] outside the array")
                                       .arg(QString::fromLatin1(e->name)).arg(first).arg(second));
    least = second;
    step = first >= second ? 1 : -1;
    count = (first >= second ? first - second : second - first) + 1;
}

StaplValue Program::EvalNumber(const StaplExpr* e, Frame& frame)
{
    return AsNumber(e, Eval(e, frame));
}

// A range and a '#' or '$' literal read as a number where one belongs, their element 0 the
// least significant bit; any other array value there is refused.
StaplValue Program::AsNumber(const StaplExpr* e, const StaplValue& value)
{
    if (value.kind != StaplValue::Bits)
        return value;
    if (e->kind != StaplExpr::Slice && e->kind != StaplExpr::BitsLit)
        StaplFail(TypeMismatch, QStringLiteral("an array where a number belongs"));
    if (value.bits.size() > 32)
        StaplFail(TypeMismatch, QStringLiteral("an array of %1 elements where a number belongs")
                                    .arg(value.bits.size()));
    // The bits are gathered unsigned and then read as a signed 32-bit number: elements 1,0,1 give
    // 5, and 32 set elements give -1. With fewer than 32 elements the result cannot be negative.
    quint32 number = 0;
    for (size_t k = 0; k < value.bits.size(); ++k)
        if (value.bits[k])
            number |= 1u << k;
    return StaplValue::Integer(qint64(qint32(number)));
}

bool Program::EvalBool(const StaplExpr* e, Frame& frame)
{
    return EvalInt(e, frame) != 0;
}

// Evaluates one node and calls itself for the operands. Each call charges a unit, so a long
// expression costs more of the run's budget than a short one; copying array data is charged on
// top, by its element count.
StaplValue Program::Eval(const StaplExpr* e, Frame& frame)
{
    Charge(1);
    switch (e->kind) {
    case StaplExpr::Num:
        return StaplValue::Integer(e->number);
    case StaplExpr::BitsLit: {
        ChargeElements(qint64(e->bits.size()));
        StaplValue v;
        v.kind = StaplValue::Bits;
        v.bits = e->bits;
        return v;
    }
    case StaplExpr::PackedLit:
        return EvalPacked(e);
    case StaplExpr::Var:
    case StaplExpr::Element:
    case StaplExpr::Slice:
    case StaplExpr::Whole:
        return EvalVariable(e, frame);
    case StaplExpr::Func:
        return EvalFunction(e, frame);
    case StaplExpr::Unary: {
        const StaplValue a = EvalNumber(e->a.get(), frame);
        // '!' gives a Boolean whatever its operand, while '~' keeps the operand's kind: ~5 is -6,
        // but ~ of a true Boolean is false. Any other operator negates, and goes through the check
        // because the negation of -2147483648 does not fit in 32 bits.
        if (e->op == "!")
            return StaplValue::Boolean(a.i == 0);
        if (e->op == "~")
            return a.kind == StaplValue::Bool ? StaplValue::Boolean(a.i == 0)
                                              : StaplValue::Integer(~a.i);
        return StaplChecked(-a.i);
    }
    case StaplExpr::Binary:
        break;
    }
    return EvalBinary(e, frame);
}

// Reads a variable in one of four forms. A bare name gives a scalar's value or a copy of a whole
// Boolean array; an index gives one element; a slice or the whole-array form gives a fresh copy of
// its bits. Integer arrays can be read only element by element.
StaplValue Program::EvalVariable(const StaplExpr* e, Frame& frame)
{
    StaplVariable& var = Lookup(e->name, frame);
    if (e->kind == StaplExpr::Var) {
        if (var.array) {
            StaplValue v;
            v.kind = StaplValue::Bits;
            if (!var.boolean)
                StaplFail(TypeMismatch, QStringLiteral("an integer array needs an index"));
            ChargeElements(var.Size());
            v.bits = var.bools;
            return v;
        }
        return var.boolean ? StaplValue::Boolean(var.bools[0] != 0) : StaplValue::Integer(var.ints[0]);
    }
    if (e->kind == StaplExpr::Element) {
        const qint64 index = EvalInt(e->a.get(), frame);
        if (index < 0 || index >= var.Size())
            StaplFail(IndexOutOfRange, QStringLiteral("%1[%2] outside the array")
                                           .arg(QString::fromLatin1(e->name)).arg(index));
        return var.boolean ? StaplValue::Boolean(var.bools[size_t(index)] != 0)
                           : StaplValue::Integer(var.ints[size_t(index)]);
    }
    // A slice or the whole array.
    if (!var.boolean)
        StaplFail(TypeMismatch, QStringLiteral("slices are of Boolean arrays"));
    qint64 least = 0;
    qint64 count = 0;
    int step = 1;
    SliceRange(e, frame, var, least, count, step);
    ChargeElements(count);
    StaplValue v;
    v.kind = StaplValue::Bits;
    v.bits.resize(size_t(count));
    // Element k of the result comes from least + k * step, so the result is always numbered from 0
    // whichever part of the array it was cut from.
    for (qint64 k = 0; k < count; ++k)
        v.bits[size_t(k)] = var.bools[size_t(least + k * step)];
    return v;
}

// A literal of '@' data: every bit of the bytes it gives, element i bit i % 8 of byte i / 8.
// Its characters and its elements are charged each time, as a declaration's are.
StaplValue Program::EvalPacked(const StaplExpr* e)
{
    // The stored number is the count of bytes the text unpacks to, hence eight elements for each,
    // plus six units for each character. The charge comes before the unpacking so that the budget
    // can stop it.
    ChargeElements(6 * qint64(e->packed.size()) + 8 * e->number);
    QByteArray bytes;
    QString error;
    if (!UnpackAca(e->packed, e->number, AcaWindowStapl, bytes, error))
        StaplFail(SyntaxError, error);
    StaplValue v;
    v.kind = StaplValue::Bits;
    v.bits.resize(size_t(bytes.size()) * 8);
    for (size_t i = 0; i < v.bits.size(); ++i)
        v.bits[i] = (quint8(bytes[int(i / 8)]) >> (i % 8)) & 1;
    return v;
}

StaplValue Program::EvalFunction(const StaplExpr* e, Frame& frame)
{
    if (e->op == "INT") {
        // A Boolean array's bits as a number, element 0 the least significant.
        const StaplValue value = Eval(e->a.get(), frame);
        if (value.kind != StaplValue::Bits)
            return StaplValue::Integer(value.i);
        // AsNumber accepts only ranges and digit literals, so a stand-alone Slice node is passed
        // to it in place of the real argument. This is how INT can convert a whole named array
        // that would be refused elsewhere; the limit of 32 elements still holds.
        StaplExpr range;
        range.kind = StaplExpr::Slice;
        return AsNumber(&range, value);
    }
    if (e->op == "BOOL") {
        // A number as the 32 elements of its bits, element 0 the least significant.
        const quint32 x = quint32(EvalInt(e->a.get(), frame));
        StaplValue v;
        v.kind = StaplValue::Bits;
        v.bits.resize(32);
        for (int k = 0; k < 32; ++k)
            v.bits[size_t(k)] = quint8((x >> k) & 1);
        return v;
    }
    // These two must be handled before the argument is evaluated as an integer below, since that
    // evaluation would already have rounded the quotient, logarithm or root they are meant to
    // round.
    if (e->op == "CEIL" || e->op == "FLOOR")
        return EvalRounded(e->a.get(), e->op == "CEIL", frame);
    const qint64 x = EvalInt(e->a.get(), frame);
    // The absolute value of -2147483648 is 2147483648, which the check refuses.
    if (e->op == "ABS")
        return StaplChecked(x < 0 ? -x : x);
    if (e->op == "LOG2") {
        if (x < 1)
            StaplFail(TypeMismatch, QStringLiteral("LOG2 of %1").arg(x));
        return StaplValue::Integer(StaplLog2Up(x));
    }
    if (x < 0)
        StaplFail(TypeMismatch, QStringLiteral("SQRT of %1").arg(x));
    return StaplValue::Integer(StaplSqrtDown(x));
}

// Integer arithmetic rounds a quotient toward zero, LOG2 up and SQRT down; CEIL and FLOOR take
// the exact value of the one they hold and round it their own way. Of anything else, whose
// value is a whole number already, they give that number.
StaplValue Program::EvalRounded(const StaplExpr* e, bool up, Frame& frame)
{
    if (e->kind == StaplExpr::Binary && e->op == "/") {
        // The division node is taken apart here without passing through Eval, so its own unit is
        // charged by hand; the operands still charge theirs.
        Charge(1);
        const qint64 x = EvalInt(e->a.get(), frame);
        const qint64 y = EvalInt(e->b.get(), frame);
        if (y == 0)
            StaplFail(DivisionByZero, QStringLiteral("division by zero"));
        const qint64 quotient = x / y;
        const qint64 remainder = x % y;
        // The exact quotient lies above the truncated one when the remainder has the divisor's
        // sign, below it otherwise.
        const bool above = remainder != 0 && (remainder < 0) == (y < 0);
        const bool below = remainder != 0 && !above;
        // For -7 / 2 the truncated quotient is -3 and the remainder -1. Its sign differs from the
        // divisor's, so the exact -3.5 lies below: FLOOR gives -4 and CEIL stays at -3. For 7 / 2
        // the remainder is 1, the exact value lies above 3, and CEIL gives 4 while FLOOR stays at
        // 3.
        return StaplChecked(quotient + (up && above ? 1 : 0) - (!up && below ? 1 : 0));
    }
    if (e->kind == StaplExpr::Func && (e->op == "LOG2" || e->op == "SQRT")) {
        Charge(1);
        const qint64 x = EvalInt(e->a.get(), frame);
        if (e->op == "LOG2") {
            if (x < 1)
                StaplFail(TypeMismatch, QStringLiteral("LOG2 of %1").arg(x));
            // Rounded down, one less unless x is a power of two.
            const qint64 log = StaplLog2Up(x);
            // For 5 the upward logarithm is 3, and since 8 is not 5, FLOOR gives 2. For 8 both
            // directions give 3.
            return StaplValue::Integer(!up && (qint64(1) << log) != x ? log - 1 : log);
        }
        if (x < 0)
            StaplFail(TypeMismatch, QStringLiteral("SQRT of %1").arg(x));
        // Rounded up, one more unless x is a square.
        const qint64 root = StaplSqrtDown(x);
        // For 10 the downward root is 3, and since 9 is not 10, CEIL gives 4. For 9 both
        // directions give 3.
        return StaplValue::Integer(up && root * root != x ? root + 1 : root);
    }
    return StaplValue::Integer(EvalInt(e, frame));
}

// Tries the operators in an order that matters: the logical pair first, because it may skip its
// right side, then comparison of array data, and only then arithmetic, for which both operands
// must read as numbers.
StaplValue Program::EvalBinary(const StaplExpr* e, Frame& frame)
{
    const QByteArray& op = e->op;
    if (op == "&&" || op == "||") {
        const bool left = EvalBool(e->a.get(), frame);
        // The right side is neither evaluated nor charged once the left has settled the answer. A
        // condition can thus guard a division or an index that would otherwise fail the run.
        if (op == "&&" ? !left : left)
            return StaplValue::Boolean(left);
        return StaplValue::Boolean(EvalBool(e->b.get(), frame));
    }
    StaplValue a = Eval(e->a.get(), frame);
    StaplValue b = Eval(e->b.get(), frame);
    // Arrays of equal length are compared bit by bit, whatever their length. This must precede the
    // conversion below, which refuses whole named arrays and anything beyond 32 elements.
    if ((op == "==" || op == "!=") && a.kind == StaplValue::Bits && b.kind == StaplValue::Bits &&
        a.bits.size() == b.bits.size()) {
        ChargeElements(qint64(a.bits.size()));
        return StaplValue::Boolean((a.bits == b.bits) == (op == "=="));
    }
    // Different lengths with either above 32 count as unequal. Shorter ranges and literals of
    // different lengths go on to be compared as numbers, so a four-digit 0101 equals an
    // eight-digit 00000101 in binary.
    if ((op == "==" || op == "!=") && a.kind == StaplValue::Bits && b.kind == StaplValue::Bits &&
        (a.bits.size() > 32 || b.bits.size() > 32))
        return StaplValue::Boolean(op == "!=");
    // Anything else is arithmetic on numbers: a range or a digit literal is read as one.
    a = AsNumber(e->a.get(), a);
    b = AsNumber(e->b.get(), b);
    // '&', '|' and '^' give a Boolean only when both operands are Booleans; with one integer among
    // them they work bit by bit and give an integer.
    const bool booleans = a.kind == StaplValue::Bool && b.kind == StaplValue::Bool;
    const qint64 x = a.i;
    const qint64 y = b.i;
    if (op == "==")
        return StaplValue::Boolean(x == y);
    if (op == "!=")
        return StaplValue::Boolean(x != y);
    if (op == "<")
        return StaplValue::Boolean(x < y);
    if (op == "<=")
        return StaplValue::Boolean(x <= y);
    if (op == ">")
        return StaplValue::Boolean(x > y);
    if (op == ">=")
        return StaplValue::Boolean(x >= y);
    if (op == "&")
        return booleans ? StaplValue::Boolean(x && y) : StaplValue::Integer(x & y);
    if (op == "|")
        return booleans ? StaplValue::Boolean(x || y) : StaplValue::Integer(x | y);
    if (op == "^")
        return booleans ? StaplValue::Boolean((x != 0) != (y != 0)) : StaplValue::Integer(x ^ y);
    if (op == "+")
        return StaplChecked(x + y);
    if (op == "-")
        return StaplChecked(x - y);
    if (op == "*")
        return StaplChecked(x * y);
    if (op == "<<" || op == ">>") {
        // C++ leaves a shift by a negative count or by the full width undefined, so these counts
        // get a fixed result: 0, or -1 for a negative number shifted right, as if the sign had
        // filled every bit.
        if (y < 0 || y > 31)
            return StaplValue::Integer(op == ">>" && x < 0 ? -1 : 0);
        return StaplValue::Integer(op == "<<" ? qint64(quint32(x) << y) : (x >> y));
    }
    if (y == 0)
        StaplFail(DivisionByZero, QStringLiteral("division by zero"));
    // Division truncates toward zero and the remainder follows the dividend's sign: -7 / 2 is -3
    // and -7 % 2 is -1. The 64-bit operands let -2147483648 / -1 be computed, and the check then
    // refuses the result.
    return StaplChecked(op == "/" ? x / y : x % y);
}

// Gives exactly the requested number of bits, lowest first. An array must supply at least that
// many, and its elements beyond them are dropped. A number supplies up to 32 bits and zeros after
// that, with no sign extension: -1 for a length of 40 gives 32 ones and then 8 zeros.
std::vector<quint8> Program::EvalBits(const StaplExpr* e, Frame& frame, qint64 length)
{
    StaplValue v = Eval(e, frame);
    std::vector<quint8> bits;
    if (v.kind == StaplValue::Bits) {
        bits = std::move(v.bits);
    } else {
        for (qint64 i = 0; i < std::min<qint64>(length, 32); ++i)
            bits.push_back(quint8((quint64(v.i) >> i) & 1));
        bits.resize(size_t(length), 0);
    }
    if (qint64(bits.size()) < length)
        StaplFail(ScanDataTooShort, QStringLiteral("%1 bits given for %2").arg(bits.size()).arg(length));
    bits.resize(size_t(length));
    return bits;
}

// Writes a value that has already been evaluated. Since Eval returns array data as a copy, a slice
// may be assigned from an overlapping slice of the same array without reading elements just
// written.
void Program::Assign(const StaplExpr* target, const StaplValue& value, Frame& frame)
{
    StaplVariable& var = Lookup(target->name, frame);
    if (target->kind == StaplExpr::Slice || target->kind == StaplExpr::Whole ||
        (target->kind == StaplExpr::Var && var.array)) {
        if (!var.boolean)
            StaplFail(TypeMismatch, QStringLiteral("slices are of Boolean arrays"));
        qint64 least = 0;
        qint64 count = var.Size();
        int step = 1;
        if (target->kind == StaplExpr::Slice)
            SliceRange(target, frame, var, least, count, step);
        // The length is checked before the first element changes, so a value that is too short
        // leaves the array as it was. A longer value gives its lowest elements.
        if (value.kind != StaplValue::Bits || qint64(value.bits.size()) < count)
            StaplFail(TypeMismatch, QStringLiteral("%1 bits needed").arg(count));
        ChargeElements(count);
        for (qint64 k = 0; k < count; ++k)
            var.bools[size_t(least + k * step)] = value.bits[size_t(k)];
        return;
    }
    if (value.kind == StaplValue::Bits)
        StaplFail(TypeMismatch, QStringLiteral("an array where a value belongs"));
    // Index 0 serves a scalar, whose value is element 0; only an element target evaluates an index
    // of its own.
    qint64 index = 0;
    if (target->kind == StaplExpr::Element) {
        index = EvalInt(target->a.get(), frame);
        if (index < 0 || index >= var.Size())
            StaplFail(IndexOutOfRange, QStringLiteral("%1[%2] outside the array")
                                           .arg(QString::fromLatin1(target->name)).arg(index));
    }
    // A Boolean stores any nonzero number as 1, so its elements stay 0 or 1.
    if (var.boolean)
        var.bools[size_t(index)] = quint8(value.i != 0);
    else
        var.ints[size_t(index)] = qint32(value.i);
}

// Adds to the run's total and fails once that passes the limit. Callers charge before doing the
// work, which is also what ends a file that loops forever.
void Program::Charge(qint64 units)
{
    m_run += units;
    if (m_run > m_limits.statementsRun)
        StaplFail(LimitExceeded, QStringLiteral("the file asks for more work than a run may do"));
}

// ---------------------------------------------------------------------------------------------
// Running.

int Program::Step(const StaplProcedure& proc, Frame& frame, int pc, const StaplStmt& s,
                  int depth, bool& returned)
{
    // Runs one statement and returns the index of the next one: pc + 1 unless a jump, a loop or an
    // EXIT decides otherwise. A result of -1 ends the procedure in Execute.
    switch (s.kind) {
    case StaplStmt::Declare:
        Declare(s, frame.locals, frame);
        break;
    case StaplStmt::Ignore:
        break;
    case StaplStmt::Let: {
        const StaplExpr* target = s.exprs[0].get();
        const StaplVariable& var = Lookup(target->name, frame);
        // This test must agree with the one in Assign. Targets that take array data need the bits
        // unconverted, while a scalar or element target needs a number, so that a range such as
        // A[3..0] can be assigned to an integer.
        const bool bits = target->kind == StaplExpr::Slice || target->kind == StaplExpr::Whole ||
                          (target->kind == StaplExpr::Var && var.array);
        Assign(target, bits ? Eval(s.exprs[1].get(), frame) : EvalNumber(s.exprs[1].get(), frame),
               frame);
        break;
    }
    case StaplStmt::If:
        if (EvalBool(s.exprs[0].get(), frame))
            return Step(proc, frame, pc, *s.inner, depth, returned);
        break;
    case StaplStmt::For: {
        // The body runs at least once: the loop's end is tested at its NEXT.
        const qint64 from = EvalInt(s.exprs[0].get(), frame);
        const qint64 to = EvalInt(s.exprs[1].get(), frame);
        const qint64 step = s.exprs.size() > 2 ? EvalInt(s.exprs[2].get(), frame) : 1;
        if (step == 0)
            StaplFail(LimitExceeded, QStringLiteral("line %1: a loop of step 0").arg(s.line));
        // The start, end and step are evaluated once, here, so changing their variables in the
        // body does not move the loop's end.
        Assign(LoopVariable(s.names[0]).get(), StaplValue::Integer(from), frame);
        // The record is keyed by the index of this FOR, which the matching NEXT holds as its
        // partner. Running the FOR again overwrites it.
        frame.loops[pc] = {to, step};
        break;
    }
    case StaplStmt::Next: {
        // The variable steps on and the body runs again while it has not reached the loop's end
        // value; the pass at or beyond that value is the last, and leaves the variable there.
        const auto loop = frame.loops.find(s.partner);
        if (loop == frame.loops.end())
            StaplFail(SyntaxError, QStringLiteral("line %1: NEXT outside its loop").arg(s.line));
        const qint64 to = loop->second.first;
        const qint64 step = loop->second.second;
        const auto target = LoopVariable(s.names[0]);
        const qint64 value = EvalInt(target.get(), frame);
        // For 0 to 10 in steps of 4, the body runs with 0, 4, 8 and 12: at 8 the end is not
        // reached, so the variable steps to 12, and the NEXT after that pass falls through with 12
        // left in it. A start already beyond the end gives a single pass.
        if (step > 0 ? value < to : value > to) {
            const StaplValue next = StaplChecked(value + step);
            // A Boolean holds only 0 and 1: stepped past them it would start the loop over
            // without end.
            if (Lookup(s.names[0], frame).boolean && next.i != 0 && next.i != 1)
                StaplFail(TypeMismatch, QStringLiteral("line %1: the Boolean loop variable %2 cannot "
                                                       "count to %3")
                                            .arg(s.line)
                                            .arg(QString::fromLatin1(s.names[0]))
                                            .arg(next.i));
            Assign(target.get(), next, frame);
            // The body begins right after the FOR, so the jump skips the FOR itself and does not
            // reset the variable.
            return s.partner + 1;
        }
        break;
    }
    case StaplStmt::Goto:
        return proc.labels.value(s.names[0]);
    case StaplStmt::Call:
        CallProcedure(s.names[0], depth + 1);
        // An EXIT in the called procedure has to end its callers too, so each level returns -1 in
        // turn.
        if (m_exit)
            return -1;
        break;
    case StaplStmt::Return:
        returned = true;
        break;
    case StaplStmt::Exit: {
        const qint64 code = EvalInt(s.exprs[0].get(), frame);
        // The range is checked on the 64-bit value, before it is narrowed to int.
        if (code < -LargestExitCode || code > LargestExitCode)
            StaplFail(LimitExceeded, QStringLiteral("line %1: EXIT %2 is outside -%3..%3")
                                         .arg(s.line)
                                         .arg(code)
                                         .arg(LargestExitCode));
        m_exit = int(code);
        return -1;
    }
    case StaplStmt::Print:
    case StaplStmt::Push:
    case StaplStmt::Pop:
    case StaplStmt::Export:
        RunValueStatement(s, frame);
        break;
    case StaplStmt::Wait:
    case StaplStmt::Trst:
    case StaplStmt::Vmap:
    case StaplStmt::Vector:
    case StaplStmt::State:
    case StaplStmt::IrScan:
    case StaplStmt::DrScan:
    case StaplStmt::IrStop:
    case StaplStmt::DrStop:
    case StaplStmt::Pad:
        RunJtagStatement(s, frame);
        break;
    }
    return pc + 1;
}

// Handles the statements that move values without touching the scan chain: text to the printer,
// numbers to and from the stack, and named results to the exporter. Without a printer or exporter
// set, the text goes to Qt's info log.
void Program::RunValueStatement(const StaplStmt& s, Frame& frame)
{
    switch (s.kind) {
    case StaplStmt::Print: {
        QString line;
        for (size_t i = 0; i < s.exprs.size(); ++i) {
            // The expressions and strings run in parallel: a null expression means the item is the
            // literal text at the same index.
            if (!s.exprs[i]) {
                line += QString::fromLatin1(s.strings[i]);
                continue;
            }
            if (s.exprs[i]->kind == StaplExpr::Func && s.exprs[i]->op == "CHR$") {
                // The character of that code.
                line += QChar(ushort(StaplCharacterCode(EvalInt(s.exprs[i]->a.get(), frame), s.line)));
                continue;
            }
            const StaplValue v = Eval(s.exprs[i].get(), frame);
            if (v.kind == StaplValue::Bits) {
                Charge(qint64(v.bits.size()) / 8);
                // Array data is printed highest element first, as a number would be written:
                // elements 1,0,0 come out as 001.
                for (size_t b = v.bits.size(); b-- > 0;)
                    line += v.bits[b] ? QLatin1Char('1') : QLatin1Char('0');
            } else {
                line += QString::number(v.i);
            }
        }
        if (m_player.m_printer)
            m_player.m_printer(line);
        else
            qInfo().noquote() << line;
        break;
    }
    case StaplStmt::Push: {
        if (qint64(m_stack.size()) >= m_limits.stackDepth)
            StaplFail(LimitExceeded, QStringLiteral("line %1: too many values pushed").arg(s.line));
        // EvalNumber turns a range into an integer, so the stack never holds array data. It
        // belongs to the program, not to a frame, so a value pushed in one procedure can be popped
        // in another.
        m_stack.push_back(EvalNumber(s.exprs[0].get(), frame));
        break;
    }
    case StaplStmt::Pop: {
        if (m_stack.empty())
            StaplFail(StackEmpty, QStringLiteral("line %1: POP with nothing pushed").arg(s.line));
        const StaplValue value = m_stack.back();
        m_stack.pop_back();
        Assign(s.exprs[0].get(), value, frame);
        break;
    }
    case StaplStmt::Export: {
        const StaplValue value = Eval(s.exprs[0].get(), frame);
        // The bit list of a plain number is empty, so only array data adds to the charge.
        Charge(qint64(value.bits.size()) / 8);
        const QString key = QString::fromLatin1(s.strings[0]);
        const QString text = value.kind == StaplValue::Bits ? StaplHexText(value.bits)
                                                            : QString::number(value.i);
        if (m_player.m_exporter)
            m_player.m_exporter(key, text);
        else
            qInfo().noquote() << "STAPL export" << key << "=" << text;
        break;
    }
    default:
        break;
    }
}

// Runs the statements until the index leaves the list, at its end or through -1, or until a
// RETURN. Each statement costs a unit even if it evaluates nothing, so a GOTO that jumps to itself
// still uses up the budget.
void Program::Execute(const StaplProcedure& proc, Frame& frame, int depth)
{
    int pc = 0;
    const int end = int(proc.statements.size());
    while (pc >= 0 && pc < end) {
        Charge(1);
        bool returned = false;
        const StaplStmt& s = proc.statements[size_t(pc)];
        try {
            pc = Step(proc, frame, pc, s, depth, returned);
        } catch (StaplFailure& failure) {
            // The words name the statement that failed (in a call, the innermost one).
            if (!failure.text.startsWith(QLatin1String("line ")))
                failure.text = QStringLiteral("line %1: %2").arg(s.line).arg(failure.text);
            throw;
        }
        if (returned)
            return;
    }
}

// Every call gets its own frame, so a recursive procedure has separate locals and loop records at
// each level. The depth limit bounds the interpreter's own recursion as well, since a CALL nests
// Execute, Step and this function.
void Program::CallProcedure(const QByteArray& name, int depth)
{
    if (depth > m_limits.callDepth)
        StaplFail(LimitExceeded, QStringLiteral("calls nested too deeply"));
    Frame frame;
    Execute(m_procedures.at(name), frame, depth);
    // The locals' elements are given back here; otherwise a procedure with an array, called in a
    // loop, would soon reach the total limit. A failure skips this, but it also ends the run.
    for (const auto& local : frame.locals)
        m_elements -= local.second.Size();
}

// A file without actions gets its own message, because no other action name would work there
// either. The result refers to the entry in the action table and is not a copy.
const StaplAction& Program::FindAction(const QByteArray& action) const
{
    const auto found = m_actions.find(action);
    if (found == m_actions.end() && m_actions.empty())
        StaplFail(UnknownAction, QStringLiteral("no action %1: the file has no ACTION statement, as "
                                                "a Jam 1 file has, and only STAPL (JESD71) files "
                                                "are played")
                                     .arg(QString::fromLatin1(action)));
    if (found == m_actions.end())
        StaplFail(UnknownAction, QStringLiteral("no action %1").arg(QString::fromLatin1(action)));
    return found->second;
}

// Declares the data blocks' variables as globals, in the order the blocks are held. The frame is
// empty, so a size or value can refer only to globals declared before it.
void Program::DeclareData()
{
    Frame none;
    for (const auto& block : m_dataBlocks)
        for (const StaplStmt& s : block)
            Declare(s, m_globals, none);
}

int Program::RunAction(const QByteArray& action)
{
    // The action is checked before the data is declared, so a refused action costs none of the
    // run's budget for arrays.
    const StaplAction& found = CheckAction(action);
    DeclareData();
    for (const auto& step : found.steps) {
        // A step whose second member is set is passed over without being called.
        if (step.second)
            continue;
        CallProcedure(step.first, 0);
        // This asks whether an EXIT ran, not whether its code is nonzero, so EXIT 0 also ends the
        // action and leaves the remaining steps undone.
        if (m_exit)
            return *m_exit;
    }
    return Success;
}

} // namespace Stapl
