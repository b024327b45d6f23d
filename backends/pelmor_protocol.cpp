// Encoding and decoding of the sensor-bus command set's byte layouts.
#include "backends/pelmor_protocol.h"

#include "platform/little_endian.h"

#include <QtEndian>

#include <algorithm>

namespace PelmorWire {

QByteArray EncodeRequestHeader(const RequestHeader& header)
{
    QByteArray out(RequestHeaderSize, '\0');
    qToLittleEndian<quint16>(RequestMagic, out.data());
    qToLittleEndian<quint16>(header.sequence, out.data() + 2);
    out[4] = char(header.direction);
    out[5] = char(header.request);
    qToLittleEndian<quint16>(header.value, out.data() + 6);
    qToLittleEndian<quint16>(header.index, out.data() + 8);
    qToLittleEndian<quint16>(header.length, out.data() + 10);
    return out;
}

bool DecodeReplyHeader(const quint8* bytes, int size, ReplyHeader& header)
{
    if (!bytes || size < ReplyHeaderSize)
        return false;
    header.magic = qFromLittleEndian<quint16>(bytes);
    header.sequence = qFromLittleEndian<quint16>(bytes + 2);
    header.length = qFromLittleEndian<quint16>(bytes + 4);
    header.status = qFromLittleEndian<quint16>(bytes + 6);
    return true;
}

bool InReplyAccepted(const ReplyHeader& reply, int wanted)
{
    return reply.magic == ReplyMagic && reply.status == 0 && int(reply.length) <= wanted;
}

bool OutReplyAccepted(const ReplyHeader& reply)
{
    return reply.magic == ReplyMagic && reply.status == 0 && reply.length == 0;
}

bool SplitCommandPipes(quint8 first, quint8 second, quint8& inPipe, quint8& outPipe)
{
    if ((first & 0x80) == (second & 0x80))
        return false;
    inPipe = (first & 0x80) ? first : second;
    outPipe = (first & 0x80) ? second : first;
    return true;
}

QByteArray EncodeSetupSampling(quint16 period, quint16 sampleSize, bool sendReset,
                               bool periodInMs)
{
    QByteArray out(8, '\0');
    qToLittleEndian<quint16>(period, out.data());
    qToLittleEndian<quint16>(sampleSize, out.data() + 2);
    out[5] = char(sendReset ? 1 : 0);
    out[6] = char(periodInMs ? 1 : 0);
    return out;
}

bool DecodeSensorMemoryHeader(const quint8* bytes, int size, SensorMemoryHeader& header)
{
    if (!bytes || size < 8)
        return false;
    header.sensorId = qFromLittleEndian<quint16>(bytes);
    header.maxSize = qFromLittleEndian<quint16>(bytes + 2);
    header.size = qFromLittleEndian<quint16>(bytes + 4);
    header.extendedSize = qFromLittleEndian<quint16>(bytes + 6);
    return true;
}

bool SensorMemoryHeaderValid(const SensorMemoryHeader& header)
{
    constexpr int Largest = 8192;
    return header.sensorId >= 1 && header.sensorId <= 0x7000 && header.maxSize >= 4
           && header.maxSize <= Largest && header.size <= Largest
           && header.extendedSize <= Largest;
}

int SensorMemoryTotal(const SensorMemoryHeader& header)
{
    if (!SensorMemoryHeaderValid(header))
        return 0;
    return header.size + (header.extendedSize >= 4 ? header.extendedSize : 0);
}

QByteArray EncodeUtf16Path(const QString& path)
{
    QByteArray out;
    out.reserve(2 * (path.size() + 1));
    for (const QChar c : path)
        LittleEndian::Append<quint16>(out, c.unicode());
    out.append(2, '\0');
    return out;
}

QString DecodeRecordName(const quint8* record, int size)
{
    QString name;
    for (int offset = FileRecordPathOffset; offset + 1 < size; offset += 2) {
        const ushort unit = qFromLittleEndian<quint16>(record + offset);
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    return name;
}

QByteArray EncodeOpenRecord(const QString& path, quint32 mode, quint32 flags, quint32 create)
{
    QByteArray name = EncodeUtf16Path(path);
    constexpr int MaxName = FileRecordSize - FileRecordPathOffset;
    if (name.size() > MaxName) {
        name.truncate(MaxName);
        name[MaxName - 2] = '\0';
        name[MaxName - 1] = '\0';
    }
    QByteArray out(FileRecordPathOffset, '\0');
    qToLittleEndian<quint32>(mode, out.data());
    qToLittleEndian<quint32>(flags, out.data() + 4);
    qToLittleEndian<quint32>(create, out.data() + 16);
    out.append(name);
    return out;
}

quint16 NextFileSequence(quint16 current)
{
    return current == 0xFFFF ? 1 : quint16(current + 1);
}

bool DecodeStatus(const quint8* bytes, int size, int maxText, StatusAnswer& status)
{
    if (!bytes || size < 2)
        return false;
    status.major = bytes[0];
    status.minor = bytes[1];
    const int textSize = std::max(0, std::min(size - 2, maxText));
    status.text = QByteArray(reinterpret_cast<const char*>(bytes + 2), textSize);
    const int zero = status.text.indexOf('\0');
    if (zero >= 0)
        status.text.truncate(zero);
    return true;
}

} // namespace PelmorWire
