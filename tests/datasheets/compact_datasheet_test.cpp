// Compact datasheet images: field decoding, the checks that reject damaged images, the flag and
// number encodings, the extension blocks, and writing.
#include "datasheets/sensor_datasheet.h"
#include "tests/support/qt_print.h"
#include "tests/support/sds_image_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using TestSupport::SdsImageBuilder;
using TestSupport::SdsMeasurement;
using TestSupport::SdsNumber;
using TestSupport::SdsText16;
using TestSupport::SdsText8;
using TestSupport::SdsU16;
using TestSupport::SdsU8;

namespace {

QString Hex(std::uint32_t status)
{
    return QStringLiteral("0x%1").arg(status, 8, 16, QLatin1Char('0'));
}

// calc is an already encoded calc record, with its type and length bytes. Accuracy, limits and
// display settings are the same in each record built here, so records differ by ID, name, calc and
// flags.
SdsMeasurement Record(std::uint16_t id, const QByteArray& name, const QByteArray& calc,
                      std::uint8_t flags)
{
    SdsMeasurement measurement;
    measurement.id = id;
    measurement.name = name;
    measurement.units = "N";
    measurement.calc = calc;
    measurement.flags = flags;
    measurement.accuracy = 0.5;
    measurement.precision = 3;
    measurement.display = 2;
    measurement.minimum = -10.0;
    measurement.maximum = 10.0;
    measurement.typicalMin = -1.25;
    measurement.typicalMax = 1.25;
    return measurement;
}

// An image with every calc type, every flag that round-trips and all three extension blocks,
// laid out exactly as the writer lays it out (records by ID, blocks 3, 2, 1).
SdsImageBuilder RichImage(std::uint16_t sensorId = 1001)
{
    SdsImageBuilder image(sensorId);
    // The sensor ID decides how numbers are stored, and Calc encodes its parameters at once, so
    // the choice must be known before the first record is built.
    const bool fixed = image.FixedPoint();
    image.maxDatasheet = 4096;
    image.sensorClass = 7;
    image.version = "2.00";
    image.model = "ABCDEFGHIJ";
    image.name = "Force Sensor";
    image.minRate = 0x80000000u | 60;
    image.maxRate = 1000;
    image.defaultRate = 20;
    image.latency = 12;
    image.warmup = 3000;
    // 32 different bytes, 255 down to 224, so a shifted or reversed icon would not match.
    for (int i = 0; i < 32; ++i)
        image.icon[i] = static_cast<char>(255 - i);

    const auto calc = [fixed](int type, const QByteArray& body, const QVector<double>& params) {
        return SdsImageBuilder::Calc(type, body, params, fixed);
    };
    // Calc bodies start with what their type needs: a data size for type 1, an input ID for types
    // 3, 4, 5 and 7. The parameters used here are exact in fixed point and in single precision, so
    // the tests can compare them for equality. No flags byte uses 0x10 or 0x20, which set none of
    // the tested flags when read.
    image.Add(Record(1, "Raw", calc(1, SdsU8(2), {}), 0x02));
    image.Add(Record(2, "Force", calc(3, SdsU16(1), {0.0, 1.5, 0.0, 0.0}), 0x0D));
    image.Add(Record(3, "Rate", calc(4, SdsU16(2) + SdsU8(2), {0.25, 2.0}), 0x41));
    image.Add(Record(4, "Poly", calc(5, SdsU16(2), {1.0, 2.0, 3.0}), 0x81));
    image.Add(Record(5, "Note", calc(6, SdsText8("x*2"), {}), 0x00));
    image.Add(Record(6, "User", calc(7, SdsU16(2) + SdsU8(0x05), {0.0, 1.0, 0.0, 0.0}), 0x01));
    // A multi-input body is the number of inputs, their IDs, the subtype and then the parameters:
    // here 3 inputs (2, 3, 4), subtype 8 and four parameters.
    image.Add(Record(
        7, "Vector",
        calc(8, SdsU8(3) + SdsU16(2) + SdsU16(3) + SdsU16(4) + SdsU8(8), {1.0, 1.0, 1.0, 0.0}),
        0x05));
    image.Add(Record(8, "Direct", calc(0, QByteArray(), {}), 0x08));
    image.Add(Record(9, "Odd", calc(9, QByteArray(), {}), 0x00));

    // Both blocks list entries by measurement ID. The localized block begins with a language ID
    // and the sensor name, followed by the ID, name, units and short name of each measurement.
    QByteArray shortNames;
    QByteArray localized = SdsU16(1031) + SdsText16(QStringLiteral("Kraftsensor"));
    for (int id = 1; id <= 9; ++id) {
        shortNames += SdsU16(id) + SdsText8("S" + QByteArray::number(id));
        localized += SdsU16(id) + SdsText16(QStringLiteral("Kraft %1").arg(id)) +
                     SdsText16(QStringLiteral("\u00B0N")) + SdsText16(QStringLiteral("K\u00E4"));
    }
    // Each entry takes 18 bytes: command number, size and 16 more bytes, zero here. Two entries
    // make a body of 36.
    const QByteArray commands = SdsU8(0x21) + SdsU8(4) + QByteArray(16, '\0') + SdsU8(0x22) +
                                SdsU8(0) + QByteArray(16, '\0');
    image.blocks = {SdsImageBuilder::Block(3, shortNames), SdsImageBuilder::Block(2, localized),
                    SdsImageBuilder::Block(1, commands)};
    return image;
}

bool IsStatusCode(std::uint32_t status)
{
    // Works as a range check: TooManyMeasurements must stay the lowest and TooLarge the highest of
    // the status values, otherwise a valid code fails here.
    return status >= DatasheetStatus::TooManyMeasurements && status <= DatasheetStatus::TooLarge;
}

} // namespace

