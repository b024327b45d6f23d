// The polynomial calibration set: its keys, the correction it applies, what it keeps out of
// documents, and the block of four slots it writes into and reads back from a sensor's memory.
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/polynomial_cal_set.h"
#include "tests/hardware/recording_interface.h"
#include "tests/hardware/sensor_fixture.h"

#include <QDomDocument>
#include <QtEndian>

#include <cstring>

using namespace HardwareTest;

namespace {

// Checks a polynomial calibration set on its own and then through the measurements of a sensor.
// The first tests drive a PolynomialCalSet directly: how it chooses keys, corrects a value, and
// saves to and loads from an XML element. The later ones attach catalogue sensors to a
// RecordingInterface, store a set, and either inspect the recorded bytes or load them through a
// second sensor. Keys 0 to 3 are the ones that have a slot in the stored block.
PolynomialCal Record(const QString& name, QList<double> coefficients, int indUnits = 0,
                     int depUnits = 0)
{
    PolynomialCal record;
    record.name = name;
    record.coefficients = std::move(coefficients);
    record.indUnits = indUnits;
    record.depUnits = depUnits;
    // A fixed UTC instant keeps the expected number independent of the machine's clock and time
    // zone, and the odd 123 ms would expose a store that kept whole seconds only.
    record.dateTime = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    return record;
}

// Assembles eight bytes as a little-endian integer and then takes its bits as a double, so the
// result does not depend on the host's byte order. The offset needs no alignment, but eight bytes
// must follow it, since the range is not checked.
double BlockDouble(const QByteArray& block, int offset)
{
    const quint64 bits = qFromLittleEndian<quint64>(block.constData() + offset);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

quint16 BlockWord(const QByteArray& block, int offset)
{
    return qFromLittleEndian<quint16>(block.constData() + offset);
}

} // namespace

TEST(PolynomialCalSet, KeysComeFromTheRequestOrTheRunningCounter)
{
    PolynomialCalSet set;
    for (int key : {0, 1, 10, 11})
        set.Set(key, Record(QStringLiteral("k"), {1}));
    // With -1 the set picks the key itself: 11 is the highest in use, so 12 comes next.
    EXPECT_EQ(set.Add(Record(QStringLiteral("new"), {1}), -1), 12);
    // NextKey is expected to repeat the key just handed out, not to announce 13.
    EXPECT_EQ(set.NextKey(), 12);
    EXPECT_EQ(set.Add(Record(QStringLiteral("slot"), {1}), 3), 3) << "a free requested key";
    // The request falls back to the counter, which the explicit key 3 did not move: 12 was its
    // last key, so 13 follows.
    EXPECT_EQ(set.Add(Record(QStringLiteral("taken"), {1}), 3), 13) << "a taken one";

    EXPECT_TRUE(set.Remove(12));
    EXPECT_FALSE(set.Remove(12));
    EXPECT_EQ(set.Find(12), nullptr);
    EXPECT_EQ(set.Calibrations().keys(), (QList<int>{0, 1, 3, 10, 11, 13}));
}

TEST(PolynomialCalSet, ActiveCalibrationCorrectsTheValueUnlessRawValuesAreAsked)
{
    PolynomialCalSet set;
    EXPECT_EQ(set.Apply(10, 3), 10) << "nothing active";
    set.activeCount = 2;
    set.activeCoefficients[0] = 1;
    set.activeCoefficients[1] = 2;
    EXPECT_EQ(set.Apply(10, 3), 3) << "10 - (1 + 2 * 3)";
    set.depFactor = 2;
    set.indFactor = 0.5;
    // Both inputs are divided by their factors, 10 / 2 = 5 and 3 / 0.5 = 6; the polynomial gives
    // 13, and the difference of -8 is scaled back by depFactor to -16.
    EXPECT_EQ(set.Apply(10, 3), 2 * (5 - (1 + 2 * 6)));
    set.useRawValues = true;
    // The switch wins although the coefficients and factors are still set.
    EXPECT_EQ(set.Apply(10, 3), 10);
}

TEST(PolynomialCalSet, DocumentCarriesOnlyTheUserCalibrations)
{
    PolynomialCalSet set;
    set.Set(2, Record(QStringLiteral("sensor"), {1, 2}));
    // Nine coefficients are one more than a saved record carries, so the attribute checked below
    // ends at 8.
    set.Set(11, Record(QStringLiteral("user"), {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Measurement"));
    set.Save(element);
    const QDomNodeList children = element.elementsByTagName(QStringLiteral("PolynomialCal"));
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.at(0).toElement().attribute(QStringLiteral("ID")), QStringLiteral("11"));
    EXPECT_EQ(children.at(0).toElement().attribute(QStringLiteral("Coefficients")),
              QStringLiteral("1,2,3,4,5,6,7,8"));
}

// A set whose calibrations all sit in the sensor saves only its switch and active key; loading
// them back must not depend on user calibrations being there too.
TEST(PolynomialCalSet, SwitchComesBackWithoutUserCalibrations)
{
    PolynomialCalSet saved;
    saved.Set(2, Record(QStringLiteral("sensor slot"), {1}));
    saved.useRawValues = true;
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Measurement"));
    saved.Save(element);
    // Key 2 must leave no child behind, or the load below would not be working from attributes
    // alone.
    ASSERT_TRUE(element.firstChildElement().isNull());

    PolynomialCalSet loaded;
    loaded.Load(element);
    EXPECT_TRUE(loaded.useRawValues);
    QDomElement again = document.createElement(QStringLiteral("Measurement"));
    loaded.Save(again);
    EXPECT_EQ(again.attribute(QStringLiteral("UseRawValues")), QStringLiteral("TRUE"));

    PolynomialCalSet untouched;
    // Starting from true makes a load that cleared the switch visible.
    untouched.useRawValues = true;
    untouched.Load(document.createElement(QStringLiteral("Measurement")));
    EXPECT_TRUE(untouched.useRawValues) << "an element without the attribute keeps it";
}

class SensorCalibrationStoreTest : public SensorFixture {
protected:
    // Puts two sensors ahead of the fixture's own by replacing the opening tag with itself plus
    // their text. They differ only in id, so any difference in what they store comes from the id.
    // Measurement 1 has the polynomial set, 2 declares no UserCalType, and 4 holds the two-point
    // values.
    QByteArray CatalogueText() const override
    {
        QByteArray text = SensorFixture::CatalogueText();
        text.replace("<Sensors>", R"(<Sensors>
    <Sensor ID="263">
      <Measurement ID="1" Type="Constant" UnitType="V" UserCalType="Polynomial:2"/>
      <Measurement ID="2" Type="Constant" UnitType="V"/>
      <Measurement ID="4" Type="UserCal" Inputs="2"/>
    </Sensor>
    <Sensor ID="264">
      <Measurement ID="1" Type="Constant" UnitType="V" UserCalType="Polynomial:2"/>
      <Measurement ID="2" Type="Constant" UnitType="V"/>
      <Measurement ID="4" Type="UserCal" Inputs="2"/>
    </Sensor>)");
        return text;
    }
    void SetUp() override
    {
        SensorFixture::SetUp();
        interface = std::make_unique<RecordingInterface>();
    }
    void TearDown() override
    {
        // Reverses the order of SetUp, so the interface and the sensors it owns are gone before
        // the base fixture cleans up.
        interface.reset();
        SensorFixture::TearDown();
    }

    // An unknown id is reported with EXPECT_TRUE, because ASSERT_TRUE cannot be used in a function
    // that returns a value; the attach then goes on with whatever element it has.
    VarnicSensor* Attach(int channel, int id)
    {
        QDomElement element;
        EXPECT_TRUE(HardwareCatalog().SensorElement(id, element));
        return interface->Attach(channel, element);
    }

    std::unique_ptr<RecordingInterface> interface;
};

TEST_F(SensorCalibrationStoreTest, BlockIsWrittenFieldByField)
{
    VarnicSensor* sensor = Attach(2, 263);
    VarnicMeasurement* measurement = sensor->FindMeasurementById(1);
    PolynomialCalSet& set = *measurement->GetMacro()->polyCal;
    // Slot 0 gets a name that is too long, slot 1 stays empty, slot 2 gets one coefficient too
    // many and slot 3 fills all eight places. Key 10 lies outside the slots.
    set.Set(0, Record(QStringLiteral("Twenty characters!!!"), {1.5, -2.25}, 0x201, 0x200));
    set.Set(2, Record(QStringLiteral("nine"), {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    set.Set(3, Record(QStringLiteral("eight"), {1, 2, 3, 4, 5, 6, 7, 8}));
    set.Set(10, Record(QStringLiteral("user"), {4}));
    VarnicMeasurementMacro* twoPoint = sensor->FindMeasurementById(4)->GetMacro();
    const double points[] = {0.1, 0.2, 10.0, 20.0};
    std::copy(std::begin(points), std::end(points), twoPoint->params.begin());

    ASSERT_TRUE(measurement->StoreSensorCalibrations());
    ASSERT_EQ(interface->Operations(), QStringList{"WriteUserCalibration"});
    EXPECT_EQ(interface->calls[0].channel, 2);
    const QByteArray block = interface->calls[0].bytes;
    // The header, four slots of 112 bytes and four doubles add up to 8 + 448 + 32 = 488.
    ASSERT_EQ(block.size(), 488);
    EXPECT_EQ(block.left(8), QByteArray::fromHex("c574e80100000000"));

    // Within a slot, two units, the coefficient count and a zero word take 8 bytes. Eight doubles
    // follow at 8, the time in milliseconds at 72 and the name at 80, whose 16 two-byte units end
    // the slot at 112.
    const int slot0 = 8;
    EXPECT_EQ(BlockWord(block, slot0), 0x201);
    EXPECT_EQ(BlockWord(block, slot0 + 2), 0x200);
    EXPECT_EQ(BlockWord(block, slot0 + 4), 2);
    EXPECT_EQ(BlockWord(block, slot0 + 6), 0);
    EXPECT_EQ(BlockDouble(block, slot0 + 8), 1.5);
    EXPECT_EQ(BlockDouble(block, slot0 + 16), -2.25);
    // Only two coefficients were given, so the third place, at 8 + 2 * 8 = 24, must read as zero.
    EXPECT_EQ(BlockDouble(block, slot0 + 24), 0.0);
    EXPECT_EQ(qFromLittleEndian<qint64>(block.constData() + slot0 + 72), 1700000000123);
    QString name;
    for (int i = 0; i < 16; ++i)
        name.append(QChar(BlockWord(block, slot0 + 80 + 2 * i)));
    EXPECT_EQ(name, QStringLiteral("Twenty character")) << "cut to 16 code units";

    EXPECT_EQ(block.mid(8 + 112, 112), QByteArray(112, '\0')) << "slot 1 holds nothing";
    // The block does not cut such a record to eight as the document does; the whole slot stays
    // blank.
    EXPECT_EQ(block.mid(8 + 2 * 112, 112), QByteArray(112, '\0')) << "nine coefficients";
    EXPECT_EQ(BlockWord(block, 8 + 3 * 112 + 4), 8);
    // The eighth and last coefficient of slot 3 sits at 8 + 336 + 8 + 56 = 408.
    EXPECT_EQ(BlockDouble(block, 8 + 3 * 112 + 8 + 7 * 8), 8.0);
    // The two-point values begin where the last slot ends, at 8 + 4 * 112 = 456.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(BlockDouble(block, 456 + 8 * i), points[i]) << i;

    // Another sensor keeps its two-point values out of the block.
    VarnicSensor* other = Attach(3, 264);
    std::copy(std::begin(points), std::end(points),
              other->FindMeasurementById(4)->GetMacro()->params.begin());
    ASSERT_TRUE(other->FindMeasurementById(1)->StoreSensorCalibrations());
    EXPECT_EQ(interface->calls.last().bytes.mid(456), QByteArray(32, '\0'));
}

TEST_F(SensorCalibrationStoreTest, StoredSlotsLoadBackTheSame)
{
    VarnicSensor* sensor = Attach(1, 263);
    VarnicMeasurement* measurement = sensor->FindMeasurementById(1);
    PolynomialCalSet& set = *measurement->GetMacro()->polyCal;
    set.Set(0, Record(QStringLiteral("Zero"), {0.5}, 0x200, 0x200));
    set.Set(3, Record(QStringLiteral("Three"), {1, -1, 0.25}, 0x201, 0x200));
    auto params = sensor->FindMeasurementById(4)->GetMacro()->params.begin();
    const double points[] = {1, 2, 3, 4};
    std::copy(std::begin(points), std::end(points), params);
    ASSERT_TRUE(measurement->StoreSensorCalibrations());

    // The interface keeps one block for all channels, so a second sensor of the same id on channel
    // 2 reads what the one on channel 1 wrote, into a set of its own.
    VarnicSensor* reader = Attach(2, 263);
    VarnicMeasurement* loading = reader->FindMeasurementById(1);
    ASSERT_TRUE(loading->LoadSensorCalibrations());
    const PolynomialCalSet& back = *loading->GetMacro()->polyCal;
    // The blank slots 1 and 2 must not come back as empty records.
    ASSERT_EQ(back.Calibrations().keys(), (QList<int>{0, 3}));
    for (int key : {0, 3}) {
        const PolynomialCal& expected = *set.Find(key);
        const PolynomialCal& record = *back.Find(key);
        EXPECT_EQ(record.name, expected.name) << key;
        EXPECT_EQ(record.coefficients, expected.coefficients) << key;
        EXPECT_EQ(record.indUnits, expected.indUnits) << key;
        EXPECT_EQ(record.depUnits, expected.depUnits) << key;
        EXPECT_EQ(record.dateTime, expected.dateTime) << key;
    }
    const auto& loadedPoints = reader->FindMeasurementById(4)->GetMacro()->params;
    EXPECT_EQ(QVector<double>(loadedPoints.begin(), loadedPoints.begin() + 4),
              QVector<double>(std::begin(points), std::end(points)));

    interface->userCalibrationWriteResult = false;
    EXPECT_FALSE(measurement->StoreSensorCalibrations()) << "the interface's answer";
    EXPECT_FALSE(reader->FindMeasurementById(2)->StoreSensorCalibrations()) << "no set";
}
