// Questions about the catalogue's content: tags, unit codes, unit choices, default units,
// conversions and generic measurements.
#include "datasheets/datasheet_catalog.h"
#include "tests/datasheets/catalog_fixture.h"

#include <gtest/gtest.h>

using TestSupport::CatalogFixture;

namespace {

// A unit's code is its group ID times 256 plus its own ID: F, unit 1 of group 2, is 0x201. Unit 4
// has no scale, unit 5 has scale 0, and group 3 has two units numbered 1; the tests below use
// these as edge cases. Group 2 names a default but no US default, group 3 neither, group 4 both.
const QByteArray kUnits =
    "<Units>"
    "<UnitGroup ID=\"2\" Tag=\"Temperature\" Default=\"K\">"
    "<Unit ID=\"0\" Tag=\"C\" Scale=\"1\" Offset=\"0\"/>"
    "<Unit ID=\"1\" Tag=\"F\" Scale=\"1.8\" Offset=\"32\"/>"
    "<Unit ID=\"2\" Tag=\"K\" Scale=\"1\" Offset=\"273.15\"/>"
    "<Unit ID=\"3\" Tag=\"R\" Scale=\"1.8\" Offset=\"491.67\"/>"
    "<Unit ID=\"4\" Tag=\"nothing\"/>"
    "<Unit ID=\"5\" Tag=\"zero\" Scale=\"0\"/>"
    "<Group Tag=\"Lab\" Units=\"F,C\"/>"
    "<Group Tag=\"Pick\" Default=\"C\"/>"
    "<Group Tag=\"Pick\" Locale=\"deu,enu\" Default=\"R\" Units=\"R,K\"/>"
    "<Group Tag=\"Pick\" Locale=\"fra\" Default=\"F\"/>"
    "<Group Tag=\"Regional\" Default=\"C\"/>"
    "<Group Tag=\"Regional\" Locale=\"usc\" Default=\"F\"/>"
    "</UnitGroup>"
    "<UnitGroup ID=\"3\" Tag=\"Plain\">"
    "<Unit ID=\"0\" Tag=\"p0\"/><Unit ID=\"1\" Tag=\"p1\"/><Unit ID=\"1\" Tag=\"C\"/>"
    "</UnitGroup>"
    "<UnitGroup ID=\"4\" Tag=\"Mixed\" Default=\"m1\" USDefault=\"m2\">"
    "<Unit ID=\"0\" Tag=\"m0\"/><Unit ID=\"1\" Tag=\"m1\"/><Unit ID=\"2\" Tag=\"m2\"/>"
    "</UnitGroup>"
    "</Units>";

// Two sensors share ID 10, one has no ID, and sensor 11 has neither measurements nor a list name.
// Measurement 5 names a unit that no group contains. The order counts, because look-ups by ID
// begin with the first match.
const QByteArray kSensors =
    "<Sensors>"
    "<Sensor ID=\"10\" Tag=\"first\" ListNameTag=\"firstList\">"
    "<Measurement ID=\"1\" NameTag=\"one\" UnitType=\"F\"/>"
    "<Measurement ID=\"2\" NameTag=\"plain\" UnitType=\"p1\"/>"
    "<Measurement ID=\"3\" NameTag=\"mixed\" UnitType=\"m0\"/>"
    "<Measurement ID=\"4\" NameTag=\"regional\" UnitType=\"K\" UnitGroup=\"Regional\"/>"
    "<Measurement ID=\"5\" NameTag=\"nounit\" UnitType=\"gone\"/>"
    "</Sensor>"
    "<Sensor ID=\"10\" Tag=\"second\">"
    "<Measurement ID=\"1\" NameTag=\"shadowed\"/>"
    "<Measurement ID=\"9\" NameTag=\"nine\" UnitType=\"C\"/>"
    "</Sensor>"
    "<Sensor ID=\"11\" Tag=\"third\"/>"
    "<Sensor Tag=\"noid\"/>"
    "</Sensors>";

// IDs 20 and 23 share the tag Temp, and three entries belong to unit group Temperature. Of these,
// 21 is marked as default and 22 carries Default with the value 0, so the mere presence of the
// attribute must not count as a mark. The groups Time and Other are not defined in kUnits.
const QByteArray kGenerics = "<GenericMeasurements>"
                             "<Measurement ID=\"1\" Tag=\"Time\" UnitGroup=\"Time\"/>"
                             "<Measurement ID=\"20\" Tag=\"Temp\" UnitGroup=\"Temperature\"/>"
                             "<Measurement ID=\"21\" Tag=\"Heat\" UnitGroup=\"Temperature\" "
                             "Default=\"1\"/>"
                             "<Measurement ID=\"22\" Tag=\"Warmth\" UnitGroup=\"Temperature\" "
                             "Default=\"0\"/>"
                             "<Measurement ID=\"23\" Tag=\"Temp\" UnitGroup=\"Other\"/>"
                             "</GenericMeasurements>";

class CatalogQueries : public ::testing::Test {
protected:
    // The file must exist before the load, since the catalogue is filled from it here, once for
    // each test.
    void SetUp() override
    {
        fixture.WriteCatalog(CatalogFixture::Document(kUnits + kSensors + kGenerics));
        fixture.catalog.Load();
    }

