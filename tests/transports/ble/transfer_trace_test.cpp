// The packet trace's names of the burst, flash, logging, sync and faux-USB packets.
#include "transports/ble/sensor_protocol.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace TransferTraceTests {

QByteArray Packet(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

QString Command(const QByteArray& packet)
{
    return SensorProtocol::DescribeCommand(
        0, reinterpret_cast<const std::uint8_t*>(packet.constData()), packet.size());
}

QString Received(const QByteArray& packet)
{
    return SensorProtocol::DescribeResponseOrEvent(
        reinterpret_cast<const std::uint8_t*>(packet.constData()), packet.size());
}

TEST(TransferTraceTest, CommandNames)
{
    const std::pair<QByteArray, const char*> cases[] = {
        {Packet({9, 1, 0xE8, 0x03, 128}),
         "Sent Start Burst Xfer command: rd=1, total=1000, pktSize=128"},
        {Packet({10, 3, 1, 2, 3}), "Sent Write Burst Data command: seq=3, size=3"},
        {Packet({11, 4, 0, 0, 0}), "Sent Burst Data Done command: missing=0x00000004"},
        {Packet({13, 0, 0x10, 1, 0, 0, 0x10, 1}),
         "Sent Erase Flash command: addr=0x11000, count=4096"},
        {Packet({14, 0x83, 0, 0x20, 0, 0, 0, 4}),
         "Sent Xfer Burst Ram command: loc=3, rd=1, addr=0x02000, count=1024"},
        {Packet({15, 4, 0xA1, 0xA2}), "Sent Xfer Pelmor SPI data command: rdCnt=4, wrCount=2"},
        {Packet({25, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "Sent Log Start command"},
        {Packet({34}), "Sent Log Status command"},
        {Packet({46, 'A', 'b'}), "Sent Sync Start Scan command: name=Ab"},
        {Packet({48, 200, 0, 0, 0, 0, 0, 0, 0, 0}), "Sent Sync Events command"},
        {Packet({52}), "Sent Sync Read Scan Timestamps (1) command"},
        {Packet({81, 0xC0, 9, 0x34, 0x12, 2, 0, 0x2C, 1}),
         "Sent faux USB SETUP command: Type=c0 Req=09 Val=1234 Ind=0002 Len=012c"},
        {Packet({85, 16, 17}), "Sent faux USB Resend command: sequences = 16 17"},
        {Packet({82, 7, 1, 2}), "Sent faux USB OUT command: seq=7"},
    };
    for (const auto& [packet, line] : cases)
        EXPECT_EQ(Command(packet), QString::fromLatin1(line));
}

TEST(TransferTraceTest, DeviceNames)
{
    const std::pair<QByteArray, const char*> cases[] = {
        {Packet({10, 34, 1, 2}), "Recv burst data: index=2, size=2"},
        {Packet({11, 4, 0, 0, 0, 0xFF, 0}), "Burst data done: mask=0x00000004, checksum=0x00ff"},
        {Packet({83, 16, 1}), "Recv faux USB IN command: seq=16"},
        {Packet({84, 0, 0x2C, 1}), "Recv faux USB STATUS command: status=0, actual=300"},
        {Packet({192, 0, 51, 1, 2}), "Recv sync tstamp data: size=2, err=0"},
        {Packet({192, 3, 42, 1, 2}), "Response to xfer spi accessory cmd, err=3"},
    };
    for (const auto& [packet, line] : cases)
        EXPECT_EQ(Received(packet), QString::fromLatin1(line));
}

} // namespace TransferTraceTests