TEST(CompactDatasheet, ReadsEveryFieldOfAnImage)
{
    const QByteArray bytes = SdsImageBuilder::Sample(1001).Build();
    SensorDatasheet datasheet;
    ASSERT_TRUE(datasheet.ReadBinary(bytes)) << Hex(datasheet.status).toStdString();

    EXPECT_EQ(datasheet.status, 0u);
    EXPECT_EQ(datasheet.id, 1001);
    EXPECT_TRUE(datasheet.fixedPointParams);
    EXPECT_EQ(datasheet.maxDatasheetSize, 8192);
    EXPECT_EQ(datasheet.sensorClass, 2);
    EXPECT_EQ(datasheet.VersionNumber(), 0x20000u);
    EXPECT_EQ(datasheet.model, "TMP-BTA");
    EXPECT_EQ(datasheet.name, "Temperature Probe");
    EXPECT_EQ(datasheet.icon.size(), 32);
    EXPECT_EQ(static_cast<std::uint8_t>(datasheet.icon[3]), 21);
    EXPECT_EQ(datasheet.minRate, 0x80000000u | 3600);
    EXPECT_EQ(datasheet.maxRate, 100u);
    EXPECT_EQ(datasheet.defaultRate, 2u);
    EXPECT_EQ(datasheet.latency, 10u);
    EXPECT_EQ(datasheet.warmup, 500u);
    // size covers the main part with its checksum and extensionSize the part after it, so their
    // sum is the length of this image, which has no trailing bytes.
    EXPECT_EQ(datasheet.size + datasheet.extensionSize, bytes.size());
    // The checksum kept is the extension's, the last four bytes.
    EXPECT_EQ(datasheet.checksum,
              TestSupport::SdsChecksum(bytes.mid(datasheet.size, datasheet.extensionSize - 4)));

    ASSERT_EQ(datasheet.measurements.size(), 2u);
    const DatasheetMeasurement& raw = *datasheet.measurements[0];
    EXPECT_EQ(raw.id, 0);
    EXPECT_EQ(raw.calc.type, CalcRawAnalog);
    EXPECT_EQ(raw.calc.dataSize, 2);
    EXPECT_TRUE(raw.internal);
    EXPECT_FALSE(raw.visibleSds);
    EXPECT_EQ(raw.shortName, "Raw");

    const DatasheetMeasurement& temperature = *datasheet.measurements[1];
    EXPECT_EQ(temperature.name, "Temperature");
    // A Latin-1 degree sign is no UTF-8 and reads back as the replacement character.
    EXPECT_EQ(temperature.units, QStringLiteral("\uFFFDC"));
    EXPECT_EQ(temperature.shortName, "Temp");
    EXPECT_EQ(temperature.calc.type, CalcFactoryCal);
    // The input is a measurement ID and points to the raw measurement above, which has ID 0.
    EXPECT_EQ(temperature.calc.inputs, QVector<int>({0}));
    EXPECT_EQ(temperature.calc.params, QVector<double>({0.0, 25.0, -0.5, 0.0}));
    EXPECT_TRUE(temperature.visibleSds);
    EXPECT_TRUE(temperature.trovixDefault);
    EXPECT_TRUE(temperature.trovixDisplay);
    EXPECT_FALSE(temperature.internal);
    EXPECT_EQ(temperature.accuracy, 0.5);
    EXPECT_EQ(temperature.precision, 1);
    EXPECT_EQ(temperature.display, DisplayDigits);
    EXPECT_EQ(temperature.minimum, -40.0);
    EXPECT_EQ(temperature.maximum, 135.0);
    EXPECT_EQ(temperature.typicalMin, -20.0);
    EXPECT_EQ(temperature.typicalMax, 100.0);
    // Texts the image does not carry keep their placeholder.
    EXPECT_EQ(temperature.localizedName, "@");
}

