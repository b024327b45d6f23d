// Greedy delta encoding: the shortest form for each step, zero runs and 3-bit pairs first.
#include "platform/devices/ble_sample_encoder.h"

namespace Platform {

// Turns samples into steps from a running value and writes each step in a compact form. Encode
// asks Step for the scaled difference, then advances m_previous by what a decoder would rebuild,
// not by the sample itself, so rounding losses do not add up. The value carries over between
// Encode calls, while runs and pairs end with the call.
SampleDeltaEncoder::SampleDeltaEncoder(int shift)
{
    SetShift(shift);
}

void SampleDeltaEncoder::SetShift(int shift)
{
    // Shifting a 32-bit value by a negative count or by 32 or more is undefined in C++.
    m_shift = shift >= 0 && shift <= 31 ? shift : 0;
}

std::int32_t SampleDeltaEncoder::Step(std::uint16_t sample, std::uint32_t previous) const
{
    // The shortest 16-bit step: only the low 16 bits of the running value reach the output.
    const std::int32_t difference = std::int16_t(std::uint16_t(sample - std::uint16_t(previous)));
    // Rounds towards zero for both signs: with shift 2, a difference of -5 gives -1, where a plain
    // right shift would give -2.
    return difference >= 0 ? difference >> m_shift : -((-difference) >> m_shift);
}

void SampleDeltaEncoder::Encode(const std::uint16_t* samples, int count, QByteArray& out)
{
    auto add = [this](std::uint32_t value, std::int32_t step) {
        return value + (std::uint32_t(step) << m_shift);
    };
    int i = 0;
    while (i < count) {
        const std::int32_t step = Step(samples[i], m_previous);
        if (step == 0) {
            int run = 0;
            // m_previous stays put during a run, so each sample is compared with the same value.
            // Twenty unchanged samples become the bytes 0x0F and 0x05.
            while (i < count && run < 15 && Step(samples[i], m_previous) == 0) {
                ++run;
                ++i;
            }
            out.append(char(run));
            continue;
        }
        if (step >= -4 && step <= 3 && i + 1 < count) {
            const std::uint32_t middle = add(m_previous, step);
            // The second step is measured from the value after the first. If it does not fit,
            // nothing has been changed yet and the first step is written alone below.
            const std::int32_t second = Step(samples[i + 1], middle);
            if (second >= -4 && second <= 3) {
                // Steps 1 and -1 give 0xC0 | 1 << 3 | 7, which is 0xCF.
                out.append(char(0xC0 | (step & 7) << 3 | (second & 7)));
                m_previous = add(middle, second);
                i += 2;
                continue;
            }
        }
        const auto bits = std::uint32_t(step);
        if (step >= -16 && step <= 15) {
            out.append(char(0xA0 | (bits & 31)));
        } else {
            int extension;
            int code;
            if (step >= -4096 && step <= 4095) {
                code = 4;
                extension = 1;
            } else if (step >= -(1 << 20) && step < (1 << 20)) {
                code = 3;
                extension = 2;
            } else if (step >= -(1 << 28) && step < (1 << 28)) {
                code = 2;
                extension = 3;
            } else {
                code = 1;
                extension = 4;
            }
            // The low five bits share the first byte with the code and the rest follow, lowest
            // byte first. Step 100 takes code 4 and becomes 0x84 0x03, as 100 is 3 * 32 + 4.
            out.append(char(code << 5 | (bits & 31)));
            for (int k = 0; k < extension; ++k)
                out.append(char((bits >> (5 + 8 * k)) & 0xFF));
        }
        m_previous = add(m_previous, step);
        ++i;
    }
}

} // namespace Platform
