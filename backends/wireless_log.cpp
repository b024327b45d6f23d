// Walking a wireless sensor's log image.
#include "backends/wireless_log.h"

#include <QDebug>
#include <QString>
#include <QtEndian>

#include <algorithm>

namespace {

void WlogDebug(const char* what, int offset, int tag, int length)
{
    qDebug().noquote() << QString::asprintf("%s at addr %06x: tag=0x%02x, len=%d", what, offset,
                                            tag, length);
}

// Bytes a header block needs for its value.
int WlogNeeded(int tag)
{
    switch (tag) {
    case kLogTagVersion:
        return 1;
    case kLogTagStart:
        return 8;
    case kLogTagPeriod:
        return 5;
    case kLogTagStartOffset:
        return 4;
    default:
        return 0;
    }
}

} // namespace

WirelessLogWalk WalkWirelessLog(const QByteArray& image, int readLength, WirelessLogHandler& handler)
{
    const int end = std::clamp(readLength, 0, int(image.size()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.constData());
    int offset = 0;
    while (offset < end) {
        if (handler.Cancelled())
            return WirelessLogWalk::Cancelled;
        if (end - offset < 2) {
            WlogDebug("Cut block", offset, bytes[offset], 0);
            return WirelessLogWalk::Cut;
        }
        const int tag = bytes[offset];
        const int length = bytes[offset + 1] == 0 ? 256 : bytes[offset + 1];
        const std::uint8_t* payload = bytes + offset + 2;
        if (length > end - offset - 2) {
            WlogDebug("Cut block", offset, tag, length);
            return WirelessLogWalk::Cut;
        }
        if (length < WlogNeeded(tag)) {
            WlogDebug("Short block", offset, tag, length);
        } else if (tag >= kLogTagFirstChannel && tag <= kLogTagLastChannel) {
            if (!handler.OnSamples(tag - kLogTagFirstChannel, payload, length, offset))
                return WirelessLogWalk::Ended;
        } else {
            switch (tag) {
            case kLogTagVersion:
                handler.OnVersion(payload[0]);
                break;
            case kLogTagStart:
                handler.OnStartTime(qFromLittleEndian<quint64>(payload));
                break;
            case kLogTagStop:
                handler.OnStop();
                break;
            case kLogTagPeriod:
                handler.OnChannelPeriod(payload[0], qFromLittleEndian<quint32>(payload + 1));
                break;
            case kLogTagStartOffset:
                handler.OnStartOffset(qFromLittleEndian<quint32>(payload));
                break;
            default:
                WlogDebug("Unknown block", offset, tag, length);
                break;
            }
        }
        offset += 2 + length;
    }
    return WirelessLogWalk::Complete;
}
