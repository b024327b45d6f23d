// The spectrum corrections on small arrays: transmittance and absorbance with their limits,
// scan averaging, the boxcar, the analysis pixel and band, the band values and their time
// series, Savitzky-Golay smoothing of the band, and the black-body reference.
#include "backends/spectrum_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Wavelengths 400, 402, 404, ... nm.
std::vector<double> EvenWavelengths(int count, double first = 400.0, double step = 2.0)
{
    std::vector<double> wavelengths;
    for (int i = 0; i < count; ++i)
        wavelengths.push_back(first + step * i);
    return wavelengths;
}

// A pipeline over evenly spaced wavelengths with every pixel in the window and its black-body
// curve computed.
void Calibrate(ZSpectrumPipeline& pipeline, int pixels)
{
    pipeline.SetWavelengths(EvenWavelengths(pixels), 0, pixels - 1);
    pipeline.SetColorTemperature(ZSpectrumPipeline::DefaultColorTemperature);
}

void Feed(ZSpectrumPipeline& pipeline, const std::vector<double>& scan)
{
    pipeline.ScanTarget() = scan;
    pipeline.ProcessScan();
}

} // namespace

TEST(SpectrumCorrections, TransmittanceAndAbsorbanceFollowTheRatioWithinTheirLimits)
{
    struct Case {
        const char* what;
        double signal;
        double reference;
        double dark;
        double transmittance;
        double absorbance;
    };
    const Case cases[] = {
        {"ratio 1 is clamped to full transmittance", 60.0, 60.0, 10.0, 100.0, 0.0},
        {"ratio 0.5", 35.0, 60.0, 10.0, 50.0, -std::log10(0.5)},
        {"nothing above the dark is clamped to 0.1 %", 10.0, 60.0, 10.0, 0.1, 3.0},
        {"a reference equal to the dark divides by 1", 11.0, 10.0, 10.0, 100.0, 0.0},
        {"and a smaller signal over it is stretched", 10.6, 10.0, 10.0, 60.3, -std::log10(0.603)},
        {"the stretch about one half", 50.0, 60.0, 10.0, 80.9, -std::log10(0.809)},
    };
    const int pixels = int(std::size(cases));
    ZSpectrumPipeline pipeline;
    Calibrate(pipeline, pixels);
    std::vector<double> scan;
    for (const Case& c : cases) {
        scan.push_back(c.signal);
        pipeline.Reference().push_back(c.reference);
        pipeline.Dark().push_back(c.dark);
    }
    Feed(pipeline, scan);

    ASSERT_EQ(pipeline.Transmittance().size(), std::size_t(pixels));
    ASSERT_EQ(pipeline.Absorbance().size(), std::size_t(pixels));
    for (int i = 0; i < pixels; ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_DOUBLE_EQ(pipeline.DarkCorrected()[std::size_t(i)], cases[i].signal - cases[i].dark);
        EXPECT_NEAR(pipeline.Transmittance()[std::size_t(i)], cases[i].transmittance, 1e-9);
        EXPECT_NEAR(pipeline.Absorbance()[std::size_t(i)], cases[i].absorbance, 1e-9);
        EXPECT_FALSE(std::signbit(pipeline.Absorbance()[std::size_t(i)]));
        EXPECT_NEAR(pipeline.BlackBodyWeighted()[std::size_t(i)],
                    cases[i].transmittance / 100.0 * pipeline.BlackBody()[std::size_t(i)], 1e-12);
    }
}

TEST(SpectrumCorrections, CorrectionsWaitForCalibrationSpectraOfTheScansLength)
{
    ZSpectrumPipeline pipeline;
    Calibrate(pipeline, 4);
    Feed(pipeline, {5, 6, 7, 8});
    EXPECT_TRUE(pipeline.DarkCorrected().empty());
    EXPECT_TRUE(pipeline.Transmittance().empty());

    pipeline.Dark() = {1, 1, 1, 1};
    pipeline.Reference() = {9, 9, 9};
    Feed(pipeline, {5, 6, 7, 8});
    EXPECT_EQ(pipeline.DarkCorrected(), (std::vector<double>{4, 5, 6, 7}));
    EXPECT_TRUE(pipeline.Transmittance().empty()) << "a reference of another length";

    pipeline.Dark() = {1, 1, 1};
    Feed(pipeline, {5, 6, 7, 8});
    EXPECT_EQ(pipeline.DarkCorrected(), (std::vector<double>{4, 5, 6, 7}))
        << "a dark of another length leaves the last result";
}

