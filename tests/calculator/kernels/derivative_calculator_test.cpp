// Running derivatives: span limits, the five algorithms, adaptive start, the end-of-data flush
// and the second derivative.
#include "calculator/kernels/derivative_calculator.h"
#include "calculator/kernels/savitzky_golay.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Calc = ZDerivativeCalculator;

// The span is set after the algorithm and the mode because its limits depend on both. The
// calculator may therefore hold another span than the one requested, and the tests read it back
// with GetSpan: Savitzky-Golay with 6 holds 7.
ZDerivativeCalculator Make(int algorithm, int span, int mode = 0, bool adaptive = false)
{
    ZDerivativeCalculator calc;
    calc.SetAlgorithm(algorithm);
    calc.SetMode(mode);
    calc.SetSpan(span);
    calc.SetAdaptive(adaptive);
    return calc;
}

// Make does not touch the centred flag, so the tests that expect x to be the mean of the window's
// ends rely on IsCentred starting out false.
TEST(DerivativeCalculator, NewCalculator)
{
    ZDerivativeCalculator calc;
    EXPECT_EQ(calc.GetAlgorithm(), Calc::Averaging);
    EXPECT_EQ(calc.GetMode(), 0);
    EXPECT_EQ(calc.GetSpan(), 3);
    EXPECT_FALSE(calc.IsAdaptive());
    EXPECT_FALSE(calc.IsCentred());
    EXPECT_EQ(calc.HeldPoints(), 0);
}

// Ids outside 0 to 4 get a name as well instead of failing. ClampSpan begins its log lines with
// these names, so a changed spelling changes those lines too.
TEST(DerivativeCalculator, AlgorithmNames)
{
    const std::pair<int, const char*> names[] = {{0, "Varnic Legacy"},
                                                 {1, "Averaging"},
                                                 {2, "Savitsky-Golay"},
                                                 {3, "Duredez"},
                                                 {4, "Varnic Calculator Legacy"},
                                                 {5, "unknown"},
                                                 {-1, "unknown"}};
    for (const auto& [id, name] : names)
        EXPECT_EQ(Calc::AlgorithmName(id), QString::fromLatin1(name)) << id;
}

TEST(DerivativeCalculator, ClampSpanLimitsAndLogsForcedSpans)
{
    struct Case {
        int algorithm, requested, expected;
    };
    // Savitzky-Golay takes odd spans from 5 to 13, so 4 and 6 go up to 5 and 7, and 20 comes down
    // to 13. Averaging also takes even spans, from 2 to 128. For algorithm 0 the parity of the
    // request matters: 200 ends at 129 but 201 at 128, and 4 becomes 5 while 1 becomes 2. Id 9 has
    // no name, yet its span is still held between 3 and 128.
    const Case cases[] = {
        {2, 4, 5},   {2, 6, 7},     {2, 20, 13},   {2, 9, 9}, {1, 1, 2},     {1, 200, 128},
        {1, 6, 6},   {0, 200, 129}, {0, 201, 128}, {0, 1, 2}, {0, 4, 5},     {3, 2, 3},
        {3, 12, 13}, {4, 2, 3},     {4, 64, 64},   {9, 1, 3}, {9, 300, 128},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so that the check below is about the lines of this case alone.
        TestSupport::LogCapture log;
        EXPECT_EQ(Calc::ClampSpan(c.algorithm, c.requested), c.expected)
            << c.algorithm << "/" << c.requested;
        const QString line = QStringLiteral("%1 Forcing span = %2")
                                 .arg(Calc::AlgorithmName(c.algorithm))
                                 .arg(c.expected);
        // The check works in both directions: a changed span has to be logged, and one taken as
        // given, such as 9 for Savitzky-Golay, must not be.
        EXPECT_EQ(log.Has(line), c.expected != c.requested) << line;
    }
}