    const ZDatasheetCatalog& catalog() const { return fixture.catalog; }

    CatalogFixture fixture;
};

TEST_F(CatalogQueries, SensorAndMeasurementTags)
{
    EXPECT_EQ(catalog().SensorTag(10), QStringLiteral("first"));
    EXPECT_EQ(catalog().SensorListNameTag(10), QStringLiteral("firstList"));
    // Sensor 11 has no list name, so its plain tag is given instead.
    EXPECT_EQ(catalog().SensorListNameTag(11), QStringLiteral("third"));
    // A sensor without an ID is found under 0.
    EXPECT_EQ(catalog().SensorTag(0), QStringLiteral("noid"));
    EXPECT_EQ(catalog().SensorTag(12), QString());

    EXPECT_EQ(catalog().MeasurementNameTag(10, 1), QStringLiteral("one"));
    // A later sensor with the same ID is searched when the first lacks the measurement.
    EXPECT_EQ(catalog().MeasurementNameTag(10, 9), QStringLiteral("nine"));
    EXPECT_EQ(catalog().MeasurementUnitType(10, 9), QStringLiteral("C"));
    EXPECT_EQ(catalog().MeasurementNameTag(10, 7), QString());
    EXPECT_EQ(catalog().MeasurementNameTag(11, 1), QString());
}

TEST_F(CatalogQueries, UnitCodesAndTags)
{
    // "C" is also a unit of group 3: the first group wins.
    EXPECT_EQ(catalog().UnitCodeOfTag(QStringLiteral("C")), 0x200);
    EXPECT_EQ(catalog().UnitCodeOfTag(QStringLiteral("R")), 0x203);
    EXPECT_EQ(catalog().UnitCodeOfTag(QStringLiteral("gone")), -1);
    EXPECT_EQ(catalog().UnitTagOfCode(0x201), QStringLiteral("F"));
    // Two units numbered 1 in group 3: the first.
    EXPECT_EQ(catalog().UnitTagOfCode(0x301), QStringLiteral("p1"));
    EXPECT_EQ(catalog().UnitTagOfCode(-1), QString());
    EXPECT_EQ(catalog().UnitTagOfCode(0x209), QString());

    EXPECT_EQ(catalog().UnitGroupIdOfTag(QStringLiteral("Mixed")), 4);
    EXPECT_EQ(catalog().UnitGroupIdOfTag(QStringLiteral("None")), -1);
    EXPECT_EQ(catalog().UnitGroupIdOfUnitTag(QStringLiteral("p0")), 3);
    EXPECT_EQ(catalog().UnitGroupIdOfUnitTag(QStringLiteral("gone")), -1);

    // Old content in both lists shows that the call replaces it, and a failing call must empty
    // them too.
    QStringList tags = {QStringLiteral("old")};
    QVector<int> codes = {99};
    EXPECT_TRUE(catalog().UnitsOfGroup(QStringLiteral("Mixed"), tags, codes));
    EXPECT_EQ(tags, QStringList({"m0", "m1", "m2"}));
    EXPECT_EQ(codes, QVector<int>({0x400, 0x401, 0x402}));
    EXPECT_FALSE(catalog().UnitsOfGroup(QStringLiteral("None"), tags, codes));
    EXPECT_TRUE(tags.isEmpty());
    EXPECT_TRUE(codes.isEmpty());
}

TEST_F(CatalogQueries, UnitConversions)
{
    // Scale and Offset lead from a common base to the unit: value = base * Scale + Offset. The
    // scale of a conversion is therefore to.Scale / from.Scale, and its offset is to.Offset -
    // from.Offset * scale. From F to C this gives 1 / 1.8 = 0.5556 and 0 - 32 * 0.5556 = -17.78. A
    // missing scale on either side, or a zero scale to divide by, makes the call return false.
    const struct {
        int from;
        int to;
        bool converts;
        double scale;
        double offset;
    } cases[] = {
        {0x200, 0x201, true, 1.8, 32.0},            // Celsius to Fahrenheit
        {0x201, 0x200, true, 1 / 1.8, -32.0 / 1.8}, // and back: 0.5556 and -17.78
        {0x202, 0x203, true, 1.8, 491.67 - 1.8 * 273.15},
        {0x205, 0x205, true, 1.0, 0.0}, // the same unit, whatever its scale
        {0x200, 0x300, false, 0, 0},    // two groups
        {0x200, 0x204, false, 0, 0},    // no "Scale"
        {0x204, 0x200, false, 0, 0},
        {0x205, 0x200, false, 0, 0}, // scale 0
        {0x200, 0x209, false, 0, 0}, // no such unit
        {0x900, 0x901, false, 0, 0}, // no such group
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.from, 0, 16).arg(c.to, 0, 16).toStdString());
        // No row expects -99, so a call that returns true without setting its results fails the
        // comparison.
        double scale = -99;
        double offset = -99;
        ASSERT_EQ(catalog().UnitConversion(c.from, c.to, scale, offset), c.converts);
        if (!c.converts)
            continue;
        // The results carry rounding errors; the offset from K to R is a difference of two numbers
        // near 491.67 and needs the wider tolerance.
        EXPECT_NEAR(scale, c.scale, 1e-12);
        EXPECT_NEAR(offset, c.offset, 1e-9);
    }
}

