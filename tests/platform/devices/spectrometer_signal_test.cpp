// The simulated detector: counts from dark level, integration time, sources and sample,
// clamping, emission lines where the lamps put them, seeded noise and the two lasting faults.
#include "platform/devices/spectrometer_signal.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace Platform;

namespace {

constexpr int FullScale = 4095;

// Pixel i sees 400 + 0.5 i nm: 800 pixels from 400 to 799.5 nm.
SpectrometerSignal HalfNanometreDetector()
{
    SpectrometerSignal signal(800, FullScale, {400.0, 0.5});
    signal.SetDarkLevel(50.0);
    signal.SetNoise(0.0, 1);
    return signal;
}

int PixelOf(double wavelength)
{
    return int(std::lround((wavelength - 400.0) / 0.5));
}

} // namespace

TEST(SpectrometerSignal, WavelengthsFollowThePolynomial)
{
    SpectrometerSignal signal(4, FullScale, {300.0, 2.0, 0.5, 0.25});
    const std::vector<double> expected = {300.0, 302.75, 308.0, 317.25};
    EXPECT_EQ(signal.Wavelengths(), expected);
    signal.SetWavelengthCoefficients({10.0});
    EXPECT_EQ(signal.Wavelengths(), (std::vector<double>{10.0, 10.0, 10.0, 10.0}));
}

TEST(SpectrometerSignal, CountsAreDarkPlusIntegrationTimeTimesLightThroughTheSample)
{
    SpectrometerSignal signal = HalfNanometreDetector();
    LightSources led;
    led.led405 = true;
    std::vector<quint16> counts;

    // At its centre wavelength the LED gives its full rate: 16 full scales per second.
    const int centre = PixelOf(405.0);
    signal.Render(led, 10000, counts);
    ASSERT_EQ(counts.size(), 800u);
    EXPECT_EQ(counts[std::size_t(centre)], std::lround(50.0 + 0.010 * 16.0 * FullScale));
    // Nothing switched on: only the dark level.
    signal.Render(LightSources(), 10000, counts);
    EXPECT_EQ(counts[std::size_t(centre)], 50);

    // A sample of 0.2 at 400 nm rising to 0.8 at 500 nm passes 0.23 at 405 nm.
    signal.SetSample({{500.0, 0.8}, {400.0, 0.2}});
    EXPECT_DOUBLE_EQ(signal.SampleTransmittance(405.0), 0.23);
    EXPECT_DOUBLE_EQ(signal.SampleTransmittance(300.0), 0.2);
    EXPECT_DOUBLE_EQ(signal.SampleTransmittance(900.0), 0.8);
    signal.Render(led, 10000, counts);
    EXPECT_EQ(counts[std::size_t(centre)], std::lround(50.0 + 0.010 * 16.0 * FullScale * 0.23));

    // Long exposures stop at full scale.
    signal.SetSample({});
    signal.Render(led, 2000000, counts);
    EXPECT_EQ(counts[std::size_t(centre)], FullScale);
    EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), FullScale);
}

TEST(SpectrometerSignal, SourcesPeakWhereTheyShould)
{
    SpectrometerSignal signal = HalfNanometreDetector();
    const struct {
        LightSources sources;
        double peak;
    } cases[] = {
        {{false, true, false, EmissionLamp::None}, 405.0},
        {{false, false, true, EmissionLamp::None}, 500.0},
        {{false, false, false, EmissionLamp::Hydrogen}, 656.279},
        {{false, false, false, EmissionLamp::Helium}, 587.562},
        {{false, false, false, EmissionLamp::Neon}, 640.225},
    };
    for (const auto& c : cases) {
        int best = 0;
        for (int i = 0; i < signal.PixelCount(); ++i) {
            if (signal.SourceRate(c.sources, i) > signal.SourceRate(c.sources, best))
                best = i;
        }
        EXPECT_NEAR(signal.Wavelengths()[std::size_t(best)], c.peak, 0.25) << c.peak;
    }

    // Hydrogen's other Balmer lines stand out from the gaps between them.
    LightSources hydrogen;
    hydrogen.lamp = EmissionLamp::Hydrogen;
    for (double line : {486.135, 434.047, 410.174}) {
        const double onLine = signal.SourceRate(hydrogen, PixelOf(line));
        EXPECT_GT(onLine, 100.0 * signal.SourceRate(hydrogen, PixelOf(line + 8.0))) << line;
    }
    EXPECT_TRUE(EmissionLines(EmissionLamp::None).empty());
}

TEST(SpectrometerSignal, WhiteLampCoversTheRangeWithOneBroadMaximum)
{
    SpectrometerSignal signal(700, FullScale, {380.0, 1.0});
    LightSources white;
    white.whiteLamp = true;
    double peak = 0.0;
    int peakPixel = 0;
    for (int i = 0; i < signal.PixelCount(); ++i) {
        const double rate = signal.SourceRate(white, i);
        EXPECT_GT(rate, 0.02 * 12.0 * FullScale) << signal.Wavelengths()[std::size_t(i)];
        if (rate > peak) {
            peak = rate;
            peakPixel = i;
        }
    }
    EXPECT_LE(peak, 12.0 * FullScale);
    EXPECT_GT(peak, 0.95 * 12.0 * FullScale);
    EXPECT_GT(signal.Wavelengths()[std::size_t(peakPixel)], 550.0);
    EXPECT_LT(signal.Wavelengths()[std::size_t(peakPixel)], 850.0);
}

TEST(SpectrometerSignal, NoiseIsSeededAndCentredOnTheSignal)
{
    SpectrometerSignal signal = HalfNanometreDetector();
    signal.SetDarkLevel(1000.0);
    const double sigma = 8.0;
    std::vector<quint16> first, again, other;
    signal.SetNoise(sigma, 42);
    signal.Render(LightSources(), 50000, first);
    signal.SetNoise(sigma, 42);
    signal.Render(LightSources(), 50000, again);
    signal.SetNoise(sigma, 43);
    signal.Render(LightSources(), 50000, other);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);

    double sum = 0.0, squares = 0.0;
    for (quint16 value : first) {
        sum += value - 1000.0;
        squares += (value - 1000.0) * (value - 1000.0);
    }
    const double n = double(first.size());
    const double mean = sum / n;
    EXPECT_NEAR(mean, 0.0, 4.0 * sigma / std::sqrt(n));
    EXPECT_NEAR(std::sqrt(squares / n - mean * mean), sigma, 0.15 * sigma);
}

TEST(SpectrometerSignal, SaturatedAndDarkInstruments)
{
    SpectrometerSignal signal = HalfNanometreDetector();
    signal.SetNoise(20.0, 7);
    std::vector<quint16> counts;
    signal.SetSaturated(true);
    signal.Render(LightSources(), 1000, counts);
    EXPECT_TRUE(
        std::all_of(counts.begin(), counts.end(), [](quint16 c) { return c == FullScale; }));

    signal.SetDarkInstrument(true);
    LightSources all;
    all.whiteLamp = all.led405 = all.led500 = true;
    signal.Render(all, 1000000, counts);
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](quint16 c) { return c == 0; }));

    signal.SetDarkInstrument(false);
    signal.SetSaturated(false);
    signal.Render(LightSources(), 1000, counts);
    EXPECT_LT(*std::max_element(counts.begin(), counts.end()), 200);
}
