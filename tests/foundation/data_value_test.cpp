// Data values: record layout, arithmetic and function rules, comparisons, logic, numeric
// utilities and the XML form.
#include "foundation/data_value.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Sets the fields directly, because the constructors make real values whatever attributes they are
// given.
ZDataValue Imaginary(double x)
{
    ZDataValue v;
    v.header = ZDataValue::KindImaginary;
    v.number = x;
    return v;
}

// Builds headers that the constructors would not give, such as flags on an empty value (0x20000)
// or a kind byte of 2 (0x10002).
ZDataValue WithHeader(std::uint32_t header, double x)
{
    ZDataValue v;
    v.header = header;
    v.number = x;
    return v;
}

// Same header and the same number, NaN matching NaN and the sign of zero counting.
::testing::AssertionResult Same(const ZDataValue& actual, std::uint32_t header, double number)
{
    const double got = actual.number;
    // Plain equality would fail for two NaNs and would accept 0.0 for -0.0, hence the separate
    // branch and the sign test. There is no tolerance, so expected numbers must be exact.
    const bool numberMatches = std::isnan(number)
                                   ? std::isnan(got)
                                   : (got == number && std::signbit(got) == std::signbit(number));
    if (actual.header == header && numberMatches)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got header 0x" << std::hex << actual.header << std::dec << " number " << got
           << ", expected 0x" << std::hex << header << std::dec << " " << number;
}

} // namespace

TEST(DataValue, RecordIsTwelvePackedLittleEndianBytes)
{
    // Four header bytes and eight for the number. With the usual alignment of a double the record
    // could grow to sixteen, and the offsets used for stored data would no longer fit.
    EXPECT_EQ(sizeof(ZDataValue), 12u);
    EXPECT_EQ(offsetof(ZDataValue, header), 0u);
    EXPECT_EQ(offsetof(ZDataValue, number), 4u);
    EXPECT_EQ(sizeof(ZDataValue[3]), 36u); // records lie end to end, no padding

    const ZDataValue value(0x10000, 1.5);
    std::array<unsigned char, 12> bytes{};
    EXPECT_EQ(value.Serialize(bytes.data()), ZDataValue::RecordSize);
    // The flag 0x10000 with the real kind 1 gives header 0x10001, stored as 01 00 01 00. The
    // number 1.5 is 0x3FF8000000000000, so its last two bytes in memory are F8 3F.
    const std::array<unsigned char, 12> expected = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                                                    0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};
    EXPECT_EQ(bytes, expected);
}

TEST(DataValue, DeserializeAddsTheOffsetWhateverTheKind)
{
    const ZDataValue stored[2] = {ZDataValue(0x20000, 2.0), ZDataValue()};
    // Reads the array as stored bytes. The second record begins exactly RecordSize bytes after the
    // first.
    const auto* raw = reinterpret_cast<const unsigned char*>(stored);

    ZDataValue real;
    // The result is the number of bytes consumed, so a reader can step to the next record. The
    // number becomes 2.0 + 0.5, and the header is taken over unchanged.
    EXPECT_EQ(real.DeserializeWithOffset(raw, 0.5), 12);
    EXPECT_TRUE(Same(real, 0x20001, 2.5));

    ZDataValue empty;
    // The empty record keeps header 0, yet its number becomes 5.0. An empty value can therefore
    // hold a number other than zero, and the header decides whether it counts.
    empty.DeserializeWithOffset(raw + ZDataValue::RecordSize, 5.0);
    EXPECT_TRUE(Same(empty, 0, 5.0));
}

TEST(DataValue, ConstructionAndSetters)
{
    EXPECT_TRUE(Same(ZDataValue(), 0, 0.0));
    EXPECT_TRUE(Same(ZDataValue(2.5), 1, 2.5));
    // The kind byte of the given attributes is dropped; the value is always real.
    EXPECT_TRUE(Same(ZDataValue(0x10003, 2.5), 0x10001, 2.5));

    ZDataValue v = WithHeader(0x20000, 7.0); // flags on an empty value
    // SetValue makes the value real and keeps its flags, so 0x20000 becomes 0x20001.
    v.SetValue(3.0);
    EXPECT_TRUE(Same(v, 0x20001, 3.0));
    // Replaces the flags instead of adding to them: 0x20000 is gone and the header is 0x400 with
    // the real kind, 0x401.
    EXPECT_EQ(v.SetWithAttributes(4.0, 0x400), 12);
    EXPECT_TRUE(Same(v, 0x401, 4.0));
    v.Clear();
    EXPECT_TRUE(Same(v, 0, 0.0));

    // Joins the flags of both and drops both kind bytes, so the result is 0x30000 and not 0x30003.
    // A caller has to add the kind itself.
    EXPECT_EQ(ZDataValue::CombineAttributes(0x10001, 0x20003), 0x30000u);
}

