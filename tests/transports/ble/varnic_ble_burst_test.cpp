// Burst transfers: the cut into packets, resends of what the other side missed, the checksum,
// the limits checked before sending, and device packets that do not fit the transfer.
#include "tests/support/log_capture.h"
#include "tests/transports/ble/ble_driver_fixture.h"
#include "transports/ble/burst_protocol.h"

#include <numeric>
#include <vector>

namespace BurstTests {

using namespace BleDriverTesting;
using TestSupport::LogCapture;

const std::uint32_t kCommand = Id(0, SensorProtocol::CommandChar);
const std::uint32_t kResponse = Id(0, SensorProtocol::ResponseChar);

QByteArray U16(int value)
{
    return Bytes({value & 0xFF, (value >> 8) & 0xFF});
}

QByteArray U32(std::uint32_t value)
{
    return U16(int(value & 0xFFFF)) + U16(int(value >> 16));
}

QByteArray Block(int size)
{
    QByteArray block(size, '\0');
    for (int i = 0; i < size; ++i)
        block[i] = char((i * 7 + 3) & 0xFF);
    return block;
}

std::uint16_t Sum(const QByteArray& bytes)
{
    return BurstProtocol::Checksum(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   bytes.size());
}

ScriptedBleDevice::Notification DataPacket(int index, const QByteArray& bytes)
{
    return {kResponse, Bytes({10, index}) + bytes};
}

ScriptedBleDevice::Notification Done(std::uint32_t mask, std::uint16_t checksum = 0)
{
    return {kResponse, Bytes({11}) + U32(mask) + U16(checksum)};
}

QByteArray Start(bool reading, int total, int payload)
{
    return Bytes({9, reading ? 1 : 0}) + U16(total) + Bytes({payload});
}

const QByteArray kDoneRequest = Bytes({11, 0, 0, 0, 0});

TEST(BurstProtocolTest, PacketArithmetic)
{
    using namespace BurstProtocol;
    struct Case {
        int packetSize;
        int payload;
    };
    for (const Case& c : {Case{19, 16}, Case{20, 16}, Case{21, 19}, Case{66, 64}, Case{130, 128},
                          Case{131, 128}, Case{140, 128}})
        EXPECT_EQ(PayloadSize(c.packetSize), c.payload) << c.packetSize;
    EXPECT_EQ(PacketCount(256, 16), 16);
    EXPECT_EQ(FullMask(16), 0xFFFFu);
    EXPECT_EQ(PacketCount(1000, 128), 8);
    EXPECT_EQ(LastPacketLength(1000, 128), 104);
    EXPECT_EQ(LastPacketLength(256, 16), 16);
    EXPECT_EQ(PacketLength(7, 1000, 128), 104);
    EXPECT_EQ(PacketLength(8, 1000, 128), 0);
    EXPECT_EQ(FullMask(32), 0u);
    EXPECT_TRUE(ChecksumMatches(0xFF00, 0x00FF));
    EXPECT_FALSE(ChecksumMatches(0x00FF, 0x00FF));
    const std::uint8_t bytes[] = {0x80, 0x7F};
    EXPECT_EQ(Checksum(bytes, 2), 0x00FF);
}

TEST(BurstProtocolTest, BurstSizeFollowsThePacketSizeExceptOverAUsbBridge)
{
    struct Case {
        bool large;
        bool bridge;
        int packetSize;
        int size;
    };
    for (const Case& c :
         {Case{false, false, 140, 256}, Case{true, true, 140, 256}, Case{true, false, 140, 1024},
          Case{true, false, 66, 1024}, Case{true, false, 65, 512}, Case{true, false, 34, 512},
          Case{true, false, 33, 256}})
        EXPECT_EQ(BurstProtocol::BurstSize(c.large, c.bridge, c.packetSize), c.size)
            << c.large << c.bridge << c.packetSize;
}

TEST_F(BleDriverTest, WriteOf256BytesAt20IsSixteenPacketsOfSixteen)
{
    ConnectSmall();
    const QByteArray block = Block(256);
    device->ExpectWrite(kCommand, Start(false, 256, 16));
    for (int i = 0; i < 16; ++i)
        device->ExpectWrite(kCommand, Bytes({10, i}) + block.mid(16 * i, 16));
    device->ExpectWrite(kCommand, kDoneRequest, {Done(0, std::uint16_t(~Sum(block)))});
    EXPECT_TRUE(driver->WriteBurst(reinterpret_cast<const std::uint8_t*>(block.constData()), 256));
}

TEST_F(BleDriverTest, WriteResendsOnlyThePacketsTheDeviceMissed)
{
    ConnectSmall();
    LogCapture log;
    const QByteArray block = Block(48);
    device->ExpectWrite(kCommand, Start(false, 48, 16));
    for (int i = 0; i < 3; ++i)
        device->ExpectWrite(kCommand, Bytes({10, i}) + block.mid(16 * i, 16));
    device->ExpectWrite(kCommand, kDoneRequest, {Done(0x0004)});
    device->ExpectWrite(kCommand, Bytes({10, 2}) + block.mid(32, 16));
    device->ExpectWrite(kCommand, kDoneRequest, {Done(0, std::uint16_t(~Sum(block)))});
    EXPECT_TRUE(driver->WriteBurst(reinterpret_cast<const std::uint8_t*>(block.constData()), 48));
    EXPECT_TRUE(log.Has(QStringLiteral("Not all burst packets made it to the device.  Retrying: "
                                       "0x00000004/00000007")));
}

TEST_F(BleDriverTest, WriteFailsOnAChecksumTheDeviceDisagreesWith)
{
    ConnectSmall();
    LogCapture log;
    const QByteArray block = Block(16);
    device->ExpectWrite(kCommand, Start(false, 16, 16));
    device->ExpectWrite(kCommand, Bytes({10, 0}) + block);
    device->ExpectWrite(kCommand, kDoneRequest, {Done(0, Sum(block))});
    EXPECT_FALSE(driver->WriteBurst(reinterpret_cast<const std::uint8_t*>(block.constData()), 16));
    EXPECT_TRUE(log.Has(QStringLiteral("Failed write burst transfer due to checksum failure: "
                                       "%1/%2")
                            .arg(Sum(block), 4, 16, QLatin1Char('0'))
                            .arg(Sum(block), 4, 16, QLatin1Char('0'))));
}

TEST_F(BleDriverTest, ThreeFailedWritesInARowEndTheWrite)
{
    ConnectSmall();
    LogCapture log;
    const QByteArray block = Block(32);
    device->ExpectWrite(kCommand, Start(false, 32, 16));
    device->RefuseNextWrites(kCommand, 3, 1);
    EXPECT_FALSE(driver->WriteBurst(reinterpret_cast<const std::uint8_t*>(block.constData()), 32));
    EXPECT_TRUE(
        log.Has(QStringLiteral("Failed write burst transfer due to excessive BLE write failures")));
}

TEST_F(BleDriverTest, TwoFailedWritesAreRetriedOnTheSamePacket)
{
    ConnectSmall();
    const QByteArray block = Block(16);
    device->ExpectWrite(kCommand, Start(false, 16, 16));
    device->RefuseNextWrites(kCommand, 2, 1);
    device->ExpectWrite(kCommand, Bytes({10, 0}) + block);
    device->ExpectWrite(kCommand, kDoneRequest, {Done(0, std::uint16_t(~Sum(block)))});
    EXPECT_TRUE(driver->WriteBurst(reinterpret_cast<const std::uint8_t*>(block.constData()), 16));
}

TEST_F(BleDriverTest, BlocksOutsideTheLimitsFailBeforeSending)
{
    ConnectLarge();
    std::vector<std::uint8_t> buffer(2048, 1);
    EXPECT_FALSE(driver->WriteBurst(buffer.data(), 1025));
    EXPECT_FALSE(driver->ReadBurst(buffer.data(), 1025));
    EXPECT_FALSE(driver->WriteBurst(buffer.data(), 0));
    EXPECT_FALSE(driver->ReadBurst(nullptr, 16));
    EXPECT_FALSE(driver->WriteBurst(nullptr, 16));
}

TEST_F(BleDriverTest, BlocksNeedingMorePacketsThanTheMaskHoldsFailBeforeSending)
{
    ConnectSmall();
    std::vector<std::uint8_t> buffer(1024, 1);
    // 1024 bytes in 16-byte packets are 64 packets.
    EXPECT_FALSE(driver->WriteBurst(buffer.data(), 1024));
    EXPECT_FALSE(driver->ReadBurst(buffer.data(), 1024));
}

TEST_F(BleDriverTest, ReadOf1000BytesAt140IsEightPacketsTheLastOf104)
{
    ConnectLarge();
    const QByteArray block = Block(1000);
    QList<ScriptedBleDevice::Notification> replies;
    for (int i = 0; i < 8; ++i)
        replies.append(DataPacket(i, block.mid(128 * i, 128)));
    replies.append(Done(0));
    device->ExpectWrite(kCommand, Start(true, 1000, 128), replies);
    std::vector<std::uint8_t> buffer(1000, 0);
    ASSERT_TRUE(driver->ReadBurst(buffer.data(), 1000));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 1000), block);
}

