// Base64 encoding over one or two byte ranges.
#include "foundation/base64.h"

#include <cstdint>

namespace {

// Turns bytes into Base64 text three at a time, reading them through a source that makes two
// memory ranges look like one. The single-range encoder is the two-range one with an empty second
// range, so both share the same grouping and padding. The decoder side offers only the lookup of
// one character.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Hands out the bytes of the first range, then those of the second.
class TwoRangeSource {
public:
    TwoRangeSource(const void* first, std::size_t firstLength, const void* second,
                   std::size_t secondLength)
        : m_first(static_cast<const std::uint8_t*>(first)), m_firstLength(firstLength),
          m_second(static_cast<const std::uint8_t*>(second)), m_secondLength(secondLength)
    {
    }

    std::size_t Left() const { return m_firstLength + m_secondLength - m_taken; }

    std::uint32_t Next()
    {
        const std::size_t index = m_taken++;
        // The second pointer is not touched until the first range is used up, so it may be null
        // when its length is 0.
        return index < m_firstLength ? m_first[index] : m_second[index - m_firstLength];
    }

private:
    const std::uint8_t* m_first;
    std::size_t m_firstLength;
    const std::uint8_t* m_second;
    std::size_t m_secondLength;
    std::size_t m_taken = 0;
};

} // namespace

void Base64Encode(const void* data, std::size_t length, char* output)
{
    Base64EncodeTwoRanges(data, length, nullptr, 0, output);
}

void Base64EncodeTwoRanges(const void* first, std::size_t firstLength, const void* second,
                           std::size_t secondLength, char* output)
{
    TwoRangeSource source(first, firstLength, second, secondLength);
    while (source.Left() > 0) {
        const std::size_t inGroup = source.Left() >= 3 ? 3 : source.Left();
        // The first byte goes to the top of a 24-bit group, and missing bytes stay zero. The bytes
        // 4D 61 give 0x4D6100, whose six-bit values 19, 22 and 4 become "TWE", followed by one
        // "=".
        std::uint32_t group = source.Next() << 16;
        if (inGroup > 1)
            group |= source.Next() << 8;
        if (inGroup > 2)
            group |= source.Next();
        *output++ = kAlphabet[(group >> 18) & 0x3F];
        *output++ = kAlphabet[(group >> 12) & 0x3F];
        *output++ = inGroup > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        *output++ = inGroup > 2 ? kAlphabet[group & 0x3F] : '=';
    }
    *output = '\0';
}

int Base64DecodeChar(char character)
{
    if (character >= 'A' && character <= 'Z')
        return character - 'A';
    if (character >= 'a' && character <= 'z')
        return character - 'a' + 26;
    if (character >= '0' && character <= '9')
        return character - '0' + 52;
    if (character == '+')
        return 62;
    if (character == '/')
        return 63;
    if (character == '=')
        return 64;
    // The same value as for "A", so a caller cannot detect a foreign character from the result.
    return 0;
}
