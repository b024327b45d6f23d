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
        const float value = qFromLittleEndian<float>(m_bytes + m_offset);
        m_offset += 4;
        return value;
    }
    double F64()
    {
        const double value = qFromLittleEndian<double>(m_bytes + m_offset);
        m_offset += 8;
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

// Walks a log file record by record; the time and period records set what the later records
// are read against.
class TrovixDecoder {
public:
    TrovixDecoder(const QByteArray& file, Sink& sink)
        : m_file(file), m_bytes(reinterpret_cast<const quint8*>(file.constData())),
          m_size(file.size()), m_sink(sink)
    {
    }
    DecodeResult Run();

private:
    // Reads the tag and length at the offset and steps past them; a length running past the end
    // is cut to the bytes left. False when the length field itself does not fit.
    bool ReadHeader(quint16& tag, qint64& length);
    // Hands one record's body to the sink. The answer is the bytes it used, -1 when the
    // record's own fields pass its end.
    int DecodeBody(quint16 tag, const quint8* start, qint64 length);
    int DecodeTime(TrovixBody& body, qint64 length);
    int DecodePoints(TrovixBody& body, qint64 length);
    int DecodeCoefficients(TrovixBody& body, qint64 length);
    void NoteOverrun();

    const QByteArray& m_file;
    const quint8* m_bytes;
    int m_size;
    Sink& m_sink;
    DecodeResult m_result;
    int m_offset = 0;
    double m_baseTime = 0.0;
    double m_pointTime = 0.0;
    double m_period = 0.0;
};

DecodeResult TrovixDecoder::Run()
{
    while (m_offset + 4 <= m_size) {
        quint16 tag = 0;
        qint64 length = 0;
        if (!ReadHeader(tag, length))
            break;
        const int used = DecodeBody(tag, m_bytes + m_offset, length);
        if (used < 0) {
            // The record's own fields pass its end: nothing after it can be trusted.
            NoteOverrun();
            break;
        }
        m_offset += used;
    }
    return m_result;
}

void TrovixDecoder::NoteOverrun()
{
    qDebug().noquote() << kTrovixOverrunLine;
    m_result.overrun = true;
}

bool TrovixDecoder::ReadHeader(quint16& tag, qint64& length)
{
    tag = qFromLittleEndian<quint16>(m_bytes + m_offset);
    m_offset += 2;
    if (tag & 0x8000) {
        if (m_offset + 4 > m_size) {
            NoteOverrun();
            return false;
        }
        length = qFromLittleEndian<quint32>(m_bytes + m_offset);
        m_offset += 4;
    } else {
        length = qFromLittleEndian<quint16>(m_bytes + m_offset);
        m_offset += 2;
    }
    if (length > m_size - m_offset) {
        NoteOverrun();
        length = m_size - m_offset;
    }
    return true;
}

int TrovixDecoder::DecodeBody(quint16 tag, const quint8* start, qint64 length)
{
    TrovixBody body(start, int(length));
    switch (tag) {
    case RunName: {
        const auto* end = static_cast<const quint8*>(std::memchr(start, 0, size_t(length)));
        m_result.runName = QString::fromLatin1(reinterpret_cast<const char*>(start),
                                               int(end ? end - start : length));
        m_sink.RunNamed(m_result.runName);
        return int(length);
    }
    case Time:
        return DecodeTime(body, length);
    case SelectSensor:
        if (!body.Has(3))
            return -1;
        m_sink.SensorSelected(body.U16());
        return 3;
    case SamplePeriod:
        if (!body.Has(4))
            return -1;
        m_period = body.F32();
        return 4;
    case Points:
        return DecodePoints(body, length);
    case Coefficients6:
    case Coefficients7:
    case Coefficients8:
        return DecodeCoefficients(body, length);
    case Ignored9:
        return body.Has(2) ? 2 : -1;
    case RawSamples:
        m_sink.RawSamples(start, int(length), m_period);
        return int(length);
    default:
        return int(length);
    }
}

// Five bytes carry hundredths of a second, six thousandths. The first time record starts the
// run; every one sets the time of the points after it.
int TrovixDecoder::DecodeTime(TrovixBody& body, qint64 length)
{
    const bool tens = length == 5;
    if (!body.Has(tens ? 5 : 6))
        return -1;
    const double seconds = body.U32();
    const double fraction = tens ? body.U8() / 100.0 : body.U16() / 1000.0;
    const double t = seconds + fraction;
    if (m_baseTime == 0.0 && !m_result.started) {
        const double end = tens ? t : TrovixEndTime(m_file, t);
        m_sink.RunStarted(t, end);
        m_result.started = true;
        m_baseTime = t;
    }
    m_pointTime = t - m_baseTime;
    return tens ? 5 : 6;
}

// A kind byte (1: floats, else doubles), then as many (measurement id, value) pairs as fit.
int TrovixDecoder::DecodePoints(TrovixBody& body, qint64 length)
{
    if (!body.Has(1))
        return -1;
    const int kind = body.U8();
    const int valueSize = kind == 1 ? 4 : 8;
    const int count = int((length - 1) / (2 + valueSize));
    for (int i = 0; i < count; ++i) {
        const int measurementId = body.U16();
        const double value = kind == 1 ? double(body.F32()) : body.F64();
        m_sink.Point(measurementId, TrovixClamp(m_pointTime), TrovixClamp(value));
    }
    return 1 + count * (2 + valueSize);
}

// A measurement id, then 16.16 fixed-point coefficients, at most MaxCoefficients of them.
int TrovixDecoder::DecodeCoefficients(TrovixBody& body, qint64 length)
{
    if (!body.Has(2))
        return -1;
    const int measurementId = body.U16();
    const int count = std::min(int((length - 2) / 4), MaxCoefficients);
    double values[MaxCoefficients];
    for (int i = 0; i < count; ++i)
        values[i] = double(body.S32()) / 65536.0;
    m_sink.CoefficientsRead(measurementId, values, count);
    return 2 + 4 * count;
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
    return TrovixDecoder(file, sink).Run();
}

} // namespace TrovixLog
