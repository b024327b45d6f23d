// The numeric value of every sample, point, calculator operand and table cell: a packed 12-byte
// record of a header word (kind and attribute flags) and a double, with its arithmetic rules.
#pragma once

#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

class QDomElement;
class ZTextValue;

// 0 when the tolerance is strictly greater than |b - a|, else -1 when a < b and 1 otherwise
// (so any comparison with NaN gives 1). The tolerance is absolute. Equal numbers are equal
// whatever the tolerance: two infinities of one sign differ by NaN, and a walk that waits for
// its cursor to meet the value it took would otherwise wait for ever.
inline int FuzzyCompare(double a, double b, double tolerance)
{
    if (tolerance > std::fabs(b - a) || a == b)
        return 0;
    return a < b ? -1 : 1;
}

inline bool AlmostEqual(double a, double b, double tolerance)
{
    return tolerance > std::fabs(b - a);
}

inline bool IsNaN(double x)
{
    return std::isnan(x);
}

inline bool IsNotFinite(double x)
{
    return !std::isfinite(x);
}

// The two largest doubles serve elsewhere as the start of a running minimum or maximum that has
// seen no value yet, so they are not usable numbers either.
inline bool IsUsableNumber(double x)
{
    return std::isfinite(x) && x != std::numeric_limits<double>::max() &&
           x != -std::numeric_limits<double>::max();
}

// Whether x lies within the tolerance of the integer below or above it.
inline bool IsNearInteger(double x, double tolerance)
{
    return tolerance > std::fabs(x - std::floor(x)) || tolerance > std::fabs(x - std::ceil(x));
}

// Decimal places up to the last non-zero fractional digit, counted within 15 significant digits.
inline int GetDecimalPlaceCount(double x)
{
    const double a = std::fabs(x);
    // Beyond 2^53 a double has no fractional part, and beyond 2^63 the integer part would not fit.
    if (!(a < 9007199254740992.0))
        return 0;
    std::int64_t n = static_cast<std::int64_t>(a);
    const double f = a - static_cast<double>(n);
    int p = 15;
    while (n != 0 && p >= 0) {
        n /= 10;
        --p;
    }
    if (p < 0)
        return 0;
    std::int64_t c = static_cast<std::int64_t>(std::pow(10.0, p) * f + 0.5);
    while (p >= 0) {
        if (c % 10 != 0)
            return p;
        c /= 10;
        --p;
    }
    return 0;
}

#pragma pack(push, 1)
class ZDataValue {
public:
    // Kinds live in the low byte of the header; the whole byte is compared.
    static constexpr std::uint32_t KindEmpty = 0;
    static constexpr std::uint32_t KindReal = 1;
    static constexpr std::uint32_t KindText = 2;
    static constexpr std::uint32_t KindImaginary = 3;
    static constexpr std::uint32_t KindMask = 0xFF;

    static constexpr std::uint32_t PreviewFlag = 0x400;
    static constexpr std::uint32_t NegativeRootFlag = 0x800;
    static constexpr std::uint32_t SelectedFlag = 0x10000;
    static constexpr std::uint32_t ExcludedFlag = 0x20000;
    static constexpr std::uint32_t UnusableMask = 0xF0000000;

    // Size of one stored record; storage code steps through buffers by it.
    static constexpr int RecordSize = 12;

    // The record is packed, so number is not aligned: read and write these members by value,
    // never bind a reference or pointer to them.
    std::uint32_t header = 0;
    double number = 0.0;

    ZDataValue() = default;
    ZDataValue(double x) : header(KindReal), number(x) {}
    ZDataValue(std::uint32_t attributes, double x) : header(Flags(attributes) | KindReal), number(x)
    {
    }
    // The number a text value's text reads as, keeping its attribute flags; empty when the text
    // is no number.
    explicit ZDataValue(const ZTextValue& text);
    ZDataValue& operator=(const ZTextValue& text);

    static constexpr std::uint32_t Flags(std::uint32_t h) { return h & ~KindMask; }
    static constexpr std::uint32_t CombineAttributes(std::uint32_t a, std::uint32_t b)
    {
        return Flags(a) | Flags(b);
    }

    std::uint32_t Kind() const { return header & KindMask; }
    bool IsSet() const { return Kind() != KindEmpty; }
    bool IsEmpty() const { return Kind() == KindEmpty; }
    bool IsImaginary() const { return Kind() == KindImaginary; }
    bool IsValid() const
    {
        return !std::isnan(number) && Kind() != KindEmpty && Kind() != KindImaginary &&
               (header & UnusableMask) == 0;
    }
    double ToDouble() const
    {
        return IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : number;
    }

