// The smoothing kernel over data values and the sliding window of row values.
#include "calculator/kernels/smoothing_kernel.h"
#include "tests/support/data/test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using TestSupport::RawValue;
using TestSupport::ValueBits;

// Of the fourth degree, so that polynomial windows of five or more points give back the curve's
// own value and differ from it by rounding alone.
double QuarticCurve(double x)
{
    return 2.0 + 0.5 * x - 0.25 * x * x + 0.03 * x * x * x - 0.002 * x * x * x * x;
}

std::vector<ZDataValue> Values(const std::vector<double>& numbers)
{
    std::vector<ZDataValue> values;
    for (double x : numbers)
        values.emplace_back(x);
    return values;
}

// The kind is set by hand, because the constructor from a double gives a real value.
ZDataValue Imaginary(double x)
{
    ZDataValue v;
    v.header = ZDataValue::KindImaginary;
    v.number = x;
    return v;
}

TEST(SmoothingKernel, NewKernelHasTheFivePointPolynomialWeights)
{
    ZCalcSmoothingKernel kernel;
    EXPECT_EQ(kernel.MaximumSpan(), 5);
    EXPECT_EQ(kernel.Span(), 5);
    EXPECT_EQ(kernel.WindowSize(), 5);
    EXPECT_EQ(kernel.Half(), 2);
    EXPECT_EQ(kernel.GetMode(), ZCalcSmoothingKernel::Polynomial);
    // A fourth-degree fit through five points reproduces them.
    EXPECT_NEAR(kernel.Weight(1), 1.0, 1e-12);
    for (int k = 2; k <= 5; ++k)
        EXPECT_NEAR(kernel.Weight(k), 0.0, 1e-12);
}

TEST(SmoothingKernel, MaximumSpanSetsThePolynomialWeights)
{
    ZCalcSmoothingKernel kernel;
    // A refused maximum leaves the kernel as it was, with its five points.
    EXPECT_FALSE(kernel.SetMaximumSpan(1, ZCalcSmoothingKernel::Polynomial));
    EXPECT_EQ(kernel.MaximumSpan(), 5);
    ASSERT_TRUE(kernel.SetMaximumSpan(7, ZCalcSmoothingKernel::Polynomial));
    EXPECT_EQ(kernel.Span(), 7);
    EXPECT_EQ(kernel.Half(), 3);
    const double expected[] = {131, 75, -30, 5};
    for (int i = 0; i <= 3; ++i) {
        EXPECT_NEAR(kernel.Weight(1 + i), expected[i] / 231, 1e-14);
        // Weight(2) to Weight(4) belong to the left side and Weight(7) down to Weight(5) to the
        // right. The centre has no mirror: i = 0 would ask for Weight(8), past the seven weights.
        if (i > 0) {
            EXPECT_NEAR(kernel.Weight(7 - i + 1), expected[i] / 231, 1e-14);
        }
    }
}

TEST(SmoothingKernel, SpanFollowsTheRowCount)
{
    // The cases build on each other, because the kernel keeps its span between calls. 8 rows can't
    // hold 9 points, so the span drops to the next odd number, 7. 2 rows are too few for a
    // polynomial window and leave that 7 in place, 4 rows give 3, and 12 rows bring back the
    // maximum.
    struct Case {
        int rows;
        bool changed;
        int span;
    };
    // In order, on one kernel with maximum span 9.
    const Case polynomial[] = {{20, false, 9}, {9, false, 9}, {8, true, 7},  {7, false, 7},
                               {2, false, 7},  {4, true, 3},  {3, false, 3}, {12, true, 9}};
    ZCalcSmoothingKernel kernel;
    ASSERT_TRUE(kernel.SetMaximumSpan(9, ZCalcSmoothingKernel::Polynomial));
    for (const Case& c : polynomial) {
        // The return value says whether the span changed, not whether the rows suffice: 9 rows and
        // 2 rows both give false.
        EXPECT_EQ(kernel.SetSpan(c.rows), c.changed) << c.rows;
        EXPECT_EQ(kernel.Span(), c.span) << c.rows;
    }

    // An even maximum reached exactly uses one point less; more rows use the maximum.
    const Case average[] = {{4, true, 4}, {1, false, 4}, {2, true, 2},
                            {6, true, 5}, {6, false, 5}, {7, true, 6}};
    ZCalcSmoothingKernel mean;
    // A moving average accepts even spans and goes down to 2 rows, while a single row leaves the
    // span as it was.
    ASSERT_TRUE(mean.SetMaximumSpan(6, ZCalcSmoothingKernel::MovingAverage));
    for (const Case& c : average) {
        EXPECT_EQ(mean.SetSpan(c.rows), c.changed) << c.rows;
        EXPECT_EQ(mean.Span(), c.span) << c.rows;
    }
}

