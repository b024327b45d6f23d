// The conversions of the calibration, conversion and combination macros and of the macros that
// keep state from sample to sample (rate, positions, derivative, period).
#include "calculator/kernels/derivative_settings.h"
#include "hardware/macros/computed_macros.h"
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <cstring>

using namespace HardwareTest;

namespace {

// Checks computed measurements by running raw records through a whole sensor's macros. Computed
// builds a sensor from XML with eight-byte raw inputs and measurement 10 over them, Run packs the
// test's doubles into sample records and sends them through the macros, and the result is read
// from the macro itself or from a StreamRecorder. Macros that keep state need ResetMacros before a
// run that should start afresh, because Run does not reset them. Settings that a macro picks up at
// the start of a run must be in place before that reset.
constexpr int kComputedId = 10;

// Sample records of eight-byte doubles, one field per raw input.
QByteArray DoubleRecords(const std::vector<double>& values)
{
    // Values lie record after record: with two inputs, {3, 4, 5, 6} is two 16-byte records, (3, 4)
    // and (5, 6).
    QByteArray bytes(int(values.size() * sizeof(double)), '\0');
    std::memcpy(bytes.data(), values.data(), values.size() * sizeof(double));
    return bytes;
}

} // namespace

class ComputedMacroTest : public SensorFixture {
protected:
    // A sensor with `rawInputs` double fields (measurements 1, 2, ...) and the computed
    // measurement 10 over them.
    VarnicSensor& Computed(const QString& attributes, int rawInputs = 1, int sensorId = 500)
    {
        // With two raw inputs the XML declares measurements 1 and 2 and gives measurement 10 the
        // attribute Inputs="1,2"; the order of that list is the order in which the macro sees its
        // inputs.
        QString xml = QStringLiteral("<Sensor ID=\"%1\">").arg(sensorId);
        QStringList ids;
        for (int id = 1; id <= rawInputs; ++id) {
            xml += QStringLiteral("<Measurement ID=\"%1\" Type=\"RawDigital\" DataSize=\"8\"/>")
                       .arg(id);
            ids << QString::number(id);
        }
        xml += QStringLiteral("<Measurement ID=\"%1\" Inputs=\"%2\" %3/></Sensor>")
                   .arg(kComputedId)
                   .arg(ids.join(QLatin1Char(',')))
                   .arg(attributes);
        // The vector holds pointers, so a returned reference stays valid when a later call makes
        // the vector grow, and a test can use several sensors at once.
        sensors.push_back(Sensor(xml));
        return *sensors.back();
    }
    static VarnicMeasurementMacro& MacroOf(VarnicSensor& sensor, int id = kComputedId)
    {
        // The lookup is not checked for null, so the id must be one that Computed declared.
        return *sensor.FindMeasurementById(id)->GetMacro();
    }
    static void Run(VarnicSensor& sensor, const std::vector<double>& values, double period = 1.0,
                    double start = 0.0, bool singleRead = false)
    {
        // Held in a local so that the bytes stay alive until RunBlock returns.
        const QByteArray bytes = DoubleRecords(values);
        RunBlock(sensor.Macros(), reinterpret_cast<const quint8*>(bytes.constData()), bytes.size(),
                 period, start, singleRead);
    }
    // Converts one record and answers the computed value, NaN when there is none.
    static double Convert(VarnicSensor& sensor, const std::vector<double>& record)
    {
        // No reset here: what an earlier conversion left in the macros is still there.
        Run(sensor, record);
        const VarnicMeasurementMacro& macro = MacroOf(sensor);
        // NaN fails any EXPECT_NEAR or EXPECT_EQ, so a missing value cannot pass as a stale y.
        return macro.valid ? macro.y : std::nan("");
    }
    std::vector<std::unique_ptr<VarnicSensor>> sensors;
};

