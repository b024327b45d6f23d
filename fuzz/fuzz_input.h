// The bytes of one fuzz input read as what a target needs: numbers, choices, values and byte
// strings, each taken from the front. An exhausted input reads as zeros, so every input is a
// whole script. Read each field in a statement of its own: the order in which a call's
// arguments are evaluated differs between compilers, and an input must replay the same edits
// in every build.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit FuzzInput(const QByteArray& bytes)
        : FuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                    std::size_t(bytes.size()))
    {
    }

    bool Empty() const { return m_position >= m_size; }
    std::size_t Remaining() const { return Empty() ? 0 : m_size - m_position; }

    std::uint8_t Byte();
    std::uint16_t U16();
    std::uint32_t U32();
    std::uint64_t U64();
    bool Flag() { return (Byte() & 1) != 0; }
    // 0 .. bound - 1 (0 for a bound of 0).
    std::uint32_t Below(std::uint32_t bound);
    // The eight bytes of a double as they come: NaNs, infinities and denormals included.
    double RawDouble();
    // A number a user could type more often than one of the raw bit patterns.
    double Number();
    // At most n bytes.
    QByteArray Bytes(std::size_t n);
    // A length byte, then that many bytes.
    QByteArray ShortBytes();
    QByteArray Rest();

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

// The parts of an input between its separators, at most maxParts (the last takes the rest).
QList<QByteArray> SplitInput(const std::uint8_t* data, std::size_t size,
                             const QByteArray& separator, int maxParts);
