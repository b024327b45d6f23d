// Curve-fit models: names, the factory, parameter counts and the formulas at chosen points.
#include "data/bundles/curve_fit_function.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Checks the curve-fit models through their factory, by type number from 0 to 17: names, parameter
// counts, term and weighting support, and formula values. One table of cases feeds three tests.
// Rows with a finite expected value are compared with Evaluate, rows whose expected value is NaN
// must give a non-finite result, and all rows go through the check that Residuals agrees with
// Evaluate. A row added to the table therefore joins the residual check and one of the other two.
constexpr double Pi = 3.141592653589793;

// Fills only the value of each parameter; the other number stays zero and both flags stay false.
CurveFitParameters Params(std::initializer_list<double> values)
{
    CurveFitParameters parameters;
    for (double v : values)
        parameters.push_back({v, 0.0, false, false});
    return parameters;
}

TEST(CurveFitFunction, TypeNames)
{
    // The position in this list is the type number, so the order matters as much as the spelling.
    const char* names[] = {"POLYNOMIAL",
                           "POWER",
                           "INVERSE",
                           "INVERSE_SQUARE",
                           "INVERSE_NTH",
                           "EXPONENTIAL",
                           "EXPONENTIAL_BASE_10",
                           "EXPONENTIAL_NATURAL",
                           "INVERSE_EXPONENTIAL",
                           "LOG",
                           "LOG_BASE_10",
                           "LOG_NATURAL",
                           "SINE",
                           "GAUSSIAN",
                           "GAUSSIAN_NORMALIZED",
                           "SINE_DAMPED",
                           "USER",
                           "COSINE_SQUARED"};
    for (unsigned type = 0; type < 18; ++type)
        EXPECT_EQ(CurveFitTypeName(type), QString::fromLatin1(names[type])) << type;
    // 18 is one past the last type and gives an empty name.
    EXPECT_TRUE(CurveFitTypeName(18).isEmpty());
}

TEST(CurveFitFunction, FactoryMakesEveryFixedModel)
{
    // Counts for freshly made models, which have no terms yet: the polynomial then has no
    // parameters and the sine has only its offset. The 0 at position 16, the user model, is never
    // compared because the loop skips that type.
    const unsigned counts[] = {0, 4, 3, 3, 4, 5, 3, 3, 4, 5, 4, 4, 1, 4, 3, 5, 0, 4};
    for (unsigned type = 0; type < 18; ++type) {
        auto model = CreateCurveFitFunction(type);
        if (type == CurveFitUser) {
            EXPECT_EQ(model, nullptr); // the calculator makes user models
            continue;
        }
        // Stops the test here, since the lines below dereference the model.
        ASSERT_NE(model, nullptr) << type;
        EXPECT_EQ(model->GetType(), type);
        EXPECT_EQ(model->GetParameterCount(), counts[type]) << type;
        EXPECT_EQ(model->GetTermCount(), 0u);
        EXPECT_FALSE(model->IsWeighted());
    }
    EXPECT_EQ(CreateCurveFitFunction(18), nullptr);
    EXPECT_EQ(CreateCurveFitFunction(1000), nullptr);
}

TEST(CurveFitFunction, TermsAndWeighting)
{
    auto polynomial = CreateCurveFitFunction(CurveFitPolynomial);
    polynomial->SetTermCount(2);
    polynomial->SetWeighted(true);
    EXPECT_EQ(polynomial->GetTermCount(), 2u);
    // A polynomial has one coefficient per term, so two terms mean two parameters.
    EXPECT_EQ(polynomial->GetParameterCount(), 2u);
    EXPECT_TRUE(polynomial->IsWeighted());

    auto sine = CreateCurveFitFunction(CurveFitSine);
    sine->SetTermCount(3);
    sine->SetWeighted(true);
    // One shared offset plus three parameters for each sine: 1 + 3 * 3 = 10.
    EXPECT_EQ(sine->GetParameterCount(), 10u);
    // The sine takes terms but ignores the request for weighting; the Gaussian below ignores both.
    EXPECT_FALSE(sine->IsWeighted());

    auto gaussian = CreateCurveFitFunction(CurveFitGaussian);
    gaussian->SetTermCount(5);
    gaussian->SetWeighted(true);
    EXPECT_EQ(gaussian->GetTermCount(), 0u);
    EXPECT_EQ(gaussian->GetParameterCount(), 4u);
    EXPECT_FALSE(gaussian->IsWeighted());
}

