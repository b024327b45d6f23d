// Calibration records of a wireless sensor's storage: user records written within the channel's
// 108 bytes and walked back with their checks, factory groups with their rejection.
#include "backends/wireless_storage.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// Encodes to 18 bytes: type 1, the id, then x1, y1, x2 and y2 as four-byte floats.
UserCalibrationRecord TwoPoint(int id, float x1, float y1, float x2, float y2)
{
    UserCalibrationRecord record;
    record.type = UserCalibrationRecord::TwoPoint;
    record.measurementId = id;
    record.x1 = x1;
    record.y1 = y1;
    record.x2 = x2;
    record.y2 = y2;
    return record;
}

// Encodes to 6 bytes: type 2, the id and one float.
UserCalibrationRecord Offset(int id, float offset)
{
    UserCalibrationRecord record;
    record.type = UserCalibrationRecord::ZeroOffset;
    record.measurementId = id;
    record.offset = offset;
    return record;
}

// Copies each float's bytes as the host holds them, so the expected images rely on the host
// sharing the record format's float layout.
QByteArray Floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float value : values) {
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        out.append(bytes, 4);
    }
    return out;
}

TEST(WirelessStorage, UserRecordsRoundTripInTheirByteLayout)
{
    const QByteArray image = EncodeUserCalibration({TwoPoint(3, 0.5f, 1, 2.5f, 4), Offset(7, -1.25f)});
    EXPECT_EQ(image, QByteArray("\x01\x03", 2) + Floats({0.5f, 1, 2.5f, 4}) + QByteArray("\x02\x07", 2)
                         + Floats({-1.25f}));
    std::vector<UserCalibrationRecord> read;
    // The callback receives records in stored order and returns true to let the walk go on.
    EXPECT_EQ(DecodeUserCalibration(image, 0, [&](const UserCalibrationRecord& r) {
                  read.push_back(r);
                  return true;
              }),
              UserCalibrationWalk::Complete);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].measurementId, 3);
    EXPECT_FLOAT_EQ(read[0].x2, 2.5f);
    EXPECT_FLOAT_EQ(read[0].y2, 4.0f);
    EXPECT_EQ(read[1].type, UserCalibrationRecord::ZeroOffset);
    EXPECT_FLOAT_EQ(read[1].offset, -1.25f);
    EXPECT_TRUE(EncodeUserCalibration({}).isEmpty());
}

TEST(WirelessStorage, OnlyRecordsThatFitIn108BytesAreWritten)
{
    // 17 zero offsets take 102 bytes, one more 108; a two-point record at 102 or 106 would pass.
    std::vector<UserCalibrationRecord> records;
    for (int i = 0; i < 17; ++i)
        records.push_back(Offset(i, float(i)));
    // At 102 bytes this 18-byte record would reach 120, so it is left out. The writer then goes on
    // to the next record instead of stopping: offset 41 fills the image to exactly 108, and offset
    // 42 no longer fits.
    records.push_back(TwoPoint(40, 0, 0, 1, 1));
    records.push_back(Offset(41, 1));
    records.push_back(Offset(42, 2));
    const QByteArray image = EncodeUserCalibration(records);
    EXPECT_EQ(image.size(), 108);
    std::vector<int> ids;
    EXPECT_EQ(DecodeUserCalibration(image, 1, [&](const UserCalibrationRecord& r) {
                  ids.push_back(r.measurementId);
                  return true;
              }),
              UserCalibrationWalk::Complete);
    // 17 offsets plus id 41 make 18. With 41 last, neither the two-point record 40 nor the offset
    // 42 was written.
    ASSERT_EQ(ids.size(), 18u);
    EXPECT_EQ(ids.back(), 41);
}

