// Compressed Boolean-array initialisers: the character alphabet, literal runs and
// back-references expand to known bytes, the back-reference window is capped, run-length blocks
// expand to hand-worked arrays and round trips, measuring agrees with expanding, and damaged
// data is refused with a reason instead of being expanded.
#include "platform/stapl/stapl_packed.h"
#include "tests/platform/stapl/aca_writer.h"
#include "tests/platform/stapl/rlc_writer.h"

#include <gtest/gtest.h>

namespace StaplPackedTests {

using StaplTestSupport::AcaWriter;

TEST(StaplPacked, CharactersCarrySixBits)
{
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9},  {'A', 10}, {'Z', 35}, {'a', 36}, {'z', 61},
                 {'_', 62}, {'@', 63}, {'-', -1}, {' ', -1}, {'$', -1}, {'\'', -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(Stapl::PackedCharValue(c.c), c.value);
    }
}

TEST(StaplPacked, ExpandsLiteralsAndBackReferences)
{
    const struct {
        const char* name;
        QByteArray text;
        QByteArray bytes;
    } cases[] = {
        // Worked by hand: length 2, a literal item with A5 and 3C (the third byte is not
        // there, as the length is reached).
        {"two literal bytes", "20000eKU0", QByteArray::fromHex("A53C")},
        // Length 8, literals 01 02 03, then 3 back (two bits: three bytes written) for 5.
        {"overlapping copy", "800008016u50", QByteArray::fromHex("0102030102030102")},
        {"nothing", "000000", QByteArray()},
    };
    // Short data reads the same under either window.
    for (const qint64 window : {Stapl::AcaWindowJam, Stapl::AcaWindowStapl}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(window);
            QByteArray bytes("left over");
            QString error;
            ASSERT_TRUE(Stapl::UnpackAca(c.text, 1024, window, bytes, error)) << qPrintable(error);
            EXPECT_EQ(bytes.toHex(), c.bytes.toHex());
            qint64 measured = -1;
            ASSERT_TRUE(Stapl::MeasureAca(c.text, 1024, window, measured, error))
                << qPrintable(error);
            EXPECT_EQ(measured, c.bytes.size());
        }
    }

    // The writer agrees with the hand-worked text, so it can write the longer cases.
    AcaWriter writer;
    writer.Field(32, 8);
    writer.Field(1, 0);
    writer.Field(8, 1);
    writer.Field(8, 2);
    writer.Field(8, 3);
    writer.Field(1, 1);
    writer.Field(2, 3);
    writer.Field(8, 5);
    EXPECT_EQ(writer.Text(), QByteArray("800008016u50"));
}

