// Little-endian reader and writer: values, the sticky overrun flag, strings and header patches.
#include "foundation/binary_io.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Takes ints so that values such as 0xFF and character literals can stand in one list without
// narrowing errors; the cast keeps the low byte.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> bytes;
    for (int value : values)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Splits each UTF-16 unit by value, low byte first, so the result does not depend on the host's
// byte order: U+03A9 becomes A9 03. No terminator is added; a test that needs one appends it.
std::vector<std::uint8_t> Utf16Le(const QString& text)
{
    std::vector<std::uint8_t> bytes;
    for (QChar unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit.unicode() & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit.unicode() >> 8));
    }
    return bytes;
}

} // namespace

TEST(BinaryReader, DecodesLittleEndianValues)
{
    // Reading through a double lets one table hold all the types. Nothing is lost, because a
    // double holds each 32-bit integer and each float exactly.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::function<double(ZBinaryReader&)> read;
        double expected;
    };
    // Fixed values are signed 32-bit numbers divided by 65536: 0x00010000 gives 65536 / 65536 =
    // 1.0, and 0xFFFF8000 gives -32768 / 65536 = -0.5.
    const std::vector<Case> cases = {
        {"int8", Bytes({0xFF}), [](ZBinaryReader& r) { return r.ReadInt8(); }, -1},
        {"uint16", Bytes({0x34, 0x12}), [](ZBinaryReader& r) { return r.ReadUInt16(); }, 0x1234},
        {"uint32", Bytes({0x78, 0x56, 0x34, 0xF2}), [](ZBinaryReader& r) { return r.ReadUInt32(); },
         0xF2345678u},
        {"float", Bytes({0x00, 0x00, 0xC0, 0x3F}), [](ZBinaryReader& r) { return r.ReadFloat(); },
         1.5},
        {"fixed one", Bytes({0x00, 0x00, 0x01, 0x00}),
         [](ZBinaryReader& r) { return r.ReadFixed16(); }, 1.0},
        {"fixed minus half", Bytes({0x00, 0x80, 0xFF, 0xFF}),
         [](ZBinaryReader& r) { return r.ReadFixed16(); }, -0.5},
        {"double", Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0xBF}),
         [](ZBinaryReader& r) { return r.ReadDouble(); }, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is exactly as long as the value, so this also shows that reading up to the
        // last byte is no overrun.
        ZBinaryReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.read(reader), c.expected);
        EXPECT_EQ(reader.Position(), c.bytes.size());
        EXPECT_FALSE(reader.Overrun());
    }
}

TEST(BinaryReader, ShortReadSetsOverrunKeepsCursorAndLaterReadsStillWork)
{
    const auto bytes = Bytes({0xAA, 0x01, 0x02, 0x03});
    ZBinaryReader reader(bytes.data(), bytes.size());
    // Moves the cursor to 1, which leaves three bytes: one too few for the next read.
    ASSERT_EQ(reader.ReadInt8(), static_cast<std::int8_t>(0xAA));

    EXPECT_EQ(reader.ReadUInt32(), 0u);
    EXPECT_TRUE(reader.Overrun());
    EXPECT_EQ(reader.Position(), 1u);

    // The failed read left the cursor at 1, so this one takes 01 02 and gives 0x0201. The flag
    // therefore tells that some read failed, not that the latest one did.
    EXPECT_EQ(reader.ReadUInt16(), 0x0201);
    EXPECT_EQ(reader.Position(), 3u);
    EXPECT_TRUE(reader.Overrun()) << "the flag is never cleared";
}

TEST(BinaryReader, EveryReadThatDoesNotFitGivesZeroAndLeavesTheCursor)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::function<double(ZBinaryReader&)> read;
    };
    const std::vector<Case> cases = {
        {"int8", 1, [](ZBinaryReader& r) { return r.ReadInt8(); }},
        {"uint16", 2, [](ZBinaryReader& r) { return r.ReadUInt16(); }},
        {"uint32", 4, [](ZBinaryReader& r) { return r.ReadUInt32(); }},
        {"float", 4, [](ZBinaryReader& r) { return r.ReadFloat(); }},
        {"fixed", 4, [](ZBinaryReader& r) { return r.ReadFixed16(); }},
        {"double", 8, [](ZBinaryReader& r) { return r.ReadDouble(); }},
    };
    // Filled with a non-zero byte, so a result of zero cannot have come from the buffer.
    const std::vector<std::uint8_t> ones(8, 0x11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each buffer is one byte short of its value; for int8 that makes it empty.
        ZBinaryReader reader(ones.data(), c.size - 1);
        EXPECT_EQ(c.read(reader), 0.0);
        EXPECT_TRUE(reader.Overrun());
        EXPECT_EQ(reader.Position(), 0u);
    }
}

