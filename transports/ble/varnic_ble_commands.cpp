// The sensor protocol's command set: one operation per command code, each holding the command
// lock for its whole exchange.
#include "transports/ble/sensor_protocol.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QDebug>
#include <QtEndian>
#include <algorithm>
#include <cstring>

using namespace SensorProtocol;

namespace {

constexpr int kCompressionWaitMs = 2000;

} // namespace

bool VarnicBLEDriver::Exchange(int channelCode, std::uint8_t command, const void* payload,
                               int length, const char* failureText)
{
    if (!SendCommand(channelCode, command, payload, length, true, 0))
        return false;
    const int error = WaitForResponse(ResponseWaitMs);
    if (error != 0) {
        qDebug(failureText, error);
        return false;
    }
    return true;
}

bool VarnicBLEDriver::SendNoOp()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return SendCommand(0, NoOp, nullptr, 0, false, 0);
}

bool VarnicBLEDriver::SetSamplePeriod(int channel, std::uint32_t period, int sampleSize,
                                      bool resetOnStart)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel))
        return false;
    std::uint8_t payload[6];
    qToLittleEndian<quint32>(period, payload);
    payload[4] = std::uint8_t(sampleSize);
    payload[5] = resetOnStart ? 1 : 0;
    return SendCommand(channel + 1, SetSamplePeriodCmd, payload, 6, false, 0);
}

bool VarnicBLEDriver::SetSampleSize(int channel, int size)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel))
        return false;
    std::uint8_t payload[2];
    qToLittleEndian<quint16>(quint16(size), payload);
    return SendCommand(channel + 1, SetSampleSizeCmd, payload, 2, false, 0);
}

bool VarnicBLEDriver::SetDeviceName(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    QString cut = name;
    if (cut.size() > DeviceNameLimit) {
        qDebug("Device name truncated to %d characters", DeviceNameLimit);
        cut.truncate(DeviceNameLimit);
        // Never leave half of a surrogate pair behind.
        if (cut.at(cut.size() - 1).isHighSurrogate())
            cut.chop(1);
    }
    const QByteArray bytes = cut.toUtf8();
    return Exchange(0, WriteDeviceName, bytes.constData(), bytes.size(),
                    "Error %d writing device name");
}

QString VarnicBLEDriver::GetDeviceName(std::uint8_t argument)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!Exchange(0, ReadDeviceName, &argument, 1, "Error %d reading device name"))
        return QString();
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    const int length = ResponseData(data.data(), int(data.size()));
    const auto* text = reinterpret_cast<const char*>(data.data());
    return QString::fromUtf8(text, int(std::find(text, text + length, '\0') - text));
}

bool VarnicBLEDriver::ReadOneSample(int channel, std::uint8_t* buffer, int count)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel) || !buffer || count < 1 || count > MaxOneSampleBytes)
        return false;
    const std::uint8_t size = std::uint8_t(count);
    if (!Exchange(channel + 1, ReadOneSampleCmd, &size, 1, "Error %d while reading a sample"))
        return false;
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    // A sample shorter than asked for would hand out bytes the device never sent.
    if (ResponseData(data.data(), int(data.size())) < count)
        return false;
    std::memcpy(buffer, data.data(), std::size_t(count));
    return true;
}

bool VarnicBLEDriver::StartSampling(const std::uint16_t* values, int count)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    for (auto& channel : m_channels)
        channel->Reset();
    std::uint8_t payload[2 * MaxStartValues];
    const int used = values ? std::clamp(count, 0, MaxStartValues) : 0;
    for (int i = 0; i < used; ++i)
        qToLittleEndian<quint16>(values[i], payload + 2 * i);
    return SendCommand(0, StartSamplingCmd, payload, 2 * used, false, 0);
}

bool VarnicBLEDriver::StopSampling()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return SendCommand(0, StopSamplingCmd, nullptr, 0, false, 0);
}

bool VarnicBLEDriver::RequestSensorId(int channel)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel))
        return false;
    return SendCommand(channel + 1, RequestSensorIdCmd, nullptr, 0, false, 0);
}

