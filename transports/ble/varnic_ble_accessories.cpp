// The sensor-bus tunnel, the accessory serial port with the CO2 module and the ODO probe
// behind it, and device control.
#include "transports/ble/accessory_protocol.h"
#include "transports/ble/sensor_protocol.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QDebug>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

using namespace SensorProtocol;

namespace {

constexpr int kSpiMaxBytes = 16;
constexpr int kAccessoryWaitMs = 1000;
constexpr int kControlWaitMs = 1000;
constexpr int kControlLongWaitMs = 3000;
constexpr int kOdoReplyBytes = 32;
constexpr int kOdoPauseMs = 100;
constexpr int kCo2PauseMs = 500;
constexpr int kCo2ReplyBytes = 64;

void PauseForAccessory(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

// --- Sensor bus ---------------------------------------------------------------------------------

bool VarnicBLEDriver::XferSinglePelmorSpiData(int channel, const std::uint8_t* write,
                                              int writeCount, std::uint8_t* read, int readCount)
{
    if (writeCount < 0 || readCount < 0 || writeCount > kSpiMaxBytes || readCount > kSpiMaxBytes ||
        (writeCount > 0 && !write) || (readCount > 0 && !read)) {
        qDebug("XferSinglePelmorSpiData: Rd/Wr count %d/%d is incorrect", writeCount, readCount);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel))
        return false;
    std::uint8_t payload[1 + kSpiMaxBytes];
    payload[0] = std::uint8_t(readCount);
    if (writeCount > 0)
        std::memcpy(payload + 1, write, std::size_t(writeCount));
    if (!Exchange(channel + 1, PelmorSpiCmd, payload, writeCount + 1,
                  "Error %d reading Pelmor SPI data"))
        return false;
    if (readCount > 0) {
        std::array<std::uint8_t, ResponseDataCapacity> data{};
        const int length = ResponseData(data.data(), int(data.size()));
        std::memcpy(read, data.data(), std::size_t(std::min(length, readCount)));
    }
    return true;
}

bool VarnicBLEDriver::XferPelmorSpiData(int channel, const std::uint8_t* write, int writeCount,
                                        std::uint8_t* read, int readCount)
{
    if (writeCount < 0 || readCount < 0 || (writeCount > 0 && !write) || (readCount > 0 && !read))
        return false;
    if (writeCount > kSpiMaxBytes && readCount > 0) {
        qDebug("XferPelmorSpiData: Write count %d is too long", writeCount);
        return false;
    }
    const int firstWrite = std::min(writeCount, kSpiMaxBytes);
    const int firstRead = std::min(readCount, kSpiMaxBytes);
    if (!XferSinglePelmorSpiData(channel, write, firstWrite, read, firstRead))
        return false;
    for (int at = firstWrite; at < writeCount; at += kSpiMaxBytes) {
        if (!XferSinglePelmorSpiData(channel, write + at, std::min(kSpiMaxBytes, writeCount - at),
                                     nullptr, 0))
            return false;
    }
    for (int at = firstRead; at < readCount; at += kSpiMaxBytes) {
        if (!XferSinglePelmorSpiData(channel, nullptr, 0, read + at,
                                     std::min(kSpiMaxBytes, readCount - at)))
            return false;
    }
    return true;
}

// --- Accessory serial port ----------------------------------------------------------------------

bool VarnicBLEDriver::SendAccessorySerial(std::uint8_t operation, const std::uint8_t* data,
                                          int count)
{
    if (count < 0 || count > AccessoryProtocol::MaxSerialData || (count > 0 && !data))
        return false;
    std::uint8_t payload[1 + AccessoryProtocol::MaxSerialData];
    payload[0] = operation;
    if (count > 0)
        std::memcpy(payload + 1, data, std::size_t(count));
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return SendCommand(0, AccessorySerialCmd, payload, count + 1, true, kAccessoryWaitMs);
}

bool VarnicBLEDriver::WriteAccessoryPieces(std::uint8_t operation, const std::uint8_t* data,
                                           int count)
{
    if (count < 0 || (count > 0 && !data))
        return false;
    for (int at = 0; at < count; at += AccessoryProtocol::PieceBytes) {
        if (!SendAccessorySerial(operation, data + at,
                                 std::min(AccessoryProtocol::PieceBytes, count - at)))
            return false;
    }
    return true;
}

bool VarnicBLEDriver::WriteAccessoryData(const std::uint8_t* data, int count)
{
    return WriteAccessoryPieces(AccessoryProtocol::WriteData, data, count);
}

bool VarnicBLEDriver::ReadAccessoryReply(std::uint8_t* buffer, int maximum, int& count)
{
    count = 0;
    if (!buffer || maximum < 0)
        return false;
    const std::uint8_t asked = std::uint8_t(std::min(maximum, 255));
    if (!SendAccessorySerial(AccessoryProtocol::ReadReply, &asked, 1))
        return false;
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    const int length = ResponseData(data.data(), int(data.size()));
    count = std::min(length, maximum);
    std::memcpy(buffer, data.data(), std::size_t(count));
    return true;
}

bool VarnicBLEDriver::AccessoryClearInput()
{
    return SendAccessorySerial(AccessoryProtocol::ClearInput, nullptr, 0);
}

bool VarnicBLEDriver::SetAccessoryBaud(int rate)
{
    if (rate == 9600)
        return SendAccessorySerial(AccessoryProtocol::Baud9600, nullptr, 0);
    if (rate == 115200)
        return SendAccessorySerial(AccessoryProtocol::Baud115200, nullptr, 0);
    return false;
}

bool VarnicBLEDriver::WriteAccessoryPacket(const std::uint8_t* data, int count)
{
    return SendAccessorySerial(AccessoryProtocol::WriteData, data, count);
}

bool VarnicBLEDriver::AccessorySerialOp5()
{
    return SendAccessorySerial(AccessoryProtocol::Op5, nullptr, 0);
}

bool VarnicBLEDriver::AccessorySerialOp6()
{
    return SendAccessorySerial(AccessoryProtocol::Op6, nullptr, 0);
}

bool VarnicBLEDriver::WriteCo2Ram(const std::uint8_t* data, int count)
{
    if (WriteAccessoryPieces(AccessoryProtocol::WriteCo2RamOp, data, count))
        return true;
    qDebug("CO2WriteRam transfer failed");
    return false;
}

bool VarnicBLEDriver::AccessorySerialOp8(std::uint16_t value)
{
    const std::uint8_t payload[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    return SendAccessorySerial(AccessoryProtocol::Op8, payload, 2);
}

// --- CO2 module ---------------------------------------------------------------------------------

bool VarnicBLEDriver::Co2CalibrateZero()
{
    const QByteArray command = AccessoryProtocol::Co2CalibrateZeroCommand();
    return WriteAccessoryData(reinterpret_cast<const std::uint8_t*>(command.constData()),
                              command.size());
}

bool VarnicBLEDriver::Co2CalibrateSpan(std::uint16_t span)
{
    const QByteArray command = AccessoryProtocol::Co2CalibrateSpanCommand(span);
    return WriteAccessoryData(reinterpret_cast<const std::uint8_t*>(command.constData()),
                              command.size());
}

bool VarnicBLEDriver::Co2ReadFirmwareVersion(std::uint32_t& version)
{
    SetAccessoryBaud(9600);
    AccessoryClearInput();
    const QByteArray command = AccessoryProtocol::Co2ReadVersionCommand();
    if (!WriteAccessoryData(reinterpret_cast<const std::uint8_t*>(command.constData()),
                            command.size()))
        return false;
    PauseForAccessory(kCo2PauseMs);
    std::uint8_t reply[kCo2ReplyBytes] = {};
    int length = 0;
    if (!ReadAccessoryReply(reply, kCo2ReplyBytes, length))
        return false;
    return AccessoryProtocol::ParseCo2Version(reply, length, version);
}

// --- ODO probe ----------------------------------------------------------------------------------

bool VarnicBLEDriver::SendOdoRequest(const QByteArray& request, const char* sendFailure)
{
    if (!WriteAccessoryData(reinterpret_cast<const std::uint8_t*>(request.constData()),
                            request.size())) {
        qDebug("%s", sendFailure);
        return false;
    }
    return true;
}

int VarnicBLEDriver::ReadOdoReply(std::uint8_t* reply)
{
    std::memset(reply, 0, kOdoReplyBytes);
    PauseForAccessory(kOdoPauseMs);
    int length = 0;
    // A failed read leaves a length no reply parses from.
    if (!ReadAccessoryReply(reply, kOdoReplyBytes, length))
        length = -1;
    return length;
}

bool VarnicBLEDriver::OdoGetVersions(int& first, int& second, QString& serial)
{
    std::uint8_t reply[kOdoReplyBytes];
    int newFirst = 0;
    int newSecond = 0;
    if (!SendOdoRequest(AccessoryProtocol::OdoGetVersionsRequest(),
                        "Failed to send 'Get Versions' cmd to ODO probe"))
        return false;
    const int length = ReadOdoReply(reply);
    // A reply too short for its fields would hand out the zeroed buffer as the probe's answer.
    if (!AccessoryProtocol::ParseOdoVersions(reply, length, newFirst, newSecond)) {
        qDebug("Failed to read 'Get Versions' response from ODO probe");
        return false;
    }
    first = newFirst;
    second = newSecond;
    if (!SendOdoRequest(AccessoryProtocol::OdoGetSerialRequest(),
                        "Failed to send 'Get Serial Number' cmd to ODO probe"))
        return false;
    const int serialLength = ReadOdoReply(reply);
    if (!AccessoryProtocol::ParseOdoSerial(reply, serialLength, serial)) {
        qDebug("Failed to read 'Get Serial Number' response from ODO probe");
        return false;
    }
    return true;
}

bool VarnicBLEDriver::OdoGetOneSample(double& a, double& b)
{
    std::uint8_t reply[kOdoReplyBytes];
    if (!SendOdoRequest(AccessoryProtocol::OdoGetOneSampleRequest(),
                        "Failed to send 'Get One Sample' cmd to ODO probe"))
        return false;
    const int length = ReadOdoReply(reply);
    if (!AccessoryProtocol::ParseOdoFloatPair(reply, length, b, a)) {
        qDebug("Failed to read 'Get One Sample' response from ODO probe");
        return false;
    }
    return true;
}

bool VarnicBLEDriver::OdoGetUserCal(double& a, double& b)
{
    std::uint8_t reply[kOdoReplyBytes];
    if (!SendOdoRequest(AccessoryProtocol::OdoGetUserCalRequest(),
                        "Failed to send 'Get User Cal' cmd to ODO probe"))
        return false;
    const int length = ReadOdoReply(reply);
    if (!AccessoryProtocol::ParseOdoFloatPair(reply, length, a, b)) {
        qDebug("Failed to read 'Get User Cal' response from ODO probe");
        return false;
    }
    return true;
}

// --- Device control -----------------------------------------------------------------------------

int VarnicBLEDriver::DeviceControl(const std::uint8_t* payload, int length, int waitMs,
                                   std::uint8_t* answer, int capacity)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!SendCommand(0, DeviceControlCmd, payload, length, true, waitMs))
        return -1;
    return ResponseData(answer, capacity);
}

