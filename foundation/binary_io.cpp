// Little-endian binary reader and writer over a caller's buffer.
#include "foundation/binary_io.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Reads and writes little-endian values through a cursor that moves over memory owned by the
// caller, which must outlive the reader or writer. Before touching the buffer, each operation
// compares its size with the bytes left; a failure sets a flag that no later call clears, so a
// caller can run a whole sequence and check Overrun once. The writer can also patch a value at a
// fixed offset without moving its cursor. Text ends at a zero unit in both directions.
constexpr int kMaxStringUnits = 1023;

std::uint32_t LoadLittleEndian(const std::uint8_t* bytes, std::size_t n)
{
    std::uint32_t value = 0;
    // Assembling byte by byte works at any alignment and on any host byte order: 34 12 gives
    // 0x1234.
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

} // namespace

// A null buffer counts as empty whatever length is passed, so reads of one byte or more fail the
// size check.
ZBinaryReader::ZBinaryReader(const void* buffer, std::size_t length)
    : m_begin(static_cast<const std::uint8_t*>(buffer)), m_cursor(m_begin),
      m_end(m_begin ? m_begin + length : m_begin)
{
}

bool ZBinaryReader::Fits(std::size_t n)
{
    // Comparing with the bytes left, rather than advancing the cursor first, avoids forming a
    // pointer past the end.
    if (n <= Remaining())
        return true;
    m_overrun = 1;
    return false;
}

std::int8_t ZBinaryReader::ReadInt8()
{
    if (!Fits(1))
        return 0;
    return static_cast<std::int8_t>(*m_cursor++);
}

std::uint16_t ZBinaryReader::ReadUInt16()
{
    if (!Fits(2))
        return 0;
    const auto value = static_cast<std::uint16_t>(LoadLittleEndian(m_cursor, 2));
    m_cursor += 2;
    return value;
}

std::uint32_t ZBinaryReader::ReadUInt32()
{
    if (!Fits(4))
        return 0;
    const std::uint32_t value = LoadLittleEndian(m_cursor, 4);
    m_cursor += 4;
    return value;
}

