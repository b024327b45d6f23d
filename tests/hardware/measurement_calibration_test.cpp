// A measurement's calibration face: the kind it offers, its two-point calibration and the
// datasheet's copy of it, the dissolved-oxygen sensor's own calibration commands, and the
// polynomial calibrations with their announcements and the sensor slots they are copied into.
#include "hardware/macros/computed_macros.h"
#include "hardware/model/polynomial_cal_set.h"
#include "tests/hardware/recording_interface.h"
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/event_recorder.h"

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

using PolynomialRecorder =
    EventRecorder<Kestrom::IKestrom&, Kestrom::PolynomialCalibrationChangedEventArgs&>;

// This kind is listed in interface group 1 of the test catalogue and kOtherKind is not, which
// decides whether a plain two-point calibration is on offer.
constexpr int kCalibratingKind = 4;
constexpr int kOtherKind = 13;

struct Announced {
    int kind;
    int key;
    int other;
    // Lets the tests compare a whole list of announcements, order included, in one expectation.
    bool operator==(const Announced& o) const
    {
        return kind == o.kind && key == o.key && other == o.other;
    }
};

// Used by the test framework to print a list that differs. It has to share the namespace of
// Announced, where the lookup for printing finds it.
std::ostream& operator<<(std::ostream& out, const Announced& a)
{
    return out << "{" << a.kind << ", " << a.key << ", " << a.other << "}";
}

// Reduces the raises to their three numbers. The sender and the calibration object are left out
// and have to be checked apart from this.
QList<Announced> Announcements(const PolynomialRecorder& recorder)
{
    QList<Announced> list;
    for (const auto& raise : recorder.Raises())
        list.append({raise.args.Kind, raise.args.Key, raise.args.Other});
    return list;
}

} // namespace

class MeasurementCalibrationTest : public SensorFixture {
protected:
    // Puts an interface group and three test sensors in front of the base catalogue's own. The
    // replacement text repeats the opening Sensors tag, so the base sensors stay in the same list.
    QByteArray CatalogueText() const override
    {
        QByteArray text = SensorFixture::CatalogueText();
        text.replace("<Sensors>", R"(<InterfaceGroups>
    <Group ID="1" InterfaceIDs="4"/>
  </InterfaceGroups>
  <Sensors>
    <Sensor ID="236">
      <Measurement ID="1" Type="Constant" UserCalType="Ysi"/>
    </Sensor>
    <Sensor ID="263">
      <Measurement ID="1" Type="Constant" UnitType="V" UserCalType="Polynomial:2"/>
      <Measurement ID="2" Type="Constant" UnitType="V"/>
      <Measurement ID="4" Type="UserCal" Inputs="2" CalFlags="0,1,0,1"/>
    </Sensor>
    <Sensor ID="510">
      <Measurement ID="1" Type="UserCal" Inputs="2" CalFlags="0,1,0,0"/>
      <Measurement ID="2" Type="RawAnalog" DataSize="2" UnitType="V"/>
      <Measurement ID="3" Type="FactoryCal" Inputs="2"/>
      <Measurement ID="4" Type="Constant" UserCalType="Constant"/>
      <Measurement ID="5" Type="UserCal" Inputs="2" UserCalType="Polynomial:2"/>
      <Measurement ID="6" Type="Constant"/>
    </Sensor>)");
        return text;
    }
    void SetUp() override
    {
        SensorFixture::SetUp();
        // Used for the names of empty sensor slots, with %1 replaced by the slot number.
        Root().SetCalibrationPointText(QStringLiteral("Point %1"));
        calibrating = std::make_unique<RecordingInterface>(kCalibratingKind);
        other = std::make_unique<RecordingInterface>(kOtherKind);
    }
    void TearDown() override
    {
        // The interfaces with the sensors attached to them go before the base fixture is taken
        // down.
        calibrating.reset();
        other.reset();
        SensorFixture::TearDown();
    }

    // Attaches a sensor by its catalogue id. The check is an EXPECT because the framework's ASSERT
    // macros work just in functions returning void; after an unknown id the test runs on with an
    // empty element.
    VarnicSensor* Attach(RecordingInterface& interface, int channel, int id)
    {
        QDomElement element;
        EXPECT_TRUE(HardwareCatalog().SensorElement(id, element));
        return interface.Attach(channel, element);
    }
    // The measurement must exist in the sensor, since the pointer is dereferenced at once. The
    // return converts the measurement to its calibration interface.
    static Kestrom::ICalibration& Calibration(VarnicSensor* sensor, int measurementId)
    {
        return *sensor->FindMeasurementById(measurementId);
    }

