// The spectrometer command layer: one exchange at a time under the device mutex, in the
// protocol of the attached model.
#include "backends/spectrometer_device.h"

#include "transports/usb_driver.h"

#include <QDebug>
#include <QtEndian>
#include <algorithm>
#include <cstring>

using namespace SpectrometerWire;

namespace {

// The Brolight answers on its response pipe within this time.
constexpr int BrolightResponseTimeoutMs = 1100;

constexpr quint8 RequestInitialize = 1;
constexpr quint8 RequestIntegrationTime = 2;
constexpr quint8 RequestOutput = 3;
constexpr quint8 RequestInfo = 5;
constexpr quint16 ParameterBlockIndex = 0xA500;
constexpr quint8 RequestSerialNumber = 8;
constexpr quint8 RequestSpectrum = 9;
constexpr quint8 RequestTriggerMode = 10;
constexpr quint8 RequestSetting1 = 32;
constexpr quint8 RequestSetting2 = 33;
constexpr quint8 RequestOutputLevel = 34;
constexpr quint8 RequestSetting3 = 36;
constexpr quint8 RequestOutputLevel2 = 37;
constexpr quint8 RequestStatus = 0xFE;

constexpr quint8 CommandInitialize = 0x01;
constexpr quint8 CommandInfo = 0x05;
constexpr quint8 CommandSerialNumber = 0x08;
constexpr quint8 CommandSpectrum = 0x09;
constexpr quint8 CommandTriggerMode = 0x0A;
constexpr quint8 CommandStatus = 0xFE;

// The part of a high-speed spectrum that comes through the second spectrum pipe.
constexpr int HighSpeedFirstPart = 2048;

} // namespace

SpectrometerDevice::SpectrometerDevice() = default;

SpectrometerDevice::~SpectrometerDevice() = default;

bool SpectrometerDevice::Usable() const
{
    return m_driver && m_model;
}

bool SpectrometerDevice::Attach(UsbDriver* driver)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_driver = driver;
        // A driver of no known model must not inherit the pipes of the previous instrument.
        m_model = nullptr;
        m_protocol = SpectrometerProtocol::None;
        m_highSpeed = false;
        m_wireless = false;
        if (!driver)
            return true;
        m_model = FindModel(driver->ProductId());
        if (!m_model)
            return false;
        m_protocol = ProtocolOf(m_model->productId);
        m_wireless = driver->TransportKind() == UsbDriver::TunnelledTransport;
        m_raw.assign(std::size_t(2 * m_model->pixelCount + 10), 0);
        if (m_protocol == SpectrometerProtocol::BrolightPackets) {
            m_packet.assign(PacketCapacity, 0);
            driver->SetPipeTimeout(m_model->responsePipe, BrolightResponseTimeoutMs);
        }
    }
    SpectrometerStatus status;
    if (!ReadStatus(status))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_highSpeed = status.highSpeed;
    }
    return Initialize();
}

bool SpectrometerDevice::VendorOut(quint8 request, quint16 value, quint16 index)
{
    return m_driver->VendorRequestOut(request, value, index, nullptr, 0);
}

bool SpectrometerDevice::Command(const quint8* bytes, int length)
{
    int sent = 0;
    return m_driver->BulkWrite(m_model->commandPipe, bytes, length, &sent) && sent == length;
}

bool SpectrometerDevice::CommandWithAnswer(const quint8* bytes, int length, quint8* answer,
                                           int answerLength, int* received)
{
    int got = 0;
    if (!Command(bytes, length) ||
        !m_driver->BulkRead(m_model->responsePipe, answer, answerLength, &got))
        return false;
    *received = got;
    return true;
}