TEST_F(ComputedMacroTest, CalibrationsConversionsAndCombinations)
{
    // The two calibrations take two points: (0,0) and (10,5) turn 4 into 2, (1,3) and (3,7) turn 2
    // into 5. LinearConv computes 2 * 3 + 1 = 7. Absorbance is log10(100 / x), held between 0 and
    // 3: 50 gives 0.30103, 0.01 would give 4 and 1000 would give -1. In TwoInputCombo a last
    // parameter of 1 drops the sign of 2 - 5, and a first parameter of 2 yields 2 * 3 * 4 = 24.
    const struct {
        const char* attributes;
        std::vector<double> record;
        double value;
    } cases[] = {
        {"Type=\"UserCal\" Params=\"0,0,10,5\"", {4}, 2.0},
        {"Type=\"FactoryCal\" Params=\"1,3,3,7\"", {2}, 5.0},
        {"Type=\"LinearConv\" Params=\"2,1\"", {3}, 7.0},
        {"Type=\"Absorbance\"", {100}, 0.0},
        {"Type=\"Absorbance\"", {50}, 0.30103},
        {"Type=\"Absorbance\"", {0.01}, 3.0},
        {"Type=\"Absorbance\"", {1000}, 0.0},
        {"Type=\"Temperature\" Params=\"5\"", {2500}, 25.00009},
        {"Type=\"QJTemperature\" Params=\"0\"", {5}, 19.12493},
        {"Type=\"QJTemperature\" Params=\"1\"", {-5}, 19.12493},
        {"Type=\"QJTemperature\" Params=\"1\"", {1}, 49.13248},
        {"Type=\"QJTemperature\" Params=\"1\"", {20}, -1.50043},
        {"Type=\"TwoInputCombo\" Params=\"0,1,-1,1\"", {2, 5}, 3.0},
        {"Type=\"TwoInputCombo\" Params=\"0,1,-1,1\"", {5, 2}, 3.0},
        {"Type=\"TwoInputCombo\" Params=\"0,1,-1,0\"", {2, 5}, -3.0},
        {"Type=\"TwoInputCombo\" Params=\"2,0,0,0\"", {3, 4}, 24.0},
        {"Type=\"TwoInputVector\"", {3, 4}, 5.0},
        {"Type=\"ThreeInputVector\"", {2, 3, 6}, 7.0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.attributes);
        // The record's length sets the number of raw inputs, so every row is exactly one record.
        VarnicSensor& sensor = Computed(QLatin1String(row.attributes), int(row.record.size()));
        EXPECT_NEAR(Convert(sensor, row.record), row.value, 1e-5);
    }
}

TEST_F(ComputedMacroTest, TemperatureThresholdsFollowTheFullScale)
{
    // The cast to a reference throws if the type name produced another macro, which fails the test
    // before a member is read.
    auto& macro = dynamic_cast<VarnicMacroTemperature&>(
        MacroOf(Computed(QStringLiteral("Type=\"Temperature\" Params=\"5\""))));
    // The parameter 5 becomes 5000, the scale of the raw reading, which makes the 2500 in the
    // table above half of full scale.
    EXPECT_EQ(macro.fullScale, 5000);
    EXPECT_EQ(macro.t1, 3830u);
    EXPECT_EQ(macro.t2, 1324u);
    EXPECT_EQ(macro.t3, 319u);
}

TEST_F(ComputedMacroTest, LagModeReportsThePreviousReadingAtTheCurrentTime)
{
    VarnicSensor& sensor = Computed(QStringLiteral("Type=\"UserCal\" Params=\"0,0,10,5\""), 1, 207);
    StreamRecorder stream(*sensor.FindMeasurementById(kComputedId));
    ResetMacros(sensor.Macros());
    // The calibration halves the readings to 0.5, 1.0 and 1.5 at 10.0, 10.5 and 11.0. The first
    // has no predecessor and yields nothing, then 0.5 comes out at 10.5 and 1.0 at 11.0; 1.5 is
    // still held back.
    Run(sensor, {1, 2, 3}, 0.5, 10.0);
    EXPECT_EQ(stream.Values(), (QVector<double>{0.5, 1.0}));
    EXPECT_EQ(stream.Times(), (QVector<double>{10.5, 11.0}));

    // A single reading is not lagged.
    Run(sensor, {8}, 0.5, 20.0, true);
    // 8 * 0.5 is the reading itself; a lagged answer would have been the held 1.5.
    EXPECT_DOUBLE_EQ(MacroOf(sensor).y, 4.0);
}

TEST_F(ComputedMacroTest, SelectYieldsOnlyTheSelectedValidInput)
{
    VarnicSensor& sensor = Computed(QStringLiteral("Type=\"Select\""), 2);
    auto& select = dynamic_cast<VarnicMacroSelect&>(MacroOf(sensor));
    EXPECT_TRUE(std::isnan(Convert(sensor, {3, 4}))) << "nothing selected never yields";
    // The index counts the inputs from 0, so 1 picks the second value of the record.
    select.SelectInput(1);
    EXPECT_EQ(Convert(sensor, {3, 4}), 4.0);
    select.SelectInput(2);
    EXPECT_EQ(select.selectedIndex, 1) << "an index past the inputs changes nothing";
    select.SelectInput(0);
    EXPECT_EQ(Convert(sensor, {3, 4}), 3.0);
}

