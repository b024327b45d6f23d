// Unit codes: groups, convertibility and the English names.
#include "foundation/unit_codes.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

TEST(UnitCodes, Convertibility)
{
    struct Case {
        std::int32_t a;
        std::int32_t b;
        bool sameGroup;
        bool convertible;
    };
    const Case cases[] = {
        {256, 7937, false, true},       // a period and a frequency
        {7936, 259, false, true},       // either order
        {256, 1280, false, false},      // time and length
        {0x8000, 0x8000, false, false}, // user-defined units convert with nothing
        {0x8001, 0x8002, false, false},
        {-1, -1, false, false},
        {1281, 1286, true, true},
        {0, 0, true, true},
        {0x0105, 256, true, true},
        {-1, 0xFF00, false, false}, // negative codes belong to no group
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnitsInSameGroup(c.a, c.b), c.sameGroup) << c.a << ", " << c.b;
        EXPECT_EQ(UnitsAreConvertible(c.a, c.b), c.convertible) << c.a << ", " << c.b;
    }
}

TEST(UnitCodes, GroupsAndUserDefinedCodes)
{
    EXPECT_EQ(UnitGroupOf(0x80FF), -1);
    EXPECT_EQ(UnitGroupOf(0x8000), -1);
    EXPECT_EQ(UnitGroupOf(0x0105), 0x0100);
    EXPECT_EQ(UnitGroupOf(7939), 0x1F00);
    EXPECT_EQ(UnitGroupOf(-1), 0xFF00); // -1 is not user-defined
    EXPECT_TRUE(IsUserDefinedUnit(0x80FF));
    EXPECT_FALSE(IsUserDefinedUnit(0x8100));
    EXPECT_FALSE(IsUserDefinedUnit(-1));
}

TEST(UnitCodes, EnglishNames)
{
    struct Case {
        std::int32_t code;
        const char* name;
    };
    const Case cases[] = {
        {-1, "None"},
        {0, "Unitless"},
        {256, "Seconds"},
        {261, "Days"},
        {1280, "m"},
        {1288, "nm"},
        {1537, "lbs"},
        {2049, "grav"},
        {2308, "knots"},
        {2561, "Deg"},
        {3073, "Degps2"},
        {7936, "Hertz"},
        {7939, "GigaHertz"},
        {1285, "***Bad value***"},
        {262, "***Bad value***"},
        {0x8000, "***Bad value***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnitCodeEnglishName(c.code), QString::fromLatin1(c.name)) << c.code;
}
