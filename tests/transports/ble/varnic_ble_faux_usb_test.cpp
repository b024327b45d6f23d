// Faux-USB vendor requests: the setup and data packets on the wire, IN data placed by sequence
// number, resend requests for what did not arrive, and statuses that do not fit the request.
#include "tests/transports/ble/ble_driver_fixture.h"

#include <vector>

namespace FauxUsbTests {

using namespace BleDriverTesting;

const std::uint32_t kCommand = Id(0, SensorProtocol::CommandChar);
const std::uint32_t kResponse = Id(0, SensorProtocol::ResponseChar);

QByteArray Le16(int value)
{
    return Bytes({value & 0xFF, (value >> 8) & 0xFF});
}

QByteArray SetupPacket(int type, int request, int value, int index, int length)
{
    return Bytes({81, type, request}) + Le16(value) + Le16(index) + Le16(length);
}

ScriptedBleDevice::Notification InPacket(int sequence, const QByteArray& data)
{
    return {kResponse, Bytes({83, sequence}) + data};
}

ScriptedBleDevice::Notification Status(int status, int actual)
{
    return {kResponse, Bytes({84, status}) + Le16(actual)};
}

QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + 5) & 0xFF);
    return bytes;
}

// The IN packets of `data` at 18 bytes each, for the sequence numbers given.
QList<ScriptedBleDevice::Notification> Packets(const QByteArray& data,
                                               const std::vector<int>& sequences)
{
    QList<ScriptedBleDevice::Notification> packets;
    for (int s : sequences)
        packets.append(InPacket(s, data.mid(18 * s, 18)));
    return packets;
}

std::vector<int> Sequence(int from, int to)
{
    std::vector<int> numbers;
    for (int s = from; s < to; ++s)
        numbers.push_back(s);
    return numbers;
}

QByteArray Resend(const std::vector<int>& sequences)
{
    QByteArray bytes = Bytes({85});
    for (int s : sequences)
        bytes.append(char(s));
    return bytes;
}

TEST_F(BleDriverTest, InOf300At20IsSeventeenPacketsAndAsksAgainForTheLast)
{
    ConnectSmall();
    const QByteArray data = Pattern(300);
    auto first = Packets(data, Sequence(0, 16));
    first.append(Status(0, 300));
    device->ExpectWrite(kCommand, SetupPacket(0xC0, 9, 0x1234, 2, 300), first);
    device->ExpectWrite(kCommand, Resend({16}), {InPacket(16, data.mid(288)), Status(0, 300)});
    std::vector<std::uint8_t> buffer(301, 0xEE);
    int actual = -1;
    EXPECT_EQ(driver->FauxUsbRequestIn(9, 0x1234, 2, buffer.data(), 300, actual), 0);
    EXPECT_EQ(actual, 300);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 300), data);
    EXPECT_EQ(buffer[300], 0xEE);
    EXPECT_EQ(data.mid(288).size(), 12);
}

TEST_F(BleDriverTest, InPacketEndingPastTheRequestIsDropped)
{
    ConnectSmall();
    const QByteArray data = Pattern(30);
    device->ExpectWrite(
        kCommand, SetupPacket(0xC0, 5, 0, 0, 30),
        {InPacket(0, data.mid(0, 18)), InPacket(1, QByteArray(18, '\x77')), Status(0, 30)});
    device->ExpectWrite(kCommand, Resend({1}), {InPacket(1, data.mid(18)), Status(0, 30)});
    std::vector<std::uint8_t> buffer(36, 0xEE);
    int actual = 0;
    EXPECT_EQ(driver->FauxUsbRequestIn(5, 0, 0, buffer.data(), 30, actual), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 30), data);
    EXPECT_EQ(buffer[30], 0xEE);
}

TEST_F(BleDriverTest, AShortInPacketIsAskedForAgainUntilItComesWhole)
{
    ConnectSmall();
    const QByteArray data = Pattern(40);
    // Packet 0 brings one byte of its 18 and the last four of its 4: the status of 40 then
    // names packet 0 as missing, and the request ends only once it has come whole.
    device->ExpectWrite(kCommand, SetupPacket(0xC0, 9, 0, 0, 40),
                        {InPacket(0, data.mid(0, 1)), InPacket(1, data.mid(18, 18)),
                         InPacket(2, data.mid(36)), Status(0, 40)});
    device->ExpectWrite(kCommand, Resend({0}), {InPacket(0, data.mid(0, 18)), Status(0, 40)});
    std::vector<std::uint8_t> buffer(40, 0xEE);
    int actual = 0;
    EXPECT_EQ(driver->FauxUsbRequestIn(9, 0, 0, buffer.data(), 40, actual), 0);
    EXPECT_EQ(actual, 40);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 40), data);

    // The status's actual length decides the last packet's share: a status of 37 needs only
    // one byte of packet 2.
    device->ExpectWrite(kCommand, SetupPacket(0xC0, 9, 0, 0, 40),
                        {InPacket(0, data.mid(0, 18)), InPacket(1, data.mid(18, 18)),
                         InPacket(2, data.mid(36, 1)), Status(0, 37)});
    EXPECT_EQ(driver->FauxUsbRequestIn(9, 0, 0, buffer.data(), 40, actual), 0);
    EXPECT_EQ(actual, 37);
}

