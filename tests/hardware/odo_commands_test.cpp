// The optical dissolved-oxygen sensor's commands: the cap-coefficient record checked, converted
// and sent on the main channel, and the request/response exchange of its calibration commands.
#include "hardware/model/odo_protocol.h"
#include "tests/hardware/recording_interface.h"
#include "tests/support/log_capture.h"

using namespace HardwareTest;

namespace {

constexpr int kOdoSensor = 236;

// 16 coefficient bytes, the packed serial (month, year, serial) and the check byte that makes
// the sum of all 21 bytes 0, plus adjust.
QByteArray CapRecord(int month, int year, int serial, int adjust = 0)
{
    QByteArray bytes;
    for (int i = 0; i < 16; ++i)
        bytes.append(char(0x10 + i));
    // The month takes the top 4 bits, the year the next 8 and the serial the low 20. Nothing is
    // masked, so a serial above 1048575 would spill into the year.
    const quint32 packed = (quint32(month) << 28) | (quint32(year) << 20) | quint32(serial);
    // The packed number goes out with its highest byte first: 3, 21 and 100 give 0x31500064.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((packed >> shift) & 0xFF));
    quint8 sum = 0;
    for (char byte : bytes)
        sum = quint8(sum + quint8(byte));
    // The negated sum brings the total to 0 modulo 256. An adjust of 1 makes it 1 and so spoils
    // only the check byte.
    bytes.append(char(quint8(-sum + adjust)));
    return bytes;
}

QByteArray OdoBytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

} // namespace

// Attaches one sensor to a recording interface. What the sensor sends is read back from
// interface->calls, and the answers it will receive are queued beforehand in sensorReads.
class OdoCommandsTest : public HardwareFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        interface = std::make_unique<RecordingInterface>();
        sensor = interface->Attach(1, kOdoSensor);
    }
    void TearDown() override
    {
        // Releases the interface before the base fixture is torn down, the reverse of the order in
        // SetUp.
        interface.reset();
        HardwareFixture::TearDown();
    }

    std::unique_ptr<RecordingInterface> interface;
    VarnicSensor* sensor = nullptr;
};

TEST_F(OdoCommandsTest, CapRecordIsSentAsTextAfterItsCommandByte)
{
    // Serial bytes 0x31 0x50 0x00 0x64: month 3, year 21, serial 100.
    const QByteArray record = CapRecord(3, 21, 100);
    ASSERT_EQ(record.mid(16, 4), OdoBytes({0x31, 0x50, 0x00, 0x64}));
    // Starts at a value other than 0, so the check below proves that success writes the status.
    int status = 99;
    ASSERT_TRUE(sensor->WriteCapCoefficients(record, status));
    EXPECT_EQ(status, 0);
    ASSERT_EQ(interface->calls.size(), 2);
    EXPECT_EQ(interface->calls[0].bytes, OdoBytes({0x34}));
    EXPECT_EQ(interface->calls[0].channel, 1);
    EXPECT_EQ(interface->calls[1].channel, 1);
    // The serial is rewritten as nine characters: two digits for the year, one character for the
    // month and six digits for the serial. Month 3 becomes C, and with the 16 coefficients the
    // message is 25 bytes long.
    EXPECT_EQ(interface->calls[1].bytes, record.left(16) + QByteArray("21C000100"));

    // The same record as 42 hexadecimal characters, and month 0 written as the digit 0.
    interface->calls.clear();
    ASSERT_TRUE(sensor->WriteCapCoefficients(CapRecord(0, 5, 42).toHex(), status));
    ASSERT_EQ(interface->calls.size(), 2);
    EXPECT_EQ(interface->calls[1].bytes.mid(16), QByteArray("050000042"));
}

// Apart from the "sum 1" row, the full-length binary records carry a correct check byte, so it is
// the later range check that refuses them. The text with a G is also one character too long, but
// the bad digit is what gets reported. A serial of 1000000 still fits its 20 bits and fails only
// because the text has room for six digits.
TEST_F(OdoCommandsTest, FaultyRecordsAreRefusedWithTheirStatus)
{
    QByteArray badHex = CapRecord(3, 21, 100).toHex() + "0";
    ASSERT_EQ(badHex.size(), 43);
    badHex[7] = 'G';
    const struct {
        const char* label;
        QByteArray text;
        int status;
        const char* log;
    } cases[] = {
        {"hex with G", badHex, -3, "Invalid hex digits found."},
        {"20 bytes", CapRecord(3, 21, 100).left(20), -4,
         "Coefficient data must be 21 bytes: Attempted 20 bytes."},
        {"sum 1", CapRecord(3, 21, 100, 1), -5, "Invalid checksum in cap coefficients"},
        {"month 13", CapRecord(13, 21, 100), -6,
         "Serial number month or year is invalid in cap coefficients: m=13, y=21"},
        {"year 100", CapRecord(1, 100, 100), -6,
         "Serial number month or year is invalid in cap coefficients: m=1, y=100"},
        // Seven digits would not fit the record's nine characters.
        {"serial 1000000", CapRecord(1, 21, 1000000), -6,
         "Serial number is too large in cap coefficients: s=1000000"},
    };
    for (const auto& row : cases) {
        TestSupport::LogCapture log;
        int status = 0;
        EXPECT_FALSE(sensor->WriteCapCoefficients(row.text, status)) << row.label;
        EXPECT_EQ(status, row.status) << row.label;
        EXPECT_TRUE(log.Has(QLatin1String(row.log))) << row.label << ": " << log.Texts().join('|');
        // All checks must finish before the first write, so that a faulty record does not leave a
        // lone command byte at the sensor.
        EXPECT_TRUE(interface->calls.isEmpty()) << row.label << ": nothing is sent";
    }

    int status = 0;
    // The largest accepted values. Month 12 becomes M, so the letters are not a plain count from
    // A, which would give L.
    ASSERT_TRUE(sensor->WriteCapCoefficients(CapRecord(12, 99, 999999), status));
    EXPECT_EQ(interface->calls[1].bytes.mid(16), QByteArray("99M999999"));
    EXPECT_EQ(interface->calls[1].bytes.size(), 25);
}

