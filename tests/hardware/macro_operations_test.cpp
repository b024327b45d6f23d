// The equation operations over inputs whose points the tests set sample by sample, and the
// oscillometric blood-pressure functions over a generated cuff sweep.
#include "hardware/macros/macro_equation.h"
#include "hardware/macros/macro_operations.h"
#include "tests/hardware/sensor_fixture.h"

#include <cmath>
#include <cstring>

using namespace HardwareTest;

namespace {

// Marks "no point" in both the samples and the expected results. NaN compares unequal even to
// itself, so the tests look for it with std::isnan and not with ==.
const double kNone = std::nan("");

// The points of inputs [1] and [2] at one sample; a NaN value marks the input not valid.
struct OperationSample {
    double t1;
    double a;
    double t2 = 0.0;
    double b = std::nan("");
};

struct OperationResult {
    double x;
    double y; // NaN: no point
};

// Operations evaluated in isolation: [1] and [2] are plain macros whose points the test sets.
class OperationHarness {
public:
    // The period goes into the shared macro context, not into the calculation, which is why the
    // destructor has to put it back to 0. Inputs with id 2 are bound to second and any other id to
    // first, so "[1],[1]" reads one macro twice.
    explicit OperationHarness(const QString& equation, double period)
    {
        MacroContext().samplePeriod = period;
        calc.Parse(equation);
        for (VarnicMacroOpInput* input : calc.inputs)
            input->Bind(input->id == 2 ? &second : &first);
    }
    ~OperationHarness() { MacroContext().samplePeriod = 0.0; }

    // Sets both inputs, then evaluates once. The operation may move x as well as set y: deriv
    // answers between two samples, so x starts as t1 but is returned as Evaluate leaves it. A
    // false return becomes a NaN y, which keeps "no point" apart from a real 0.
    OperationResult Step(const OperationSample& sample)
    {
        Set(first, sample.t1, sample.a);
        Set(second, sample.t2, sample.b);
        double x = sample.t1;
        double y = 0.0;
        if (!calc.Evaluate(x, y))
            return {x, kNone};
        return {x, y};
    }

    VarnicMacroCalc calc;
    VarnicMeasurementMacro first;
    VarnicMeasurementMacro second;

private:
    // A NaN is turned into valid = false with y = 0, so the operation has to go by the valid flag;
    // an operation that ignored it would show up as a result computed from 0.
    static void Set(VarnicMeasurementMacro& macro, double x, double y)
    {
        macro.valid = !std::isnan(y);
        macro.x = x;
        macro.y = macro.valid ? y : 0.0;
    }
};

} // namespace