TEST_F(BleDriverTest, AResendRequestNamesTheFirstSeventeenMissing)
{
    ConnectSmall();
    const QByteArray data = Pattern(360);
    device->ExpectWrite(kCommand, SetupPacket(0xC0, 9, 0, 0, 360), {Status(0, 360)});
    auto all = Packets(data, Sequence(0, 20));
    all.append(Status(0, 360));
    device->ExpectWrite(kCommand, Resend(Sequence(0, 17)), all);
    std::vector<std::uint8_t> buffer(360, 0);
    int actual = 0;
    EXPECT_EQ(driver->FauxUsbRequestIn(9, 0, 0, buffer.data(), 360, actual), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 360), data);
}

TEST_F(BleDriverTest, OutOf40IsPiecesOf19And19And2WithoutResendChecks)
{
    ConnectSmall();
    const QByteArray data = Pattern(40);
    device->ExpectWrite(kCommand, SetupPacket(0x40, 0x20, 7, 8, 40));
    device->ExpectWrite(kCommand, Bytes({82}) + data.mid(0, 19));
    device->ExpectWrite(kCommand, Bytes({82}) + data.mid(19, 19));
    // The status of OUT data has no packets to check against: nothing is asked again.
    device->ExpectWrite(kCommand, Bytes({82}) + data.mid(38), {Status(0, 40)});
    EXPECT_EQ(driver->FauxUsbRequestOut(
                  0x20, 7, 8, reinterpret_cast<const std::uint8_t*>(data.constData()), 40),
              0);
}

TEST_F(BleDriverTest, StatusesEndTheRequestWithTheirCode)
{
    ConnectSmall();
    std::vector<std::uint8_t> buffer(100, 0);
    int actual = -1;
    device->ExpectWrite(kCommand, SetupPacket(0xC0, 1, 0, 0, 100), {Status(0, 0)});
    EXPECT_EQ(driver->FauxUsbRequestIn(1, 0, 0, buffer.data(), 100, actual), 0);
    EXPECT_EQ(actual, 0);
    device->ExpectWrite(kCommand, SetupPacket(0xC0, 1, 0, 0, 100), {Status(5, 0)});
    EXPECT_EQ(driver->FauxUsbRequestIn(1, 0, 0, buffer.data(), 100, actual), 5);
    device->ExpectWrite(kCommand, SetupPacket(0x40, 2, 0, 0, 0), {Status(3, 0)});
    EXPECT_EQ(driver->FauxUsbRequestOut(2, 0, 0, nullptr, 0), 3);
}

TEST_F(BleDriverTest, RequestsBeyondTheSequenceNumbersAreRefusedBeforeSending)
{
    ConnectSmall();
    // 256 packets of 18 bytes are the most one-byte sequence numbers tell apart.
    std::vector<std::uint8_t> buffer(4609, 0);
    int actual = -1;
    EXPECT_EQ(driver->FauxUsbRequestIn(9, 0, 0, buffer.data(), 4609, actual), -1);
    EXPECT_EQ(actual, 0);
    EXPECT_EQ(driver->FauxUsbRequestIn(9, 0, 0, nullptr, 10, actual), -1);
    EXPECT_EQ(driver->FauxUsbRequestOut(9, 0, 0, nullptr, 10), -1);
    device->ExpectWrite(kCommand, SetupPacket(0xC0, 9, 0, 0, 4608), {Status(0, 0)});
    EXPECT_EQ(driver->FauxUsbRequestIn(9, 0, 0, buffer.data(), 4608, actual), 0);
}

TEST_F(BleDriverTest, AStatusAnnouncingMoreThanWasAskedFailsTheRequest)
{
    ConnectSmall();
    const QByteArray data = Pattern(36);
    auto replies = Packets(data, {0, 1});
    replies.append(Status(0, 5000));
    device->ExpectWrite(kCommand, SetupPacket(0xC0, 9, 0, 0, 36), replies);
    std::vector<std::uint8_t> buffer(36, 0);
    int actual = -1;
    EXPECT_EQ(driver->FauxUsbRequestIn(9, 0, 0, buffer.data(), 36, actual), -1);
    EXPECT_EQ(actual, 0);
}

TEST(FauxUsbUnconnectedTest, WithoutADeviceRequestsFail)
{
    VarnicBLEDriver driver;
    std::uint8_t buffer[4] = {};
    int actual = -1;
    EXPECT_EQ(driver.FauxUsbRequestIn(1, 0, 0, buffer, 4, actual), -1);
    EXPECT_EQ(driver.FauxUsbRequestOut(1, 0, 0, buffer, 4), -1);
}

} // namespace FauxUsbTests