// Points held under one algorithm, mode or span are not carried over to another, while the
// adaptive and centred flags may change in the middle of a series.
TEST(DerivativeCalculator, SettersResetTheHistoryExceptTheFlags)
{
    ZDerivativeCalculator calc = Make(Calc::Averaging, 5);
    QPointF out;
    // Three points in a window of five give no result and none is dropped, so the held count shows
    // plainly whether a setter has reset the history.
    for (int i = 0; i < 3; ++i)
        calc.AddPoint(QPointF(i, i), out);
    ASSERT_EQ(calc.HeldPoints(), 3);
    calc.SetAdaptive(true);
    calc.SetCentred(true);
    EXPECT_EQ(calc.HeldPoints(), 3);
    calc.SetAlgorithm(Calc::Averaging); // unchanged: no reset
    calc.SetMode(0);
    EXPECT_EQ(calc.HeldPoints(), 3);
    calc.SetSpan(5); // same span still resets
    EXPECT_EQ(calc.HeldPoints(), 0);
    // A point is added again before the algorithm changes, and once more before the mode does; on
    // an empty history neither reset would show.
    calc.AddPoint(QPointF(0, 0), out);
    calc.SetAlgorithm(Calc::Duredez);
    EXPECT_EQ(calc.HeldPoints(), 0);
    calc.AddPoint(QPointF(0, 0), out);
    calc.SetMode(2);
    EXPECT_EQ(calc.HeldPoints(), 0);
    calc.SetSpan(1); // ignored, but resets
    EXPECT_EQ(calc.GetSpan(), 5);
}

TEST(DerivativeCalculator, SpanIsClampedWhenTheAlgorithmChanges)
{
    // 20 is within the limits of Averaging but above those of Savitzky-Golay, so the change of
    // algorithm has to bring the span down without a call to SetSpan.
    ZDerivativeCalculator calc = Make(Calc::Averaging, 20);
    calc.SetAlgorithm(Calc::SavitzkyGolay);
    EXPECT_EQ(calc.GetSpan(), 13);
    calc.SetSpan(6);
    EXPECT_EQ(calc.GetSpan(), 7);
}

// Id 5 names no algorithm but is run here as well: a calculator given it still has to return the
// slope.
TEST(DerivativeCalculator, StraightLineGivesItsSlopeForEveryAlgorithm)
{
    for (int algorithm = 0; algorithm <= 5; ++algorithm) {
        for (int span : {3, 4, 5, 7, 9, 13, 21}) {
            ZDerivativeCalculator calc = Make(algorithm, span);
            const int s = calc.GetSpan();
            QPointF out;
            int results = 0;
            // The loop is sized by the accepted span, not the requested one. With s = 5 the first
            // result comes at i = 4 and the last at i = 10, which makes the seven counted at the
            // end.
            for (int i = 0; i < s + 6; ++i) {
                const double x = 1.0 + 0.25 * i;
                const bool ready = calc.AddPoint(QPointF(x, 3 * x + 2), out);
                EXPECT_EQ(ready, i + 1 >= s) << algorithm << "/" << span << " at " << i;
                if (!ready)
                    continue;
                ++results;
                EXPECT_NEAR(out.y(), 3.0, 1e-9) << algorithm << "/" << span;
                // The mean of the window's end points.
                const double first = 1.0 + 0.25 * (i + 1 - s);
                // With s = 5 and i = 4 the window runs from 1.0 to 2.0, so x is 1.5.
                EXPECT_NEAR(out.x(), (first + x) / 2, 1e-12);
                // The window answers from s points and then drops the oldest, which leaves s - 1
                // and room for the next one.
                EXPECT_EQ(calc.HeldPoints(), s - 1);
            }
            EXPECT_EQ(results, 7);
        }
    }
}