TEST(SpectrumCorrections, ScansToAverageStayWithinOneAndTwentyFive)
{
    const std::pair<int, int> cases[] = {{30, 25}, {25, 25}, {4, 4}, {1, 1}, {0, 1}, {-3, 1}};
    for (const auto& [asked, stored] : cases) {
        ZSpectrumPipeline pipeline;
        pipeline.SetScansToAverage(asked);
        EXPECT_EQ(pipeline.ScansToAverage(), stored) << asked;
    }
}

TEST(SpectrumCorrections, AveragingFourScansGivesRunningMeansThenTheLastFour)
{
    ZSpectrumPipeline pipeline;
    pipeline.SetScansToAverage(4);
    const double expected[] = {1.0, 1.5, 2.0, 2.5, 3.5, 4.5, 5.5};
    for (int scan = 1; scan <= 7; ++scan) {
        Feed(pipeline, {double(scan), 10.0 * scan});
        ASSERT_EQ(pipeline.Averaged().size(), 2u);
        EXPECT_DOUBLE_EQ(pipeline.Averaged()[0], expected[scan - 1]) << "scan " << scan;
        EXPECT_DOUBLE_EQ(pipeline.Averaged()[1], 10.0 * expected[scan - 1]) << "scan " << scan;
    }

    // A new count starts the averaging afresh.
    pipeline.SetScansToAverage(2);
    Feed(pipeline, {20.0, 0.0});
    EXPECT_DOUBLE_EQ(pipeline.Averaged()[0], 20.0);
    Feed(pipeline, {30.0, 0.0});
    EXPECT_DOUBLE_EQ(pipeline.Averaged()[0], 25.0);
}

TEST(SpectrumCorrections, AveragingKeepsItsPlaceInTheRingOverALongRun)
{
    ZSpectrumPipeline pipeline;
    pipeline.SetScansToAverage(3);
    for (int scan = 1; scan <= 1000; ++scan)
        Feed(pipeline, {double(scan)});
    EXPECT_DOUBLE_EQ(pipeline.Averaged()[0], 999.0);
    EXPECT_LT(pipeline.ScanCounter(), 6);
}

TEST(SpectrumCorrections, BoxcarAveragesInnerPixelsAndLeavesTheEdges)
{
    std::vector<double> scratch;
    std::vector<double> values = {1, 2, 4, 8, 16, 32, 64};
    SpectrumMath::BoxcarSmooth(values, 1, scratch);
    const std::vector<double> expected = {1, 7.0 / 3, 14.0 / 3, 28.0 / 3, 56.0 / 3, 112.0 / 3, 64};
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-12) << i;

    values = {1, 2, 4, 8, 16, 32, 64};
    SpectrumMath::BoxcarSmooth(values, 3, scratch);
    EXPECT_DOUBLE_EQ(values[3], 127.0 / 7);
    EXPECT_EQ(values[2], 4.0);
    EXPECT_EQ(values[4], 16.0);

    const std::vector<double> untouched = {1, 2, 4, 8, 16, 32, 64};
    values = untouched;
    SpectrumMath::BoxcarSmooth(values, 4, scratch);
    EXPECT_EQ(values, untouched) << "a window wider than the scan";
    // A half-width from a damaged document, whose window no int could count.
    SpectrumMath::BoxcarSmooth(values, std::numeric_limits<int>::max(), scratch);
    EXPECT_EQ(values, untouched);
}

TEST(SpectrumCorrections, TheBoxcarActsOnEachScanBeforeAveraging)
{
    ZSpectrumPipeline pipeline;
    pipeline.SetBoxcarHalfWidth(1);
    pipeline.SetScansToAverage(2);
    Feed(pipeline, {0, 3, 0, 3, 0});
    Feed(pipeline, {3, 0, 3, 0, 3});
    EXPECT_EQ(pipeline.Averaged(), (std::vector<double>{1.5, 1.5, 1.5, 1.5, 1.5}));
}

TEST(SpectrumCorrections, AnalysisWavelengthTakesTheNearestPixelOfTheWindow)
{
    struct Case {
        double wavelength;
        bool accepted;
        int pixel;
    };
    const Case cases[] = {
        {403.0, true, 2}, // halfway: the higher pixel
        {402.9, true, 1}, {403.1, true, 2},  {400.0, true, 0},
        {408.0, true, 4}, {399.9, false, 3}, {408.1, false, 3},
    };
    for (const Case& c : cases) {
        ZSpectrumPipeline pipeline;
        pipeline.SetWavelengths(EvenWavelengths(5), 0, 4);
        ASSERT_TRUE(pipeline.SetAnalysisWavelength(406.0));
        EXPECT_EQ(pipeline.SetAnalysisWavelength(c.wavelength), c.accepted) << c.wavelength;
        EXPECT_EQ(pipeline.AnalysisPixel(), c.pixel) << c.wavelength;
        EXPECT_EQ(pipeline.AnalysisWavelength(), c.wavelength) << "stored also when refused";
    }

    ZSpectrumPipeline narrow;
    narrow.SetWavelengths(EvenWavelengths(5), 1, 3);
    EXPECT_FALSE(narrow.SetAnalysisWavelength(401.0));
    EXPECT_FALSE(narrow.SetAnalysisWavelength(407.0));
    EXPECT_TRUE(narrow.SetAnalysisWavelength(402.0));
    EXPECT_EQ(narrow.AnalysisPixel(), 1);

    ZSpectrumPipeline uncalibrated;
    EXPECT_FALSE(uncalibrated.SetAnalysisWavelength(500.0));
}