TEST_F(BleDriverTest, ReadAsksAgainForMissingPackets)
{
    ConnectSmall();
    LogCapture log;
    const QByteArray block = Block(40);
    device->ExpectWrite(kCommand, Start(true, 40, 16),
                        {DataPacket(0, block.mid(0, 16)), DataPacket(2, block.mid(32)), Done(0)});
    device->ExpectWrite(kCommand, kDoneRequest, {DataPacket(1, block.mid(16, 16)), Done(0)});
    std::vector<std::uint8_t> buffer(40, 0);
    ASSERT_TRUE(driver->ReadBurst(buffer.data(), 40));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 40), block);
    EXPECT_TRUE(log.Has(QStringLiteral(
        "Not all burst packets made it from the device.  Retrying: 0x00000002/00000007")));
}

TEST_F(BleDriverTest, ReadStillMissingPacketsAfterTheFifthResendRequestFails)
{
    ConnectSmall();
    LogCapture log;
    const QByteArray block = Block(32);
    device->ExpectWrite(kCommand, Start(true, 32, 16), {DataPacket(0, block.mid(0, 16)), Done(0)});
    for (int request = 0; request < 5; ++request)
        device->ExpectWrite(kCommand, kDoneRequest, {Done(0)});
    std::vector<std::uint8_t> buffer(32, 0);
    EXPECT_FALSE(driver->ReadBurst(buffer.data(), 32));
    EXPECT_EQ(log.Count(QStringLiteral(
                  "Not all burst packets made it from the device.  Retrying: 0x00000002/00000003")),
              5);
}