TEST(CatalogQueriesWithoutDocument, SameUnitConvertsAndEverythingElseIsNotFound)
{
    // Nothing is written before the load, so there is no catalogue to search. Converting a unit to
    // itself needs no look-up and still succeeds with scale 1 and offset 0, even for an unknown
    // group; 0x507 to 0x508 depends on the units' data and fails.
    CatalogFixture fixture;
    fixture.catalog.Load();
    double scale = 0;
    double offset = 5;
    EXPECT_TRUE(fixture.catalog.UnitConversion(0x507, 0x507, scale, offset));
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(offset, 0.0);
    EXPECT_FALSE(fixture.catalog.UnitConversion(0x507, 0x508, scale, offset));
    EXPECT_EQ(fixture.catalog.GenericMeasurementIdOfTag(QStringLiteral("Time")), -1);
    EXPECT_EQ(fixture.catalog.SensorTag(1), QString());
    QVector<int> ids;
    QStringList tags;
    EXPECT_FALSE(fixture.catalog.GenericMeasurementsByUnitGroup(ids, tags, true));
}

TEST_F(CatalogQueries, UnitChoicesFollowSubGroupsAndTheLocale)
{
    // For Pick, the entry with the locale list "deu,enu" applies, as it contains the language the
    // fixture sets. Its units "R,K" come back in the order of the group, K (0x202) before R
    // (0x203), and its default is R. For p1 the list holds 0x301 twice, because duplicate numbers
    // in group 3 are not merged.
    const struct {
        const char* unit;
        const char* subGroup;
        QVector<int> codes;
        int defaultCode;
    } cases[] = {
        // All units of the group with the group's default.
        {"F", "", {0x200, 0x201, 0x202, 0x203, 0x204, 0x205}, 0x202},
        // Two units of the sub-group in group order; the default is the group's, not offered.
        {"F", "Lab", {0x200, 0x201}, 0x202},
        // Of the matching sub-groups the one naming the catalogue's locale decides.
        {"C", "Pick", {0x202, 0x203}, 0x203},
        // An unknown sub-group offers everything.
        {"C", "Unknown", {0x200, 0x201, 0x202, 0x203, 0x204, 0x205}, 0x202},
        // Without any default the unit itself is the default.
        {"p1", "", {0x300, 0x301, 0x301}, 0x301},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + "/" + c.subGroup);
        QVector<int> codes = {1};
        int defaultCode = 0;
        ASSERT_TRUE(catalog().UnitChoices(QString::fromLatin1(c.unit),
                                          QString::fromLatin1(c.subGroup), codes, defaultCode));
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(defaultCode, c.defaultCode);
    }

    QVector<int> codes = {1};
    int defaultCode = 0;
    // An unknown unit empties the list and sets the default to -1, so stale values do not survive
    // a failure.
    EXPECT_FALSE(catalog().UnitChoices(QStringLiteral("gone"), QString(), codes, defaultCode));
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_EQ(defaultCode, -1);
}