double ZBinaryReader::ReadFloat()
{
    if (!Fits(4))
        return 0.0;
    const std::uint32_t bits = ReadUInt32();
    float value;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double ZBinaryReader::ReadFixed16()
{
    if (!Fits(4))
        return 0.0;
    // The cast to signed has to come before the division: 0xFFFF8000 is -32768 and gives -0.5.
    return static_cast<std::int32_t>(ReadUInt32()) / 65536.0;
}

double ZBinaryReader::ReadDouble()
{
    // All 8 bytes are checked before the first half is read; otherwise a short buffer would lose
    // its low half to a failed read.
    if (!Fits(8))
        return 0.0;
    const std::uint64_t low = ReadUInt32();
    const std::uint64_t high = ReadUInt32();
    const std::uint64_t bits = low | (high << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void ZBinaryReader::ReadBytes(void* destination, std::size_t n)
{
    // On failure the destination keeps its former content, so the caller should initialise it.
    if (n == 0 || !Fits(n))
        return;
    std::memcpy(destination, m_cursor, n);
    m_cursor += n;
}

QString ZBinaryReader::ReadString()
{
    char scratch[kMaxStringUnits + 1];
    int taken = 0;
    while (taken < kMaxStringUnits) {
        // Text cut off by the end of the buffer is still returned, with the flag set.
        if (m_cursor >= m_end) {
            m_overrun = 1;
            return QString::fromUtf8(scratch, taken);
        }
        if (*m_cursor == 0) {
            ++m_cursor;
            return QString::fromUtf8(scratch, taken);
        }
        // A character is only taken when there is room for the terminator after it.
        if (m_end - m_cursor < 2) {
            // The last byte, though not zero, stays unread: "AB" without a terminator gives "A".
            m_overrun = 1;
            return QString::fromUtf8(scratch, taken);
        }
        scratch[taken++] = static_cast<char>(*m_cursor++);
    }
    // The byte after the longest text is its terminator; the check above left room for it.
    ++m_cursor;
    return QString::fromUtf8(scratch, taken);
}

QString ZBinaryReader::ReadWideString()
{
    char16_t scratch[kMaxStringUnits + 1];
    int taken = 0;
    while (taken < kMaxStringUnits) {
        // Only the unit itself needs room here, so unterminated text is returned whole, unlike in
        // ReadString. A single odd byte at the end is left unread.
        if (Remaining() < 2) {
            m_overrun = 1;
            return QString::fromUtf16(scratch, taken);
        }
        const auto unit = static_cast<char16_t>(LoadLittleEndian(m_cursor, 2));
        m_cursor += 2;
        if (unit == 0)
            return QString::fromUtf16(scratch, taken);
        scratch[taken++] = unit;
    }
    // Skip the unit taken to be the terminator; when the buffer ends first the cursor must
    // not move past its end.
    if (Remaining() < 2)
        m_overrun = 1;
    else
        m_cursor += 2;
    return QString::fromUtf16(scratch, taken);
}

ZBinaryWriter::ZBinaryWriter(void* buffer, std::size_t length)
    : m_begin(static_cast<std::uint8_t*>(buffer)), m_cursor(m_begin),
      m_end(m_begin ? m_begin + length : m_begin)
{
}

bool ZBinaryWriter::Fits(std::size_t n)
{
    if (n <= Remaining())
        return true;
    m_overrun = 1;
    return false;
}

void ZBinaryWriter::WriteLittleEndian(std::uint32_t value, std::size_t bytes, std::uint32_t offset)
{
    std::uint8_t* target = m_cursor;
    if (offset != kAtCursor) {
        const auto size = static_cast<std::size_t>(m_end - m_begin);
        // Subtracting from the size, after the offset is known to lie within it, avoids the
        // overflow that offset + bytes could cause. The bound is the whole buffer, not the part
        // written so far.
        if (offset > size || bytes > size - offset) {
            m_overrun = 1;
            return;
        }
        target = m_begin + offset;
    } else if (!Fits(bytes)) {
        return;
    }
    for (std::size_t i = 0; i < bytes; ++i)
        target[i] = static_cast<std::uint8_t>(value >> (8 * i));
    if (offset == kAtCursor)
        m_cursor += bytes;
}

void ZBinaryWriter::WriteInt8(int value)
{
    // Values outside a byte are cut, not clamped: 300 is stored as 2C.
    WriteLittleEndian(static_cast<std::uint32_t>(value), 1, kAtCursor);
}

void ZBinaryWriter::WriteInt16(int value, std::uint32_t offset)
{
    WriteLittleEndian(static_cast<std::uint32_t>(value), 2, offset);
}

void ZBinaryWriter::WriteInt32(std::int32_t value, std::uint32_t offset)
{
    WriteLittleEndian(static_cast<std::uint32_t>(value), 4, offset);
}

void ZBinaryWriter::WriteFloat(double value)
{
    const auto single = static_cast<float>(value);
    std::uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    WriteLittleEndian(bits, 4, kAtCursor);
}

void ZBinaryWriter::WriteFixed16(double value)
{
    // Out-of-range values saturate instead of invoking an undefined conversion.
    const double scaled = std::trunc(value * 65536.0);
    // NaN fails both limit tests and the last one, and so is written as 0. For ordinary values,
    // 1.5 scales to 98304 and is stored as 00 80 01 00.
    std::int32_t fixed = 0;
    if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        fixed = std::numeric_limits<std::int32_t>::max();
    else if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        fixed = std::numeric_limits<std::int32_t>::min();
    else if (!std::isnan(scaled))
        fixed = static_cast<std::int32_t>(scaled);
    WriteInt32(fixed);
}

void ZBinaryWriter::WriteBytes(const void* source, std::size_t n)
{
    if (n == 0 || !Fits(n))
        return;
    std::memcpy(m_cursor, source, n);
    m_cursor += n;
}

void ZBinaryWriter::WriteLatin1String(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    for (const char byte : bytes) {
        if (byte == 0)
            break;
        // Each character needs room for itself and for at least the terminator after it.
        if (Remaining() < 2) {
            m_overrun = 1;
            return;
        }
        *m_cursor++ = static_cast<std::uint8_t>(byte);
    }
    // The loop keeps a byte free for this terminator; only empty text in a full buffer can fail
    // here, which sets the flag.
    WriteInt8(0);
}

void ZBinaryWriter::WriteWideString(const QString& text)
{
    for (const QChar unit : text) {
        if (unit.unicode() == 0)
            break;
        // WriteInt16 checks the room as well, but this test is what ends the loop at the first
        // unit that does not fit.
        if (!Fits(2))
            return;
        WriteInt16(unit.unicode());
    }
    // No room was reserved for the terminator, so text that exactly fills the buffer is stored
    // whole and the flag is set here.
    WriteInt16(0);
}