    std::unique_ptr<RecordingInterface> calibrating;
    std::unique_ptr<RecordingInterface> other;
};

TEST_F(MeasurementCalibrationTest, KindsFollowTheCalibrationTypeAndTheMacro)
{
    VarnicSensor* odo = Attach(*calibrating, 0, 236);
    VarnicSensor* mixed = Attach(*calibrating, 1, 510);
    // An explicit UserCalType decides before the macro does: measurements 1 and 5 are both UserCal
    // with two inputs, but 5 is Polynomial and answers 48 where 1 answers 1. A Constant without a
    // calibration type offers 0.
    const struct {
        VarnicSensor* sensor;
        int measurement;
        int kinds;
    } cases[] = {{odo, 1, 128}, {mixed, 4, 256}, {mixed, 5, 48}, {mixed, 3, 8},
                 {mixed, 1, 1}, {mixed, 6, 0}};
    for (const auto& row : cases) {
        VarnicMeasurement* measurement = row.sensor->FindMeasurementById(row.measurement);
        // The calibration face is the measurement itself and not a separate object, so both
        // pointers must be equal after the cast.
        EXPECT_EQ(measurement->AsCalibrationInfo(),
                  static_cast<Kestrom::ICalibrationInfo*>(measurement));
        EXPECT_EQ(Calibration(row.sensor, row.measurement).GetCalibrationKinds(), row.kinds)
            << row.measurement;
    }
    EXPECT_EQ(Calibration(odo, 1).GetTwoPointState(), 3);
    EXPECT_EQ(Calibration(mixed, 1).GetTwoPointState(), 2) << "flags 0,1,0,0";
    EXPECT_EQ(Calibration(mixed, 3).GetTwoPointState(), 0) << "factory";
    EXPECT_TRUE(Calibration(mixed, 1).CanCalibrate()) << "an interface of group 1";
    EXPECT_FALSE(Calibration(mixed, 6).CanCalibrate()) << "not two-point";
    // The same sensor as mixed, attached to the interface kind outside the group, so the kind
    // alone makes the difference.
    VarnicSensor* elsewhere = Attach(*other, 0, 510);
    EXPECT_FALSE(Calibration(elsewhere, 1).CanCalibrate());
    // Sensor 263 is accepted even on the kind outside group 1, so the group is not the only way to
    // a calibration.
    VarnicSensor* block = Attach(*other, 1, 263);
    EXPECT_TRUE(Calibration(block, 4).CanCalibrate()) << "the sensor with the block";
}

TEST_F(MeasurementCalibrationTest, OdoCalibrationPointsAreSensorCommands)
{
    VarnicSensor* odo = Attach(*calibrating, 2, 236);
    Kestrom::ICalibration& calibration = Calibration(odo, 1);
    double raw = 0, value = 0;
    // No point has been set yet: the two points of this type are fixed at 100 and 0, with raw and
    // value alike.
    ASSERT_TRUE(calibration.GetPoint2(raw, value));
    EXPECT_EQ(QVector<double>({raw, value}), QVector<double>({100, 100}));
    ASSERT_TRUE(calibration.GetPoint1(raw, value));
    EXPECT_EQ(QVector<double>({raw, value}), QVector<double>({0, 0}));

    // Point 1 accepts 0 and 100, which send "1" and "0"; point 2 accepts just 100, which sends
    // "2". For a refused value the empty text means that nothing may be sent. The raw value 7 has
    // no influence on the command.
    const struct {
        bool second;
        double value;
        bool result;
        const char* sent;
    } cases[] = {{false, 0, true, "1"},  {false, 100, true, "0"}, {false, 50, false, ""},
                 {true, 100, true, "2"}, {true, 0, false, ""}};
    for (const auto& row : cases) {
        // Leaves just the current row's bytes to compare.
        calibrating->calls.clear();
        const bool result = row.second ? calibration.SetPoint2(7, row.value)
                                       : calibration.SetPoint1(7, row.value);
        EXPECT_EQ(result, row.result) << row.second << " " << row.value;
        EXPECT_EQ(calibrating->SensorBytesWritten(), QByteArray(row.sent));
        for (const auto& call : calibrating->calls)
            EXPECT_EQ(call.channel, 2);
    }

    // The sensor restores its own calibration with command 48; the answer stays false.
    calibrating->calls.clear();
    // The answer has to be queued before the call that reads it. 48 is 0x30, the third byte of the
    // expected command and the second byte of this answer.
    calibrating->sensorReads = {QByteArray::fromHex("003000")};
    EXPECT_FALSE(calibration.RestoreFactoryCalibration());
    EXPECT_EQ(calibrating->SensorBytesWritten(), QByteArray::fromHex("37003000"));
}

