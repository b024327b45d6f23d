// Savitzky-Golay weights, the LU solver behind them and the spectrum smoother.
#include "calculator/kernels/savitzky_golay.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Weight of the point at offset k (negative: left) in the wrap-around layout of n weights.
double WeightAt(const std::vector<double>& c, int n, int k)
{
    // Offset 0 is at index 1, points to the left count up from there and points to the right count
    // down from n. With n = 7, offset -2 is at 9 % 7 + 1 = 3 and offset 2 at 5 % 7 + 1 = 6. k must
    // stay below n, or it wraps onto another point's weight or a negative index.
    return c[((n - k) % n) + 1];
}

// A fourth-degree fit follows a quartic exactly, so the tests can ask for the curve's own value
// and allow for rounding alone.
double Quartic(double x)
{
    return 0.5 - 1.25 * x + 0.3 * x * x - 0.02 * x * x * x + 0.001 * x * x * x * x;
}

TEST(SavitzkyGolayCoefficients, FivePointFitReproducesThePoints)
{
    std::vector<double> c(6, 99.0);
    // Five points determine a quartic completely, so the fit at the centre returns the point
    // itself: weight 1 for the centre and 0 for the others.
    SavitzkyGolayCoefficients(c.data(), 5, 2, 2, 0, 4);
    EXPECT_EQ(c[0], 99.0); // position 0 is not part of the weights
    EXPECT_NEAR(c[1], 1.0, 1e-12);
    for (int k = 2; k <= 5; ++k)
        EXPECT_NEAR(c[k], 0.0, 1e-12) << k;
}

TEST(SavitzkyGolayCoefficients, SevenPointSmoothingWeights)
{
    std::vector<double> c(8, 0.0);
    SavitzkyGolayCoefficients(c.data(), 7, 3, 3, 0, 4);
    // The weights add up to (131 + 2 * (75 - 30 + 5)) / 231 = 1, so a constant series would pass
    // unchanged.
    const double expected[] = {131, 75, -30, 5};
    for (int i = 0; i <= 3; ++i) {
        EXPECT_NEAR(WeightAt(c, 7, -i), expected[i] / 231, 1e-14) << "left " << i;
        EXPECT_NEAR(WeightAt(c, 7, i), expected[i] / 231, 1e-14) << "right " << i;
    }
}

TEST(SavitzkyGolayCoefficients, AnyWindowReproducesAQuarticAtItsCentre)
{
    struct Window {
        int n, nl, nr;
    };
    // A 0 on one side puts the evaluated point at the very end of its window. {9, 2, 3} covers six
    // points in a layout of nine, so offsets 4, 5 and 6 belong to no point.
    const Window windows[] = {{5, 0, 4}, {5, 4, 0},  {7, 1, 5},    {7, 3, 3},
                              {9, 6, 2}, {13, 6, 6}, {21, 10, 10}, {9, 2, 3}};
    for (const Window& w : windows) {
        std::vector<double> c(w.n + 1, 0.0);
        SavitzkyGolayCoefficients(c.data(), w.n, w.nl, w.nr, 0, 4);
        const double centre = 3.0;
        double sum = 0.0;
        for (int k = -w.nl; k <= w.nr; ++k)
            sum += WeightAt(c, w.n, k) * Quartic(centre + k);
        EXPECT_NEAR(sum, Quartic(centre), 1e-10) << w.n << " " << w.nl << " " << w.nr;
        // Offsets outside a window shorter than n weigh nothing.
        for (int k = w.nr + 1; k < w.n - w.nl; ++k)
            EXPECT_EQ(WeightAt(c, w.n, k), 0.0);
    }
}

