// A sensor's settings that depend on its family and its interface: gain ranges and the voltage
// measurement wired to the selected gain, rotary resolution and wheel, the timing configuration
// that shows and hides measurements, and the sensor element that carries them in documents.
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/polynomial_cal_set.h"
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/event_recorder.h"

#include <cmath>

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

using AddedRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementAddedEventArgs&>;
using RemovedRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementRemovedEventArgs&>;

// These numbers are catalogue sensor ids. CatalogueText() below adds a sensor for each one and
// puts 243 and 1131 into groups whose ranges would otherwise leave them out, so an id changed here
// must be changed there too.
constexpr int kRangedVoltage = 600;
constexpr int kTwoInputVoltage = 243;
constexpr int kRotaryEncoder = 21131;
constexpr int kWheelSensor = 1131;
constexpr int kTimingSensor = 700;

QString Raw(int id, const char* tag)
{
    return QStringLiteral("<Measurement ID=\"%1\" NameTag=\"%2\" Type=\"RawAnalog\" "
                          "DataSize=\"2\"/>")
        .arg(id)
        .arg(QLatin1String(tag));
}

QString Calibrated(int id, const char* tag, int input)
{
    return QStringLiteral("<Measurement ID=\"%1\" NameTag=\"%2\" Type=\"UserCal\" Inputs=\"%3\"/>")
        .arg(id)
        .arg(QLatin1String(tag))
        .arg(input);
}

// A null usedBy drops the UKTimingMask attribute altogether instead of writing an empty one, and
// internal=false drops Internal the same way. Timing(4, "Time", nullptr, false) therefore yields a
// Constant with just an ID, a Type and a MeasType, which stands for a measurement that takes no
// part in timing configurations.
QString Timing(int id, const char* measType, const char* usedBy, bool internal)
{
    return QStringLiteral("<Measurement ID=\"%1\" Type=\"Constant\" MeasType=\"%2\" %3 %4/>")
        .arg(id)
        .arg(QLatin1String(measType),
             usedBy ? QStringLiteral("UKTimingMask=\"%1\"").arg(QLatin1String(usedBy)) : QString(),
             internal ? QStringLiteral("Internal=\"1\"") : QString());
}

} // namespace

// Extends the base catalogue with sensors built for these tests and offers lookups by measurement
// id. The ids in the catalogue text are the same ids the tests pass to FirstInput() and MacroOf(),
// so both must change together.
class SensorSettingsTest : public SensorFixture {
protected:
    // Works by plain text substitution on the base catalogue. QByteArray::replace leaves the text
    // unchanged when the pattern is absent, so each searched string has to match the base text
    // character for character; otherwise the sensors or their groups are silently left out.
    QByteArray CatalogueText() const override
    {
        QByteArray text = SensorFixture::CatalogueText();
        // Sensor 243 must belong to group 3 to be treated as a voltage sensor with two ranged
        // inputs, and its id lies outside 300-399.
        text.replace("<Group ID=\"3\" SensorIDs=\"300-399\"/>",
                     "<Group ID=\"3\" SensorIDs=\"235,243,300-399\"/>");
        text.replace("<Group ID=\"6\" SensorIDs=\"600-699\"/>",
                     "<Group ID=\"6\" SensorIDs=\"600-699,1131\"/>");
        QString sensors;
        sensors += QStringLiteral("<Sensor ID=\"600\">") + Raw(0, "V1X") + Raw(1, "V10X") +
                   Raw(2, "V100X") + Calibrated(3, "Voltage", 0) + QStringLiteral("</Sensor>");
        // Two inputs, each with three raw measurements followed by the voltage computed from them:
        // ids 0 to 2 feed voltage 3, ids 4 to 6 feed voltage 7. The catalogue wires each voltage
        // to the first raw measurement of its input, 0 and 4.
        sensors += QStringLiteral("<Sensor ID=\"243\">") + Raw(0, "R11x") + Raw(1, "R110x") +
                   Raw(2, "R1100x") + Calibrated(3, "Voltage 1", 0) + Raw(4, "R21x") +
                   Raw(5, "R210x") + Raw(6, "R2100x") + Calibrated(7, "Voltage 2", 4) +
                   QStringLiteral("</Sensor>");
        sensors += QStringLiteral("<Sensor ID=\"21131\">"
                                  "<Measurement ID=\"7\" Type=\"Constant\"/>"
                                  "<Measurement ID=\"11\" Type=\"Constant\"/></Sensor>");
        // The wheel sensor also carries gains, a timing configuration and a polynomial
        // calibration, so one sensor shows every setting of its element.
        sensors += QStringLiteral("<Sensor ID=\"1131\">") + Timing(0, "Time", "8", true) +
                   Timing(1, "Speed", "8", true) +
                   QStringLiteral("<Measurement ID=\"2\" NameTag=\"Ref\" Type=\"Constant\" "
                                  "UnitType=\"V\"/>"
                                  "<Measurement ID=\"3\" NameTag=\"Poly\" Type=\"Constant\" "
                                  "UnitType=\"V\" UserCalType=\"Polynomial:2\"/>"
                                  "<Measurement ID=\"7\" Type=\"Constant\"/></Sensor>");
        // Neither sensor has measurements, because the tests read just their flag and their
        // period. A default rate of 20Hz means a period of 1 / 20 = 0.05 s, the value expected
        // later for sensor 1128.
        sensors += QStringLiteral("<Sensor ID=\"206\"/><Sensor ID=\"1128\" DefaultRate=\"20Hz\"/>");
        // List positions and ids agree up to 4, but the last measurement has id 9 at position 5.
        // It repeats the type and mask of the first one, which lets the timing test show that a
        // matching mask alone does not make a measurement visible.
        sensors += QStringLiteral("<Sensor ID=\"700\">") + Timing(0, "Time", "8", true) +
                   Timing(1, "Velocity", "8", true) + Timing(2, "Acceleration", "8", true) +
                   Timing(3, "Time", "1", false) + Timing(4, "Time", nullptr, false) +
                   Timing(9, "Time", "8", true) + QStringLiteral("</Sensor>");
        text.replace("<Sensors>", "<Sensors>" + sensors.toUtf8());
        return text;
    }