TEST(SpectrumCorrections, BandwidthGivesTheHalfBandAroundTheAnalysisPixel)
{
    const std::pair<double, int> cases[] = {
        {0.0, 0}, {3.0, 0}, {4.0, 1}, {4.00005, 1}, {5.0, 1}, {8.0, 2}, {9.0, 2},
    };
    for (const auto& [width, halfBand] : cases) {
        ZSpectrumPipeline pipeline;
        pipeline.SetWavelengths(EvenWavelengths(11), 0, 10);
        ASSERT_TRUE(pipeline.SetAnalysisWavelength(410.0));
        pipeline.SetBandwidth(width);
        EXPECT_EQ(pipeline.HalfBand(), halfBand) << width;
        EXPECT_EQ(pipeline.Bandwidth(), width);
    }

    ZSpectrumPipeline pipeline;
    pipeline.SetWavelengths(EvenWavelengths(11), 0, 10);
    ASSERT_TRUE(pipeline.SetAnalysisWavelength(410.0));
    pipeline.SetBandwidth(8.0);
    ASSERT_TRUE(pipeline.SetAnalysisWavelength(404.0));
    EXPECT_EQ(pipeline.HalfBand(), 2) << "a later analysis wavelength keeps the half-band";
}

TEST(SpectrumCorrections, BandValueIsTheMeanOverTheBandOrZeroOutsideTheSpectrum)
{
    ZSpectrumPipeline pipeline;
    pipeline.SetWavelengths(EvenWavelengths(11), 0, 10);
    const std::vector<double> spectrum = {0, 1, 2, 3, 4, 50, 6, 7, 8, 9, 10};
    ASSERT_TRUE(pipeline.SetAnalysisWavelength(406.0));
    EXPECT_EQ(pipeline.BandValue(spectrum), 3.0);
    pipeline.SetBandwidth(4.0);
    EXPECT_DOUBLE_EQ(pipeline.BandValue(spectrum), (2 + 3 + 4) / 3.0);

    ASSERT_TRUE(pipeline.SetAnalysisWavelength(418.0));
    pipeline.SetBandwidth(8.0);
    EXPECT_EQ(pipeline.HalfBand(), 2);
    EXPECT_EQ(pipeline.BandValue(spectrum), 0.0) << "the band crosses the last pixel";
    EXPECT_FALSE(pipeline.MakesTimeSeries());
    pipeline.SetBandwidth(4.0);
    EXPECT_DOUBLE_EQ(pipeline.BandValue(spectrum), 9.0);
    EXPECT_TRUE(pipeline.MakesTimeSeries());

    ASSERT_TRUE(pipeline.SetAnalysisWavelength(400.0));
    EXPECT_FALSE(pipeline.MakesTimeSeries()) << "analysis pixel 0";
}

TEST(SpectrumCorrections, SavitzkyGolaySmoothingOfTheBandNeedsASpanOfFive)
{
    ZSpectrumPipeline pipeline;
    pipeline.SetWavelengths(EvenWavelengths(21), 0, 20);
    ASSERT_TRUE(pipeline.SetAnalysisWavelength(420.0));
    std::vector<double> spike(21, 0.0);
    spike[10] = 9.0;

    EXPECT_TRUE(pipeline.SetSavitzkyGolaySpan(9));
    const double smoothed = pipeline.BandValue(spike);
    EXPECT_GT(smoothed, 0.0);
    EXPECT_LT(smoothed, 9.0);

    // Fourth-degree weights leave a quartic unchanged, also in a window shifted at the edge.
    std::vector<double> quartic;
    for (int i = 0; i < 21; ++i)
        quartic.push_back(0.01 * std::pow(i - 7.0, 4) - 0.5 * i + 3.0);
    pipeline.SetBandwidth(4.0);
    EXPECT_NEAR(pipeline.BandValue(quartic), (quartic[9] + quartic[10] + quartic[11]) / 3, 1e-7);
    ASSERT_TRUE(pipeline.SetAnalysisWavelength(402.0));
    pipeline.SetBandwidth(0.0);
    EXPECT_NEAR(pipeline.BandValue(quartic), quartic[1], 1e-7);
    ASSERT_TRUE(pipeline.SetAnalysisWavelength(420.0));

    EXPECT_FALSE(pipeline.SetSavitzkyGolaySpan(3));
    EXPECT_EQ(pipeline.SavitzkyGolaySpan(), 3);
    EXPECT_EQ(pipeline.BandValue(spike), 9.0) << "a refused span averages raw values";

    EXPECT_TRUE(pipeline.SetSavitzkyGolaySpan(0));
    EXPECT_EQ(pipeline.BandValue(spike), 9.0);
}