TEST(SmoothingKernel, PolynomialWindowsReproduceAQuarticAtEveryRow)
{
    for (int span : {3, 5, 7, 9, 11}) {
        ZCalcSmoothingKernel kernel;
        ASSERT_TRUE(kernel.SetMaximumSpan(span, ZCalcSmoothingKernel::Polynomial));
        const int rows = 14;
        kernel.SetSpan(rows);
        for (int row = 0; row < rows; ++row) {
            int left = 0;
            int right = 0;
            ASSERT_TRUE(kernel.GetWindow(row, rows, left, right));
            ASSERT_EQ(left + right + 1, kernel.WindowSize());
            // Apply expects the values of the window alone, the first of them belonging to row -
            // left, and not the whole series.
            std::vector<double> numbers;
            for (int r = row - left; r <= row + right; ++r)
                numbers.push_back(QuarticCurve(r));
            ZDataValue out;
            const ZDataValue result = kernel.Apply(out, row, left, right, Values(numbers));
            EXPECT_EQ(result.Kind(), ZDataValue::KindReal);
            // Three points can't determine a quartic, but a curve through them still returns the
            // row's own value, so span 3 meets the same check.
            EXPECT_NEAR(result.number, QuarticCurve(row), 1e-9) << span << " row " << row;
            // The result is delivered twice, as the return value and through out, and the two have
            // to agree.
            EXPECT_EQ(double(out.number), double(result.number));
        }
    }
}

TEST(SmoothingKernel, SmoothsWithTheSevenPointWeights)
{
    ZCalcSmoothingKernel kernel;
    ASSERT_TRUE(kernel.SetMaximumSpan(7, ZCalcSmoothingKernel::Polynomial));
    const std::vector<ZDataValue> values = Values({0, 0, 0, 1, 0, 0, 0});
    ZDataValue out;
    // The single 1 is at index 3, which is the centre because left is 3, so the result is the
    // centre weight itself. Row 10 plays no part in finding the value in the vector.
    EXPECT_NEAR(kernel.Apply(out, 10, 3, 3, values).number, 131.0 / 231, 1e-14);
    const std::vector<ZDataValue> shifted = Values({0, 0, 1, 0, 0, 0, 0});
    // Moved one place to the left, the 1 picks out the weight of the nearest neighbour.
    EXPECT_NEAR(kernel.Apply(out, 10, 3, 3, shifted).number, 75.0 / 231, 1e-14);
}

TEST(SmoothingKernel, MovingAverageWeights)
{
    ZCalcSmoothingKernel odd;
    ASSERT_TRUE(odd.SetMaximumSpan(5, ZCalcSmoothingKernel::MovingAverage));
    ZDataValue out;
    // (1 + 2 + 3 + 4 + 10) / 5 = 4.
    EXPECT_NEAR(odd.Apply(out, 2, 2, 2, Values({1, 2, 3, 4, 10})).number, 4.0, 1e-14);

    ZCalcSmoothingKernel even;
    // A span of 4 is applied to five points, so that the mean stays centred on a row: the two ends
    // share the weight of one point. The values below give 1 + 3 + 2 = 6.
    ASSERT_TRUE(even.SetMaximumSpan(4, ZCalcSmoothingKernel::MovingAverage));
    // 1/8 at both ends and 1/4 between.
    EXPECT_NEAR(even.Apply(out, 2, 2, 2, Values({8, 4, 4, 4, 16})).number,
                8.0 / 8 + 12.0 / 4 + 16.0 / 8, 1e-14);
}

