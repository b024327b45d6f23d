// The digital adapters' timing records decoded into edges and count samples: photogate timer
// blocks with counting ports and clock overflow, gate-timer edge records with their wrapping
// clock and per-second counts, and the two-port adapters' 7-byte records.
#include "backends/digital_timing.h"

#include <QStringList>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace DigitalTiming;

namespace DigitalTimingTests {

class Recorder : public Sink {
public:
    void Edge(double time, quint32 value, int port, int kind) override
    {
        events << QStringLiteral("edge p%1 k%2 v%3 t%4").arg(port).arg(kind).arg(value).arg(time, 0, 'f', 6);
    }
    void Count(int port, const quint8 sample[2]) override
    {
        events << QStringLiteral("count p%1 %2").arg(port).arg(qFromLittleEndian<quint16>(sample));
    }
    void RawTime(const quint8 word[4], bool immediate) override
    {
        events << QStringLiteral("raw %1 %2").arg(qFromLittleEndian<quint32>(word)).arg(immediate);
    }
    void Overflow() override { events << QStringLiteral("overflow"); }
    QStringList events;
};

Adapter Make(int id, int ports)
{
    Adapter adapter;
    adapter.id = id;
    adapter.ports.resize(size_t(ports));
    return adapter;
}

QByteArray Record3(int flags, int value)
{
    QByteArray out(3, '\0');
    out[0] = char(flags);
    qToLittleEndian<quint16>(quint16(value), out.data() + 1);
    return out;
}

QByteArray Record7(quint32 ticks, int state, int value1, int value0)
{
    QByteArray out(7, '\0');
    qToLittleEndian<quint32>(ticks, out.data());
    out[4] = char(state);
    out[5] = char(value1);
    out[6] = char(value0);
    return out;
}

const quint8* Data(const QByteArray& bytes)
{
    return reinterpret_cast<const quint8*>(bytes.constData());
}

} // namespace DigitalTimingTests

using namespace DigitalTimingTests;

TEST(DigitalTimingTest, PhotogateBlocksCarryCountingValuesThenFiveRecords)
{
    Adapter gate = Make(PhotogateTimer, 4);
    gate.recordsPerBlock = 5;
    for (int p : {1, 3}) {
        gate.ports[size_t(p)].counting = true;
        gate.ports[size_t(p)].hasSensor = true;
        gate.ports[size_t(p)].ratio = 1;
    }
    gate.blockSize = PhotogateBlockSize(2);
    ASSERT_EQ(gate.blockSize, 18);

    QByteArray block(1, char(0x05));
    block += QByteArray(1, char(7)) + QByteArray(1, char(9));
    block += Record3(0x10, 2);        // clock high part: 2 x 65.536 ms
    block += Record3(0x03, 1000);     // port 0 set at 1000 us
    block += Record3(0x02 | 4 | 0, 2000); // port 1 counts: no edge
    block += Record3(0x20, 0);        // overflow
    block += Record3(0x00, 0);        // nothing
    // 35 bytes: one whole block, the other 17 dropped.
    const QByteArray bytes = block + block.left(17);

    Recorder sink;
    ASSERT_TRUE(Decode(gate, Data(bytes), bytes.size(), false, sink));
    EXPECT_EQ(sink.events, QStringList({"count p1 7", "count p3 9", "edge p0 k1 v0 t0.132072",
                                        "overflow"}));
    EXPECT_EQ(gate.lastState, 5);
}

TEST(DigitalTimingTest, GateTimerEdgesFollowStateChangesOnAWrappingClock)
{
    Adapter gate = Make(GateTimer, 4);
    QByteArray bytes = Record3(0x00, 0);            // first state word 0
    bytes += Record3(0x10, 0) + Record3(0x10, 0); // two wraps: 0.393216 s
    bytes += Record3(0x01, 1000);                 // port 0 set
    bytes += Record3(0x00, 2000);                 // port 0 clear
    bytes += QByteArray(2, '\0');                 // a partial record is dropped
    Recorder sink;
    ASSERT_TRUE(Decode(gate, Data(bytes), bytes.size(), false, sink));
    EXPECT_EQ(sink.events, QStringList({"edge p0 k1 v0 t0.396216", "edge p0 k2 v0 t0.399216"}));
}

