// Arithmetic of the universal interfaces' sampling: the analog conversion sequence, the analog
// sample-period rules of Dalen and Enmor, the triggered-capture window of a sensor-bus sensor
// and the block stream's headers.
#pragma once

#include <QByteArray>

#include <functional>

namespace DalenRules {

// The value of an empty Dalen slot.
constexpr int EmptySlot = 22;
// The Dalen channel converted as a pair with channel 14 in the slot after it.
constexpr int PairedChannel = 11;
constexpr quint8 BlockMagic = 0xC3;

// Dalen: up to ten slots filled in the order 11, 12, 13, 8, 9, 10, 7, 4, 5, 6, each channel in a
// slot of the parity it may use (11 with 14 after it), cut before the first empty pair.
QByteArray DalenSequence(const std::function<bool(int channel)>& inUse);
// Enmor: the conversion channels 2-5 in use, in order.
QByteArray EnmorSequence(const std::function<bool(int channel)>& inUse);

struct AnalogTiming {
    double seconds = 0.0;
    int prescaler = 1;
    // Nanoseconds between consecutive slot pairs; 0 on Enmor.
    int intervalNs = 0;
};

// The period the converters can do for a request of x seconds; `up` rounds up where the rule
// rounds.
AnalogTiming DalenPeriod(double x, int pairCount, bool up);
AnalogTiming EnmorPeriod(double x, const QByteArray& sequence, bool up);

// Type, length and whether byte 0 holds the block magic, from a header's four bytes.
struct BlockHeader {
    bool valid = false;
    int type = 0;
    int length = 0;
    quint32 word = 0;
};
BlockHeader ParseHeader(const quint8 bytes[4]);
// The payload with its padding to whole 32-bit words.
inline int PaddedLength(int length)
{
    return (length + 3) & ~3;
}

} // namespace DalenRules
