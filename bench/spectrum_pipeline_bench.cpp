// The spectrometer's correction pipeline per 3694-pixel spectrum as the acquisition thread runs
// it (boxcar smoothing, averaging over 4 scans, dark and reference corrections, transmittance,
// absorbance and the black-body weighting, then the Savitzky-Golay smoothed band values),
// beside a plain copy of the same buffers, both in spectra per second.
#include "backends/spectrum_pipeline.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int pixelCount = 3694;
constexpr int scansToAverage = 4;

// The maker's instrument: about 340 to 1020 nm over its pixels.
std::vector<double> Wavelengths()
{
    std::vector<double> wavelengths(pixelCount);
    for (int i = 0; i < pixelCount; ++i)
        wavelengths[std::size_t(i)] = 339.7 + 0.1906 * i - 1.5e-6 * i * i;
    return wavelengths;
}

// A broad lamp through a sample, in percent of full scale, a little different scan by scan.
std::vector<double> Scan(int index, double scale)
{
    std::vector<double> scan(pixelCount);
    for (int i = 0; i < pixelCount; ++i) {
        const double x = (i - 1700.0) / 900.0;
        scan[std::size_t(i)] = 2.0 + scale * std::exp(-x * x) + 0.05 * ((i * 7 + index * 13) % 11);
    }
    return scan;
}

void Spectra(benchmark::State& state)
{
    state.counters["spectra/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void CorrectionPipeline(benchmark::State& state)
{
    ZSpectrumPipeline pipeline;
    const std::vector<double> wavelengths = Wavelengths();
    pipeline.SetWavelengths(wavelengths, 210, 3200);
    pipeline.SetColorTemperature(3100);
    pipeline.SetScansToAverage(scansToAverage);
    pipeline.SetBoxcarHalfWidth(2);
    pipeline.SetSavitzkyGolaySpan(9);
    pipeline.SetAnalysisWavelength(500.0);
    pipeline.SetBandwidth(5.0);
    pipeline.Dark() = Scan(0, 0.0);
    pipeline.Reference() = Scan(1, 60.0);
    std::array<std::vector<double>, scansToAverage> scans;
    for (int i = 0; i < scansToAverage; ++i)
        scans[std::size_t(i)] = Scan(i + 2, 35.0);
    SpectrumTimeSeries series;
    series.Reserve(1);

    int next = 0;
    double time = 0.0;
    for (auto _ : state) {
        // The read: the instrument's values land in the scan's ring entry.
        pipeline.ScanTarget() = scans[std::size_t(next)];
        next = (next + 1) % scansToAverage;
        pipeline.ProcessScan();
        series.Clear();
        pipeline.AppendBandValues(time, series);
        time += 0.05;
        benchmark::DoNotOptimize(pipeline.BlackBodyWeighted().data());
        benchmark::DoNotOptimize(series.blackBody.data());
    }
    Spectra(state);
}

// The reference: the scan copied in and the five spectra the pipeline fills copied out,
// without any arithmetic.
void PlainCopy(benchmark::State& state)
{
    std::array<std::vector<double>, scansToAverage> scans;
    for (int i = 0; i < scansToAverage; ++i)
        scans[std::size_t(i)] = Scan(i + 2, 35.0);
    std::vector<double> target(pixelCount);
    std::array<std::vector<double>, 5> outputs;
    for (std::vector<double>& output : outputs)
        output.resize(pixelCount);

    int next = 0;
    for (auto _ : state) {
        std::memcpy(target.data(), scans[std::size_t(next)].data(), sizeof(double) * pixelCount);
        next = (next + 1) % scansToAverage;
        for (std::vector<double>& output : outputs)
            std::memcpy(output.data(), target.data(), sizeof(double) * pixelCount);
        benchmark::DoNotOptimize(outputs.back().data());
        benchmark::ClobberMemory();
    }
    Spectra(state);
}

} // namespace

BENCHMARK(CorrectionPipeline);
BENCHMARK(PlainCopy);
BENCHMARK_MAIN();
