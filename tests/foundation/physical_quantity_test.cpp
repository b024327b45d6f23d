// Quantities with units: construction, validity, XML and text forms, and the rate and duration
// conversions.
#include "foundation/physical_quantity.h"
#include "foundation/unit_codes.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace UnitCode;

// The members of a value are packed, so the checks read them by value (unary plus) instead of
// binding references to them.

TEST(PhysicalQuantity, ConstructionAndValidity)
{
    // IsValid asks for more than the flag: the header of an empty value is 0, which marks no
    // number, so the value is invalid although its flag is set.
    const ZPhysicalQuantity empty;
    EXPECT_EQ(+empty.header, 0u);
    EXPECT_EQ(empty.Units(), 0);
    EXPECT_TRUE(empty.ValidFlag());
    EXPECT_FALSE(empty.IsValid()); // an empty value is never valid

    const ZPhysicalQuantity fromInt(3, Seconds);
    EXPECT_EQ(+fromInt.header, 1u);
    EXPECT_EQ(+fromInt.number, 3.0);
    EXPECT_TRUE(fromInt.IsValid());

    // Building the quantity keeps the flag bit 0x10000 and has the bit of a real number set beside
    // it, which gives 0x10001.
    ZPhysicalQuantity flagged(ZDataValue(0x10000, 2.0), Hertz);
    EXPECT_EQ(+flagged.header, 0x10001u);
    flagged.SetValidFlag(false);
    EXPECT_FALSE(flagged.IsValid());
    const ZPhysicalQuantity copy(flagged);
    EXPECT_FALSE(copy.ValidFlag());
    EXPECT_EQ(copy.Units(), Hertz);
}

TEST(PhysicalQuantity, SaveKeepsEveryDigitAndLoadKeepsTheValidFlag)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Q"));
    SamplingRate(0.123456789, Seconds).Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("Attribute")), QStringLiteral("1"));
    EXPECT_EQ(element.attribute(QStringLiteral("Units")), QStringLiteral("256"));

    SamplingRate loaded;
    loaded.SetValidFlag(false);
    loaded.Load(element);
    // Compared exactly: the six decimals of ToText would come back as 0.123457 and fail here.
    EXPECT_EQ(+loaded.number, 0.123456789);
    EXPECT_EQ(loaded.Units(), Seconds);
    EXPECT_FALSE(loaded.ValidFlag());

    // A device's period survives a save and load as the same rate.
    const SamplingRate device(1.0 / 30.0, Seconds);
    device.Save(element);
    SamplingRate reloaded;
    reloaded.Load(element);
    EXPECT_TRUE(SamplingRate::IsEqual(device, reloaded));

    QDomElement withoutUnits = document.createElement(QStringLiteral("Q"));
    withoutUnits.setAttribute(QStringLiteral("Value"), QStringLiteral("2"));
    withoutUnits.setAttribute(QStringLiteral("Attribute"), QStringLiteral("1"));
    loaded.Load(withoutUnits);
    // The object still held Seconds from the load before; a missing Units attribute sets the unit
    // to 0 instead of keeping the old one.
    EXPECT_EQ(loaded.Units(), 0);
    EXPECT_EQ(+loaded.number, 2.0);
}

