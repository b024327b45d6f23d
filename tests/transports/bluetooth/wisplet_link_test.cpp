// The wireless link's bytes: request frames with their checksums, and the receiving side's
// frame assembly, answer matching, streamed data and damaged frames.
#include "tests/support/log_capture.h"
#include "tests/support/scripted_usb.h"
#include "tests/transports/bluetooth/wisplet_device.h"
#include "transports/bluetooth/wisplet_link.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using TestSupport::Hex;
using WispletTesting::DeviceFrame;

quint8 SumOf(const QByteArray& bytes, int from, int to)
{
    quint8 sum = 0;
    for (int i = from; i < to; ++i)
        sum = quint8(sum + quint8(bytes[i]));
    return sum;
}

TEST(WispletFrames, ProductIdRequestIsTheTwentyFourByteFrame)
{
    const QByteArray frame =
        WispletProtocol::BuildRequestFrame(true, 0xED, 0, 0, 2, QByteArray(), 0x0102, 0x00);
    ASSERT_EQ(frame.size(), 24);
    // Header checksum c2+ed+02 = 0xb1; the frame checksum makes bytes 1..23 sum to 0.
    EXPECT_EQ(Hex(frame), "55 00 00 13 00 43 01 02 00 01 af 78 e6 c2 ed 02 00 00 00 00 00 b1 00 " +
                              Hex(QByteArray(1, char(quint8(-SumOf(frame, 1, 23))))));
    EXPECT_EQ(SumOf(frame, 1, 24), 0);
    EXPECT_EQ(quint8(frame[21]), SumOf(frame, 13, 21));

    const QByteArray toggled =
        WispletProtocol::BuildRequestFrame(true, 0xED, 0, 0, 2, QByteArray(), 0x0103, 0x10);
    EXPECT_EQ(quint8(toggled[13]), 0xD2);
}

TEST(WispletFrames, OutRequestCarriesItsDataAndChecksums)
{
    const QByteArray data = QByteArray::fromHex("0102fe");
    const QByteArray frame =
        WispletProtocol::BuildRequestFrame(false, 0x30, 0x1234, 0x5678, 3, data, 7, 0x10);
    ASSERT_EQ(frame.size(), 27);
    EXPECT_EQ(Hex(frame.left(21)),
              "55 00 00 16 00 43 00 07 00 01 af 78 e6 52 30 03 00 34 12 78 56");
    EXPECT_EQ(frame.mid(22, 3), data);
    EXPECT_EQ(quint8(frame[25]), 0x01);
    EXPECT_EQ(SumOf(frame, 1, 27), 0);
}

class WispletLinkTest : public ::testing::Test {
protected:
    bool Feed(const QByteArray& bytes) { return link.Feed(bytes.constData(), bytes.size()); }

    WispletLink link;
    TestSupport::LogCapture log;
};

TEST_F(WispletLinkTest, BothLengthFormsAnswerAndTheCopyKeepsToTheCapacity)
{
    for (bool oneByte : {false, true}) {
        SCOPED_TRACE(oneByte);
        unsigned char buffer[4] = {};
        link.BeginRequest(0x10, buffer, 4);
        ASSERT_TRUE(
            Feed(DeviceFrame(0x10, QByteArray::fromHex("00112233445566778899"), false, oneByte)));
        int copied = 0;
        ASSERT_TRUE(link.WaitAnswer(0, &copied));
        EXPECT_EQ(copied, 4);
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 4), QByteArray::fromHex("00112233"));
    }
}

TEST_F(WispletLinkTest, AnswerToAnotherRequestIsLoggedAndTheWaitGoesOn)
{
    unsigned char buffer[2] = {};
    link.BeginRequest(0xED, buffer, 2);
    ASSERT_TRUE(Feed(DeviceFrame(0x11, QByteArray::fromHex("0101"))));
    EXPECT_TRUE(log.Has("Invalid Varnic packet response:L ed|11"));
    int copied = -1;
    EXPECT_FALSE(link.WaitAnswer(0, &copied));
    EXPECT_EQ(copied, 0);

    link.BeginRequest(0xED, buffer, 2);
    ASSERT_TRUE(Feed(DeviceFrame(0x11, QByteArray::fromHex("0101"))));
    ASSERT_TRUE(Feed(DeviceFrame(0xED, QByteArray::fromHex("1100"))));
    EXPECT_TRUE(link.WaitAnswer(0, &copied));
    EXPECT_EQ(copied, 2);
}

