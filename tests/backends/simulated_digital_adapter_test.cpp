// The simulated digital adapters' records read back by the program's own timing decoder: each
// scripted port edge arrives once, on its port, at its time within one clock tick and with the
// edge kind of the adapter's format, across clock wraps and reads that split the stream.
#include "backends/digital_timing.h"
#include "platform/devices/simulated_digital_adapter.h"

#include <gtest/gtest.h>

#include <vector>

using Platform::SimulatedDigitalAdapter;

namespace {

struct SimAdapterSeenEdge {
    double time;
    int port;
    int kind;
};

class SimAdapterSink : public DigitalTiming::Sink {
public:
    void Edge(double time, quint32, int port, int kind) override
    {
        edges.push_back({time, port, kind});
    }
    void Count(int port, const quint8 sample[2]) override
    {
        counts.push_back({port, sample[0] | (sample[1] << 8)});
    }
    void RawTime(const quint8*, bool) override {}
    void Overflow() override { ++overflows; }

    std::vector<SimAdapterSeenEdge> edges;
    std::vector<std::pair<int, int>> counts;
    int overflows = 0;
};

DigitalTiming::Adapter SimAdapterDecoding(int id, int countingMask = 0)
{
    DigitalTiming::Adapter adapter;
    adapter.id = id;
    adapter.ports.resize(size_t(SimulatedDigitalAdapter::PortCountOf(id)));
    int counting = 0;
    for (size_t p = 0; p < adapter.ports.size(); ++p) {
        adapter.ports[p].counting = (countingMask >> p) & 1;
        adapter.ports[p].hasSensor = adapter.ports[p].counting;
        counting += adapter.ports[p].counting ? 1 : 0;
    }
    if (id == 266) {
        adapter.recordsPerBlock = 5;
        adapter.blockSize = DigitalTiming::PhotogateBlockSize(counting);
    } else if (id == 1129) {
        adapter.recordsPerBlock = 1;
        adapter.blockSize = 7;
    }
    return adapter;
}

} // namespace

TEST(SimulatedDigitalAdapter, ScriptedEdgesDecodeOnTheirPortsAtTheirTimes)
{
    const struct {
        int id;
        double tick;
        // Edge kind of a port going high (the two-port adapters report the opposite).
        int rising;
    } adapters[] = {
        {266, 1e-6, DigitalTiming::EdgeSet},
        {2055, 3e-6, DigitalTiming::EdgeSet},
        {1128, 2e-6, DigitalTiming::EdgeClear},
        {1129, 2e-6, DigitalTiming::EdgeClear},
    };
    // Gate blocked and unblocked on port 0, then port 1, past the 65.536 ms and 196.608 ms
    // clock wraps and beyond a second.
    const std::vector<SimulatedDigitalAdapter::Edge> script = {
        {10000, 0, true},    {12345, 0, false},   {70001, 1, true},
        {250000, 1, false},  {250003, 0, true},   {1300007, 0, false},
    };
    for (const auto& a : adapters) {
        SCOPED_TRACE(a.id);
        SimulatedDigitalAdapter device(a.id);
        for (const auto& edge : script)
            device.ScriptEdge(edge.us, edge.port, edge.high);
        device.Restart();
        DigitalTiming::Adapter decoding = SimAdapterDecoding(a.id);
        SimAdapterSink sink;
        // Read the stream in several pieces, as the host polls it.
        for (std::int64_t now : {0, 11000, 200000, 250003, 2000000}) {
            const QByteArray bytes = device.RecordsUntil(now);
            EXPECT_EQ(bytes.size() % device.RecordSize(), 0);
            ASSERT_TRUE(DigitalTiming::Decode(decoding,
                                              reinterpret_cast<const quint8*>(bytes.constData()),
                                              int(bytes.size()), false, sink));
        }
        ASSERT_EQ(sink.edges.size(), script.size());
        for (size_t i = 0; i < script.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sink.edges[i].port, script[i].port);
            EXPECT_NEAR(sink.edges[i].time, script[i].us / 1e6, a.tick);
            EXPECT_LE(sink.edges[i].time, script[i].us / 1e6 + 1e-9);
            const int falling = a.rising == DigitalTiming::EdgeSet ? DigitalTiming::EdgeClear
                                                                   : DigitalTiming::EdgeSet;
            EXPECT_EQ(sink.edges[i].kind, script[i].high ? a.rising : falling);
        }
        EXPECT_EQ(sink.overflows, 0);
    }
}

TEST(SimulatedDigitalAdapter, StartingHighAndRestartingReplayTheSameEdges)
{
    SimulatedDigitalAdapter device(2055);
    device.SetInitialState(0b0101);
    device.ScriptEdge(5000, 2, false);
    device.ScriptEdge(3000, 0, false);
    for (int round = 0; round < 2; ++round) {
        device.Restart();
        DigitalTiming::Adapter decoding = SimAdapterDecoding(2055);
        SimAdapterSink sink;
        const QByteArray bytes = device.RecordsUntil(10000);
        DigitalTiming::Decode(decoding, reinterpret_cast<const quint8*>(bytes.constData()),
                              int(bytes.size()), false, sink);
        ASSERT_EQ(sink.edges.size(), 2u);
        // Kept in time order whatever order they were scripted in; no edge for the start levels.
        EXPECT_EQ(sink.edges[0].port, 0);
        EXPECT_EQ(sink.edges[1].port, 2);
        EXPECT_EQ(sink.edges[1].kind, DigitalTiming::EdgeClear);
        EXPECT_TRUE(device.RecordsUntil(20000).isEmpty());
    }
}

TEST(SimulatedDigitalAdapter, GateTimerCountingPortCountsRisingEdgesEachSecond)
{
    SimulatedDigitalAdapter device(2055);
    // Three pulses in the first second and one in the second.
    for (std::int64_t start : {100000, 400000, 700000, 1500000}) {
        device.ScriptEdge(start, 1, true);
        device.ScriptEdge(start + 1000, 1, false);
    }
    device.Restart();
    DigitalTiming::Adapter decoding = SimAdapterDecoding(2055, 0b0010);
    SimAdapterSink sink;
    const QByteArray bytes = device.RecordsUntil(2200000);
    DigitalTiming::Decode(decoding, reinterpret_cast<const quint8*>(bytes.constData()),
                          int(bytes.size()), false, sink);
    EXPECT_TRUE(sink.edges.empty());
    const std::vector<std::pair<int, int>> expected = {{1, 3}, {1, 1}};
    EXPECT_EQ(sink.counts, expected);
}

TEST(SimulatedDigitalAdapter, PhotogateBlocksCarryOneByteForEachCountingPort)
{
    SimulatedDigitalAdapter device(266);
    device.SetCountingPorts(0b1010);
    EXPECT_EQ(device.RecordSize(), 18);
    device.ScriptEdge(1000, 0, true);
    device.ScriptEdge(2000, 2, true);
    device.Restart();
    DigitalTiming::Adapter decoding = SimAdapterDecoding(266, 0b1010);
    SimAdapterSink sink;
    const QByteArray bytes = device.RecordsUntil(3000);
    ASSERT_EQ(bytes.size(), 18);
    DigitalTiming::Decode(decoding, reinterpret_cast<const quint8*>(bytes.constData()),
                          int(bytes.size()), false, sink);
    ASSERT_EQ(sink.edges.size(), 2u);
    EXPECT_EQ(sink.edges[1].port, 2);
    EXPECT_DOUBLE_EQ(sink.edges[1].time, 0.002);
}
