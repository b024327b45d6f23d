// Base64 of raw memory, in one range or two.
#include "foundation/base64.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Sizes the buffer exactly: each started group of three bytes takes four characters, plus one for
// the terminator, so 4 bytes need 4 * ((4 + 2) / 3) + 1 = 9. The '#' fill makes sure that the NUL
// ending the string comes from the encoder.
std::string Encode(const QByteArray& data)
{
    std::vector<char> out(static_cast<std::size_t>(4 * ((data.size() + 2) / 3) + 1), '#');
    Base64Encode(data.constData(), static_cast<std::size_t>(data.size()), out.data());
    return std::string(out.data());
}

} // namespace

TEST(Base64, EncodesTheRfcExamplesWithPadding)
{
    // Lengths 0 to 6 meet each remainder of three at least twice: one byte left over gives two
    // padding characters, two give one, none gives no padding.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(Encode(QByteArray(plain)), encoded);
    }
}

TEST(Base64, AgreesWithQtForAnyBytesAndAnySplitIntoTwoRanges)
{
    // The fixed seed gives the same bytes on each run, so a reported length and split can be
    // reproduced.
    QRandomGenerator random(42);
    for (int length = 0; length <= 40; ++length) {
        QByteArray data(length, Qt::Uninitialized);
        for (char& byte : data)
            byte = static_cast<char>(random.bounded(256));
        const std::string expected = data.toBase64().toStdString();
        ASSERT_EQ(Encode(data), expected) << length;

        // Splits 0 and length leave one range empty. A split such as 1 puts a group of three
        // across both ranges, which must be joined without padding in between.
        for (int split = 0; split <= length; ++split) {
            std::vector<char> out(static_cast<std::size_t>(4 * ((length + 2) / 3) + 1), '#');
            Base64EncodeTwoRanges(data.constData(), static_cast<std::size_t>(split),
                                  data.constData() + split,
                                  static_cast<std::size_t>(length - split), out.data());
            ASSERT_EQ(std::string(out.data()), expected) << length << " split at " << split;
        }
    }
}

TEST(Base64, DecodeCharGivesSixBitValuesAndSixtyFourForPadding)
{
    // 64 lies one past the largest six-bit value, which keeps padding apart from data. Characters
    // outside the alphabet give 0, the same as 'A'.
    const std::pair<char, int> cases[] = {
        {'A', 0},  {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52}, {'9', 61},
        {'+', 62}, {'/', 63}, {'=', 64}, {'-', 0},  {' ', 0},  {'\0', 0},
    };
    for (const auto& [character, value] : cases)
        EXPECT_EQ(Base64DecodeChar(character), value) << character;
}