TEST_F(ComputedMacroTest, AnInvalidInputLeavesThePointAlone)
{
    const char* types[] = {"UserCal",       "LinearConv",    "Absorbance",     "Temperature",
                           "QJTemperature", "TwoInputCombo", "TwoInputVector", "ThreeInputVector",
                           "Rate",          "USoundPos",     "RotaryPos",      "Derivative",
                           "Period"};
    for (const char* type : types) {
        SCOPED_TRACE(type);
        // Three inputs are declared for every type, also for those that need fewer, so one loop
        // can serve them all.
        VarnicSensor& sensor =
            Computed(QStringLiteral("Type=\"%1\" Params=\"1,1,1,1\"").arg(QLatin1String(type)), 3);
        VarnicMeasurementMacro& macro = MacroOf(sensor);
        ResetMacros(sensor.Macros());
        // Set after the reset, so Convert sees exactly these flags. Only the first input is
        // invalid, which shows that a single bad input is enough.
        MacroOf(sensor, 1).valid = false;
        MacroOf(sensor, 2).valid = true;
        MacroOf(sensor, 3).valid = true;
        // Marker values: if Convert wrote a point despite the invalid input, 7 and 8 would be
        // gone.
        macro.x = 7.0;
        macro.y = 8.0;
        macro.Convert();
        EXPECT_FALSE(macro.valid);
        EXPECT_EQ(macro.x, 7.0);
        EXPECT_EQ(macro.y, 8.0);
    }
}

TEST_F(ComputedMacroTest, RateOverWindowsOfTheFirstParameter)
{
    VarnicSensor& sensor = Computed(QStringLiteral("Type=\"Rate\" Params=\"1,60\""));
    StreamRecorder stream(*sensor.FindMeasurementById(kComputedId));
    ResetMacros(sensor.Macros());
    // At 0.25 s per sample the one-second window holds four samples, so values come with the
    // fourth and the eighth, at 0.75 and 1.75.
    Run(sensor, {5, 5, 5, 5, 5, 2, 5, 5}, 0.25, 0.0);
    // 1 * 60 / (0.0625 * 20) at the fourth sample; the next window held a low reading.
    EXPECT_EQ(stream.Values(), (QVector<double>{48.0, 0.0}));
    EXPECT_EQ(stream.Times(), (QVector<double>{0.75, 1.75}));
}

TEST_F(ComputedMacroTest, UltrasoundPositionFromTheEcho)
{
    VarnicSensor& slow = Computed(QStringLiteral("Type=\"USoundPos\" Params=\"343\""));
    StreamRecorder slowStream(*slow.FindMeasurementById(kComputedId));
    ResetMacros(slow.Macros());
    // The echo time is in microseconds and covers the way there and back: 343 * 5830 / 2e6 =
    // 0.999845. At one sample per second the point comes at once, with its own time.
    Run(slow, {5830}, 1.0, 4.0);
    ASSERT_EQ(slowStream.Points().size(), 1);
    EXPECT_NEAR(slowStream.Points()[0].y, 0.999845, 1e-9);
    EXPECT_EQ(slowStream.Points()[0].x, 4.0);

    // Fast echoes are reported one sample late, corrected for the motion between echoes.
    VarnicSensor& fast = Computed(QStringLiteral("Type=\"USoundPos\" Params=\"343\""));
    StreamRecorder fastStream(*fast.FindMeasurementById(kComputedId));
    ResetMacros(fast.Macros());
    // Each point waits for the next echo, so three samples give two points. The echo grows by 70
    // microseconds, 0.00007 s, and 0.20007 is twice the 0.1 s period plus that growth, which
    // lowers 0.999845 to about 0.999495. The second pair is equal, so its position needs no
    // correction.
    Run(fast, {5830, 5900, 5900}, 0.1, 1.0);
    ASSERT_EQ(fastStream.Points().size(), 2);
    EXPECT_DOUBLE_EQ(fastStream.Points()[0].x, 1.0);
    EXPECT_NEAR(fastStream.Points()[0].y, 0.999845 * (1.0 - 0.00007 / 0.20007), 1e-9);
    EXPECT_DOUBLE_EQ(fastStream.Points()[1].x, 1.1);
    EXPECT_NEAR(fastStream.Points()[1].y, 343 * 5900 / 2e6, 1e-9);

    // Without echo mode the time is moved to the echo's half-way point.
    auto& plain = dynamic_cast<VarnicMacroUSoundPos&>(MacroOf(fast));
    plain.echoMode = false;
    // Half of 2000 microseconds is 0.001 s, which moves the time from 3.0 to 3.001, and the
    // distance is 343 * 2000 / 2e6 = 0.343.
    Run(fast, {2000}, 0.1, 3.0);
    EXPECT_DOUBLE_EQ(plain.x, 3.001);
    EXPECT_DOUBLE_EQ(plain.y, 0.343);
    EXPECT_FALSE(plain.IsPeriodic());
}

