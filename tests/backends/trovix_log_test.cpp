// The handheld's log file decoder: run names, start and end times from the time records,
// points and coefficients of the selected sensor, raw blocks with their period, lengths cut at
// the end of the file, and records whose own fields do not fit.
#include "backends/trovix_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/trovix_log_records.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>

namespace TrovixLogTests {

using TestSupport::TrovixRecord;

QByteArray TrovixLe16(int v)
{
    return TestSupport::SdsU16(v);
}

QByteArray TrovixLe32(quint32 v)
{
    return TestSupport::SdsU32(v);
}

QByteArray F32(float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    return TrovixLe32(bits);
}

QByteArray Record(int tag, const QByteArray& body)
{
    return TrovixRecord(tag, body);
}

QByteArray Time6(quint32 seconds, int ms)
{
    return Record(2, TrovixLe32(seconds) + TrovixLe16(ms));
}

class Recorder : public TrovixLog::Sink {
public:
    void RunNamed(const QString& name) override { events << "name " + name; }
    void RunStarted(double start, double end) override
    {
        events << QStringLiteral("start %1 %2").arg(start, 0, 'f', 3).arg(end, 0, 'f', 3);
    }
    void SensorSelected(int id) override { events << QStringLiteral("sensor %1").arg(id); }
    void Point(int measurement, double time, double value) override
    {
        events << QStringLiteral("point %1 %2 %3").arg(measurement).arg(time).arg(value);
    }
    void CoefficientsRead(int measurement, const double* values, int count) override
    {
        QStringList numbers;
        for (int i = 0; i < count; ++i)
            numbers << QString::number(values[i]);
        events << QStringLiteral("coefficients %1 %2").arg(measurement).arg(numbers.join(','));
    }
    void RawSamples(const quint8* bytes, int count, double period) override
    {
        events << QStringLiteral("raw %1 %2 %3").arg(count).arg(period).arg(count ? bytes[0] : 0);
    }
    QStringList events;
};

} // namespace TrovixLogTests

using namespace TrovixLogTests;

TEST(TrovixLogTest, FileIdsCountFromOneWithinTwelveBits)
{
    EXPECT_EQ(TrovixLog::DatasheetFileId(0), 0x1001);
    EXPECT_EQ(TrovixLog::LogFileId(0), 0x2001);
    EXPECT_EQ(TrovixLog::LogFileId(4094), 0x2FFF);
    EXPECT_EQ(TrovixLog::LogFileId(4095), 0x2000);
}

TEST(TrovixLogTest, ARunDecodesInFileOrder)
{
    QByteArray body;
    body += Record(1, QByteArray("Pond\0junk", 9));
    body += Time6(1000, 250);
    body += Record(3, TrovixLe16(1001) + QByteArray(1, '\0'));
    body += Record(5, QByteArray(1, '\1') + TrovixLe16(1) + F32(21.5f) + TrovixLe16(2) + F32(-3.0f));
    body += Time6(1002, 750);
    body += Record(6, TrovixLe16(1) + TrovixLe32(0x00028000) + TrovixLe32(0xFFFF0000));
    body += Record(4, F32(0.5f));
    body += Record(0x8001, QByteArray("\x07\x01\x08\x01", 4));
    body += Record(0x77, QByteArray(3, 'x'));
    body += Time6(1010, 0);

    Recorder sink;
    const TrovixLog::DecodeResult result = TrovixLog::Decode(body, sink);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.overrun);
    EXPECT_EQ(result.runName, QStringLiteral("Pond"));
    EXPECT_EQ(sink.events,
              QStringList({"name Pond", "start 1000.250 1010.000", "sensor 1001", "point 1 0 21.5",
                           "point 2 0 -3", "coefficients 1 2.5,-1", "raw 4 0.5 7"}));
}