TEST(MacroOperations, EachOperationOverASequenceOfSamples)
{
    // Samples and results pair up by index, and one harness keeps its state through a row. For
    // deriv, the step from (0, 0) to (1, 2) gives slope 2 at the midpoint 0.5, and the first
    // sample has no predecessor and so no point.
    const struct {
        const char* equation;
        // Sample period in seconds. With 0.25, count over 1 s collects four samples: those at 0 to
        // 0.75 give 4, stamped 1.0 as the end of the interval, and the next four give 4 at 2.0.
        double period;
        // The chgfilter row shows what a change is measured against: 1.2 is dropped, then 1.6
        // passes because it is 0.6 from the last value passed, 1.0, although it is just 0.4 from
        // its neighbour.
        std::vector<OperationSample> samples;
        // Where y is kNone the x is a filler and is not compared. In the diff rows the x is the
        // middle of both inputs, (10 + 8) / 2 = 9. For usound, 343 * 5830 / 1e6 / 2 = 0.999845.
        std::vector<OperationResult> results;
    } cases[] = {
        {"deriv([1])", 1, {{0, 0}, {1, 2}, {2, 6}}, {{0, kNone}, {0.5, 2}, {1.5, 4}}},
        {"sum([1])", 1, {{0, 1}, {1, 2}, {2, 3}}, {{0, 1}, {1, 3}, {2, 6}}},
        {"chgfilter(0.5,[1])",
         1,
         {{0, 1.0}, {1, 1.2}, {2, 1.6}, {3, 1.7}},
         {{0, 1.0}, {1, kNone}, {2, 1.6}, {3, kNone}}},
        {"smooth(3,[1])", 1, {{0, 3}, {1, 6}, {2, 9}, {3, 12}}, {{0, 3}, {1, 4.5}, {2, 6}, {3, 9}}},
        {"smooth(1.999,[1])", 1, {{0, 3}, {1, 6}}, {{0, 3}, {1, 4.5}}},
        {"smooth(1,[1])", 1, {{0, 3}, {1, 6}}, {{0, 3}, {1, 6}}},
        {"limit([1],0,10)", 1, {{0, -1}, {1, 5}, {2, 11}}, {{0, 0}, {1, 5}, {2, 10}}},
        {"dewpoint(20,50)", 1, {{4, 0}}, {{4, 8.4714724}}},
        {"windchill(-10,5)", 1, {{4, 0}}, {{4, -17.4224250}}},
        {"windchill(15,5)", 1, {{4, 0}}, {{4, 15}}},
        {"heatindex(30,50)", 1, {{4, 0}}, {{4, 36.1996305}}},
        {"combine([1],[2])",
         1,
         {{0, 1, 5, 5}, {1, kNone, 6, 5}, {2, kNone, 7, kNone}},
         {{0, 1}, {6, 5}, {2, kNone}}},
        {"last([1],[1])", 1, {{0, 1}, {1, 2}, {2, 3}}, {{0, kNone}, {1, 1}, {2, 2}}},
        {"cache([1])", 1, {{0, kNone}, {1, 5}, {2, kNone}}, {{0, kNone}, {1, 5}, {1, 5}}},
        {"diff([1],[2])", 1, {{10, 5, 8, 1}}, {{9, 4}}},
        {"diff([1],[2],1)", 1, {{10, 5, 8, 1}}, {{9, 2}}},
        {"diff([1],[2],2)", 1, {{10, 5, 8, 1}}, {{9, 4}}},
        // Each side is held until the other arrives.
        {"diff([1],[2])", 1, {{10, 5, 0, kNone}, {11, kNone, 8, 1}}, {{10, kNone}, {9, 4}}},
        {"count([1],1)",
         0.25,
         {{0, 1}, {0.25, 1}, {0.5, 1}, {0.75, 1}, {1.0, 1}, {1.25, 1}, {1.5, 1}, {1.75, 1}},
         {{0, kNone},
          {0.25, kNone},
          {0.5, kNone},
          {1.0, 4},
          {1.0, kNone},
          {1.25, kNone},
          {1.5, kNone},
          {2.0, 4}}},
        {"usound([1],343)", 1, {{3, 5830}}, {{3, 0.999845}}},
        {"usound([1],343)", 0.25, {{3, 5830}, {3.25, 5900}}, {{3, kNone}, {3, 1.0117083608}}},
        {"[1]/[2]", 1, {{0, 1, 0, 0}}, {{0, HUGE_VAL}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.equation);
        OperationHarness harness(QLatin1String(row.equation), row.period);
        // Stops here if the equation gave no tree, since the steps below evaluate it.
        ASSERT_TRUE(harness.calc.root);
        harness.calc.Reset();
        // The loop indexes results by the sample's number, so a row with fewer results would be
        // read past its end.
        ASSERT_EQ(row.samples.size(), row.results.size());
        for (std::size_t i = 0; i < row.samples.size(); ++i) {
            SCOPED_TRACE(i);
            const OperationResult result = harness.Step(row.samples[i]);
            if (std::isnan(row.results[i].y)) {
                EXPECT_TRUE(std::isnan(result.y)) << result.y;
                continue;
            }
            EXPECT_NEAR(result.x, row.results[i].x, 1e-12);
            // Infinity needs an exact comparison: infinity minus infinity is NaN, and EXPECT_NEAR
            // would fail even for the right answer. Dividing 1 by 0 counts as a point here, not as
            // a missing one.
            if (std::isinf(row.results[i].y)) {
                EXPECT_EQ(result.y, row.results[i].y);
            } else {
                // The looser tolerance for y fits expected values written with about seven
                // decimals; x comes from simple sums and halves and is held to 1e-12.
                EXPECT_NEAR(result.y, row.results[i].y, 1e-6);
            }
        }
    }
}

TEST(MacroOperations, ResetStartsTheStateAfresh)
{
    OperationHarness harness(QStringLiteral("sum([1])"), 1);
    harness.Step({0, 1});
    harness.Step({1, 2});
    // The sum stands at 1 + 2 = 3 here. Without the reset the next sample would give 6.
    harness.calc.Reset();
    EXPECT_EQ(harness.Step({2, 3}).y, 3.0);
    // The root node keeps the x of its latest point, which is the time of the sample after the
    // reset.
    EXPECT_EQ(harness.calc.root->x, 2.0);
}

TEST(MacroOperations, SmoothWindowThatGrowsOrCannotBeHeld)
{
    // [2] gives the window: 2, 2, then 5. A ring sized for two must not take the third value.
    OperationHarness harness(QStringLiteral("smooth([2],[1])"), 1);
    harness.calc.Reset();
    // One value is in the ring, so the mean is that value; the next step gives (1 + 3) / 2 = 2.
    EXPECT_EQ(harness.Step({0, 1, 0, 2}).y, 1.0);
    EXPECT_EQ(harness.Step({1, 3, 1, 2}).y, 2.0);
    // The change from 2 to 5 discards 1 and 3, so the mean is 5 alone. The step after it gives (5
    // + 7) / 2 = 6, which shows that the new ring fills up from there.
    EXPECT_EQ(harness.Step({2, 5, 2, 5}).y, 5.0) << "a grown window starts over";
    EXPECT_EQ(harness.Step({3, 7, 3, 5}).y, 6.0);
    // Going from 5 to 3 keeps the stored values: the last three are 5, 7 and 9, with a mean of 7.
    EXPECT_EQ(harness.Step({4, 9, 4, 3}).y, 7.0) << "a narrower window fits the ring";

    // Windows for which there must be no point: not a number, infinite, far beyond an integer,
    // just above a million, and one more than the largest signed 32-bit integer. The NaN reaches
    // the operation as an input that is not valid, because Set clears the flag.
    const double refused[] = {std::nan(""), HUGE_VAL, 1e300, 1000000.5, 2147483648.0};
    for (double window : refused) {
        SCOPED_TRACE(window);
        EXPECT_TRUE(std::isnan(harness.Step({5, 1, 5, window}).y));
    }
    // A hugely negative window is not among the refused ones. It falls under the same rule as
    // smooth(1), which hands on the value unsmoothed.
    EXPECT_EQ(harness.Step({6, 4, 6, -1e300}).y, 4.0) << "a window below 2 passes the value";
}

TEST(MacroOperations, PeriodicAndInstantaneousAnswers)
{
    // The two answers are independent: deriv is periodic but not instantaneous, chgfilter is the
    // reverse, and plain arithmetic on [1] is both.
    const struct {
        const char* equation;
        bool periodic;
        bool instantaneous;
    } cases[] = {
        {"[1]+1", true, true},
        {"deriv([1])", true, false},
        {"chgfilter(1,[1])", false, true},
        {"usound([1],343)", true, true},
        {"systolic([1])", false, true},
        {"bppeak([1])", false, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.equation);
        OperationHarness harness(QLatin1String(row.equation), 1);
        harness.first.measurement = nullptr;
        EXPECT_EQ(harness.calc.IsPeriodic(), row.periodic);
        EXPECT_EQ(harness.calc.IsInstantaneous(), row.instantaneous);
    }
    OperationHarness usound(QStringLiteral("usound([1],343)"), 1);
    // The cast relies on the usound call being the whole equation and so the root of the tree. The
    // flag is changed after parsing, so both answers must follow its present value.
    static_cast<VarnicMacroOpUSound&>(*usound.calc.root).echoMode = false;
    EXPECT_FALSE(usound.calc.IsPeriodic());
    EXPECT_FALSE(usound.calc.IsInstantaneous());
}

// A cuff inflated to 180 mmHg and let down at 3 mmHg/s, with oscillations at 72 beats per minute
// whose amplitude peaks at the mean arterial pressure and falls to 0.65 of its peak at the
// systolic and to 0.6 at the diastolic pressure.
class BloodPressureTest : public SensorFixture {
protected:
    static constexpr double kSystolic = 120.0;
    static constexpr double kMap = 95.0;
    static constexpr double kDiastolic = 80.0;
    // Beats per minute; 72 is 1.2 beats a second, or about 83 samples per beat at 0.01 s.
    static constexpr double kPulse = 72.0;

    // Builds 1000 samples of inflation without oscillations, then the deflation. From 180 down to
    // 40 at 3 mmHg/s takes 46.7 s, so the sweep has 5667 samples, about 57 s.
    static std::vector<double> CuffSweep()
    {
        // Solves exp(-(d / spread)^2) = ratio for the spread. With d = 25 and ratio 0.65 this
        // gives about 38.1, so the amplitude at 120 is 1.5 * 0.65 = 0.975. The lower side, with d
        // = 15 and ratio 0.6, gives about 21.0 and 0.9.
        const double above = (kSystolic - kMap) / std::sqrt(std::log(1 / 0.65));
        const double below = (kMap - kDiastolic) / std::sqrt(std::log(1 / 0.6));
        std::vector<double> samples;
        for (int i = 0; i < 1000; ++i)
            samples.push_back(180.0 * i / 1000.0);
        // The loop has no bound of its own; it ends because the pressure falls steadily with t.
        // Time restarts at 0 here, so the pulse wave starts in phase with the deflation.
        for (int i = 0;; ++i) {
            const double t = i * 0.01;
            const double pressure = 180.0 - 3.0 * t;
            if (pressure < 40.0)
                break;
            // Two half bells of different width meet at the mean pressure. Both have the amplitude
            // 1.5 there, so the switch makes no jump.
            const double spread = pressure > kMap ? above : below;
            const double amplitude = 1.5 * std::exp(-std::pow((pressure - kMap) / spread, 2.0));
            samples.push_back(pressure + amplitude * std::sin(2.0 * M_PI * kPulse / 60.0 * t));
        }
        return samples;
    }
};

TEST_F(BloodPressureTest, ResultsOnceEachNearTheSweepsValues)
{
    std::unique_ptr<VarnicSensor> sensor =
        Sensor(QStringLiteral("<Sensor ID=\"500\">"
                              "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"8\"/>"
                              "<Measurement ID=\"2\" Equation=\"bloodpressure([1])\"/>"
                              "<Measurement ID=\"3\" Equation=\"systolic([2])\"/>"
                              "<Measurement ID=\"4\" Equation=\"bpmap([2])\"/>"
                              "<Measurement ID=\"5\" Equation=\"diastolic([2])\"/>"
                              "<Measurement ID=\"6\" Equation=\"bppulse([2])\"/>"
                              "<Measurement ID=\"7\" Equation=\"bppeak([2])\"/></Sensor>"));
    // The recorders are attached before the first block, since a result is expected just once per
    // run and would otherwise be missed.
    StreamRecorder systolic(*sensor->FindMeasurementById(3));
    StreamRecorder map(*sensor->FindMeasurementById(4));
    StreamRecorder diastolic(*sensor->FindMeasurementById(5));
    StreamRecorder pulse(*sensor->FindMeasurementById(6));
    StreamRecorder peaks(*sensor->FindMeasurementById(7));
    ResetMacros(sensor->Macros());

    const std::vector<double> sweep = CuffSweep();
    // Blocks of a second, as a sensor delivers them.
    for (std::size_t start = 0; start < sweep.size(); start += 100) {
        // The last block is shorter: 5667 samples make 56 full blocks and one of 67.
        const std::size_t n = std::min<std::size_t>(100, sweep.size() - start);
        // The doubles are passed as raw bytes, which fits the DataSize of 8 in measurement 1. The
        // length is in bytes, 800 for a full block, and start * 0.01 is the time of the block's
        // first sample.
        RunBlock(sensor->Macros(), reinterpret_cast<const quint8*>(sweep.data() + start),
                 int(n * sizeof(double)), 0.01, start * 0.01, false);
    }

    // These stop the test unless there is exactly one result each, which also guards the [0]
    // below.
    ASSERT_EQ(systolic.Values().size(), 1);
    ASSERT_EQ(map.Values().size(), 1);
    ASSERT_EQ(diastolic.Values().size(), 1);
    ASSERT_EQ(pulse.Values().size(), 1);
    EXPECT_NEAR(systolic.Values()[0], kSystolic, 5.0);
    EXPECT_NEAR(map.Values()[0], kMap, 3.0);
    EXPECT_NEAR(diastolic.Values()[0], kDiastolic, 5.0);
    EXPECT_NEAR(pulse.Values()[0], kPulse, 3.0);
    EXPECT_LT(diastolic.Times()[0] - systolic.Times()[0], 60.0);
    // The falling cuff passes 120 before 80, about 13 s apart at 3 mmHg/s, so the diastolic result
    // has to come later.
    EXPECT_GT(diastolic.Times()[0], systolic.Times()[0]);
    // The deflation spans about 56 beats, so 20 leaves room for the weak oscillations at both
    // ends.
    EXPECT_GT(peaks.Values().size(), 20) << "a peak per beat while the oscillations are clear";

    // A new run reports afresh.
    ResetMacros(sensor->Macros());
    for (std::size_t start = 0; start < sweep.size(); start += 100) {
        const std::size_t n = std::min<std::size_t>(100, sweep.size() - start);
        RunBlock(sensor->Macros(), reinterpret_cast<const quint8*>(sweep.data() + start),
                 int(n * sizeof(double)), 0.01, start * 0.01, false);
    }
    // The recorders still hold the first run, so 2 means one further result and not two from the
    // second run.
    EXPECT_EQ(systolic.Values().size(), 2);
    EXPECT_EQ(pulse.Values().size(), 2);
}

TEST_F(BloodPressureTest, ResultsFollowAReplacedEquation)
{
    std::unique_ptr<VarnicSensor> sensor =
        Sensor(QStringLiteral("<Sensor ID=\"500\">"
                              "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"8\"/>"
                              "<Measurement ID=\"2\" Equation=\"bloodpressure([1])\"/>"
                              "<Measurement ID=\"3\" Equation=\"systolic([2])\"/></Sensor>"));
    VarnicMeasurementMacro& pressure = *sensor->FindMeasurementById(2)->GetMacro();
    // This calculation belongs to measurement 3 and stays in place; just the equation of
    // measurement 2, which it refers to, is replaced below.
    VarnicMacroCalc& systolic = *sensor->FindMeasurementById(3)->GetMacro()->equation;
    double x = 0.0;
    double y = 0.0;
    EXPECT_FALSE(systolic.Evaluate(x, y)) << "nothing detected yet";
    EXPECT_TRUE(static_cast<VarnicMacroOpBPResult&>(*systolic.root).source);

    // The source tree is freed; the result operation must not reach into it.
    pressure.AttachEquation(QStringLiteral("[1]*2"));
    EXPECT_FALSE(systolic.Evaluate(x, y));
    // Checked after the Evaluate above: besides giving no result, the operation must have let go
    // of the old source, as "[1]*2" has no blood-pressure operation to link to.
    EXPECT_FALSE(static_cast<VarnicMacroOpBPResult&>(*systolic.root).source);
}