TEST(WirelessStorage, RestoreStopsAtABadRecordKeepingEarlierOnes)
{
    // 18 + 6 = 24 bytes holding two sound records, which is why each case below expects two
    // applied before the walk ends.
    const QByteArray good = EncodeUserCalibration({TwoPoint(1, 0, 0, 1, 2), Offset(2, 3)});
    struct Case {
        const char* name;
        QByteArray image;
        UserCalibrationWalk outcome;
        int applied;
        const char* warning;
    };
    // The explicit lengths keep the zero bytes of the cut two-point record, which a plain C string
    // would end at. The byte counts in the warnings include type and id, so 4 of 18 means two
    // header bytes and two of the sixteen data bytes. In the first case a valid record follows the
    // unknown id 9 and must not be applied.
    const Case cases[] = {
        {"unknown measurement", good + EncodeUserCalibration({Offset(9, 1), Offset(2, 5)}),
         UserCalibrationWalk::UnknownMeasurement, 2,
         "Warning: Unexpected user cal measurement restore ID: chan=2, id=9"},
        {"unknown type", good + QByteArray("\x05\x01zzzz", 6), UserCalibrationWalk::UnknownType, 2,
         "Warning: Unexpected user cal data restore: chan=2, type=0x05"},
        {"two-point cut", good + QByteArray("\x01\x01\x00\x00", 4), UserCalibrationWalk::Cut, 2,
         "Warning: User cal record cut short: chan=2, type=0x01, 4 of 18 bytes"},
        {"offset cut", good + QByteArray("\x02", 1), UserCalibrationWalk::Cut, 2,
         "Warning: User cal record cut short: chan=2, type=0x02, 1 of 6 bytes"},
    };
    for (const Case& c : cases) {
        // A capture for each case keeps a warning logged by an earlier one from satisfying this
        // check.
        TestSupport::LogCapture log;
        int applied = 0;
        EXPECT_EQ(DecodeUserCalibration(c.image, 2, [&](const UserCalibrationRecord& r) {
                      // Returning false tells the walk that the id is not known, which ends it
                      // with UnknownMeasurement.
                      if (r.measurementId == 9)
                          return false;
                      ++applied;
                      return true;
                  }),
                  c.outcome)
            << c.name;
        EXPECT_EQ(applied, c.applied) << c.name;
        EXPECT_TRUE(log.Has(QString::fromLatin1(c.warning))) << c.name << ": "
                                                              << log.Texts().join("|").toStdString();
    }
}

TEST(WirelessStorage, FactoryGroupsWithEqualPointsRejectTheWholeRead)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        QByteArray bytes;
        int groups;
        bool ok;
    };
    // A group is x1, y1, x2, y2 and takes 16 bytes, so three floats are 4 bytes short. Equal x or
    // equal y values leave no usable line between the points. NaN needs a row of its own because
    // it compares unequal to everything and would pass a plain equality test.
    const Case cases[] = {
        {"two good groups", Floats({0, 1, 10, 21, 1, 2, 3, 4}), 2, true},
        {"x1 = x2 in the second", Floats({0, 1, 10, 21, 5, 2, 5, 4}), 2, false},
        {"y1 = y2", Floats({0, 7, 10, 7}), 1, false},
        {"not a number", Floats({0, nan, 10, 7}), 1, false},
        {"too few bytes", Floats({0, 1, 10}), 1, false},
    };
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        // The 99 already in the vector shows that decoding appends: two good groups give 1 + 8 = 9
        // values. After a rejection just the 99 remains, even when the first group was good.
        std::vector<double> values{99};
        EXPECT_EQ(DecodeFactoryCalibration(c.bytes, c.groups, values), c.ok) << c.name;
        EXPECT_EQ(values.size(), c.ok ? 1u + 4u * c.groups : 1u) << c.name;
    }
    TestSupport::LogCapture log;
    std::vector<double> values;
    EXPECT_FALSE(DecodeFactoryCalibration(Floats({0, 1, 10, 21, 5, 2, 5, 4}), 2, values));
    EXPECT_TRUE(log.Has(QStringLiteral("Invalid calibration values: 5.000000->2.000000, 5.000000->4.000000")));
}

TEST(WirelessStorage, SensorBusFactoryEntries)
{
    QByteArray fixed;
    // For sensor 2000 an entry is four signed 32-bit numbers with 16 fractional bits: 0x00018000
    // is 98304, and 98304 / 65536 = 1.5.
    for (qint32 raw : {0x00018000, -0x00010000, 0x00000001, 0x7fffffff}) {
        // Low byte first. The cast to unsigned keeps the shift well defined for the negative
        // value.
        for (int i = 0; i < 4; ++i)
            fixed.append(char((quint32(raw) >> (8 * i)) & 0xff));
    }
    std::vector<double> values;
    ASSERT_TRUE(DecodeSensorBusFactoryCalibration(fixed, 1, 2000, values));
    // Exact comparison holds because dividing a 32-bit integer by a power of two loses nothing in
    // a double.
    EXPECT_EQ(values, (std::vector<double>{1.5, -1.0, 1.0 / 65536, 2147483647 / 65536.0}));

    const double stored = 12.375;
    // Sensors 266 and 2055 take a single double from the first 8 bytes of the 16-byte entry; the
    // other 8 yield no value.
    QByteArray entry(16, '\0');
    std::memcpy(entry.data(), &stored, 8);
    for (int sensor : {266, 2055}) {
        std::vector<double> single;
        ASSERT_TRUE(DecodeSensorBusFactoryCalibration(entry, 1, sensor, single));
        EXPECT_EQ(single, std::vector<double>{stored}) << sensor;
    }
    // The double itself is complete within 15 bytes, but the entry is one byte short and is
    // refused.
    EXPECT_FALSE(DecodeSensorBusFactoryCalibration(entry.left(15), 1, 266, values));
}

} // namespace