    // A failed creation or a different sensor class gives null and a non-fatal failure that names
    // the id. Callers still need their own ASSERT_NE before using the pointer, since EXPECT_NE
    // does not stop the test.
    VarnicSensor* Created(int id)
    {
        auto* sensor = dynamic_cast<VarnicSensor*>(Root().AddSensorById(id));
        EXPECT_NE(sensor, nullptr) << id;
        return sensor;
    }

    // Gives the macro that a calibrated measurement currently reads from, which is how the tests
    // see the wiring chosen by a gain. Null means that the measurement has no macro or that its
    // input list is empty, so first() is not called on an empty list.
    static VarnicMeasurementMacro* FirstInput(VarnicSensor& sensor, int measurementId)
    {
        VarnicMeasurementMacro* macro = FindMacroByMeasurementId(sensor.Macros(), measurementId);
        return macro && !macro->inputs.isEmpty() ? macro->inputs.first() : nullptr;
    }

    static VarnicMeasurementMacro* MacroOf(VarnicSensor& sensor, int measurementId)
    {
        return FindMacroByMeasurementId(sensor.Macros(), measurementId);
    }
};

TEST_F(SensorSettingsTest, GainRangesFollowTheSensorGroupAndTheInterface)
{
    VarnicSensor* loose = Created(kRangedVoltage);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->GetGains(), (QList<int>{1, 10, 100}));
    EXPECT_EQ(loose->GetMaxGain(), 100);

    // The same sensor id on a channel of interface kind 13 gains a fourth range, 1000, so the list
    // depends on where the sensor sits and not on the catalogue entry alone.
    ScriptedInterface* dalen = AddListed(13);
    VarnicSensor* extended = dalen->AddSensorToChannel(dalen->Channel(1), kRangedVoltage, true);
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->GetGains(), (QList<int>{1, 10, 100, 1000}));
    EXPECT_EQ(extended->GetMaxGain(), 1000);

    VarnicSensor* twoInputs = Created(kTwoInputVoltage);
    ASSERT_NE(twoInputs, nullptr);
    EXPECT_EQ(twoInputs->GetGains(), (QList<int>{1, 10, 100}));
    EXPECT_EQ(twoInputs->GetRangeKind(), 2);
}