struct FormulaCase {
    unsigned type;
    // Changes the result only for the polynomial and the sine; rows of other models leave it at 0.
    unsigned terms;
    // Values in the model's own parameter order. There may be more than the model needs, as in the
    // polynomial row without terms.
    CurveFitParameters p;
    double x;
    // NaN marks a row outside the formula's domain; it is a marker and is not compared as a
    // number.
    double expected;
};

std::vector<FormulaCase> FormulaCases()
{
    // Makes an exponential halve per unit of x. The natural exponential row at x = 1 gives 1 + 2 *
    // 0.5 = 2, so its rate counts as decay, while the base-10 row grows: 1 + 2 * 10^(0.5 * 4) =
    // 201.
    const double ln2 = std::log(2.0);
    // The expected values can be worked by hand. Power: 1 + 2 * (5 - 3)^2 = 9. Base-10 logarithm,
    // whose offset comes last: 2 * log10(10 * (11 - 1)) + 5 = 9. Two sines at x = 0: 1 + 2 *
    // sin(0) + 3 * sin(Pi / 2) = 4.
    return {
        {CurveFitPolynomial, 0, Params({5}), 3.0, 0.0},
        {CurveFitPolynomial, 1, Params({5}), 3.0, 5.0},
        {CurveFitPolynomial, 2, Params({1, 2}), 3.0, 7.0},
        {CurveFitPolynomial, 3, Params({1, 2, 3}), 2.0, 17.0},
        {CurveFitPolynomial, 3, Params({1, 2, 3}), 0.0, 1.0}, // pow(0, 0) is 1
        {CurveFitPower, 0, Params({1, 2, 3, 2}), 5.0, 9.0},
        {CurveFitInverse, 0, Params({1, 6, 1}), 4.0, 3.0},
        {CurveFitInverseSquare, 0, Params({1, 8, 0}), -2.0, 3.0},
        {CurveFitInverseNth, 0, Params({0, 16, 0, 4}), 2.0, 1.0},
        {CurveFitExponential, 0, Params({1, 3, 2, 1, 2}), 2.0, 13.0},
        {CurveFitExponentialBase10, 0, Params({1, 2, 0.5}), 4.0, 201.0},
        {CurveFitExponentialNatural, 0, Params({1, 2, ln2}), 1.0, 2.0},
        {CurveFitInverseExponential, 0, Params({1, 4, ln2, 1}), 2.0, 3.0},
        {CurveFitLog, 0, Params({1, 3, 2, 1, 2}), 5.0, 10.0},
        {CurveFitLogBase10, 0, Params({2, 10, 1, 5}), 11.0, 9.0},
        {CurveFitLogNatural, 0, Params({2, 1, 0, 1}), std::exp(1.0), 3.0},
        {CurveFitSine, 0, Params({1.5}), 2.0, 1.5},
        {CurveFitSine, 1, Params({1, 2, 0.5, 0}), Pi, 3.0},
        {CurveFitSine, 2, Params({1, 2, 0.5, 0, 3, 1, Pi / 2}), 0.0, 4.0},
        {CurveFitGaussian, 0, Params({2, 1, 0.5, 1}), 1.0, 3.0},
        {CurveFitGaussian, 0, Params({2, 1, 0.5, 1}), 1.5, 2 * std::exp(-0.5) + 1},
        {CurveFitGaussianNormalized, 0, Params({3, 0.5, 1}), 3.0, 1 / 2.5066282746310002 + 0.5},
        {CurveFitGaussianNormalized, 0, Params({3, 0, 2}), 5.0,
         std::exp(-0.5) / (2 * 2.5066282746310002)},
        {CurveFitSineDamped, 0, Params({2, ln2, Pi / 2, 0, 1}), 1.0, 2.0},
        {CurveFitCosineSquared, 0, Params({1, 2, Pi / 3, 0}), 1.0, 1.5},
        // Outside the formulas' domains (NaN or infinite), where no guard stands in the way.
        {CurveFitPower, 0, Params({0, 1, 3, 0.5}), 2.0, NAN},
        {CurveFitLog, 0, Params({0, 1, 1, 0, 1}), 3.0, NAN},
        {CurveFitLogNatural, 0, Params({1, 1, 5, 0}), 2.0, NAN},
        {CurveFitLogBase10, 0, Params({1, 1, 2, 0}), 2.0, NAN},
        {CurveFitInverse, 0, Params({0, 1, 2}), 2.0, NAN},
    };
}

