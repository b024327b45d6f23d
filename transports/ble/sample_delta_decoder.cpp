// Delta decompression of sample payloads, one byte at a time.
#include "transports/ble/sample_delta_decoder.h"

#include "transports/ble/ble_logging.h"

#include <QtEndian>
#include <cstring>

namespace {

const char* const kCodeNames[8] = {"RLEZ",    "Delta32", "Delta29", "Delta21",
                                   "Delta13", "Delta5",  "Delta3",  "Delta3"};
const int kExtensionBytes[8] = {0, 4, 3, 2, 1, 0, 0, 0};
const std::uint32_t kSignMasks[8] = {0,           0,           0xF0000000u, 0xFFF00000u,
                                     0xFFFFF000u, 0xFFFFFFF0u, 0xFFFFFFFCu, 0xFFFFFFFCu};

} // namespace

bool SampleDeltaDecoder::Configure(bool compressed, int shift)
{
    if (shift < 0 || shift > MaxShift)
        return false;
    m_compressed = compressed;
    m_shift = shift;
    return true;
}

void SampleDeltaDecoder::Reset()
{
    m_previous = 0;
    m_extraExpected = 0;
    m_extraSeen = 0;
}

int SampleDeltaDecoder::Emit(std::uint8_t* out, bool trace)
{
    const std::uint32_t raw = m_accumulator;
    if (m_accumulator & m_signMask)
        m_accumulator |= m_signMask;
    const std::uint32_t value = m_previous + (m_accumulator << m_shift);
    if (trace) {
        qCDebug(lcBleSampleCache, "Delta: noext=%d, ext=%d, data: prev=%d, new=%d", int(raw),
                int(m_accumulator), int(m_previous), int(value));
    }
    qToLittleEndian<quint16>(quint16(value), out);
    m_previous = value;
    return 2;
}

int SampleDeltaDecoder::Decode(const std::uint8_t* payload, int length, std::uint8_t* out)
{
    if (!payload || length <= 0)
        return 0;
    if (!m_compressed) {
        std::memcpy(out, payload, std::size_t(length));
        return length;
    }
    // The per-byte lines are far too many for the normal log; they follow the sample-cache
    // switch.
    const bool trace = lcBleSampleCache().isDebugEnabled();
    int written = 0;
    for (int index = 0; index < length; ++index) {
        const std::uint8_t b = payload[index];
        if (m_extraSeen < m_extraExpected) {
            if (trace)
                qCDebug(lcBleSampleCache, "Additional delta bits: 0x%02x", b);
            m_accumulator |= std::uint32_t(b) << (8 * (m_extraSeen % 4) + 5);
            if (++m_extraSeen == m_extraExpected)
                written += Emit(out + written, trace);
            continue;
        }
        const int code = b >> 5;
        if (trace)
            qCDebug(lcBleSampleCache, "Comp Hdr %d (%s): data=0x%02x", code, kCodeNames[code],
                    b & 31);
        m_signMask = kSignMasks[code];
        m_extraExpected = kExtensionBytes[code];
        m_extraSeen = 0;
        switch (code) {
        case 0:
            m_accumulator = 0;
            for (int repeat = b & 15; repeat > 0; --repeat)
                written += Emit(out + written, trace);
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            m_accumulator = b & 31u;
            break;
        case 5:
            m_accumulator = b & 31u;
            written += Emit(out + written, trace);
            break;
        default:
            m_accumulator = (b >> 3) & 7u;
            written += Emit(out + written, trace);
            m_accumulator = b & 7u;
            written += Emit(out + written, trace);
            break;
        }
    }
    return written;
}
