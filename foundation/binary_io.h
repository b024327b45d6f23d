// Little-endian reading and writing of binary records in a caller's byte buffer, with a sticky
// overrun flag instead of exceptions, so a truncated record is noticed once at the end.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

class ZBinaryReader {
public:
    ZBinaryReader(const void* buffer, std::size_t length);

    // Each read consumes its bytes; one that does not fit sets the overrun flag, leaves the
    // cursor where it was and gives 0 (or nothing).
    std::int8_t ReadInt8();
    std::uint16_t ReadUInt16();
    std::uint32_t ReadUInt32();
    double ReadFloat();
    // 16.16 fixed point.
    double ReadFixed16();
    double ReadDouble();
    void ReadBytes(void* destination, std::size_t n);
    // NUL-terminated UTF-8 text of at most 1023 bytes.
    QString ReadString();
    // NUL-terminated UTF-16 text of at most 1023 units.
    QString ReadWideString();

    bool Overrun() const { return m_overrun != 0; }
    // Bytes consumed since the start of the buffer.
    std::size_t Position() const { return static_cast<std::size_t>(m_cursor - m_begin); }
    std::size_t Remaining() const { return static_cast<std::size_t>(m_end - m_cursor); }

private:
    bool Fits(std::size_t n);

    const std::uint8_t* m_begin;
    const std::uint8_t* m_cursor;
    const std::uint8_t* m_end;
    std::int32_t m_overrun = 0;
};

class ZBinaryWriter {
public:
    // Offset meaning "at the cursor, then advance".
    static constexpr std::uint32_t kAtCursor = 0xFFFFFFFFu;

    ZBinaryWriter(void* buffer, std::size_t length);

    // A write that does not fit sets the overrun flag and writes nothing of that value.
    void WriteInt8(int value);
    // With an offset other than kAtCursor the value goes to that offset from the start of the
    // buffer and the cursor stays put: lengths and counts are patched into a header this way.
    void WriteInt16(int value, std::uint32_t offset = kAtCursor);
    void WriteInt32(std::int32_t value, std::uint32_t offset = kAtCursor);
    void WriteFloat(double value);
    // 16.16 fixed point, truncated toward zero.
    void WriteFixed16(double value);
    void WriteBytes(const void* source, std::size_t n);
    // Latin-1 bytes and a NUL; stops (without terminator) where the buffer runs out.
    void WriteLatin1String(const QString& text);
    // UTF-16 units and a NUL unit; stops (without terminator) where the buffer runs out.
    void WriteWideString(const QString& text);

    bool Overrun() const { return m_overrun != 0; }
    std::size_t Position() const { return static_cast<std::size_t>(m_cursor - m_begin); }
    std::size_t Remaining() const { return static_cast<std::size_t>(m_end - m_cursor); }

private:
    bool Fits(std::size_t n);
    void WriteLittleEndian(std::uint32_t value, std::size_t bytes, std::uint32_t offset);

    std::uint8_t* m_begin;
    std::uint8_t* m_cursor;
    std::uint8_t* m_end;
    std::int32_t m_overrun = 0;
};