    void Clear()
    {
        header = 0;
        number = 0.0;
    }
    void SetValue(double x)
    {
        number = x;
        header = Flags(header) | KindReal;
    }
    int SetWithAttributes(double x, std::uint32_t attributes)
    {
        header = Flags(attributes) | KindReal;
        number = x;
        return RecordSize;
    }

    // Copies the raw record; returns the record size.
    int Serialize(void* destination) const
    {
        std::memcpy(destination, this, RecordSize);
        return RecordSize;
    }
    // Reads a raw record and shifts its number by offset (the data set's zero offset), whatever the
    // kind; returns the record size.
    int DeserializeWithOffset(const void* source, double offset)
    {
        std::memcpy(this, source, RecordSize);
        number += offset;
        return RecordSize;
    }

    // "Value" and "Attribute" attributes. The number is written in the shortest form that reads
    // back to the same double; any decimal form is read.
    void Save(QDomElement& element) const;
    void Load(const QDomElement& element);

    // Arithmetic between values: undefined combinations (an empty operand, a real mixed with an
    // imaginary) give an empty value.
    friend ZDataValue operator+(const ZDataValue& a, const ZDataValue& b)
    {
        if (!SameSideAndSet(a, b))
            return ZDataValue();
        return Raw(a.header | Flags(b.header), a.number + b.number);
    }
    friend ZDataValue operator-(const ZDataValue& a, const ZDataValue& b)
    {
        if (!SameSideAndSet(a, b))
            return ZDataValue();
        return Raw(a.header | Flags(b.header), a.number - b.number);
    }
    friend ZDataValue operator*(const ZDataValue& a, const ZDataValue& b)
    {
        if (!SameSideAndSet(a, b))
            return ZDataValue();
        if (b.IsImaginary()) // i * i = -1
            return Raw(Flags(a.header | b.header) | KindReal, -(a.number * b.number));
        return Raw(a.header | Flags(b.header), a.number * b.number);
    }
    friend ZDataValue operator/(const ZDataValue& a, const ZDataValue& b)
    {
        if (!SameSideAndSet(a, b))
            return ZDataValue();
        if (b.IsImaginary())
            return Raw(Flags(a.header | b.header) | KindReal, a.number / b.number);
        return Raw(a.header | Flags(b.header), a.number / b.number);
    }

    friend ZDataValue operator+(const ZDataValue& a, double x)
    {
        return a.IsRealLike() ? Raw(Flags(a.header) | KindReal, a.number + x) : ZDataValue();
    }
    friend ZDataValue operator-(const ZDataValue& a, double x)
    {
        return a.IsRealLike() ? Raw(Flags(a.header) | KindReal, a.number - x) : ZDataValue();
    }
    friend ZDataValue operator*(const ZDataValue& a, double x)
    {
        return a.IsRealLike() ? Raw(Flags(a.header) | KindReal, a.number * x) : ZDataValue();
    }
    friend ZDataValue operator/(const ZDataValue& a, double x)
    {
        return a.IsRealLike() ? Raw(Flags(a.header) | KindReal, a.number / x) : ZDataValue();
    }
    friend ZDataValue operator+(double x, const ZDataValue& a)
    {
        return a.IsRealLike() ? Raw(Flags(a.header) | KindReal, x + a.number) : ZDataValue();
    }
    friend ZDataValue operator-(double x, const ZDataValue& a)
    {
        return a.IsRealLike() ? Raw(Flags(a.header) | KindReal, x - a.number) : ZDataValue();
    }
    friend ZDataValue operator*(double x, const ZDataValue& a)
    {
        return a.IsRealLike() ? Raw(Flags(a.header) | KindReal, x * a.number) : ZDataValue();
    }
    friend ZDataValue operator/(double x, const ZDataValue& a)
    {
        return a.IsRealLike() ? Raw(Flags(a.header) | KindReal, x / a.number) : ZDataValue();
    }

    ZDataValue operator-() const
    {
        return IsRealLike() ? Raw(Flags(header) | KindReal, -number) : ZDataValue();
    }

    // With a value: updated when both are set on the same side; emptied by an empty right
    // operand; otherwise (a real against an imaginary, an empty left side) left as it was.
    ZDataValue& operator+=(const ZDataValue& r)
    {
        if (SameSideAndSet(*this, r)) {
            number += r.number;
            header |= Flags(r.header);
        } else if (r.IsEmpty()) {
            Clear();
        }
        return *this;
    }
    ZDataValue& operator-=(const ZDataValue& r)
    {
        if (SameSideAndSet(*this, r)) {
            number -= r.number;
            header |= Flags(r.header);
        } else if (r.IsEmpty()) {
            Clear();
        }
        return *this;
    }
    ZDataValue& operator*=(const ZDataValue& r)
    {
        if (SameSideAndSet(*this, r)) {
            header |= Flags(r.header);
            if (r.IsImaginary()) {
                number = -(number * r.number);
                header = Flags(header) | KindReal;
            } else {
                number *= r.number;
            }
        } else if (r.IsEmpty()) {
            Clear();
        }
        return *this;
    }
    ZDataValue& operator/=(const ZDataValue& r)
    {
        if (SameSideAndSet(*this, r)) {
            header |= Flags(r.header);
            number /= r.number;
            if (r.IsImaginary())
                header = Flags(header) | KindReal;
        } else if (r.IsEmpty()) {
            Clear();
        }
        return *this;
    }

