// The unit table filled from the catalogue: definitions, group listings, default units, the
// conversion factors and the refusal to convert with a unit that has no usable scale.
#include "datasheets/unit_table.h"
#include "tests/datasheets/catalog_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>

using TestSupport::CatalogFixture;

namespace {

// Loads a small unit catalogue into a ZUnitTable and checks what the table answers about scales,
// listings, defaults and conversions. A unit code holds the group ID in its high byte and the unit
// ID in its low byte, so Fahrenheit, unit 1 of group 2, is 0x201. SetUp writes strings and
// catalogue, loads the catalogue and only then fills the table, which the tests query. The groups
// are built around edge cases: a gap in the unit IDs, a repeated ID, scales that are zero or not
// given, and defaults that name a unit of another group or no known unit.
const QByteArray kUnitTableCatalog =
    "<Units>"
    "<UnitGroup ID=\"1\" Tag=\"Time\" Default=\"ms\" USDefault=\"s\">"
    "<Unit ID=\"0\" Tag=\"s\" Scale=\"1\" Offset=\"0\"/>"
    "<Unit ID=\"1\" Tag=\"ms\" Scale=\"1000\"/>"
    "<Unit ID=\"3\" Tag=\"min\" Scale=\"0.016666666666666666\"/>"
    "</UnitGroup>"
    "<UnitGroup ID=\"2\" Tag=\"Temperature\" Default=\"F\">"
    "<Unit ID=\"0\" Tag=\"C\" Scale=\"1\" Offset=\"0\"/>"
    "<Unit ID=\"1\" Tag=\"F\" Scale=\"1.8\" Offset=\"32\"/>"
    "<Unit ID=\"2\" Tag=\"noScale\" Offset=\"3\"/>"
    "<Unit ID=\"3\" Tag=\"zeroScale\" Scale=\"0\"/>"
    "</UnitGroup>"
    // Defaults naming the group's own base unit, and a unit of an earlier group.
    "<UnitGroup ID=\"3\" Tag=\"Plain\" Default=\"p0\" USDefault=\"F\">"
    "<Unit ID=\"0\" Tag=\"p0\" Scale=\"1\"/><Unit ID=\"1\" Tag=\"p1\" Scale=\"2\"/>"
    "</UnitGroup>"
    "<UnitGroup ID=\"4\" Tag=\"Broken\"><Unit ID=\"0\" Tag=\"b0\"/>"
    "<Unit ID=\"1\" Tag=\"b1\" Scale=\"5\"/><Unit ID=\"2\" Tag=\"b2\" Scale=\"7\"/>"
    "</UnitGroup>"
    "<UnitGroup ID=\"6\" Default=\"unknown\">"
    "<Unit ID=\"0\" Tag=\"x\" Scale=\"1\"/><Unit ID=\"0\" Tag=\"y\" Scale=\"4\"/></UnitGroup>"
    "</Units>"
    "<Sensors><Sensor ID=\"5\" Tag=\"clock\">"
    "<Measurement ID=\"0\" UnitType=\"ms\"/><Measurement ID=\"1\" UnitType=\"gone\"/>"
    "</Sensor></Sensors>";

class UnitTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.WriteStrings(QStringLiteral("enu"),
                             "[UnitStrings]\ns=s\nms=ms\nmin=min\nC=°C\nF=°F\n");
        fixture.WriteCatalog(CatalogFixture::Document(kUnitTableCatalog));
        fixture.catalog.Load();
        // The capture starts after the catalogue is loaded, so loadLog holds only what
        // LoadUnitDefinitions reports.
        TestSupport::LogCapture log;
        table.LoadUnitDefinitions();
        loadLog = log.Texts();
    }

    CatalogFixture fixture;
    // Takes pointers into fixture and so must be declared after it: members are built in
    // declaration order and destroyed in reverse.
    ZUnitTable table{&fixture.catalog, &fixture.strings};
    QStringList loadLog;
};

TEST_F(UnitTable, DefinitionsCarryScalesAndOffsets)
{
    const ZUnitDefinition fahrenheit = table.GetUnitDefinition(0x201);
    EXPECT_EQ(fahrenheit.code, 0x201);
    EXPECT_EQ(fahrenheit.scale, 1.8);
    EXPECT_EQ(fahrenheit.offset, 32.0);
    // A later unit with the same code replaces the earlier.
    EXPECT_EQ(table.GetUnitDefinition(0x600).scale, 4.0);

    // Group 2 exists but has no unit 9. The answer is marked by code -1 and still carries the
    // neutral scale 1 and offset 0.
    const ZUnitDefinition unknown = table.GetUnitDefinition(0x209);
    EXPECT_EQ(unknown.code, -1);
    EXPECT_EQ(unknown.scale, 1.0);
    EXPECT_EQ(unknown.offset, 0.0);
    // The catalogue does not define 0x8000; the table supplies this custom unit itself.
    const ZUnitDefinition custom = table.GetUnitDefinition(0x8000);
    EXPECT_EQ(custom.code, 0x8000);
    EXPECT_EQ(custom.scale, 1.0);
}