TEST_F(WispletLinkTest, StreamedDataFillsTheBufferUpToItsSize)
{
    ASSERT_TRUE(Feed(DeviceFrame(8, QByteArray("abc"), true)));
    EXPECT_EQ(link.BufferedBytes(), 3);
    char taken[8];
    EXPECT_EQ(link.TakeData(taken, 2), 2);
    EXPECT_EQ(QByteArray(taken, 2), QByteArray("ab"));

    const QByteArray block(8000, 'x');
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Feed(DeviceFrame(8, block, true)));
    EXPECT_EQ(link.BufferedBytes(), WispletProtocol::DataBufferSize);

    ASSERT_TRUE(Feed(DeviceFrame(9, QByteArray("abc"), true)));
    EXPECT_TRUE(log.Has("Unexpected Varnic request packet: 09"));
    link.ClearData();
    EXPECT_EQ(link.BufferedBytes(), 0);
}

TEST_F(WispletLinkTest, DamagedFramesAreDroppedOrCloseTheLink)
{
    QByteArray corrupt = DeviceFrame(0x10, QByteArray("abc"));
    corrupt[corrupt.size() - 1] = char(corrupt[corrupt.size() - 1] + 1);
    EXPECT_FALSE(Feed(corrupt));
    EXPECT_TRUE(log.Has("Recv IAP Checksum Failed\r\n"));

    // A frame announcing more than the link carries is dropped; the next one is read.
    EXPECT_TRUE(Feed(QByteArray::fromHex("55002100")));
    EXPECT_TRUE(log.Has("iAP Packet count too large: 8453"));
    unsigned char buffer[2];
    link.BeginRequest(0xED, buffer, 2);
    EXPECT_TRUE(Feed(DeviceFrame(0xED, QByteArray::fromHex("2200"))));
    EXPECT_TRUE(link.WaitAnswer(0, nullptr));

    EXPECT_TRUE(Feed(DeviceFrame(0x10, QByteArray("abc"), false, false, 0x38)));
    EXPECT_TRUE(Feed(DeviceFrame(0x10, QByteArray("abc"), false, false, 0x41)));
    EXPECT_TRUE(log.Has("Unexpected iAP packet: 41"));
    EXPECT_EQ(log.Count("Unexpected iAP packet: 38"), 0);
}

// A payload too short for its command byte or for the maker's header is dropped with a line,
// and nothing past it is read: each frame is fed from an allocation of exactly its size.
TEST_F(WispletLinkTest, PayloadTooShortForItsHeadersIsDropped)
{
    auto frameOf = [](const QByteArray& payload) {
        QByteArray frame = QByteArray::fromHex("55") + char(payload.size()) + payload;
        frame.append(char(quint8(-SumOf(frame, 1, frame.size()))));
        return frame;
    };
    const QByteArray full = DeviceFrame(0x10, QByteArray("abc"), false, true);
    const QByteArray payload = full.mid(2, full.size() - 3);
    unsigned char buffer[8];
    link.BeginRequest(0x10, buffer, 8);
    for (int length = 1; length < 14; ++length) {
        SCOPED_TRACE(length);
        log.Clear();
        const QByteArray frame = frameOf(payload.left(length));
        std::vector<char> exact(frame.begin(), frame.end());
        EXPECT_TRUE(link.Feed(exact.data(), int(exact.size())));
        EXPECT_TRUE(log.Has("Invalid Varnic packet header"));
    }
    int copied = -1;
    EXPECT_FALSE(link.WaitAnswer(0, &copied));
}

} // namespace
