// The wireless sensor's log image: the block walk over authored images and the per-channel
// accumulator that keeps a sample's remainder for the channel's next block.
#include "backends/wireless_log.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace {

// A block of 1-256 payload bytes; a length byte of 0 stands for 256.
QByteArray Block(int tag, const QByteArray& payload)
{
    QByteArray block;
    block.append(char(tag));
    block.append(char(payload.size() == 256 ? 0 : payload.size()));
    return block + payload;
}

QByteArray Le(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

// Records every event of a walk as a line of text.
class Recorder : public WirelessLogHandler {
public:
    void OnVersion(int version) override { events << QStringLiteral("version %1").arg(version); }
    void OnStartTime(std::uint64_t ms) override { events << QStringLiteral("start %1").arg(ms); }
    void OnStop() override { events << QStringLiteral("stop"); }
    void OnChannelPeriod(int channel, std::uint32_t us) override
    {
        events << QStringLiteral("period %1 %2").arg(channel).arg(us);
    }
    void OnStartOffset(std::uint32_t ms) override { events << QStringLiteral("offset %1").arg(ms); }
    bool OnSamples(int channel, const std::uint8_t* bytes, int count, int offset) override
    {
        events << QStringLiteral("samples %1 x%2 @%3 first %4").arg(channel).arg(count).arg(offset).arg(bytes[0]);
        return !endAtSamples;
    }
    bool Cancelled() const override { return cancelAfter >= 0 && events.size() >= cancelAfter; }

    QStringList events;
    bool endAtSamples = false;
    int cancelAfter = -1;
};

TEST(WirelessLog, WalksEveryBlockKind)
{
    const QByteArray image = Block(1, "\x03") + Block(2, Le(1700000000123ULL, 8))
                             + Block(4, "\x01" + Le(100000, 4)) + Block(5, Le(2500, 4))
                             + Block(64, "\x11\x22\x33\x44") + Block(7, "abc")
                             + Block(66, QByteArray(256, '\x05')) + Block(3, "\x01");
    TestSupport::LogCapture log;
    Recorder recorder;
    EXPECT_EQ(WalkWirelessLog(image, image.size(), recorder), WirelessLogWalk::Complete);
    EXPECT_EQ(recorder.events,
              QStringList({"version 3", "start 1700000000123", "period 1 100000", "offset 2500",
                           "samples 0 x4 @26 first 17", "samples 2 x256 @37 first 5", "stop"}));
    EXPECT_TRUE(log.Has(QStringLiteral("Unknown block at addr 000020: tag=0x07, len=3")));
}

TEST(WirelessLog, StopsAtTheBytesActuallyRead)
{
    const QByteArray image = Block(1, "\x01") + Block(64, "\x10\x20") + Block(65, QByteArray(200, '\x09'));
    struct Case {
        const char* name;
        QByteArray bytes;
        int readLength;
        WirelessLogWalk outcome;
        int events;
    };
    const Case cases[] = {
        {"whole image", image, int(image.size()), WirelessLogWalk::Complete, 3},
        {"last payload cut", image.left(image.size() - 1), int(image.size()), WirelessLogWalk::Cut, 2},
        {"lone tag byte at the end", image + "\x40", int(image.size()) + 1, WirelessLogWalk::Cut, 3},
        // Only the first burst came from the device: bytes past it were never read.
        {"first burst only", image, 10, WirelessLogWalk::Cut, 2},
        {"read length past the image", image.left(7), 4096, WirelessLogWalk::Complete, 2},
        {"nothing read", image, 0, WirelessLogWalk::Complete, 0},
        {"negative length", image, -5, WirelessLogWalk::Complete, 0},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        EXPECT_EQ(WalkWirelessLog(c.bytes, c.readLength, recorder), c.outcome) << c.name;
        EXPECT_EQ(recorder.events.size(), c.events) << c.name << ": " << recorder.events.join("; ").toStdString();
    }
}

TEST(WirelessLog, ShortHeaderBlocksArePassedOver)
{
    const QByteArray image = Block(2, Le(5, 7)) + Block(4, "\x01\x02") + Block(5, "\x01")
                             + Block(5, Le(9, 4));
    TestSupport::LogCapture log;
    Recorder recorder;
    EXPECT_EQ(WalkWirelessLog(image, image.size(), recorder), WirelessLogWalk::Complete);
    EXPECT_EQ(recorder.events, QStringList({"offset 9"}));
    EXPECT_EQ(log.Texts().filter(QStringLiteral("Short block")).size(), 3);
}

TEST(WirelessLog, HandlerEndsOrCancelsTheWalk)
{
    const QByteArray image = Block(4, QByteArray(1, '\0') + Le(1000, 4)) + Block(64, "\x01\x02")
                             + Block(4, QByteArray(1, '\0') + Le(2000, 4));
    Recorder metadata;
    metadata.endAtSamples = true;
    EXPECT_EQ(WalkWirelessLog(image, image.size(), metadata), WirelessLogWalk::Ended);
    EXPECT_EQ(metadata.events, QStringList({"period 0 1000", "samples 0 x2 @7 first 1"}));

    Recorder cancelled;
    cancelled.cancelAfter = 1;
    EXPECT_EQ(WalkWirelessLog(image, image.size(), cancelled), WirelessLogWalk::Cancelled);
    EXPECT_EQ(cancelled.events, QStringList({"period 0 1000"}));
}

TEST(WirelessLog, AccumulatorKeepsTheRemainderForTheNextBlock)
{
    WirelessLogAccumulator accumulator(3);
    std::vector<std::vector<std::uint8_t>> processed;
    const auto process = [&](const std::uint8_t* data, int length) {
        processed.emplace_back(data, data + length);
    };
    const std::uint8_t first[] = {1, 2, 3, 4, 5};
    const std::uint8_t second[] = {6, 7};
    const std::uint8_t third[] = {8};
    accumulator.Feed(first, 5, process);
    EXPECT_EQ(accumulator.Pending(), 2);
    accumulator.Feed(third, 0, process);
    accumulator.Feed(second, 1, process);
    accumulator.Feed(second + 1, 1, process);
    accumulator.Feed(third, 1, process);
    ASSERT_EQ(processed.size(), 2u);
    EXPECT_EQ(processed[0], (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(processed[1], (std::vector<std::uint8_t>{4, 5, 6}));
    EXPECT_EQ(accumulator.Pending(), 2);
    EXPECT_EQ(WirelessLogAccumulator(0).SampleSize(), 2);
}

} // namespace