TEST(SmoothingKernel, ValuesThatSpoilTheResult)
{
    ZCalcSmoothingKernel kernel;
    ASSERT_TRUE(kernel.SetMaximumSpan(7, ZCalcSmoothingKernel::Polynomial));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ZDataValue out;

    // An empty or imaginary value makes the result empty, at the centre and at other places in the
    // window alike. A NaN is a real value and takes part in the sum, so the result stays real and
    // becomes NaN.
    std::vector<ZDataValue> withEmpty = Values({1, 2, 3, 4, 5, 6, 7});
    withEmpty[5] = ZDataValue();
    EXPECT_TRUE(kernel.Apply(out, 3, 3, 3, withEmpty).IsEmpty());

    std::vector<ZDataValue> emptyFirst = Values({1, 2, 3, 4, 5, 6, 7});
    emptyFirst[3] = ZDataValue(); // the centre, which starts the sum
    EXPECT_TRUE(kernel.Apply(out, 3, 3, 3, emptyFirst).IsEmpty());

    std::vector<ZDataValue> withImaginary = Values({1, 2, 3, 4, 5, 6, 7});
    withImaginary[0] = Imaginary(2.0);
    EXPECT_TRUE(kernel.Apply(out, 3, 3, 3, withImaginary).IsEmpty());

    std::vector<ZDataValue> withNaN = Values({1, 2, 3, 4, 5, 6, 7});
    withNaN[1] = ZDataValue(nan);
    const ZDataValue result = kernel.Apply(out, 3, 3, 3, withNaN);
    EXPECT_EQ(result.Kind(), ZDataValue::KindReal);
    EXPECT_TRUE(std::isnan(result.number));

    // Asymmetric windows follow the same rules.
    std::vector<ZDataValue> edge = Values({1, 2, 3, 4, 5, 6, 7});
    // The window of row 1 has one value to the left and five to the right, so index 6 is its far
    // end.
    edge[6] = ZDataValue();
    EXPECT_TRUE(kernel.Apply(out, 1, 1, 5, edge).IsEmpty());
}

TEST(SmoothingKernel, ResultKeepsOnlyTheCentresAttributes)
{
    ZCalcSmoothingKernel kernel;
    ASSERT_TRUE(kernel.SetMaximumSpan(5, ZCalcSmoothingKernel::Polynomial));
    std::vector<ZDataValue> values = Values({1, 2, 3, 4, 5});
    // ExcludedFlag is set on a neighbour alone and has to be missing from the result. The header
    // is compared as a whole, so a stray flag fails the test.
    values[2].header |= ZDataValue::SelectedFlag | ZDataValue::PreviewFlag;
    values[0].header |= ZDataValue::ExcludedFlag;
    values[4].header |= ZDataValue::PreviewFlag;
    ZDataValue out;
    const ZDataValue result = kernel.Apply(out, 2, 2, 2, values);
    EXPECT_EQ(result.header,
              ZDataValue::KindReal | ZDataValue::SelectedFlag | ZDataValue::PreviewFlag);

    std::vector<ZDataValue> plainCentre = Values({1, 2, 3, 4, 5});
    plainCentre[1].header |= ZDataValue::SelectedFlag;
    EXPECT_EQ(kernel.Apply(out, 2, 2, 2, plainCentre).header, ZDataValue::KindReal);
}

TEST(SmoothingKernel, MismatchedWindowGivesRealZero)
{
    ZCalcSmoothingKernel kernel;
    // out starts at 5.0, which shows that it is overwritten as well. The zero is a real value and
    // not an empty one, so a caller can't tell it from a smoothed 0 and has to pass a vector of
    // left + right + 1 values.
    ZDataValue out(5.0);
    const ZDataValue result = kernel.Apply(out, 2, 2, 2, Values({1, 2, 3, 4}));
    EXPECT_EQ(result.header, ZDataValue::KindReal);
    EXPECT_EQ(double(result.number), 0.0);
    EXPECT_EQ(double(out.number), 0.0);
}

TEST(SmoothingKernel, WindowsShiftInwardsAtTheEnds)
{
    ZCalcSmoothingKernel kernel;
    ASSERT_TRUE(kernel.SetMaximumSpan(5, ZCalcSmoothingKernel::Polynomial));
    struct Case {
        int row, rows;
        bool ok;
        int left, right;
    };
    // Four rows are too few for five points. Row 8 of 10 covers rows 5 to 9, 3 to the left and 1
    // to the right.
    const Case cases[] = {{0, 4, false, 0, 0}, {0, 10, true, 0, 4}, {1, 10, true, 1, 3},
                          {5, 10, true, 2, 2}, {8, 10, true, 3, 1}, {9, 10, true, 4, 0}};
    for (const Case& c : cases) {
        int left = -1;
        int right = -1;
        EXPECT_EQ(kernel.GetWindow(c.row, c.rows, left, right), c.ok) << c.row;
        if (c.ok) {
            EXPECT_EQ(left, c.left) << c.row;
            EXPECT_EQ(right, c.right) << c.row;
        }
    }
}

