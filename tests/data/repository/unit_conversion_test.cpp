// Unit conversion through the unit table: scales and offsets relative to a group's base unit,
// and the cases in which nothing is converted.
#include "data/repository/unit_conversion.h"

#include "foundation/data_value.h"
#include "tests/support/data/test_units.h"

#include <gtest/gtest.h>

// Drives ZUnitConversion with the units that TestUnits::Install sets up before each test. A
// conversion is given a from unit and a to unit, and then changes a ZDataValue in place, forwards
// with Convert and back with ConvertBack. Setting a unit returns 0 when it is accepted and 2 when
// the pair cannot be converted; after a 2 the conversion is inactive and values must pass through
// unchanged.
class UnitConversion : public ::testing::Test {
protected:
    void SetUp() override { TestUnits::Install(); }
};

TEST_F(UnitConversion, ConvertsThroughTheBaseUnitBothWays)
{
    struct Case {
        int from, to;
        double value, expected;
    };
    // The second row has the base unit on neither side, so both steps count: 212 Fahrenheit is 100
    // in the base unit, and adding 273.15 gives 373.15 Kelvin.
    const Case cases[] = {
        {TestUnits::Celsius, TestUnits::Fahrenheit, 100.0, 212.0},
        {TestUnits::Fahrenheit, TestUnits::Kelvin, 212.0, 373.15},
        {TestUnits::Minutes, TestUnits::Milliseconds, 2.0, 120000.0},
        {TestUnits::Seconds, TestUnits::Minutes, 90.0, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ZUnitConversion conversion;
        ASSERT_EQ(conversion.SetFromUnit(c.from), 0);
        ASSERT_EQ(conversion.SetToUnit(c.to), 0);
        EXPECT_TRUE(conversion.IsActive());
        // The flag is set so that the header check below can show that only the number changes.
        ZDataValue value(ZDataValue::SelectedFlag, c.value);
        conversion.Convert(value);
        EXPECT_NEAR(value.ToDouble(), c.expected, 1e-9);
        EXPECT_EQ(value.header, ZDataValue::SelectedFlag | ZDataValue::KindReal)
            << "attributes stay";
        conversion.ConvertBack(value);
        EXPECT_NEAR(value.ToDouble(), c.value, 1e-9);
    }
}

TEST_F(UnitConversion, ConvertsNothingUntilTwoDifferentUnitsOfOneGroupAreSet)
{
    ZUnitConversion fresh;
    // The three inactive conversions below share this value, so a change made by one of them also
    // fails the checks after it.
    ZDataValue value(5.0);
    fresh.Convert(value);
    EXPECT_EQ(value.ToDouble(), 5.0);

    ZUnitConversion one;
    EXPECT_EQ(one.SetFromUnit(TestUnits::Fahrenheit), 0);
    EXPECT_EQ(one.GetToUnit(), TestUnits::Fahrenheit) << "one unit set sets both";
    EXPECT_FALSE(one.IsActive());
    one.Convert(value);
    EXPECT_EQ(value.ToDouble(), 5.0) << "equal units leave the value, whatever their scale";

    ZUnitConversion groups;
    groups.SetFromUnit(TestUnits::Celsius);
    EXPECT_EQ(groups.SetToUnit(TestUnits::Seconds), 2);
    EXPECT_FALSE(groups.IsActive());
    groups.Convert(value);
    EXPECT_EQ(value.ToDouble(), 5.0);
    // The refused unit was kept, so setting it again returns 0 although the pair still does not
    // convert; IsActive tells the state, not this result.
    EXPECT_EQ(groups.SetToUnit(TestUnits::Seconds), 0) << "an unchanged unit is not recomputed";

    ZUnitConversion active;
    active.SetFromUnit(TestUnits::Celsius);
    active.SetToUnit(TestUnits::Fahrenheit);
    // This conversion is active, so only the kind of the value can hold it back: a real 3.0 would
    // become 37.4.
    ZDataValue empty;
    active.Convert(empty);
    EXPECT_TRUE(empty.IsEmpty());
    ZDataValue imaginary;
    imaginary.header = ZDataValue::KindImaginary;
    imaginary.number = 3.0;
    active.Convert(imaginary);
    const double number = imaginary.number; // a packed member is read by value
    EXPECT_EQ(number, 3.0);
}

TEST_F(UnitConversion, AUnitWithoutUsableScaleIsRefusedInsteadOfGivingInfinity)
{
    for (const bool unscaledIsSource : {true, false}) {
        SCOPED_TRACE(unscaledIsSource ? "from the unscaled unit" : "to the unscaled unit");
        ZUnitConversion conversion;
        const int first = unscaledIsSource ? TestUnits::UnscaledTemperature : TestUnits::Celsius;
        const int second = unscaledIsSource ? TestUnits::Celsius : TestUnits::UnscaledTemperature;
        // A unit without a usable scale is accepted while it stands alone, since both sides are
        // then equal; the refusal comes with the second unit.
        ASSERT_EQ(conversion.SetFromUnit(first), 0);
        EXPECT_EQ(conversion.SetToUnit(second), 2);
        EXPECT_FALSE(conversion.IsActive());
        ZDataValue value(21.5);
        conversion.Convert(value);
        conversion.ConvertBack(value);
        EXPECT_EQ(value.ToDouble(), 21.5);
        // The half steps divide by the scales whatever the state: they must have stayed 1.
        conversion.FromUnitToBase(value);
        conversion.ToUnitToBase(value);
        EXPECT_EQ(value.ToDouble(), 21.5);
    }
}

TEST_F(UnitConversion, AUnitTheTableDoesNotHoldConvertsWithScaleOne)
{
    ZUnitConversion conversion;
    conversion.SetFromUnit(TestUnits::Fahrenheit);
    // An id missing from the table is no error: (212 - 32) / 1.8 gives 100, and scale one leaves
    // it so.
    ASSERT_EQ(conversion.SetToUnit(TestUnits::Celsius + 40), 0);
    EXPECT_TRUE(conversion.IsActive());
    ZDataValue value(212.0);
    conversion.Convert(value);
    EXPECT_NEAR(value.ToDouble(), 100.0, 1e-9) << "the unknown unit is the base unit itself";
}
