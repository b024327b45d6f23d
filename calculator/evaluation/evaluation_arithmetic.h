// The arithmetic of the evaluator's nodes on values already evaluated: operators, signs and the
// built-in functions of plain numbers. Shared by the tree walk and the compiled per-row program,
// so both give the same value, bit for bit.
#pragma once

#include "calculator/language/ast_node.h"
#include "foundation/data_value.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ZCalcArithmetic {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kTolerance = 1e-9;

// A value as the arithmetic works on it: the header and number of a ZDataValue, unpacked. The
// stored record is packed, so its number straddles the words it is copied in; a chain of
// operations on packed records waits on the memory after every step.
struct Value {
    // A whole word: a narrower header leaves padding that every update would have to keep.
    uint64_t header;
    double number;

    uint32_t Kind() const { return header & ZDataValue::KindMask; }
    bool IsSet() const { return Kind() != ZDataValue::KindEmpty; }
    bool IsEmpty() const { return Kind() == ZDataValue::KindEmpty; }
    bool IsImaginary() const { return Kind() == ZDataValue::KindImaginary; }
    bool IsValid() const
    {
        return !std::isnan(number) && Kind() != ZDataValue::KindEmpty &&
               Kind() != ZDataValue::KindImaginary && (header & ZDataValue::UnusableMask) == 0;
    }
    double ToDouble() const
    {
        return IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : number;
    }
    // As ZDataValue::NumberOrNaN: NaN for an empty value too.
    double NumberOrNaN() const
    {
        return IsEmpty() || IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : number;
    }
};

inline Value Empty()
{
    return Value{0, 0.0};
}

inline Value Real(double x)
{
    return Value{ZDataValue::KindReal, x};
}

inline Value Imaginary(double magnitude)
{
    return Value{ZDataValue::KindImaginary, magnitude};
}

inline Value WithAttributes(double x, uint32_t a, uint32_t b)
{
    return Value{ZDataValue::CombineAttributes(a, b) | ZDataValue::KindReal, x};
}

// Both halves are moved in the two words the record is copied in.
inline Value Unpacked(const ZDataValue& record)
{
    uint64_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, &record, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&record) + sizeof low, sizeof high);
    const uint64_t bits = (low >> 32) | (uint64_t(high) << 32);
    Value value;
    value.header = low & 0xFFFFFFFFu;
    std::memcpy(&value.number, &bits, sizeof bits);
    return value;
}

inline ZDataValue Packed(Value value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value.number, sizeof bits);
    const uint64_t low = value.header | (bits << 32);
    const uint32_t high = uint32_t(bits >> 32);
    ZDataValue record;
    std::memcpy(static_cast<void*>(&record), &low, sizeof low);
    std::memcpy(reinterpret_cast<char*>(&record) + sizeof low, &high, sizeof high);
    return record;
}

// The two operands of an operator node, or of a call: its argument, or the two sides of its
// argument list.
inline void CallOperands(ASTNode* node, ASTNode** a, ASTNode** b)
{
    ASTNode* arguments = node->nodeType == ASTKind::FunctionCall ? node->second.node : nullptr;
    if (node->nodeType != ASTKind::FunctionCall) {
        *a = node->first.node;
        *b = node->second.node;
    } else if (arguments && arguments->nodeType == ASTKind::ArgumentList) {
        *a = arguments->first.node;
        *b = arguments->second.node;
    } else {
        *a = arguments;
        *b = nullptr;
    }
}

// A record written member by member from a value in hand.
inline void Store(ZDataValue& target, Value value)
{
    target.header = uint32_t(value.header);
    target.number = value.number;
}

// Copies the two members one by one: a record copied whole is moved in other words than its
// members are read in, and reading it back then waits on the store.
inline void CopyValue(ZDataValue& target, const ZDataValue& source)
{
    target.header = source.header;
    target.number = source.number;
}

// The kind byte and the preview bit survive a node; every other attribute is dropped.
inline Value Cleaned(Value value)
{
    value.header &= ZDataValue::KindMask | ZDataValue::PreviewFlag;
    return value;
}