TEST_F(UnitTable, ListingStopsAtTheFirstMissingUnitNumber)
{
    // Starts with an old entry to show that a listing replaces the contents of the list instead of
    // appending to them.
    QList<ZUnitChoice> units = {ZUnitChoice{99, QStringLiteral("old")}};
    // Only the group part of 0x103 counts. The walk starts at unit 0 and ends at the gap at ID 2,
    // so "min" with ID 3 is not listed although its own code was passed in.
    table.ListGroupUnits(0x103, units);
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[0].code, 256);
    EXPECT_EQ(units[0].name, QStringLiteral("s"));
    EXPECT_EQ(units[1].code, 257);
    EXPECT_EQ(units[1].name, QStringLiteral("ms"));

    // Any code of the custom group lists the single unit 0x8000, which has an empty name.
    table.ListGroupUnits(0x8005, units);
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(units[0].code, 0x8000);
    EXPECT_EQ(units[0].name, QString());
    table.ListGroupUnits(0x700, units);
    EXPECT_TRUE(units.isEmpty());
}

TEST_F(UnitTable, GroupDefaults)
{
    // A default is stored for the group of the unit it names, not for the group that declares it.
    // That is why 0x301 keeps its base unit 0x300 as US default while "F" goes to group 2. Where
    // nothing is stored, the answer is the code with its unit byte cleared: 0x700 stays 0x700, and
    // -1 gives 0xFF00. The custom group answers -1 instead.
    const struct {
        int code;
        int metric;
        int us;
    } cases[] = {
        {0x103, 0x101, 0x100}, // both defaults of the group ("s" is its base unit)
        {0x200, 0x201, 0x201}, // group 3's US default names Fahrenheit of group 2
        {0x301, 0x300, 0x300}, // a default naming the base unit stores nothing
        {0x600, 0x600, 0x600}, // an unknown default tag is ignored
        {0x700, 0x700, 0x700}, // a group without units
        {-1, 0xFF00, 0xFF00},  {0x8001, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(table.DefaultUnitOfGroup(c.code), c.metric);
        EXPECT_EQ(table.USDefaultUnitOfGroup(c.code), c.us);
    }
}

TEST_F(UnitTable, UnitsWithoutUsableScaleCannotBeConverted)
{
    // Only a scale that is given and unusable is reported; a unit without one is meant so.
    EXPECT_FALSE(loadLog.contains(
        QStringLiteral("Unit 514 (noScale) has no usable scale and cannot be converted")));
    // The message gives the code in decimal: 515 is 0x203, group 2 and unit 3.
    EXPECT_TRUE(loadLog.contains(
        QStringLiteral("Unit 515 (zeroScale) has no usable scale and cannot be converted")));
    EXPECT_FALSE(table.GetUnitDefinition(0x202).HasUsableScale());
    EXPECT_EQ(table.GetUnitDefinition(0x202).offset, 3.0);

    // Two units convert when they share a group and the scales involved are usable, the base
    // unit's included. A unit converts to itself even without a scale, as 0x202 does, and an
    // unknown unit such as 0x209 counts as scale 1. The custom unit and -1 are refused even
    // against themselves.
    const struct {
        int from;
        int to;
        bool converts;
    } cases[] = {
        {0x200, 0x201, true},  {0x201, 0x200, true},    {0x200, 0x202, false},
        {0x203, 0x201, false}, {0x202, 0x202, true},    {0x200, 0x209, true},
        {0x401, 0x401, true},  {0x401, 0x400, false},   {0x400, 0x401, false},
        {0x401, 0x402, false}, // the group's base unit has no scale
        {0x100, 0x200, false}, {0x8000, 0x8000, false}, {-1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.from).arg(c.to).toStdString());
        EXPECT_EQ(table.CanConvertUnits(c.from, c.to), c.converts);
        // The factors of a conversion never carry an unusable scale: they are refused instead.
        ZUnitFactors from{7.0, 7.0};
        // The value 7 is a marker: a refused call must leave both factors untouched, so it has to
        // be still there afterwards.
        ZUnitFactors to{7.0, 7.0};
        EXPECT_EQ(table.GetConversionFactors(c.from, c.to, from, to), c.converts);
        if (c.converts) {
            EXPECT_TRUE(std::isfinite(from.scale) && from.scale != 0.0);
            EXPECT_TRUE(std::isfinite(to.scale) && to.scale != 0.0);
        } else {
            EXPECT_EQ(from.scale, 7.0);
            EXPECT_EQ(to.offset, 7.0);
        }
    }
}