    // With a double: only a set, non-imaginary value changes, and only its number.
    ZDataValue& operator+=(double x)
    {
        if (IsRealLike())
            number += x;
        return *this;
    }
    ZDataValue& operator-=(double x)
    {
        if (IsRealLike())
            number -= x;
        return *this;
    }
    ZDataValue& operator*=(double x)
    {
        if (IsRealLike())
            number *= x;
        return *this;
    }
    ZDataValue& operator/=(double x)
    {
        if (IsRealLike())
            number /= x;
        return *this;
    }

    // Comparisons within an absolute tolerance of 1e-9. Two empty values are equal; otherwise only
    // two valid values compare, so a real and an imaginary value are neither equal nor unequal.
    bool operator==(const ZDataValue& o) const
    {
        if (IsEmpty() && o.IsEmpty())
            return true;
        return Comparable(o) && FuzzyCompare(number, o.number, Tolerance) == 0;
    }
    bool operator>=(const ZDataValue& o) const
    {
        if (IsEmpty() && o.IsEmpty())
            return true;
        return Comparable(o) && FuzzyCompare(number, o.number, Tolerance) >= 0;
    }
    bool operator<=(const ZDataValue& o) const
    {
        if (IsEmpty() && o.IsEmpty())
            return true;
        return Comparable(o) && FuzzyCompare(number, o.number, Tolerance) <= 0;
    }
    bool operator>(const ZDataValue& o) const
    {
        return Comparable(o) && FuzzyCompare(number, o.number, Tolerance) > 0;
    }
    bool operator<(const ZDataValue& o) const
    {
        return Comparable(o) && FuzzyCompare(number, o.number, Tolerance) < 0;
    }
    bool operator!=(const ZDataValue& o) const
    {
        if (IsEmpty() && o.IsEmpty())
            return false;
        if (IsImaginary() != o.IsImaginary())
            return false;
        if (IsEmpty() || o.IsEmpty() || !IsValid() || !o.IsValid())
            return true;
        return FuzzyCompare(number, o.number, Tolerance) != 0;
    }

    static ZDataValue EqualTo(const ZDataValue& a, const ZDataValue& b)
    {
        return Truth(a, b, a == b);
    }
    static ZDataValue NotEqualTo(const ZDataValue& a, const ZDataValue& b)
    {
        return Truth(a, b, a != b);
    }
    static ZDataValue GreaterOrEqualTo(const ZDataValue& a, const ZDataValue& b)
    {
        return Truth(a, b, a >= b);
    }
    static ZDataValue LessOrEqualTo(const ZDataValue& a, const ZDataValue& b)
    {
        return Truth(a, b, a <= b);
    }
    static ZDataValue GreaterThan(const ZDataValue& a, const ZDataValue& b)
    {
        return Truth(a, b, a > b);
    }
    static ZDataValue LessThan(const ZDataValue& a, const ZDataValue& b)
    {
        return Truth(a, b, a < b);
    }

