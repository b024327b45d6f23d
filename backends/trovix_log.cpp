// Decoder of the handheld datalogger's log files.
#include "backends/trovix_log.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace TrovixLog {

namespace {

const char* const kTrovixOverrunLine = "RetrieveLoggedTrovixData: Block count too large.";

double TrovixClamp(double value)
{
    const double limit = std::numeric_limits<double>::max();
    if (std::isnan(value))
        return value;
    return std::clamp(value, -limit, limit);
}

// Reads fixed fields from one record body and notices when they would pass its end.
class TrovixBody {
public:
    TrovixBody(const quint8* bytes, int size) : m_bytes(bytes), m_size(size) {}
    bool Has(int count) const { return count >= 0 && m_offset + count <= m_size; }
    quint8 U8() { return m_bytes[m_offset++]; }
    quint16 U16()
    {
        const quint16 value = qFromLittleEndian<quint16>(m_bytes + m_offset);
        m_offset += 2;
        return value;
    }
    quint32 U32()
    {
        const quint32 value = qFromLittleEndian<quint32>(m_bytes + m_offset);
        m_offset += 4;
        return value;
    }
    qint32 S32() { return qint32(U32()); }
    float F32()
    {
        float value;
        const quint32 bits = U32();
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double F64()
    {
        double value;
        const quint64 bits = qFromLittleEndian<quint64>(m_bytes + m_offset);
        m_offset += 8;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const quint8* m_bytes;
    int m_size;
    int m_offset = 0;
};

// The end of a run from the file's last record, when that is a 6-byte time record lying
// 0 to MaxRunSeconds after the start.
double TrovixEndTime(const QByteArray& file, double start)
{
    if (file.size() < 10)
        return start;
    const auto* last = reinterpret_cast<const quint8*>(file.constData()) + file.size() - 10;
    if (qFromLittleEndian<quint16>(last) != Time || qFromLittleEndian<quint16>(last + 2) != 6)
        return start;
    const double end = double(qFromLittleEndian<quint32>(last + 4))
                       + double(qFromLittleEndian<quint16>(last + 8)) / 1000.0;
    const double span = end - start;
    return span >= 0.0 && span <= MaxRunSeconds ? end : start;
}

} // namespace

quint16 DatasheetFileId(int index)
{
    return quint16(0x1000 | ((index + 1) & 0xFFF));
}

quint16 LogFileId(int index)
{
    return quint16(0x2000 | ((index + 1) & 0xFFF));
}

DecodeResult Decode(const QByteArray& file, Sink& sink)
{
    DecodeResult result;
    const auto* bytes = reinterpret_cast<const quint8*>(file.constData());
    const int size = file.size();
    int offset = 0;
    double baseTime = 0.0;
    double pointTime = 0.0;
    double period = 0.0;

    while (offset + 4 <= size) {
        const quint16 tag = qFromLittleEndian<quint16>(bytes + offset);
        offset += 2;
        qint64 length = 0;
        if (tag & 0x8000) {
            if (offset + 4 > size) {
                qDebug().noquote() << kTrovixOverrunLine;
                result.overrun = true;
                break;
            }
            length = qFromLittleEndian<quint32>(bytes + offset);
            offset += 4;
        } else {
            length = qFromLittleEndian<quint16>(bytes + offset);
            offset += 2;
        }
        if (length > size - offset) {
            qDebug().noquote() << kTrovixOverrunLine;
            result.overrun = true;
            length = size - offset;
        }
        const quint8* start = bytes + offset;
        TrovixBody body(start, int(length));
        bool fits = true;

        switch (tag) {
        case RunName: {
            const auto* end = static_cast<const quint8*>(std::memchr(start, 0, size_t(length)));
            result.runName = QString::fromLatin1(reinterpret_cast<const char*>(start),
                                                 int(end ? end - start : length));
            sink.RunNamed(result.runName);
            offset += int(length);
            continue;
        }
        case Time: {
            const bool tens = length == 5;
            fits = body.Has(tens ? 5 : 6);
            if (!fits)
                break;
            const double seconds = body.U32();
            const double fraction = tens ? body.U8() / 100.0 : body.U16() / 1000.0;
            const double t = seconds + fraction;
            if (baseTime == 0.0 && !result.started) {
                const double end = tens ? t : TrovixEndTime(file, t);
                sink.RunStarted(t, end);
                result.started = true;
                baseTime = t;
            }
            pointTime = t - baseTime;
            offset += tens ? 5 : 6;
            continue;
        }
        case SelectSensor:
            fits = body.Has(3);
            if (fits) {
                sink.SensorSelected(body.U16());
                offset += 3;
                continue;
            }
            break;
        case SamplePeriod:
            fits = body.Has(4);
            if (fits) {
                period = body.F32();
                offset += 4;
                continue;
            }
            break;
        case Points: {
            fits = body.Has(1);
            if (!fits)
                break;
            const int kind = body.U8();
            const int valueSize = kind == 1 ? 4 : 8;
            const int count = int((length - 1) / (2 + valueSize));
            for (int i = 0; i < count; ++i) {
                const int measurementId = body.U16();
                const double value = kind == 1 ? double(body.F32()) : body.F64();
                sink.Point(measurementId, TrovixClamp(pointTime), TrovixClamp(value));
            }
            offset += 1 + count * (2 + valueSize);
            continue;
        }
        case Coefficients6:
        case Coefficients7:
        case Coefficients8: {
            fits = body.Has(2);
            if (!fits)
                break;
            const int measurementId = body.U16();
            const int count = std::min(int((length - 2) / 4), MaxCoefficients);
            double values[MaxCoefficients];
            for (int i = 0; i < count; ++i)
                values[i] = double(body.S32()) / 65536.0;
            sink.CoefficientsRead(measurementId, values, count);
            offset += 2 + 4 * count;
            continue;
        }
        case Ignored9:
            fits = body.Has(2);
            if (fits) {
                offset += 2;
                continue;
            }
            break;
        case RawSamples:
            sink.RawSamples(start, int(length), period);
            offset += int(length);
            continue;
        default:
            offset += int(length);
            continue;
        }
        // The record's own fields pass its end: nothing after it can be trusted.
        qDebug().noquote() << kTrovixOverrunLine;
        result.overrun = true;
        break;
    }
    return result;
}

} // namespace TrovixLog