TEST(CompactDatasheet, EveryCalcTypeAndExtensionBlockIsRead)
{
    SensorDatasheet datasheet;
    ASSERT_TRUE(datasheet.ReadBinary(RichImage().Build())) << Hex(datasheet.status).toStdString();

    struct Expected {
        int id;
        int type;
        int subtype;
        QVector<int> inputs;
        QVector<double> params;
    };
    // The columns are ID, type, subtype, inputs and parameters. Records whose type has no subtype
    // report 0, and types without inputs or parameters give empty lists. The last row shows that a
    // type number without a named constant is kept as read.
    const Expected table[] = {
        {1, CalcRawAnalog, 0, {}, {}},
        {2, CalcFactoryCal, 0, {1}, {0.0, 1.5, 0.0, 0.0}},
        {3, CalcFunction, 2, {2}, {0.25, 2.0}},
        {4, CalcPolynomial, 0, {2}, {1.0, 2.0, 3.0}},
        {5, CalcText, 0, {}, {}},
        {6, CalcUserCal, 0, {2}, {0.0, 1.0, 0.0, 0.0}},
        {7, CalcMultiInput, 8, {2, 3, 4}, {1.0, 1.0, 1.0, 0.0}},
        {8, CalcDirect, 0, {}, {}},
        {9, 9, 0, {}, {}},
    };
    for (const Expected& row : table) {
        SCOPED_TRACE(row.id);
        const DatasheetMeasurement* measurement = datasheet.FindMeasurement(row.id);
        ASSERT_NE(measurement, nullptr);
        EXPECT_EQ(measurement->calc.type, row.type);
        EXPECT_EQ(measurement->calc.subtype, row.subtype);
        EXPECT_EQ(measurement->calc.inputs, row.inputs);
        EXPECT_EQ(measurement->calc.params, row.params);
        EXPECT_EQ(measurement->shortName, QStringLiteral("S%1").arg(row.id));
        EXPECT_EQ(measurement->localizedName, QStringLiteral("Kraft %1").arg(row.id));
        EXPECT_EQ(measurement->localizedUnits, QStringLiteral("\u00B0N"));
        EXPECT_EQ(measurement->localizedShortName, QStringLiteral("K\u00E4"));
    }
    EXPECT_EQ(datasheet.FindMeasurement(5)->calc.text, "x*2");
    // The direct record has an empty body, so its data size is not in the image; 4 is what the
    // type implies.
    EXPECT_EQ(datasheet.FindMeasurement(8)->calc.dataSize, 4);
    // The calibration flags come from the bits of 0x05, lowest first: 0101 gives true, false,
    // true, false.
    const std::array<bool, 4> userFlags{true, false, true, false};
    EXPECT_EQ(datasheet.FindMeasurement(6)->calc.calFlags, userFlags);
    EXPECT_TRUE(datasheet.FindMeasurement(3)->zeroOnRead);
    EXPECT_TRUE(datasheet.FindMeasurement(4)->offsetZero);
    EXPECT_EQ(datasheet.languageId, 1031);
    EXPECT_EQ(datasheet.localizedName, "Kraftsensor");
    // 99 must be replaced by the size of the command found. A null pointer is accepted from
    // callers who just ask whether a command is supported.
    std::uint8_t size = 99;
    EXPECT_TRUE(datasheet.SupportedCommandSize(0x21, &size));
    EXPECT_EQ(size, 4);
    EXPECT_TRUE(datasheet.SupportedCommandSize(0x22, nullptr));
    EXPECT_FALSE(datasheet.SupportedCommandSize(0x23, &size));
}