// Status -2 means the sensor type does not take the record. Status -1 covers both a missing
// interface and a failed write.
TEST_F(OdoCommandsTest, OnlyTheOdoSensorsTakeARecordAndOnlyWithAnInterface)
{
    VarnicSensor* other = interface->Attach(2, 235);
    int status = 0;
    EXPECT_FALSE(other->WriteCapCoefficients(CapRecord(3, 21, 100), status));
    EXPECT_EQ(status, -2);

    VarnicSensor loose;
    loose.SetId(267);
    EXPECT_FALSE(loose.WriteCapCoefficients(CapRecord(3, 21, 100), status));
    EXPECT_EQ(status, -1);

    // The index counts from 0, so the second write fails. The failed attempt is recorded as well,
    // which makes two calls.
    interface->failingWrite = 1;
    EXPECT_FALSE(sensor->WriteCapCoefficients(CapRecord(3, 21, 100), status));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(interface->calls.size(), 2) << "the command byte went out alone";
}

TEST_F(OdoCommandsTest, CommandExchangeSendsHeaderAndDataThenReadsTheAnswer)
{
    quint8 data[3] = {7, 8, 9};
    interface->sensorReads = {OdoBytes({0, 0x30, 0x01})};
    // The header is 0x37, the data length and the command with its low byte first, so 0x0130 goes
    // out as 30 01. The answer begins with its own length followed by a code in the same byte
    // order.
    EXPECT_TRUE(sensor->ExecuteODOWriteCmd(0x0130, data, 3, nullptr));
    EXPECT_EQ(interface->Operations(), (QStringList{"WriteSensorData", "WriteSensorData",
                                                    "ReadSensorData"}));
    EXPECT_EQ(interface->calls[0].bytes, OdoBytes({0x37, 3, 0x30, 0x01}));
    EXPECT_EQ(interface->calls[1].bytes, OdoBytes({7, 8, 9}));

    // A read: no data goes out, the length byte is 0 and the answer is copied back.
    interface->calls.clear();
    quint8 answer[4] = {};
    int copied = -1;
    // The answer announces five bytes but the caller's buffer holds four. All five are read from
    // the sensor, four are copied, and the count reports what was copied.
    interface->sensorReads = {OdoBytes({5, 48, 0}), OdoBytes({1, 2, 3, 4, 5})};
    EXPECT_TRUE(sensor->ExecuteODOWriteCmd(48, answer, 4, &copied));
    EXPECT_EQ(interface->calls[0].bytes, OdoBytes({0x37, 0, 48, 0}));
    EXPECT_EQ(interface->Operations(), (QStringList{"WriteSensorData", "ReadSensorData",
                                                    "ReadSensorData"}));
    EXPECT_EQ(copied, 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(answer), 4), OdoBytes({1, 2, 3, 4}));
}

TEST_F(OdoCommandsTest, CommandExchangeRefusesWhatDoesNotFit)
{
    quint8 data[33] = {};
    EXPECT_FALSE(sensor->ExecuteODOWriteCmd(48, data, 33, nullptr));
    EXPECT_TRUE(interface->calls.isEmpty()) << "refused before anything is sent";

    // A header announcing 33 bytes is refused before the data read (the script has none).
    interface->sensorReads = {OdoBytes({33, 48, 0})};
    EXPECT_FALSE(sensor->ExecuteODOWriteCmd(48, nullptr, 0, nullptr));
    EXPECT_EQ(interface->Operations(), (QStringList{"WriteSensorData", "ReadSensorData"}));

    // The code in the answer must be 1 or repeat the command. 0x3001 has a low byte of 1 and shows
    // that both bytes are compared.
    const struct {
        int responseCode;
        bool accepted;
    } codes[] = {{1, true}, {48, true}, {49, false}, {0, false}, {0x3001, false}};
    for (const auto& row : codes) {
        // The length byte is 0, so no data read follows and one queued answer is enough for each
        // exchange.
        interface->sensorReads = {
            OdoBytes({0, row.responseCode & 0xFF, (row.responseCode >> 8) & 0xFF})};
        EXPECT_EQ(sensor->ExecuteODOWriteCmd(48, nullptr, 0, nullptr), row.accepted)
            << row.responseCode;
    }
    interface->sensorReads = {OdoBytes({0, 1, 0})};
    EXPECT_TRUE(sensor->ExecuteODOWriteCmd(0x1234, nullptr, 0, nullptr))
        << "1 is accepted for any command";

    // Without an interface the command fails at once instead of using a null pointer.
    VarnicSensor loose;
    EXPECT_FALSE(loose.ExecuteODOWriteCmd(48, nullptr, 0, nullptr));
}