bool VarnicBLEDriver::DoFirmwareUpgrade(std::uint32_t address)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    std::uint8_t payload[4];
    qToLittleEndian<quint32>(address, payload);
    return SendCommand(0, DoFirmwareUpgradeCmd, payload, 4, false, 0);
}

bool VarnicBLEDriver::SendDisconnectRequest()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return SendCommand(0, DisconnectRequest, nullptr, 0, false, 0);
}

bool VarnicBLEDriver::DetectSpiSensor()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!Exchange(0, DetectSpiSensorCmd, nullptr, 0, "Error %d while detecting SPI sensor"))
        return false;
    std::uint8_t first = 0;
    return ResponseData(&first, 1) >= 1 && first != 0;
}

bool VarnicBLEDriver::GetFirmwareVersion(int& major, int& minor, QString& text)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!Exchange(0, GetFirmwareVersionCmd, nullptr, 0, "Error %d while getting firmware version"))
        return false;
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    FirmwareVersion version;
    if (!ParseFirmwareVersion(data.data(), ResponseData(data.data(), int(data.size())), version))
        return false;
    major = version.major;
    minor = version.minor;
    text = version.text;
    return true;
}

bool VarnicBLEDriver::WriteNvr(std::uint8_t tag, const std::uint8_t* data, int count)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!data || count < 1 || count > MaxNvrBytes) {
        qDebug("Invalid count %d while writing NVR", count);
        return false;
    }
    std::uint8_t payload[1 + MaxNvrBytes];
    payload[0] = tag;
    std::memcpy(payload + 1, data, std::size_t(count));
    return Exchange(0, WriteNvrCmd, payload, count + 1, "Error %d while writing NVR");
}

bool VarnicBLEDriver::ReadNvr(std::uint8_t tag, std::uint8_t* buffer, int count, int& read)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    read = 0;
    if (!buffer || count < 1 || count > MaxNvrBytes) {
        qDebug("Invalid count %d while reading NVR", count);
        return false;
    }
    const std::uint8_t payload[2] = {tag, std::uint8_t(count)};
    if (!Exchange(0, ReadNvrCmd, payload, 2, "Error %d while reading NVR"))
        return false;
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    read = std::min(count, ResponseData(data.data(), int(data.size())));
    std::memcpy(buffer, data.data(), std::size_t(read));
    return true;
}

bool VarnicBLEDriver::DeleteNvr(std::uint8_t tag)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return Exchange(0, DeleteNvrCmd, &tag, 1, "Error %d while deleting NVR");
}

bool VarnicBLEDriver::GetConnectionInfo(ConnectionInfoRecord& out)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!SendCommand(0, GetConnectionInfoCmd, nullptr, 0, true, ResponseWaitMs))
        return false;
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    ConnectionInfo info;
    if (!ParseConnectionInfo(data.data(), ResponseData(data.data(), int(data.size())), info))
        return false;
    out.connected = info.connected;
    out.uniqueId = info.uniqueId;
    out.longForm = info.longForm;
    out.recvPacketSize = info.recvPacketSize;
    out.sendPacketSize = info.sendPacketSize;
    out.intervalMs = info.intervalMs;
    out.extra = info.extra;
    return true;
}

bool VarnicBLEDriver::SetRange(int channel, std::uint8_t range)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel))
        return false;
    const std::uint8_t payload[3] = {0, 0, range};
    return Exchange(channel + 1, SetRangeCmd, payload, 3, "Error %d while calling SetRange");
}

bool VarnicBLEDriver::SetTriggerMode(int channel, int mode, int level, int pre, int post)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel))
        return false;
    std::uint8_t payload[8];
    qToLittleEndian<quint16>(quint16(mode), payload);
    qToLittleEndian<quint16>(quint16(level), payload + 2);
    qToLittleEndian<quint16>(quint16(pre), payload + 4);
    qToLittleEndian<quint16>(quint16(post), payload + 6);
    if (mode != 0)
        m_channels[std::size_t(channel)]->SetBurstMode(true);
    return SendCommand(channel + 1, SetTriggerModeCmd, payload, 8, false, 0);
}

bool VarnicBLEDriver::SendAccessoryCommand(std::uint8_t* buffer, int length)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!buffer || length < 0)
        return false;
    if (!Exchange(0, AccessoryExchange, buffer, length, "Error %d while sending accessory cmd"))
        return false;
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    const int answered = ResponseData(data.data(), int(data.size()));
    if (answered < length)
        return false;
    std::memcpy(buffer, data.data(), std::size_t(length));
    return true;
}