bool SpectrometerDevice::ExchangePacket(quint8 code, bool wantAnswer, quint8* buffer, int length,
                                        int* received)
{
    if (m_packet.size() < std::size_t(PacketCapacity))
        m_packet.assign(PacketCapacity, 0);
    quint8* packet = m_packet.data();
    const int total = wantAnswer ? BuildPacket(code, nullptr, 0, packet, PacketCapacity)
                                 : BuildPacket(code, buffer, length, packet, PacketCapacity);
    int sent = 0;
    if (total < 0 || !m_driver->BulkWrite(m_model->commandPipe, packet, total, &sent) ||
        sent != total) {
        qDebug().noquote() << QString::asprintf("Failed to write Brolight request packet: 0x%02x",
                                                code);
        return false;
    }
    int got = 0;
    if (!m_driver->BulkRead(m_model->responsePipe, packet, PacketCapacity, &got) ||
        got < PacketOverhead) {
        qDebug().noquote() << QString::asprintf("Failed to read Brolight response packet: 0x%02x",
                                                code);
        return false;
    }
    if (wantAnswer) {
        const int count = std::min(length, got - PacketOverhead);
        if (count > 0)
            std::memcpy(buffer, packet + 5, std::size_t(count));
        if (received)
            *received = std::max(count, 0);
    }
    return true;
}

bool SpectrometerDevice::Initialize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable())
        return false;
    switch (m_protocol) {
    case SpectrometerProtocol::VendorRequests:
        return VendorOut(RequestInitialize, 0, 0);
    case SpectrometerProtocol::OceanOpticsBulk: {
        const quint8 command = CommandInitialize;
        return Command(&command, 1);
    }
    default:
        return true;
    }
}

QString SpectrometerDevice::ReadSerialNumber()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable())
        return QString();
    quint8 answer[SerialAnswerLength] = {};
    int got = 0;
    switch (m_protocol) {
    case SpectrometerProtocol::VendorRequests:
        if (!m_driver->VendorRequestIn(RequestSerialNumber, 0, 0, answer, SerialAnswerLength, &got))
            return QString();
        return SerialFromAnswer(answer, got, 0);
    case SpectrometerProtocol::OceanOpticsBulk: {
        const quint8 command = CommandSerialNumber;
        if (!CommandWithAnswer(&command, 1, answer, SerialAnswerLength, &got))
            return QString();
        return SerialFromAnswer(answer, got, 1);
    }
    default:
        if (!ExchangePacket(BrolightSerialNumber, true, answer, SerialAnswerLength, &got))
            return QString();
        return SerialFromBrolightText(answer, got);
    }
}

bool SpectrometerDevice::ReadInfoSlot(int slot, QString& text)
{
    text.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable())
        return false;
    quint8 answer[InfoSlotAnswerLength] = {};
    int got = 0;
    switch (m_protocol) {
    case SpectrometerProtocol::VendorRequests:
        if (!m_driver->VendorRequestIn(RequestInfo, quint16(slot), 0, answer, InfoSlotAnswerLength,
                                       &got))
            return false;
        text = TextFromAnswer(answer, got, 2, 16);
        return true;
    case SpectrometerProtocol::OceanOpticsBulk: {
        const quint8 command[2] = {CommandInfo, quint8(slot)};
        if (!CommandWithAnswer(command, 2, answer, InfoSlotAnswerLength, &got))
            return false;
        text = TextFromAnswer(answer, got, 2, 16);
        return true;
    }
    default:
        // The Brolight has one information text; the slot is not sent.
        if (!ExchangePacket(BrolightInfoText, true, answer, InfoSlotAnswerLength, &got))
            return false;
        text = TextFromAnswer(answer, got, 0, InfoSlotAnswerLength - 1);
        return true;
    }
}

bool SpectrometerDevice::ReadStatus(SpectrometerStatus& status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ReadStatusLocked(status);
}

bool SpectrometerDevice::ReadStatusLocked(SpectrometerStatus& status)
{
    if (!Usable())
        return false;
    quint8 answer[StatusLength] = {};
    int got = 0;
    switch (m_protocol) {
    case SpectrometerProtocol::VendorRequests:
        return m_driver->VendorRequestIn(RequestStatus, 0, 0, answer, StatusLength, &got) &&
               ParseStatus(m_model->productId, answer, got, status);
    case SpectrometerProtocol::OceanOpticsBulk: {
        const quint8 command = CommandStatus;
        return CommandWithAnswer(&command, 1, answer, StatusLength, &got) &&
               ParseStatus(m_model->productId, answer, got, status);
    }
    default:
        // The Brolight has no status request.
        status = SpectrometerStatus();
        return true;
    }
}

