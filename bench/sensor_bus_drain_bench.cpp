// The sensor-bus sample path at 1 MB/s: 50 ms of a four-channel stream of 2-byte samples
// split into packets, parsed into the channels' 262144-byte rings, drained 4096 bytes at a time
// until empty and converted by each channel's sensor, beside a plain copy of the same bytes.
// The "overflow" counter must stay 0: a poll every 50 ms keeps up with the stream.
#include "backends/pelmor_stream.h"
#include "bench/bench_support.h"
#include "foundation/ring_buffer.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDomDocument>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr int kRingBytes = 262144;
constexpr int kDrainBytes = 4096;
// 1 MB/s for 50 ms.
constexpr int kPayloadPerPoll = 50000;
constexpr int kPacketPayload = 500;

const char* const kDatasheet = R"(<Sensor ID="1001" DefaultRate="1000Hz">
  <Measurement ID="0" Type="RawDigital" DataSize="2"/>
</Sensor>)";

// The stream of one poll: packets of the four channels in turn.
std::vector<quint8> StreamOfOnePoll()
{
    std::vector<quint8> bytes;
    int sample = 0;
    for (int sent = 0; sent < kPayloadPerPoll; sent += kPacketPayload) {
        const int channel = (sent / kPacketPayload) % kChannels;
        bytes.push_back(0xC3);
        bytes.push_back(quint8(channel));
        bytes.push_back(quint8(kPacketPayload & 0xFF));
        bytes.push_back(quint8(kPacketPayload >> 8));
        for (int i = 0; i < kPacketPayload / 2; ++i, ++sample) {
            bytes.push_back(quint8(sample));
            bytes.push_back(quint8(sample >> 8));
        }
    }
    return bytes;
}

class RingSink : public PelmorWire::StreamSink {
public:
    RingSink()
    {
        for (int i = 0; i < kChannels; ++i)
            rings.push_back(std::make_unique<ZRingBuffer>(kRingBytes));
    }
    bool HasChannel(int channel) const override { return channel >= 0 && channel < kChannels; }
    bool Append(int channel, const quint8* bytes, int count) override
    {
        const bool fitted = rings[size_t(channel)]->Write(bytes, count);
        overflows += fitted ? 0 : 1;
        return fitted;
    }
    std::vector<std::unique_ptr<ZRingBuffer>> rings;
    long overflows = 0;
};

class PointCounter : public ZEventHandlerHost {
public:
    void OnNewData(Kestrom::IDataStreamProvider&, Kestrom::ZNewDataEventArgs& args)
    {
        received += args.count;
    }
    long received = 0;
};

void StreamParseRingsDrainAndConvert(benchmark::State& state)
{
    QDomDocument document;
    document.setContent(QString::fromLatin1(kDatasheet));
    std::vector<std::unique_ptr<VarnicSensor>> sensors;
    PointCounter counter;
    for (int i = 0; i < kChannels; ++i) {
        sensors.push_back(std::make_unique<VarnicSensor>());
        sensors.back()->LoadDatasheet(document.documentElement());
        for (VarnicMeasurement* measurement : sensors.back()->Measurements()) {
            measurement->GetMacro()->ConfigureOutput(16384, true);
            measurement->newData.AddDelegate(&counter, &PointCounter::OnNewData);
        }
        sensors.back()->PrepareSampling();
    }
    const std::vector<quint8> stream = StreamOfOnePoll();
    PelmorWire::StreamParser parser;
    RingSink sink;
    std::vector<quint8> drain(kDrainBytes);
    for (auto _ : state) {
        // The stream thread's reads of up to 4096 bytes.
        for (size_t offset = 0; offset < stream.size(); offset += 4096) {
            const int size = int(std::min<size_t>(4096, stream.size() - offset));
            parser.Parse(stream.data() + offset, size, sink);
        }
        // The poll: every channel drained until empty.
        for (int channel = 0; channel < kChannels; ++channel) {
            for (;;) {
                int read = 0;
                sink.rings[size_t(channel)]->Read(drain.data(), kDrainBytes, &read, 2);
                if (read == 0)
                    break;
                sensors[size_t(channel)]->ProcessRawData(drain.data(), read, false);
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * qint64(stream.size()));
    state.counters["overflow"] = double(sink.overflows);
    state.counters["points_per_poll"] = double(counter.received) / double(state.iterations());
}

// The reference: the same bytes copied once.
void PlainCopyOfTheStream(benchmark::State& state)
{
    const std::vector<quint8> stream = StreamOfOnePoll();
    std::vector<quint8> copy(stream.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), stream.data(), stream.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * qint64(stream.size()));
}

} // namespace

BENCHMARK(StreamParseRingsDrainAndConvert);
BENCHMARK(PlainCopyOfTheStream);
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return Bench::RunAll(argc, argv);
}