TEST_F(BleDriverTest, DevicePacketsThatDoNotFitTheReadCountForNothing)
{
    ConnectSmall();
    const QByteArray block = Block(40);
    // Index 9 lies past the three packets; a last packet of 16 bytes is longer than the 8 the
    // block has left; neither may mark its packet as received.
    device->ExpectWrite(kCommand, Start(true, 40, 16),
                        {DataPacket(0, block.mid(0, 16)), DataPacket(1, block.mid(16, 16)),
                         DataPacket(9, QByteArray(16, '\x55')),
                         DataPacket(2, block.mid(32) + QByteArray(8, '\x66')), Done(0)});
    device->ExpectWrite(kCommand, kDoneRequest, {DataPacket(2, block.mid(32)), Done(0)});
    std::vector<std::uint8_t> buffer(48, 0xEE);
    ASSERT_TRUE(driver->ReadBurst(buffer.data(), 40));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 40), block);
    EXPECT_EQ(buffer[40], 0xEE);
}

TEST_F(BleDriverTest, AShortPacketIsMissingUntilItComesWhole)
{
    ConnectSmall();
    const QByteArray block = Block(40);
    // A first packet of one byte and a last of seven would leave bytes of the buffer unfilled:
    // both are asked for again, and only the whole ones count.
    device->ExpectWrite(kCommand, Start(true, 40, 16),
                        {DataPacket(0, block.mid(0, 1)), DataPacket(1, block.mid(16, 16)),
                         DataPacket(2, block.mid(32, 7)), Done(0)});
    device->ExpectWrite(kCommand, kDoneRequest,
                        {DataPacket(0, block.mid(0, 16)), DataPacket(2, block.mid(32)), Done(0)});
    std::vector<std::uint8_t> buffer(40, 0xEE);
    ASSERT_TRUE(driver->ReadBurst(buffer.data(), 40));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 40), block);

    // A device that never sends the rest of a packet fails the read.
    device->ExpectWrite(kCommand, Start(true, 32, 16),
                        {DataPacket(0, block.mid(0, 3)), DataPacket(1, block.mid(16, 16)), Done(0)});
    for (int request = 0; request < 5; ++request)
        device->ExpectWrite(kCommand, kDoneRequest, {DataPacket(0, block.mid(0, 3)), Done(0)});
    EXPECT_FALSE(driver->ReadBurst(buffer.data(), 32));
}

TEST_F(BleDriverTest, TheDeviceIndexIsItsLowFiveBitsForBothMaskAndPlace)
{
    ConnectSmall();
    const QByteArray block = Block(48);
    // 34 is packet 2 in the device's five-bit numbering.
    device->ExpectWrite(kCommand, Start(true, 48, 16),
                        {DataPacket(0, block.mid(0, 16)), DataPacket(1, block.mid(16, 16)),
                         DataPacket(34, block.mid(32, 16)), Done(0)});
    std::vector<std::uint8_t> buffer(48, 0);
    ASSERT_TRUE(driver->ReadBurst(buffer.data(), 48));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 48), block);
}

TEST_F(BleDriverTest, FlashCommandsOnTheWire)
{
    ConnectLarge();
    device->ExpectWrite(kCommand, Bytes({13, 0x00, 0x10, 0x01, 0x00, 0x00, 0x10, 1}),
                        {Response(13, 0)});
    EXPECT_TRUE(driver->EraseFlash(0x11000, 4096, 1));
    device->ExpectWrite(kCommand, Bytes({14, 0x83, 0x00, 0x20, 0x00, 0x00, 0x00, 0x04}),
                        {Response(14, 0, Bytes({0x34, 0x12}))});
    int result = -1;
    EXPECT_TRUE(driver->XferBurstRam(true, 3, 0x2000, 1024, result));
    EXPECT_EQ(result, 0x1234);
    device->ExpectWrite(kCommand, Bytes({14, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x04}),
                        {Response(14, 0)});
    EXPECT_TRUE(driver->XferBurstRam(false, 1, 0x2000, 1024, result));
    EXPECT_EQ(result, 0);
    device->ExpectWrite(kCommand, Bytes({13, 0, 0, 0, 0, 0, 0x10, 0}), {Response(13, 4)});
    LogCapture log;
    EXPECT_FALSE(driver->EraseFlash(0, 4096, 0));
    EXPECT_TRUE(log.Has(QStringLiteral("Error 4 erasing flash")));
}

} // namespace BurstTests
