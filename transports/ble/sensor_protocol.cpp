// Pure byte functions of the sensor protocol.
#include "transports/ble/sensor_protocol.h"

#include <cstdarg>

namespace SensorProtocol {
namespace {

std::uint16_t U16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

QString Format(const char* pattern, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
QString Format(const char* pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    QString text = QString::vasprintf(pattern, arguments);
    va_end(arguments);
    return text;
}

} // namespace

int ResponseDataLength(int packetLength)
{
    return packetLength >= 4 && packetLength <= 143 ? packetLength - 3 : 0;
}

int UsablePacketSize(int reported, bool* raised)
{
    const bool tooSmall = reported < MinimumPacketSize;
    if (raised)
        *raised = tooSmall;
    return tooSmall ? MinimumPacketSize : reported;
}

bool ParseConnectionInfo(const std::uint8_t* data, int length, ConnectionInfo& out)
{
    if (!data || length < 4)
        return false;
    ConnectionInfo info;
    info.connected = data[0] != 0;
    info.uniqueId =
        std::uint32_t(data[1]) | std::uint32_t(data[2]) << 8 | std::uint32_t(data[3]) << 16;
    info.longForm = length >= 10;
    if (info.longForm) {
        info.recvPacketSize = data[4];
        info.sendPacketSize = data[5];
        info.intervalMs = U16(data + 6) * 5 / 4;
        info.extra = U16(data + 8);
    }
    out = info;
    return true;
}

bool ParseFirmwareVersion(const std::uint8_t* data, int length, FirmwareVersion& out)
{
    if (!data || length < 2)
        return false;
    out.major = data[0];
    out.minor = data[1];
    int end = 2;
    while (end < length && data[end] != 0)
        ++end;
    out.text = QString::fromLatin1(reinterpret_cast<const char*>(data + 2), end - 2);
    return true;
}

QString DescribeCommand(int channelCode, const std::uint8_t* p, int n)
{
    if (!p || n < 1)
        return QString();
    const int channel = channelCode - 1;
    switch (p[0]) {
    case NoOp:
        return QStringLiteral("Sent NO-OP");
    case SetSamplePeriodCmd:
        if (n >= 7)
            return Format("Sent channel %d Set Sample Period: period=%dms, size=%d, "
                          "resetOnStart=%d, compressed=%d",
                          channel, int(U32(p + 1)), p[5], p[6] & 1, (p[6] >> 1) & 1);
        break;
    case SetSampleSizeCmd:
        if (n >= 3)
            return Format("Sent channel %d Set Sample Size %d", channel, U16(p + 1));
        break;
    case ReadDeviceName:
        return QStringLiteral("Sent Read Device Name command");
    case ReadOneSampleCmd:
        if (n >= 2)
            return Format("Sent channel %d Read One Sample: Size=%d", channel, p[1]);
        break;
    case StartSamplingCmd:
        return QStringLiteral("Sent Start Sampling command");
    case StopSamplingCmd:
        return QStringLiteral("Sent Stop Sampling command");
    case RequestSensorIdCmd:
        return QStringLiteral("Sent Request Sensor ID command");
    case DoFirmwareUpgradeCmd:
        if (n >= 5)
            return Format("Sent Do Firmware Upgrade command: addr=0x%05x", int(U32(p + 1)));
        break;
    case DisconnectRequest:
        return QStringLiteral("Sent Disconnect request command");
    case GetFirmwareVersionCmd:
        return QStringLiteral("Sent Get firmware version command");
    case WriteNvrCmd:
        if (n >= 2)
            return Format("Sent Write NVR command: tag=0x%02x", p[1]);
        break;
    case ReadNvrCmd:
        if (n >= 3)
            return Format("Sent Read NVR command: tag=0x%02x count=%d", p[1], p[2]);
        break;
    case DeleteNvrCmd:
        if (n >= 2)
            return Format("Sent Delete NVR command: tag=0x%02x", p[1]);
        break;
    case GetConnectionInfoCmd:
        return QStringLiteral("Get BLE connection info command");
    case SetTriggerModeCmd:
        if (n >= 9) {
            static const char* const modes[] = {"None", "Immediate", "PosEdge", "NegEdge"};
            const int mode = U16(p + 1);
            return Format("Set Trigger Mode command: mode=%s, level=%d, pre=%d, post=%d",
                          mode < 4 ? modes[mode] : "?", U16(p + 3), U16(p + 5), U16(p + 7));
        }
        break;
    case AccessoryExchange:
        return QStringLiteral("Sent Xfer SPI accessory command");
    default:
        break;
    }
    return Format("Unknown generic command 0x%02x for %d bytes", p[0], n);
}

QString DescribeResponseOrEvent(const std::uint8_t* p, int n)
{
    if (!p || n < 1)
        return QString();
    switch (p[0]) {
    case SensorIdEvent:
        if (n >= 3)
            return Format("Sensor ID: 0x%04x", U16(p + 1));
        break;
    case BatteryEvent:
        if (n >= 6)
            return Format("Battery Info: voltage=%dmV, percent=%d, charging=%d, low=%d, full=%d",
                          U16(p + 1), U16(p + 3), p[5] & 1, (p[5] >> 1) & 1, (p[5] >> 2) & 1);
        break;
    case BurstBeginEvent:
        if (n >= 5)
            return Format("Burst Begin: tstamp=%d", int(U32(p + 1)));
        break;
    case BurstEndEvent:
        return QStringLiteral("Burst End");
    case AccessoryDetectEvent:
        if (n >= 2)
            return Format("Accessory Detect %d", p[1]);
        break;
    case GenericResponse:
        if (n >= 3) {
            const int data = ResponseDataLength(n);
            switch (p[2]) {
            case GetFirmwareVersionCmd:
                if (data >= 2)
                    return Format("Recv Firmware version %d.%d", p[3], p[4]);
                break;
            case GetConnectionInfoCmd:
                if (data >= 4)
                    return Format("Recv BLE connection info: connected=%d, uid=%d", p[3] != 0,
                                  int(U32(p + 3) >> 8));
                break;
            default:
                break;
            }
            return Format("Generic response to cmd 0x%02x, size=%d, err=%d", p[2], data, p[1]);
        }
        break;
    default:
        break;
    }
    return Format("Unknown generic response 0x%02x for %d bytes", p[0], n);
}

} // namespace SensorProtocol
