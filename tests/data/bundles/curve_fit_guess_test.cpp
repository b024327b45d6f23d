// Initial guesses of the curve fit: the rule of each model family, the FFT frequency estimate
// and the phase scan.
#include "data/bundles/curve_fit_guess.h"
#include "data/bundles/real_fft.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {


// Points of y(x) at x = x0 + i·dx, with their statistics.
struct Series {
    // The samples record holds raw pointers into these vectors, so it is valid only while they
    // keep their storage. A copied Series would still point at the vectors of the original.
    std::vector<double> x, y;
    CurveFitSamples samples;

    // Needs n of at least 1, because Update reads the smallest and largest elements. A negative dx
    // gives points that run from the largest x down.
    Series(int n, double x0, double dx, const std::function<double(double)>& f)
    {
        for (int i = 0; i < n; ++i) {
            x.push_back(x0 + i * dx);
            y.push_back(f(x.back()));
        }
        Update();
    }
    // Must run again after any change to x or y, or the limits and means describe the old points.
    void Update()
    {
        samples.x = x.data();
        samples.y = y.data();
        samples.count = static_cast<unsigned>(x.size());
        // Searches for the limits instead of taking the end points, since x may be falling.
        samples.xMin = *std::min_element(x.begin(), x.end());
        samples.xMax = *std::max_element(x.begin(), x.end());
        samples.yMin = *std::min_element(y.begin(), y.end());
        samples.yMax = *std::max_element(y.begin(), y.end());
        double sx = 0;
        double sy = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            sx += x[i];
            sy += y[i];
        }
        samples.meanX = sx / x.size();
        samples.meanY = sy / y.size();
        // Halfway between the extremes, which in general is not the mean. The tests expect this
        // value exactly, bit for bit.
        samples.midY = (samples.yMax - samples.yMin) * 0.5 + samples.yMin;
        samples.sdX = 1.75; // any value: the rules copy it
    }
};

// Makes records with the values 100, 101, 102 and so on, and flags the listed positions for
// guessing. A record that was left alone is then recognised by its value, and one that was moved
// by its position.
CurveFitParameters Records(std::size_t count, std::vector<std::size_t> guessed)
{
    CurveFitParameters records(count);
    for (std::size_t k = 0; k < count; ++k)
        records[k].value = 100.0 + k;
    for (std::size_t k : guessed)
        records[k].guess = true;
    return records;
}

std::vector<double> ParameterValues(const CurveFitParameters& records)
{
    std::vector<double> values;
    for (const CurveFitParameter& r : records)
        values.push_back(r.value);
    return values;
}