TEST(DerivativeCalculator, AlgorithmsOnACubic)
{
    // y = x^3 at x = 0..4; the derivative at the middle is 12.
    struct Case {
        int algorithm;
        double expected;
    };
    // The values are 0, 1, 8, 27 and 64. The five-point Savitzky-Golay formula gives (0 - 8 + 216
    // - 64) / 12 = 12, which is exact for a cubic. The least-squares line of algorithm 4 gives (0
    // - 1 + 27 + 128) / 10 = 15.4, and the result of algorithm 0 equals the slope between the end
    // points, 64 / 4 = 16. A straight line can't tell the algorithms apart; these numbers can.
    const Case cases[] = {{0, 16.0}, {1, 15.0}, {2, 12.0}, {3, 14.0}, {4, 15.4}};
    for (const Case& c : cases) {
        ZDerivativeCalculator calc = Make(c.algorithm, 5);
        QPointF out;
        bool ready = false;
        for (int x = 0; x <= 4; ++x)
            ready = calc.AddPoint(QPointF(x, double(x) * x * x), out);
        ASSERT_TRUE(ready) << c.algorithm;
        EXPECT_NEAR(out.y(), c.expected, 1e-12) << Calc::AlgorithmName(c.algorithm);
        EXPECT_EQ(out.x(), 2.0);
    }
}

TEST(DerivativeCalculator, LeastSquaresSlopeOfUnevenAndEvenWindows)
{
    // The least-squares algorithm keeps a straight line's slope whatever the spacing.
    for (int span : {4, 5, 6}) {
        ZDerivativeCalculator calc = Make(Calc::VarnicCalculatorLegacy, span);
        // The gaps vary from 0.1 to 1.1, so a formula that assumed equal spacing would miss the
        // slope. A span of 4 uses the first four values and ends at 0.6.
        const double xs[] = {0.0, 0.1, 0.5, 0.6, 1.7, 2.0};
        QPointF out;
        bool ready = false;
        for (int i = 0; i < span; ++i)
            ready = calc.AddPoint(QPointF(xs[i], -1.5 * xs[i] + 4), out);
        ASSERT_TRUE(ready);
        EXPECT_NEAR(out.y(), -1.5, 1e-12) << span;
    }
}

TEST(DerivativeCalculator, SavitzkyGolayTablesMatchTheGeneralWeights)
{
    // The first-derivative tables of 5 to 13 points against weights computed for the window.
    const std::vector<double> y = {0.3, -1.2, 2.5,  0.7, 4.4,  -0.9, 1.6,
                                   3.3, -2.1, 0.05, 1.9, -0.4, 2.2};
    // Savitzky-Golay takes odd spans, so steps of two visit the tables for 5, 7, 9, 11 and 13
    // points.
    for (int span = 5; span <= 13; span += 2) {
        ZDerivativeCalculator calc = Make(Calc::SavitzkyGolay, span);
        QPointF out;
        bool ready = false;
        const double h = 0.5;
        for (int i = 0; i < span; ++i)
            ready = calc.AddPoint(QPointF(10 + h * i, y[i]), out);
        ASSERT_TRUE(ready);
        // One slot more than the span, because the weights start at index 1.
        std::vector<double> c(span + 1, 0.0);
        const int half = span / 2;
        SavitzkyGolayCoefficients(c.data(), span, half, half, 1, 4);
        double expected = 0.0;
        for (int i = 0; i < span; ++i) {
            // k is the offset from the middle point, which the next line turns into a wrap-around
            // position. For span 5, offset 0 is at index 1, offsets -1 and -2 are at 2 and 3, and
            // offsets 1 and 2 are at 5 and 4.
            const int k = i - half;
            expected += c[((span - k) % span) + 1] * y[i];
        }
        // The weights assume points one unit apart, so the sum has to be divided by the real
        // spacing h to become a slope.
        EXPECT_NEAR(out.y(), expected / h, 1e-9) << span;
    }
}

TEST(DerivativeCalculator, AdaptiveSavitzkyGolayStartsAtFivePoints)
{
    // Seven points do not fill the span of 13. The adaptive flag lets the calculator answer from
    // the shorter tables meanwhile, and those need an odd count: five and seven points give a
    // result, six do not.
    ZDerivativeCalculator calc = Make(Calc::SavitzkyGolay, 13, 0, true);
    const double y[] = {1.0, 4.0, 2.0, 8.0, 5.0, 7.0, 3.0};
    QPointF out;
    std::vector<int> readyAt;
    for (int i = 0; i < 7; ++i) {
        if (calc.AddPoint(QPointF(i, y[i]), out)) {
            readyAt.push_back(i + 1);
            // With these values the expected slope is (1 - 32 + 64 - 5) / 12 = 28 / 12, about
            // 2.33.
            if (i + 1 == 5) {
                // The 5-point table over the five points held, at the middle x.
                EXPECT_NEAR(out.y(), (y[0] - 8 * y[1] + 8 * y[3] - y[4]) / 12, 1e-12);
                EXPECT_EQ(out.x(), 2.0);
            }
        }
    }
    EXPECT_EQ(readyAt, (std::vector<int>{5, 7}));
    EXPECT_EQ(calc.HeldPoints(), 7); // nothing is dropped before the window is full
}