TEST_F(CatalogQueries, DefaultUnitsOfMeasurements)
{
    // The US default falls back to the group's first unit, not to the ordinary default:
    // measurement 1 has default K (0x202) but US default C (0x200). On failure both outputs keep
    // the caller's -5, unlike UnitChoices, which resets its outputs.
    const struct {
        int sensor;
        int measurement;
        bool found;
        int defaultCode;
        int usDefaultCode;
    } cases[] = {
        {10, 1, true, 0x202, 0x200}, // group default; no US default, so the first unit
        {10, 2, true, 0x300, 0x300}, // neither default: the group's first unit for both
        {10, 3, true, 0x401, 0x402}, // both defaults of the group
        {10, 4, true, 0x200, 0x201}, // sub-group without locale, then the "usc" one
        {10, 5, false, -5, -5},      // unit tag unknown
        {12, 1, false, -5, -5},      // no such sensor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measurement);
        int defaultCode = -5;
        int usDefaultCode = -5;
        EXPECT_EQ(
            catalog().DefaultUnitOfMeasurement(c.sensor, c.measurement, defaultCode, usDefaultCode),
            c.found);
        EXPECT_EQ(defaultCode, c.defaultCode);
        EXPECT_EQ(usDefaultCode, c.usDefaultCode);
    }
}

TEST_F(CatalogQueries, GenericMeasurements)
{
    // 20 and 23 both carry this tag; the first in the document wins.
    EXPECT_EQ(catalog().GenericMeasurementIdOfTag(QStringLiteral("Temp")), 20);
    EXPECT_EQ(catalog().GenericMeasurementIdOfTag(QStringLiteral("Cold")), -1);
    EXPECT_EQ(catalog().GenericMeasurementTagOfId(21), QStringLiteral("Heat"));
    EXPECT_EQ(catalog().GenericMeasurementTagOfId(99), QString());

    QStringList tags;
    QVector<int> ids;
    ASSERT_TRUE(catalog().AllGenericMeasurements(tags, ids));
    EXPECT_EQ(tags, QStringList({"Time", "Temp", "Heat", "Warmth", "Temp"}));
    EXPECT_EQ(ids, QVector<int>({1, 20, 21, 22, 23}));

    // One per unit group: the marked default replaces the first of its group.
    ASSERT_TRUE(catalog().GenericMeasurementsByUnitGroup(ids, tags, false));
    // With false the tags are those of the unit groups instead of the measurements, in order of
    // first appearance: 21 stands for Temperature in place of 20.
    EXPECT_EQ(tags, QStringList({"Time", "Temperature", "Other"}));
    EXPECT_EQ(ids, QVector<int>({1, 21, 23}));
    ASSERT_TRUE(catalog().GenericMeasurementsByUnitGroup(ids, tags, true));
    EXPECT_EQ(ids, QVector<int>({1, 20, 21, 22, 23}));
    EXPECT_EQ(tags.size(), 5);
}

} // namespace