TEST(SavitzkyGolayCoefficients, DerivativeOrdersGiveThePolynomialCoefficients)
{
    // For y = a0 + a1 k + a2 k^2 + ... the order-d weights give a_d at the centre.
    const double a[] = {0.7, -1.5, 0.25, 0.125, -0.0625};
    for (int order = 0; order <= 4; ++order) {
        std::vector<double> c(10, 0.0);
        // The result is a coefficient, not a derivative: order 2 gives a2 = 0.25, while the second
        // derivative at the centre is 2 * a2 = 0.5. A caller who wants the derivative has to
        // multiply by the factorial of the order.
        SavitzkyGolayCoefficients(c.data(), 9, 3, 5, order, 4);
        double sum = 0.0;
        for (int k = -3; k <= 5; ++k) {
            // Horner's scheme, from the highest coefficient down; k = 2 gives 0.7 - 3 + 1 + 1 - 1
            // = -1.3.
            double y = 0.0;
            for (int j = 4; j >= 0; --j)
                y = y * k + a[j];
            sum += WeightAt(c, 9, k) * y;
        }
        EXPECT_NEAR(sum, a[order], 1e-9) << "order " << order;
    }
}

TEST(SavitzkyGolayCoefficients, WindowLargerThanTheWeightsWritesNothing)
{
    std::vector<double> c(6, 7.0);
    // 3 + 1 + 2 = 6 points do not fit into five weights. The call has to leave the array alone
    // rather than fill part of it.
    SavitzkyGolayCoefficients(c.data(), 5, 3, 2, 0, 4);
    for (double w : c)
        EXPECT_EQ(w, 7.0);
}

TEST(LuSolver, SolvesWithRowExchange)
{
    // A zero on the first diagonal forces a pivot.
    SavitzkyGolayMatrix a = {};
    const double rows[3][3] = {{0, 2, 1}, {1, 1, 1}, {4, -2, 3}};
    // The solver counts from 1, so row and column 0 of the matrix and the first element of b and
    // pivots stay unused.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i + 1][j + 1] = rows[i][j];
    const double x[3] = {1.5, -2.0, 0.25};
    double b[SavitzkyGolayMatrixStore] = {};
    for (int i = 0; i < 3; ++i)
        b[i + 1] = rows[i][0] * x[0] + rows[i][1] * x[1] + rows[i][2] * x[2];
    int pivots[SavitzkyGolayMatrixStore] = {};
    // The order is fixed: the decomposition replaces the matrix by its factors and records the row
    // exchanges, and the substitution needs both. The solution then replaces b.
    LuDecompose(a, 3, pivots);
    LuBackSubstitute(a, 3, pivots, b);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b[i + 1], x[i], 1e-14);
}

TEST(LuSolver, ZeroRowIsReportedAndTheSolutionStaysFinite)
{
    TestSupport::LogCapture log;
    SavitzkyGolayMatrix a = {};
    a[1][1] = 2.0;
    a[1][2] = 1.0; // row 2 stays zero
    int pivots[SavitzkyGolayMatrixStore] = {};
    // A singular matrix is logged, but the decomposition still finishes. The solution is checked
    // for being finite and nothing more, so its values carry no meaning.
    LuDecompose(a, 2, pivots);
    EXPECT_TRUE(log.Has(QStringLiteral("Singular matrix in routine LUDCMP")));
    double b[SavitzkyGolayMatrixStore] = {0, 4.0, 0.0};
    LuBackSubstitute(a, 2, pivots, b);
    EXPECT_TRUE(std::isfinite(b[1]));
    EXPECT_TRUE(std::isfinite(b[2]));
}

TEST(SavitzkyGolaySmoother, SpanSettings)
{
    ZSavitzkyGolaySmoother smoother;
    // A refused span leaves a new smoother without a window.
    EXPECT_FALSE(smoother.SetSpan(4));
    EXPECT_EQ(smoother.WindowSize(), 0);
    // Span returns the 6 that was asked for, while the window has 2 * 3 + 1 = 7 points, so that
    // both sides of the centre are equal.
    EXPECT_TRUE(smoother.SetSpan(6));
    EXPECT_EQ(smoother.Span(), 6);
    EXPECT_EQ(smoother.WindowSize(), 7);
    EXPECT_EQ(smoother.Half(), 3);
    EXPECT_TRUE(smoother.SetSpan(6));
    EXPECT_TRUE(smoother.SetSpan(9));
    EXPECT_EQ(smoother.WindowSize(), 9);
    EXPECT_EQ(smoother.Half(), 4);
}

