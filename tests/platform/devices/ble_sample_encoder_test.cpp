// The wireless sensor's delta encoder: the shortest form for each step, zero runs, 3-bit
// pairs, scaled steps and 16-bit wrap.
#include "platform/devices/ble_sample_encoder.h"

#include <QByteArray>
#include <QVector>
#include <gtest/gtest.h>

namespace {

using Platform::SampleDeltaEncoder;

// Each call uses a fresh encoder, whose running value starts at 0, so the first sample is itself
// the first step.
QByteArray Encoded(const QVector<std::uint16_t>& samples, int shift = 0)
{
    SampleDeltaEncoder encoder(shift);
    QByteArray out;
    encoder.Encode(samples.constData(), samples.size(), out);
    return out;
}

struct EncoderCase {
    const char* what;
    QVector<std::uint16_t> samples;
    int shift;
    QByteArray bytes;
};

TEST(BleSampleEncoderTest, ShortestFormForEachStep)
{
    // The high bits of a form's first byte tell the forms apart. A pair is 11 and two 3-bit steps:
    // 1 and -1 give 11 001 111, or CF. Longer steps put their low five bits in the first byte and
    // the higher bits in the bytes after it: 16 gives 90 00. With shift 2, the steps 4 and 4 are
    // sent as 1 and 1, or C9. Lengths are passed explicitly because a zero byte would otherwise
    // end the literal.
    const EncoderCase cases[] = {
        {"zero run", {0, 0, 0}, 0, QByteArray("\x03", 1)},
        {"zero run of 17 splits at 15", QVector<std::uint16_t>(17, 0), 0,
         QByteArray("\x0F\x02", 2)},
        {"3-bit pair 1, -1", {1, 0}, 0, QByteArray("\xCF", 1)},
        {"3-bit pair -4, 3", {0xFFFC, 0xFFFF}, 0, QByteArray("\xE3", 1)},
        {"5-bit step 15", {15}, 0, QByteArray("\xAF", 1)},
        {"5-bit step -16", {0xFFF0}, 0, QByteArray("\xB0", 1)},
        {"13-bit step 16", {16}, 0, QByteArray("\x90\x00", 2)},
        {"13-bit step -32", {0xFFE0}, 0, QByteArray("\x80\xFF", 2)},
        {"21-bit step 0x1000 (16-bit)", {0x1000}, 0, QByteArray("\x60\x80\x00", 3)},
        {"step wraps to the shorter way", {0x8000, 0x7FFF}, 0, QByteArray("\x60\x00\xFC\xBF", 4)},
        {"scaled step", {4, 8}, 2, QByteArray("\xC9", 1)},
    };
    for (const EncoderCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Encoded(c.samples, c.shift).toHex(), c.bytes.toHex());
    }
}

TEST(BleSampleEncoderTest, RunningValueFollowsTheDecoder)
{
    SampleDeltaEncoder encoder;
    QByteArray out;
    const std::uint16_t samples[] = {65535, 0};
    encoder.Encode(samples, 2, out);
    // -1, then +1: the running value stays 32-bit and wraps like the decoder's.
    EXPECT_EQ(encoder.Previous(), 0u);
    // A shift of 40 is out of range and must not take effect; the encoder ends up unscaled.
    encoder.SetShift(40);
    EXPECT_EQ(encoder.Shift(), 0);
}

} // namespace