TEST_F(SensorSettingsTest, TheLegacyInterfaceGivesGainsByChannel)
{
    ScriptedInterface* corvi = AddListed(10);
    // Channel id 2 (digital) fixes the gain at 1; an analog channel offers 1 and 10.
    VarnicSensor* fixed = corvi->AddSensorToChannel(corvi->Channel(2), 500, true);
    ASSERT_NE(fixed, nullptr);
    // A gain setting is an index into the list of gains, not the gain itself. Code 2 is set first
    // so that SetupGainRanges() has something to lower: the list {1} has index 0 as its last,
    // hence the expected 0.
    fixed->SetGain1(2);
    fixed->SetupGainRanges();
    EXPECT_TRUE(fixed->HasGainRanges());
    EXPECT_EQ(fixed->GetGains(), (QList<int>{1}));
    EXPECT_EQ(fixed->GetMaxGain(), 1);
    EXPECT_EQ(fixed->GetGain1(), 0);

    VarnicSensor* analog = corvi->AddSensorToChannel(corvi->Channel(0), 500, true);
    ASSERT_NE(analog, nullptr);
    // The same starting code ends differently here: {1, 10} has index 1 as its last, so code 2
    // drops to 1, which is gain 10.
    analog->SetGain1(2);
    analog->SetupGainRanges();
    EXPECT_EQ(analog->GetGains(), (QList<int>{1, 10}));
    EXPECT_EQ(analog->GetMaxGain(), 10);
    EXPECT_EQ(analog->GetGain1(), 1) << "a gain above the channel's range is lowered";
}

TEST_F(SensorSettingsTest, GainRangeWiresTheVoltageToTheSelectedRawMeasurement)
{
    VarnicSensor* ranged = Created(kRangedVoltage);
    ASSERT_NE(ranged, nullptr);
    // Codes 0 to 2 pick the raw measurement with the same id. Code 3 has no raw measurement of its
    // own on this sensor and falls back to raw 0, while ApplyGainRange() still returns true.
    const struct {
        int code;
        int raw;
    } rangedCases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}};
    // One sensor is used for all rows, so each row starts from the wiring left by the one before.
    // That makes the last row meaningful: the voltage has to move back from raw 2 to raw 0.
    for (const auto& row : rangedCases) {
        ranged->SetGain1(row.code);
        EXPECT_TRUE(ranged->ApplyGainRange());
        EXPECT_EQ(FirstInput(*ranged, 3), MacroOf(*ranged, row.raw)) << "code " << row.code;
    }

    VarnicSensor* twoInputs = Created(kTwoInputVoltage);
    ASSERT_NE(twoInputs, nullptr);
    // Different codes on the two inputs show that each voltage follows its own setting. Input 1
    // starts at id 0, and code 1 gives 0 + 1 = 1; input 2 starts at id 4, and code 2 gives 4 + 2 =
    // 6.
    twoInputs->SetGain1(1);
    twoInputs->SetGain2(2);
    EXPECT_TRUE(twoInputs->ApplyGainRange());
    EXPECT_EQ(FirstInput(*twoInputs, 3), MacroOf(*twoInputs, 1)) << "input 1 at gain 10: 110x";
    EXPECT_EQ(FirstInput(*twoInputs, 7), MacroOf(*twoInputs, 6)) << "input 2 at gain 100: 2100x";
}

