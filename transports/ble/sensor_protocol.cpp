// Pure byte functions of the sensor protocol.
#include "transports/ble/sensor_protocol.h"

#include <QtEndian>
#include <cstdarg>

namespace SensorProtocol {
namespace {

QString Format(const char* pattern, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
QString Format(const char* pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    QString text = QString::vasprintf(pattern, arguments);
    va_end(arguments);
    return text;
}

// Each family's lines, or a null text when the packet is not one of the family's commands or
// is too short for its fields.

// Sampling and the channels' settings.
QString DescribeSamplingCommand(int channel, const std::uint8_t* p, int n)
{
    switch (p[0]) {
    case SetSamplePeriodCmd:
        if (n >= 7)
            return Format("Sent channel %d Set Sample Period: period=%dms, size=%d, "
                          "resetOnStart=%d, compressed=%d",
                          channel, int(qFromLittleEndian<quint32>(p + 1)), p[5], p[6] & 1,
                          (p[6] >> 1) & 1);
        break;
    case SetSampleSizeCmd:
        if (n >= 3)
            return Format("Sent channel %d Set Sample Size %d", channel,
                          qFromLittleEndian<quint16>(p + 1));
        break;
    case ReadOneSampleCmd:
        if (n >= 2)
            return Format("Sent channel %d Read One Sample: Size=%d", channel, p[1]);
        break;
    case StartSamplingCmd:
        return QStringLiteral("Sent Start Sampling command");
    case StopSamplingCmd:
        return QStringLiteral("Sent Stop Sampling command");
    case SetTriggerModeCmd:
        if (n >= 9) {
            static const char* const modes[] = {"None", "Immediate", "PosEdge", "NegEdge"};
            const int mode = qFromLittleEndian<quint16>(p + 1);
            return Format("Set Trigger Mode command: mode=%s, level=%d, pre=%d, post=%d",
                          mode < 4 ? modes[mode] : "?", qFromLittleEndian<quint16>(p + 3),
                          qFromLittleEndian<quint16>(p + 5), qFromLittleEndian<quint16>(p + 7));
        }
        break;
    default:
        break;
    }
    return QString();
}

// The device itself: identity, firmware, NVR, connection and the accessory ports.
QString DescribeDeviceCommand(const std::uint8_t* p, int n)
{
    switch (p[0]) {
    case NoOp:
        return QStringLiteral("Sent NO-OP");
    case ReadDeviceName:
        return QStringLiteral("Sent Read Device Name command");
    case RequestSensorIdCmd:
        return QStringLiteral("Sent Request Sensor ID command");
    case DoFirmwareUpgradeCmd:
        if (n >= 5)
            return Format("Sent Do Firmware Upgrade command: addr=0x%05x",
                          int(qFromLittleEndian<quint32>(p + 1)));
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
    case AccessoryExchange:
        return QStringLiteral("Sent Xfer SPI accessory command");
    case PelmorSpiCmd:
        if (n >= 2)
            return Format("Sent Xfer Pelmor SPI data command: rdCnt=%d, wrCount=%d", p[1], n - 2);
        break;
    default:
        break;
    }
    return QString();
}

// Burst transfers and the flash behind them.
QString DescribeBurstCommand(const std::uint8_t* p, int n)
{
    switch (p[0]) {
    case StartBurstCmd:
        if (n >= 5)
            return Format("Sent Start Burst Xfer command: rd=%d, total=%d, pktSize=%d", p[1],
                          qFromLittleEndian<quint16>(p + 2), p[4]);
        break;
    case BurstDataCmd:
        if (n >= 2)
            return Format("Sent Write Burst Data command: seq=%d, size=%d", p[1], n - 2);
        break;
    case BurstDoneCmd:
        if (n >= 5)
            return Format("Sent Burst Data Done command: missing=0x%08x",
                          qFromLittleEndian<quint32>(p + 1));
        break;
    case EraseFlashCmd:
        if (n >= 7)
            return Format("Sent Erase Flash command: addr=0x%05x, count=%d",
                          int(qFromLittleEndian<quint32>(p + 1)),
                          qFromLittleEndian<quint16>(p + 5));
        break;
    case XferBurstRamCmd:
        if (n >= 8)
            return Format("Sent Xfer Burst Ram command: loc=%d, rd=%d, addr=0x%05x, count=%d",
                          p[1] & 0x0F, (p[1] >> 7) & 1, int(qFromLittleEndian<quint32>(p + 2)),
                          qFromLittleEndian<quint16>(p + 6));
        break;
    default:
        break;
    }
    return QString();
}

// The sensor's own log and time synchronisation.
QString DescribeLogAndSyncCommand(const std::uint8_t* p, int n)
{
    switch (p[0]) {
    case LogStartCmd:
        return QStringLiteral("Sent Log Start command");
    case LogStopCmd:
        return QStringLiteral("Sent Log Stop command");
    case LogDeleteCmd:
        return QStringLiteral("Sent Log Delete command");
    case LogStatusCmd:
        return QStringLiteral("Sent Log Status command");
    case SyncStartScanCmd:
        return Format("Sent Sync Start Scan command: name=%s",
                      QByteArray(reinterpret_cast<const char*>(p + 1), n - 1).constData());
    case SyncStopScanCmd:
        return QStringLiteral("Sent Sync Stop Scan command");
    case SyncEventsCmd:
        return QStringLiteral("Sent Sync Events command");
    case SyncReadSystemTimestampCmd:
        return QStringLiteral("Sent Sync Read Sys Timestamp command");
    case SyncReadScanTimestampsCmd:
    case SyncReadScanTimestampsSecondCmd:
        return Format("Sent Sync Read Scan Timestamps (%d) command",
                      p[0] == SyncReadScanTimestampsCmd ? 0 : 1);
    default:
        break;
    }
    return QString();
}

// Faux-USB vendor requests.
QString DescribeFauxUsbCommand(const std::uint8_t* p, int n)
{
    switch (p[0]) {
    case FauxUsbSetupCmd:
        if (n >= 9)
            return Format("Sent faux USB SETUP command: Type=%02x Req=%02x Val=%04x Ind=%04x "
                          "Len=%04x",
                          p[1], p[2], qFromLittleEndian<quint16>(p + 3),
                          qFromLittleEndian<quint16>(p + 5), qFromLittleEndian<quint16>(p + 7));
        break;
    case FauxUsbOutCmd:
        // OUT pieces carry no number of their own: the trace shows the byte where IN data
        // packets carry theirs.
        return Format("Sent faux USB OUT command: seq=%d", n >= 2 ? p[1] : 0);
    case FauxUsbResendCmd: {
        QString line = QStringLiteral("Sent faux USB Resend command: sequences =");
        for (int i = 1; i < n; ++i)
            line += QStringLiteral(" %1").arg(p[i]);
        return line;
    }
    default:
        break;
    }
    return QString();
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
        info.intervalMs = qFromLittleEndian<quint16>(data + 6) * 5 / 4;
        info.extra = qFromLittleEndian<quint16>(data + 8);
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
    QString line = DescribeSamplingCommand(channelCode - 1, p, n);
    if (line.isNull())
        line = DescribeDeviceCommand(p, n);
    if (line.isNull())
        line = DescribeBurstCommand(p, n);
    if (line.isNull())
        line = DescribeLogAndSyncCommand(p, n);
    if (line.isNull())
        line = DescribeFauxUsbCommand(p, n);
    if (line.isNull())
        line = Format("Unknown generic command 0x%02x for %d bytes", p[0], n);
    return line;
}

QString DescribeResponseOrEvent(const std::uint8_t* p, int n)
{
    if (!p || n < 1)
        return QString();
    switch (p[0]) {
    case SensorIdEvent:
        if (n >= 3)
            return Format("Sensor ID: 0x%04x", qFromLittleEndian<quint16>(p + 1));
        break;
    case BatteryEvent:
        if (n >= 6)
            return Format("Battery Info: voltage=%dmV, percent=%d, charging=%d, low=%d, full=%d",
                          qFromLittleEndian<quint16>(p + 1), qFromLittleEndian<quint16>(p + 3),
                          p[5] & 1, (p[5] >> 1) & 1, (p[5] >> 2) & 1);
        break;
    case BurstBeginEvent:
        if (n >= 5)
            return Format("Burst Begin: tstamp=%d", int(qFromLittleEndian<quint32>(p + 1)));
        break;
    case BurstEndEvent:
        return QStringLiteral("Burst End");
    case AccessoryDetectEvent:
        if (n >= 2)
            return Format("Accessory Detect %d", p[1]);
        break;
    case BurstDataEvent:
        if (n >= 2)
            return Format("Recv burst data: index=%d, size=%d", p[1] & 31, n - 2);
        break;
    case BurstDoneEvent:
        if (n >= 7)
            return Format("Burst data done: mask=0x%08x, checksum=0x%04x",
                          qFromLittleEndian<quint32>(p + 1), qFromLittleEndian<quint16>(p + 5));
        break;
    case FauxUsbInEvent:
        if (n >= 2)
            return Format("Recv faux USB IN command: seq=%d", p[1]);
        break;
    case FauxUsbStatusEvent:
        if (n >= 4)
            return Format("Recv faux USB STATUS command: status=%d, actual=%d", p[1],
                          qFromLittleEndian<quint16>(p + 2));
        break;
    case GenericResponse:
        if (n >= 3) {
            const int data = ResponseDataLength(n);
            switch (p[2]) {
            case GetFirmwareVersionCmd:
                if (data >= 2)
                    return Format("Recv Firmware version %d.%d", p[3], p[4]);
                break;
            case SyncReadScanTimestampsCmd:
            case SyncReadScanTimestampsSecondCmd:
                return Format("Recv sync tstamp data: size=%d, err=%d", data, p[1]);
            case AccessoryExchange:
                return Format("Response to xfer spi accessory cmd, err=%d", p[1]);
            case GetConnectionInfoCmd:
                if (data >= 4)
                    return Format("Recv BLE connection info: connected=%d, uid=%d", p[3] != 0,
                                  int(qFromLittleEndian<quint32>(p + 3) >> 8));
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
