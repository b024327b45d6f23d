// The framing of the sensor-bus sample stream: packets of one channel's bytes behind a 0xC3
// signature, channel and length, split across bulk reads as the device pleases.
#pragma once

#include <QtGlobal>

namespace PelmorWire {

// Stream error codes a sample stream ends with.
enum StreamErrorCode {
    StreamOk = 0,
    StreamReadFailed = 1,
    StreamDeviceError = 2,
    StreamOverflow = 3,
    StreamBadFraming = 4,
};

constexpr quint8 StreamSignature = 0xC3;
constexpr quint8 DeviceFifoOverflowChannel = 0xF0;

// Where a parser puts each packet's payload.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual bool HasChannel(int channel) const = 0;
    // False when not every byte fitted; the bytes that fitted stay.
    virtual bool Append(int channel, const quint8* bytes, int count) = 0;
};

// Splits the stream into packets. State survives between calls so that a header or a payload
// may end in one read and go on in the next.
class StreamParser {
public:
    enum State { Payload = 0, LengthHigh = 1, LengthLow = 2, Channel = 3, Signature = 4 };

    void Reset();
    // Parses until the bytes are used up or the stream is found broken; returns the stream
    // error (0 while all is well). Logs the reason of an error.
    int Parse(const quint8* bytes, int size, StreamSink& sink);

    int CurrentState() const { return m_state; }
    quint8 CurrentChannel() const { return m_channel; }

private:
    int m_state = Signature;
    int m_remaining = 0;
    quint8 m_channel = 0;
};

} // namespace PelmorWire