int VarnicBLEDriver::SetAccessoryPort(std::uint8_t port)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!Exchange(0, SelectAccessoryPort, &port, 1, "Error %d while setting accessory port"))
        return -1;
    std::uint8_t first = 0;
    return ResponseData(&first, 1) >= 1 ? first : -1;
}

bool VarnicBLEDriver::LoadFlashCalibration(int channelCode, std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    const std::uint8_t payload[2] = {value, 0};
    return SendCommand(channelCode, LoadFlashCalibrationCmd, payload, 2, true, ResponseWaitMs);
}

bool VarnicBLEDriver::EnableRawData(int channel, std::uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel))
        return false;
    std::uint8_t payload[2];
    qToLittleEndian<quint16>(value, payload);
    return Exchange(channel + 1, EnableRawDataCmd, payload, 2, "Error %d while enabling raw data");
}

bool VarnicBLEDriver::SetCompression(int channel, bool compressed, int shift)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel))
        return false;
    // Deltas are 32-bit values: a larger shift has no meaning and cannot be decoded.
    if (shift < 0 || shift > SampleDeltaDecoder::MaxShift) {
        qDebug("Invalid compression shift %d on channel %d", shift, channel);
        return false;
    }
    const std::uint8_t payload[2] = {std::uint8_t(compressed ? 1 : 0), std::uint8_t(shift)};
    if (!SendCommand(channel + 1, SetCompressionCmd, payload, 2, true, kCompressionWaitMs))
        return false;
    return m_channels[std::size_t(channel)]->ConfigureCompression(compressed, shift);
}

bool VarnicBLEDriver::SendCommand18()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return SendCommand(0, Unnamed18, nullptr, 0, false, 0);
}

bool VarnicBLEDriver::SendCommand20(std::uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    std::uint8_t payload[2];
    qToLittleEndian<quint16>(value, payload);
    return SendCommand(0, Unnamed20, payload, 2, false, 0);
}

bool VarnicBLEDriver::SendCommand22(bool withByte)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    const std::uint8_t one = 1;
    return SendCommand(0, Unnamed22, withByte ? &one : nullptr, withByte ? 1 : 0, false, 0);
}

bool VarnicBLEDriver::SendCommand24()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return SendCommand(0, Unnamed24, nullptr, 0, false, 0);
}

bool VarnicBLEDriver::SendCommand54(std::uint8_t first, std::uint8_t second)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    const std::uint8_t payload[2] = {first, second};
    return SendCommand(0, Unnamed54, payload, 2, false, 0);
}

bool VarnicBLEDriver::SendCommand54(std::uint8_t first, const std::uint8_t* bytes, int count)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    std::uint8_t payload[16];
    payload[0] = first;
    const int used = bytes ? std::clamp(count, 0, 15) : 0;
    if (used > 0)
        std::memcpy(payload + 1, bytes, std::size_t(used));
    return SendCommand(0, Unnamed54, payload, used + 1, false, 0);
}

bool VarnicBLEDriver::SendCommand54()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    const std::uint8_t fourteen = 14;
    return SendCommand(0, Unnamed54, &fourteen, 1, false, 0);
}

bool VarnicBLEDriver::SendCommand56(int channel, std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!ValidChannel(channel))
        return false;
    return SendCommand(channel + 1, Unnamed56, &value, 1, true, ResponseWaitMs);
}

bool VarnicBLEDriver::SendCommand57(std::uint8_t value, int& answer)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!SendCommand(0, Unnamed57, &value, 1, true, ResponseWaitMs))
        return false;
    std::uint8_t first = 0;
    if (ResponseData(&first, 1) < 1)
        return false;
    answer = first;
    return true;
}

int VarnicBLEDriver::SendCommand59()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    const std::uint8_t twenty = 20;
    SendCommand(0, Unnamed59, &twenty, 1, false, 0);
    // Answers from whatever an earlier response left behind.
    std::lock_guard<std::mutex> responseLock(m_responseMutex);
    return m_responseData[0];
}
