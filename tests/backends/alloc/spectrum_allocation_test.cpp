// The spectrum corrections run once per spectrum on the acquisition thread and must not touch
// the heap once their buffers exist. This program replaces the global allocator with a counting
// one, so it runs apart from the other back-end tests.
#include "backends/spectrum_pipeline.h"

#include "tests/support/alloc/counting_allocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using TestSupport::AllocationsDuring;

namespace {

std::vector<double> Spectrum(int pixels, double level, int seed)
{
    std::vector<double> values(std::size_t(pixels), 0.0);
    for (int i = 0; i < pixels; ++i)
        values[std::size_t(i)] = level * (1.0 + 0.5 * std::sin(i * 0.01)) + (i * 7 + seed) % 5;
    return values;
}

TEST(SpectrumAllocation, CountingAllocatorSeesHeapUse)
{
    EXPECT_GE(AllocationsDuring([] {
                  int* volatile kept = new int(1); // volatile: the pair may not be elided
                  delete kept;
              }),
              1);
}

TEST(SpectrumAllocation, CorrectionsOfASpectrumAllocateNothingOnceTheRingIsFull)
{
    constexpr int pixels = 3694;
    std::vector<double> wavelengths(std::size_t(pixels), 0.0);
    for (int i = 0; i < pixels; ++i)
        wavelengths[std::size_t(i)] = 340.0 + 0.19 * i;
    for (int scans : {1, 4}) {
        SCOPED_TRACE(scans);
        ZSpectrumPipeline pipeline;
        pipeline.SetWavelengths(wavelengths, 200, 3200);
        pipeline.SetColorTemperature(3100);
        pipeline.SetScansToAverage(scans);
        pipeline.SetBoxcarHalfWidth(3);
        ASSERT_TRUE(pipeline.SetSavitzkyGolaySpan(9));
        ASSERT_TRUE(pipeline.SetAnalysisWavelength(500.0));
        pipeline.SetBandwidth(4.0);
        pipeline.Dark() = Spectrum(pixels, 1.0, 0);
        pipeline.Reference() = Spectrum(pixels, 60.0, 1);
        const std::vector<double> read = Spectrum(pixels, 30.0, 2);
        SpectrumTimeSeries series;
        series.Reserve(1);
        const auto acquire = [&](int sample) {
            pipeline.ScanTarget() = read;
            pipeline.ProcessScan();
            series.Clear();
            pipeline.AppendBandValues(sample * 0.05, series);
        };
        // The first pass round the ring sizes every buffer.
        for (int sample = 0; sample < scans; ++sample)
            acquire(sample);

        const long allocations = AllocationsDuring([&] {
            for (int sample = scans; sample < scans + 50; ++sample)
                acquire(sample);
        });

        EXPECT_EQ(allocations, 0);
        ASSERT_EQ(series.transmittance.size(), 2u);
        EXPECT_GT(series.transmittance[1], 0.0);
        EXPECT_EQ(pipeline.Transmittance().size(), std::size_t(pixels));
    }
}

} // namespace
