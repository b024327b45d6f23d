// Text values: construction, conversion from numbers, the byte form of the text caches, and
// numeric values read back from text keeping the attribute flags.
#include "foundation/number_formatter.h"
#include "foundation/text_value.h"
#include "tests/foundation/language_environment.h"
#include "tests/support/qt_print.h"

#include <QByteArray>
#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Writes the two fields directly, which allows combinations such as flags without a kind, or the
// imaginary kind.
ZDataValue Raw(std::uint32_t header, double number)
{
    ZDataValue value;
    value.header = header;
    value.number = number;
    return value;
}

class TextValueTest : public ::testing::Test {
protected:
    // Lives as long as each test because number texts depend on the language in force; the last
    // test switches it and then reads "1,5" as 1.5.
    FoundationTest::LanguageEnvironment m_languages;
};

TEST_F(TextValueTest, ConstructionAndTextChanges)
{
    const ZTextValue none;
    // A default value has no kind at all. That differs from a value made from a null string, which
    // below still counts as text.
    EXPECT_EQ(none.header, 0u);
    EXPECT_TRUE(none.text.isEmpty());
    EXPECT_TRUE(none.IsEmpty());

    EXPECT_EQ(ZTextValue(QStringLiteral("ab")).header, ZDataValue::KindText);
    EXPECT_EQ(ZTextValue(QString()).header, ZDataValue::KindText);

    ZTextValue flagged;
    // SetText adds the text kind and keeps the flag already there, whereas Clear drops flag and
    // kind together.
    flagged.header = ZDataValue::ExcludedFlag;
    flagged.SetText(QStringLiteral("x"));
    EXPECT_EQ(flagged.header, ZDataValue::ExcludedFlag | ZDataValue::KindText);
    const ZTextValue copy(flagged);
    EXPECT_EQ(copy.header, flagged.header);
    EXPECT_EQ(copy.text, QStringLiteral("x"));
    flagged.Clear();
    EXPECT_EQ(flagged.header, 0u);
    EXPECT_TRUE(flagged.text.isEmpty());
}

