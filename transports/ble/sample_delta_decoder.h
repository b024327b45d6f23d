// The decoder of a sensor channel's delta-compressed sample payloads: header bytes select a
// delta width, extension bytes (which may continue in the next packet) supply the high bits,
// and each decoded value leaves as a 16-bit little-endian sample word.
#pragma once

#include <cstdint>

class SampleDeltaDecoder {
public:
    // The most output bytes one payload byte can produce (a run of 15 repeated samples).
    static constexpr int MaxOutputPerByte = 30;
    static constexpr int MaxShift = 31;

    // False (and nothing changed) for a shift outside 0-31.
    bool Configure(bool compressed, int shift);
    bool Compressed() const { return m_compressed; }
    int Shift() const { return m_shift; }
    std::uint32_t Previous() const { return m_previous; }

    // Forgets the previous value and any extension run in progress.
    void Reset();

    // Decodes a payload into out, which must have room for length * MaxOutputPerByte bytes;
    // returns the number of bytes written. Uncompressed payloads are copied unchanged.
    int Decode(const std::uint8_t* payload, int length, std::uint8_t* out);

private:
    int Emit(std::uint8_t* out, bool trace);

    bool m_compressed = false;
    int m_shift = 0;
    // Unsigned so that the 32-bit sums wrap as the device's do.
    std::uint32_t m_previous = 0;
    std::uint32_t m_accumulator = 0;
    int m_extraExpected = 0;
    int m_extraSeen = 0;
    std::uint32_t m_signMask = 0;
};