TEST(SavitzkyGolaySmoother, WindowsShiftInwardsAtTheEnds)
{
    ZSavitzkyGolaySmoother smoother;
    ASSERT_TRUE(smoother.SetSpan(7));
    struct Case {
        int row, count;
        bool ok;
        int left, right;
    };
    // Six rows are too few for a window of seven. Near the ends the window keeps its seven rows
    // and shifts: centred on row 17 of 20 it would reach row 20, so it covers rows 13 to 19
    // instead, 4 to the left and 2 to the right.
    const Case cases[] = {
        {5, 6, false, 0, 0},  {0, 20, true, 0, 6},  {1, 20, true, 1, 5},  {3, 20, true, 3, 3},
        {10, 20, true, 3, 3}, {17, 20, true, 4, 2}, {19, 20, true, 6, 0}, {3, 7, true, 3, 3},
    };
    for (const Case& c : cases) {
        int left = -1;
        int right = -1;
        EXPECT_EQ(smoother.GetWindow(c.row, c.count, left, right), c.ok) << c.row << "/" << c.count;
        if (c.ok) {
            EXPECT_EQ(left, c.left) << c.row << "/" << c.count;
            EXPECT_EQ(right, c.right) << c.row << "/" << c.count;
        }
    }
}

TEST(SavitzkyGolaySmoother, ReproducesAQuarticEverywhereAndSmoothsNoise)
{
    ZSavitzkyGolaySmoother smoother;
    ASSERT_TRUE(smoother.SetSpan(7));
    std::vector<double> quartic;
    for (int i = 0; i < 15; ++i)
        quartic.push_back(Quartic(i));
    // Rows 0 to 2 and 12 to 14 get shifted windows, so the asymmetric weights are covered along
    // with the symmetric ones.
    for (int row = 0; row < 15; ++row) {
        int left = 0;
        int right = 0;
        ASSERT_TRUE(smoother.GetWindow(row, 15, left, right));
        EXPECT_NEAR(smoother.SmoothAt(row, left, right, quartic), quartic[row], 1e-10) << row;
    }

    // An alternating pattern in the middle: the weights (131, 75, -30, 5) / 231.
    std::vector<double> noise(15, 0.0);
    for (int i = 0; i < 15; ++i)
        noise[i] = i % 2 == 0 ? 1.0 : -1.0;
    // The neighbours at odd distances are -1 and those at distance 2 are +1, which gives -89 /
    // 231, about -0.385.
    const double expected = (131.0 - 2 * 75 - 2 * 30 - 2 * 5) / 231; // row 8 is +1
    EXPECT_NEAR(smoother.SmoothAt(8, 3, 3, noise), expected, 1e-14);
}

TEST(SavitzkyGolaySmoother, WindowOutsideTheValuesGivesZero)
{
    ZSavitzkyGolaySmoother smoother;
    ASSERT_TRUE(smoother.SetSpan(5));
    const std::vector<double> values = {1, 2, 3, 4};
    // SmoothAt takes the whole series and counts from the row, so row 2 needs indices 0 to 4, one
    // more than the four values have.
    EXPECT_EQ(smoother.SmoothAt(2, 2, 2, values), 0.0);
    const std::vector<double> longer = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(smoother.SmoothAt(5, 2, 2, longer), 0.0); // would read past the end
    // A smoother without a span returns zero even where the window would fit.
    ZSavitzkyGolaySmoother unset;
    EXPECT_EQ(unset.SmoothAt(2, 2, 2, longer), 0.0);
}

} // namespace