TEST_F(MeasurementCalibrationTest, TwoPointCalibrationAndItsFactoryCopy)
{
    VarnicSensor* sensor = Attach(*calibrating, 0, 510);
    Kestrom::ICalibration& calibration = Calibration(sensor, 1);
    // The factory copy has no setter in the calibration interface, so the test reaches into the
    // macro. The cast also proves that a UserCal measurement is backed by this class.
    auto* macro = dynamic_cast<VarnicMacroSimpleCal*>(sensor->FindMeasurementById(1)->GetMacro());
    ASSERT_NE(macro, nullptr);
    // Four different values, so that a swapped point or a swapped raw and value would show. They
    // go into params 4 to 7.
    const double factory[] = {0.5, 1.5, 2.5, 3.5};
    for (int i = 0; i < 4; ++i)
        macro->params[std::size_t(4 + i)] = factory[i];

    EXPECT_TRUE(calibration.SetPoint1(10, 20));
    EXPECT_TRUE(calibration.SetPoint2(30, 40));
    double a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(calibration.GetPoint1(a, b));
    ASSERT_TRUE(calibration.GetPoint2(c, d));
    EXPECT_EQ(QVector<double>({a, b, c, d}), QVector<double>({10, 20, 30, 40}));

    // Copies the factory values back over the user points: 10, 20, 30, 40 become 0.5, 1.5, 2.5,
    // 3.5, in the order raw and value of point 1, then of point 2.
    EXPECT_TRUE(calibration.RestoreFactoryCalibration());
    ASSERT_TRUE(calibration.GetPoint1(a, b));
    ASSERT_TRUE(calibration.GetPoint2(c, d));
    EXPECT_EQ(QVector<double>({a, b, c, d}), QVector<double>(std::begin(factory), std::end(factory)));
    EXPECT_EQ(calibrating->Operations(), QStringList{"ClearChannelRecord"})
        << "the sensor forgets its user calibration";

    calibrating->calls.clear();
    EXPECT_TRUE(calibration.SaveCalibrationToSensor());
    ASSERT_EQ(calibrating->Operations(), QStringList{"WriteUserCalibration"});
    EXPECT_TRUE(calibrating->calls[0].bytes.isEmpty()) << "the interface collects it itself";

    // On the interface kind outside the group, saving is refused but clearing succeeds, and
    // neither may cause a call to the interface.
    VarnicSensor* elsewhere = Attach(*other, 0, 510);
    EXPECT_FALSE(Calibration(elsewhere, 1).SaveCalibrationToSensor());
    EXPECT_TRUE(Calibration(elsewhere, 1).ClearSensorCalibration()) << "nothing to clear";
    EXPECT_TRUE(other->calls.isEmpty());
    // Measurement 6 offers no calibration at all, so a point cannot be set.
    EXPECT_FALSE(Calibration(elsewhere, 6).SetPoint1(1, 2));
}

