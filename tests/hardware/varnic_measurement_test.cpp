// A measurement read from its datasheet element, its constants and range settings, its
// preferred colour, its settings in documents and the conditions under which it raises data.
#include "foundation/locale_settings.h"
#include "hardware/macros/computed_macros.h"
#include "hardware/model/polynomial_cal_set.h"
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/event_recorder.h"

#include <QRegularExpression>

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

// Builds the datasheet text of one sensor with the fixed ID 500. Both placeholders are filled by a
// single arg call, so a percent sign followed by a digit inside the attributes is not taken for a
// second placeholder.
QString Wrapped(const QString& measurements, const QString& sensorAttributes = {})
{
    return QStringLiteral("<Sensor ID=\"500\" %1>%2</Sensor>").arg(sensorAttributes, measurements);
}

} // namespace

// Each test reads small datasheet fragments into real sensors and checks the measurements found
// there. The fixture keeps every sensor it has read until the test ends, because the measurements
// are handled as plain pointers into them.
class VarnicMeasurementTest : public SensorFixture {
protected:
    // The first measurement of a sensor read from the given measurement elements.
    VarnicMeasurement* First(const QString& measurements, const QString& sensorAttributes = {})
    {
        // The sensor is stored before its measurement is handed out, since the returned pointer
        // does not own anything. A later call may make the vector grow, but that moves only the
        // owning pointers and not the sensors, so measurements from earlier calls stay usable. The
        // fragment must hold at least one measurement, as first() needs a list that is not empty.
        sensors.push_back(Sensor(Wrapped(measurements, sensorAttributes)));
        return sensors.back()->Measurements().first();
    }
    std::vector<std::unique_ptr<VarnicSensor>> sensors;
};

// The tags are keys into the string tables, not the texts themselves: PotShort gives "Pot" and Sym
// gives "U". The ordinal 2 is then filled in, after a space in the name and directly in the short
// name and the symbol. The description carries no ordinal.
TEST_F(VarnicMeasurementTest, TextsComeFromTheStringsWithTheOrdinalFilledIn)
{
    VarnicMeasurement* m = First(QStringLiteral(
        "<Measurement ID=\"4\" NameTag=\"Potential\" ShortNameTag=\"PotShort\" SymbolTag=\"Sym\" "
        "Description=\"Desc\" Ordinal=\"2\" Type=\"Direct\"/>"));
    EXPECT_EQ(m->GetMeasurementId(), 4);
    EXPECT_EQ(m->GetName(), QStringLiteral("Potential 2"));
    EXPECT_EQ(m->GetShortName(), QStringLiteral("Pot2"));
    EXPECT_EQ(m->GetSymbol(), QStringLiteral("U2"));
    EXPECT_EQ(m->GetDescription(), QStringLiteral("Measures potential"));
    EXPECT_EQ(m->GetOrdinal(), 2);
}

// The outcome for a tag without a string depends on the sensor element as well. If the sensor has
// a Name attribute, the measurement's own Name is used; otherwise the tag itself is shown between
// question marks.
TEST_F(VarnicMeasurementTest, UnknownNameTagFallsBackToTheElementsName)
{
    VarnicMeasurement* named =
        First(QStringLiteral("<Measurement ID=\"1\" NameTag=\"Nowhere\" Name=\"Own name\"/>"),
              QStringLiteral("Name=\"Sensor name\""));
    EXPECT_EQ(named->GetName(), QStringLiteral("Own name"));
    EXPECT_EQ(named->GetShortName(), QStringLiteral("Own name")) << "short name follows the name";

    // The sensor's name only switches the fallback on. It is not used as the measurement's name,
    // so a measurement without a Name ends up with an empty one.
    VarnicMeasurement* empty = First(QStringLiteral("<Measurement ID=\"1\" NameTag=\"Nowhere\"/>"),
                                     QStringLiteral("Name=\"Sensor name\""));
    EXPECT_EQ(empty->GetName(), QString()) << "the element's own Name, which may be empty";

    VarnicMeasurement* marked =
        First(QStringLiteral("<Measurement ID=\"1\" NameTag=\"Nowhere\"/>"));
    EXPECT_EQ(marked->GetName(), QStringLiteral("?Nowhere?")) << "no sensor Name: no fallback";
}