TEST(CurveFitFunction, Formulas)
{
    for (const FormulaCase& c : FormulaCases()) {
        // A comparison with NaN cannot succeed, so these rows are left to
        // UndefinedArgumentsAreNotGuarded.
        if (std::isnan(c.expected))
            continue;
        auto model = CreateCurveFitFunction(c.type);
        model->SetTermCount(c.terms);
        // Evaluate must not need more parameters than the row holds, so a short row ends the test
        // before the call.
        ASSERT_LE(model->GetParameterCount(), c.p.size()) << CurveFitTypeName(c.type);
        EXPECT_NEAR(model->Evaluate(c.x, c.p), c.expected, 1e-12)
            << CurveFitTypeName(c.type) << " terms " << c.terms << " at " << c.x;
    }
}

// A fit takes its residuals a run of points at a time; each must be the very number the model
// gives for its point alone, NaN and infinities included, or a fit's steps would change.
TEST(CurveFitFunction, ResidualsOfARunAreEachPointsOwnBitForBit)
{
    // Comparing bit patterns lets a NaN equal the same NaN and tells -0.0 from 0.0; comparing
    // doubles does neither.
    const auto bits = [](double value) {
        std::uint64_t b = 0;
        std::memcpy(&b, &value, sizeof b);
        return b;
    };
    for (const FormulaCase& c : FormulaCases()) {
        auto model = CreateCurveFitFunction(c.type);
        model->SetTermCount(c.terms);
        // Mixes ordinary points with a sign change, zero and a large value, so a run holds finite
        // and non-finite results side by side. At 1e6 the base-10 exponential row overflows to
        // infinity.
        const std::vector<double> x = {c.x, c.x + 0.37, -c.x, 0.0, 1e-3, 1e6, c.x * 1.5, 7.25};
        std::vector<double> y;
        for (std::size_t i = 0; i < x.size(); ++i)
            y.push_back(0.25 * double(i) - 1.0);
        // A start value that no residual here is expected to have, so an element left unwritten
        // shows up.
        std::vector<double> residuals(x.size(), 12345.0);
        model->Residuals(x.data(), y.data(), int(x.size()), c.p, residuals.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The sign is data minus model.
            EXPECT_EQ(bits(residuals[i]), bits(y[i] - model->Evaluate(x[i], c.p)))
                << CurveFitTypeName(c.type) << " terms " << c.terms << " at " << x[i];
        }
    }
}

TEST(CurveFitFunction, UndefinedArgumentsAreNotGuarded)
{
    // Power: a negative base with a fractional exponent; Log: divided by ln(1) = 0; LogNatural:
    // ln of a negative number; LogBase10: log10(0); Inverse: a division by zero.
    for (const FormulaCase& c : FormulaCases()) {
        if (!std::isnan(c.expected))
            continue;
        auto model = CreateCurveFitFunction(c.type);
        // Accepts NaN or either infinity. The term count is left alone because no row marked NaN
        // is a polynomial or a sine.
        EXPECT_FALSE(std::isfinite(model->Evaluate(c.x, c.p))) << CurveFitTypeName(c.type);
    }
}

} // namespace
