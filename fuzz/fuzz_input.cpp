// Reading fuzz inputs: fields from the front, parts between separators.
#include "fuzz/fuzz_input.h"

#include <cstring>
#include <limits>

std::uint8_t FuzzInput::Byte()
{
    return Empty() ? 0 : m_data[m_position++];
}

std::uint16_t FuzzInput::U16()
{
    const std::uint16_t low = Byte();
    const std::uint16_t high = Byte();
    return std::uint16_t(low | (high << 8));
}

std::uint32_t FuzzInput::U32()
{
    const std::uint32_t low = U16();
    const std::uint32_t high = U16();
    return low | (high << 16);
}

std::uint64_t FuzzInput::U64()
{
    const std::uint64_t low = U32();
    const std::uint64_t high = U32();
    return low | (high << 32);
}

std::uint32_t FuzzInput::Below(std::uint32_t bound)
{
    if (bound == 0)
        return 0;
    if (bound <= 0x100)
        return Byte() % bound;
    if (bound <= 0x10000)
        return U16() % bound;
    return U32() % bound;
}

double FuzzInput::RawDouble()
{
    const std::uint64_t bits = U64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double FuzzInput::Number()
{
    switch (Byte() % 8) {
    case 0:
        return 0.0;
    case 1:
        return double(std::int8_t(Byte()));
    case 2:
        return double(std::int16_t(U16())) / 16.0;
    case 3:
        return double(std::int32_t(U32())) / 1000.0;
    case 4:
        return std::numeric_limits<double>::quiet_NaN();
    case 5:
        return (Flag() ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
    case 6:
        return (Flag() ? -1.0 : 1.0) * 1e300;
    default:
        return RawDouble();
    }
}

QByteArray FuzzInput::Bytes(std::size_t n)
{
    const std::size_t taken = n < Remaining() ? n : Remaining();
    const QByteArray bytes(reinterpret_cast<const char*>(m_data + m_position), int(taken));
    m_position += taken;
    return bytes;
}

QByteArray FuzzInput::ShortBytes()
{
    const std::size_t n = Byte();
    return Bytes(n);
}

QByteArray FuzzInput::Rest()
{
    return Bytes(Remaining());
}

QList<QByteArray> SplitInput(const std::uint8_t* data, std::size_t size,
                             const QByteArray& separator, int maxParts)
{
    const QByteArray all = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QList<QByteArray> parts;
    int from = 0;
    while (parts.size() + 1 < maxParts) {
        const int at = all.indexOf(separator, from);
        if (at < 0)
            break;
        parts.append(all.mid(from, at - from));
        from = at + separator.size();
    }
    // mid() of raw data shares the caller's buffer; the parts outlive no call, but copy anyway
    // so that a target may keep them.
    parts.append(all.mid(from));
    for (QByteArray& part : parts)
        part.detach();
    return parts;
}
