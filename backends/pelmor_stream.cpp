// Packet parsing of the sensor-bus sample stream.
#include "backends/pelmor_stream.h"

#include <QDebug>
#include <algorithm>

namespace PelmorWire {

void StreamParser::Reset()
{
    m_state = Signature;
    m_remaining = 0;
    m_channel = 0;
}

int StreamParser::Parse(const quint8* bytes, int size, StreamSink& sink)
{
    int at = 0;
    while (at < size) {
        switch (m_state) {
        case Signature:
            m_state = Channel;
            if (bytes[at++] != StreamSignature) {
                qDebug().noquote() << "Bad Pelmor stream channel signature";
                return StreamBadFraming;
            }
            break;
        case Channel:
            m_channel = bytes[at++];
            m_state = LengthLow;
            if (m_channel == DeviceFifoOverflowChannel) {
                qDebug().noquote() << "Pelmor Hardware FIFO overflow";
                return StreamDeviceError;
            }
            if (!sink.HasChannel(m_channel)) {
                qDebug().noquote() << "Bad Pelmor stream channel number";
                return StreamBadFraming;
            }
            break;
        case LengthLow:
            m_remaining = bytes[at++];
            m_state = LengthHigh;
            break;
        case LengthHigh:
            m_remaining += 256 * bytes[at++];
            m_state = Payload;
            if (m_remaining == 0)
                m_state = Signature;
            break;
        default: {
            const int n = std::min(m_remaining, size - at);
            const bool fitted = sink.Append(m_channel, bytes + at, n);
            m_remaining -= n;
            at += n;
            if (m_remaining == 0)
                m_state = Signature;
            if (!fitted) {
                qDebug().noquote() << "Pelmor stream fifo overflow";
                return StreamOverflow;
            }
            break;
        }
        }
    }
    return StreamOk;
}

} // namespace PelmorWire