// A wavy series with awkward values planted at the given rows.
std::vector<ZDataValue> AwkwardSeries(int count, const std::vector<std::pair<int, ZDataValue>>& at)
{
    // The seed depends on the count alone, so a case sees the same numbers on each run. The noise
    // fills the low bits of the values, which makes differences in the order of the sums likely to
    // show.
    std::mt19937 random(1234u + unsigned(count));
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<ZDataValue> series;
    for (int i = 0; i < count; ++i)
        series.emplace_back(std::sin(0.05 * i) * 100.0 + noise(random) + 1e-3 * i);
    // Rows past the end are skipped, so a short series may be given the same list.
    for (const auto& planted : at) {
        if (planted.first < count)
            series[std::size_t(planted.first)] = planted.second;
    }
    return series;
}

// A run over consecutive whole windows gives, bit for bit, what one window at a time gives.
TEST(SmoothingKernel, RunOfWholeWindowsMatchesApplyWindowByWindow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::uint32_t unusable = 0x10000000u | ZDataValue::KindReal;
    // following is the number of values after the first window. A run gives one result more than
    // that: a window of 7 and 60 following values make 67 values and 61 results.
    struct Case {
        const char* name;
        int maximumSpan;
        int following;
        std::vector<std::pair<int, ZDataValue>> planted;
    };
    // Infinities of opposite sign in rows 20 and 21 share windows; weighted 131 and 75 they give
    // inf - inf, which is NaN. The empty values in rows 0 and 306 are the first and last of 307,
    // so they touch one window each, while row 150 spoils seven.
    const Case cases[] = {
        {"one window", 7, 0, {}},
        {"one row after it", 7, 1, {}},
        {"a chunk less one", 25, 230, {}},
        {"a chunk", 5, 252, {}},
        {"a chunk and one", 7, 250, {}},
        {"several chunks", 25, 1000, {}},
        {"even maximum span", 6, 40, {}},
        {"NaN and infinities", 7, 60, {{3, nan}, {20, inf}, {21, -inf}, {40, -0.0}}},
        {"overflowing sums", 7, 30, {{10, 1e308}, {11, 1e308}, {12, -1e308}}},
        {"empty values", 7, 300, {{0, ZDataValue()}, {150, ZDataValue()}, {306, ZDataValue()}}},
        {"empty centre of the only window", 25, 0, {{12, ZDataValue()}}},
        {"imaginary and text kinds",
         7,
         80,
         {{5, RawValue(ZDataValue::KindImaginary, 2.0)},
          {30, RawValue(ZDataValue::KindText, 4.0)},
          {31, RawValue(7, 5.0)}}},
        {"attribute bits",
         25,
         300,
         {{12, ZDataValue(ZDataValue::SelectedFlag | ZDataValue::ExcludedFlag, 1.0)},
          {13, ZDataValue(ZDataValue::ExcludedFlag, 2.0)},
          {200, RawValue(unusable, 3.0)},
          {201, RawValue(ZDataValue::PreviewFlag | ZDataValue::KindText, 8.0)},
          {255, RawValue(ZDataValue::PreviewFlag | ZDataValue::KindImaginary, 8.0)}}},
    };
    for (const Case& c : cases) {
        ZCalcSmoothingKernel kernel;
        ASSERT_TRUE(kernel.SetMaximumSpan(c.maximumSpan, ZCalcSmoothingKernel::Polynomial));
        // The length is taken from Half and not from maximumSpan, which may be even, whereas a
        // window has equal sides and a centre.
        const int window = 2 * kernel.Half() + 1;
        const std::vector<ZDataValue> series = AwkwardSeries(window + c.following, c.planted);
        std::vector<ZDataValue> expected;
        // The expected values come from Apply, called with a copy of one window at a time. The run
        // is held to that, attribute bits included.
        for (int i = 0; i + window <= int(series.size()); ++i) {
            const std::vector<ZDataValue> values(series.begin() + i, series.begin() + i + window);
            ZDataValue out;
            expected.push_back(
                kernel.Apply(out, i + kernel.Half(), kernel.Half(), kernel.Half(), values));
        }

        // Two slots more than there are results, filled with a marker: the slot right after the
        // last result must still hold it, so the run may not write further.
        std::vector<ZDataValue> run(expected.size() + 2, ZDataValue(-7.0));
        ASSERT_TRUE(
            kernel.ApplyRun(series.data(), window, series.data() + window, c.following, run.data()))
            << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(ValueBits(run[i]), ValueBits(expected[i])) << c.name << " row " << i;
        EXPECT_EQ(ValueBits(run[expected.size()]), ValueBits(ZDataValue(-7.0))) << c.name;

        // Written over its own inputs, as a block read does with the caller's values.
        std::vector<ZDataValue> inPlace = series;
        // The output starts at the centre of the first window and overlaps values that are still
        // to be read. With half 3 the first result replaces row 3, which the next three windows
        // need in its original form, so the run has to read ahead of what it writes.
        ASSERT_TRUE(kernel.ApplyRun(inPlace.data(), window, inPlace.data() + window, c.following,
                                    inPlace.data() + kernel.Half()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(ValueBits(inPlace[i + std::size_t(kernel.Half())]), ValueBits(expected[i]))
                << c.name << " in place, row " << i;
    }
}

TEST(SmoothingKernel, RunNeedsOneWholePolynomialWindow)
{
    const std::vector<ZDataValue> series = AwkwardSeries(12, {});
    std::vector<ZDataValue> out(6, ZDataValue(-7.0));
    ZCalcSmoothingKernel kernel;
    ASSERT_TRUE(kernel.SetMaximumSpan(7, ZCalcSmoothingKernel::Polynomial));
    // Five values are less than the window of seven, a negative count is no run, and moving
    // averages are not handled by ApplyRun. Each refusal has to leave the output untouched, so
    // that the caller can still fall back on Apply.
    EXPECT_FALSE(kernel.ApplyRun(series.data(), 5, series.data() + 5, 5, out.data()));
    EXPECT_FALSE(kernel.ApplyRun(series.data(), 7, series.data() + 7, -1, out.data()));
    ZCalcSmoothingKernel mean;
    ASSERT_TRUE(mean.SetMaximumSpan(7, ZCalcSmoothingKernel::MovingAverage));
    EXPECT_FALSE(mean.ApplyRun(series.data(), 7, series.data() + 7, 5, out.data()));
    for (const ZDataValue& v : out)
        EXPECT_EQ(ValueBits(v), ValueBits(ZDataValue(-7.0)));
}

TEST(SlidingWindow, PrepareRange)
{
    // from and to are the rows wanted. newFrom is the first row the caller still has to read, and
    // firstAfter and countAfter describe what is held after the call, before those rows are
    // appended.
    struct Case {
        const char* name;
        int heldFirst, heldCount; // rows held before the call (heldCount 0: empty)
        int from, to;
        bool ok;
        int newFrom;
        bool needsValues;
        int firstAfter, countAfter;
    };
    // Held rows 10 to 12 and a request for 11 to 15 drop row 10 and ask for 13 onwards. A full
    // window moved by one keeps its oldest row for now, since appending row 15 pushes it out. A
    // request that starts before the held rows, such as 8 to 12, empties the window even though
    // they overlap. The two refused requests change nothing.
    const Case cases[] = {
        {"full, moved by one", 10, 5, 11, 15, true, 15, true, 10, 5},
        {"full, same rows", 10, 5, 10, 14, true, 10, false, 10, 5},
        {"full, elsewhere", 10, 5, 30, 34, true, 30, true, 10, 0},
        {"empty", 0, 0, 3, 7, true, 3, true, 0, 0},
        {"partial, tail missing", 10, 3, 10, 14, true, 13, true, 10, 3},
        {"partial, front dropped", 10, 3, 11, 15, true, 13, true, 11, 2},
        {"partial, other", 10, 3, 8, 12, true, 8, true, 10, 0},
        {"reversed", 10, 5, 14, 10, false, 14, false, 10, 5},
        {"longer than capacity", 10, 5, 10, 15, false, 10, false, 10, 5},
    };
    for (const Case& c : cases) {
        ZCalcSlidingWindow window;
        window.SetCapacity(5);
        // Each value equals its row number, so the check on front() shows that values and rows are
        // dropped together.
        for (int i = 0; i < c.heldCount; ++i)
            ASSERT_TRUE(window.Append(c.heldFirst + i, ZDataValue(double(c.heldFirst + i))));
        int from = c.from;
        int to = c.to;
        bool needsValues = false;
        EXPECT_EQ(window.PrepareRange(from, to, needsValues), c.ok) << c.name;
        EXPECT_EQ(from, c.newFrom) << c.name;
        EXPECT_EQ(to, c.to) << c.name;
        if (c.ok) {
            EXPECT_EQ(needsValues, c.needsValues) << c.name;
        }
        EXPECT_EQ(window.Count(), c.countAfter) << c.name;
        // An empty window has no front value to look at.
        if (c.countAfter > 0) {
            EXPECT_EQ(window.FirstRow(), c.firstAfter) << c.name;
            EXPECT_EQ(double(window.Values().front().number), double(c.firstAfter)) << c.name;
        }
    }
}

TEST(SlidingWindow, AppendKeepsConsecutiveRows)
{
    ZCalcSlidingWindow window;
    window.SetCapacity(3);
    // An empty window accepts whichever row comes first; after that the next row has to follow
    // directly.
    EXPECT_TRUE(window.Append(7, ZDataValue(7.0)));
    EXPECT_FALSE(window.Append(9, ZDataValue(9.0))); // row 8 missing
    EXPECT_TRUE(window.Append(8, ZDataValue(8.0)));
    EXPECT_TRUE(window.Append(9, ZDataValue(9.0)));
    EXPECT_TRUE(window.Append(10, ZDataValue(10.0))); // full: row 7 goes
    EXPECT_EQ(window.FirstRow(), 8);
    ASSERT_EQ(window.Count(), 3);
    EXPECT_EQ(double(window.Values().back().number), 10.0);

    // Four values exceed the capacity of three, and a start at row 12 would leave a gap after row
    // 10. Both calls are refused as a whole, or the valid call after them would not start at row
    // 11.
    EXPECT_FALSE(window.AppendValues(11, Values({1, 2, 3, 4})));
    EXPECT_FALSE(window.AppendValues(12, Values({12})));
    // Rows 11 and 12 push out 8 and 9, which leaves 10 to 12.
    EXPECT_TRUE(window.AppendValues(11, Values({11, 12})));
    EXPECT_EQ(window.FirstRow(), 10);
    EXPECT_EQ(double(window.Values().front().number), 10.0);
    EXPECT_EQ(double(window.Values().back().number), 12.0);

    // Clearing also forgets the expected next row, so the window can start again at row 40.
    window.Clear();
    EXPECT_EQ(window.Count(), 0);
    EXPECT_TRUE(window.AppendValues(40, Values({40, 41})));
    EXPECT_EQ(window.FirstRow(), 40);
}

TEST(SlidingWindow, WalkingAlongASeriesReadsEachRowOnce)
{
    // A kernel of five points stepping through 12 rows with the window's help.
    ZCalcSmoothingKernel kernel;
    ZCalcSlidingWindow window;
    // The capacity equals the five points of a new kernel, so Values() can go to Apply as it is.
    window.SetCapacity(5);
    std::vector<int> reads;
    const int rows = 12;
    for (int row = 0; row < rows; ++row) {
        int left = 0;
        int right = 0;
        ASSERT_TRUE(kernel.GetWindow(row, rows, left, right));
        int from = row - left;
        int to = row + right;
        bool needsValues = false;
        // from is moved to the first row not yet held: for row 3 the range 1 to 5 meets held rows
        // 0 to 4, and row 5 is left to read.
        ASSERT_TRUE(window.PrepareRange(from, to, needsValues));
        // Rows 1 and 2 share the window 0 to 4 with row 0, and rows 10 and 11 share 7 to 11 with
        // row 9, so nothing is read for them.
        if (needsValues) {
            std::vector<ZDataValue> fresh;
            for (int r = from; r <= to; ++r) {
                reads.push_back(r);
                fresh.emplace_back(QuarticCurve(r));
            }
            // The new values have to be in the window before Apply. Until then a full window still
            // holds the range of an earlier row, which has the right length but the wrong rows.
            ASSERT_TRUE(window.AppendValues(from, fresh));
        }
        ZDataValue out;
        EXPECT_NEAR(kernel.Apply(out, row, left, right, window.Values()).number, QuarticCurve(row),
                    1e-9);
    }
    std::vector<int> once;
    for (int r = 0; r < rows; ++r)
        once.push_back(r);
    // The comparison covers order as well as number: rows 0 to 11, ascending, without a repeat.
    EXPECT_EQ(reads, once);
}

} // namespace