TEST(CompactDatasheet, DamagedImagesFailWithTheirStatus)
{
    struct Case {
        const char* what;
        std::function<void(SdsImageBuilder&)> damage;
        std::uint32_t status;
    };
    // Each case damages its own copy of this sample, so the effects do not add up. realSize is the
    // true length of the main part: the bytes before its checksum plus the 4 of the checksum.
    const SdsImageBuilder sample = SdsImageBuilder::Sample();
    const int realSize = sample.MainChecksumOffset() + 4;
    // The limits are 8192 bytes and 32 measurements, so 9000 and 33 exceed them. A command block
    // of 20 bytes holds one entry of 18 and a rest of 2, too few for another.
    const Case cases[] = {
        {"size above 8192", [](SdsImageBuilder& b) { b.size = 9000; }, DatasheetStatus::TooLarge},
        {"size above the datasheet memory", [](SdsImageBuilder& b) { b.maxDatasheet = 100; },
         DatasheetStatus::TooLarge},
        {"33 measurements", [](SdsImageBuilder& b) { b.count = 33; },
         DatasheetStatus::TooManyMeasurements},
        {"a wrong main checksum", [](SdsImageBuilder& b) { b.mainChecksum = 0x01020304; },
         DatasheetStatus::ChecksumMismatch},
        {"size one more than the real length",
         [realSize](SdsImageBuilder& b) { b.size = static_cast<std::uint16_t>(realSize + 1); },
         DatasheetStatus::SizeMismatch},
        {"more records than the image holds",
         [](SdsImageBuilder& b) {
             // The sample has two records. Without the extension, a third one runs past the end of
             // the image; with it, the extension's bytes could be taken for that record.
             b.count = 3;
             b.blocks.clear();
         },
         DatasheetStatus::Malformed},
        {"a wrong extension checksum", [](SdsImageBuilder& b) { b.extChecksum = 0x12345678; },
         DatasheetStatus::ChecksumMismatch},
        {"an extension block longer than its entries",
         [](SdsImageBuilder& b) { b.blocks = {SdsImageBuilder::Block(1, QByteArray(20, '\0'))}; },
         DatasheetStatus::Malformed},
        {"an extension without room for its checksum",
         [](SdsImageBuilder& b) { b.extSize = static_cast<std::uint16_t>(b.blocks[0].size() + 8); },
         DatasheetStatus::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdsImageBuilder builder = sample;
        c.damage(builder);
        SensorDatasheet datasheet;
        EXPECT_FALSE(datasheet.ReadBinary(builder.Build()));
        EXPECT_EQ(Hex(datasheet.status), Hex(c.status));
    }
}

TEST(CompactDatasheet, ChangingAnyIconByteFailsTheChecksum)
{
    const QByteArray good = SdsImageBuilder::Sample().Build();
    // Bytes 26 to 57 are the 32 icon bytes. Their content has no rule of its own, so it is the
    // checksum that must notice a change; flipping 0x10 moves the byte sum by 16.
    for (int offset = 26; offset < 58; ++offset) {
        QByteArray bytes = good;
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x10);
        SensorDatasheet datasheet;
        EXPECT_FALSE(datasheet.ReadBinary(bytes));
        EXPECT_EQ(datasheet.status, DatasheetStatus::ChecksumMismatch) << offset;
    }
}

TEST(CompactDatasheet, EmptyImageWithAValidChecksumReads)
{
    // A builder without records gives a main part with count 0. The trailing bytes lie beyond the
    // stated size and must affect neither the checksum nor the result.
    SdsImageBuilder builder;
    builder.trailing = "bytes after the image are ignored";
    SensorDatasheet datasheet;
    EXPECT_TRUE(datasheet.ReadBinary(builder.Build()));
    EXPECT_TRUE(datasheet.measurements.empty());
    EXPECT_EQ(datasheet.status, 0u);
}

TEST(CompactDatasheet, FlagsByteFormDependsOnVersion)
{
    struct Case {
        QByteArray version;
        std::uint8_t flags;
        bool visibleSds, internal, trovixDefault, trovixDisplay, zeroOnRead, offsetZero;
    };
    // In version 1.05 the byte is a plain yes or no: 0xFE, with bit 0 clear, still gives
    // visibleSds and trovixDefault, while trovixDisplay is true even for 0. In 2.00 it is a set of
    // bits, so 0x06 turns on just internal and trovixDefault, and 0x30 sets none of the six
    // fields.
    const Case cases[] = {
        {"1.05", 0x00, false, false, false, true, false, false},
        {"1.05", 0xFE, true, false, true, true, false, false},
        {"2.00", 0x00, false, false, false, false, false, false},
        {"2.00", 0xFF, true, true, true, true, true, true},
        {"2.00", 0x30, false, false, false, false, false, false},
        // No version characters at all use the bit form too.
        {QByteArray(4, '\0'), 0x06, false, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toHex().toStdString() + " " + std::to_string(c.flags));
        SdsImageBuilder builder;
        builder.version = c.version;
        SdsMeasurement record;
        record.flags = c.flags;
        builder.Add(record);
        SensorDatasheet datasheet;
        ASSERT_TRUE(datasheet.ReadBinary(builder.Build()));
        const DatasheetMeasurement& m = *datasheet.measurements[0];
        EXPECT_EQ(m.visibleSds, c.visibleSds);
        EXPECT_EQ(m.internal, c.internal);
        EXPECT_EQ(m.trovixDefault, c.trovixDefault);
        EXPECT_EQ(m.trovixDisplay, c.trovixDisplay);
        EXPECT_EQ(m.zeroOnRead, c.zeroOnRead);
        EXPECT_EQ(m.offsetZero, c.offsetZero);
    }
}