TEST_F(ComputedMacroTest, RotaryPositionSkipsRepeatedZeros)
{
    VarnicSensor& sensor = Computed(QStringLiteral("Type=\"RotaryPos\" Params=\"2,4\""), 1, 2050);
    StreamRecorder stream(*sensor.FindMeasurementById(kComputedId));
    ResetMacros(sensor.Macros());
    // The first zero is reported at 0.0 and the repeated one at 1.0 is skipped; then 3 * 2 / 4 =
    // 1.5 comes at 2.0.
    Run(sensor, {0, 0, 3}, 1.0, 0.0);
    EXPECT_EQ(stream.Values(), (QVector<double>{0.0, 1.5}));
    EXPECT_EQ(stream.Times(), (QVector<double>{0.0, 2.0}));
    EXPECT_FALSE(MacroOf(sensor).IsPeriodic());

    // The total carries over a run unless the position zeroes at the start.
    SetRotaryZeroOnStart(sensor.Macros(), false);
    ResetMacros(sensor.Macros());
    Run(sensor, {2}, 1.0, 0.0);
    // The 1.5 of the run before plus 2 * 2 / 4 = 1.0.
    EXPECT_EQ(MacroOf(sensor).y, 2.5);
    // Changed before the reset, because the reset is where the new run either keeps or drops the
    // total.
    SetRotaryZeroOnStart(sensor.Macros(), true);
    ResetMacros(sensor.Macros());
    Run(sensor, {2}, 1.0, 0.0);
    EXPECT_EQ(MacroOf(sensor).y, 1.0);
}

TEST_F(ComputedMacroTest, DerivativeTakesTheRootsSettingsAtTheStartOfARun)
{
    // Settings 1 to 4 each name an algorithm; 0 and the unknown 9 both end up as averaging.
    const struct {
        int setting;
        int algorithm;
    } cases[] = {{1, ZDerivativeCalculator::SavitzkyGolay},
                 {2, ZDerivativeCalculator::Duredez},
                 {3, ZDerivativeCalculator::VarnicLegacy},
                 {4, ZDerivativeCalculator::VarnicCalculatorLegacy},
                 {0, ZDerivativeCalculator::Averaging},
                 {9, ZDerivativeCalculator::Averaging}};
    ZDerivativeSettings settings;
    settings.SetSpan(7);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.setting);
        settings.SetAlgorithm(row.setting);
        // Has to precede ResetMacros, which is when the macro takes over the root's settings.
        Root().SetDerivativeSettings(settings);
        VarnicSensor& sensor = Computed(QStringLiteral("Type=\"Derivative\""));
        ResetMacros(sensor.Macros());
        auto& macro = dynamic_cast<VarnicMacroDerivative&>(MacroOf(sensor));
        EXPECT_EQ(macro.calculator.GetAlgorithm(), row.algorithm);
    }
}