TEST(CurveFitGuess, RulesOfTheSimpleFamilies)
{
    // y falls from 2.9 at x = 1 to -8.025 at x = 10.5. The minimum, maximum and mean therefore all
    // differ, and a rule that took the wrong one would fail.
    const Series s(20, 1.0, 0.5, [](double x) { return 3.0 - x * x / 10; });
    const CurveFitSamples& v = s.samples;
    struct Case {
        unsigned type;
        // Number of records handed to the rule.
        std::size_t count;
        std::vector<double> expected; // every record guessed
    };
    const Case cases[] = {
        {CurveFitInverseSquare, 3, {v.meanY, 101, 102}},
        {CurveFitInverseNth, 4, {v.meanY, 101, 102, 103}},
        {CurveFitInverseExponential, 4, {v.yMin + v.yMax, -v.yMax, 102, 103}},
        {CurveFitGaussian, 4, {100, v.meanX, 1.75, 103}},
        {CurveFitGaussianNormalized, 3, {v.meanX, 101, 1.75}},
        // No rule: every record keeps its value.
        {CurveFitPolynomial, 3, {100, 101, 102}},
        {CurveFitPower, 4, {100, 101, 102, 103}},
        {CurveFitInverse, 3, {100, 101, 102}},
        {CurveFitExponential, 5, {100, 101, 102, 103, 104}},
        {CurveFitExponentialBase10, 3, {100, 101, 102}},
        {CurveFitExponentialNatural, 3, {100, 101, 102}},
        {CurveFitLog, 5, {100, 101, 102, 103, 104}},
        {CurveFitLogBase10, 4, {100, 101, 102, 103}},
        {CurveFitLogNatural, 4, {100, 101, 102, 103}},
        {CurveFitUser, 2, {100, 101}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> all;
        for (std::size_t k = 0; k < c.count; ++k)
            all.push_back(k);
        // With every record flagged, a value of 100 + k left in the result means that the family
        // has no rule for record k.
        CurveFitParameters records = Records(c.count, all);
        ApplyInitialGuesses(c.type, v, records);
        // Exact comparison works because the rules copy statistics or combine them with the same
        // arithmetic as the table.
        EXPECT_EQ(ParameterValues(records), c.expected) << CurveFitTypeName(c.type);
    }
}

TEST(CurveFitGuess, OnlyGuessedRecordsChange)
{
    const Series s(20, 1.0, 0.5, [](double x) { return 3.0 - x; });
    // Only record 1 is flagged. The largest y is 2, at x = 1, so it becomes -2, while record 0
    // keeps 100 although this family has a rule for it.
    CurveFitParameters records = Records(4, {1});
    ApplyInitialGuesses(CurveFitInverseExponential, s.samples, records);
    EXPECT_EQ(ParameterValues(records), (std::vector<double>{100, -s.samples.yMax, 102, 103}));

    // The Gaussian has rules for records 1 and 2, but without flags neither may be applied.
    CurveFitParameters none = Records(4, {});
    ApplyInitialGuesses(CurveFitGaussian, s.samples, none);
    EXPECT_EQ(ParameterValues(none), (std::vector<double>{100, 101, 102, 103}));
}

TEST(CurveFitGuess, FrequencyFromTheSpectrum)
{
    // Eight cycles over 64 samples 0.1 apart.
    std::vector<double> y(64);
    // The constant 2.0 puts a large value in the zero-frequency bin, which must not be taken as
    // the peak.
    for (int j = 0; j < 64; ++j)
        y[j] = 2.0 + std::sin(2 * M_PI * 8 * j / 64.0);
    // Bin 8 of a span of 6.4 gives 2π * 8 / 6.4, about 7.85.
    EXPECT_NEAR(EstimateFrequencyByFft(y.data(), 64, 0.1), 2 * M_PI * 8 / (64 * 0.1), 1e-12);
    // 100 samples: the first 64 are analysed.
    y.resize(100, 50.0);
    // The count is cut to the largest power of two that fits. The appended values of 50 would
    // disturb the spectrum if they were read.
    EXPECT_NEAR(EstimateFrequencyByFft(y.data(), 100, 0.1), 2 * M_PI * 8 / (64 * 0.1), 1e-12);

    // Zero is the answer for input that cannot be analysed: no data, no samples, no spacing or too
    // few samples.
    EXPECT_EQ(EstimateFrequencyByFft(nullptr, 64, 0.1), 0.0);
    EXPECT_EQ(EstimateFrequencyByFft(y.data(), 0, 0.1), 0.0);
    EXPECT_EQ(EstimateFrequencyByFft(y.data(), 64, 0.0), 0.0);
    EXPECT_EQ(EstimateFrequencyByFft(y.data(), 3, 0.1), 0.0); // fewer than four samples
}

TEST(CurveFitGuess, FrequencyAnalysesTheFirstSamplesUnshifted)
{
    // An impulse at the first sample has a flat spectrum, so bin 1 wins; were the samples
    // shifted by one, the transform would see only zeros and find nothing.
    const double impulse[] = {1.0, 0.0, 0.0, 0.0};
    // All bins tie here, so the lowest one above zero frequency is kept: 2π / (4 * 0.5) = π.
    EXPECT_NEAR(EstimateFrequencyByFft(impulse, 4, 0.5), 2 * M_PI / (4 * 0.5), 1e-12);
}

TEST(CurveFitGuess, FrequencyUsesAtMost4096Samples)
{
    // 10000 samples would leave room for 8192, so the result shows whether the limit of 4096
    // holds.
    std::vector<double> y(10000);
    for (int j = 0; j < 10000; ++j)
        y[j] = std::sin(2 * M_PI * 100.5 * j / 4096.0);
    // The transform's data starts at index 1, hence one extra element and the shifted copy.
    std::vector<double> buffer(4097, 0.0);
    std::copy(y.begin(), y.begin() + 4096, buffer.begin() + 1);
    RealFft(buffer.data(), 4096);
    // After the transform, element 0 holds the position of the peak counted from 1, so one is
    // subtracted to get the bin. The signal has 100.5 cycles, halfway between two bins, so the
    // winner is read from the transform and not assumed.
    const double expected = 2 * M_PI * (buffer[0] - 1) / 4096.0;
    EXPECT_NEAR(EstimateFrequencyByFft(y.data(), 10000, 1.0), expected, 1e-12);
}

TEST(CurveFitGuess, PhaseOfSinesStartingAtZero)
{
    struct Case {
        double omega, phase;
    };
    const Case cases[] = {{1.0, 0.0}, {1.0, 0.5}, {2.0, 0.3}, {0.8, M_PI}, {1.5, -0.7 + 2 * M_PI}};
    for (const Case& c : cases) {
        const Series s(400, 0.0, 0.05,
                       [&](double x) { return 4.0 + 2.0 * std::sin(c.omega * x + c.phase); });
        // The frequency is passed by reference and works both ways: a non-zero value is used and
        // kept, and zero asks for an estimate that is written back.
        double omega = c.omega;
        const double phase = EstimatePhase(s.x.data(), s.y.data(), 400, s.samples.xMin,
                                           s.samples.xMax, s.samples.midY, omega);
        EXPECT_EQ(omega, c.omega); // given, so kept
        // The phase is known up to whole turns.
        const double difference = std::remainder(phase - c.phase, 2 * M_PI);
        EXPECT_NEAR(difference, 0.0, 0.1) << c.omega << " " << c.phase;

        // Second pass over the same points, now with the frequency unknown; it must come back
        // within 5 percent.
        double estimated = 0.0;
        EstimatePhase(s.x.data(), s.y.data(), 400, s.samples.xMin, s.samples.xMax, s.samples.midY,
                      estimated);
        EXPECT_NEAR(estimated, c.omega, 0.05 * c.omega) << c.omega << " " << c.phase;
    }
}

TEST(CurveFitGuess, FrequencyFromAScanAlongFallingX)
{
    // Points read from the largest x down: the scan runs the other way along x.
    Series s(300, 15.0, -0.05, [](double x) { return 1.0 + std::sin(1.2 * x + 0.2); });
    double omega = 0.0;
    EstimatePhase(s.x.data(), s.y.data(), 300, s.samples.xMin, s.samples.xMax, s.samples.midY,
                  omega);
    EXPECT_NEAR(omega, 1.2, 0.06);
}

TEST(CurveFitGuess, PhaseNeedsSevenPointsAndAnXRange)
{
    // Six points is one fewer than the scan needs; it returns 0 and leaves the frequency unset.
    const Series few(6, 0.0, 1.0, [](double x) { return std::sin(x); });
    double omega = 0.0;
    EXPECT_EQ(EstimatePhase(few.x.data(), few.y.data(), 6, few.samples.xMin, few.samples.xMax,
                            few.samples.midY, omega),
              0.0);
    EXPECT_EQ(omega, 0.0);

    // x values within 1e-9 of each other.
    Series flat(50, 0.0, 1.0, [](double x) { return std::sin(x); });
    // 50 points in steps of 1e-11 span only 4.9e-10, which is below the 1e-9 limit though the
    // values differ.
    for (std::size_t i = 0; i < flat.x.size(); ++i)
        flat.x[i] = 3.0 + 1e-11 * double(i);
    // The limits passed below come from samples, which would otherwise still hold the old x range.
    flat.Update();
    omega = 0.0;
    EXPECT_EQ(EstimatePhase(flat.x.data(), flat.y.data(), 50, flat.samples.xMin, flat.samples.xMax,
                            flat.samples.midY, omega),
              0.0);
    EXPECT_EQ(omega, 0.0);

    Series same(50, 0.0, 1.0, [](double x) { return std::sin(x); });
    std::fill(same.x.begin(), same.x.end(), 2.0);
    same.Update();
    // A given frequency must survive the early return, just as an unset one stays 0.
    omega = 0.7;
    EXPECT_EQ(EstimatePhase(same.x.data(), same.y.data(), 50, 2.0, 2.0, same.samples.midY, omega),
              0.0);
    EXPECT_EQ(omega, 0.7);
}

TEST(CurveFitGuess, SineRule)
{
    // 512 points 0.05 apart span 25.6, so bins are about 0.245 wide. The true 1.3 lies between
    // bins 5 and 6, which is why the check below allows an error of one bin.
    const Series s(512, 0.0, 0.05, [](double x) { return 5.0 + 2.0 * std::sin(1.3 * x + 0.4); });
    CurveFitParameters records = Records(4, {0, 1, 2, 3});
    ApplyInitialGuesses(CurveFitSine, s.samples, records);
    // The amplitude is half the full swing of y, and the offset is the middle of that swing.
    EXPECT_EQ(records[1].value, (s.samples.yMax - s.samples.yMin) * 0.5);
    EXPECT_EQ(records[0].value, s.samples.midY);
    // The FFT's bin width is 2π / (N·dx).
    const double frequency = EstimateFrequencyByFft(s.y.data(), 512, 0.05);
    EXPECT_EQ(records[2].value, frequency);
    EXPECT_NEAR(records[2].value, 1.3, 2 * M_PI / (512 * 0.05));
    // A separate variable because EstimatePhase takes the frequency by reference. The rule must
    // scan for the phase with the frequency it has just guessed.
    double omega = frequency;
    EXPECT_EQ(records[3].value, EstimatePhase(s.x.data(), s.y.data(), 512, s.samples.xMin,
                                              s.samples.xMax, s.samples.midY, omega));

    // Without a frequency or phase flag neither estimate runs.
    CurveFitParameters plain = Records(4, {0, 1});
    // Records 2 and 3 keep 102 and 103.
    ApplyInitialGuesses(CurveFitSine, s.samples, plain);
    EXPECT_EQ(ParameterValues(plain), (std::vector<double>{s.samples.midY, records[1].value, 102, 103}));

    // A sine without terms has only the offset.
    CurveFitParameters offsetOnly = Records(1, {0});
    // With a single record the rule must not reach for the amplitude, frequency or phase, which do
    // not exist here.
    ApplyInitialGuesses(CurveFitSine, s.samples, offsetOnly);
    EXPECT_EQ(offsetOnly[0].value, s.samples.midY);
}

TEST(CurveFitGuess, DampedSineRuleUsesItsOwnRecords)
{
    const Series s(256, 0.0, 0.1, [](double x) { return 1.0 + 3.0 * std::sin(2.0 * x); });
    // This model keeps its amplitude first and its offset last, unlike the plain sine. Records 1
    // and 3 are left unflagged to show that they stay as they are.
    CurveFitParameters records = Records(5, {0, 2, 4});
    ApplyInitialGuesses(CurveFitSineDamped, s.samples, records);
    EXPECT_EQ(records[0].value, (s.samples.yMax - s.samples.yMin) * 0.5);
    EXPECT_EQ(records[1].value, 101.0);
    EXPECT_EQ(records[2].value, EstimateFrequencyByFft(s.y.data(), 256, 0.1));
    EXPECT_EQ(records[3].value, 103.0); // not guessed
    EXPECT_EQ(records[4].value, s.samples.midY);
}

TEST(CurveFitGuess, CosineSquaredEstimatesItsOwnFrequency)
{
    // cos²(0.5x + 0.3) oscillates with angular frequency 1.
    const Series s(400, 0.0, 0.05,
                   [](double x) { return 1.0 + 2.0 * std::pow(std::cos(0.5 * x + 0.3), 2); });
    // Zero asks the scan for the frequency of the data, which is twice the model's own.
    double omega = 0.0;
    const double phase = EstimatePhase(s.x.data(), s.y.data(), 400, s.samples.xMin, s.samples.xMax,
                                       s.samples.midY, omega);
    // The checks below build on this estimate, so a bad one ends the test.
    ASSERT_NEAR(omega, 1.0, 0.05);

    CurveFitParameters records = Records(4, {0, 1, 3}); // the frequency keeps its value
    ApplyInitialGuesses(CurveFitCosineSquared, s.samples, records);
    // The square of a cosine runs from 0 to 1, so the offset is the minimum and the amplitude is
    // the full range, not half of it as for a sine.
    EXPECT_EQ(records[0].value, s.samples.yMin);
    EXPECT_EQ(records[1].value, s.samples.yMax - s.samples.yMin);
    EXPECT_EQ(records[2].value, 102.0);
    // The phase comes from the frequency estimated from the data, even though record 2 still says
    // 102.
    EXPECT_EQ(records[3].value, phase - M_PI / 2);

    CurveFitParameters all = Records(4, {0, 1, 2, 3});
    ApplyInitialGuesses(CurveFitCosineSquared, s.samples, all);
    // Squaring doubles the frequency, so the estimate is halved: about 1.0 gives about 0.5, the
    // factor of x in the curve above.
    EXPECT_EQ(all[2].value, omega * 0.5);
    EXPECT_EQ(all[3].value, phase - M_PI / 2);
}

} // namespace
