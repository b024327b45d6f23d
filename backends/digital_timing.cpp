// Decoding of the digital adapters' timing records.
#include "backends/digital_timing.h"

#include <QtEndian>

namespace DigitalTiming {

namespace {

void TimingDeliverCount(Port& port, int index, Sink& sink)
{
    quint8 sample[2];
    qToLittleEndian<quint16>(quint16(port.accumulator & 0xFFFF), sample);
    sink.Count(index, sample);
    port.accumulator = 0;
    port.collected = 0;
}

// One value of a counting port; a sample once `ratio` values are in.
void TimingCollect(Port& port, int index, int value, Sink& sink)
{
    port.accumulator += value;
    ++port.collected;
    if (port.collected >= port.ratio)
        TimingDeliverCount(port, index, sink);
}

void TimingDecodePhotogate(Adapter& adapter, const quint8* bytes, int count, Sink& sink)
{
    if (adapter.ports.size() != 4 || adapter.blockSize <= 0 || count < adapter.blockSize)
        return;
    if (adapter.lastState == -1 && count > 0)
        adapter.lastState = bytes[0] & 0x0F;
    for (int offset = 0; count - offset >= adapter.blockSize; offset += adapter.blockSize) {
        const quint8* block = bytes + offset;
        int cursor = 1;
        for (int p = 0; p < 4; ++p) {
            Port& port = adapter.ports[size_t(p)];
            if (!port.counting)
                continue;
            if (cursor >= adapter.blockSize)
                break;
            const int value = block[cursor++];
            if (port.hasSensor)
                TimingCollect(port, p, value, sink);
        }
        for (int r = 0; r < adapter.recordsPerBlock && cursor + 3 <= adapter.blockSize; ++r) {
            const quint8 flags = block[cursor];
            const quint16 v = qFromLittleEndian<quint16>(block + cursor + 1);
            cursor += 3;
            if (flags & 0x20)
                sink.Overflow();
            if (flags & 0x10) {
                adapter.timeBase = v * 0.065536;
            } else if (flags & 0x02) {
                const int p = (flags >> 2) & 3;
                if (!adapter.ports[size_t(p)].counting)
                    sink.Edge(v / 1000000.0 + adapter.timeBase, 0, p,
                              (flags & 1) ? EdgeSet : EdgeClear);
            }
        }
    }
}

void TimingDecodeGate(Adapter& adapter, const quint8* bytes, int count, Sink& sink)
{
    if (count <= 2)
        return;
    if (adapter.lastState == -1)
        adapter.lastState = qFromLittleEndian<quint16>(bytes);
    for (int offset = 0; count - offset >= 3; offset += 3) {
        const quint8 flags = bytes[offset];
        const quint16 v = qFromLittleEndian<quint16>(bytes + offset + 1);
        if (flags & 0x10)
            adapter.timeBase += 0.196608;
        const int state = flags & 0x0F;
        const int changed = state ^ adapter.lastState;
        adapter.lastState = state;
        const double t = v * 0.000003 + adapter.timeBase;
        for (int p = 0; p < int(adapter.ports.size()) && p < 4; ++p) {
            if (!(changed & (1 << p)))
                continue;
            Port& port = adapter.ports[size_t(p)];
            const bool set = state & (1 << p);
            if (!port.counting)
                sink.Edge(t, 0, p, set ? EdgeSet : EdgeClear);
            else if (set)
                ++port.accumulator;
        }
        if (t - adapter.lastSecond >= 1.0) {
            adapter.lastSecond += 1.0;
            for (int p = 0; p < int(adapter.ports.size()); ++p) {
                Port& port = adapter.ports[size_t(p)];
                if (port.counting && port.hasSensor)
                    TimingDeliverCount(port, p, sink);
            }
        }
    }
}

void TimingDecodeTwoPort(Adapter& adapter, const quint8* bytes, int count, bool immediate,
                         Sink& sink)
{
    if (count <= 6)
        return;
    if (adapter.lastState == -1)
        adapter.lastState = bytes[4] & 3;
    for (int offset = 0; count - offset >= 7; offset += 7) {
        const quint8* record = bytes + offset;
        const double time = qFromLittleEndian<quint32>(record) / 500000.0;
        const int state = record[4];
        if (adapter.rawTimeToPort0) {
            sink.RawTime(record, immediate);
        } else {
            for (int p = 0; p < 2 && p < int(adapter.ports.size()); ++p) {
                const int bit = 1 << p;
                const int value = p == 0 ? record[6] : record[5];
                Port& port = adapter.ports[size_t(p)];
                if ((state & bit) != (adapter.lastState & bit) && !port.counting)
                    sink.Edge(time, quint32(value), p, (state & bit) ? EdgeClear : EdgeSet);
                if (port.counting && port.hasSensor)
                    TimingCollect(port, p, value, sink);
            }
        }
        adapter.lastState = state;
    }
}

} // namespace

void Adapter::ResetDecoding()
{
    lastState = -1;
    timeBase = 0.0;
    lastSecond = 0.0;
    for (Port& port : ports) {
        port.accumulator = 0;
        port.collected = 0;
    }
}

bool Decode(Adapter& adapter, const quint8* bytes, int count, bool immediate, Sink& sink)
{
    if (!bytes || count < 0)
        return false;
    switch (adapter.id) {
    case PhotogateTimer:
        TimingDecodePhotogate(adapter, bytes, count, sink);
        return true;
    case GateTimer:
        TimingDecodeGate(adapter, bytes, count, sink);
        return true;
    case TwoPort:
    case TwoPortConfigured:
        TimingDecodeTwoPort(adapter, bytes, count, immediate, sink);
        return true;
    default:
        return true;
    }
}

} // namespace DigitalTiming
