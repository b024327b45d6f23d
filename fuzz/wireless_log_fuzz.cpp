// A wireless sensor's log image walked as an export does, with a read length that may stop short
// of the image (a metadata read takes only the first burst).
// Promises: no crash or read outside the bytes read; every sample block handed on lies inside
// them; the channel accumulators hand on whole samples only.
//
// Input: two bytes of read length (little-endian, 0xffff = the whole image), then the image.
#include "backends/wireless_log.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

namespace {

class FuzzLogHandler : public WirelessLogHandler {
public:
    FuzzLogHandler(const QByteArray& image, int readLength) : m_image(image), m_readLength(readLength) {}

    bool OnSamples(int channel, const std::uint8_t* bytes, int count, int offset) override
    {
        const auto* base = reinterpret_cast<const std::uint8_t*>(m_image.constData());
        if (channel < 0 || channel > 4 || count < 1 || count > 256 || bytes != base + offset + 2
            || offset + 2 + count > m_readLength)
            std::abort();
        m_accumulators[channel].Feed(bytes, count, [&](const std::uint8_t*, int length) {
            if (length % m_accumulators[channel].SampleSize() != 0)
                std::abort();
        });
        return true;
    }

private:
    const QByteArray& m_image;
    int m_readLength;
    WirelessLogAccumulator m_accumulators[5] = {WirelessLogAccumulator(2), WirelessLogAccumulator(3),
                                               WirelessLogAccumulator(4), WirelessLogAccumulator(6),
                                               WirelessLogAccumulator(16)};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > (1 << 20))
        return 0;
    const int requested = data[0] | data[1] << 8;
    const QByteArray image(reinterpret_cast<const char*>(data) + 2, int(size - 2));
    const int readLength = requested == 0xffff ? image.size() : std::min(requested, int(image.size()));
    FuzzLogHandler handler(image, readLength);
    WalkWirelessLog(image, requested == 0xffff ? image.size() : requested, handler);
    return 0;
}