TEST(DigitalTimingTest, GateTimerCountingPortsDeliverOnceEveryWholeSecond)
{
    Adapter gate = Make(GateTimer, 4);
    for (int p : {0, 1}) {
        gate.ports[size_t(p)].counting = true;
        gate.ports[size_t(p)].hasSensor = true;
    }
    QByteArray bytes = Record3(0x00, 0);
    // Pulses on both ports, then the clock passes one second (six wraps of 0.196608 s).
    for (int i = 0; i < 3; ++i)
        bytes += Record3(0x03, 100) + Record3(0x00, 200);
    bytes += Record3(0x01, 300);
    for (int i = 0; i < 6; ++i)
        bytes += Record3(0x10, 0);
    Recorder sink;
    Decode(gate, Data(bytes), bytes.size(), false, sink);
    EXPECT_EQ(sink.events, QStringList({"count p0 4", "count p1 3"}));
    EXPECT_DOUBLE_EQ(gate.lastSecond, 1.0);
}

TEST(DigitalTimingTest, TwoPortRecordsGiveEdgesOnlyForChangedPorts)
{
    Adapter adapter = Make(TwoPortConfigured, 2);
    QByteArray bytes = Record7(0, 0, 0, 0) + Record7(500000, 1, 22, 11) +
                       Record7(750000, 3, 23, 12) + Record7(1000000, 0, 24, 13);
    Recorder sink;
    Decode(adapter, Data(bytes), bytes.size(), false, sink);
    EXPECT_EQ(sink.events, QStringList({"edge p0 k2 v11 t1.000000", "edge p1 k2 v23 t1.500000",
                                        "edge p0 k1 v13 t2.000000", "edge p1 k1 v24 t2.000000"}));
    EXPECT_EQ(adapter.lastState, 0);
}

TEST(DigitalTimingTest, TwoPortCountingAndRawTimeForms)
{
    Adapter counter = Make(TwoPort, 2);
    counter.ports[0].counting = true;
    counter.ports[0].hasSensor = true;
    counter.ports[0].ratio = 2;
    QByteArray bytes = Record7(0, 0, 0, 5) + Record7(1, 0, 0, 6) + Record7(2, 0, 0, 7);
    Recorder sink;
    Decode(counter, Data(bytes), bytes.size(), false, sink);
    EXPECT_EQ(sink.events, QStringList({"count p0 11"}));

    Adapter motion = Make(TwoPortConfigured, 2);
    motion.rawTimeToPort0 = true;
    sink.events.clear();
    bytes = Record7(1234, 1, 0, 0) + Record7(5678, 0, 0, 0);
    Decode(motion, Data(bytes), 13, true, sink);
    EXPECT_EQ(sink.events, QStringList({"raw 1234 1"}));
}

TEST(DigitalTimingTest, ShortInputsAndUnknownAdaptersDecodeNothing)
{
    Recorder sink;
    Adapter gate = Make(GateTimer, 4);
    EXPECT_TRUE(Decode(gate, Data(QByteArray(2, '\x0f')), 2, false, sink));
    EXPECT_EQ(gate.lastState, -1);
    Adapter photo = Make(PhotogateTimer, 2);
    photo.blockSize = 16;
    EXPECT_TRUE(Decode(photo, Data(QByteArray(32, '\x03')), 32, false, sink));
    Adapter other = Make(77, 2);
    EXPECT_TRUE(Decode(other, Data(QByteArray(32, '\x03')), 32, false, sink));
    EXPECT_FALSE(Decode(other, nullptr, 3, false, sink));
    EXPECT_TRUE(sink.events.isEmpty());
}