bool SpectrometerDevice::ReadRawSpectrum(int& byteCount, const quint8*& pixels)
{
    const int wanted = 2 * m_model->pixelCount;
    quint8* raw = m_raw.data();
    pixels = raw;
    byteCount = 0;
    switch (m_protocol) {
    case SpectrometerProtocol::VendorRequests: {
        int got = 0;
        if (!m_wireless) {
            if (!VendorOut(RequestSpectrum, 0, 0) ||
                !m_driver->BulkRead(m_model->spectrumPipe, raw, wanted, &got))
                return false;
            byteCount = got;
            return true;
        }
        if (!m_driver->VendorRequestIn(RequestSpectrum, 0, 0, raw, wanted, &got))
            return false;
        byteCount = got;
        if (got < wanted) {
            // The wireless link carries the rest from the pixel where the first piece ended.
            int rest = 0;
            if (!m_driver->VendorRequestIn(RequestSpectrum, quint16(got / 2), 0, raw + got,
                                           wanted - got, &rest))
                return false;
            byteCount += rest;
        }
        return true;
    }
    case SpectrometerProtocol::OceanOpticsBulk: {
        const quint8 command[2] = {CommandSpectrum, 0x00};
        if (!Command(command, 2))
            return false;
        int got = 0;
        if (m_model->secondSpectrumPipe != 0 && m_highSpeed) {
            if (!m_driver->BulkRead(m_model->secondSpectrumPipe, raw, HighSpeedFirstPart, &got))
                return false;
            // The rest follows what came, so a short first part cannot leave a gap of stale
            // bytes inside the spectrum.
            int rest = 0;
            if (!m_driver->BulkRead(m_model->spectrumPipe, raw + got,
                                    std::max(wanted - (HighSpeedFirstPart - 1), 0), &rest))
                return false;
            byteCount = got + rest;
            return true;
        }
        if (!m_driver->BulkRead(m_model->spectrumPipe, raw, wanted + 1, &got))
            return false;
        byteCount = got;
        return true;
    }
    default: {
        const int length = wanted + BrolightSpectrumPrefix;
        int got = 0;
        if (!ExchangePacket(BrolightSpectrum, true, raw, length, &got) &&
            !ExchangePacket(BrolightSpectrum, true, raw, length, &got))
            return false;
        if (got < BrolightSpectrumPrefix)
            return false;
        pixels = raw + BrolightSpectrumPrefix;
        byteCount = got - BrolightSpectrumPrefix;
        return true;
    }
    }
}

bool SpectrometerDevice::ReadSpectrum(std::vector<double>& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable())
        return false;
    int byteCount = 0;
    const quint8* pixels = nullptr;
    if (!ReadRawSpectrum(byteCount, pixels) || byteCount < 2)
        return false;
    DecodeSpectrum(EncodingOf(m_model->productId), pixels, byteCount / 2, out);
    return true;
}

bool SpectrometerDevice::SetIntegrationTime(qint32 microseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable())
        return false;
    switch (m_protocol) {
    case SpectrometerProtocol::VendorRequests: {
        const quint32 bits = quint32(microseconds);
        return VendorOut(RequestIntegrationTime, quint16(bits), quint16(bits >> 16));
    }
    case SpectrometerProtocol::OceanOpticsBulk: {
        quint8 command[5];
        const int length = EncodeIntegrationCommand(m_model->productId, microseconds, command);
        return Command(command, length);
    }
    default: {
        quint8 payload[5];
        EncodeBrolightIntegration(microseconds, payload);
        return ExchangePacket(BrolightIntegrationTime, false, payload, 5, nullptr);
    }
    }
}

bool SpectrometerDevice::SetOutput(int output, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable())
        return false;
    switch (m_protocol) {
    case SpectrometerProtocol::VendorRequests:
        return VendorOut(RequestOutput, on ? 1 : 0, quint16(output));
    case SpectrometerProtocol::OceanOpticsBulk: {
        quint8 command[3];
        const int length = EncodeOutputCommand(output, on, command);
        return Command(command, length);
    }
    default: {
        // Only the lamp on output 7 can be switched; its byte is 1 for off.
        if (output != 7)
            return false;
        quint8 payload = on ? 0 : 1;
        return ExchangePacket(BrolightLamp, false, &payload, 1, nullptr);
    }
    }
}