TEST(DerivativeCalculator, AdaptiveStartKeepsTheParityOfTheSpan)
{
    struct Case {
        int algorithm, span;
        std::vector<int> readyAt;
    };
    // While the window fills, results come at counts of the same parity as the span: span 6
    // answers at 2, 4 and 6 points, span 7 at 3, 5 and 7. A full window slides, and from then on
    // each new point gives a result, whatever its number.
    const Case cases[] = {
        {Calc::Averaging, 6, {2, 4, 6, 7, 8}},
        {Calc::Averaging, 7, {3, 5, 7, 8}},
        {Calc::Duredez, 7, {3, 5, 7, 8}},
        {Calc::VarnicLegacy, 2, {3, 4, 5, 6, 7, 8}}, // span 2 is forced to 3
    };
    for (const Case& c : cases) {
        ZDerivativeCalculator adaptive = Make(c.algorithm, c.span, 0, true);
        ZDerivativeCalculator plain = Make(c.algorithm, c.span);
        QPointF out;
        std::vector<int> readyAt;
        for (int i = 0; i < 8; ++i) {
            if (adaptive.AddPoint(QPointF(i, 2.0 * i), out)) {
                readyAt.push_back(i + 1);
                EXPECT_NEAR(out.y(), 2.0, 1e-12);
            }
            // Without the flag the same input gives nothing until the window is full, so the early
            // results come from the flag and not from the span.
            EXPECT_EQ(plain.AddPoint(QPointF(i, 2.0 * i), out), i + 1 >= plain.GetSpan());
        }
        EXPECT_EQ(readyAt, c.readyAt) << c.algorithm << "/" << c.span;
    }
}

TEST(DerivativeCalculator, CentredReportsTheMiddlePoint)
{
    ZDerivativeCalculator calc = Make(Calc::Averaging, 5);
    calc.SetCentred(true);
    QPointF out;
    // With uneven x values the middle point lies at 1.5 while the mean of the ends is 5, so the
    // two rules can't be mistaken for each other.
    const double xs[] = {0.0, 1.0, 1.5, 4.0, 10.0};
    bool ready = false;
    for (double x : xs)
        ready = calc.AddPoint(QPointF(x, x), out);
    ASSERT_TRUE(ready);
    EXPECT_EQ(out.x(), 1.5); // not (0 + 10) / 2

    ZDerivativeCalculator even = Make(Calc::Averaging, 4);
    even.SetCentred(true); // even spans have no middle point
    // A window of four falls back to the mean of its ends, (0 + 3) / 2 = 1.5, even with the flag
    // set.
    for (int i = 0; i < 4; ++i)
        ready = even.AddPoint(QPointF(i, i), out);
    ASSERT_TRUE(ready);
    EXPECT_EQ(out.x(), 1.5);
}

TEST(DerivativeCalculator, FlushGivesShorterTailsUntilTooFewPointsAreLeft)
{
    ZDerivativeCalculator calc = Make(Calc::Averaging, 5);
    QPointF out;
    EXPECT_FALSE(calc.Flush(out)); // nothing held
    for (int i = 0; i < 7; ++i)
        calc.AddPoint(QPointF(i, 3.0 * i * i), out);
    ASSERT_EQ(calc.HeldPoints(), 4); // points 3..6

    std::vector<double> xs;
    // A successful flush answers from the points still held and then drops the oldest, so the loop
    // is bound to end. Points 3 to 6 give x = (3 + 6) / 2 = 4.5, and points 4 to 6 give 5.0.
    while (calc.Flush(out)) {
        xs.push_back(out.x());
        EXPECT_GT(out.y(), 0.0);
    }
    // Over points 3..6, then 4..6; two points are too few.
    EXPECT_EQ(xs, (std::vector<double>{4.5, 5.0}));
    // The refused flush leaves its two points in place, and the shorter tails do not alter the
    // span setting.
    EXPECT_EQ(calc.HeldPoints(), 2);
    EXPECT_EQ(calc.GetSpan(), 5);
}