TEST_F(SensorSettingsTest, RotaryAndWheelSettingsReachTheirMacros)
{
    VarnicSensor* encoder = Created(kRotaryEncoder);
    ASSERT_NE(encoder, nullptr);
    EXPECT_TRUE(encoder->IsRotaryEncoder());
    EXPECT_EQ(encoder->GetResolution(), 360);
    EXPECT_TRUE(encoder->HasWheelList());
    EXPECT_EQ(encoder->GetWheels().size(), 6);
    EXPECT_DOUBLE_EQ(encoder->GetWheelDistance(), 0.15);
    // For the encoder, measurement 7 gets the distance per count: the wheel's 0.15 for a full turn
    // divided by 360 counts.
    EXPECT_DOUBLE_EQ(MacroOf(*encoder, 7)->params[0], 0.15 / 360.0);
    // The setter updates the macros itself, with no further call needed. Measurement 11 holds
    // degrees per count, so 720 counts give 360 / 720 = 0.5.
    encoder->SetResolution(720);
    EXPECT_DOUBLE_EQ(MacroOf(*encoder, 11)->params[0], 0.5);
    // A resolution of zero is accepted, and the floating-point division then leaves infinity in
    // the parameter.
    encoder->SetResolution(0);
    EXPECT_TRUE(std::isinf(MacroOf(*encoder, 11)->params[0]));

    VarnicSensor* wheel = Created(kWheelSensor);
    ASSERT_NE(wheel, nullptr);
    // Without counts to divide by, the wheel sensor's measurement 7 takes the whole distance,
    // 0.09. Setting a distance also moves the wheel index, and the indexes do not follow size: 0.1
    // gives 5 here, while the larger 0.175 gives 4 in the last test.
    wheel->SetWheelDistance(0.09);
    EXPECT_EQ(wheel->GetWheelIndex(), 2);
    EXPECT_DOUBLE_EQ(MacroOf(*wheel, 7)->params[0], 0.09);
    wheel->SetWheelDistance(0.1);
    EXPECT_EQ(wheel->GetWheelIndex(), 5);

    VarnicSensor* plain = Created(500);
    ASSERT_NE(plain, nullptr);
    plain->SetWheelDistance(0.09);
    EXPECT_DOUBLE_EQ(plain->GetWheelDistance(), 0.0) << "a sensor without a wheel keeps none";
    EXPECT_FALSE(plain->HasWheelList());
}

TEST_F(SensorSettingsTest, TimingConfigurationShowsAndHidesItsMeasurements)
{
    VarnicSensor* timer = Created(kTimingSensor);
    ASSERT_NE(timer, nullptr);
    const auto& m = timer->Measurements();
    ASSERT_EQ(m.size(), 6);
    // Both recorders are attached after the sensor exists, so announcements made while it was
    // being created do not enter the counts.
    AddedRecorder added(Root().MeasurementAdded);
    RemovedRecorder removed(Root().MeasurementRemoved);

    // Type 3 selects the children whose mask has bit 8; the mask asks for times and speeds.
    timer->SetTimingConfiguration(3, 1 | 2);
    EXPECT_EQ(timer->GetTimingType(), 3);
    EXPECT_EQ(timer->GetTimingMask(), 3);
    // Positions 0 and 1 have mask 8 and an asked type, so they are shown. Position 2 has mask 8
    // but is an acceleration, which 1 | 2 does not ask for. Position 3 is hidden because its mask
    // is 1, position 4 has no mask and keeps its state, and position 5 stays internal.
    const bool internalAfter[] = {false, false, true, true, false, true};
    for (int i = 0; i < m.size(); ++i)
        EXPECT_EQ(m[i]->IsInternal(), internalAfter[i]) << "position " << i;
    EXPECT_TRUE(m[0]->IsVisible());
    EXPECT_FALSE(m[3]->IsVisible());
    // Events follow actual changes: the two measurements that became visible are announced in list
    // order and the one that was hidden is announced as removed. Positions 2, 4 and 5 did not
    // change and raise nothing.
    ASSERT_EQ(added.Count(), 2);
    EXPECT_EQ(added.Raises()[0].args.Measurement, m[0]);
    EXPECT_EQ(added.Raises()[1].args.Measurement, m[1]);
    ASSERT_EQ(removed.Count(), 1);
    EXPECT_EQ(removed.Raises()[0].args.Measurement, m[3]);
}

TEST_F(SensorSettingsTest, SensorElementWritesTheTimingPairOnlyWithAConfiguration)
{
    VarnicSensor* timer = Created(kTimingSensor);
    ASSERT_NE(timer, nullptr);
    QDomDocument document;
    QDomElement plain = document.createElement(QStringLiteral("Sensor"));
    ASSERT_TRUE(timer->Save(plain));
    EXPECT_FALSE(plain.hasAttribute(QStringLiteral("UKTimingConfigurationType")));
    EXPECT_FALSE(plain.hasAttribute(QStringLiteral("UKTimingConfigurationMeasMask")));

    timer->SetTimingConfiguration(3, 1);
    QDomElement configured = document.createElement(QStringLiteral("Sensor"));
    ASSERT_TRUE(timer->Save(configured));
    EXPECT_EQ(configured.attribute(QStringLiteral("UKTimingConfigurationType")),
              QStringLiteral("3"));
    EXPECT_EQ(configured.attribute(QStringLiteral("UKTimingConfigurationMeasMask")),
              QStringLiteral("1"));

    // A second sensor of the same kind starts without a configuration, so the type and mask read
    // back from it can have come only from the saved element.
    VarnicSensor* other = Created(kTimingSensor);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->Load(configured));
    EXPECT_EQ(other->GetTimingType(), 3);
    EXPECT_EQ(other->GetTimingMask(), 1);
    EXPECT_FALSE(other->Measurements()[0]->IsInternal()) << "loading applies the configuration";
    EXPECT_TRUE(other->Measurements()[1]->IsInternal()) << "speeds are not in the mask";
}