    // Functions of the calculator. An empty operand gives an empty value; an imaginary operand,
    // where the function is undefined for it, gives an empty value holding NaN.
    static ZDataValue Pow(const ZDataValue& v, const ZDataValue& w)
    {
        if (v.IsEmpty() || w.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary() || w.IsImaginary())
            return Undefined();
        return Raw(CombineAttributes(v.header, w.header) | KindReal, std::pow(v.number, w.number));
    }
    static ZDataValue Pow(const ZDataValue& v, double y)
    {
        if (v.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary())
            return Undefined();
        return Raw(Flags(v.header) | KindReal, std::pow(v.number, y));
    }
    static ZDataValue Pow(double x, const ZDataValue& w)
    {
        if (w.IsEmpty())
            return ZDataValue();
        if (w.IsImaginary())
            return Undefined();
        return Raw(Flags(w.header) | KindReal, std::pow(x, w.number));
    }
    static ZDataValue Mod(const ZDataValue& v, const ZDataValue& w)
    {
        if (v.IsEmpty() || w.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary() || w.IsImaginary())
            return Undefined();
        return Raw(CombineAttributes(v.header, w.header) | KindReal, std::fmod(v.number, w.number));
    }
    static ZDataValue Mod(const ZDataValue& v, double y)
    {
        if (v.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary())
            return Undefined();
        return Raw(Flags(v.header) | KindReal, std::fmod(v.number, y));
    }
    static ZDataValue Mod(double x, const ZDataValue& w)
    {
        if (w.IsEmpty())
            return ZDataValue();
        if (w.IsImaginary())
            return Undefined();
        return Raw(Flags(w.header) | KindReal, std::fmod(x, w.number));
    }
    static ZDataValue Square(const ZDataValue& v)
    {
        if (v.IsEmpty())
            return ZDataValue();
        const double square = v.number * v.number;
        return Raw(Flags(v.header) | KindReal, v.IsImaginary() ? -square : square);
    }
    static ZDataValue Sqrt(const ZDataValue& v)
    {
        if (v.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary())
            return Undefined();
        double root = std::sqrt(std::fabs(v.number));
        if (v.header & NegativeRootFlag)
            root = -root;
        return Raw(Flags(v.header) | (v.number < 0 ? KindImaginary : KindReal), root);
    }
    static ZDataValue Cube(const ZDataValue& v)
    {
        if (v.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary())
            return Undefined();
        return Raw(Flags(v.header) | KindReal, std::pow(v.number, 3));
    }
    static ZDataValue CubeRoot(const ZDataValue& v)
    {
        if (v.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary())
            return Undefined();
        const double x = v.number;
        const double root = x < 0 ? -std::pow(-x, 1.0 / 3.0) : std::pow(x, 1.0 / 3.0);
        return Raw(Flags(v.header) | KindReal, root);
    }
    static ZDataValue Log(const ZDataValue& v)
    {
        if (v.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary() || v.number < 0)
            return Undefined();
        return Raw(Flags(v.header) | KindReal, std::log(v.number));
    }
    static ZDataValue Exp(const ZDataValue& v)
    {
        if (v.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary())
            return Undefined();
        return Raw(Flags(v.header) | KindReal, std::exp(v.number));
    }

    // Logic: a number is true when it is not 0.0, so NaN counts as true.
    static ZDataValue LogicalNot(const ZDataValue& v)
    {
        if (v.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary())
            return Undefined();
        return Raw(Flags(v.header) | KindReal, v.number == 0.0 ? 1.0 : 0.0);
    }
    static ZDataValue LogicalAnd(const ZDataValue& v, const ZDataValue& w)
    {
        return Logic(v, w, [](bool a, bool b) { return a && b; });
    }
    static ZDataValue LogicalOr(const ZDataValue& v, const ZDataValue& w)
    {
        return Logic(v, w, [](bool a, bool b) { return a || b; });
    }
    static ZDataValue LogicalXor(const ZDataValue& v, const ZDataValue& w)
    {
        return Logic(v, w, [](bool a, bool b) { return a != b; });
    }

    // Numbers closer than this compare equal.
    static constexpr double Tolerance = 1e-9;

private:

    static ZDataValue Raw(std::uint32_t h, double x)
    {
        ZDataValue v;
        v.header = h;
        v.number = x;
        return v;
    }
    static ZDataValue Undefined() { return Raw(0, std::numeric_limits<double>::quiet_NaN()); }
    static bool SameSideAndSet(const ZDataValue& a, const ZDataValue& b)
    {
        return a.IsSet() && b.IsSet() && a.IsImaginary() == b.IsImaginary();
    }
    bool IsRealLike() const { return IsSet() && !IsImaginary(); }
    // Both set, on the same side and valid; validity already rules out empty and imaginary values.
    bool Comparable(const ZDataValue& o) const { return IsValid() && o.IsValid(); }
    static ZDataValue Truth(const ZDataValue& a, const ZDataValue& b, bool result)
    {
        return Raw(CombineAttributes(a.header, b.header) | KindReal, result ? 1.0 : 0.0);
    }
    template <typename Op>
    static ZDataValue Logic(const ZDataValue& v, const ZDataValue& w, Op op)
    {
        if (v.IsEmpty() || w.IsEmpty())
            return ZDataValue();
        if (v.IsImaginary() || w.IsImaginary())
            return Undefined();
        const bool result = op(v.number != 0.0, w.number != 0.0);
        return Raw(CombineAttributes(v.header, w.header) | KindReal, result ? 1.0 : 0.0);
    }
};
#pragma pack(pop)

static_assert(sizeof(ZDataValue) == ZDataValue::RecordSize, "a value is exactly one stored record");
static_assert(std::is_trivially_copyable<ZDataValue>::value,
              "values are copied and memory-mapped as raw bytes");
static_assert(std::is_standard_layout<ZDataValue>::value, "the header comes first");
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "stored records are little-endian memory images");