TEST(CompactDatasheet, ExtensionIsReadOnlyFromVersionTwoWithExtSizeAboveFour)
{
    struct Case {
        QByteArray version;
        std::optional<std::uint16_t> extSize;
        bool withBlocks;
        QString expectedShortName;
    };
    // An extension size of 4 is the checksum alone, with no room for a block. With nullopt the
    // builder is left to state the size, so the same blocks are read in version 2.00 and left
    // alone in 1.50, where the short name keeps its placeholder.
    const Case cases[] = {
        {"2.00", 4, false, "@"},
        {"2.00", std::nullopt, true, "Temp"},
        {"1.50", std::nullopt, true, "@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        SdsImageBuilder builder = SdsImageBuilder::Sample();
        builder.version = c.version;
        builder.extSize = c.extSize;
        if (!c.withBlocks)
            builder.blocks.clear();
        SensorDatasheet datasheet;
        ASSERT_TRUE(datasheet.ReadBinary(builder.Build())) << Hex(datasheet.status).toStdString();
        EXPECT_EQ(datasheet.FindMeasurement(1)->shortName, c.expectedShortName);
    }
}

TEST(CompactDatasheet, PolynomialParameterCountFollowsRecordLength)
{
    struct Case {
        int length;
        int params;
    };
    // The count is (length - 2) / 4, because 2 bytes are the input ID and each parameter takes 4:
    // 14 gives 3, 2 gives 0, and 5 leaves 3 bytes, not enough for one. -2 becomes the length byte
    // 0xFE, which is read as signed and must give no parameters rather than a negative count.
    for (const Case c : {Case{14, 3}, Case{2, 0}, Case{5, 0}, Case{-2, 0}}) {
        SCOPED_TRACE(c.length);
        SdsImageBuilder builder;
        SdsMeasurement record;
        // Put together by hand, so that the length byte can disagree with the bytes that follow
        // it.
        QByteArray calc = SdsU8(5) + SdsU8(c.length) + SdsU16(0);
        for (int i = 0; i < c.params; ++i)
            calc += SdsNumber(i + 1, true);
        record.calc = calc;
        builder.Add(record);
        SensorDatasheet datasheet;
        ASSERT_TRUE(datasheet.ReadBinary(builder.Build())) << Hex(datasheet.status).toStdString();
        EXPECT_EQ(datasheet.measurements[0]->calc.params.size(), c.params);
    }
}

TEST(CompactDatasheet, MultiInputRecordsReadAtMostSixteenInputs)
{
    SdsImageBuilder builder;
    // The count byte says 20, yet 16 inputs follow, numbered 100 to 115, and then the subtype. If
    // more than 16 were read, the subtype 9 would be lost as part of an input.
    QByteArray body = SdsU8(20);
    for (int i = 0; i < 16; ++i)
        body += SdsU16(100 + i);
    SdsMeasurement record;
    record.calc = SdsImageBuilder::Calc(8, body + SdsU8(9), {}, true);
    builder.Add(record);
    SensorDatasheet datasheet;
    ASSERT_TRUE(datasheet.ReadBinary(builder.Build()));
    EXPECT_EQ(datasheet.measurements[0]->calc.inputs.size(), 16);
    EXPECT_EQ(datasheet.measurements[0]->calc.inputs.last(), 115);
    EXPECT_EQ(datasheet.measurements[0]->calc.subtype, 9);
}

TEST(CompactDatasheet, NumberEncodingFollowsTheSensorId)
{
    struct Case {
        std::uint16_t sensorId;
        QByteArray accuracyBytes;
        double readBack;
    };
    // 0.1 as 16.16 fixed point is 6553 (0x1999); as an IEEE single it is 0x3DCCCCCD.
    const Case cases[] = {
        {1001, QByteArray::fromHex("99190000"), 6553.0 / 65536.0},
        {20001, QByteArray::fromHex("cdcccc3d"), static_cast<double>(0.1f)},
        {30500, QByteArray::fromHex("cdcccc3d"), static_cast<double>(0.1f)},
        {21000, QByteArray::fromHex("99190000"), 6553.0 / 65536.0},
    };
    // The fixed-point value is cut, not rounded: 0.1 * 65536 = 6553.6 becomes 6553, stored low
    // byte first as 99 19 00 00, and reads back as about 0.09999. The IDs show that single
    // precision belongs to separate ranges: 20001 and 30500 use it, while 21000 in between does
    // not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensorId);
        SensorDatasheet datasheet;
        datasheet.id = c.sensorId;
        datasheet.maxDatasheetSize = 8192;
        datasheet.version = {'2', '.', '0', '0'};
        DatasheetMeasurement& m = datasheet.AddMeasurement();
        m.name = "A";
        m.units = "B";
        m.accuracy = 0.1;
        QByteArray bytes;
        ASSERT_TRUE(datasheet.WriteBinary(bytes));

        // Serves to find the offset of the first record: without records, the main checksum stands
        // where the first record would begin. The name is cleared because the datasheet above has
        // none, which keeps both headers the same length.
        SdsImageBuilder builder(c.sensorId);
        builder.name.clear();
        // Accuracy follows ID, two texts, the two-byte direct calc record and the flags byte.
        const int accuracyAt = builder.MainChecksumOffset() + 2 + 2 + 2 + 2 + 1;
        EXPECT_EQ(bytes.mid(accuracyAt, 4).toHex(), c.accuracyBytes.toHex());

        SensorDatasheet back;
        ASSERT_TRUE(back.ReadBinary(bytes));
        EXPECT_EQ(back.fixedPointParams, SensorDatasheet::UsesFixedPoint(c.sensorId));
        EXPECT_EQ(back.measurements[0]->accuracy, c.readBack);
    }
}