TEST_F(MeasurementCalibrationTest, PolynomialChangesAreAnnounced)
{
    VarnicSensor* sensor = Attach(*calibrating, 1, 263);
    Kestrom::ICalibration& calibration = Calibration(sensor, 1);
    // Subscribed before the first change, because the expected list below starts with the very
    // first addition.
    PolynomialRecorder recorder(Root().PolynomialCalibrationChanged);
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC);

    // With -1 for the key the calibration gets the next one free: 10 here and 11 for the second.
    // User keys start at 10, apart from the sensor slots 0 to 3. This one is made active, the
    // second is not.
    EXPECT_EQ(calibration.AddPolynomialCalibration(QStringLiteral("A"), {1, 2}, 0x200, 0x200,
                                                   when, true, -1),
              10);
    EXPECT_EQ(calibration.GetActivePolynomialId(), 10);
    EXPECT_EQ(calibration.AddPolynomialCalibration(QStringLiteral("B"), {3}, 0x200, 0x200, when,
                                                   false, -1),
              11);
    EXPECT_TRUE(calibration.ActivatePolynomialCalibration(11));
    // Activation is announced even for a key that does not exist, with the key asked for and the
    // one active before: {3, 30, 11}.
    EXPECT_FALSE(calibration.ActivatePolynomialCalibration(30)) << "announced all the same";
    EXPECT_TRUE(calibration.RenamePolynomialCalibration(11, QStringLiteral("Bee")));
    // Unlike the failed activation, a failed rename leaves no entry in the expected list, and nor
    // does the refused deletion of slot 2.
    EXPECT_FALSE(calibration.RenamePolynomialCalibration(12, QStringLiteral("none")));
    EXPECT_FALSE(calibration.DeletePolynomialCalibration(2)) << "a sensor slot";
    EXPECT_TRUE(calibration.DeletePolynomialCalibration(12)) << "absent";
    EXPECT_TRUE(calibration.DeletePolynomialCalibration(10));
    EXPECT_TRUE(calibration.CopyPolynomialToSensorSlot(11, 2));

    // One entry per announcement, in call order: kind 0 for an addition, 3 for an activation, 2
    // for a rename, 1 for a deletion and 5 for a copy. The third number is the active key before
    // an addition or activation (0 at first), the slot for a copy, and otherwise the key again.
    const QList<Announced> expected{{0, 10, 0}, {0, 11, 10}, {3, 11, 10}, {3, 30, 11},
                                    {2, 11, 11}, {1, 12, 12}, {1, 10, 10}, {5, 11, 2}};
    EXPECT_EQ(Announcements(recorder), expected);
    for (const auto& raise : recorder.Raises()) {
        EXPECT_EQ(raise.sender, &Root());
        EXPECT_EQ(raise.args.Calibration, &calibration);
    }

    QList<int> keys;
    // Key 10 was deleted above, so 11 alone is left. The return value is the number of keys.
    EXPECT_EQ(calibration.GetUserCalibrationKeys(keys), 1);
    EXPECT_EQ(keys, QList<int>{11});
    // The four slots are listed whether filled or empty. The list still held 11 from the call
    // before, so its content must be replaced and not extended.
    EXPECT_EQ(calibration.GetSensorCalibrationKeys(keys), 4);
    EXPECT_EQ(keys, (QList<int>{0, 1, 2, 3}));
    QString name;
    ASSERT_TRUE(calibration.GetPolynomialName(2, name));
    EXPECT_EQ(name, QStringLiteral("Bee")) << "the copy in the slot";
    ASSERT_TRUE(calibration.GetPolynomialName(1, name));
    EXPECT_EQ(name, QStringLiteral("Point 1")) << "an empty slot";
    EXPECT_FALSE(calibration.GetPolynomialName(12, name));
    QList<double> coefficients;
    ASSERT_TRUE(calibration.GetPolynomialCoefficients(2, coefficients));
    // The copy carries the coefficients as well as the name; {3} is what the second calibration
    // was added with.
    EXPECT_EQ(coefficients, QList<double>{3});
    int ind = 0, dep = 0;
    ASSERT_TRUE(calibration.GetPolynomialUnits(11, ind, dep));
    EXPECT_EQ(ind, 0x200);
    QDateTime date;
    ASSERT_TRUE(calibration.GetPolynomialDateTime(11, date));
    EXPECT_EQ(date, when);

    // The copy went to the sensor as its block, slot 2 holding the copied record.
    ASSERT_EQ(calibrating->Operations(), QStringList{"WriteUserCalibration"});
    EXPECT_EQ(calibrating->calls[0].bytes.size(), 488);
    // Slot records start at byte 8 and are 112 bytes long, so slot 2 begins at 8 + 224 = 232 and
    // the two bytes compared are at 236.
    EXPECT_EQ(calibrating->calls[0].bytes.mid(8 + 2 * 112 + 4, 2), QByteArray::fromHex("0100"));

    EXPECT_TRUE(calibration.SetUseRawValues());
    EXPECT_TRUE(calibration.GetUseRawValues());
    EXPECT_TRUE(calibration.ClearUseRawValues());
    EXPECT_FALSE(calibration.GetUseRawValues());
}

