// Delta decompression of sample payloads: each header code, sign extension, shift, 16-bit
// output with a 32-bit running value, and extension runs split across packets.
#include "transports/ble/sample_delta_decoder.h"

#include <QByteArray>
#include <QVector>
#include <gtest/gtest.h>

namespace {

QVector<quint16> Words(const std::vector<std::uint8_t>& bytes, int count)
{
    QVector<quint16> words;
    for (int i = 0; i + 1 < count; i += 2)
        words.append(quint16(bytes[std::size_t(i)] | bytes[std::size_t(i) + 1] << 8));
    return words;
}

// Decodes the payload and returns the 16-bit words written.
QVector<quint16> DecodeWords(SampleDeltaDecoder& decoder, const QByteArray& payload)
{
    std::vector<std::uint8_t> out(
        std::size_t(payload.size()) * SampleDeltaDecoder::MaxOutputPerByte + 1);
    const int written = decoder.Decode(reinterpret_cast<const std::uint8_t*>(payload.constData()),
                                       payload.size(), out.data());
    return Words(out, written);
}

// Brings the decoder to a running value through a 32-bit delta from 0.
void StartFrom(SampleDeltaDecoder& decoder, std::uint32_t value)
{
    // "Delta32": header data bits 0-4, then four bytes with bits 5-12, 13-20, 21-28, 29-31.
    QByteArray header;
    header.append(char(0x20 | (value & 31)));
    header.append(char((value >> 5) & 0xFF));
    header.append(char((value >> 13) & 0xFF));
    header.append(char((value >> 21) & 0xFF));
    header.append(char((value >> 29) & 0x07));
    DecodeWords(decoder, header);
    ASSERT_EQ(decoder.Previous(), value);
}

struct DeltaCase {
    const char* what;
    std::uint32_t previous;
    int shift;
    QByteArray payload;
    QVector<quint16> expected;
    std::uint32_t previousAfter;
};

TEST(SampleDeltaDecoderTest, HeaderCodesFromTheirEdgeCases)
{
    const DeltaCase cases[] = {
        {"Delta5 of 3", 100, 0, QByteArray("\xA3", 1), {103}, 103},
        {"Delta5 3 then -16", 100, 0, QByteArray("\xA3\xB0", 2), {103, 87}, 87},
        {"Delta3 0 and -3", 10, 0, QByteArray("\xC5", 1), {10, 7}, 7},
        {"Delta3 1 then -1", 10, 0, QByteArray("\xCF", 1), {11, 10}, 10},
        // Code 7: bit 5 is the top bit of the first delta, which is therefore negative.
        {"Delta3 -3 then -1", 10, 0, QByteArray("\xEF", 1), {7, 6}, 6},
        {"RLEZ 5", 7, 0, QByteArray("\x05", 1), {7, 7, 7, 7, 7}, 7},
        {"RLEZ 0 with bit 4", 7, 0, QByteArray("\x10", 1), {}, 7},
        {"Delta13 -32", 100, 0, QByteArray("\x80\xFF", 2), {68}, 68},
        {"Delta13 +4095", 0, 0, QByteArray("\x9F\x7F", 2), {4095}, 4095},
        {"Delta21 -1", 5, 0, QByteArray("\x7F\xFF\xFF", 3), {4}, 4},
        {"Delta29 +2^20", 0, 0, QByteArray("\x40\x00\x80\x00", 4), {0}, 1u << 20},
        {"Delta5 of 1 with shift 2", 50, 2, QByteArray("\xA1", 1), {54}, 54},
        {"16-bit output, 32-bit previous", 65535, 0, QByteArray("\xA1", 1), {0}, 65536},
        // Shift 31 and a running value that passes 2^32 wrap without undefined behaviour.
        {"shift 31 wraps",
         0xFFFFFFFFu,
         31,
         QByteArray("\xA1\xA1", 2),
         {0xFFFF, 0xFFFF},
         0xFFFFFFFFu},
        {"Delta32 wraps past 2^32", 0xFFFFFFF0u, 0, QByteArray("\x30\x00\x00\x00\x00", 5), {0}, 0},
    };
    for (const DeltaCase& c : cases) {
        SCOPED_TRACE(c.what);
        SampleDeltaDecoder decoder;
        ASSERT_TRUE(decoder.Configure(true, 0));
        StartFrom(decoder, c.previous);
        ASSERT_TRUE(decoder.Configure(true, c.shift));
        EXPECT_EQ(DecodeWords(decoder, c.payload), c.expected);
        EXPECT_EQ(decoder.Previous(), c.previousAfter);
    }
}

TEST(SampleDeltaDecoderTest, UncompressedPayloadsPassUnchanged)
{
    SampleDeltaDecoder decoder;
    std::uint8_t out[3 * SampleDeltaDecoder::MaxOutputPerByte] = {};
    const std::uint8_t payload[] = {1, 2, 3};
    ASSERT_EQ(decoder.Decode(payload, 3, out), 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 3);
}

TEST(SampleDeltaDecoderTest, ExtensionRunContinuesInTheNextPacket)
{
    SampleDeltaDecoder decoder;
    decoder.Configure(true, 0);
    // "Delta21" of 0x12345 (bits 0-4 = 5, bits 5-12 = 0x1A, bits 13-20 = 0x09), split after
    // the first extension byte.
    EXPECT_TRUE(DecodeWords(decoder, QByteArray("\x65\x1A", 2)).isEmpty());
    EXPECT_EQ(DecodeWords(decoder, QByteArray("\x09\xA1", 2)), (QVector<quint16>{0x2345, 0x2346}));
    EXPECT_EQ(decoder.Previous(), 0x12346u);
}

TEST(SampleDeltaDecoderTest, ShiftAbove31IsRefused)
{
    SampleDeltaDecoder decoder;
    EXPECT_TRUE(decoder.Configure(true, 31));
    EXPECT_FALSE(decoder.Configure(true, 32));
    EXPECT_FALSE(decoder.Configure(false, -1));
    EXPECT_EQ(decoder.Shift(), 31);
    EXPECT_TRUE(decoder.Compressed());
}

TEST(SampleDeltaDecoderTest, ResetForgetsPreviousButKeepsSettings)
{
    SampleDeltaDecoder decoder;
    decoder.Configure(true, 1);
    DecodeWords(decoder, QByteArray("\xA5\x80", 2)); // ends inside a Delta13
    decoder.Reset();
    EXPECT_EQ(decoder.Previous(), 0u);
    // The next byte is a header again, not the pending extension byte.
    EXPECT_EQ(DecodeWords(decoder, QByteArray("\xA3", 1)), (QVector<quint16>{6}));
}

} // namespace
