// The macro factory, the raw field conversions, the per-sample step and the operations over a
// sensor's macro list.
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/raw_macros.h"
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/log_capture.h"

#include <typeinfo>

using namespace HardwareTest;

namespace {

// The measurement text is substituted last, so a percent sign inside it is not taken for a
// placeholder. The default ID 500 serves the tests in which the sensor type plays no part; others
// pass the ID that switches a setting on.
QString SensorOf(const QString& measurements, int id = 500)
{
    return QStringLiteral("<Sensor ID=\"%1\">%2</Sensor>").arg(id).arg(measurements);
}

// Takes ints so that values above 127, such as 0xFF, can be written without a narrowing error; the
// cast keeps the low eight bits.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

} // namespace

// Builds sensors from XML text, feeds byte blocks through their macro lists and checks either the
// macro's own x and y or what a StreamRecorder caught at the measurement. A recorder has to be
// attached before the block runs, since it sees only what is delivered from then on.
class MeasurementMacroTest : public SensorFixture {
protected:
    // Adds a new sensor with a single measurement, ID 1, and returns that measurement's macro. The
    // sensor becomes sensors.back(), which the tests then run, so a second call redirects
    // Run(*sensors.back(), ...) to the newer sensor.
    VarnicMeasurementMacro* MacroOf(const QString& attributes, int sensorId = 500)
    {
        sensors.push_back(Sensor(
            SensorOf(QStringLiteral("<Measurement ID=\"1\" %1/>").arg(attributes), sensorId)));
        return sensors.back()->Measurements().first()->GetMacro();
    }
    // Runs a block through the sensor's macros without a run of the root.
    void Run(VarnicSensor& sensor, const QByteArray& bytes, double period = 0.5, double start = 0.0,
             bool singleRead = false)
    {
        // The sample times come from start and period alone: with start 1.0 and period 0.25 the
        // second record lies at 1.25.
        RunBlock(sensor.Macros(), reinterpret_cast<const quint8*>(bytes.constData()), bytes.size(),
                 period, start, singleRead);
    }
    // Owns the sensors until the test ends. Holding them by pointer keeps their addresses fixed
    // while the vector grows, so macros returned by earlier MacroOf calls stay usable.
    std::vector<std::unique_ptr<VarnicSensor>> sensors;
};

