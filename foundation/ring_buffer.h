// A fixed-capacity first-in first-out byte buffer: the receive buffer of device drivers.
// It has no lock of its own; its users guard it.
#pragma once

#include <cstdint>
#include <memory>

class ZRingBuffer {
public:
    explicit ZRingBuffer(int capacity);
    ~ZRingBuffer();
    ZRingBuffer(const ZRingBuffer&) = delete;
    ZRingBuffer& operator=(const ZRingBuffer&) = delete;

    // False when the buffer is full.
    bool Put(std::uint8_t byte);
    // Appends bytes until the buffer is full; false when not all of them fitted. The bytes
    // stored so far stay stored and are reported through `written`.
    bool Write(const void* data, int length, int* written = nullptr);
    // Takes the oldest bytes, at most `maximum`, cut down to whole groups of `groupSize`
    // bytes; reports the number taken. False only when `destination` is null and something
    // would have been taken.
    bool Read(void* destination, int maximum, int* read = nullptr, int groupSize = 1);
    // Empties the buffer.
    void Reset();

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }

private:
    std::unique_ptr<std::uint8_t[]> m_storage;
    int m_writePosition = 0;
    int m_readPosition = 0;
    int m_capacity;
    int m_count = 0;
};