TEST(BinaryReader, ReadBytesCopiesAllOrNothing)
{
    const auto bytes = Bytes({1, 2, 3});
    ZBinaryReader reader(bytes.data(), bytes.size());
    // The 9s mark bytes that no read has touched.
    std::uint8_t target[4] = {9, 9, 9, 9};

    // A read of no bytes fits and must not set the flag. The four-byte read after it exceeds the
    // three available, so it copies nothing instead of a part.
    reader.ReadBytes(target, 0);
    EXPECT_FALSE(reader.Overrun());
    reader.ReadBytes(target, 4);
    EXPECT_TRUE(reader.Overrun());
    EXPECT_EQ(reader.Position(), 0u);
    EXPECT_EQ(target[0], 9);

    reader.ReadBytes(target, 3);
    EXPECT_EQ(Bytes({target[0], target[1], target[2], target[3]}), Bytes({1, 2, 3, 9}));
    EXPECT_EQ(reader.Position(), 3u);
}

TEST(BinaryReader, ReadsNulTerminatedStrings)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
        bool overrun;
        std::size_t position;
    };
    // A letter is taken only while another byte follows it. In "ab" without a NUL, 'a' is taken,
    // but 'b' is the last byte and no terminator, so the read stops before it at position 1 and
    // sets the flag. Positions count bytes, not characters: the UTF-8 case has three characters
    // and ends at 6. Sizes are given explicitly so that the NULs count as data.
    const std::vector<Case> cases = {
        {"terminator is the last byte", QByteArray("ab\0", 3), "ab", false, 3},
        {"letters end the buffer", QByteArray("ab", 2), "a", true, 1},
        {"empty buffer", QByteArray(), "", true, 0},
        {"empty text", QByteArray("\0x", 2), "", false, 1},
        {"utf-8", QByteArray("\xC3\xA9t\xC3\xA9\0", 6), QString::fromUtf8("\xC3\xA9t\xC3\xA9"),
         false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBinaryReader reader(c.bytes.constData(), static_cast<std::size_t>(c.bytes.size()));
        EXPECT_EQ(reader.ReadString(), c.expected);
        EXPECT_EQ(reader.Overrun(), c.overrun);
        EXPECT_EQ(reader.Position(), c.position);
    }
}

TEST(BinaryReader, LongestStringSkipsTheByteAfterIt)
{
    // The text stops at 1023 bytes, and one more byte is consumed whatever it holds, which puts
    // the cursor at 1024. The buffer is longer than that, so the length limit ends the read, not
    // the end of the data, and no overrun is set.
    QByteArray bytes(1100, 'x');
    bytes[1023] = 'Z'; // taken to be the terminator
    bytes[1024] = 'Y';
    ZBinaryReader reader(bytes.constData(), static_cast<std::size_t>(bytes.size()));

    EXPECT_EQ(reader.ReadString(), QString(1023, QLatin1Char('x')));
    EXPECT_EQ(reader.Position(), 1024u);
    EXPECT_EQ(reader.ReadInt8(), 'Y');
    EXPECT_FALSE(reader.Overrun());
}

TEST(BinaryReader, ReadsWideStrings)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        QString expected;
        bool overrun;
        std::size_t position;
    };
    auto withNul = [](const QString& text) {
        auto bytes = Utf16Le(text);
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    };
    // Five bytes: two whole units and a single zero, which is too short to be a terminating unit
    // and must stay unread.
    auto oddTail = Utf16Le(QStringLiteral("ab"));
    oddTail.push_back(0);
    // Unlike ReadString, the wide read keeps the last letter when the terminator is missing: "ab"
    // comes back whole, with the cursor at 4 and the flag set. The terminated case ends at 6, two
    // units and the terminator at two bytes each.
    const std::vector<Case> cases = {
        {"terminated", withNul(QString::fromUtf8("h\xCE\xA9")), QString::fromUtf8("h\xCE\xA9"),
         false, 6},
        {"no terminator", Utf16Le(QStringLiteral("ab")), "ab", true, 4},
        {"half a terminator", oddTail, "ab", true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBinaryReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(reader.ReadWideString(), c.expected);
        EXPECT_EQ(reader.Overrun(), c.overrun);
        EXPECT_EQ(reader.Position(), c.position);
    }
}