// The stream of AcaWriter::AfterTheWindow read under the window it was written for, and under
// the other, where it goes astray.
TEST(StaplPacked, BackReferenceOffsetsGrowWithTheBytesWrittenUpToTheWindow)
{
    const struct {
        const char* name;
        qint64 window;
        int offsetBits;
        qint64 otherWindow;
    } cases[] = {
        {"older files", Stapl::AcaWindowJam, 14, Stapl::AcaWindowStapl},
        {"JESD71", Stapl::AcaWindowStapl, 13, Stapl::AcaWindowJam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray expected;
        const QByteArray text = AcaWriter::AfterTheWindow(c.offsetBits, expected);
        ASSERT_EQ(expected.size(), 20014);
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(Stapl::UnpackAca(text, 1 << 20, c.window, bytes, error)) << qPrintable(error);
        EXPECT_EQ(bytes, expected);
        QByteArray other;
        const bool read = Stapl::UnpackAca(text, 1 << 20, c.otherWindow, other, error);
        EXPECT_FALSE(read && other == expected);
    }
}

TEST(StaplPacked, DamagedDataIsRefused)
{
    AcaWriter tooFarBack;
    tooFarBack.Field(32, 6);
    tooFarBack.Field(1, 0);
    tooFarBack.Field(24, 0x030201);
    tooFarBack.Field(1, 1);
    tooFarBack.Field(2, 0); // offset 0
    tooFarBack.Field(8, 3);
    AcaWriter beforeTheStart;
    beforeTheStart.Field(32, 6);
    beforeTheStart.Field(1, 1);
    beforeTheStart.Field(1, 1); // nothing written yet
    beforeTheStart.Field(8, 6);
    AcaWriter huge;
    huge.Field(32, 0xFFFFFFFFu);
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"character outside the alphabet", "20000eK-U0"},
        {"a comment mark", "20000eKU0'"},
        {"no length", "2000"},
        {"cut short", "20000eK"},
        {"offset zero", tooFarBack.Text()},
        {"reference before the first byte", beforeTheStart.Text()},
        {"more bytes than allowed", huge.Text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes("left over");
        QString error;
        EXPECT_FALSE(Stapl::UnpackAca(c.text, 4096, Stapl::AcaWindowStapl, bytes, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(bytes.isEmpty());
        // Measured while a file is parsed, the data is refused for the same reason.
        QString measureError;
        qint64 measured = 0;
        EXPECT_FALSE(Stapl::MeasureAca(c.text, 4096, Stapl::AcaWindowStapl, measured, measureError));
        EXPECT_EQ(measureError, error);
    }
}

// Run-length blocks worked by hand: element i is bit i % 8 of byte i / 8.
TEST(StaplPackedRunLength, BlocksExpandToTheirElements)
{
    const struct {
        const char* name;
        QByteArray text;
        qint64 elements;
        QByteArray bytes;
    } cases[] = {
        {"five zeros", "A5", 5, QByteArray::fromHex("00")},
        {"eight ones", "I8", 8, QByteArray::fromHex("FF")},
        // 'z' is 61, 111101 read from its lowest bit: 1 0 1 1 1 1.
        {"six literal bits", "Q6z", 6, QByteArray::fromHex("3D")},
        // 0 0 0, 1 1, then '9' (001001) for five literal bits: 1 0 0 1 0.
        {"zeros, ones and literals", "A3I2Q59", 10, QByteArray::fromHex("3801")},
        // A count of two characters, the first the more significant: 1 * 64 + 2.
        {"a two-character count", "J12", 66, QByteArray(8, '\xFF') + QByteArray::fromHex("03")},
        {"a literal run ending inside its last character", "Q3@A1", 4, QByteArray::fromHex("07")},
        // Three characters of count, 1 * 4096 + 0 * 64 + 3: 4099 ones.
        {"a three-character count", "K103", 4099, QByteArray(512, '\xFF') + QByteArray::fromHex("07")},
        // A literal block counted in two characters (0 * 64 + 7): '@' gives six ones, '0' a zero.
        {"a literal count of two characters", "R07@0", 7, QByteArray::fromHex("3F")},
        // Runs of zero elements give nothing; a one, then two zeros counted in five characters.
        {"blocks of nothing and a five-character count", "A0I1E00002Q0", 3,
         QByteArray::fromHex("01")},
        {"nothing", "", 0, QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes("left over");
        qint64 elements = -1;
        QString error;
        ASSERT_TRUE(Stapl::UnpackRlc(c.text, 8192, bytes, elements, error)) << qPrintable(error);
        EXPECT_EQ(elements, c.elements);
        EXPECT_EQ(bytes.toHex(), c.bytes.toHex());
        qint64 measured = -1;
        ASSERT_TRUE(Stapl::MeasureRlc(c.text, 8192, measured, error)) << qPrintable(error);
        EXPECT_EQ(measured, c.elements);
        // Straight into an array of as many elements, one value each.
        std::vector<quint8> array(size_t(c.elements), 7);
        qint64 given = -1;
        ASSERT_TRUE(Stapl::UnpackRlcElements(c.text, array, given, error)) << qPrintable(error);
        EXPECT_EQ(given, c.elements);
        for (size_t i = 0; i < array.size(); ++i)
            ASSERT_EQ(array[i], (quint8(c.bytes[int(i / 8)]) >> (i % 8)) & 1) << i;
    }
}

TEST(StaplPackedRunLength, RoundTripsOfMixedArrays)
{
    std::vector<std::vector<int>> arrays;
    std::vector<int> mixed;
    unsigned seed = 12345;
    for (int block = 0; block < 40; ++block) {
        seed = seed * 1103515245u + 12345u;
        const int length = int(seed >> 16) % 300 + 1;
        const int kind = int(seed >> 8) % 3;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            mixed.push_back(kind == 2 ? int(seed >> 20) & 1 : kind);
        }
    }
    arrays.push_back(mixed);
    arrays.push_back(std::vector<int>(300000, 1));
    arrays.push_back({1});
    for (const std::vector<int>& array : arrays) {
        const QByteArray text = StaplTestSupport::RlcWriter::Encode(array);
        QByteArray bytes;
        qint64 elements = 0;
        QString error;
        ASSERT_TRUE(Stapl::UnpackRlc(text, 1 << 20, bytes, elements, error)) << qPrintable(error);
        ASSERT_EQ(elements, qint64(array.size()));
        for (size_t i = 0; i < array.size(); ++i)
            ASSERT_EQ((quint8(bytes[int(i / 8)]) >> (i % 8)) & 1, array[i]) << i;
    }
    EXPECT_EQ(StaplTestSupport::RlcWriter::Encode(std::vector<int>(300000, 1)).size(), 5);
}

TEST(StaplPackedRunLength, DamagedDataIsRefusedWithAReason)
{
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"no key", "F5"},
        {"a key with a character outside the alphabet", "A-"},
        {"a count cut short", "B1"},
        {"literal bits cut short", "Q9z"},
        {"a literal character outside the alphabet", "Q6$"},
        {"more elements than allowed", "I@@"},
        {"five characters of count far beyond", "E@@@@@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        qint64 elements = 0;
        QString error;
        EXPECT_FALSE(Stapl::UnpackRlc(c.text, 2048, bytes, elements, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(bytes.isEmpty());
        QString measureError;
        EXPECT_FALSE(Stapl::MeasureRlc(c.text, 2048, elements, measureError));
        EXPECT_EQ(measureError, error);
        // An array of the allowed size is never written past.
        std::vector<quint8> array(2048, 0);
        QString expandError;
        EXPECT_FALSE(Stapl::UnpackRlcElements(c.text, array, elements, expandError));
        EXPECT_EQ(expandError, error);
    }
}

} // namespace StaplPackedTests