TEST(DerivativeCalculator, FlushNeedsFivePointsForTheSecondDerivative)
{
    // Four points are one short of what a second derivative needs. The refusal must also leave
    // them held.
    ZDerivativeCalculator calc = Make(Calc::Averaging, 7, Calc::SecondDerivativeMode);
    QPointF out;
    for (int i = 0; i < 4; ++i)
        calc.AddPoint(QPointF(i, i * i), out);
    EXPECT_FALSE(calc.Flush(out));
    EXPECT_EQ(calc.HeldPoints(), 4);

    // The same four points are enough for a first derivative, so the refusal above is due to the
    // mode and not to the unfilled window of seven.
    ZDerivativeCalculator first = Make(Calc::Averaging, 7);
    for (int i = 0; i < 4; ++i)
        first.AddPoint(QPointF(i, i * i), out);
    EXPECT_TRUE(first.Flush(out));
}

TEST(DerivativeCalculator, SecondDerivativeOfAParabola)
{
    // y = x^2 has the second derivative 2 everywhere, whatever the algorithm and window.
    for (int algorithm = 0; algorithm <= 4; ++algorithm) {
        for (int span : {3, 5, 6, 9, 13, 20}) {
            ZDerivativeCalculator calc = Make(algorithm, span, Calc::SecondDerivativeMode, true);
            // The mode has a minimum of its own: the request for 3 has to end at 5 or more,
            // whichever algorithm is set.
            ASSERT_GE(calc.GetSpan(), 5);
            QPointF out;
            int results = 0;
            for (int i = 0; i < 30; ++i) {
                const double x = -2.0 + 0.5 * i;
                if (calc.AddPoint(QPointF(x, x * x), out)) {
                    ++results;
                    EXPECT_NEAR(out.y(), 2.0, 1e-9) << algorithm << "/" << span << " at " << i;
                }
            }
            // The tails come from windows that shrink down to five points and have to give the
            // same value as the full ones.
            while (calc.Flush(out)) {
                ++results;
                EXPECT_NEAR(out.y(), 2.0, 1e-9) << algorithm << "/" << span << " flushed";
            }
            // The number of results varies with the accepted span and its parity, so a lower bound
            // is checked. Without it a calculator that gave no results would pass, as the checks
            // on y would not run.
            EXPECT_GT(results, 20);
        }
    }
}

TEST(DerivativeCalculator, SecondDerivativeOfACubicAtTheReportedX)
{
    // y = x^3: the second derivative 6x at the window's middle, for odd and even windows.
    for (int span : {5, 6, 7, 10}) {
        // The calculator is not adaptive, so the count is exact: 20 points with a span of 6 give
        // 15 results. In an even window the middle lies between two points, such as 0.25 for x
        // from 0 to 0.5, which is why the expected value is taken from out.x().
        ZDerivativeCalculator calc = Make(Calc::Averaging, span, Calc::SecondDerivativeMode);
        QPointF out;
        int results = 0;
        for (int i = 0; i < 20; ++i) {
            const double x = 0.1 * i;
            if (calc.AddPoint(QPointF(x, x * x * x), out)) {
                ++results;
                EXPECT_NEAR(out.y(), 6 * out.x(), 1e-8) << span << " at " << i;
            }
        }
        EXPECT_EQ(results, 20 - span + 1);
    }
}