TEST_F(SensorSettingsTest, BooleanAttributesAndTheFixedPeriodSensors)
{
    QDomDocument versioned;
    ASSERT_TRUE(versioned.setContent(QStringLiteral("<Hardware Version=\"1\"/>")));
    // How the zero-on-start flag is read depends on the settings the root loaded last. Settings
    // with a version have to be loaded before the table below, or sensor 500 would not take the
    // flag from its element.
    Root().LoadSettings(versioned.documentElement());
    VarnicSensor* sensor = Created(500);
    ASSERT_NE(sensor, nullptr);
    // "1" and "TRUE" read as true, other text such as "yes" as false, and an absent attribute
    // leaves the flag alone. Rows with text start from the opposite value, so a load that did
    // nothing would fail them.
    const struct {
        const char* text; // null: absent
        bool before;
        bool after;
    } cases[] = {{"1", false, true},     {"TRUE", false, true}, {"yes", true, false},
                 {"FALSE", true, false}, {nullptr, true, true}, {nullptr, false, false}};
    for (const auto& row : cases) {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Sensor"));
        if (row.text)
            element.setAttribute(QStringLiteral("SensorZeroOnStart"), QLatin1String(row.text));
        sensor->SetZeroOnStart(row.before);
        sensor->Load(element);
        EXPECT_EQ(sensor->GetZeroOnStart(), row.after) << (row.text ? row.text : "absent");
    }

    VarnicSensor* fixed = Created(1128);
    ASSERT_NE(fixed, nullptr);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    element.setAttribute(QStringLiteral("SamplePeriod"), 3.0);
    element.setAttribute(QStringLiteral("SensorZeroOnStart"), QStringLiteral("TRUE"));
    fixed->Load(element);
    EXPECT_DOUBLE_EQ(fixed->GetPeriod(true), 0.05) << "its saved period is ignored";

    // Settings without a version: only the sensors that always zeroed on start keep the flag.
    QDomDocument unversioned;
    ASSERT_TRUE(unversioned.setContent(QStringLiteral("<Hardware/>")));
    Root().LoadSettings(unversioned.documentElement());
    // Both sensors are created after the unversioned settings were loaded and read the same
    // element, whose flag is TRUE. Sensor 206 ends with the flag set and 500 without it.
    for (int id : {206, 500}) {
        VarnicSensor* old = Created(id);
        ASSERT_NE(old, nullptr);
        old->Load(element);
        EXPECT_EQ(old->GetZeroOnStart(), id == 206) << id;
    }
}

TEST_F(SensorSettingsTest, LoadStateTakesOnlyTheIdentity)
{
    VarnicSensor* sensor = Created(kWheelSensor);
    ASSERT_NE(sensor, nullptr);
    // Set to the opposite of the element's FALSE, so that the check after LoadState() would notice
    // if the attribute were read. The wheel distance works alike: the element says 0.03, and the
    // sensor's initial 0.15 has to survive.
    sensor->SetZeroOnStart(true);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    const QUuid uuid = QUuid::createUuid();
    element.setAttribute(QStringLiteral("ID"), 1131);
    element.setAttribute(QStringLiteral("EUID"), uuid.toString());
    element.setAttribute(QStringLiteral("Name"), QStringLiteral("Gate sensor"));
    element.setAttribute(QStringLiteral("SensorZeroOnStart"), QStringLiteral("FALSE"));
    element.setAttribute(QStringLiteral("DistanceForFullRotation"), 0.03);
    ASSERT_TRUE(sensor->LoadState(element));
    EXPECT_EQ(sensor->GetUuid(), uuid);
    EXPECT_EQ(sensor->GetName(), QStringLiteral("Gate sensor"));
    EXPECT_TRUE(sensor->GetZeroOnStart());
    EXPECT_DOUBLE_EQ(sensor->GetWheelDistance(), 0.15);
}

