// Fixed-capacity byte FIFO over one allocation made at construction.
#include "foundation/ring_buffer.h"

#include <algorithm>
#include <cstring>

// A negative capacity counts as 0, and such a buffer refuses each byte.
ZRingBuffer::ZRingBuffer(int capacity)
    : m_storage(new std::uint8_t[std::max(capacity, 0)]), m_capacity(std::max(capacity, 0))
{
}

ZRingBuffer::~ZRingBuffer() = default;

bool ZRingBuffer::Put(std::uint8_t byte)
{
    // The count tells full from empty; the two positions are equal in both cases.
    if (m_count == m_capacity)
        return false;
    m_storage[m_writePosition] = byte;
    if (++m_writePosition == m_capacity)
        m_writePosition = 0;
    ++m_count;
    return true;
}

bool ZRingBuffer::Write(const void* data, int length, int* written)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    int stored = 0;
    bool all = true;
    // Stores what fits: 5 bytes into 3 free places store 3 and return false.
    for (; stored < length; ++stored) {
        if (!Put(bytes[stored])) {
            all = false;
            break;
        }
    }
    if (written)
        *written = stored;
    return all;
}

bool ZRingBuffer::Read(void* destination, int maximum, int* read, int groupSize)
{
    groupSize = std::max(groupSize, 1);
    int n = std::max(std::min(maximum, m_count), 0);
    // Only whole groups leave the buffer: of 7 bytes in groups of 4, 3 stay.
    n -= n % groupSize;
    if (!destination && n != 0) {
        if (read)
            *read = 0;
        return false;
    }
    auto* target = static_cast<std::uint8_t*>(destination);
    // The data may wrap: with capacity 8, position 6 and n = 5, 2 bytes come from the end and 3
    // from the start.
    const int firstPart = std::min(n, m_capacity - m_readPosition);
    if (firstPart > 0)
        std::memcpy(target, m_storage.get() + m_readPosition, firstPart);
    if (n > firstPart)
        std::memcpy(target + firstPart, m_storage.get(), n - firstPart);
    // The maximum avoids a division by zero at capacity 0.
    m_readPosition = (m_readPosition + n) % std::max(m_capacity, 1);
    m_count -= n;
    if (read)
        *read = n;
    return true;
}

void ZRingBuffer::Reset()
{
    // The stored bytes remain but become unreachable.
    m_writePosition = 0;
    m_readPosition = 0;
    m_count = 0;
}