TEST(BinaryReader, LongestWideStringAtTheEndOfTheBufferKeepsTheCursorInside)
{
    // The length limit and the end of the data meet here: 1023 units fill all 2046 bytes. Skipping
    // a terminator without checking for room would put the cursor at 2048, past the end.
    const QString text(1023, QLatin1Char('w'));
    const auto bytes = Utf16Le(text);
    ZBinaryReader reader(bytes.data(), bytes.size());

    EXPECT_EQ(reader.ReadWideString(), text);
    EXPECT_TRUE(reader.Overrun());
    EXPECT_EQ(reader.Position(), bytes.size());
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(BinaryWriter, EncodesLittleEndianValues)
{
    struct Case {
        const char* name;
        std::function<void(ZBinaryWriter&)> write;
        std::vector<std::uint8_t> expected;
    };
    // Integers that are too wide lose their high bits, so 0x12345 is stored as 0x2345, low byte
    // first. Fixed values are limited instead: 1e12 * 65536 does not fit in 32 bits and becomes
    // the largest value, 0x7FFFFFFF.
    const std::vector<Case> cases = {
        {"int8 keeps the low byte", [](ZBinaryWriter& w) { w.WriteInt8(0x1FF); }, Bytes({0xFF})},
        {"int16 keeps the low 16 bits", [](ZBinaryWriter& w) { w.WriteInt16(0x12345); },
         Bytes({0x45, 0x23})},
        {"int32", [](ZBinaryWriter& w) { w.WriteInt32(-2); }, Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
        {"float", [](ZBinaryWriter& w) { w.WriteFloat(1.5); }, Bytes({0x00, 0x00, 0xC0, 0x3F})},
        // -1.5 * 65536 = -98304 = 0xFFFE8000
        {"fixed -1.5", [](ZBinaryWriter& w) { w.WriteFixed16(-1.5); },
         Bytes({0x00, 0x80, 0xFE, 0xFF})},
        // 0.99999 * 65536 = 65535.34, truncated to 65535
        {"fixed 0.99999", [](ZBinaryWriter& w) { w.WriteFixed16(0.99999); },
         Bytes({0xFF, 0xFF, 0x00, 0x00})},
        {"fixed too large saturates", [](ZBinaryWriter& w) { w.WriteFixed16(1e12); },
         Bytes({0xFF, 0xFF, 0xFF, 0x7F})},
        {"bytes", [](ZBinaryWriter& w) { w.WriteBytes("\x01\x02", 2); }, Bytes({1, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill exposes a write that goes too far: the byte just after the expected ones must
        // still be 0xEE.
        std::vector<std::uint8_t> buffer(16, 0xEE);
        ZBinaryWriter writer(buffer.data(), buffer.size());
        c.write(writer);
        ASSERT_EQ(writer.Position(), c.expected.size());
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + c.expected.size()),
                  c.expected);
        EXPECT_EQ(buffer[c.expected.size()], 0xEE);
        EXPECT_FALSE(writer.Overrun());
    }
}

TEST(BinaryWriter, ValueThatDoesNotFitIsDroppedWhole)
{
    // Three bytes are one too few for the int32, and none of it may be written. The int16 that
    // follows still fits at position 0, but its success does not clear the flag.
    std::vector<std::uint8_t> buffer(3, 0xEE);
    ZBinaryWriter writer(buffer.data(), buffer.size());

    writer.WriteInt32(0x01020304);
    EXPECT_TRUE(writer.Overrun());
    EXPECT_EQ(writer.Position(), 0u);
    EXPECT_EQ(buffer, Bytes({0xEE, 0xEE, 0xEE}));

    writer.WriteInt16(0x0605);
    EXPECT_EQ(buffer, Bytes({0x05, 0x06, 0xEE}));
    EXPECT_TRUE(writer.Overrun());
}

TEST(BinaryWriter, OffsetPatchesTheHeaderAndLeavesTheCursor)
{
    std::vector<std::uint8_t> buffer(16, 0);
    ZBinaryWriter writer(buffer.data(), buffer.size());
    writer.WriteInt32(0); // length, patched below
    writer.WriteInt16(7);
    writer.WriteInt32(0x0A0B0C0D);
    // 4 + 2 + 4 = 10 bytes so far; this is the length put into the header below.
    const auto bodyEnd = static_cast<std::uint32_t>(writer.Position());

    // With a second argument the value goes to that offset from the start of the buffer and the
    // cursor stays put. Offset 14 lies beyond the cursor, which is allowed: the limit is the end
    // of the buffer, and the two bytes fill 14 and 15 exactly.
    writer.WriteInt32(static_cast<std::int32_t>(bodyEnd), 0);
    writer.WriteInt16(0x0102, 14);

    EXPECT_EQ(writer.Position(), 10u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 4), Bytes({10, 0, 0, 0}));
    EXPECT_EQ(buffer[14], 0x02);
    EXPECT_EQ(buffer[15], 0x01);
    EXPECT_FALSE(writer.Overrun());

    // 13 + 4 = 17 exceeds the 16 bytes, so the patch is dropped whole: byte 13 keeps its zero and
    // byte 15 keeps the earlier patch.
    writer.WriteInt32(-1, 13); // would reach past the end
    EXPECT_TRUE(writer.Overrun());
    EXPECT_EQ(buffer[13], 0);
    EXPECT_EQ(buffer[15], 0x01);
}

TEST(BinaryWriter, WritesLatin1StringsUntilTheBufferRunsOut)
{
    struct Case {
        const char* name;
        QString text;
        std::size_t capacity;
        QByteArray expected;
        bool overrun;
    };
    // A letter is written only if a byte remains after it. With room for 3, 'a' and 'b' go in, but
    // 'c' would take the last byte, so the output is "ab" without a terminator and the flag is
    // set. The case outside Latin-1 takes its expected byte from Qt's own conversion, so the
    // writer must replace such characters as Qt does.
    const std::vector<Case> cases = {
        {"fits", "abc", 8, QByteArray("abc\0", 4), false},
        {"terminator just fits", "abc", 4, QByteArray("abc\0", 4), false},
        {"each letter needs one byte after it", "abc", 3, QByteArray("ab"), true},
        {"inner NUL ends the text", QString::fromLatin1("a\0b", 3), 8, QByteArray("a\0", 2), false},
        {"outside Latin-1", QString::fromUtf8("\xCE\xA9"), 8,
         QString::fromUtf8("\xCE\xA9").toLatin1() + QByteArray(1, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-zero fill, so a terminator in the result must have been written by the writer.
        QByteArray buffer(static_cast<int>(c.capacity), '\x7F');
        ZBinaryWriter writer(buffer.data(), c.capacity);
        writer.WriteLatin1String(c.text);
        EXPECT_EQ(buffer.left(static_cast<int>(writer.Position())), c.expected);
        EXPECT_EQ(writer.Overrun(), c.overrun);
    }
}

TEST(BinaryWriter, WritesWideStringsUntilTheBufferRunsOut)
{
    std::vector<std::uint8_t> roomy(8, 0xEE);
    ZBinaryWriter fits(roomy.data(), roomy.size());
    fits.WriteWideString(QString::fromUtf8("h\xCE\xA9"));
    EXPECT_EQ(roomy, Bytes({'h', 0, 0xA9, 0x03, 0, 0, 0xEE, 0xEE}));
    EXPECT_FALSE(fits.Overrun());

    // The two letters take four bytes, and the one left is too small for a terminator. The wide
    // writer keeps the last letter here, where the Latin-1 writer would drop it, and leaves the
    // fifth byte untouched.
    std::vector<std::uint8_t> tight(5, 0xEE);
    ZBinaryWriter noTerminator(tight.data(), tight.size());
    noTerminator.WriteWideString(QStringLiteral("hi"));
    EXPECT_EQ(tight, Bytes({'h', 0, 'i', 0, 0xEE}));
    EXPECT_EQ(noTerminator.Position(), 4u);
    EXPECT_TRUE(noTerminator.Overrun());
}

TEST(BinaryWriter, WhatTheWriterWritesTheReaderReadsBack)
{
    std::vector<std::uint8_t> buffer(64, 0);
    ZBinaryWriter writer(buffer.data(), buffer.size());
    // The fractions are exact in their stored forms, -2.25 * 65536 being the whole number -147456,
    // so they can be compared for equality after the round trip.
    writer.WriteInt8(-7);
    writer.WriteFixed16(-2.25);
    writer.WriteFloat(0.25);
    writer.WriteLatin1String(QStringLiteral("Temp"));
    writer.WriteWideString(QString::fromUtf8("\xC2\xB5m"));
    ASSERT_FALSE(writer.Overrun());

    // The reader gets only the bytes written, 1 + 4 + 4 + 5 + 6 = 20, and not the whole buffer.
    // Nothing remaining at the end then shows that both sides agree on the size of each value,
    // terminators included.
    ZBinaryReader reader(buffer.data(), writer.Position());
    EXPECT_EQ(reader.ReadInt8(), -7);
    EXPECT_EQ(reader.ReadFixed16(), -2.25);
    EXPECT_EQ(reader.ReadFloat(), 0.25);
    EXPECT_EQ(reader.ReadString(), QStringLiteral("Temp"));
    EXPECT_EQ(reader.ReadWideString(), QString::fromUtf8("\xC2\xB5m"));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_FALSE(reader.Overrun());
}