TEST_F(ComputedMacroTest, AdaptiveDerivativeSpanFollowsTheSampleRate)
{
    ZDerivativeSettings settings;
    settings.SetAdaptive(true);
    // The span grows with the sample rate: 5 at 20 Hz, 9 at 100, 11 at 250 and 13 at 1000. A
    // period of 0 has no rate, so 50 Hz is assumed instead of dividing by zero.
    const struct {
        double period;
        int span;
        const char* line;
    } cases[] = {
        {0.05, 5, "Derivative Averaging, span=5, sampleRate=20.00000"},
        {0.001, 13, "Derivative Averaging, span=13, sampleRate=1000.00000"},
        {0.004, 11, "Derivative Averaging, span=11, sampleRate=250.00000"},
        {0.01, 9, "Derivative Averaging, span=9, sampleRate=100.00000"},
        {0.0, 5, "Derivative Averaging, span=5, sampleRate=50.00000"},
    };
    Root().SetDerivativeSettings(settings);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        VarnicSensor& sensor = Computed(QStringLiteral("Type=\"Derivative\""));
        sensor.SetPeriod(row.period);
        // Created before the reset, since the expected line is written while the reset sets up the
        // calculator.
        TestSupport::LogCapture log;
        ResetMacros(sensor.Macros());
        EXPECT_EQ(dynamic_cast<VarnicMacroDerivative&>(MacroOf(sensor)).calculator.GetSpan(),
                  row.span);
        EXPECT_TRUE(log.Has(QLatin1String(row.line)))
            << log.Texts().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ComputedMacroTest, DerivativeDrainsItsHeldBackPointsAtTheEnd)
{
    ZDerivativeSettings settings;
    settings.SetAlgorithm(0);
    settings.SetSpan(5);
    Root().SetDerivativeSettings(settings);
    VarnicSensor& sensor = Computed(QStringLiteral("Type=\"Derivative\""));
    StreamRecorder stream(*sensor.FindMeasurementById(kComputedId));
    ResetMacros(sensor.Macros());
    // y = 3t: every derivative is 3.
    std::vector<double> ramp;
    // Eight samples half a second apart, so the data ends at 3.5 s.
    for (int i = 0; i < 8; ++i)
        ramp.push_back(3.0 * i * 0.5);
    Run(sensor, ramp, 0.5, 0.0);
    // Taken before the drain, so that the comparison below shows points which only the drain
    // delivered.
    const int live = stream.Points().size();
    DrainMacros(sensor.Macros());
    EXPECT_GT(stream.Points().size(), live) << "the held-back points come at the end";
    for (const Kestrom::DataPoint& point : stream.Points())
        EXPECT_NEAR(point.y, 3.0, 1e-9);
    EXPECT_NEAR(stream.Points().last().x, 3.5, 0.75) << "the last points reach the end of the data";
}

TEST_F(ComputedMacroTest, PeriodOfASineOncePerCycle)
{
    VarnicSensor& sensor = Computed(QStringLiteral("Type=\"Period\" Params=\"10,10,2,1\""));
    StreamRecorder stream(*sensor.FindMeasurementById(kComputedId));
    ResetMacros(sensor.Macros());
    std::vector<double> sine;
    // Fifty samples of 0.02 s make a cycle of one second, and eight cycles are fed in.
    for (int i = 0; i < 50 * 8; ++i)
        sine.push_back(std::sin(2.0 * M_PI * i / 50.0));
    Run(sensor, sine, 0.02, 0.0);
    const QVector<Kestrom::DataPoint> points = stream.Points();
    // The first two seconds fill the window, which leaves six seconds and so five or six values.
    ASSERT_GE(points.size(), 5);
    EXPECT_LE(points.size(), 6);
    // Lies far enough before the first point for the spacing check to pass on it.
    double previous = -1.0;
    for (const Kestrom::DataPoint& point : points) {
        EXPECT_GT(point.x, 2.0);
        EXPECT_GE(point.x - previous, 0.9) << "one value per cycle";
        EXPECT_NEAR(point.y, 1.0, 0.03);
        previous = point.x;
    }
}

TEST_F(ComputedMacroTest, PeriodWithoutAUsableWindowYieldsNothingAndStaysInBounds)
{
    VarnicSensor& sensor = Computed(QStringLiteral("Type=\"Period\" Params=\"10,10,2,1\""));
    StreamRecorder stream(*sensor.FindMeasurementById(kComputedId));
    auto& period = dynamic_cast<VarnicMacroPeriod&>(MacroOf(sensor));
    std::vector<double> sine;
    for (int i = 0; i < 300; ++i)
        sine.push_back(std::sin(2.0 * M_PI * i / 50.0));

    // A first run sizes the window at 100 samples.
    ResetMacros(sensor.Macros());
    Run(sensor, {0.0}, 0.02, 0.0);
    // The third parameter, 2 s, divided by the 0.02 s period gives 100 samples.
    EXPECT_EQ(period.history.size(), 100u);

    // A window past the limit, and periods without a length, leave no history in later runs.
    const double periods[] = {0.0001, 0.0, -0.02, std::nan(""), HUGE_VAL};
    // A period of 0.0001 would need 20000 samples; the others are zero, negative, not a number or
    // infinite, and give no usable count. The reset and run must also discard the 100-sample
    // history of the first run.
    for (double dt : periods) {
        SCOPED_TRACE(dt);
        ResetMacros(sensor.Macros());
        Run(sensor, sine, dt, 0.0);
        EXPECT_TRUE(period.history.empty());
        // The recorder is never cleared, so this covers all runs so far, not just the current row.
        EXPECT_TRUE(stream.Points().isEmpty());
    }
}
