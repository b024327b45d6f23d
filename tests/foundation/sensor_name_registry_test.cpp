// The sensor-name registry: names in use, numbered names and their document form.
#include "foundation/sensor_name_registry.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

class SensorNames : public ::testing::Test {
protected:
    void SetUp() override { registry.Clear(); }
    void TearDown() override { registry.Clear(); }

    SensorNameRegistry& registry = SensorNameRegistry::Instance();
};

} // namespace

TEST_F(SensorNames, NumberedNamesAreHandedOutAndReused)
{
    for (int expected : {1, 2, 3})
        EXPECT_EQ(registry.RegisterSensorName(QStringLiteral("Force")), expected);
    for (const char* name : {"Force", "Force 2", "Force 3"})
        EXPECT_TRUE(registry.IsSensorNameUsed(QLatin1String(name))) << name;
    EXPECT_FALSE(registry.IsSensorNameUsed(QStringLiteral("force")));

    EXPECT_TRUE(registry.ReleaseSensorName(QStringLiteral("Force"), 2));
    EXPECT_FALSE(registry.IsSensorNameUsed(QStringLiteral("Force 2")));
    EXPECT_EQ(registry.RegisterSensorName(QStringLiteral(" Force\t")), 2); // trimmed base
    EXPECT_TRUE(registry.IsSensorNameUsed(QStringLiteral("Force 2")));

    EXPECT_TRUE(registry.ReleaseSensorName(QStringLiteral("Force"), 0)); // 0 counts as 1
    EXPECT_FALSE(registry.IsSensorNameUsed(QStringLiteral("Force")));
    EXPECT_EQ(registry.NextFreeIndex(QStringLiteral("Force")), 1);

    // A base name that holds a place marker is still taken literally.
    EXPECT_EQ(registry.RegisterSensorName(QStringLiteral("Gas %1")), 1);
    EXPECT_EQ(registry.RegisterSensorName(QStringLiteral("Gas %1")), 2);
    EXPECT_TRUE(registry.IsSensorNameUsed(QStringLiteral("Gas %1 2")));
}

TEST_F(SensorNames, ReleasingWhatWasNeverHandedOutFails)
{
    registry.RegisterSensorName(QStringLiteral("Force"));
    EXPECT_FALSE(registry.ReleaseSensorName(QStringLiteral("Force"), 2));
    EXPECT_FALSE(registry.ReleaseSensorName(QStringLiteral("Light"), 1));
    EXPECT_FALSE(registry.ReleaseSensorName(QStringLiteral(" Force"), 1)); // not trimmed
    EXPECT_TRUE(registry.IsSensorNameUsed(QStringLiteral("Force")));
    EXPECT_EQ(registry.NextFreeIndex(QStringLiteral("Force")), 2);
}

TEST_F(SensorNames, AddingAUsedNameAddsNoSecondEntry)
{
    registry.RegisterSensorName(QStringLiteral("Force"));
    registry.AddSensorName(QStringLiteral("Force"));
    registry.AddSensorName(QStringLiteral("pH"));
    EXPECT_TRUE(registry.IsSensorNameUsed(QStringLiteral("pH")));
    // Releasing removes the one occurrence, so the name is free afterwards.
    EXPECT_TRUE(registry.ReleaseSensorName(QStringLiteral("Force"), 1));
    EXPECT_FALSE(registry.IsSensorNameUsed(QStringLiteral("Force")));
}

TEST_F(SensorNames, SaveSkipsEmptyBasesAndLoadReplacesNumbersOnly)
{
    for (const char* base : {"Alpha", "Beta", "Gamma", "Gamma"})
        registry.RegisterSensorName(QLatin1String(base));
    registry.ReleaseSensorName(QStringLiteral("Beta"), 1);

    QDomDocument document;
    QDomElement parent = document.createElement(QStringLiteral("Names"));
    document.appendChild(parent);
    registry.Save(parent);
    EXPECT_EQ(document.toString(-1),
              QStringLiteral("<Names>"
                             "<SensorName value=\"Alpha\"><sensor index=\"1\"/></SensorName>"
                             "<SensorName value=\"Gamma\"><sensor index=\"1\"/>"
                             "<sensor index=\"2\"/></SensorName>"
                             "</Names>"));

    QDomDocument loaded;
    ASSERT_TRUE(loaded.setContent(QStringLiteral(
        "<Names><SensorName value=\"Temp\"><sensor index=\"3\"/><sensor index=\"1\"/>"
        "<sensor index=\"x\"/></SensorName></Names>")));
    registry.Load(loaded.documentElement());
    EXPECT_EQ(registry.NextFreeIndex(QStringLiteral("Alpha")), 1);   // its numbers are gone
    EXPECT_TRUE(registry.IsSensorNameUsed(QStringLiteral("Alpha"))); // its name is not
    // {3, 1, 0} sorts to {0, 1, 3}: the first place does not hold 1.
    EXPECT_EQ(registry.NextFreeIndex(QStringLiteral("Temp")), 1);

    ASSERT_TRUE(loaded.setContent(QStringLiteral(
        "<Names><SensorName value=\"Temp\"><sensor index=\"3\"/><sensor index=\"1\"/>"
        "</SensorName></Names>")));
    registry.Load(loaded.documentElement());
    EXPECT_EQ(registry.NextFreeIndex(QStringLiteral("Temp")), 2);
    EXPECT_EQ(registry.RegisterSensorName(QStringLiteral("Temp")), 2);
    EXPECT_TRUE(registry.IsSensorNameUsed(QStringLiteral("Temp 2")));

    registry.Clear();
    EXPECT_FALSE(registry.IsSensorNameUsed(QStringLiteral("Temp 2")));
    EXPECT_EQ(registry.NextFreeIndex(QStringLiteral("Temp")), 1);
}