TEST_F(UnitTable, ConversionFactorsAreRelativeToTheBaseUnit)
{
    // The source factors take the value back to the base unit and the target factors lead on from
    // there. For 212 F to C that is (212 - 32) / 1.8 = 100, then times 1 plus 0.
    const auto convert = [&](int fromCode, int toCode, double value) {
        ZUnitFactors from, to;
        EXPECT_TRUE(table.GetConversionFactors(fromCode, toCode, from, to));
        return (value - from.offset) / from.scale * to.scale + to.offset;
    };
    EXPECT_DOUBLE_EQ(convert(0x200, 0x201, 100.0), 212.0);
    EXPECT_DOUBLE_EQ(convert(0x201, 0x200, 212.0), 100.0);
    // 1.5 min divided by 0.01666... is 90 s, and times 1000 gives 90000 ms.
    EXPECT_DOUBLE_EQ(convert(0x103, 0x101, 1.5), 90000.0);
    // A unit the table does not hold converts with scale 1 and offset 0.
    EXPECT_DOUBLE_EQ(convert(0x201, 0x209, 50.0), 10.0);
}

TEST_F(UnitTable, MeasurementDefaultsFallBackToTheGroupOfTheFallback)
{
    // Measurement 0 of sensor 5 has the unit type "ms", so the defaults come from group 1 and the
    // fallback 0x200 plays no part.
    EXPECT_EQ(table.DefaultUnitForMeasurement(5, 0, 0x200), 0x101);
    EXPECT_EQ(table.USDefaultUnitForMeasurement(5, 0, 0x200), 0x100);
    // The unit type "gone" names no known unit, so the fallback decides, and the default of its
    // group is Fahrenheit rather than the fallback itself.
    EXPECT_EQ(table.DefaultUnitForMeasurement(5, 1, 0x200), 0x201);
    EXPECT_EQ(table.USDefaultUnitForMeasurement(5, 1, 0x200), 0x201);
    // The catalogue has no sensor 9, which leads to the fallback in the same way.
    EXPECT_EQ(table.DefaultUnitForMeasurement(9, 0, 0x103), 0x101);
}

TEST_F(UnitTable, ChoicesByUnitSystem)
{
    // System 7 is neither metric nor US, so the code passed in is chosen unchanged.
    const struct {
        int system;
        int code;
        const char* name;
    } cases[] = {{MetricUnits, 0x101, "ms"}, {USCustomaryUnits, 0x100, "s"}, {7, 0x103, "min"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        ZUnitChoice choice;
        table.ChooseUnit(0x103, c.system, choice);
        EXPECT_EQ(choice.code, c.code);
        EXPECT_EQ(choice.name, QString::fromUtf8(c.name));
    }

    ZUnitChoice choice;
    table.ChooseMeasurementUnit(5, 0, 0x200, MetricUnits, choice);
    EXPECT_EQ(choice.code, 0x101);
    EXPECT_EQ(choice.name, QStringLiteral("ms"));
    table.ChooseMeasurementUnit(5, 0, 0x200, USCustomaryUnits, choice);
    EXPECT_EQ(choice.code, 0x100);
    // With system 2 the fallback comes back as it is, even though the measurement has a unit type
    // of its own.
    table.ChooseMeasurementUnit(5, 0, 0x203, 2, choice);
    EXPECT_EQ(choice.code, 0x203);
}

TEST(UnitTableWithoutUnits, HoldsOnlyTheCustomUnit)
{
    CatalogFixture fixture;
    fixture.catalog.Load();
    ZUnitTable table(&fixture.catalog, &fixture.strings);
    // The custom unit is not there from construction; LoadUnitDefinitions adds it, even when the
    // catalogue has no units.
    EXPECT_EQ(table.GetUnitDefinition(0x8000).code, -1);
    table.LoadUnitDefinitions();
    EXPECT_EQ(table.GetUnitDefinition(0x8000).code, 0x8000);
    EXPECT_EQ(table.GetUnitDefinition(0x100).code, -1);
    // A group the table knows nothing about still answers with its base unit code.
    EXPECT_EQ(table.DefaultUnitOfGroup(0x105), 0x100);
}

} // namespace