TEST(TrovixLogTest, EndTimesComeFromTheLastRecordOnlyWhenPlausible)
{
    const struct {
        QByteArray first;
        QByteArray last;
        QString start;
    } cases[] = {
        // A five-byte first record (tens of milliseconds) ends where it starts.
        {Record(2, TrovixLe32(500) + QByteArray(1, char(12))), Time6(900, 0), "start 500.120 500.120"},
        {Time6(500, 0), Time6(900, 500), "start 500.000 900.500"},
        // An end before the start, or too far after it, is not believed.
        {Time6(500, 0), Time6(400, 0), "start 500.000 500.000"},
        {Time6(500, 0), Time6(500 + 1000001, 0), "start 500.000 500.000"},
    };
    for (const auto& c : cases) {
        Recorder sink;
        TrovixLog::Decode(c.first + Record(9, TrovixLe16(0)) + c.last, sink);
        ASSERT_FALSE(sink.events.isEmpty());
        EXPECT_EQ(sink.events.first(), c.start);
    }
}

TEST(TrovixLogTest, ALengthPastTheEndIsCutAndTheRestStillDecodes)
{
    TestSupport::LogCapture log;
    QByteArray file = Time6(100, 0) + Record(3, TrovixLe16(7) + QByteArray(1, '\0'));
    // The raw block claims 100 bytes; 3 are there.
    file += TrovixLe16(0x8001) + TrovixLe32(100) + QByteArray("\x05\x06\x07", 3);
    Recorder sink;
    const TrovixLog::DecodeResult result = TrovixLog::Decode(file, sink);
    EXPECT_TRUE(result.overrun);
    EXPECT_TRUE(log.Has(QStringLiteral("RetrieveLoggedTrovixData: Block count too large.")));
    EXPECT_EQ(sink.events.last(), QStringLiteral("raw 3 0 5"));
}

TEST(TrovixLogTest, RecordsWhoseFieldsPassTheirLengthEndTheDecoding)
{
    const QByteArray cases[] = {
        Record(2, TrovixLe32(5)),              // a time record of four bytes
        Record(3, TrovixLe16(1001)),           // a sensor record without its third byte
        Record(4, TrovixLe16(0)),              // a period of two bytes
        Record(5, QByteArray()),         // points without their value kind
        Record(6, QByteArray(1, '\1')),  // coefficients without a whole measurement id
        Record(9, QByteArray(1, '\0')),  // a nine record of one byte
    };
    for (const QByteArray& bad : cases) {
        TestSupport::LogCapture log;
        Recorder sink;
        const QByteArray file = Time6(10, 0) + bad + Record(3, TrovixLe16(42) + QByteArray(1, '\0'));
        const TrovixLog::DecodeResult result = TrovixLog::Decode(file, sink);
        EXPECT_TRUE(result.overrun) << bad.toHex().constData();
        EXPECT_TRUE(log.Has(QStringLiteral("RetrieveLoggedTrovixData: Block count too large.")));
        // Nothing after the broken record is trusted.
        EXPECT_FALSE(sink.events.contains(QStringLiteral("sensor 42"))) << bad.toHex().constData();
    }
}

TEST(TrovixLogTest, PointRecordsTakeOnlyWholeValuesAndClampThem)
{
    QByteArray points = QByteArray(1, '\2') + TrovixLe16(3);
    const double huge = std::numeric_limits<double>::infinity();
    QByteArray bits(8, '\0');
    std::memcpy(bits.data(), &huge, 8);
    points += bits + TrovixLe16(4) + QByteArray(3, '\0'); // a second value cut short
    Recorder sink;
    TrovixLog::Decode(Record(3, TrovixLe16(1) + QByteArray(1, '\0')) + Record(5, points), sink);
    ASSERT_EQ(sink.events.size(), 2);
    EXPECT_EQ(sink.events[1],
              QStringLiteral("point 3 0 %1").arg(std::numeric_limits<double>::max()));
}

TEST(TrovixLogTest, AFileWithoutTimeRecordsNeverStartsARun)
{
    Recorder sink;
    const auto result = TrovixLog::Decode(Record(1, QByteArray("x\0", 2)), sink);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(sink.events, QStringList({"name x"}));
}
