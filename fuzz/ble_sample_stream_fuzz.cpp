// One channel's sample stream on whatever packets a sensor (or a damaged link) delivers, in
// input order: lost, repeated, resent and out-of-window sequence numbers, one-byte requests,
// bursts, and reads of any size in between.
//
// Input: a settings byte (bit 0 compressed, bits 1-5 shift, bit 6 trigger mode), then steps:
// a step byte whose low two bits choose a packet (length byte and bytes), a read (maximum
// and sample size bytes), a burst event, or a reset.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/ble/sample_stream.h"

#include <vector>

namespace {

class CountingAcks : public ISampleAckSink {
public:
    void SendSampleAck(int channel, std::uint8_t lastSequence, std::uint32_t) override
    {
        FUZZ_CHECK(channel == 1);
        FUZZ_CHECK(lastSequence < SampleChannel::CacheSize);
        ++count;
    }
    int count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const std::uint8_t settings = input.Byte();
    SampleChannel channel(1);
    FUZZ_CHECK(channel.ConfigureCompression((settings & 1) != 0, (settings >> 1) & 31));
    channel.SetBurstMode((settings & 0x40) != 0);
    CountingAcks acks;
    int steps = 0;
    while (!input.Empty() && ++steps < 4096) {
        const std::uint8_t step = input.Byte();
        switch (step & 3) {
        case 0:
        case 1: {
            // Exactly the packet's bytes, so a read past its end is a finding.
            const QByteArray bytes = input.ShortBytes();
            std::vector<std::uint8_t> packet(bytes.begin(), bytes.end());
            channel.HandlePacket(packet.empty() ? nullptr : packet.data(), int(packet.size()),
                                 (step & 4) ? nullptr : &acks);
            break;
        }
        case 2: {
            const int maximum = input.Byte();
            const int sampleSize = input.Byte() % 9;
            const int before = channel.AvailableBytes();
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(maximum));
            int count = -1;
            channel.ReadData(buffer.empty() ? nullptr : buffer.data(), maximum, sampleSize, count);
            FUZZ_CHECK(count >= 0 && count <= maximum && count <= before);
            if (count > 0)
                FUZZ_CHECK(sampleSize > 0 && count % sampleSize == 0);
            FUZZ_CHECK(channel.AvailableBytes() == before - (buffer.empty() ? 0 : count));
            break;
        }
        default:
            if (step & 4)
                channel.OnBurstBegin(input.U32());
            else if (step & 8)
                channel.OnBurstEnd();
            else
                channel.Reset();
            break;
        }
        FUZZ_CHECK(channel.CachedPackets() <= SampleChannel::CacheSize);
        FUZZ_CHECK(channel.LastProcessed() >= 0 && channel.LastProcessed() < 32);
        FUZZ_CHECK(channel.LastReceived() >= 0 && channel.LastReceived() < 32);
    }
    return 0;
}
