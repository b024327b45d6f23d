// The Bluetooth LE sample path: 1,000,000 samples of a noisy sine, packed by the simulated
// sensor's delta encoder into 20- and 140-byte packets, decoded (a) by the decoder alone,
// (b) through a channel's stream state in order and with one packet in 32 swapped with its
// successor, and (c) through the stream with the back-end's 64-sample reads after each packet;
// beside a plain loop that widens the same encoded bytes. Each reports samples per second and
// the heap allocations per packet of its timed loop.
#include "platform/devices/ble_sample_encoder.h"
#include "transports/ble/sample_delta_decoder.h"
#include "transports/ble/sample_stream.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

std::atomic<long long> g_allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

constexpr int kSampleCount = 1000000;

struct PacketSet {
    std::vector<std::vector<std::uint8_t>> packets; // sequence byte, then payload
    std::size_t payloadBytes = 0;
};

std::vector<std::uint16_t> NoisySine()
{
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(kSampleCount));
    std::uint32_t noise = 12345;
    for (int i = 0; i < kSampleCount; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int jitter = int(noise >> 28) - 8;
        samples[std::size_t(i)] =
            std::uint16_t(32768 + int(12000.0 * std::sin(2.0 * M_PI * i / 500.0)) + jitter);
    }
    return samples;
}

const PacketSet& Packets(int packetSize)
{
    static PacketSet small;
    static PacketSet large;
    PacketSet& set = packetSize == 20 ? small : large;
    if (!set.packets.empty())
        return set;
    const std::vector<std::uint16_t> samples = NoisySine();
    Platform::SampleDeltaEncoder encoder;
    QByteArray encoded;
    encoder.Encode(samples.data(), int(samples.size()), encoded);
    const int room = packetSize - 1;
    for (int at = 0, sequence = 0; at < encoded.size(); at += room, ++sequence) {
        const int length = std::min(room, int(encoded.size()) - at);
        std::vector<std::uint8_t> packet(static_cast<std::size_t>(length + 1));
        packet[0] = std::uint8_t(sequence & 31);
        std::memcpy(packet.data() + 1, encoded.constData() + at, std::size_t(length));
        set.packets.push_back(std::move(packet));
    }
    set.payloadBytes = std::size_t(encoded.size());
    return set;
}

class NullAcks : public ISampleAckSink {
public:
    void SendSampleAck(int, std::uint8_t, std::uint32_t) override { ++count; }
    long long count = 0;
};

void Report(benchmark::State& state, long long allocations, std::size_t packets)
{
    state.SetItemsProcessed(state.iterations() * kSampleCount);
    state.counters["samples/s"] =
        benchmark::Counter(double(kSampleCount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs/packet"] =
        double(allocations) / double(std::max<std::size_t>(packets, 1) * state.iterations());
}

// The reference: every payload byte of the same packets widened into a 16-bit word.
void PlainLoop(benchmark::State& state)
{
    const PacketSet& set = Packets(int(state.range(0)));
    std::vector<std::uint16_t> out(set.payloadBytes);
    g_allocations = 0;
    for (auto _ : state) {
        std::uint16_t* write = out.data();
        for (const auto& packet : set.packets) {
            for (std::size_t i = 1; i < packet.size(); ++i)
                *write++ = std::uint16_t(packet[i] + 1);
        }
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, g_allocations, set.packets.size());
}

void DecoderAlone(benchmark::State& state)
{
    const PacketSet& set = Packets(int(state.range(0)));
    std::vector<std::uint8_t> out(set.payloadBytes * SampleDeltaDecoder::MaxOutputPerByte);
    SampleDeltaDecoder decoder;
    decoder.Configure(true, 0);
    g_allocations = 0;
    for (auto _ : state) {
        decoder.Reset();
        std::uint8_t* write = out.data();
        for (const auto& packet : set.packets)
            write += decoder.Decode(packet.data() + 1, int(packet.size()) - 1, write);
        if (write - out.data() != 2 * kSampleCount)
            state.SkipWithError("decoded sample count differs");
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, g_allocations, set.packets.size());
}

// Packets through the stream state; `reorder` swaps packet k with k + 1 once in every 32.
// `readEvery` drains in 64-sample reads after each packet (0: once at the end).
void ThroughChannel(benchmark::State& state, bool reorder, bool readAfterEachPacket)
{
    const PacketSet& set = Packets(int(state.range(0)));
    std::vector<const std::vector<std::uint8_t>*> order;
    for (const auto& packet : set.packets)
        order.push_back(&packet);
    if (reorder) {
        for (std::size_t k = 5; k + 1 < order.size(); k += 32)
            std::swap(order[k], order[k + 1]);
    }
    SampleChannel channel(0);
    channel.ConfigureCompression(true, 0);
    NullAcks acks;
    std::vector<std::uint8_t> read(2 * 64);
    std::vector<std::uint8_t> all(2 * std::size_t(kSampleCount));
    long long allocations = 0;
    bool warm = false;
    for (auto _ : state) {
        channel.Reset();
        const long long before = g_allocations;
        long long samples = 0;
        for (const auto* packet : order) {
            channel.HandlePacket(packet->data(), int(packet->size()), &acks);
            if (readAfterEachPacket) {
                int count = 0;
                do {
                    channel.ReadData(read.data(), int(read.size()), 2, count);
                    samples += count / 2;
                } while (count == int(read.size()));
            }
        }
        int count = 0;
        channel.ReadData(all.data(), int(all.size()), 2, count);
        samples += count / 2;
        if (samples != kSampleCount)
            state.SkipWithError("samples lost or added");
        if (warm)
            allocations += g_allocations - before;
        warm = true;
    }
    Report(state, allocations, order.size());
}

void ChannelInOrder(benchmark::State& state)
{
    ThroughChannel(state, false, false);
}

void ChannelReordered(benchmark::State& state)
{
    ThroughChannel(state, true, false);
}

void ChannelDrained(benchmark::State& state)
{
    ThroughChannel(state, true, true);
}

} // namespace

BENCHMARK(PlainLoop)->Arg(20)->Arg(140)->Unit(benchmark::kMillisecond);
BENCHMARK(DecoderAlone)->Arg(20)->Arg(140)->Unit(benchmark::kMillisecond);
BENCHMARK(ChannelInOrder)->Arg(20)->Arg(140)->Unit(benchmark::kMillisecond);
BENCHMARK(ChannelReordered)->Arg(20)->Arg(140)->Unit(benchmark::kMillisecond);
BENCHMARK(ChannelDrained)->Arg(20)->Arg(140)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
