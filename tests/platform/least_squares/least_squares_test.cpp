// The Levenberg-Marquardt minimiser: convergence, raw errors against the closed form of a linear
// problem, and the outcome codes of its special cases.
#include "platform/least_squares/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Residuals y_i − f(x_i; p) of a model given as a function.
class Fit : public lmmin {
public:
    using Model = std::function<double(double, const double*)>;
    Fit(std::vector<double> x, std::vector<double> y, Model model)
        : m_x(std::move(x)), m_y(std::move(y)), m_model(std::move(model))
    {
    }

    void evaluate(const double* p, int m, double* residuals, int& stop) override
    {
        ++calls;
        if (stopAfter >= 0 && calls > stopAfter) {
            stop = -1;
            return;
        }
        for (int i = 0; i < m; ++i)
            residuals[i] = m_y[i] - m_model(m_x[i], p);
    }

    int calls = 0;
    int stopAfter = -1;

private:
    std::vector<double> m_x, m_y;
    Model m_model;
};

double Exponential(double x, const double* p)
{
    return p[0] * std::exp(-p[1] * x) + p[2];
}

double Line(double x, const double* p)
{
    return p[0] + p[1] * x;
}

TEST(LeastSquares, DefaultControlValues)
{
    const LmControl control;
    EXPECT_EQ(control.ftol, 6.661338147750939e-15);
    EXPECT_EQ(control.xtol, 6.661338147750939e-15);
    EXPECT_EQ(control.gtol, 6.661338147750939e-15);
    EXPECT_EQ(control.epsilon, 6.661338147750939e-15);
    EXPECT_EQ(control.stepbound, 100.0);
    EXPECT_TRUE(control.scaleDiag);
}

TEST(LeastSquares, ConvergesOnANoisyExponential)
{
    std::vector<double> x, y;
    for (int i = 0; i < 60; ++i) {
        x.push_back(0.1 * i);
        y.push_back(4.0 * std::exp(-1.3 * x.back()) + 0.5 + 0.001 * std::sin(7.0 * i));
    }
    Fit fit(x, y, Exponential);
    double p[3] = {1.0, 0.5, 0.0};
    std::vector<double> errors;
    const LmStatus status = fit.Minimize(3, p, 60, LmControl(), errors);
    EXPECT_GE(status.outcome, LmConvergedSumSquares);
    EXPECT_LE(status.outcome, LmConvergedBoth);
    EXPECT_EQ(status.evaluations, fit.calls);
    EXPECT_NEAR(p[0], 4.0, 0.01);
    EXPECT_NEAR(p[1], 1.3, 0.01);
    EXPECT_NEAR(p[2], 0.5, 0.01);
    ASSERT_EQ(errors.size(), 3u);
    for (double e : errors)
        EXPECT_GT(e, 0.0);
}

TEST(LeastSquares, RawErrorsAreTheDiagonalOfTheInverseNormalMatrix)
{
    // For a straight line (JᵀJ)⁻¹ is known in closed form.
    std::vector<double> x, y;
    double sx = 0, sxx = 0;
    const int n = 25;
    for (int i = 0; i < n; ++i) {
        x.push_back(-3.0 + 0.37 * i);
        y.push_back(1.0 + 2.0 * x.back() + (i % 3 == 0 ? 0.2 : -0.1));
        sx += x.back();
        sxx += x.back() * x.back();
    }
    Fit fit(x, y, Line);
    double p[2] = {0.0, 0.0};
    std::vector<double> errors;
    const LmStatus status = fit.Minimize(2, p, n, LmControl(), errors);
    ASSERT_LE(status.outcome, LmConvergedBoth);
    const double delta = n * sxx - sx * sx;
    EXPECT_NEAR(errors[0], std::sqrt(sxx / delta), 1e-6);
    EXPECT_NEAR(errors[1], std::sqrt(n / delta), 1e-6);
}

TEST(LeastSquares, ExactStartIsFoundZeroWithoutSteps)
{
    Fit fit({0, 1, 2, 3}, {1, 3, 5, 7}, Line);
    double p[2] = {1.0, 2.0};
    std::vector<double> errors;
    const LmStatus status = fit.Minimize(2, p, 4, LmControl(), errors);
    EXPECT_EQ(status.outcome, LmFoundZero);
    EXPECT_EQ(status.evaluations, 1);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 2.0);
    EXPECT_EQ(errors, (std::vector<double>{0.0, 0.0}));
}

TEST(LeastSquares, ExactSolutionReachedIsFoundZero)
{
    // A constant model reaches the data's value exactly within a few steps.
    Fit fit({0, 1, 2}, {2, 2, 2}, [](double, const double* p) { return p[0]; });
    double p[1] = {1.0};
    std::vector<double> errors;
    const LmStatus status = fit.Minimize(1, p, 3, LmControl(), errors);
    EXPECT_EQ(status.outcome, LmFoundZero);
    EXPECT_EQ(p[0], 2.0);
    EXPECT_EQ(status.fnorm, 0.0);
    EXPECT_NEAR(errors[0], std::sqrt(1.0 / 3), 1e-6); // (JᵀJ)⁻¹ = 1/3
}

TEST(LeastSquares, ImproperInput)
{
    Fit fit({0, 1}, {1, 2}, Line);
    double p[3] = {0, 0, 0};
    std::vector<double> errors;
    struct Case {
        int n, m;
        LmControl control;
    };
    LmControl noPatience;
    noPatience.patience = 0;
    const Case cases[] = {{3, 2, LmControl()}, {0, 2, LmControl()}, {2, 2, noPatience}};
    for (const Case& c : cases) {
        const LmStatus status = fit.Minimize(c.n, p, c.m, c.control, errors);
        EXPECT_EQ(status.outcome, LmImproperInput) << c.n << "/" << c.m;
        EXPECT_EQ(status.evaluations, 0);
    }
    EXPECT_EQ(fit.calls, 0);
}

TEST(LeastSquares, BreakFromEvaluate)
{
    std::vector<double> x, y;
    for (int i = 0; i < 30; ++i) {
        x.push_back(i * 0.2);
        y.push_back(2.0 * std::exp(-0.7 * x.back()) + 0.01 * (i % 2));
    }
    for (int stopAfter : {0, 1, 5}) {
        Fit fit(x, y, Exponential);
        fit.stopAfter = stopAfter;
        double p[3] = {1.0, 1.0, 0.0};
        std::vector<double> errors;
        const LmStatus status = fit.Minimize(3, p, 30, LmControl(), errors);
        EXPECT_EQ(status.outcome, LmStopped) << stopAfter;
        EXPECT_EQ(status.evaluations, stopAfter + 1);
        EXPECT_EQ(errors, (std::vector<double>{0.0, 0.0, 0.0}));
    }
}

TEST(LeastSquares, PatienceLimitsTheEvaluations)
{
    std::vector<double> x, y;
    for (int i = 0; i < 40; ++i) {
        x.push_back(i * 0.1);
        y.push_back(3.0 * std::exp(-2.0 * x.back()) + 0.02 * std::cos(3.0 * i));
    }
    Fit fit(x, y, Exponential);
    double p[3] = {0.1, 0.1, 5.0};
    LmControl control;
    control.patience = 1;
    std::vector<double> errors;
    const LmStatus status = fit.Minimize(3, p, 40, control, errors);
    EXPECT_EQ(status.outcome, LmExhausted);
    EXPECT_EQ(errors, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_LE(status.evaluations, 1 + 4 + 3); // the check at the start, then the limit
}

} // namespace
