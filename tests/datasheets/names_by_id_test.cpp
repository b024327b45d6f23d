// Display names that start from an ID, sensor icons, interface pictures and the reverse
// lookups from localized names.
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "tests/datasheets/catalog_fixture.h"

#include <gtest/gtest.h>

using TestSupport::CatalogFixture;

namespace {

const QByteArray kNamesCatalog =
    "<Units>"
    "<UnitGroup ID=\"1\" Tag=\"Time\"><Unit ID=\"0\" Tag=\"s\" Scale=\"1\"/>"
    "<Unit ID=\"1\" Tag=\"ms\" Scale=\"1000\"/><Unit ID=\"2\" Tag=\"untranslated\"/></UnitGroup>"
    "<UnitGroup ID=\"5\" Tag=\"Length\"><Unit ID=\"0\" Tag=\"m\"/><Unit ID=\"8\" Tag=\"nm\"/>"
    "</UnitGroup>"
    "</Units>"
    "<GenericMeasurements>"
    "<Measurement ID=\"1\" Tag=\"Time\" UnitGroup=\"Time\"/>"
    "<Measurement ID=\"5\" Tag=\"Position\" UnitGroup=\"Length\"/>"
    "<Measurement ID=\"91\" Tag=\"Wavelength\" UnitGroup=\"Length\" Default=\"1\"/>"
    "<Measurement ID=\"7\" Tag=\"None\" UnitGroup=\"Time\"/>"
    "<Measurement ID=\"8\" Tag=\"Quiet\" UnitGroup=\"Time\"/>"
    "</GenericMeasurements>"
    "<Sensors>"
    "<Sensor ID=\"12\" Tag=\"thermo\" ListNameTag=\"thermoList\" IconID=\"12\">"
    "<Measurement ID=\"0\" NameTag=\"Temp\" UnitType=\"ms\"/>"
    "<Measurement ID=\"1\" NameTag=\"unnamed\" UnitType=\"nm\"/>"
    "<Measurement ID=\"2\" UnitType=\"furlong\"/>"
    "</Sensor>"
    "<Sensor ID=\"13\" Tag=\"plain\"/>"
    "</Sensors>"
    "<Interfaces>"
    "<Interface ID=\"7\" Image=\"Link.png\">"
    "<Channel ID=\"2\" HitRect=\"10,20,30,40\"/>"
    "<Channel ID=\"3\" HitRect=\"10,20,30\"/>"
    "<Channel ID=\"4\" HitRect=\"10,20,30,40,50\"/>"
    "<Channel ID=\"x\" HitRect=\"10,,30,40\"/>"
    "<Channel HitRect=\"1,2,3,4\"/>"
    "</Interface>"
    "</Interfaces>";

const QByteArray kNamesStrings = "[UnitStrings]\ns=s\nms=ms\nm=m\nnm=nm\n"
                            "[SensorStrings]\nthermo=Thermometer\nthermoList=Thermometer (list)\n"
                            "[MeasurementStrings]\nTemp=Temperature\n"
                            "[GenericMeasurementStrings]\nTime=Time\nPosition=Position\n"
                            "Wavelength=Wavelength\n";

class NamesById : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.WriteStrings(QStringLiteral("enu"), kNamesStrings);
        fixture.WriteCatalog(CatalogFixture::Document(kNamesCatalog));
        fixture.catalog.Load();
    }

    CatalogFixture fixture;
    ZDatasheetStrings& strings = fixture.strings;
};

TEST_F(NamesById, UnitNames)
{
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0, ""},
        {-1, ""},
        {0x8003, ""},
        {0x80FF, ""},
        {256, "s"},
        {257, "ms"},
        {258, "?untranslated?"},
        {0x301, "?unit3:1?"},
        {1288, "nm"},
        {0x1FF, "?unit1:255?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(strings.UnitName(c.code), QString::fromUtf8(c.name));
        // Asked again, the remembered answer is the same.
        EXPECT_EQ(strings.UnitName(c.code), QString::fromUtf8(c.name));
    }
}

TEST_F(NamesById, UnitNamesFollowAReloadOfTheStrings)
{
    ASSERT_EQ(strings.UnitName(257), QStringLiteral("ms"));
    fixture.WriteStrings(QStringLiteral("deu"), "[UnitStrings]\nms=Millisekunden\n");
    strings.Reload(QStringLiteral("deu"));
    EXPECT_EQ(strings.UnitName(257), QStringLiteral("Millisekunden"));
    EXPECT_EQ(strings.UnitName(256), QStringLiteral("?s?"));
}