TEST(DataValue, Validity)
{
    struct Case {
        const char* what;
        ZDataValue value;
        bool valid;
    };
    // A valid value has the real kind, is not NaN and has neither bit 28 nor bit 31 set. Infinity
    // and ordinary flags such as 0x10000 do not spoil it.
    const Case cases[] = {
        {"real", ZDataValue(1.0), true},
        {"infinite real", ZDataValue(Inf), true},
        {"selected real", ZDataValue(0x10000, 1.0), true},
        {"empty", ZDataValue(), false},
        {"imaginary", Imaginary(2.0), false},
        {"NaN real", ZDataValue(NaN), false},
        {"bit 28", WithHeader(0x10000001, 1.0), false},
        {"bit 31", WithHeader(0x80000001, 1.0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.IsValid(), c.valid) << c.what;

    // The stored 2.0 of an imaginary value is not handed out as if it were real.
    EXPECT_TRUE(std::isnan(Imaginary(2.0).ToDouble()));
    EXPECT_EQ(ZDataValue(3.0).ToDouble(), 3.0);
}

TEST(DataValue, ArithmeticAndFunctionRules)
{
    // The root of -4 is 2i: an imaginary value, header 3, that stores 2.0. The lambdas below
    // capture it by reference, so it must outlive the table.
    const ZDataValue i2 = ZDataValue::Sqrt(ZDataValue(-4.0));
    struct Case {
        const char* what;
        std::function<ZDataValue()> compute;
        std::uint32_t header;
        double number;
    };
    // The low header byte is the kind: 0 empty, 1 real, 3 imaginary. Flags of both operands are
    // joined when there is a result. Sums of imaginaries stay imaginary; products and quotients
    // turn real, so 2i * 2i is -4 and 2i / 2i is 1. Mixing real with imaginary gives an empty
    // value, even for a product. A function with no real answer gives an empty value holding NaN,
    // while an empty argument gives one holding 0.0, and in Pow an empty first argument decides
    // before an imaginary second.
    const Case cases[] = {
        {"2 * 3", [] { return ZDataValue(2.0) * ZDataValue(3.0); }, 1, 6.0},
        {"sqrt(-4)", [&] { return i2; }, 3, 2.0},
        {"2i * 2i", [&] { return i2 * i2; }, 1, -4.0},
        {"2i / 2i", [&] { return i2 / i2; }, 1, 1.0},
        {"2i + 2i", [&] { return i2 + i2; }, 3, 4.0},
        {"2i - 2i", [&] { return i2 - i2; }, 3, 0.0},
        {"2i + 1", [&] { return i2 + ZDataValue(1.0); }, 0, 0.0},
        {"1 * 2i", [&] { return ZDataValue(1.0) * i2; }, 0, 0.0},
        {"empty + 1", [] { return ZDataValue() + ZDataValue(1.0); }, 0, 0.0},
        {"2i + 1.0 (double)", [&] { return i2 + 1.0; }, 0, 0.0},
        {"empty * 2.0 (double)", [] { return ZDataValue() * 2.0; }, 0, 0.0},
        {"flags of both operands",
         [] { return ZDataValue(0x10000, 1.0) + ZDataValue(0x20000, 2.0); }, 0x30001, 3.0},
        {"left kind wins, flags of both",
         [] { return WithHeader(0x10002, 1.0) - ZDataValue(0x400, 2.0); }, 0x10402, -1.0},
        {"value + double keeps flags", [] { return ZDataValue(0x10000, 2.0) + 3.0; }, 0x10001, 5.0},
        {"double - value, written order", [] { return 1.0 - ZDataValue(0x20000, 3.0); }, 0x20001,
         -2.0},
        {"double / value", [] { return 1.0 / ZDataValue(4.0); }, 1, 0.25},
        {"division by zero is infinite and real", [] { return ZDataValue(1.0) / ZDataValue(0.0); },
         1, Inf},
        {"unary minus flips the sign of zero", [] { return -ZDataValue(0.0); }, 1, -0.0},
        {"unary minus of an imaginary", [&] { return -i2; }, 0, 0.0},
        {"sqrt of an imaginary", [&] { return ZDataValue::Sqrt(i2); }, 0, NaN},
        {"sqrt with the negative-root flag",
         [] { return ZDataValue::Sqrt(ZDataValue(ZDataValue::NegativeRootFlag, -9.0)); }, 0x803,
         -3.0},
        {"sqrt of 9", [] { return ZDataValue::Sqrt(ZDataValue(9.0)); }, 1, 3.0},
        {"sqrt of empty", [] { return ZDataValue::Sqrt(ZDataValue()); }, 0, 0.0},
        {"square of 3i", [] { return ZDataValue::Square(Imaginary(3.0)); }, 1, -9.0},
        {"square of 3", [] { return ZDataValue::Square(ZDataValue(0x10000, 3.0)); }, 0x10001, 9.0},
        {"pow(2, 10)", [] { return ZDataValue::Pow(ZDataValue(2.0), ZDataValue(10.0)); }, 1,
         1024.0},
        {"pow flags of both",
         [] { return ZDataValue::Pow(ZDataValue(0x10000, 2.0), ZDataValue(0x20000, 3.0)); },
         0x30001, 8.0},
        {"pow(value, double)", [] { return ZDataValue::Pow(ZDataValue(0x400, 3.0), 2.0); }, 0x401,
         9.0},
        {"pow(double, value)", [] { return ZDataValue::Pow(2.0, ZDataValue(0x400, 3.0)); }, 0x401,
         8.0},
        {"pow with an imaginary", [&] { return ZDataValue::Pow(i2, ZDataValue(2.0)); }, 0, NaN},
        {"pow with an empty before an imaginary", [&] { return ZDataValue::Pow(ZDataValue(), i2); },
         0, 0.0},
        {"mod(7, 3)", [] { return ZDataValue::Mod(ZDataValue(7.0), ZDataValue(3.0)); }, 1, 1.0},
        {"mod(-7, 3.0)", [] { return ZDataValue::Mod(ZDataValue(-7.0), 3.0); }, 1, -1.0},
        {"mod(7.5, value)", [] { return ZDataValue::Mod(7.5, ZDataValue(2.0)); }, 1, 1.5},
        {"mod of an imaginary", [&] { return ZDataValue::Mod(i2, 3.0); }, 0, NaN},
        {"cube(-2)", [] { return ZDataValue::Cube(ZDataValue(-2.0)); }, 1, -8.0},
        {"cube root(-8)", [] { return ZDataValue::CubeRoot(ZDataValue(-8.0)); }, 1, -2.0},
        {"cube root(27)", [] { return ZDataValue::CubeRoot(ZDataValue(27.0)); }, 1,
         std::pow(27.0, 1.0 / 3.0)},
        {"log(e)", [] { return ZDataValue::Log(ZDataValue(std::exp(1.0))); }, 1, 1.0},
        {"log(0) stays real", [] { return ZDataValue::Log(ZDataValue(0.0)); }, 1, -Inf},
        {"log of a negative", [] { return ZDataValue::Log(ZDataValue(-1.0)); }, 0, NaN},
        {"exp(0)", [] { return ZDataValue::Exp(ZDataValue(0x10000, 0.0)); }, 0x10001, 1.0},
        {"exp of an imaginary", [&] { return ZDataValue::Exp(i2); }, 0, NaN},
    };
    // Same compares exactly, which is why the cube root of 27 is expected as pow(27, 1/3) and not
    // as a literal 3.0. The cube root of -8 is -2, although pow with a negative base and that
    // exponent would give NaN.
    for (const Case& c : cases)
        EXPECT_TRUE(Same(c.compute(), c.header, c.number)) << c.what;

    EXPECT_TRUE(std::isnan(ZDataValue::Sqrt(i2).ToDouble()));
}

TEST(DataValue, CompoundAssignment)
{
    struct Case {
        const char* what;
        std::function<void(ZDataValue&)> apply;
        ZDataValue start;
        std::uint32_t header;
        double number;
    };
    // These differ from the binary operators when the kinds do not match. Adding an imaginary to a
    // real leaves the real as it was, where the binary form gives an empty value; an empty operand
    // on the right does empty the left side. A plain double on the right changes neither an
    // imaginary nor an empty value. For matching imaginaries the result turns real and keeps its
    // flags: 2i times 3i is -6, and 0x10003 becomes 0x10001.
    const Case cases[] = {
        {"+= real", [](ZDataValue& v) { v += ZDataValue(0x20000, 2.0); }, ZDataValue(0x10000, 1.0),
         0x30001, 3.0},
        {"+= empty empties", [](ZDataValue& v) { v += ZDataValue(); }, ZDataValue(0x10000, 1.0), 0,
         0.0},
        {"+= imaginary leaves a real", [](ZDataValue& v) { v += Imaginary(2.0); }, ZDataValue(1.0),
         1, 1.0},
        {"empty += real stays empty", [](ZDataValue& v) { v += ZDataValue(2.0); }, ZDataValue(), 0,
         0.0},
        {"-= real", [](ZDataValue& v) { v -= ZDataValue(2.0); }, ZDataValue(1.0), 1, -1.0},
        {"i *= i", [](ZDataValue& v) { v *= Imaginary(3.0); }, WithHeader(0x10003, 2.0), 0x10001,
         -6.0},
        {"i /= i", [](ZDataValue& v) { v /= Imaginary(4.0); }, Imaginary(2.0), 1, 0.5},
        {"*= empty empties", [](ZDataValue& v) { v *= ZDataValue(); }, ZDataValue(3.0), 0, 0.0},
        {"/= real", [](ZDataValue& v) { v /= ZDataValue(4.0); }, ZDataValue(1.0), 1, 0.25},
        {"+= double keeps the header", [](ZDataValue& v) { v += 1.0; }, ZDataValue(0x10000, 1.0),
         0x10001, 2.0},
        {"*= double", [](ZDataValue& v) { v *= 3.0; }, ZDataValue(2.0), 1, 6.0},
        {"-= double on an imaginary does nothing", [](ZDataValue& v) { v -= 1.0; }, Imaginary(2.0),
         3, 2.0},
        {"/= double on an empty does nothing", [](ZDataValue& v) { v /= 2.0; },
         WithHeader(0x10000, 8.0), 0x10000, 8.0},
    };
    for (const Case& c : cases) {
        // Works on a copy, since the table is constant and apply changes its argument.
        ZDataValue v = c.start;
        c.apply(v);
        EXPECT_TRUE(Same(v, c.header, c.number)) << c.what;
    }
}

TEST(DataValue, ComparisonsAndTheirValueForms)
{
    struct Case {
        const char* what;
        ZDataValue a;
        ZDataValue b;
        bool eq, ne, lt, gt, le, ge;
    };
    // Differences below 1e-9 count as equal, and a difference of exactly 1e-9 does not. The
    // operator != is not the opposite of ==: a real against an imaginary, or an empty against an
    // imaginary, answers false to all six. Two imaginaries are unequal even with the same number,
    // and two empties are equal. Code that needs "not equal" must pick the form whose answer for
    // mixed kinds it wants.
    const Case cases[] = {
        {"within the tolerance", ZDataValue(1.0), ZDataValue(1.0 + 5e-10), true, false, false,
         false, true, true},
        {"tolerance must exceed the difference", ZDataValue(0.0), ZDataValue(1e-9), false, true,
         true, false, true, false},
        {"greater", ZDataValue(2.0), ZDataValue(1.0), false, true, false, true, false, true},
        {"two empties", ZDataValue(), ZDataValue(), true, false, false, false, true, true},
        {"empty against real", ZDataValue(), ZDataValue(1.0), false, true, false, false, false,
         false},
        {"real against imaginary", ZDataValue(2.0), Imaginary(2.0), false, false, false, false,
         false, false},
        {"empty against imaginary", ZDataValue(), Imaginary(2.0), false, false, false, false, false,
         false},
        {"two imaginaries", Imaginary(2.0), Imaginary(2.0), false, true, false, false, false,
         false},
        {"unusable bit 28", WithHeader(0x10000001, 1.0), ZDataValue(1.0), false, true, false, false,
         false, false},
        {"NaN", ZDataValue(NaN), ZDataValue(NaN), false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        // All six are checked on their own because, for values that are not valid reals, none can
        // be derived from another.
        EXPECT_EQ(c.a == c.b, c.eq) << c.what;
        EXPECT_EQ(c.a != c.b, c.ne) << c.what;
        EXPECT_EQ(c.a < c.b, c.lt) << c.what;
        EXPECT_EQ(c.a > c.b, c.gt) << c.what;
        EXPECT_EQ(c.a <= c.b, c.le) << c.what;
        EXPECT_EQ(c.a >= c.b, c.ge) << c.what;

        // The value forms give the same answers as real values carrying both operands' flags.
        const std::uint32_t header = ZDataValue::CombineAttributes(c.a.header, c.b.header) | 1;
        const auto truth = [](bool b) { return b ? 1.0 : 0.0; };
        EXPECT_TRUE(Same(ZDataValue::EqualTo(c.a, c.b), header, truth(c.eq))) << c.what;
        EXPECT_TRUE(Same(ZDataValue::NotEqualTo(c.a, c.b), header, truth(c.ne))) << c.what;
        EXPECT_TRUE(Same(ZDataValue::LessThan(c.a, c.b), header, truth(c.lt))) << c.what;
        EXPECT_TRUE(Same(ZDataValue::GreaterThan(c.a, c.b), header, truth(c.gt))) << c.what;
        EXPECT_TRUE(Same(ZDataValue::LessOrEqualTo(c.a, c.b), header, truth(c.le))) << c.what;
        EXPECT_TRUE(Same(ZDataValue::GreaterOrEqualTo(c.a, c.b), header, truth(c.ge))) << c.what;
    }

    // The comparison answers 0.0, but the result inherits bit 28 and is itself not valid. A caller
    // can thus tell "false" from "could not be compared".
    const ZDataValue unusable = ZDataValue::EqualTo(WithHeader(0x10000001, 1.0), ZDataValue(1.0));
    EXPECT_TRUE(Same(unusable, 0x10000001, 0.0));
    EXPECT_FALSE(unusable.IsValid());
}

TEST(DataValue, LogicTreatsNaNAsTrue)
{
    struct Case {
        const char* what;
        ZDataValue result;
        std::uint32_t header;
        double number;
    };
    // Whatever is not zero counts as true, so -2 and NaN both do: NaN and 1 gives 1, 1 xor NaN
    // gives 0. Results are real with the flags of both operands. An empty operand makes the result
    // empty with 0.0, an imaginary one makes it empty with NaN, as in the functions above.
    const Case cases[] = {
        {"not NaN", ZDataValue::LogicalNot(ZDataValue(NaN)), 1, 0.0},
        {"not 0", ZDataValue::LogicalNot(ZDataValue(0x10000, 0.0)), 0x10001, 1.0},
        {"NaN and 1", ZDataValue::LogicalAnd(ZDataValue(NaN), ZDataValue(1.0)), 1, 1.0},
        {"1 and 0", ZDataValue::LogicalAnd(ZDataValue(1.0), ZDataValue(0.0)), 1, 0.0},
        {"0 or 0", ZDataValue::LogicalOr(ZDataValue(0.0), ZDataValue(0.0)), 1, 0.0},
        {"0 or -2", ZDataValue::LogicalOr(ZDataValue(0x10000, 0.0), ZDataValue(0x20000, -2.0)),
         0x30001, 1.0},
        {"1 xor NaN", ZDataValue::LogicalXor(ZDataValue(1.0), ZDataValue(NaN)), 1, 0.0},
        {"1 xor 0", ZDataValue::LogicalXor(ZDataValue(1.0), ZDataValue(0.0)), 1, 1.0},
        {"and with an empty", ZDataValue::LogicalAnd(ZDataValue(1.0), ZDataValue()), 0, 0.0},
        {"or with an imaginary", ZDataValue::LogicalOr(ZDataValue(1.0), Imaginary(1.0)), 0, NaN},
        {"not of an imaginary", ZDataValue::LogicalNot(Imaginary(1.0)), 0, NaN},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Same(c.result, c.header, c.number)) << c.what;
}

TEST(DataValue, NumericUtilities)
{
    // Equal numbers compare equal whatever the tolerance, infinities of one sign too (their
    // difference is NaN); a walk that advances the cursors equal to the value it took must see
    // the cursor it took the value from among them.
    const struct {
        double a;
        double b;
        double tolerance;
        // The result is 0 for equal, -1 when a is clearly smaller, and 1 for the rest, including a
        // NaN on either side. NaN against 1 and 1 against NaN both give 1, so with NaNs in the
        // data this is no consistent order for sorting.
        int result;
    } comparisons[] = {
        {1.0, 1.0 + 5e-10, 1e-9, 0}, {0.0, 1e-9, 1e-9, -1}, {2.0, 1.0, 1e-9, 1},
        {NaN, 1.0, 1e-9, 1},         {1.0, NaN, 1e-9, 1},   {NaN, NaN, 1e-9, 1},
        {Inf, Inf, 1e-9, 0},         {-Inf, -Inf, 1e-9, 0}, {Inf, -Inf, 1e-9, 1},
        {-Inf, Inf, 1e-9, -1},       {1.0, Inf, 1e-9, -1},  {1e308, -1e308, 1e-9, 1},
        {-1e308, 1e308, 1e-9, -1},   {2.0, 2.0, 0.0, 0},    {2.0, 2.0, NaN, 0},
        {2.0, 2.0 + 1e-15, 0.0, -1},
    };
    // Among the rows, 1e308 against -1e308 has a difference that overflows to infinity and must
    // still give 1. Equal numbers must give 0 even with a tolerance of zero or NaN, where no
    // difference could be smaller than the tolerance.
    for (const auto& c : comparisons)
        EXPECT_EQ(FuzzyCompare(c.a, c.b, c.tolerance), c.result)
            << c.a << " against " << c.b << " within " << c.tolerance;
    // The operators follow the same rule, so equal infinities are equal and neither greater nor
    // unequal.
    EXPECT_TRUE(ZDataValue(Inf) == ZDataValue(Inf));
    EXPECT_FALSE(ZDataValue(Inf) > ZDataValue(Inf));
    EXPECT_FALSE(ZDataValue(-Inf) != ZDataValue(-Inf));
    EXPECT_TRUE(ZDataValue(-Inf) < ZDataValue(Inf));
    EXPECT_TRUE(AlmostEqual(1.0, 1.05, 0.1));
    // In binary, 1.1 - 1.0 is not exactly 0.1. The tolerance is cut by 1e-12 so that the answer
    // does not hang on that rounding.
    EXPECT_FALSE(AlmostEqual(1.0, 1.1, 0.1 - 1e-12));

    struct Places {
        double x;
        int places;
    };
    // Digits are counted within 15 significant ones and at most 15 places. So 123.456 has 3 and
    // 1e-15 has 15, while 1e-16 is too small to count and gives 0. NaN, infinity and huge numbers
    // give 0 as well.
    const Places places[] = {
        {0.1, 1},
        {123.456, 3},
        {2.0, 0},
        {0.125, 3},
        {-0.25, 2},
        {1e-15, 15},
        {1e-16, 0},
        {NaN, 0},
        {Inf, 0},
        {1e300, 0},
        // 16 integer digits use up all 15 significant digits, so the half is not counted.
        {2251799813685248.5, 0},
    };
    for (const Places& p : places)
        EXPECT_EQ(GetDecimalPlaceCount(p.x), p.places) << p.x;

    // Measures the distance to the nearest integer on either side: 2.9999 is 0.0001 below 3 and
    // -3.0004 is 0.0004 beyond -3, both within 0.001. The last number is 0.5 away from both
    // neighbours.
    EXPECT_TRUE(IsNearInteger(2.9999, 0.001));
    EXPECT_TRUE(IsNearInteger(-3.0004, 0.001));
    EXPECT_FALSE(IsNearInteger(2.5, 0.1));

    // The largest double of either sign is finite, yet it is not usable as a number. That is where
    // IsUsableNumber and IsNotFinite part, so one cannot stand in for the negation of the other.
    const double largest = std::numeric_limits<double>::max();
    EXPECT_TRUE(IsUsableNumber(1.0));
    EXPECT_FALSE(IsUsableNumber(largest));
    EXPECT_FALSE(IsUsableNumber(-largest));
    EXPECT_FALSE(IsUsableNumber(Inf));
    EXPECT_FALSE(IsUsableNumber(NaN));
    EXPECT_TRUE(IsNotFinite(-Inf));
    EXPECT_TRUE(IsNotFinite(NaN));
    EXPECT_FALSE(IsNotFinite(largest));
    EXPECT_TRUE(IsNaN(NaN));
}

TEST(DataValue, SaveWritesNumbersThatReadBackExactly)
{
    QDomDocument document;
    // Picked to break a text form with too few digits or a special case: 0.1 + 0.2 needs 17
    // significant digits, 5e-324 is the smallest positive double, -0.0 must keep its sign, and the
    // infinities need a text that reads back.
    const double numbers[] = {M_PI,   0.1 + 0.2, 1234567.0,   0.123456789,  1.0 / 3.0,
                              5e-324, 1e300,     -0.0,        -2.5e-7,      Inf,
                              -Inf,   0.0,       123456789.0, 6.02214076e23};
    for (double x : numbers) {
        QDomElement element = document.createElement(QStringLiteral("V"));
        // The flag shows that the whole header is saved, in decimal: 0x10000 and the real kind 1
        // make 65537.
        ZDataValue(0x10000, x).Save(element);
        EXPECT_EQ(element.attribute(QStringLiteral("Attribute")), QStringLiteral("65537"));
        ZDataValue loaded;
        loaded.Load(element);
        EXPECT_TRUE(Same(loaded, 0x10001, x)) << element.attribute(QStringLiteral("Value"));
    }

    QDomElement element = document.createElement(QStringLiteral("V"));
    // Sixteen digits are enough for this number to read back exactly, and no more are written.
    ZDataValue(M_PI).Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("Value")), QStringLiteral("3.141592653589793"));
    EXPECT_EQ(element.attribute(QStringLiteral("Attribute")), QStringLiteral("1"));

    // Saves over the same element, so the earlier texts are replaced. NaN has to come back as a
    // real holding NaN, not as an empty value.
    ZDataValue(NaN).Save(element);
    ZDataValue loaded;
    loaded.Load(element);
    EXPECT_TRUE(Same(loaded, 1, NaN));
}

TEST(DataValue, LoadReadsOlderShortFormsAndMissingAttributes)
{
    QDomDocument document;
    struct Case {
        const char* value;     // nullptr: attribute absent
        const char* attribute; // nullptr: attribute absent
        std::uint32_t header;
        double number;
    };
    // The older texts have six digits, so 1.23457e+06 reads as 1234570 and the digits lost at
    // saving stay lost. The number and the header are read independently: without an "Attribute"
    // the value is empty but still holds 2.5. A header of 3 makes the loaded value imaginary.
    const Case cases[] = {
        {"3.14159", "1", 1, 3.14159}, {"1.23457e+06", "65537", 0x10001, 1234570.0},
        {"2.5", nullptr, 0, 2.5}, // no "Attribute": the value is empty
        {nullptr, "1", 1, 0.0},   // no "Value"
        {"abc", "x1", 0, 0.0},    // unreadable texts read as 0
        {"7", "3", 3, 7.0},       // the header is taken as stored
    };
    for (const Case& c : cases) {
        QDomElement element = document.createElement(QStringLiteral("V"));
        // Sets the attribute just when the row has a text, because a missing attribute is a case
        // of its own, separate from an unreadable one.
        if (c.value)
            element.setAttribute(QStringLiteral("Value"), QString::fromLatin1(c.value));
        if (c.attribute)
            element.setAttribute(QStringLiteral("Attribute"), QString::fromLatin1(c.attribute));
        // Starts as a real 9.0, so a header or number left over from before the load would show.
        // Missing attributes have to reset their part to 0.
        ZDataValue v(9.0);
        v.Load(element);
        EXPECT_TRUE(Same(v, c.header, c.number)) << (c.value ? c.value : "(none)");
    }
}