// Precision and output format are the exceptions to the zero defaults: they start at 2 and 1.
TEST_F(VarnicMeasurementTest, RangesDefaultToZeroWhenAbsent)
{
    VarnicMeasurement* bare = First(QStringLiteral("<Measurement ID=\"1\"/>"));
    EXPECT_EQ(bare->GetMinimum(), 0.0);
    EXPECT_EQ(bare->GetMaximum(), 0.0);
    EXPECT_EQ(bare->GetTypicalMin(), 0.0);
    EXPECT_EQ(bare->GetTypicalMax(), 0.0);
    EXPECT_EQ(bare->GetAccuracy(), 0.0);
    EXPECT_EQ(bare->GetPrecision(), 2.0);
    EXPECT_EQ(bare->GetOutputFormatMode(), 1);

    // TypicalMin is left out here on purpose of the check below: it then takes the value of
    // Minimum, -5, and not zero. TypicalMax is given, so it stays at 3 although Maximum is 5.5.
    VarnicMeasurement* full = First(QStringLiteral(
        "<Measurement ID=\"1\" Minimum=\"-5\" Maximum=\"5.5\" TypicalMax=\"3\" Precision=\"4\" "
        "OutputFormatMode=\"2\" Accuracy=\"0.25\"/>"));
    EXPECT_EQ(full->GetMinimum(), -5.0);
    EXPECT_EQ(full->GetTypicalMin(), -5.0);
    EXPECT_EQ(full->GetTypicalMax(), 3.0);
    EXPECT_EQ(full->GetPrecision(), 4.0);
    EXPECT_EQ(full->GetOutputFormatMode(), 2);
    EXPECT_EQ(full->GetAccuracy(), 0.25);
}

// The type is split at colons and empty pieces are skipped, so "::Polynomial::7" reads like
// "Polynomial:7". A polynomial needs the ID of its reference measurement: without a number there
// is no set, and the calibration kinds stay 0 as for an empty type.
TEST_F(VarnicMeasurementTest, UserCalibrationTypeChoosesTheCalibration)
{
    const struct {
        const char* type;
        int referenceId; // -1: no polynomial set
        bool ysi;
        bool constant;
        int kinds;
    } cases[] = {
        {"Polynomial:3", 3, false, false, 48},
        {"Polynomial", -1, false, false, 0},
        {"Ysi", -1, true, false, 128},
        {"Constant", -1, false, true, 256},
        {"::Polynomial::7", 7, false, false, 48},
        {"", -1, false, false, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.type);
        VarnicMeasurement* m =
            First(QStringLiteral("<Measurement ID=\"1\" Type=\"Direct\" UserCalType=\"%1\"/>")
                      .arg(QLatin1String(row.type)));
        // The pointer is null for every type that has no polynomial set, so it is compared with
        // the expectation first and followed only when it is set.
        const PolynomialCalSet* set = m->GetMacro()->polyCal.get();
        EXPECT_EQ(set != nullptr, row.referenceId >= 0);
        if (set) {
            EXPECT_EQ(set->referenceId, row.referenceId);
            EXPECT_EQ(set->ownerMacro, m->GetMacro());
            // Keys for added calibrations start at 10 even in an empty set. Lower keys are left to
            // calibrations that are not written to documents, as the round trip test shows with
            // key 1.
            EXPECT_EQ(set->NextKey(), 10);
        }
        EXPECT_EQ(m->IsYsiCalibration(), row.ysi);
        EXPECT_EQ(m->IsConstantCalibration(), row.constant);
        EXPECT_EQ(m->GetCalibrationKinds(), row.kinds);
    }
}