TEST(PhysicalQuantity, TextForms)
{
    ZDataValue imaginary(4.0);
    imaginary.header = ZDataValue::KindImaginary;
    struct Case {
        ZPhysicalQuantity quantity;
        const char* text;
        const char* debug;
    };
    // ToText writes six decimals and DebugText up to six significant digits, so 1.5 gives
    // "1.500000" and "1.5". DebugText prints the unit code as an unsigned number, which turns the
    // -1 of NoUnit into 4294967295.
    const Case cases[] = {
        {ZPhysicalQuantity(1.5, Seconds), "1.500000 Seconds", "{Value: 1.5, Units: 256}"},
        {ZPhysicalQuantity(0.123456789, Hertz), "0.123457 Hertz", "{Value: 0.123457, Units: 7936}"},
        {ZPhysicalQuantity(imaginary, 1285), "nan ***Bad value***", "{Value: nan, Units: 1285}"},
        {ZPhysicalQuantity(2, NoUnit), "2.000000 None", "{Value: 2, Units: 4294967295}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.quantity.ToText(), QString::fromLatin1(c.text));
        EXPECT_EQ(c.quantity.DebugText(), QString::fromLatin1(c.debug));
    }

    const SamplingRate rate(2.5, Hertz);
    // Called through a base reference to show that the form with "UnitType" is chosen by the
    // object's real type.
    const ZPhysicalQuantity& asQuantity = rate;
    EXPECT_EQ(asQuantity.DebugText(), QStringLiteral("{Value: 2.5, UnitType: 7936}"));
}

TEST(SamplingRate, Conversions)
{
    struct Case {
        double x;
        std::int32_t from;
        std::int32_t to;
        bool converts;
        double expected;
    };
    // A period scales to another period and takes the reciprocal to reach a frequency: 250 ms is
    // 0.25 s, so 1 / 0.25 = 4 Hz. The way back is the same: 2 kHz is 2000 Hz, so 1 / 2000 = 0.0005
    // s. A refused pair has 0 in the last column, which the loop does not read.
    const Case cases[] = {
        {0.01, Seconds, Hertz, true, 100.0},
        {100.0, Hertz, Seconds, true, 0.01},
        {2.0, KiloHertz, Seconds, true, 0.0005},
        // 1 / (5 × 0.000001) lands just above 200000.
        {5.0, Microseconds, Hertz, true, std::nextafter(200000.0, 1e9)},
        {200000.0, Hertz, Microseconds, true, 5.0},
        {1.0, Days, Seconds, true, 86400.0},
        {90.0, Minutes, Seconds, true, 5400.0},
        {5400.0, Seconds, Hours, true, 1.5},
        {3.0, MegaHertz, Hertz, true, 3000000.0},
        {250.0, Milliseconds, Hertz, true, 4.0},
        {1.0, Minutes, Hours, false, 0}, // no chaining through seconds
        {1.0, Milliseconds, Minutes, false, 0},
        {1.0, Hertz, Milliseconds, false, 0},
        {1.0, 1280, 1281, false, 0},
    };
    for (const Case& c : cases) {
        // The extra header bit 0x10000 lets the loop tell a conversion, which rewrites the header
        // to 1, from a refusal, which must leave it alone.
        SamplingRate rate(ZDataValue(0x10000, c.x), c.from);
        EXPECT_EQ(rate.CanConvertTo(c.to), c.converts) << c.from << " to " << c.to;
        EXPECT_EQ(rate.ConvertToUnit(c.to), c.converts) << c.from << " to " << c.to;
        if (c.converts) {
            EXPECT_EQ(+rate.number, c.expected) << c.x << " " << c.from << " to " << c.to;
            EXPECT_EQ(+rate.header, 1u); // the selected flag is dropped
            EXPECT_EQ(rate.Units(), c.to);
        } else {
            EXPECT_EQ(+rate.number, c.x);
            EXPECT_EQ(+rate.header, 0x10001u);
            EXPECT_EQ(rate.Units(), c.from);
        }
    }
}

TEST(SamplingRate, ConversionMakesAPlainValidRealValue)
{
    // An empty value counts as 0, and 1 / 0.0 is infinity in floating point. The conversion still
    // succeeds, and it sets both the header and the valid flag anew, so the result is valid even
    // though the source was not.
    SamplingRate empty(ZDataValue(), Seconds);
    empty.SetValidFlag(false);
    ASSERT_TRUE(empty.ConvertToUnit(Hertz));
    EXPECT_EQ(+empty.header, 1u);
    EXPECT_EQ(+empty.number, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(empty.IsValid());

    EXPECT_EQ(+SamplingRate(0.5, Seconds).AsFrequency().number, 2.0);
    EXPECT_EQ(+SamplingRate(4.0, Hertz).AsPeriod().number, 0.25);
    const SamplingRate length = SamplingRate(3.0, 1280).AsPeriod();
    EXPECT_EQ(length.Units(), 1280);
    EXPECT_EQ(+length.number, 3.0);
}

TEST(SamplingRate, IsEqualComparesPeriodsInSeconds)
{
    struct Case {
        SamplingRate a;
        SamplingRate b;
        bool equal;
    };
    // The two sides are compared without a tolerance: 1 / 10 Hz gives the same double as 0.1 s,
    // while a difference of 0.0000000001 s already counts. A unit with no period form is compared
    // by its bare number, so 3 in unit 1280 equals 3 s.
    const Case cases[] = {
        {SamplingRate(0.1, Seconds), SamplingRate(10.0, Hertz), true},
        {SamplingRate(0.1, Seconds), SamplingRate(0.1000000001, Seconds), false},
        {SamplingRate(100.0, Milliseconds), SamplingRate(10.0, Hertz), true},
        {SamplingRate(1.0, Minutes), SamplingRate(60.0, Seconds), true},
        {SamplingRate(3.0, 1280), SamplingRate(3.0, 1280), true}, // compared in their own unit
        {SamplingRate(3.0, 1280), SamplingRate(3.0, Seconds), true},
        {SamplingRate(1.0, Hertz), SamplingRate(2.0, Hertz), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SamplingRate::IsEqual(c.a, c.b), c.equal)
            << c.a.DebugText() << " " << c.b.DebugText();
}

TEST(Duration, Conversions)
{
    // Minutes do not convert to Hours directly, but the same value gets there in two calls: 90 ×
    // 60 = 5400 s, then 5400 / 3600 = 1.5 h. The refused call must leave the unit alone for this
    // to work.
    ZDuration duration(90.0, Minutes);
    EXPECT_FALSE(duration.ConvertToUnit(Hours));
    EXPECT_EQ(duration.Units(), Minutes);
    ASSERT_TRUE(duration.ConvertToUnit(Seconds));
    EXPECT_EQ(+duration.number, 5400.0);
    ASSERT_TRUE(duration.ConvertToUnit(Hours));
    EXPECT_EQ(+duration.number, 1.5);

    struct Case {
        std::int32_t from;
        std::int32_t to;
        bool converts;
    };
    // Days convert to seconds for a SamplingRate but not for a duration, and milliseconds have no
    // direct way to microseconds.
    const Case cases[] = {
        {Seconds, Milliseconds, true}, {Seconds, Microseconds, true},
        {Milliseconds, Seconds, true}, {Microseconds, Seconds, true},
        {Days, Seconds, false},        {Seconds, Days, false},
        {Seconds, Hertz, false},       {Milliseconds, Microseconds, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZDuration(1.0, c.from).CanConvertTo(c.to), c.converts) << c.from << " " << c.to;

    ZDuration ms(250.0, Milliseconds);
    ASSERT_TRUE(ms.ConvertToUnit(Seconds));
    EXPECT_EQ(+ms.number, 0.25);
}
