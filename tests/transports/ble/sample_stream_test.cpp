// One channel's sample stream: in-order decoding, the retry cache and its acknowledgements,
// duplicates and unexpected retries, whole-sample reads and triggered captures.
#include "tests/support/log_capture.h"
#include "transports/ble/sample_stream.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>

namespace {

struct Ack {
    int channel;
    int last;
    std::uint32_t mask;
    bool operator==(const Ack& other) const
    {
        return channel == other.channel && last == other.last && mask == other.mask;
    }
};

void PrintTo(const Ack& ack, std::ostream* os)
{
    *os << "ack(ch " << ack.channel << ", last " << ack.last << ", mask 0x" << std::hex << ack.mask
        << ")";
}

class RecordingAckSink : public ISampleAckSink {
public:
    void SendSampleAck(int channel, std::uint8_t last, std::uint32_t mask) override
    {
        acks.append({channel, last, mask});
    }
    QList<Ack> acks;
};

class SampleStreamTest : public ::testing::Test {
protected:
    // A packet whose payload is one byte equal to its sequence number.
    void Send(int sequence, bool retry = false)
    {
        const std::uint8_t packet[2] = {std::uint8_t(sequence | (retry ? 0x80 : 0)),
                                        std::uint8_t(sequence)};
        channel.HandlePacket(packet, 2, &sink);
    }
    QByteArray Drain()
    {
        QByteArray out(channel.AvailableBytes(), '\0');
        int count = 0;
        channel.ReadData(reinterpret_cast<std::uint8_t*>(out.data()), out.size(), 1, count);
        out.truncate(count);
        return out;
    }

    SampleChannel channel{2};
    RecordingAckSink sink;
};

TEST_F(SampleStreamTest, InOrderPacketsDecodeAndAckAfterEight)
{
    for (int s = 0; s < 7; ++s)
        Send(s);
    EXPECT_TRUE(sink.acks.isEmpty());
    Send(7);
    ASSERT_EQ(sink.acks.size(), 1);
    EXPECT_EQ(sink.acks[0], (Ack{2, 7, 0}));
    EXPECT_EQ(Drain(), QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07", 8));
}

TEST_F(SampleStreamTest, GapIsQueuedThenFilledFromTheCache)
{
    Send(0);
    Send(2);
    ASSERT_EQ(sink.acks.size(), 1);
    EXPECT_EQ(sink.acks[0], (Ack{2, 2, 1u << 1}));
    Send(3);
    ASSERT_EQ(sink.acks.size(), 2);
    EXPECT_EQ(sink.acks[1], (Ack{2, 3, 1u << 1}));
    EXPECT_EQ(Drain(), QByteArray("\x00", 1));
    EXPECT_EQ(channel.CachedPackets(), 2);

    Send(1, true);
    EXPECT_EQ(channel.LastProcessed(), 3);
    EXPECT_EQ(channel.CachedPackets(), 0);
    ASSERT_EQ(sink.acks.size(), 3);
    EXPECT_EQ(sink.acks[2], (Ack{2, 3, 0}));
    EXPECT_EQ(Drain(), QByteArray("\x01\x02\x03", 3));
}

TEST_F(SampleStreamTest, RetryOutsideTheGapAndDuplicatesAreIgnored)
{
    TestSupport::LogCapture log;
    Send(0);
    Send(1);
    Send(1, true);
    EXPECT_TRUE(log.Has(QStringLiteral("Ignoring unexpected retry packet 01")));
    Send(1);
    EXPECT_TRUE(log.Has(QStringLiteral("Ignoring duplicate packet 01")));
    EXPECT_EQ(Drain(), QByteArray("\x00\x01", 2));
}

TEST_F(SampleStreamTest, ALateDuplicateLeavesTheStreamWhereItWas)
{
    for (int s = 0; s < 10; ++s)
        Send(s);
    // An old copy of packet 7 arrives after 9: nothing is missing, and an acknowledgement asked
    // for now must not claim the packets after 7 again.
    Send(7);
    const std::uint8_t bare = 0x0a;
    channel.HandlePacket(&bare, 1, &sink);
    ASSERT_FALSE(sink.acks.isEmpty());
    EXPECT_EQ(sink.acks.last(), (Ack{2, 9, 0}));
    Send(10);
    Send(11);
    EXPECT_EQ(channel.LastProcessed(), 11);
    EXPECT_EQ(channel.CachedPackets(), 0);
    EXPECT_EQ(Drain(), QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 12));
}

TEST_F(SampleStreamTest, SequenceWrapsFrom31ToZero)
{
    for (int round = 0; round < 2; ++round) {
        for (int s = 0; s < 32; ++s)
            Send(s);
    }
    EXPECT_EQ(channel.AvailableBytes(), 64);
    EXPECT_EQ(channel.LastProcessed(), 31);
    // Every eighth in-order packet acknowledged, none reporting anything missing.
    EXPECT_EQ(sink.acks.size(), 8);
    for (const Ack& ack : sink.acks)
        EXPECT_EQ(ack.mask, 0u);
}

TEST_F(SampleStreamTest, BareSequenceByteAsksForAnAcknowledgement)
{
    Send(0);
    Send(3);
    const std::uint8_t bare = 0x05;
    channel.HandlePacket(&bare, 1, &sink);
    ASSERT_EQ(sink.acks.size(), 2);
    EXPECT_EQ(sink.acks[1], (Ack{2, 3, (1u << 1) | (1u << 2)}));
}

TEST_F(SampleStreamTest, ReadsWholeSamplesOnly)
{
    const std::uint8_t packet[] = {0, 1, 2, 3, 4, 5, 6, 7};
    channel.HandlePacket(packet, 8, &sink);
    ASSERT_EQ(channel.AvailableBytes(), 7);
    std::uint8_t buffer[16] = {};
    int count = -1;
    channel.ReadData(nullptr, 16, 2, count);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(channel.AvailableBytes(), 7);
    channel.ReadData(buffer, 16, 2, count);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(buffer[5], 6);
    EXPECT_EQ(channel.AvailableBytes(), 1);
    channel.ReadData(buffer, 16, 2, count);
    EXPECT_EQ(count, 0);
    channel.ReadData(buffer, 16, 0, count);
    EXPECT_EQ(count, 0);
}

TEST_F(SampleStreamTest, TriggeredCaptureIsReadableOnlyAfterBurstEnd)
{
    channel.SetBurstMode(true);
    Send(0);
    channel.OnBurstBegin(1234);
    EXPECT_EQ(channel.BurstTimestamp(), 1234);
    EXPECT_EQ(channel.AvailableBytes(), 0);
    Send(1);
    int count = -1;
    std::uint8_t buffer[4];
    channel.ReadData(buffer, 4, 1, count);
    EXPECT_EQ(count, 0);
    channel.OnBurstEnd();
    channel.ReadData(buffer, 4, 1, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(buffer[0], 1);
}

TEST_F(SampleStreamTest, ResetExpectsSequenceZeroAgain)
{
    Send(0);
    Send(1);
    Send(5);
    channel.SetBurstMode(true);
    channel.Reset();
    EXPECT_EQ(channel.AvailableBytes(), 0);
    EXPECT_EQ(channel.CachedPackets(), 0);
    EXPECT_EQ(channel.BurstTimestamp(), -1);
    Send(0);
    EXPECT_EQ(Drain(), QByteArray("\x00", 1));
}

} // namespace