TEST(CompactDatasheet, WriteMatchesAnIndependentEncodingAndSortsById)
{
    // The expected image sets just IDs, short names and one block, so the other values given here
    // must match the defaults of SdsImageBuilder and SdsMeasurement. A change to those defaults
    // has to be repeated here.
    SensorDatasheet datasheet;
    datasheet.id = 1001;
    datasheet.maxDatasheetSize = 8192;
    datasheet.version = {'2', '.', '0', '0'};
    datasheet.model = "TMP-BTA";
    datasheet.name = "Sensor";
    // IDs go in as 5, 1, 3 and must come out as 1, 3, 5, in the records and in the short-name
    // block alike.
    for (const int id : {5, 1, 3}) {
        DatasheetMeasurement& m = datasheet.AddMeasurement();
        m.id = static_cast<std::uint16_t>(id);
        m.name = "Value";
        m.units = "V";
        m.shortName = "s" + QString::number(id);
        m.visibleSds = true;
        m.precision = 2;
        m.display = DisplayDigits;
    }
    QByteArray written;
    ASSERT_TRUE(datasheet.WriteBinary(written));

    SdsImageBuilder expected;
    QByteArray shortNames;
    for (const int id : {1, 3, 5}) {
        SdsMeasurement record;
        record.id = static_cast<std::uint16_t>(id);
        // A direct calc is written with its data size of 4 implied: type 0, length 0.
        expected.Add(record);
        shortNames += SdsU16(id) + SdsText8("s" + QByteArray::number(id));
    }
    // Block 3 stands alone: no localized texts or commands were set, so the writer must leave
    // blocks 2 and 1 out.
    expected.blocks = {SdsImageBuilder::Block(3, shortNames)};
    EXPECT_EQ(written.toHex().toStdString(), expected.Build().toHex().toStdString());
    EXPECT_EQ(datasheet.status, 0u);
}

TEST(CompactDatasheet, ReadThenWriteReproducesTheImage)
{
    // An image in the old flags form. The flags are 0 and 1 because that form is read as yes or
    // no, so another non-zero value could not be written back unchanged. It has no extension,
    // which is not read before version 2.
    const SdsImageBuilder legacy = [] {
        SdsImageBuilder b(1200);
        b.version = "1.05";
        SdsMeasurement visible;
        visible.id = 2;
        visible.flags = 1;
        SdsMeasurement hidden;
        hidden.id = 4;
        hidden.flags = 0;
        b.Add(visible).Add(hidden);
        return b;
    }();
    for (const SdsImageBuilder& builder : {RichImage(1001), RichImage(20010), legacy}) {
        SCOPED_TRACE(builder.sensorId);
        const QByteArray image = builder.Build();
        SensorDatasheet datasheet;
        ASSERT_TRUE(datasheet.ReadBinary(image)) << Hex(datasheet.status).toStdString();
        QByteArray written;
        ASSERT_TRUE(datasheet.WriteBinary(written)) << Hex(datasheet.status).toStdString();
        EXPECT_EQ(written.toHex().toStdString(), image.toHex().toStdString());
    }
}

TEST(CompactDatasheet, WriteFailures)
{
    const auto base = [](SensorDatasheet& d) {
        d.id = 1001;
        d.maxDatasheetSize = 8192;
        d.version = {'2', '.', '0', '0'};
    };
    {
        SensorDatasheet datasheet;
        base(datasheet);
        for (int i = 0; i < 33; ++i)
            datasheet.AddMeasurement().id = static_cast<std::uint16_t>(i);
        QByteArray out;
        EXPECT_FALSE(datasheet.WriteBinary(out));
        EXPECT_EQ(Hex(datasheet.status), Hex(DatasheetStatus::TooManyMeasurements));
    }
    {
        SensorDatasheet datasheet;
        base(datasheet);
        datasheet.AddMeasurement();
        // Adds an empty pointer to the list; the write has to report it instead of following it.
        datasheet.measurements.emplace_back();
        QByteArray out;
        EXPECT_FALSE(datasheet.WriteBinary(out));
        EXPECT_EQ(Hex(datasheet.status), Hex(DatasheetStatus::Malformed));
    }
    {
        // 32 measurements with 1000-character names cannot fit in 8192 bytes.
        SensorDatasheet datasheet;
        base(datasheet);
        for (int i = 0; i < 32; ++i)
            datasheet.AddMeasurement().name = QString(1000, QLatin1Char('n'));
        QByteArray out;
        EXPECT_FALSE(datasheet.WriteBinary(out));
        EXPECT_EQ(Hex(datasheet.status), Hex(DatasheetStatus::Malformed));
        // The write stops at the size limit and leaves what it had written so far: more than 8000
        // bytes, but not above the maximum.
        EXPECT_LE(out.size(), kMaxCompactDatasheetSize);
        EXPECT_GT(out.size(), 8000);
    }
}