// Measurement 1 takes its input from measurement 2, which stands after it in the datasheet. The
// set must therefore find a macro that is read later, and the sensor's macro list must differ from
// the datasheet order so that the input is ready when the polynomial is applied.
TEST_F(VarnicMeasurementTest, PolynomialSetIsBoundToItsReferenceAndOrdersAfterIt)
{
    sensors.push_back(Sensor(Wrapped(QStringLiteral(
        "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"1\" UserCalType=\"Polynomial:2\"/>"
        "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"1\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    VarnicMeasurementMacro* calibrated = sensor.FindMeasurementById(1)->GetMacro();
    EXPECT_EQ(calibrated->polyCal->referenceMacro, sensor.FindMeasurementById(2)->GetMacro());
    EXPECT_EQ(sensor.Macros().last(), calibrated) << "the reference is converted first";
}

// The state is saved from one sensor and loaded into a second one read from the same datasheet, so
// whatever the second one holds beyond the datasheet must have come through the document element.
TEST_F(VarnicMeasurementTest, UserPolynomialCalibrationsRoundTripThroughTheDocument)
{
    const QString datasheet = Wrapped(QStringLiteral(
        "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"1\" UnitType=\"V\" "
        "UserCalType=\"Polynomial:2\"/>"
        "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"1\" UnitType=\"V\"/>"));
    // A unit number is its group times 256 plus its place in the group: 0x200 is the first unit of
    // group 2 and 0x201 the second. Conversion is possible only between units of the same group.
    constexpr int volts = 0x200;
    constexpr int millivolts = 0x201;
    sensors.push_back(Sensor(datasheet));
    VarnicMeasurement* saved = sensors.back()->FindMeasurementById(1);
    ASSERT_EQ(saved->GetUnitType(), volts);
    PolynomialCalSet& set = *saved->GetMacro()->polyCal;
    const PolynomialCal offset{QStringLiteral("Offset in mV"),
                               QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC),
                               millivolts,
                               volts,
                               {0.125, -2.5}};
    // Nine coefficients, one more than a document keeps, so that the cut to eight shows.
    const PolynomialCal curve{QStringLiteral("Curve"),
                              QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58), Qt::UTC),
                              volts,
                              volts,
                              {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    // Key 1 lies below the first user key. It neither moves the next free key, which is still 10
    // in the following line, nor appears in the saved element.
    set.Set(1, PolynomialCal{QStringLiteral("In the sensor"), {}, volts, volts, {1.0}});
    // The key -1 asks the set to choose the next free one, and the chosen key is returned. Two
    // additions give 10 and 11.
    ASSERT_EQ(set.Add(offset, -1), 10);
    ASSERT_EQ(set.Add(curve, -1), 11);
    EXPECT_FALSE(set.Activate(12)) << "no such calibration";
    ASSERT_TRUE(set.Activate(10));
    set.useRawValues = true;

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Measurement"));
    ASSERT_TRUE(saved->Save(element));
    EXPECT_EQ(element.attribute(QStringLiteral("ActivePolynomialCalID")), QStringLiteral("10"));
    EXPECT_EQ(element.attribute(QStringLiteral("UseRawValues")), QStringLiteral("TRUE"));
    QStringList written;
    // The children are walked in document order, so the comparison below also fixes that
    // calibrations are written in ascending key order.
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        EXPECT_EQ(child.tagName(), QStringLiteral("PolynomialCal"));
        written << child.attribute(QStringLiteral("ID")) + QLatin1Char(' ') +
                       child.attribute(QStringLiteral("Coefficients"));
    }
    EXPECT_EQ(written, (QStringList{"10 0.125,-2.5", "11 1,2,3,4,5,6,7,8"}))
        << "user calibrations only, at most eight coefficients";

    sensors.push_back(Sensor(datasheet));
    VarnicMeasurement* loaded = sensors.back()->FindMeasurementById(1);
    ASSERT_TRUE(loaded->Load(element));
    const PolynomialCalSet& back = *loaded->GetMacro()->polyCal;
    // Key 1 is absent as well: it was set by hand on the first sensor and is not part of the
    // datasheet.
    ASSERT_EQ(back.Calibrations().keys(), (QList<int>{10, 11}));
    for (const auto& [key, expected] : {std::pair<int, const PolynomialCal&>{10, offset},
                                        std::pair<int, const PolynomialCal&>{11, curve}}) {
        SCOPED_TRACE(key);
        const PolynomialCal& record = back.Calibrations()[key];
        EXPECT_EQ(record.name, expected.name);
        EXPECT_EQ(record.dateTime, expected.dateTime);
        EXPECT_EQ(record.indUnits, expected.indUnits);
        EXPECT_EQ(record.depUnits, expected.depUnits);
        // mid() shortens only what is longer than eight: the curve loses its ninth coefficient,
        // while the offset keeps both of its own.
        EXPECT_EQ(record.coefficients, expected.coefficients.mid(0, 8));
    }
    EXPECT_EQ(back.activeId, 10);
    // The count is that of the active calibration's coefficients, two for the offset, and not the
    // number of calibrations, which happens to be two as well.
    EXPECT_EQ(back.activeCount, 2);
    EXPECT_EQ(back.indFactor, 0.001) << "millivolts of the reference to its volts";
    EXPECT_EQ(back.depFactor, 1.0);
    EXPECT_TRUE(back.useRawValues);

    // Units of another group give no factor: nothing is applied.
    PolynomialCalSet& other = *loaded->GetMacro()->polyCal;
    // The reference delivers volts, group 2, while this calibration expects 0x100, a unit of group
    // 1. Activation fails, and the count drops from 2 to 0, so the calibration that was active
    // before does not stay in force either.
    other.Set(12, PolynomialCal{QStringLiteral("Seconds"), {}, 0x100, volts, {1.0}});
    EXPECT_FALSE(other.Activate(12));
    EXPECT_EQ(other.activeCount, 0);
}

// "5|1:2:3" names the setting's measurement ID before the bar and then one digit count for each
// entry of that setting. Values pairs names with numbers, so Value 10 matches the second pair and
// gives index 1.
TEST_F(VarnicMeasurementTest, DigitCountsFollowTheRangeSetting)
{
    sensors.push_back(Sensor(
        Wrapped(QStringLiteral("<Measurement ID=\"5\" Type=\"Constant\" IsRange=\"1\" Value=\"10\" "
                               "Values=\"Low:1:High:10:Custom:100\"/>"
                               "<Measurement ID=\"1\" Type=\"Direct\" OutputFormatMode=\"3\" "
                               "RangeSettingsDigitsCounts=\"5|1:2:3\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    VarnicMeasurement* setting = sensor.FindMeasurementById(5);
    VarnicMeasurement* value = sensor.FindMeasurementById(1);
    EXPECT_EQ(value->GetRangeSettingId(), 5);
    EXPECT_EQ(value->GetDigitsCounts(), (QVector<int>{1, 2, 3}));
    QStringList names;
    QVector<double> values;
    // Starts as true so that the false expected below can only come from GetValueList writing it.
    bool custom = true;
    EXPECT_TRUE(setting->GetValueList(names, values, custom));
    EXPECT_EQ(names, (QStringList{"Low", "High", "Custom entry"}));
    EXPECT_EQ(values, (QVector<double>{1, 10, 100}));
    EXPECT_FALSE(custom);
    EXPECT_EQ(setting->GetRangeSettingIndex(), 1);

    EventRecorder<Kestrom::IMeasurement&, Kestrom::MeasurementNumFmtDigitsCountChangedEventArgs&>
        digits(value->digitsCountChanged);
    // Index 2 picks the third count, 3, which becomes the precision and is announced.
    value->ApplyRangeSetting(setting, 2);
    EXPECT_EQ(value->GetPrecision(), 3.0);
    ASSERT_EQ(digits.Count(), 1);
    EXPECT_EQ(digits.Last().args.Measurement, value);
    EXPECT_EQ(digits.Last().args.OutputFormatMode, 3);
    EXPECT_EQ(digits.Last().args.Digits, 3);
    // There are three counts, so index 3 is past the end. It is ignored without an event.
    value->ApplyRangeSetting(setting, 3);
    EXPECT_EQ(digits.Count(), 1);
    // The sender here is measurement 1 and not the named setting 5, so index 0 is not applied
    // although it would be a valid one.
    value->ApplyRangeSetting(value, 0);
    EXPECT_EQ(digits.Count(), 1) << "only the named setting counts";

    EventRecorder<Kestrom::IKestrom&, Kestrom::SensorConstantEventArgs&> constants(
        Root().SensorConstantChanged);
    // 1.0 is the value of the first entry, index 0, whose digit count is 1. Setting the constant
    // thus passes through the same range change as the direct calls above.
    setting->SetConstant(1.0);
    EXPECT_EQ(value->GetPrecision(), 1.0) << "a new setting value reaches its followers";
    ASSERT_EQ(constants.Count(), 1);
    EXPECT_EQ(constants.Last().args.Setting, setting);
}

// The prefix decides the base: 0x means hexadecimal and a leading zero octal, so "010" is 8.
// Presence of the attribute alone turns the colour on; text that is no number still does so, but
// leaves the colour at 0xFFFFFFFF, the value used when none is given.
TEST_F(VarnicMeasurementTest, PreferredColourIsANumberInAnyBase)
{
    const struct {
        const char* attribute;
        bool use;
        quint32 colour;
    } cases[] = {
        {"PreferredColor=\"0xFF0000\"", true, 16711680u},
        {"PreferredColor=\"255\"", true, 255u},
        {"PreferredColor=\"010\"", true, 8u},
        {"PreferredColor=\"red\"", true, 0xFFFFFFFFu},
        {"", false, 0xFFFFFFFFu},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.attribute);
        VarnicMeasurement* m =
            First(QStringLiteral("<Measurement ID=\"1\" %1/>").arg(QLatin1String(row.attribute)));
        EXPECT_EQ(m->UsesPreferredColor(), row.use);
        EXPECT_EQ(m->GetPreferredColor(), row.colour);
    }
}

// The setters do not compare old and new values, so subscribers must expect events that change
// nothing. The second call sets 7 over 7 and is still raised.
TEST_F(VarnicMeasurementTest, PreferredColourSettersAlwaysAnnounce)
{
    VarnicMeasurement* m = First(QStringLiteral("<Measurement ID=\"1\"/>"));
    EventRecorder<Kestrom::IMeasurement&, Kestrom::MeasurementPreferredColorChangedEventArgs&>
        changes(m->preferredColorChanged);
    m->SetPreferredColorAndUse(true, 7u);
    m->SetPreferredColor(7u);
    m->SetUsePreferredColor(false);
    ASSERT_EQ(changes.Count(), 3);
    const auto& both = changes.Raises()[0].args;
    EXPECT_EQ(both.OldUse, false);
    EXPECT_EQ(both.NewUse, true);
    EXPECT_EQ(both.OldColor, 0xFFFFFFFFu);
    EXPECT_EQ(both.NewColor, 7u);
    const auto& same = changes.Raises()[1].args;
    EXPECT_EQ(same.OldColor, 7u);
    EXPECT_EQ(same.NewColor, 7u);
    EXPECT_EQ(changes.Raises()[2].args.NewUse, false);
}

// Units are numbered as group times 256 plus index: seconds are 256, milliseconds 257, volts 512
// and millivolts 513.
TEST_F(VarnicMeasurementTest, UnitsAndTypesComeFromTheCatalogue)
{
    VarnicMeasurement* m = First(QStringLiteral(
        "<Measurement ID=\"1\" UnitType=\"V\" MeasType=\"Voltage\" IndMeasType=\"Wavelength\"/>"));
    EXPECT_EQ(m->GetUnitType(), 2 * 256);
    EXPECT_EQ(m->GetIndUnitType(), 256) << "the independent unit defaults to seconds";
    EXPECT_EQ(m->GetMeasType(), 12);
    EXPECT_EQ(m->GetMeasTypeName(), QStringLiteral("Voltage"));
    EXPECT_EQ(m->GetIndependentKind(), 6);
    QVector<int> units;
    EXPECT_TRUE(m->GetUnits(units));
    EXPECT_EQ(units, (QVector<int>{512, 513}));
    EXPECT_EQ(m->GetDefaultUnit(), 512);

    VarnicMeasurement* small = First(QStringLiteral(
        "<Measurement ID=\"1\" UnitType=\"V\" UnitGroup=\"Small\" IndUnitType=\"ms\"/>"));
    // The same list is passed again while it still holds 512 and 513. GetUnits must replace its
    // content and not append to it.
    small->GetUnits(units);
    EXPECT_EQ(units, (QVector<int>{513}));
    // The measurement's own unit is volts, but its unit group offers only millivolts, so the
    // default comes from the group.
    EXPECT_EQ(small->GetDefaultUnit(), 513);
    EXPECT_EQ(small->GetIndUnitType(), 257);

    // An explicit DefaultUnit is honoured even though the list of offered units is empty.
    VarnicMeasurement* internal = First(
        QStringLiteral("<Measurement ID=\"1\" UnitType=\"V\" Internal=\"1\" DefaultUnit=\"mV\"/>"));
    internal->GetUnits(units);
    EXPECT_TRUE(units.isEmpty()) << "internal measurements offer no units";
    EXPECT_EQ(internal->GetDefaultUnit(), 513);

    VarnicMeasurement* unknown =
        First(QStringLiteral("<Measurement ID=\"1\" UnitType=\"parsec\"/>"));
    EXPECT_EQ(unknown->GetUnitType(), -1);
}

// The constant is a slope laid over two calibration points: params[3] / params[2] = 8 / 4 = 2,
// which replaces the datasheet's Value of 3. Setting it keeps params[3] and recomputes params[2]
// as 8 divided by the constant.
TEST_F(VarnicMeasurementTest, ConstantsDriveTheirSiblingsCalibration)
{
    sensors.push_back(Sensor(Wrapped(QStringLiteral(
        "<Measurement ID=\"1\" Type=\"UserCal\" Params=\"0,0,4,8\"/>"
        "<Measurement ID=\"2\" Type=\"Constant\" Value=\"3\" CalibrationID=\"1\"/>"
        "<Measurement ID=\"3\" Type=\"Constant\" Value=\"3\" CalibrationID=\"9\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    VarnicMeasurementMacro* calibration = sensor.FindMeasurementById(1)->GetMacro();
    VarnicMeasurement* constant = sensor.FindMeasurementById(2);
    // The entries from params[4] on repeat the datasheet's values, so params[6] equals the third
    // of them, 4.
    EXPECT_EQ(calibration->params[4], 0.0);
    EXPECT_EQ(calibration->params[6], 4.0) << "the datasheet points are kept";
    EXPECT_EQ(constant->GetConstant(), 2.0) << "params[3] / params[2]";

    // A zero constant would mean dividing 8 by zero, so the points are not touched.
    constant->SetConstant(0.0);
    EXPECT_EQ(calibration->params[2], 4.0) << "zero leaves the sibling alone";
    constant->SetConstant(2.0);
    EXPECT_EQ(calibration->params[2], 4.0);
    // 8 / 16 = 0.5 becomes the new params[2], and reading the constant back gives 8 / 0.5 = 16.
    constant->SetConstant(16.0);
    EXPECT_EQ(calibration->params[2], 0.5);
    EXPECT_EQ(constant->GetConstant(), 16.0);

    EventRecorder<Kestrom::IKestrom&, Kestrom::SensorConstantEventArgs&> constants(
        Root().SensorConstantChanged);
    // CalibrationID 9 matches no measurement of this sensor. The constant then reads 0, neither
    // the datasheet's 3 nor the 5 just set.
    VarnicMeasurement* orphan = sensor.FindMeasurementById(3);
    orphan->SetConstant(5.0);
    EXPECT_EQ(constants.Count(), 0) << "a missing sibling stops before the announcement";
    EXPECT_EQ(orphan->GetConstant(), 0.0);
}

// The sensor comes from the catalogue and not from a text fragment, because reloading looks the
// value up there again. The 9 set by hand is dropped in favour of the catalogue's 2.5.
TEST_F(VarnicMeasurementTest, ReloadedConstantComesBackFromTheCatalogue)
{
    QDomElement element;
    ASSERT_TRUE(HardwareCatalog().SensorElement(500, element));
    auto sensor = std::make_unique<VarnicSensor>();
    sensor->LoadDatasheet(element);
    VarnicMeasurement* constant = sensor->FindMeasurementById(7);
    constant->SetConstant(9.0);
    constant->ReloadConstant();
    EXPECT_EQ(constant->GetConstant(), 2.5);
    EXPECT_EQ(sensor->GetSensorConstants().size(), 1);
    EXPECT_EQ(sensor->GetMeasurements().size(), 1) << "constants are listed apart";
}

// The first half checks what is written, the second what a fresh measurement takes back. The
// missing Ordinal counts as 0, hence the name "Potential 0".
TEST_F(VarnicMeasurementTest, SavedStateCarriesIdentityAndIseState)
{
    VarnicMeasurement* m = First(QStringLiteral(
        "<Measurement ID=\"3\" NameTag=\"Potential\" IsISE=\"1\" Internal=\"1\" Type=\"Constant\" "
        "Value=\"1.25\" CanChangeSign=\"1\"/>"));
    m->GetMacro()->changeSign = true;
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Measurement"));
    ASSERT_TRUE(m->Save(element));
    EXPECT_EQ(element.attribute(QStringLiteral("ID")), QStringLiteral("3"));
    EXPECT_EQ(element.attribute(QStringLiteral("Name")), QStringLiteral("Potential 0"));
    const QString euid = element.attribute(QStringLiteral("EUID"));
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"))
            .match(euid)
            .hasMatch())
        << qPrintable(euid);
    EXPECT_EQ(QUuid(euid), m->GetUuid());
    EXPECT_EQ(element.attribute(QStringLiteral("ConfiguredISEState")), QStringLiteral("2"));
    EXPECT_EQ(element.attribute(QStringLiteral("Value")).toDouble(), 1.25);
    EXPECT_EQ(element.attribute(QStringLiteral("ChangeSign")), QStringLiteral("TRUE"));

    // This datasheet differs from the first in having no Internal attribute and a Value of 0, so
    // the internal state and the 1.25 found after loading must come from the saved element.
    VarnicMeasurement* loaded = First(QStringLiteral(
        "<Measurement ID=\"3\" IsISE=\"1\" Type=\"Constant\" Value=\"0\" CanChangeSign=\"1\"/>"));
    element.setAttribute(QStringLiteral("Name"), QStringLiteral("Saved name"));
    // A saved name is taken over only if the document was written in the current language;
    // otherwise the loaded name would mix languages.
    ZLocaleSettings::Instance().SetDocumentLanguageMatches(true);
    ASSERT_TRUE(loaded->Load(element));
    EXPECT_EQ(loaded->GetUuid(), m->GetUuid());
    EXPECT_EQ(loaded->GetName(), QStringLiteral("Saved name"));
    EXPECT_TRUE(loaded->IsInternal()) << "state 2: internal, data enabled";
    EXPECT_TRUE(loaded->IsDataEnabled());
    EXPECT_EQ(loaded->GetConstant(), 1.25);
    EXPECT_TRUE(loaded->GetMacro()->changeSign);

    ZLocaleSettings::Instance().SetDocumentLanguageMatches(false);
    // Without an EUID the identity is cleared. Load does not keep the one from the previous load.
    element.removeAttribute(QStringLiteral("EUID"));
    element.setAttribute(QStringLiteral("Name"), QStringLiteral("Name in another language"));
    ASSERT_TRUE(loaded->Load(element));
    EXPECT_EQ(loaded->GetName(), QStringLiteral("Saved name")) << "another language keeps it";
    EXPECT_TRUE(loaded->GetUuid().isNull());
    // The settings are one instance shared by the whole process, so the flag is set back for
    // whatever runs next.
    ZLocaleSettings::Instance().SetDocumentLanguageMatches(true);
}

// Each row after the first breaks exactly one condition and leaves the others fulfilled, so a row
// that raises data points to the one check that failed. Plain shows that the setup does deliver
// when nothing is broken.
TEST_F(VarnicMeasurementTest, NewDataReachesSubscribersOnlyWhenEveryConditionHolds)
{
    const Kestrom::DataPoint points[] = {{0.0, 1.0}, {0.5, 2.0}};
    enum Condition { Plain, Internal, Unavailable, Suppressed, Muted, Unsubscribed };
    const struct {
        Condition condition;
        bool raised;
    } cases[] = {{Plain, true},       {Internal, false}, {Unavailable, false},
                 {Suppressed, false}, {Muted, false},    {Unsubscribed, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(int(row.condition));
        VarnicMeasurement* m = First(QStringLiteral("<Measurement ID=\"1\" Type=\"Direct\"/>"));
        StreamRecorder stream(*m);
        m->SetInternal(row.condition == Internal);
        m->SetAvailable(row.condition != Unavailable);
        m->SetDataSuppressed(row.condition == Suppressed);
        // The sampling option must be set before PrepareForRun, which is the step that carries it
        // over into the muted flag.
        Root().SetSamplingOption(row.condition == Muted);
        m->PrepareForRun();
        if (row.condition == Unsubscribed)
            m->newData.RemoveDelegate(&stream, &StreamRecorder::OnNewData);

        m->RaiseNewData(points, 2);
        EXPECT_EQ(stream.runs.size(), row.raised ? 1 : 0);
        if (row.raised) {
            // The sender is announced as the stream provider base, so the measurement is converted
            // to that type before the addresses are compared.
            EXPECT_EQ(stream.lastSender, static_cast<Kestrom::IDataStreamProvider*>(m));
            EXPECT_EQ(stream.Values(), (QVector<double>{1.0, 2.0}));
            EXPECT_EQ(stream.Times(), (QVector<double>{0.0, 0.5}));
        }
    }
    // The muted flag is shared by all measurements and follows the option only at PrepareForRun.
    // Resetting the option is therefore not enough; some measurement has to be prepared once more.
    Root().SetSamplingOption(false);
    First(QStringLiteral("<Measurement ID=\"1\"/>"))->PrepareForRun();
    EXPECT_FALSE(VarnicMeasurement::IsDataMuted());
}

// A Direct measurement has no user calibration of its own, as the plain one below shows.
// OffsetZero="1" creates one, and the offset is stored through it.
TEST_F(VarnicMeasurementTest, OffsetZeroGivesAUserCalibrationToShift)
{
    VarnicMeasurement* m =
        First(QStringLiteral("<Measurement ID=\"1\" Type=\"Direct\" OffsetZero=\"1\"/>"));
    ASSERT_TRUE(m->GetMacro()->userCal);
    EXPECT_EQ(m->GetOffsetZero(), 0.0);
    // The false returned here does not mean that the offset was refused: the next line reads -1.5
    // back.
    EXPECT_FALSE(m->SetOffsetZero(-1.5));
    EXPECT_EQ(m->GetOffsetZero(), -1.5);
    EXPECT_TRUE(sensors.back()->HasOffsetZero());

    VarnicMeasurement* plain = First(QStringLiteral("<Measurement ID=\"1\" Type=\"Direct\"/>"));
    EXPECT_FALSE(plain->GetMacro()->userCal);
    // With no user calibration to hold it, the offset is dropped silently and still reads 0.
    plain->SetOffsetZero(3.0);
    EXPECT_EQ(plain->GetOffsetZero(), 0.0);
}
