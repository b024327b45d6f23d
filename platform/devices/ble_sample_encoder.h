// The wireless sensor's delta encoder: 16-bit samples as runs of zero deltas, pairs of 3-bit
// deltas, or single deltas of 5, 13, 21, 29 or 32 bits, each delta scaled down by the channel's
// shift. The program decodes what it writes; tests, fuzz targets and benchmarks use it as the
// device's side of the stream.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace Platform {

class SampleDeltaEncoder {
public:
    explicit SampleDeltaEncoder(int shift = 0);

    // Shifts outside 0-31 read as 0.
    void SetShift(int shift);
    int Shift() const { return m_shift; }
    // Back to a previous value of 0, as after the start of sampling.
    void Reset() { m_previous = 0; }
    // The running value the decoder holds after the samples encoded so far.
    std::uint32_t Previous() const { return m_previous; }

    // Appends the encoding of the samples. With a shift the low bits of each step are lost;
    // samples whose differences are multiples of 2^shift come back exactly.
    void Encode(const std::uint16_t* samples, int count, QByteArray& out);

private:
    std::int32_t Step(std::uint16_t sample, std::uint32_t previous) const;

    int m_shift = 0;
    std::uint32_t m_previous = 0;
};

} // namespace Platform
