// Accessory command bytes and reply fields.
#include "transports/ble/accessory_protocol.h"

#include <QtEndian>
#include <algorithm>

namespace AccessoryProtocol {
namespace {

QByteArray FromBytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

constexpr int kVersionsReplyBytes = 7;
constexpr int kSerialStart = 4;
constexpr int kSerialEnd = 16;
constexpr int kFloatPairReplyBytes = 11;

} // namespace

QByteArray Co2CalibrateZeroCommand()
{
    return FromBytes({0xFF, 0x01, 0x87, 0, 0, 0, 0, 0, 0x78});
}

QByteArray Co2CalibrateSpanCommand(std::uint16_t span)
{
    const int high = span >> 8;
    const int low = span & 0xFF;
    return FromBytes({0xFF, 0x01, 0x88, high, low, 0, 0, 0, (0x77 - high - low) & 0xFF});
}

QByteArray Co2ReadVersionCommand()
{
    return FromBytes({0xFF, 0x01, 0xA0, 0, 0, 0, 0, 0, 0x5F});
}

bool ParseCo2Version(const std::uint8_t* reply, int length, std::uint32_t& version)
{
    if (!reply || length != 9)
        return false;
    std::uint32_t value = version;
    for (int i = 2; i <= 5; ++i) {
        if (reply[i] < '0' || reply[i] > '9')
            return false;
        value = value * 10 + std::uint32_t(reply[i] - '0');
    }
    version = value;
    return true;
}

QByteArray OdoGetVersionsRequest()
{
    return FromBytes({0x01, 0x03, 0x07, 0x00, 0x00, 0x02, 0xC5, 0x7F});
}

QByteArray OdoGetSerialRequest()
{
    return FromBytes({0x01, 0x03, 0x09, 0x00, 0x00, 0x07, 0x07, 0x94});
}

QByteArray OdoGetOneSampleRequest()
{
    return FromBytes({0x01, 0x03, 0x26, 0x00, 0x00, 0x04, 0x4F, 0x41});
}

QByteArray OdoGetUserCalRequest()
{
    return FromBytes({0x01, 0x03, 0x11, 0x00, 0x00, 0x04, 0x41, 0x35});
}

bool ParseOdoVersions(const std::uint8_t* reply, int length, int& first, int& second)
{
    if (!reply || length < kVersionsReplyBytes)
        return false;
    first = qFromBigEndian<quint16>(reply + 3);
    second = qFromBigEndian<quint16>(reply + 5);
    return true;
}

bool ParseOdoSerial(const std::uint8_t* reply, int length, QString& serial)
{
    if (!reply || length < kSerialEnd)
        return false;
    const char* text = reinterpret_cast<const char*>(reply + kSerialStart);
    const int room = kSerialEnd - kSerialStart;
    serial = QString::fromLatin1(text, int(std::find(text, text + room, '\0') - text));
    return true;
}

bool ParseOdoFloatPair(const std::uint8_t* reply, int length, double& at3, double& at7)
{
    if (!reply || length < kFloatPairReplyBytes)
        return false;
    at3 = qFromLittleEndian<float>(reply + 3);
    at7 = qFromLittleEndian<float>(reply + 7);
    return true;
}

} // namespace AccessoryProtocol
