// Spectrum decoding on the acquisition path: raw detector bytes of one 3840-pixel spectrum into
// percent of full scale in each encoding, beside a plain word-to-double conversion.
#include "backends/spectrometer_protocol.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int pixelCount = 3840;

std::vector<quint8> RawSpectrum()
{
    std::vector<quint8> bytes(2 * pixelCount + 10);
    for (int i = 0; i < pixelCount; ++i) {
        const int word = (i * 37) & 0xFFFF;
        bytes[std::size_t(2 * i)] = quint8(word);
        bytes[std::size_t(2 * i + 1)] = quint8(word >> 8);
    }
    return bytes;
}

void Decode(benchmark::State& state, SpectrometerWire::SpectrumEncoding encoding)
{
    const std::vector<quint8> raw = RawSpectrum();
    std::vector<double> values;
    for (auto _ : state) {
        SpectrometerWire::DecodeSpectrum(encoding, raw.data(), pixelCount, values);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * pixelCount);
}

void DecodeWords16(benchmark::State& state)
{
    Decode(state, SpectrometerWire::SpectrumEncoding::Words16);
}

void DecodeFlippedWords14(benchmark::State& state)
{
    Decode(state, SpectrometerWire::SpectrumEncoding::FlippedWords14);
}

void DecodeLowHighBlocks(benchmark::State& state)
{
    Decode(state, SpectrometerWire::SpectrumEncoding::LowHighBlocks);
}

// The reference: copy the words out and divide them by the scale, nothing else.
void PlainWordsToDoubles(benchmark::State& state)
{
    const std::vector<quint8> raw = RawSpectrum();
    std::vector<quint16> words(pixelCount);
    std::vector<double> values(pixelCount);
    for (auto _ : state) {
        std::memcpy(words.data(), raw.data(), 2 * pixelCount);
        for (int i = 0; i < pixelCount; ++i)
            values[std::size_t(i)] = words[std::size_t(i)] / 327.67;
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * pixelCount);
}

} // namespace

BENCHMARK(DecodeWords16);
BENCHMARK(DecodeFlippedWords14);
BENCHMARK(DecodeLowHighBlocks);
BENCHMARK(PlainWordsToDoubles);
BENCHMARK_MAIN();