bool SpectrometerDevice::MakerRequestOut(quint8 request, quint16 value, quint16 index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Usable() && m_protocol == SpectrometerProtocol::VendorRequests &&
           VendorOut(request, value, index);
}

bool SpectrometerDevice::SetOutputLevel(int output, int level)
{
    return MakerRequestOut(RequestOutputLevel, quint16(level), quint16(output));
}

bool SpectrometerDevice::SetTriggerMode(int mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable())
        return false;
    switch (m_protocol) {
    case SpectrometerProtocol::VendorRequests:
        return VendorOut(RequestTriggerMode, quint16(mode), 0);
    case SpectrometerProtocol::OceanOpticsBulk: {
        const quint8 command[3] = {CommandTriggerMode, quint8(mode), 0x00};
        return Command(command, 3);
    }
    default:
        return false;
    }
}

bool SpectrometerDevice::WriteSetting1(int value)
{
    return MakerRequestOut(RequestSetting1, quint16(value), 0);
}

bool SpectrometerDevice::WriteSetting2(int value)
{
    return MakerRequestOut(RequestSetting2, quint16(value), 0);
}

bool SpectrometerDevice::ReadParameterBlock(void* buffer, int length, int* transferred)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable() || m_protocol != SpectrometerProtocol::VendorRequests || length < 0 ||
        length > 0xFFFF)
        return false;
    int got = 0;
    if (!m_driver->VendorRequestIn(RequestInfo, 0, ParameterBlockIndex, buffer, length, &got))
        return false;
    if (transferred)
        *transferred = got;
    return true;
}

bool SpectrometerDevice::WriteParameterBlock(const void* data, int length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Usable() && m_protocol == SpectrometerProtocol::VendorRequests && length >= 0 &&
           length <= 0xFFFF &&
           m_driver->VendorRequestOut(RequestInfo, 0, ParameterBlockIndex, data, length);
}

int SpectrometerDevice::ReadSettingWord(quint8 request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable() || m_protocol != SpectrometerProtocol::VendorRequests ||
        (request != RequestSetting2 && request != RequestSetting3))
        return -1;
    quint8 answer[2] = {};
    int got = 0;
    if (!m_driver->VendorRequestIn(request, 0, 0, answer, 2, &got) || got != 2)
        return -1;
    return qFromLittleEndian<quint16>(answer);
}

int SpectrometerDevice::ReadOutputByte(quint8 request, int output)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Usable() || m_protocol != SpectrometerProtocol::VendorRequests ||
        (request != RequestOutputLevel && request != RequestOutputLevel2))
        return -1;
    quint8 answer = 0;
    int got = 0;
    if (!m_driver->VendorRequestIn(request, 0, quint16(output), &answer, 1, &got) || got != 1)
        return -1;
    return answer;
}

bool SpectrometerDevice::WriteSetting3(int value)
{
    return MakerRequestOut(RequestSetting3, quint16(value), 0);
}

bool SpectrometerDevice::SetOutputLevel2(int output, int level)
{
    return MakerRequestOut(RequestOutputLevel2, quint16(level), quint16(output));
}

bool SpectrometerDevice::SendPlainRequest(quint8 request)
{
    return (request == 130 || request == 131) && MakerRequestOut(request, 0, 0);
}

bool SpectrometerDevice::SendRequest251(int value)
{
    return MakerRequestOut(251, quint16(value), 0x2900);
}

UsbDriver* SpectrometerDevice::Driver() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_driver;
}

QString SpectrometerDevice::Name() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model ? QString::fromLatin1(m_model->name) : QString();
}

SpectrometerProtocol SpectrometerDevice::Protocol() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protocol;
}

int SpectrometerDevice::PixelCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model ? m_model->pixelCount : 0;
}

bool SpectrometerDevice::IsWireless() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wireless;
}

bool SpectrometerDevice::IsHighSpeed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_highSpeed;
}

double SpectrometerDevice::LowerWavelengthLimit() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model ? m_model->lowerWavelengthLimit : 0.0;
}

double SpectrometerDevice::UpperWavelengthLimit() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model ? m_model->upperWavelengthLimit : 0.0;
}