TEST(DerivativeCalculator, SecondDerivativeRaisesShortSpansToFivePoints)
{
    // The capture has to exist before Make runs, because the message is logged while the
    // calculator is being set up.
    TestSupport::LogCapture log;
    ZDerivativeCalculator calc = Make(Calc::Averaging, 3, Calc::SecondDerivativeMode);
    EXPECT_EQ(calc.GetSpan(), 5);
    EXPECT_TRUE(log.Has(QStringLiteral("Averaging Forcing span = 5")));
}


// A calculator run over a long series answers each point, and the flushes at its end, bit for
// bit as a new calculator given only the points of that window: the window slides over many
// times its length without keeping or losing a point.
TEST(DerivativeCalculator, LongRunAnswersEachWindowAsANewCalculatorWould)
{
    TestSupport::LogCapture log;
    constexpr int kPoints = 700;
    std::vector<QPointF> points;
    // The step in x varies between about 0.31 and 0.43, so the spacing is uneven but x keeps
    // rising.
    for (int i = 0; i < kPoints; ++i)
        points.emplace_back(0.37 * i + 0.05 * std::sin(1.3 * i),
                            std::sin(0.07 * i) * 40.0 + 1e-3 * i * i);
    // Comparing the bytes is stricter than the == of QPointF, which tolerates small rounding
    // differences. Here a difference in the last bit fails, and so does 0.0 against -0.0.
    const auto same = [](const QPointF& a, const QPointF& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    struct Setting {
        int algorithm;
        int span;
        int mode;
        bool adaptive;
    };
    const Setting settings[] = {
        {Calc::Averaging, 5, 0, false},        {Calc::Averaging, 129, 0, true},
        {Calc::SavitzkyGolay, 9, 0, true},     {Calc::Duredez, 7, 0, false},
        {Calc::VarnicLegacy, 3, 0, false},     {Calc::VarnicCalculatorLegacy, 4, 0, true},
        {Calc::SavitzkyGolay, 11, Calc::SecondDerivativeMode, false},
        {Calc::Averaging, 65, Calc::SecondDerivativeMode, true},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(testing::Message() << "algorithm " << setting.algorithm << ", span "
                                        << setting.span << ", mode " << setting.mode);
        ZDerivativeCalculator running =
            Make(setting.algorithm, setting.span, setting.mode, setting.adaptive);
        // The windows below need the accepted length: 129 is above the limit of Averaging and does
        // not stay as written in the table.
        const int span = running.GetSpan();
        for (int i = 0; i < kPoints; ++i) {
            QPointF got;
            const bool produced = running.AddPoint(points[std::size_t(i)], got);
            // The window of point i: the points before it that a new calculator is given.
            ZDerivativeCalculator fresh =
                Make(setting.algorithm, setting.span, setting.mode, setting.adaptive);
            QPointF expected;
            bool freshProduced = false;
            // With a span of 5, point 10 is answered from points 6 to 10. Near the start the
            // window begins at point 0 and is shorter.
            for (int k = std::max(0, i - span + 1); k <= i; ++k)
                freshProduced = fresh.AddPoint(points[std::size_t(k)], expected);
            ASSERT_EQ(produced, freshProduced) << "point " << i;
            if (produced) {
                ASSERT_TRUE(same(got, expected)) << "point " << i;
            }
            // The held counts are compared even where no result was due, so a point kept too long
            // or dropped too early shows at the step where it happens.
            ASSERT_EQ(running.HeldPoints(), fresh.HeldPoints()) << "point " << i;
        }
        ZDerivativeCalculator fresh =
            Make(setting.algorithm, setting.span, setting.mode, setting.adaptive);
        QPointF ignored;
        // The new calculator is given as many points from the end of the series as the running one
        // still holds: with 4 held, points 696 to 699.
        for (int k = kPoints - running.HeldPoints(); k < kPoints; ++k)
            fresh.AddPoint(points[std::size_t(k)], ignored);
        // Both calculators are flushed in step and have to refuse at the same call, which ends the
        // loop.
        for (;;) {
            QPointF got;
            QPointF expected;
            const bool produced = running.Flush(got);
            ASSERT_EQ(produced, fresh.Flush(expected));
            if (!produced)
                break;
            EXPECT_TRUE(same(got, expected));
        }
    }
}

} // namespace
