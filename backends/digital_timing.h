// The timing records digital adapters stream: photogate timer blocks (adapter 266), 3-byte edge
// records on a 3 us clock (2055) and 7-byte records on a 2 us clock (1128, 1129), decoded into
// port edges and count samples. Plain code over bytes; the digital adapter interface feeds it.
#pragma once

#include <QtGlobal>

#include <vector>

namespace DigitalTiming {

enum AdapterId { PhotogateTimer = 266, GateTimer = 2055, TwoPort = 1128, TwoPortConfigured = 1129 };

// Edge kinds handed to the timer logic.
constexpr int EdgeSet = 1;
constexpr int EdgeClear = 2;

struct Port {
    // The port's sensor counts instead of receiving edges.
    bool counting = false;
    // A sensor sits on the port's channel (only such ports deliver count samples).
    bool hasSensor = false;
    qint32 accumulator = 0;
    // Values per count sample.
    qint32 ratio = 0;
    qint32 collected = 0;
};

struct Adapter {
    int id = 0;
    double timeBase = 0.0;
    double lastSecond = 0.0;
    qint32 lastState = -1;
    qint32 recordsPerBlock = 0;
    qint32 blockSize = 0;
    std::vector<Port> ports;
    // The sensor on port 0 takes each 7-byte record's time word as its own raw sample.
    bool rawTimeToPort0 = false;

    // Back to the state of a fresh set-up; the ports' counting, ratio and sensors stay.
    void ResetDecoding();
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Edge(double time, quint32 value, int port, int kind) = 0;
    // A count sample: the low two bytes of the accumulator, little-endian.
    virtual void Count(int port, const quint8 sample[2]) = 0;
    virtual void RawTime(const quint8 word[4], bool immediate) = 0;
    // The photogate timer's clock overflowed.
    virtual void Overflow() = 0;
};

// Decodes what the bytes hold for the adapter; bytes of an unfinished block or record are
// dropped. False only for an adapter the decoder does not know.
bool Decode(Adapter& adapter, const quint8* bytes, int count, bool immediate, Sink& sink);

// Bytes per block of a photogate timer with the given counting ports.
constexpr int PhotogateBlockSize(int countingPorts)
{
    return 16 + countingPorts;
}

} // namespace DigitalTiming