// A source that names no record must not erase the sensor's slot nor write to the sensor.
TEST_F(MeasurementCalibrationTest, CopyFromNothingChangesNothing)
{
    VarnicSensor* sensor = Attach(*calibrating, 1, 263);
    Kestrom::ICalibration& calibration = Calibration(sensor, 1);
    // Fills slot 1 directly in the set, as if it had been read from the sensor, without going
    // through the calibration interface.
    PolynomialCalSet& set = *sensor->FindMeasurementById(1)->GetMacro()->polyCal;
    PolynomialCal held;
    held.name = QStringLiteral("From the sensor");
    held.coefficients = {4, 5};
    set.Set(1, held);
    PolynomialRecorder recorder(Root().PolynomialCalibrationChanged);

    // No user record exists here, so 15 and 10 name nothing, -1 is no key and slot 2 is empty. The
    // row with 10 also aims at slot 4, one past the last.
    const struct {
        int source;
        int slot;
    } cases[] = {{15, 1}, {-1, 1}, {10, 4}, {2, 1}};
    for (const auto& row : cases) {
        EXPECT_FALSE(calibration.CopyPolynomialToSensorSlot(row.source, row.slot)) << row.source;
        // Looks after each refused copy and not just at the end, so that a failure names the
        // source that wiped the slot. It also stops before the null pointer would be used.
        ASSERT_NE(set.Find(1), nullptr) << row.source;
        EXPECT_EQ(set.Find(1)->coefficients, held.coefficients);
    }
    // A refused copy is silent as well: it raises no announcement.
    EXPECT_EQ(recorder.Count(), 0);
    EXPECT_TRUE(calibrating->calls.isEmpty());
}

TEST_F(MeasurementCalibrationTest, SaveToSensorOfTheBlockSensorStoresItsPolynomialSlots)
{
    // The interface kind lies outside group 1, where sensor 510 refuses to save; this sensor must
    // save all the same.
    VarnicSensor* sensor = Attach(*other, 0, 263);
    PolynomialCalSet& set = *sensor->FindMeasurementById(1)->GetMacro()->polyCal;
    PolynomialCal slot;
    slot.coefficients = {1.0};
    set.Set(0, slot);
    // Saving is asked of measurement 4, while the slot was filled on measurement 1, so the block
    // has to be gathered from the whole sensor.
    EXPECT_TRUE(Calibration(sensor, 4).SaveCalibrationToSensor());
    ASSERT_EQ(other->Operations(), QStringList{"WriteUserCalibration"});
    // One filled slot gives the same 488 bytes as in the copy test, so the block has a fixed size.
    // Unlike for sensor 510, the bytes are handed over here.
    EXPECT_EQ(other->calls[0].bytes.size(), 488);
}

TEST_F(MeasurementCalibrationTest, TypeAndUnitComeFromTheDataLayer)
{
    VarnicSensor* sensor = Attach(*calibrating, 0, 510);
    VarnicMeasurement* measurement = sensor->FindMeasurementById(2);
    Kestrom::ICalibrationInfo* info = measurement->AsCalibrationInfo();
    ASSERT_NE(info, nullptr);
    // Sets the type code and its name together, and both must be readable through the measurement.
    info->SetCustomText(1000, QStringLiteral("Brightness"));
    EXPECT_EQ(measurement->GetMeasType(), 1000);
    EXPECT_EQ(measurement->GetMeasTypeName(), QStringLiteral("Brightness"));
    // The code becomes the default unit too, replacing the volts given in the catalogue.
    info->SetUnitCode(0x201);
    EXPECT_EQ(measurement->GetUnitType(), 0x201);
    EXPECT_EQ(measurement->GetDefaultUnit(), 0x201);
    // A unit given as text has no code of its own, so the unit type changes from 0x201 to 0x8000
    // and the name comes from the text.
    info->SetCustomUnitText(QStringLiteral("lumps"));
    EXPECT_EQ(measurement->GetUnitType(), 0x8000);
    QString unit;
    measurement->GetUnitName(unit, false);
    EXPECT_EQ(unit, QStringLiteral("lumps"));

    Root().SetNoUnitText(QStringLiteral("none"));
    // The string still holds "lumps" from the call above, so the measurement without a unit has to
    // overwrite it with the root's text.
    sensor->FindMeasurementById(6)->GetUnitName(unit, true);
    EXPECT_EQ(unit, QStringLiteral("none")) << "no input";
}