// The four arithmetic operators of values: an empty operand, or a real mixed with an imaginary
// one, gives an empty value; i * i and i / i are real.
inline bool SameSideAndSet(Value a, Value b)
{
    return a.IsSet() && b.IsSet() && a.IsImaginary() == b.IsImaginary();
}

inline Value Arithmetic(int id, Value a, Value b)
{
    if (!SameSideAndSet(a, b))
        return Empty();
    const uint32_t header = a.header | ZDataValue::Flags(b.header);
    const uint32_t realHeader = ZDataValue::Flags(a.header | b.header) | ZDataValue::KindReal;
    switch (id) {
    case 0:
        return Value{header, a.number + b.number};
    case 1:
        return Value{header, a.number - b.number};
    case 2:
        if (b.IsImaginary())
            return Value{realHeader, -(a.number * b.number)};
        return Value{header, a.number * b.number};
    default:
        if (b.IsImaginary())
            return Value{realHeader, a.number / b.number};
        return Value{header, a.number / b.number};
    }
}

inline bool IsOperatorKind(uint32_t kind)
{
    return (kind >= ASTKind::Add && kind <= ASTKind::Divide) || kind == ASTKind::ImplicitMultiply ||
           kind == ASTKind::Power || kind == ASTKind::SuperscriptPower ||
           (kind >= ASTKind::Greater && kind <= ASTKind::LessEqual);
}

inline int OperatorFunctionId(uint32_t kind)
{
    switch (kind) {
    case ASTKind::Add:
        return 0;
    case ASTKind::Subtract:
        return 1;
    case ASTKind::Multiply:
    case ASTKind::ImplicitMultiply:
        return 2;
    case ASTKind::Divide:
        return 3;
    case ASTKind::Power:
    case ASTKind::SuperscriptPower:
        return 10;
    case ASTKind::Greater:
        return 5;
    case ASTKind::Less:
        return 4;
    case ASTKind::NotEqual:
        return 9;
    case ASTKind::Equal:
        return 8;
    case ASTKind::GreaterEqual:
        return 7;
    case ASTKind::LessEqual:
        return 6;
    default:
        return -1;
    }
}

// Comparisons and powers need valid operands; the four arithmetic operators take them as they
// are.
inline bool IsGuardedOperator(int id)
{
    return id >= 4;
}

inline Value ApplyOperator(int id, Value a, Value b)
{
    switch (id) {
    case 0:
    case 1:
    case 2:
    case 3:
        return Arithmetic(id, a, b);
    case 10: {
        // A square is exact as a product, and a product is several times cheaper than pow.
        const double base = a.number;
        const double exponent = b.number;
        const double power = exponent == 2.0 ? base * base : std::pow(base, exponent);
        return WithAttributes(power, a.header, b.header);
    }
    default:
        break;
    }
    const bool equal = std::fabs(b.number - a.number) < kTolerance;
    const bool less = !equal && a.number < b.number;
    const bool greater = !equal && a.number > b.number;
    bool answer = false;
    switch (id) {
    case 4:
        answer = less;
        break;
    case 5:
        answer = greater;
        break;
    case 6:
        answer = equal || less;
        break;
    case 7:
        answer = equal || greater;
        break;
    case 8:
        answer = equal;
        break;
    case 9:
        answer = !equal;
        break;
    default:
        break;
    }
    return WithAttributes(answer ? 1.0 : 0.0, a.header, b.header);
}

// An operator over the values of its operands: empty when a guarded operator has an invalid
// one.
inline Value ApplyGuardedOperator(int id, Value a, Value b)
{
    if (IsGuardedOperator(id) && !(a.IsValid() && b.IsValid()))
        return Empty();
    return ApplyOperator(id, a, b);
}

inline bool IsUnaryNodeKind(uint32_t kind)
{
    return kind == ASTKind::AbsoluteValue || kind == ASTKind::UnaryPlus ||
           kind == ASTKind::Parentheses || kind == ASTKind::UnaryMinus;
}