TEST_F(MeasurementMacroTest, FactoryKnowsEveryType)
{
    // The attribute and the stored size can differ: DataSize 5 selects a float and is stored as 4.
    // Sizes without a conversion, 3 and 6, keep their size although the macro does nothing,
    // because the record still contains those bytes. Type names are case-sensitive, and an
    // Equation or TimerTest attribute wins over Type, giving the base class with kind -1.
    const struct {
        const char* attributes;
        const std::type_info& type;
        int dataSize;
        int kind;
    } cases[] = {
        {"Type=\"Direct\"", typeid(VarnicMacroDirect4), 4, 0},
        {"Type=\"RawAnalog\" DataSize=\"1\"", typeid(VarnicMacroRawAnalog1), 1, 1},
        {"Type=\"RawAnalog\" DataSize=\"2\"", typeid(VarnicMacroRawAnalog2), 2, 1},
        {"Type=\"RawAnalog\" DataSize=\"4\"", typeid(VarnicMacroRawAnalog4), 4, 1},
        {"Type=\"RawAnalog\" DataSize=\"3\"", typeid(VarnicMacroNone), 3, 1},
        {"Type=\"RawDigital\" DataSize=\"0\"", typeid(VarnicMacroRawDigital0), 0, 2},
        {"Type=\"RawDigital\" DataSize=\"1\"", typeid(VarnicMacroRawDigital1), 1, 2},
        {"Type=\"RawDigital\" DataSize=\"2\"", typeid(VarnicMacroRawDigital2), 2, 2},
        {"Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"", typeid(VarnicMacroRaw2sComp2), 2, 2},
        {"Type=\"RawDigital\" DataSize=\"4\"", typeid(VarnicMacroRawDigital4), 4, 2},
        {"Type=\"RawDigital\" DataSize=\"5\"", typeid(VarnicMacroRawFloat4), 4, 2},
        {"Type=\"RawDigital\" DataSize=\"8\"", typeid(VarnicMacroRawFloat8), 8, 2},
        {"Type=\"RawDigital\" DataSize=\"6\"", typeid(VarnicMacroNone), 6, 2},
        {"Type=\"UserCal\"", typeid(VarnicMacroSimpleCal), 0, 7},
        {"Type=\"FactoryCal\"", typeid(VarnicMacroSimpleCal), 0, 3},
        {"Type=\"Rate\"", typeid(VarnicMacroRate), 0, 4},
        {"Type=\"USoundPos\"", typeid(VarnicMacroUSoundPos), 0, 4},
        {"Type=\"RotaryPos\"", typeid(VarnicMacroRotaryPos), 0, 4},
        {"Type=\"Derivative\"", typeid(VarnicMacroDerivative), 0, 4},
        {"Type=\"Derivative\" Visible=\"0\"", typeid(VarnicMacroNone), 0, 4},
        {"Type=\"Absorbance\"", typeid(VarnicMacroAbsorbance), 0, 4},
        {"Type=\"LinearConv\"", typeid(VarnicMacroLinearConv), 0, 4},
        {"Type=\"Temperature\"", typeid(VarnicMacroTemperature), 0, 4},
        {"Type=\"QJTemperature\"", typeid(VarnicMacroQJTemperature), 0, 4},
        {"Type=\"Period\"", typeid(VarnicMacroPeriod), 0, 4},
        {"Type=\"TwoInputCombo\"", typeid(VarnicMacro2InCombo), 0, 8},
        {"Type=\"TwoInputVector\"", typeid(VarnicMacro2InVector), 0, 8},
        {"Type=\"ThreeInputVector\"", typeid(VarnicMacro3InVector), 0, 8},
        {"Type=\"CustomTimer\"", typeid(VarnicMacroCustomTimer), 0, 4},
        {"Type=\"Select\"", typeid(VarnicMacroSelect), 0, 4},
        {"Type=\"Constant\" Value=\"2.5\"", typeid(VarnicMacroConstant), 0, 4},
        {"Type=\"direct\"", typeid(VarnicMacroNone), 0, 4},
        {"Equation=\"[2]*2\" Type=\"Direct\"", typeid(VarnicMeasurementMacro), 0, -1},
        {"TimerTest=\"B0U0\" Type=\"Direct\"", typeid(VarnicMeasurementMacro), 0, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.attributes);
        VarnicMeasurementMacro* macro = MacroOf(QLatin1String(row.attributes));
        // Compares the exact dynamic class. A dynamic_cast would also accept a class derived from
        // the expected one and so could miss a wrong choice.
        EXPECT_EQ(typeid(*macro), row.type);
        EXPECT_EQ(macro->dataSize, row.dataSize);
        EXPECT_EQ(macro->kind, row.kind);
        // The link back to the measurement must be set by the factory; other tests here attach
        // their recorders through it.
        EXPECT_EQ(macro->measurement, sensors.back()->Measurements().first());
    }
}

TEST_F(MeasurementMacroTest, UnknownTypeIsLoggedAndNeverYields)
{
    // Has to exist before MacroOf, because the message is written while the sensor is being built.
    TestSupport::LogCapture log;
    VarnicMeasurementMacro* macro = MacroOf(QStringLiteral("Type=\"Bogus\""));
    EXPECT_TRUE(log.Has(QStringLiteral("Unrecognized measurement type 'Bogus'")));
    StreamRecorder stream(*macro->measurement);
    // An unknown type still gets a macro object, so the list can be run as usual; it just delivers
    // nothing.
    Run(*sensors.back(), Bytes({1, 2, 3}));
    EXPECT_TRUE(stream.runs.isEmpty());
}

TEST_F(MeasurementMacroTest, SetUpOfTheFactoryFollowsTheSensorAndTheAttributes)
{
    // Sensor ID 207 is what turns lagMode on; the same measurement type on sensor 500 below leaves
    // it off.
    auto* lagged = dynamic_cast<VarnicMacroSimpleCal*>(
        MacroOf(QStringLiteral("Type=\"UserCal\" CalFlags=\"1,0,0,1\""), 207));
    ASSERT_TRUE(lagged);
    EXPECT_TRUE(lagged->lagMode);
    EXPECT_EQ(lagged->calFlags, (std::array<bool, 4>{true, false, false, true}));
    // A list of three flags is rejected as a whole: "1,1,1" leaves all four false instead of
    // setting the first three.
    auto* plain = dynamic_cast<VarnicMacroSimpleCal*>(
        MacroOf(QStringLiteral("Type=\"UserCal\" CalFlags=\"1,1,1\"")));
    EXPECT_FALSE(plain->lagMode);
    EXPECT_EQ(plain->calFlags, (std::array<bool, 4>{})) << "only four flags are taken";
    auto* factory =
        dynamic_cast<VarnicMacroSimpleCal*>(MacroOf(QStringLiteral("Type=\"FactoryCal\"")));
    EXPECT_TRUE(factory->factory);

    auto* rotary =
        dynamic_cast<VarnicMacroRotaryPos*>(MacroOf(QStringLiteral("Type=\"RotaryPos\""), 2050));
    EXPECT_TRUE(rotary->skipZero);
    EXPECT_TRUE(rotary->zeroOnStart);

    // MeasType picks the derivative order, and the span follows from it: five points for
    // acceleration, three for the default first-order case further down.
    auto* acceleration = dynamic_cast<VarnicMacroDerivative*>(
        MacroOf(QStringLiteral("Type=\"Derivative\" MeasType=\"Acceleration\"")));
    EXPECT_EQ(acceleration->calculator.GetMode(), ZDerivativeCalculator::SecondDerivativeMode);
    EXPECT_EQ(acceleration->calculator.GetSpan(), 5) << "a second derivative needs five points";
    EXPECT_EQ(acceleration->calculator.GetAlgorithm(), 0);
    EXPECT_TRUE(acceleration->calculator.IsAdaptive());
    auto* velocity =
        dynamic_cast<VarnicMacroDerivative*>(MacroOf(QStringLiteral("Type=\"Derivative\"")));
    EXPECT_NE(velocity->calculator.GetMode(), ZDerivativeCalculator::SecondDerivativeMode);
    EXPECT_EQ(velocity->calculator.GetSpan(), 3);

    // The parameter is in volts and fullScale holds a thousand times that as an integer, so 5
    // becomes 5000. The three t values are set along with it.
    auto* temperature = dynamic_cast<VarnicMacroTemperature*>(
        MacroOf(QStringLiteral("Type=\"Temperature\" Params=\"5\"")));
    EXPECT_EQ(temperature->fullScale, 5000);
    EXPECT_EQ(temperature->t1, 3830u);
    EXPECT_EQ(temperature->t2, 1324u);
    EXPECT_EQ(temperature->t3, 319u);

    // Dropping empty entries shifts the later ones forward: -2 stands third in the text but lands
    // in params[1]. A gap therefore cannot be used to skip a parameter.
    VarnicMeasurementMacro* linked =
        MacroOf(QStringLiteral("Type=\"TwoInputCombo\" Inputs=\"3,,4\" Params=\"1.5,,-2\""));
    EXPECT_EQ(linked->inputIds, (QVector<int>{3, 4}));
    EXPECT_EQ(linked->params[0], 1.5);
    EXPECT_EQ(linked->params[1], -2.0) << "empty entries are dropped";

    // An equation takes its inputs from the bracketed references, so [1] gives input 1 and the 5
    // in Inputs has no effect. Params and Limits are passed over in the same way.
    VarnicMeasurementMacro* equation =
        MacroOf(QStringLiteral("Equation=\"[1]*2\" Inputs=\"5\" Params=\"9\" Limits=\"0,1\""));
    EXPECT_EQ(equation->inputIds, QVector<int>{1}) << "the equation's references, not \"Inputs\"";
    EXPECT_EQ(equation->params[0], 0.0) << "an equation macro reads no parameters";
    EXPECT_FALSE(equation->hasLimits);
}

// The parameter times 1000 must fit a 32-bit integer. 2147484 would give 2147484000, just above
// the maximum of 2147483647, while 2000000 gives 2000000000 and fits. The test has to come before
// the conversion, since converting an out-of-range or NaN double to an integer is undefined in
// C++. 0.0051 becomes 5.1 and is stored as 5.
TEST_F(MeasurementMacroTest, TemperatureFullScaleWithoutAnIntegerFormIsRefused)
{
    const struct {
        const char* param;
        bool refused;
        std::int32_t fullScale;
    } cases[] = {
        {"nan", true, 0},       {"inf", true, 0},      {"-inf", true, 0},
        {"2147484", true, 0},   {"-2147484", true, 0}, {"2000000", false, 2000000000},
        {"-1.5", false, -1500}, {"0.0051", false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        // A fresh capture for each case keeps the message of a refused value from being found
        // again in a later, accepted one.
        TestSupport::LogCapture log;
        auto* temperature = dynamic_cast<VarnicMacroTemperature*>(MacroOf(
            QStringLiteral("Type=\"Temperature\" Params=\"%1\"").arg(QLatin1String(c.param))));
        ASSERT_NE(temperature, nullptr);
        EXPECT_EQ(temperature->fullScale, c.fullScale);
        // Comparing with the flag checks both directions: refused values must be logged and
        // accepted ones must stay silent.
        EXPECT_EQ(log.HasFragment(QStringLiteral("Measurement 1: full-scale voltage")), c.refused);
        // After a refusal the derived values stay 0 too, so nothing is left computed from an
        // unusable full scale.
        if (c.refused) {
            EXPECT_EQ(temperature->t1, 0u);
            EXPECT_EQ(temperature->t2, 0u);
            EXPECT_EQ(temperature->t3, 0u);
        }
    }
}

// Twenty values are given and the first sixteen kept, so params[15] is 16 and the message counts 4
// of 20.
TEST_F(MeasurementMacroTest, ParametersPastSixteenAreIgnoredWithADebugLine)
{
    QStringList values;
    for (int i = 1; i <= 20; ++i)
        values << QString::number(i);
    TestSupport::LogCapture log;
    VarnicMeasurementMacro* macro =
        MacroOf(QStringLiteral("Type=\"LinearConv\" Params=\"%1\"").arg(values.join(',')));
    EXPECT_EQ(macro->params[0], 1.0);
    EXPECT_EQ(macro->params[15], 16.0);
    EXPECT_TRUE(log.Has(QStringLiteral("Measurement 1: 4 of 20 macro parameters ignored")));

    // Exactly sixteen values is the boundary: nothing is dropped, so no message may appear.
    TestSupport::LogCapture quiet;
    MacroOf(QStringLiteral("Type=\"LinearConv\" Params=\"%1\"").arg(values.mid(0, 16).join(',')));
    EXPECT_TRUE(quiet.Texts().filter(QStringLiteral("parameters")).isEmpty());
}

TEST_F(MeasurementMacroTest, RawFieldsDecodeLittleEndian)
{
    // Each row fixes byte order, sign and scale together. FE FF is 65534 unsigned and -2 in two's
    // complement. Direct is a signed 32-bit value divided by 65536, so 00 80 FF FF is -32768 /
    // 65536 = -0.5. One analog byte is scaled by 10 / 512, so 255 gives 4.98046875, and two analog
    // bytes are divided by 3276.8. The four-byte digital and analog fields are signed.
    const struct {
        const char* attributes;
        QByteArray bytes;
        double value;
    } cases[] = {
        {"Type=\"RawDigital\" DataSize=\"2\"", Bytes({0x34, 0x12}), 4660.0},
        {"Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"", Bytes({0x34, 0x12}), 4660.0},
        {"Type=\"RawDigital\" DataSize=\"2\"", Bytes({0xFE, 0xFF}), 65534.0},
        {"Type=\"RawDigital\" DataSize=\"2\" TwosComp=\"1\"", Bytes({0xFE, 0xFF}), -2.0},
        {"Type=\"RawDigital\" DataSize=\"1\"", Bytes({0xFF}), 255.0},
        {"Type=\"RawDigital\" DataSize=\"4\"", Bytes({0, 0, 0, 0x80}), -2147483648.0},
        {"Type=\"RawDigital\" DataSize=\"4\"", Bytes({0x78, 0x56, 0x34, 0x12}), 305419896.0},
        {"Type=\"RawAnalog\" DataSize=\"4\"", Bytes({0, 0, 0, 0x80}), -20.0},
        {"Type=\"RawAnalog\" DataSize=\"1\"", Bytes({0xFF}), 4.98046875},
        {"Type=\"RawAnalog\" DataSize=\"2\"", Bytes({0xFF, 0xFF}), 65535.0 / 3276.8},
        {"Type=\"Direct\"", Bytes({0, 0, 1, 0}), 1.0},
        {"Type=\"Direct\"", Bytes({0, 0x80, 0xFF, 0xFF}), -0.5},
        {"Type=\"RawDigital\" DataSize=\"5\"", Bytes({0, 0, 0xC0, 0x3F}), 1.5},
        {"Type=\"RawDigital\" DataSize=\"8\"", Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 1.5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.attributes);
        SCOPED_TRACE(row.bytes.toHex().constData());
        VarnicMeasurementMacro* macro = MacroOf(QLatin1String(row.attributes));
        // Each block holds exactly one record, so the macro's x must equal the start time of 3.0.
        Run(*sensors.back(), row.bytes, 0.5, 3.0);
        EXPECT_TRUE(macro->valid);
        EXPECT_DOUBLE_EQ(macro->y, row.value);
        EXPECT_EQ(macro->x, 3.0);
    }
    // Pins the quotient used in the table to a decimal number, which shows that a full two-byte
    // reading stays just below 20.
    EXPECT_NEAR(65535.0 / 3276.8, 19.999694824, 1e-9);
}

// The fields take 2, 1 and 0 bytes, so a record is three bytes long and the six bytes make two
// records: 01 00 80 and 02 00 40.
TEST_F(MeasurementMacroTest, RecordLayoutFollowsTheListOrder)
{
    sensors.push_back(Sensor(
        SensorOf(QStringLiteral("<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                                "<Measurement ID=\"2\" Type=\"RawAnalog\" DataSize=\"1\"/>"
                                "<Measurement ID=\"3\" Type=\"RawDigital\" DataSize=\"0\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    StreamRecorder first(*sensor.FindMeasurementById(1));
    StreamRecorder second(*sensor.FindMeasurementById(2));
    StreamRecorder zero(*sensor.FindMeasurementById(3));
    // Batched output is switched on for the first macro only and before the block, so its two
    // values must arrive in a single run and still keep their separate times.
    sensor.Macros().first()->ConfigureOutput(16, true);

    Run(sensor, Bytes({0x01, 0x00, 0x80, 0x02, 0x00, 0x40}), 0.25, 1.0);
    EXPECT_EQ(first.Values(), (QVector<double>{1, 2}));
    EXPECT_EQ(first.Times(), (QVector<double>{1.0, 1.25}));
    EXPECT_EQ(first.runs.size(), 1) << "a batch reaches the measurement once per block";
    // The third byte of each record, 128 and then 64, gives 2.5 and 1.25.
    EXPECT_EQ(second.Values(), (QVector<double>{128 * 10.0 / 512, 64 * 10.0 / 512}));
    // A field of size 0 uses up no bytes, yet it delivers a 0 for each record.
    EXPECT_EQ(zero.Values(), (QVector<double>{0, 0}));
}

// The three-byte analog field has no conversion but still counts towards the record length of
// four. Measurement 2 therefore reads the bytes at offsets 3 and 7. If the size were lost, the
// record would be one byte long and the 9s would show up as values.
TEST_F(MeasurementMacroTest, AFieldThatReadsNothingStillTakesItsBytes)
{
    sensors.push_back(Sensor(
        SensorOf(QStringLiteral("<Measurement ID=\"1\" Type=\"RawAnalog\" DataSize=\"3\"/>"
                                "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"1\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    StreamRecorder stream(*sensor.FindMeasurementById(2));
    Run(sensor, Bytes({9, 9, 9, 7, 9, 9, 9, 8}));
    EXPECT_EQ(stream.Values(), (QVector<double>{7, 8}));
}

// With no raw field the record length is 0, and the block cannot be divided into samples. The list
// is stepped once at the start time, however many bytes were passed.
TEST_F(MeasurementMacroTest, BlockOfComputedMacrosYieldsOnePointAtTheStart)
{
    sensors.push_back(
        Sensor(SensorOf(QStringLiteral("<Measurement ID=\"1\" Type=\"Constant\" Value=\"4\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    StreamRecorder stream(*sensor.FindMeasurementById(1));
    Run(sensor, Bytes({1, 2, 3, 4}), 0.5, 2.0);
    ASSERT_EQ(stream.Points().size(), 1);
    EXPECT_EQ(stream.Points().first().x, 2.0);
    EXPECT_EQ(stream.Points().first().y, 4.0);
}

// A record is five bytes long, so seven bytes contain one record and a remainder of two. The byte
// 6 would be enough for measurement 1, but it is left alone because measurement 2 could not be
// completed.
TEST_F(MeasurementMacroTest, TruncatedRecordIsNotRead)
{
    sensors.push_back(Sensor(
        SensorOf(QStringLiteral("<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"1\"/>"
                                "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"4\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    StreamRecorder first(*sensor.FindMeasurementById(1));
    StreamRecorder second(*sensor.FindMeasurementById(2));
    // Exactly seven bytes on the heap: one record and the first two bytes of the next.
    std::unique_ptr<quint8[]> bytes(new quint8[7]{5, 1, 0, 0, 0, 6, 0});
    // Calls RunBlock directly because a QByteArray keeps a terminating zero behind its data, which
    // would hide a read one byte past the end.
    RunBlock(sensor.Macros(), bytes.get(), 7, 0.5, 0.0, false);
    EXPECT_EQ(first.Values(), (QVector<double>{5})) << "no field of a partial record is taken";
    EXPECT_EQ(second.Values(), (QVector<double>{1}));
}

// A digital event carries a time and a type but no data bytes. The raw macro must be passed over,
// while a macro that needs no bytes still delivers its value.
TEST_F(MeasurementMacroTest, EventsDoNotReadRawFields)
{
    sensors.push_back(
        Sensor(SensorOf(QStringLiteral("<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                                       "<Measurement ID=\"2\" Type=\"Constant\" Value=\"6\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    StreamRecorder raw(*sensor.FindMeasurementById(1));
    StreamRecorder constant(*sensor.FindMeasurementById(2));
    MacroDigitalEvent event;
    event.time = 1.5;
    event.type = MacroDigitalEvent::GateBlocked;
    EXPECT_TRUE(sensor.ProcessDigitalEvent(event));
    EXPECT_TRUE(raw.runs.isEmpty());
    EXPECT_EQ(constant.Values(), (QVector<double>{6}));
}

// Values outside the range move to the nearer limit: 12 becomes 10 with "0,10" and 1 becomes 2
// with "2,10". A single entry sets no limit at all, so 12 passes "5" unchanged.
TEST_F(MeasurementMacroTest, LimitsClampOnlyWithTwoEntries)
{
    const struct {
        const char* limits;
        int raw;
        double value;
    } cases[] = {{"0,10", 12, 10}, {"0,10", 5, 5}, {"5", 12, 12}, {"2,10", 1, 2}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.limits);
        VarnicMeasurementMacro* macro = MacroOf(
            QStringLiteral("Type=\"RawDigital\" DataSize=\"1\" Limits=\"%1\"").arg(row.limits));
        Run(*sensors.back(), Bytes({row.raw}));
        EXPECT_EQ(macro->y, row.value);
    }
    VarnicMeasurementMacro* negative = MacroOf(
        QStringLiteral("Type=\"RawDigital\" DataSize=\"1\" TwosComp=\"0\" Limits=\"0,10\""));
    // Shows that clamping follows the sign change: 1 becomes -1 and then 0. In the opposite order
    // 1 would pass the limits and end as -1.
    negative->changeSign = true;
    Run(*sensors.back(), Bytes({1}));
    EXPECT_EQ(negative->y, 0.0) << "-1 is clamped to 0";
}

// With a window of four, the first three samples deliver nothing. Then (1+2+3+5)/4 = 2.75 comes
// out and, one sample later, (2+3+5+9)/4 = 4.75. The times are averaged as well: samples at 0 to 3
// give 1.5, those at 1 to 4 give 2.5.
TEST_F(MeasurementMacroTest, AveragingWaitsForAFullWindowThenMoves)
{
    VarnicMeasurementMacro* macro = MacroOf(QStringLiteral("Type=\"RawDigital\" DataSize=\"1\""));
    StreamRecorder stream(*macro->measurement);
    EXPECT_TRUE(macro->measurement->SetAveraging(4));
    EXPECT_FALSE(macro->measurement->IsInstantaneous());
    Run(*sensors.back(), Bytes({1, 2, 3, 5, 9}), 1.0, 0.0);
    EXPECT_EQ(stream.Values(), (QVector<double>{2.75, 4.75}));
    EXPECT_EQ(stream.Times(), (QVector<double>{1.5, 2.5}));

    // The reset has to empty the window. Otherwise the next sample, 4, would be averaged with 3, 5
    // and 9 of the previous run and deliver 5.25 at once.
    ResetMacros(sensors.back()->Macros());
    stream.runs.clear();
    Run(*sensors.back(), Bytes({4}), 1.0, 0.0);
    EXPECT_TRUE(stream.runs.isEmpty()) << "a new run fills the window again";

    // A window of one means no averaging, and the buffer is released.
    macro->measurement->SetAveraging(1);
    EXPECT_TRUE(macro->avgBuffer.empty());
}

// A single read updates y but leaves the averaging window and the measurement's stream untouched,
// so a one-off reading cannot mix into collected data.
TEST_F(MeasurementMacroTest, SingleReadComputesWithoutAveragingOrOutput)
{
    VarnicMeasurementMacro* macro = MacroOf(QStringLiteral("Type=\"RawDigital\" DataSize=\"1\""));
    StreamRecorder stream(*macro->measurement);
    macro->SetAveraging(3);
    Run(*sensors.back(), Bytes({7}), 1.0, 0.0, true);
    EXPECT_EQ(macro->y, 7.0);
    EXPECT_TRUE(stream.runs.isEmpty());
    EXPECT_EQ(macro->avgCount, 0);
    // The mark exists twice, on the macro and in the shared context. Both must be cleared, or a
    // later ordinary block would count as a single read.
    EXPECT_FALSE(macro->singleRead) << "the marks are cleared after the block";
    EXPECT_FALSE(MacroContext().singleReadMode);
}

TEST_F(MeasurementMacroTest, UserCalibrationAndSignApplyInOrder)
{
    VarnicMeasurementMacro* macro = MacroOf(QStringLiteral("Type=\"RawDigital\" DataSize=\"1\""));
    macro->userCal = std::make_unique<UserLinearCal>();
    // The first two arguments are input values and the last two the wanted results: 0 maps to 0
    // and 10 to 5, hence scale 0.5 and offset 0.
    EXPECT_EQ(macro->userCal->SetPoints(0, 10, 0, 5), 10.0);
    EXPECT_EQ(macro->userCal->scale, 0.5);
    EXPECT_EQ(macro->userCal->offset, 0.0);
    macro->userCal->SetScaleOffset(2.0, 1.0);
    macro->changeSign = true;
    // 3 becomes -3 and then -3 * 2 + 1 = -5. Calibrating before the sign change would give -7.
    Run(*sensors.back(), Bytes({3}));
    EXPECT_EQ(macro->y, -5.0) << "sign first, then the calibration";

    // Taring works from the most recent reading, so a block must have run before it. It discards
    // the old scale and sets the offset to the negated uncalibrated value, here 3 for -3.
    TareUserCalibrations(sensors.back()->Macros());
    EXPECT_EQ(macro->userCal->scale, 1.0);
    EXPECT_EQ(macro->userCal->offset, 3.0);
    Run(*sensors.back(), Bytes({3}));
    EXPECT_EQ(macro->y, 0.0) << "a tared value reads 0";
    ClearUserCalibrations(sensors.back()->Macros());
    EXPECT_EQ(macro->userCal->offset, 0.0);
}

// Ordering places a macro after the macros it reads from. If that is impossible the call returns
// false, but the list still holds all the macros, in measurement order.
TEST_F(MeasurementMacroTest, OrderingFailsOnAMissingInputButNotOnItself)
{
    sensors.push_back(Sensor(
        SensorOf(QStringLiteral("<Measurement ID=\"1\" Type=\"LinearConv\" Inputs=\"7\"/>"
                                "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"1\"/>"))));
    VarnicSensor& broken = *sensors.back();
    // The same list is reused for the calls below, so OrderMacros must start it afresh: it holds
    // three macros after the second sensor and two again after the third.
    MacroList list;
    QVector<VarnicMeasurement*> measurements = broken.Measurements();
    EXPECT_FALSE(OrderMacros(list, measurements));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], measurements[0]->GetMacro()) << "measurement order after a failure";

    // Measurement 3 refers to itself and to 1. Its own ID is not waited for, so only 1 has to come
    // first; 3 and 2 then keep their order in the text.
    sensors.push_back(Sensor(
        SensorOf(QStringLiteral("<Measurement ID=\"3\" Equation=\"[3]+[1]\"/>"
                                "<Measurement ID=\"2\" Type=\"LinearConv\" Inputs=\"1\"/>"
                                "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"1\"/>"))));
    VarnicSensor& chained = *sensors.back();
    EXPECT_TRUE(OrderMacros(list, chained.Measurements()));
    QVector<int> order;
    for (const VarnicMeasurementMacro* macro : list)
        order.append(macro->measurement->GetMeasurementId());
    EXPECT_EQ(order, (QVector<int>{1, 3, 2}));
    EXPECT_EQ(list[1]->inputIds, (QVector<int>{3, 1}));
    EXPECT_TRUE(OrderMacros(list, chained.Measurements()));
    EXPECT_EQ(list[1]->inputIds, (QVector<int>{3, 1})) << "a rebuild does not pile up ids";

    // Each measurement waits for the other, so neither can be placed first.
    sensors.push_back(Sensor(
        SensorOf(QStringLiteral("<Measurement ID=\"1\" Type=\"LinearConv\" Inputs=\"2\"/>"
                                "<Measurement ID=\"2\" Type=\"LinearConv\" Inputs=\"1\"/>"))));
    EXPECT_FALSE(OrderMacros(list, sensors.back()->Measurements())) << "a cycle";
    EXPECT_EQ(list.size(), 2);
}

// ResolveLinearChain walks from a computed measurement back to the raw one and returns the scale
// and offset that turn the computed value into the raw value, so the result is the inverse of the
// macros' own formulas.
TEST_F(MeasurementMacroTest, LinearChainLeadsBackToTheRawMeasurement)
{
    sensors.push_back(Sensor(SensorOf(
        QStringLiteral("<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                       "<Measurement ID=\"2\" Type=\"UserCal\" Inputs=\"1\" Params=\"0,0,10,5\"/>"
                       "<Measurement ID=\"3\" Type=\"LinearConv\" Inputs=\"2\" Params=\"4,1\"/>"
                       "<Measurement ID=\"4\" Type=\"Absorbance\" Inputs=\"1\"/>"
                       "<Measurement ID=\"5\" Type=\"Select\" Inputs=\"2\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    double scale = 0.0;
    double offset = 0.0;
    // The calibration points (0, 0) and (10, 5) mean value = raw / 2, so the way back has scale 2.
    EXPECT_EQ(sensor.FindMeasurementById(2)->GetMacro()->ResolveLinearChain(&scale, &offset),
              sensor.FindMeasurementById(1));
    EXPECT_EQ(scale, 2.0);
    EXPECT_EQ(offset, 0.0);

    // Two steps are combined: value = 4 * (raw / 2) + 1, which inverts to raw = 0.5 * value - 0.5.
    EXPECT_EQ(sensor.FindMeasurementById(3)->GetMacro()->ResolveLinearChain(&scale, &offset),
              sensor.FindMeasurementById(1));
    EXPECT_DOUBLE_EQ(scale * 9.0 + offset, 4.0) << "9 = 4 * (raw / 2) + 1 at raw 4";
    EXPECT_DOUBLE_EQ(scale * 1.0 + offset, 0.0);

    // Absorbance is not a linear function of its input, so no scale and offset can describe it and
    // the result is null.
    EXPECT_EQ(sensor.FindMeasurementById(4)->GetMacro()->ResolveLinearChain(&scale, &offset),
              nullptr);
    // A Select macro leads nowhere until an input is chosen. Either output pointer may be null
    // when the caller does not need that number.
    VarnicMeasurementMacro* select = sensor.FindMeasurementById(5)->GetMacro();
    EXPECT_EQ(select->ResolveLinearChain(nullptr, nullptr), nullptr) << "nothing selected";
    EXPECT_TRUE(sensor.SelectMacroInput(0));
    EXPECT_EQ(select->ResolveLinearChain(&scale, nullptr), sensor.FindMeasurementById(1));
    // There is only one input, so index 5 is out of range and the earlier selection is kept.
    static_cast<VarnicMacroSelect*>(select)->SelectInput(5);
    EXPECT_EQ(static_cast<VarnicMacroSelect*>(select)->selectedIndex, 0);
}

TEST_F(MeasurementMacroTest, MaskBitsReachTheRawMeasurementsAndTheirDependants)
{
    sensors.push_back(
        Sensor(SensorOf(QStringLiteral("<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\"/>"
                                       "<Measurement ID=\"2\" Type=\"RawDigital\" DataSize=\"2\"/>"
                                       "<Measurement ID=\"3\" Type=\"LinearConv\" Inputs=\"2\"/>"
                                       "<Measurement ID=\"4\" Type=\"Constant\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    QVector<VarnicMeasurement*> affected;
    // Mask 2 has only bit 1 set, which stands for the second raw measurement. Measurement 3 reads
    // from it and is included; the constant depends on neither raw field and stays out of both
    // results.
    CollectAffectedMeasurements(sensor.Macros(), 2, affected);
    EXPECT_EQ(affected, (QVector<VarnicMeasurement*>{sensor.FindMeasurementById(2),
                                                     sensor.FindMeasurementById(3)}));
    affected.clear();
    CollectAffectedMeasurements(sensor.Macros(), 1, affected);
    EXPECT_EQ(affected, (QVector<VarnicMeasurement*>{sensor.FindMeasurementById(1)}));
}

TEST_F(MeasurementMacroTest, ResetCopiesTheSpeedOfSoundAndRotaryFlags)
{
    sensors.push_back(
        Sensor(SensorOf(QStringLiteral("<Measurement ID=\"1\" Type=\"USoundPos\"/>"
                                       "<Measurement ID=\"100\" Type=\"Constant\" Value=\"343\"/>"
                                       "<Measurement ID=\"2\" Type=\"RotaryPos\"/>"))));
    VarnicSensor& sensor = *sensors.back();
    // The reset copies 343, the value of measurement 100, into the first parameter of the
    // USoundPos macro, although that macro's element names no input.
    ResetMacros(sensor.Macros());
    EXPECT_EQ(sensor.FindMeasurementById(1)->GetMacro()->params[0], 343.0);
    SetRotaryZeroOnStart(sensor.Macros(), false);
    EXPECT_FALSE(GetRotaryZeroOnStart(sensor.Macros()));
    SetRotaryZeroOnStart(sensor.Macros(), true);
    EXPECT_TRUE(GetRotaryZeroOnStart(sensor.Macros()));
    // With no rotary macro in the list the answer is false, even though the flag was just set on
    // this sensor: it is kept in the macros, not globally.
    EXPECT_FALSE(GetRotaryZeroOnStart({}));
}