TEST_F(NamesById, SensorMeasurementAndGenericNames)
{
    EXPECT_EQ(strings.SensorName(12), QStringLiteral("Thermometer"));
    EXPECT_EQ(strings.SensorListName(12), QStringLiteral("Thermometer (list)"));
    EXPECT_EQ(strings.SensorName(13), QStringLiteral("?plain?"));
    EXPECT_EQ(strings.SensorListName(13), QStringLiteral("?plain?"));
    EXPECT_EQ(strings.SensorName(14), QStringLiteral("?sensor14?"));

    EXPECT_EQ(strings.MeasurementName(12, 0), QStringLiteral("Temperature"));
    EXPECT_EQ(strings.MeasurementName(12, 1), QStringLiteral("?unnamed?"));
    EXPECT_EQ(strings.MeasurementName(12, 2), QStringLiteral("?sensor12:measurement2?"));
    EXPECT_EQ(strings.MeasurementName(12, 9), QStringLiteral("?sensor12:measurement9?"));

    EXPECT_EQ(strings.GenericMeasurementNameById(91), QStringLiteral("Wavelength"));
    EXPECT_EQ(strings.GenericMeasurementNameById(7), QString());
    EXPECT_EQ(strings.GenericMeasurementNameById(8), QStringLiteral("?Quiet?"));
    EXPECT_EQ(strings.GenericMeasurementNameById(99), QString());
}

TEST(NamesByIdWithoutDocument, AnswerTheirNumericForms)
{
    CatalogFixture fixture;
    fixture.catalog.Load();
    EXPECT_EQ(fixture.strings.SensorName(12), QStringLiteral("?sensor12?"));
    EXPECT_EQ(fixture.strings.UnitName(0x301), QStringLiteral("?unit3:1?"));
    EXPECT_TRUE(fixture.strings.GenericMeasurementTags().isEmpty());
}

TEST_F(NamesById, SensorIcons)
{
    const QString images = fixture.ResourceFolder() + QStringLiteral("/Images/Hardware/");
    EXPECT_EQ(strings.SensorIconPath(12), images + QStringLiteral("Icon12.ico"));
    EXPECT_EQ(strings.SensorAltIconPath(12), images + QStringLiteral("Icon1012.ico"));
    EXPECT_EQ(strings.SensorIconPath(13), QString());
    EXPECT_EQ(strings.SensorAltIconPath(13), QString());
    EXPECT_EQ(strings.SensorIconPath(99), QString());
}

TEST_F(NamesById, InterfacePictureKeepsChannelsWithFourParts)
{
    InterfacePicture picture;
    picture.hitAreas.append(ChannelHitArea{1, 1, 1, 1, 99});
    ASSERT_TRUE(strings.GetInterfacePicture(7, picture));
    EXPECT_EQ(picture.interfaceId, 7);
    EXPECT_EQ(picture.picturePath,
              fixture.ResourceFolder() + QStringLiteral("/Images/Hardware/Link.png"));
    ASSERT_EQ(picture.hitAreas.size(), 4);
    const ChannelHitArea& first = picture.hitAreas[1];
    EXPECT_EQ(QVector<int>({first.left, first.top, first.width, first.height, first.channelId}),
              QVector<int>({10, 20, 30, 40, 2}));
    const ChannelHitArea& gap = picture.hitAreas[2];
    EXPECT_EQ(QVector<int>({gap.left, gap.top, gap.width, gap.height, gap.channelId}),
              QVector<int>({10, 0, 30, 40, 0}));
    EXPECT_EQ(picture.hitAreas[3].channelId, 0);

    InterfacePicture none;
    EXPECT_FALSE(strings.GetInterfacePicture(0, none));
    EXPECT_FALSE(strings.GetInterfacePicture(8, none));
    EXPECT_EQ(none.interfaceId, 8);
}

TEST_F(NamesById, ReverseLookups)
{
    int id = -1;
    EXPECT_TRUE(strings.GenericMeasurementIdForTag(QStringLiteral("Wavelength"), id));
    EXPECT_EQ(id, 91);
    EXPECT_FALSE(strings.GenericMeasurementIdForTag(QStringLiteral("Colour"), id));
    EXPECT_EQ(id, 0);

    // Units of the groups that generic measurements use, each with its group's generic
    // measurement (the one marked default).
    const ZDatasheetStrings::NameIndex& units = strings.UnitNameIndex();
    EXPECT_EQ(units.value(QStringLiteral("ms")), qMakePair(257, 1));
    EXPECT_EQ(units.value(QStringLiteral("nm")), qMakePair(1288, 91));
    EXPECT_FALSE(units.contains(QString()));

    const ZDatasheetStrings::NameIndex& generics = strings.GenericNameIndex();
    EXPECT_EQ(generics.value(QStringLiteral("Position")), qMakePair(1280, 5));
    EXPECT_EQ(generics.value(QStringLiteral("Time")), qMakePair(256, 1));

    int unit = -1;
    EXPECT_TRUE(strings.DefaultUnitOfGenericMeasurement(91, unit));
    EXPECT_EQ(unit, 1280);
    EXPECT_FALSE(strings.DefaultUnitOfGenericMeasurement(8, unit));
    EXPECT_FALSE(strings.DefaultUnitOfGenericMeasurement(50, unit));

    EXPECT_TRUE(strings.UnitCodeOfMeasurement(12, 0, unit));
    EXPECT_EQ(unit, 257);
    EXPECT_TRUE(strings.UnitCodeOfMeasurement(12, 2, unit));
    EXPECT_EQ(unit, 0);
    EXPECT_FALSE(strings.UnitCodeOfMeasurement(12, 5, unit));
    EXPECT_FALSE(strings.UnitCodeOfMeasurement(99, 0, unit));
}

} // namespace