inline Value ApplyUnary(uint32_t kind, Value value)
{
    if (kind == ASTKind::AbsoluteValue)
        return Value{ZDataValue::Flags(value.header) | ZDataValue::KindReal,
                     value.IsEmpty() ? 0.0 : std::fabs(value.ToDouble())};
    if (kind == ASTKind::UnaryMinus) {
        if (value.Kind() != ZDataValue::KindReal)
            return Empty();
        return Value{ZDataValue::Flags(value.header) | ZDataValue::KindReal, value.number * -1.0};
    }
    return value;
}

// n! for n rounded to the nearest integer; 1 up to n = 1, +infinity beyond 170 (where the
// double range ends), so no count outside the loop's reach is ever converted.
inline double Factorial(double x)
{
    const double n = std::trunc(x + 0.5);
    if (n <= 1.0)
        return 1.0;
    if (n > 170.0)
        return std::numeric_limits<double>::infinity();
    double product = 1.0;
    for (int k = int(n); k >= 2; --k)
        product *= k;
    return product;
}

// The operand count of a built-in function that is a plain function of its operands' values
// (no data set, no state, no draw): 1 or 2; 0 for every other function id.
inline int PlainFunctionArity(int id)
{
    if ((id >= 11 && id <= 18) || (id >= 20 && id <= 26) || id == 28 || id == 60 || id == 61)
        return 1;
    if (id == 19 || id == 54 || (id >= 29 && id <= 33))
        return 2;
    return 0;
}

// A plain function over its operands' values (y only for two operands). Invalid operands give
// an empty value, except that factorial and the identity pass theirs on.
inline Value ApplyPlainFunction(int id, Value x, Value y, bool degrees)
{
    if (id == 61)
        return x;
    if (id == 26)
        return x.IsValid() ? Real(Factorial(x.number)) : x;
    if (!x.IsValid() || (PlainFunctionArity(id) == 2 && !y.IsValid()))
        return Empty();
    switch (id) {
    case 11:
    case 12:
    case 13: {
        const double t = degrees ? x.number * kRadiansPerDegree : x.number;
        return Real(id == 11 ? std::sin(t) : (id == 12 ? std::cos(t) : std::tan(t)));
    }
    case 14:
    case 15:
    case 16: {
        double t =
            id == 14 ? std::asin(x.number) : (id == 15 ? std::acos(x.number) : std::atan(x.number));
        if (degrees)
            t /= kRadiansPerDegree;
        return Real(t);
    }
    case 17:
        return Real(std::exp(x.number));
    // "10^" cannot be typed; a tree that holds it passes its argument on.
    case 18:
        return x;
    case 19:
        return WithAttributes(std::pow(x.number, y.number), x.header, y.header);
    case 20:
        return Real(1.0 / x.number);
    case 21:
        return Real(std::fabs(x.number));
    case 22:
        return Real(x.number * x.number);
    case 23:
        return x.number >= 0.0 ? Real(std::log(x.number)) : Empty();
    case 24:
        return Real(x.number < 0.0 ? std::numeric_limits<double>::quiet_NaN()
                                   : std::log10(x.number));
    case 25:
        return x.number < 0.0 ? Imaginary(std::sqrt(-x.number)) : Real(std::sqrt(x.number));
    case 28:
        return Real(x.number == 0.0 ? 1.0 : 0.0);
    case 29:
    case 30:
    case 31:
    case 32:
    case 33: {
        const bool p = x.number != 0.0;
        const bool q = y.number != 0.0;
        bool answer = id == 29 || id == 32 ? (p && q) : (id == 31 ? p != q : (p || q));
        if (id >= 32)
            answer = !answer;
        return WithAttributes(answer ? 1.0 : 0.0, x.header, y.header);
    }
    case 54:
        return Real(std::fmod(x.number, y.number));
    case 60:
        return Real(x.number != 0.0 ? 1.0 : 0.0);
    default:
        return Empty();
    }
}

} // namespace ZCalcArithmetic