TEST_F(TextValueTest, NumbersBecomeTextWithAtLeastEightDecimals)
{
    // The expected header is 2 for text plus the flags carried over: the selected -2.25 becomes
    // 0x10000 + 2 = 0x10002. Eight decimals are a minimum, so 0.123456789012 keeps all twelve of
    // its own.
    struct Case {
        ZDataValue value;
        const char* text;
        std::uint32_t header;
    };
    const Case cases[] = {
        {ZDataValue(0.5), "0.50000000", 2},
        {ZDataValue(ZDataValue::SelectedFlag, -2.25), "-2.25000000", 0x10002},
        {ZDataValue(0.123456789012), "0.123456789012", 2},
        {ZDataValue(12345678.0), "1.23456780x10⁷", 2},
        {Raw(ZDataValue::KindImaginary, 2.0), "NAN", 2},
        {ZDataValue(), "", 0},
        {Raw(ZDataValue::SelectedFlag, 4.0), "", 0}, // flags alone do not make a value
    };
    for (const Case& c : cases) {
        const ZTextValue text(c.value);
        EXPECT_EQ(text.text, QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(text.header, c.header) << c.text;
        // Starts with other content, so the assignment has to replace both text and header; for an
        // empty value nothing of "old" may remain.
        ZTextValue assigned(QStringLiteral("old"));
        assigned = c.value;
        EXPECT_EQ(assigned.text, QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(assigned.header, c.header) << c.text;
    }
}

TEST_F(TextValueTest, FormatterOfTheOwnerMakesTheText)
{
    // Three significant figures turn 3.14159 into "3.14", unlike the conversions above, which take
    // no formatter.
    ZNumberFormatter formatter(0.0, ZNumberFormatter::SignificantFiguresMode, 3);
    ZTextValue text;
    text.FromDataValue(ZDataValue(ZDataValue::SelectedFlag, 3.14159), formatter);
    EXPECT_EQ(text.text, QStringLiteral("3.14"));
    EXPECT_EQ(text.header, ZDataValue::SelectedFlag | ZDataValue::KindText);
    // An empty value still has its number formatted.
    text.FromDataValue(ZDataValue(), formatter);
    // This differs from the converting constructor, which turns an empty value into an empty text
    // with header 0.
    EXPECT_EQ(text.text, QStringLiteral("0.00"));
    EXPECT_EQ(text.header, ZDataValue::KindText);
}

TEST_F(TextValueTest, ByteForm)
{
    ZTextValue ab(QStringLiteral("ab"));
    ab.header |= ZDataValue::SelectedFlag;
    // Filled with a byte that the record does not contain, so a position Serialize failed to write
    // would show in the comparison.
    QByteArray bytes(ab.SerializedSize(), '\xEE');
    ASSERT_EQ(ab.Serialize(bytes.data()), 12);
    // The header comes first, 0x00010002 with its low byte leading, then the text length in bytes,
    // 4, then two bytes per character. The explicit 12 is needed because the record contains zero
    // bytes, at which a plain C string would end.
    EXPECT_EQ(bytes, QByteArray("\x02\x00\x01\x00\x04\x00\x00\x00\x61\x00\x62\x00", 12));

    // Two values back to back, as a text cache holds them.
    const ZTextValue micro(QString::fromUtf8("µm"));
    const ZTextValue empty;
    QByteArray cache(micro.SerializedSize() + empty.SerializedSize(), '\0');
    // The returned size is the offset of the next record; the records have no separator between
    // them.
    const int first = micro.Serialize(cache.data());
    EXPECT_EQ(first, 12);
    EXPECT_EQ(empty.Serialize(cache.data() + first), 8);
    // Skips the 8 bytes of header and length. The micro sign takes one 16-bit unit here, not the
    // two bytes it has in UTF-8.
    EXPECT_EQ(cache.mid(8, 4), QByteArray("\xB5\x00\x6D\x00", 4));

    ZTextValue read(QStringLiteral("stale"));
    // Given all 20 bytes, the read takes only its own 12 and returns that number, so that a caller
    // can step through the cache.
    EXPECT_EQ(read.Deserialize(cache.constData(), cache.size()), 12);
    EXPECT_EQ(read.text, QString::fromUtf8("µm"));
    EXPECT_EQ(read.header, ZDataValue::KindText);
    EXPECT_EQ(read.Deserialize(cache.constData() + first, cache.size() - first), 8);
    // The same object held the micro text a moment ago, so an empty record must clear it and its
    // header.
    EXPECT_TRUE(read.text.isEmpty());
    EXPECT_EQ(read.header, 0u);

    EXPECT_EQ(read.Deserialize(bytes.constData(), bytes.size()), 12);
    EXPECT_EQ(read.text, QStringLiteral("ab"));
    EXPECT_EQ(read.header, 0x10002u);
}

TEST_F(TextValueTest, DamagedRecordsAreRefusedWithinTheBytesGiven)
{
    // The record "ab" of the byte form, with its length field replaced.
    const auto record = [](qint32 length) {
        QByteArray bytes("\x02\x00\x00\x00\x00\x00\x00\x00\x61\x00\x62\x00", 12);
        // The length field sits at offset 4, right after the header.
        qToLittleEndian<qint32>(length, bytes.data() + 4);
        return bytes;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        // How many bytes the reader may touch, which can be fewer than the array holds: the row
        // with 11 offers a 12-byte record one byte short.
        qint64 available;
        int read;
    };
    // A result of 0 means refused. An odd length cannot be whole 16-bit characters. 0x7FFFFFFE is
    // even, so it passes that check, and adding the 8 bytes of the head to it would overflow a
    // 32-bit signed integer, so the bounds check has to cope with that.
    const Case cases[] = {
        {"whole", record(4), 12, 12},
        {"empty text", record(0), 8, 8},
        {"negative length", record(-4), 12, 0},
        {"odd length", record(3), 12, 0},
        {"length past the bytes given", record(4), 11, 0},
        {"length past any buffer", record(0x7FFFFFFE), 12, 0},
        {"no room for the head", record(0), 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZTextValue read(QStringLiteral("stale"));
        // Gives the header a flag as well, so the check for 0 proves that a refusal resets
        // everything and not just the text.
        read.header |= ZDataValue::SelectedFlag;
        EXPECT_EQ(read.Deserialize(c.bytes.constData(), c.available), c.read);
        if (c.read == 0) {
            EXPECT_TRUE(read.IsEmpty());
            EXPECT_EQ(read.header, 0u);
            EXPECT_TRUE(read.text.isEmpty());
        }
    }
}

TEST_F(TextValueTest, TextReadsBackAsANumberKeepingItsFlags)
{
    // A text that reads as a number becomes kind 1 and keeps its flags, so selected "2.5" gives
    // 0x10001. One that does not read becomes a fully empty value, header 0, and loses its flags
    // too.
    struct Case {
        std::uint32_t header;
        const char* text;
        std::uint32_t numberHeader;
        double number;
        // Separates a number too large for a double from a text that is no number; both give the
        // same empty value otherwise.
        bool pastLargest = false;
    };
    const Case cases[] = {
        {ZDataValue::KindText | ZDataValue::SelectedFlag, "2.5", 0x10001, 2.5},
        {ZDataValue::KindText, "1.23456780x10⁷", 1, 12345678.0},
        {ZDataValue::KindText | ZDataValue::ExcludedFlag, "-4E-2", 0x20001, -0.04},
        {ZDataValue::KindText | ZDataValue::SelectedFlag, "abc", 0, 0.0},
        {ZDataValue::KindText, "1E", 0, 0.0},
        {ZDataValue::SelectedFlag, "5", 0, 0.0}, // kind empty: not read
        // Beyond the largest number there is no number to keep (and the text says it is past
        // the largest, which an open tells); words are texts, whatever they spell.
        {ZDataValue::KindText, "9e308", 0, 0.0, true},
        {ZDataValue::KindText | ZDataValue::SelectedFlag, "-9E308", 0, 0.0, true},
        {ZDataValue::KindText, "1e308", 1, 1e308},
        {ZDataValue::KindText, "inf", 0, 0.0},
        {ZDataValue::KindText, "nan", 0, 0.0},
        {ZDataValue::SelectedFlag, "9e308", 0, 0.0}, // kind empty: not read
    };
    for (const Case& c : cases) {
        ZTextValue text;
        // The fields are set directly because SetText would add the text kind, and the rows with
        // an empty kind need text that is present but not read.
        text.header = c.header;
        text.text = QString::fromUtf8(c.text);
        const ZDataValue value(text);
        EXPECT_EQ(value.header, c.numberHeader) << c.text;
        EXPECT_DOUBLE_EQ(value.number, c.number) << c.text;
        // Begins as a valid number, so a failed reading has to clear its header and cannot just
        // leave the value as it was.
        ZDataValue assigned(7.0);
        assigned = text;
        EXPECT_EQ(assigned.header, c.numberHeader) << c.text;
        EXPECT_EQ(text.IsNumberPastLargest(), c.pastLargest) << c.text;
    }

    // From here on the comma is the decimal sign, both for reading and for the text made in the
    // round trip below.
    m_languages.Select(QStringLiteral("dex"));
    const ZDataValue german(ZTextValue(QStringLiteral("1,5")));
    EXPECT_TRUE(german.IsValid());
    EXPECT_DOUBLE_EQ(german.number, 1.5);
    // What a number becomes as text reads back as the same number.
    const ZDataValue roundTrip(ZTextValue(ZDataValue(-0.000123456)));
    // The number is written and read under the same language; the two directions must agree on the
    // notation or the value would change.
    EXPECT_DOUBLE_EQ(roundTrip.number, -0.000123456);
}

} // namespace