// The record length byte is signed: a record that would need more than 127 bytes after it
// must fail the write rather than produce an image whose later records are misread.
TEST(CompactDatasheet, CalcRecordsTooLongForTheirLengthByteFailTheWrite)
{
    // Bytes after the length byte: a polynomial has 2 for the input and 4 for each parameter, so
    // 31 give 126 and 32 give 130. A function has one more for its subtype: 127 and 131. The
    // calibration needs 2 + 160 = 162. A text has its own length byte, so 126 characters just fit
    // with 127 bytes, and 127 characters do not.
    struct Case {
        const char* what;
        int type;
        int subtype;
        int params;
        int textLength;
        bool writes;
    };
    // Only polynomial and text records carry a count that readers take from the record itself;
    // the others are checked for the write alone.
    const Case cases[] = {
        {"polynomial with 31 parameters", CalcPolynomial, 0, 31, 0, true},
        {"polynomial with 32 parameters", CalcPolynomial, 0, 32, 0, false},
        {"function with 31 parameters", CalcFunction, 2, 31, 0, true},
        {"function with 32 parameters", CalcFunction, 2, 32, 0, false},
        {"factory calibration with 40 parameters", CalcFactoryCal, 0, 40, 0, false},
        {"text of 126 characters", CalcText, 0, 0, 126, true},
        {"text of 127 characters", CalcText, 0, 0, 127, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SensorDatasheet datasheet;
        datasheet.id = 1001;
        datasheet.maxDatasheetSize = 8192;
        datasheet.version = {'2', '.', '0', '0'};
        DatasheetMeasurement& first = datasheet.AddMeasurement();
        first.id = 1;
        first.calc.type = c.type;
        first.calc.subtype = c.subtype;
        first.calc.inputs = {2};
        first.calc.text = QString(c.textLength, QLatin1Char('t'));
        for (int i = 0; i < c.params; ++i)
            first.calc.params.append(i);
        // The second record shows that reading resumes at the right place after a long first one.
        datasheet.AddMeasurement().id = 2;

        QByteArray bytes;
        EXPECT_EQ(datasheet.WriteBinary(bytes), c.writes);
        if (!c.writes) {
            EXPECT_EQ(Hex(datasheet.status), Hex(DatasheetStatus::Malformed));
            continue;
        }
        if (c.type == CalcFunction)
            continue;
        SensorDatasheet back;
        ASSERT_TRUE(back.ReadBinary(bytes)) << Hex(back.status).toStdString();
        ASSERT_EQ(back.measurements.size(), 2u);
        EXPECT_EQ(back.measurements[1]->id, 2);
        EXPECT_EQ(back.measurements[0]->calc.params.size(), c.params);
        EXPECT_EQ(back.measurements[0]->calc.text.size(), c.type == CalcText ? c.textLength : 0);
    }
}

// Extension blocks whose length points past the end of the image: reading must stop with a
// status (before, the entry loops of blocks 2 and 3 spun forever on the overrun).
TEST(CompactDatasheet, ExtensionBlocksRunningPastTheImageFail)
{
    struct Case {
        const char* what;
        QByteArray extension;
    };
    // Apart from the last, each block states more bytes than follow. The first gives 60 where 4
    // follow; the one cut in the sensor name gives 8 where 5 follow, ending in half of a 16-bit
    // character; the commands give 36, two entries, where 2 bytes follow. The last has 2 of the 3
    // header bytes, which are block number and 16-bit length.
    const Case cases[] = {
        {"short names past the end", SdsU8(3) + SdsU16(60) + SdsU16(1) + SdsText8("T")},
        {"short names of a missing measurement", SdsU8(3) + SdsU16(400) + SdsU16(77) + SdsU16(78)},
        {"localized texts past the end", SdsU8(2) + SdsU16(90) + SdsU16(1031) +
                                             SdsText16(QStringLiteral("X")) + SdsU16(0) +
                                             SdsText16(QStringLiteral("a"))},
        {"localized texts cut in the sensor name",
         SdsU8(2) + SdsU16(8) + SdsU16(1031) + QByteArray("\x41\x00\x42", 3)},
        {"supported commands past the end", SdsU8(1) + SdsU16(36) + SdsU8(1) + SdsU8(2)},
        {"unknown block past the end", SdsU8(9) + SdsU16(5000) + QByteArray(3, 'x')},
        {"block header cut short", SdsU8(3) + SdsU8(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdsImageBuilder builder = SdsImageBuilder::Sample();
        builder.blocks = {c.extension};
        SensorDatasheet datasheet;
        EXPECT_FALSE(datasheet.ReadBinary(builder.Build()));
        EXPECT_EQ(Hex(datasheet.status), Hex(DatasheetStatus::Malformed));
    }
}

TEST(CompactDatasheet, TruncationAtEveryLengthFailsWithOverrunStatus)
{
    for (const SdsImageBuilder& builder : {RichImage(1001), RichImage(20500)}) {
        const QByteArray image = builder.Build();
        // Runs from the empty image up to one byte short of the whole. Which of the two status
        // values comes out depends on where the cut falls.
        for (int length = 0; length < image.size(); ++length) {
            SensorDatasheet datasheet;
            const bool ok = datasheet.ReadBinary(image.left(length));
            EXPECT_FALSE(ok) << length;
            EXPECT_TRUE(datasheet.status == DatasheetStatus::Malformed ||
                        datasheet.status == DatasheetStatus::ChecksumMissing)
                << length << " " << Hex(datasheet.status).toStdString();
        }
    }
}

TEST(CompactDatasheet, EverySingleByteChangeIsRejected)
{
    const QByteArray image = RichImage().Build();
    for (int offset = 0; offset < image.size(); ++offset) {
        // XOR with a non-zero value changes the byte: 0x01 moves it by 1, 0x80 by 128, and 0xFF
        // turns b into 255 - b, an odd difference that cannot be 0. The byte sum therefore changes
        // in each case. Fields such as size or count may be refused by another check, so the test
        // accepts each known status.
        for (const int change : {0x01, 0x80, 0xFF}) {
            QByteArray damaged = image;
            damaged[offset] = static_cast<char>(damaged[offset] ^ change);
            SensorDatasheet datasheet;
            EXPECT_FALSE(datasheet.ReadBinary(damaged)) << offset << " ^ " << change;
            EXPECT_TRUE(IsStatusCode(datasheet.status))
                << offset << " " << Hex(datasheet.status).toStdString();
        }
    }
}

// Random content where it matters most: whole random images, random records behind a valid
// header and checksum, and random extensions behind a valid main part, both checksums right.
TEST(CompactDatasheet, RandomImagesAlwaysEndWithAResult)
{
    // A fixed seed repeats the same sequence, so a failing round can be run again; the
    // distributions may differ between standard libraries.
    std::mt19937 random(20240611);
    const auto randomBytes = [&random](int maxLength) {
        std::uniform_int_distribution<int> length(0, maxLength);
        // Drawn as int, since uniform_int_distribution is not specified for char types.
        std::uniform_int_distribution<int> byte(0, 255);
        QByteArray bytes(length(random), '\0');
        for (char& b : bytes)
            b = static_cast<char>(byte(random));
        return bytes;
    };
    const auto check = [](const QByteArray& bytes, const char* kind, int round) {
        SensorDatasheet datasheet;
        const bool ok = datasheet.ReadBinary(bytes);
        // True and status 0 must go together in both directions, and a failure must carry a known
        // code.
        EXPECT_EQ(ok, datasheet.status == 0) << kind << " " << round;
        EXPECT_TRUE(ok || IsStatusCode(datasheet.status))
            << kind << " " << round << " " << Hex(datasheet.status).toStdString();
    };

    // Up to 32, the highest count accepted, so the count check does not end a round before the
    // records are read.
    std::uniform_int_distribution<int> smallCount(0, 32);
    std::uniform_int_distribution<int> tag(0, 4);
    for (int round = 0; round < 1500; ++round) {
        check(randomBytes(400), "whole", round);

        SdsImageBuilder records = SdsImageBuilder::Sample();
        // One run of random bytes replaces the records, and the count is drawn separately, so the
        // two need not agree.
        records.records = {randomBytes(300)};
        records.count = static_cast<std::uint16_t>(smallCount(random));
        records.blocks.clear();
        check(records.Build(), "records", round);

        SdsImageBuilder extension = SdsImageBuilder::Sample();
        extension.blocks.clear();
        // The remainder gives 0 to 3 blocks; tags 0 to 4 cover the block numbers 1, 2 and 3 and
        // one on either side.
        for (int blocks = smallCount(random) % 4; blocks > 0; --blocks) {
            const QByteArray body = randomBytes(40);
            // Block lengths are mostly true, sometimes anything at all.
            const int length = round % 3 == 0 ? static_cast<int>(random() % 0x10000) : body.size();
            extension.blocks.append(SdsU8(tag(random)) + SdsU16(length) + body);
        }
        // With no block drawn, up to 60 raw bytes stand in, so even the first block header is
        // random.
        if (extension.blocks.isEmpty())
            extension.blocks.append(randomBytes(60));
        check(extension.Build(), "extension", round);
    }
}

TEST(CompactDatasheet, ChecksumIsTheInvertedByteSum)
{
    // The sum is 1 + 2 + 255 = 258 = 0x102, so the byte 0xFF must count as 255, not as -1 where
    // char is signed. For no bytes the sum is 0 and its inverse 0xFFFFFFFF.
    const char bytes[] = {'\x01', '\x02', '\xFF'};
    EXPECT_EQ(DatasheetChecksum(bytes, 3), ~std::uint32_t(0x102));
    EXPECT_EQ(DatasheetChecksum(bytes, 0), 0xFFFFFFFFu);
}
