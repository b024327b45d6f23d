// The real FFT's magnitudes and peak position against a plain DFT and known signals.
#include "data/bundles/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {


// Buffer with the samples at positions 1 … N and a marker at position 0.
std::vector<double> Buffer(const std::vector<double>& samples)
{
    std::vector<double> buffer(samples.size() + 1, 0.0);
    buffer[0] = -123.0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        buffer[i + 1] = samples[i];
    return buffer;
}

// Single-sided magnitudes by the definition: |X_0| / N, then 2|X_k| / N up to k = N/2.
std::vector<double> DftMagnitudes(const std::vector<double>& s)
{
    const std::size_t n = s.size();
    std::vector<double> magnitudes;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            sum += s[j] * std::polar(1.0, -2 * M_PI * double(j * k % n) / double(n));
        magnitudes.push_back((k == 0 ? 1.0 : 2.0) * std::abs(sum) / double(n));
    }
    return magnitudes;
}

TEST(RealFft, MagnitudesMatchAPlainDft)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3.0, 5.0);
    for (int n : {4, 8, 16, 64, 512}) {
        std::vector<double> samples(n);
        for (double& s : samples)
            s = value(random);
        std::vector<double> buffer = Buffer(samples);
        RealFft(buffer.data(), n);
        const std::vector<double> expected = DftMagnitudes(samples);
        int peak = 1;
        double best = 0.0;
        for (int k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(buffer[k + 1], expected[k], 1e-9) << "N " << n << " bin " << k;
            if (k >= 1 && expected[k] > best) {
                best = expected[k];
                peak = k + 1;
            }
        }
        EXPECT_EQ(buffer[0], double(peak)) << n;
    }
}

TEST(RealFft, CosinePeaksAtItsCycleCount)
{
    struct Case {
        int n, cycles;
        double amplitude, phase;
    };
    const Case cases[] = {
        {64, 5, 2.5, 0.0}, {256, 17, 0.75, 1.1}, {1024, 100, 4.0, -0.4}, {32, 1, 1.0, 0.3}};
    for (const Case& c : cases) {
        std::vector<double> samples(c.n);
        for (int j = 0; j < c.n; ++j)
            samples[j] = 1.5 + c.amplitude * std::cos(2 * M_PI * c.cycles * j / c.n + c.phase);
        std::vector<double> buffer = Buffer(samples);
        RealFft(buffer.data(), c.n);
        EXPECT_EQ(buffer[0], double(c.cycles + 1)) << c.n;
        EXPECT_NEAR(buffer[c.cycles + 1], c.amplitude, 1e-9) << c.n;
        EXPECT_NEAR(buffer[1], 1.5, 1e-9) << c.n; // the offset is the DC bin
    }
}

TEST(RealFft, NyquistBinWinsOnlyWhenStrictlyLarger)
{
    std::vector<double> alternating(16);
    for (int j = 0; j < 16; ++j)
        alternating[j] = j % 2 == 0 ? 0.5 : -0.5;
    std::vector<double> buffer = Buffer(alternating);
    RealFft(buffer.data(), 16);
    EXPECT_EQ(buffer[0], 9.0);
    EXPECT_NEAR(buffer[9], 1.0, 1e-12); // 2·|X_8| / N

    // N = 4: DC, bin 1 and the Nyquist bin; no unpacking step.
    std::vector<double> four = Buffer({1.0, 1.0, -1.0, 0.0});
    RealFft(four.data(), 4);
    EXPECT_NEAR(four[1], 0.25, 1e-15);
    EXPECT_NEAR(four[2], 2.0 * std::sqrt(5.0) / 4, 1e-15);
    EXPECT_NEAR(four[3], 0.5, 1e-15);
    EXPECT_EQ(four[0], 2.0);
}

TEST(RealFft, ConstantSignal)
{
    std::vector<double> buffer = Buffer(std::vector<double>(8, -2.0));
    RealFft(buffer.data(), 8);
    EXPECT_EQ(buffer[1], 2.0);
    for (int k = 2; k <= 5; ++k)
        EXPECT_NEAR(buffer[k], 0.0, 1e-15) << k;
    // Exact zeros above DC leave the peak at the DC position.
    EXPECT_EQ(buffer[0], 1.0);
}

TEST(RealFft, TooShortOrNotAPowerOfTwoLeavesTheBufferAlone)
{
    for (int n : {0, 1, 2, 3, 6, 12}) {
        std::vector<double> samples(std::max(n, 1), 3.0);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = double(i) + 0.5;
        const std::vector<double> before = Buffer(samples);
        std::vector<double> buffer = before;
        RealFft(buffer.data(), n);
        EXPECT_EQ(buffer, before) << n;
    }
}

} // namespace