TEST(SpectrumCorrections, BandValuesFeedTheSeriesThatTheCalibrationAllows)
{
    ZSpectrumPipeline pipeline;
    Calibrate(pipeline, 5);
    ASSERT_TRUE(pipeline.SetAnalysisWavelength(404.0));
    SpectrumTimeSeries series;

    Feed(pipeline, {1, 2, 30, 4, 5});
    pipeline.AppendBandValues(0.0, series);
    EXPECT_EQ(series.raw, (std::vector<double>{0.0, 30.0}));
    EXPECT_TRUE(series.darkCorrected.empty());
    EXPECT_TRUE(series.absorbance.empty());

    pipeline.Dark() = {0, 0, 10, 0, 0};
    Feed(pipeline, {1, 2, 30, 4, 5});
    pipeline.AppendBandValues(0.5, series);
    EXPECT_EQ(series.raw, (std::vector<double>{0.0, 30.0, 0.5, 30.0}));
    EXPECT_EQ(series.darkCorrected, (std::vector<double>{0.5, 20.0}));
    EXPECT_TRUE(series.transmittance.empty());

    pipeline.Reference() = {1, 1, 50, 1, 1};
    Feed(pipeline, {1, 2, 30, 4, 5});
    pipeline.AppendBandValues(1.0, series);
    EXPECT_EQ(series.darkCorrected.size(), 4u);
    EXPECT_EQ(series.transmittance, (std::vector<double>{1.0, 50.0}));
    EXPECT_EQ(series.absorbance, (std::vector<double>{1.0, -std::log10(0.5)}));
    ASSERT_EQ(series.blackBody.size(), 2u);
    EXPECT_DOUBLE_EQ(series.blackBody[1], 0.5 * pipeline.BlackBody()[2]);

    series.Clear();
    EXPECT_TRUE(series.raw.empty() && series.blackBody.empty());
}

TEST(SpectrumCorrections, BlackBodyCurvePeaksNearOneAtWiensWavelength)
{
    for (int kelvin : {2500, 3100, 5800}) {
        std::vector<double> curve;
        const std::vector<double> wavelengths = EvenWavelengths(4000, 200.0, 1.0);
        SpectrumMath::BlackBodyCurve(wavelengths, kelvin, curve);
        ASSERT_EQ(curve.size(), wavelengths.size());
        const auto peak = std::max_element(curve.begin(), curve.end());
        const double peakWavelength = wavelengths[std::size_t(peak - curve.begin())];
        EXPECT_NEAR(peakWavelength, 2897.8e3 / kelvin, 1.0) << kelvin;
        EXPECT_NEAR(*peak, 1.0, 0.01) << kelvin;
    }
}

TEST(SpectrumCorrections, ColourTemperatureIsUsedAsAWholeNumber)
{
    ZSpectrumPipeline fractional;
    fractional.SetWavelengths(EvenWavelengths(50, 380.0, 10.0), 0, 49);
    fractional.SetColorTemperature(3100.7);
    EXPECT_EQ(fractional.ColorTemperature(), 3100);

    std::vector<double> whole;
    SpectrumMath::BlackBodyCurve(fractional.Wavelengths(), 3100, whole);
    EXPECT_EQ(fractional.BlackBody(), whole);

    // Planck's law at 500 nm with the instrument's constants.
    const double lambda = 0.5;
    const double expected = 37405.0 /
                            (std::pow(lambda, 5) * (std::exp(14388.0 / (lambda * 3100)) - 1)) /
                            (1.2879999936607836e-15 * std::pow(3100.0, 5));
    EXPECT_NEAR(whole[12], expected, 1e-12);
}

TEST(SpectrumCorrections, BlackBodyCurveIsZeroWhereItHasNoMeaning)
{
    std::vector<double> curve;
    SpectrumMath::BlackBodyCurve({-5.0, 0.0, 500.0}, 3100, curve);
    EXPECT_EQ(curve[0], 0.0);
    EXPECT_EQ(curve[1], 0.0);
    EXPECT_GT(curve[2], 0.0);
    SpectrumMath::BlackBodyCurve({500.0}, 0, curve);
    EXPECT_EQ(curve, (std::vector<double>{0.0}));
}