// Gain, wheel, timing configuration and a user polynomial calibration of an unconnected sensor
// leave through the root's settings and come back equal; loading the settings announces each
// shown measurement once, with the sensor, not again for the timing configuration.
TEST_F(SensorSettingsTest, SettingsOfASensorComeBackThroughTheRootSettings)
{
    QDomDocument versioned;
    ASSERT_TRUE(versioned.setContent(QStringLiteral("<Hardware Version=\"1\"/>")));
    Root().LoadSettings(versioned.documentElement());

    VarnicSensor* sensor = Created(kWheelSensor);
    ASSERT_NE(sensor, nullptr);
    sensor->SetGain1(2);
    sensor->SetWheelDistance(0.175);
    sensor->SetTimingConfiguration(3, 1);
    VarnicMeasurement* poly = sensor->FindMeasurementById(3);
    ASSERT_NE(poly, nullptr);
    // The set belongs to the measurement's macro and is borrowed here. It exists because the
    // catalogue gives measurement 3 a polynomial user calibration.
    PolynomialCalSet* set = poly->GetMacro()->polyCal.get();
    ASSERT_NE(set, nullptr);
    PolynomialCal record;
    record.name = QStringLiteral("Bath");
    // A UTC time in whole seconds and coefficients that binary floating point holds exactly let
    // the values be compared for equality after their trip through the document.
    record.dateTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    record.coefficients = {0.5, -1.25};
    record.indUnits = record.depUnits = poly->GetUnitType();
    const int key = set->Add(record, -1);
    ASSERT_TRUE(set->Activate(key));
    // Loading builds a new sensor object, so the uuid is kept as the means to find it again. After
    // the load the old pointer serves just for an address comparison.
    const QUuid uuid = sensor->GetUuid();

    QDomDocument document;
    QDomElement hardware = document.createElement(QStringLiteral("Hardware"));
    document.appendChild(hardware);
    Root().SaveSettings(hardware);

    // Attached between saving and loading, so the count further down covers what the load raises
    // and not the earlier SetTimingConfiguration() call.
    AddedRecorder added(Root().MeasurementAdded);
    Root().LoadSettings(hardware);

    VarnicSensor* restored = nullptr;
    for (Kestrom::ISensor* candidate : Root().GetUnconnectedSensors()) {
        if (candidate && candidate->GetUuid() == uuid)
            restored = dynamic_cast<VarnicSensor*>(candidate);
    }
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored, sensor);
    EXPECT_EQ(restored->GetGain1(), 2);
    EXPECT_DOUBLE_EQ(restored->GetWheelDistance(), 0.175);
    EXPECT_EQ(restored->GetWheelIndex(), 4);
    EXPECT_DOUBLE_EQ(MacroOf(*restored, 7)->params[0], 0.175);
    EXPECT_EQ(restored->GetTimingType(), 3);
    EXPECT_EQ(restored->GetTimingMask(), 1);
    EXPECT_FALSE(restored->Measurements()[0]->IsInternal());
    // Measurement 0 is internal in the catalogue and becomes visible through the timing
    // configuration alone. Two announcements would mean that the configuration was applied after
    // the sensor had already been announced, zero that the measurement was missed.
    int timeAnnouncements = 0;
    for (const auto& raise : added.Raises())
        timeAnnouncements += raise.args.Measurement == restored->Measurements()[0] ? 1 : 0;
    EXPECT_EQ(timeAnnouncements, 1);

    const PolynomialCalSet* loaded = restored->FindMeasurementById(3)->GetMacro()->polyCal.get();
    ASSERT_NE(loaded, nullptr);
    const PolynomialCal* back = loaded->Find(key);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, record.name);
    EXPECT_EQ(back->dateTime, record.dateTime);
    EXPECT_EQ(back->coefficients, record.coefficients);
    // The active calibration comes back under the same key, and its count of 2 matches the two
    // coefficients of the record.
    EXPECT_EQ(loaded->activeId, key);
    EXPECT_EQ(loaded->activeCount, 2);
}