bool VarnicBLEDriver::SetControl(std::uint8_t id, std::uint8_t value)
{
    const std::uint8_t payload[2] = {id, value};
    return DeviceControl(payload, 2, kControlWaitMs) >= 0;
}

bool VarnicBLEDriver::SetControl1(std::uint8_t value)
{
    return SetControl(1, value);
}

bool VarnicBLEDriver::SetControl2(std::uint16_t value)
{
    const std::uint8_t payload[3] = {2, std::uint8_t(value), std::uint8_t(value >> 8)};
    return DeviceControl(payload, 3, kControlWaitMs) >= 0;
}

int VarnicBLEDriver::GetControl1()
{
    const std::uint8_t payload[1] = {1};
    std::uint8_t answer[2] = {};
    const int length = DeviceControl(payload, 1, kControlWaitMs, answer, 2);
    if (length < 0)
        return -1;
    return length == 2 ? qFromLittleEndian<quint16>(answer) : 0;
}

int VarnicBLEDriver::GetControl1Long()
{
    const std::uint8_t payload[2] = {1, 0};
    std::uint8_t answer[2] = {};
    const int length = DeviceControl(payload, 2, kControlLongWaitMs, answer, 2);
    if (length < 0)
        return -1;
    return length == 2 ? qFromLittleEndian<quint16>(answer) : 0;
}

double VarnicBLEDriver::GetControl1Scaled()
{
    const std::uint8_t payload[1] = {1};
    std::uint8_t answer[2] = {};
    const int length = DeviceControl(payload, 1, kControlWaitMs, answer, 2);
    return length == 2 ? double(qFromLittleEndian<quint16>(answer)) / 100.0 : 0.0;
}
