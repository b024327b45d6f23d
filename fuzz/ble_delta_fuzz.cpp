// The sample delta decoder on what a sensor can send: any payload bytes with any shift, split
// anywhere between packets; and the sensor's own encoding of samples, which must decode to the
// samples again.
//
// Input: a shift byte (0-31 after reduction), a mode byte (bit 0: round trip), a split byte,
// then the payload (decoded as it is) or the samples (16-bit little-endian; low bits below the
// shift cleared, since a shifted stream only carries multiples of 2^shift).
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "platform/devices/ble_sample_encoder.h"
#include "transports/ble/sample_delta_decoder.h"

#include <vector>

namespace {

// Decodes in two packets split at `split` (reduced into the payload); returns the bytes.
std::vector<std::uint8_t> DecodeSplit(SampleDeltaDecoder& decoder, const QByteArray& payload,
                                      int split)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.constData());
    const int length = int(payload.size());
    const int first = length == 0 ? 0 : split % (length + 1);
    // Exact room: a write past what one payload byte can produce is a finding under ASan.
    std::vector<std::uint8_t> out(std::size_t(length) * SampleDeltaDecoder::MaxOutputPerByte);
    int written = decoder.Decode(bytes, first, out.data());
    FUZZ_CHECK(written >= 0 && written <= first * SampleDeltaDecoder::MaxOutputPerByte);
    const int second = decoder.Decode(bytes + first, length - first, out.data() + written);
    FUZZ_CHECK(second >= 0 && second <= (length - first) * SampleDeltaDecoder::MaxOutputPerByte);
    written += second;
    out.resize(std::size_t(written));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const int shift = input.Byte() % 32;
    const bool roundTrip = input.Flag();
    const int split = input.U16();

    SampleDeltaDecoder decoder;
    FUZZ_CHECK(decoder.Configure(true, shift));
    if (!roundTrip) {
        const std::vector<std::uint8_t> out = DecodeSplit(decoder, input.Rest(), split);
        FUZZ_CHECK(out.size() % 2 == 0);
        return 0;
    }

    const QByteArray raw = input.Rest();
    const std::uint16_t keep = shift >= 16 ? 0 : std::uint16_t(0xFFFFu << shift);
    std::vector<std::uint16_t> samples;
    for (int i = 0; i + 1 < raw.size(); i += 2)
        samples.push_back(
            std::uint16_t((std::uint8_t(raw[i]) | std::uint8_t(raw[i + 1]) << 8) & keep));
    Platform::SampleDeltaEncoder encoder(shift);
    QByteArray encoded;
    encoder.Encode(samples.data(), int(samples.size()), encoded);
    const std::vector<std::uint8_t> out = DecodeSplit(decoder, encoded, split);
    FUZZ_CHECK(out.size() == samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        FUZZ_CHECK(std::uint16_t(out[2 * i] | out[2 * i + 1] << 8) == samples[i]);
    FUZZ_CHECK(decoder.Previous() == encoder.Previous());
    return 0;
}
