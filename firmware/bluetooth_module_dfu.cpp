// The Bluetooth module upgrade: boot mode over iWRAP, BCSP link establishment, DFU preparation
// (a module in its application is detached and comes back in DFU mode), the download in blocks
// and the long wait while the module stores and starts the new firmware.
#include "firmware/bluetooth_module_dfu.h"

#include "backends/pelmor_device.h"
#include "firmware/update_steps.h"
#include "platform/clock.h"
#include "platform/regular_file.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kDfuExchangeTimeoutMs = 2000;
constexpr int kDfuInitTimeoutMs = 10000;
constexpr int kDfuNoByteWaitMs = 10;
constexpr quint8 kDfuClassOut = 0x21;
constexpr quint8 kDfuClassIn = 0xA1;
constexpr quint8 kDfuVendorOut = 0x41;
constexpr quint8 kDfuDetach = 0;
constexpr quint8 kDfuDnload = 1;
constexpr quint8 kDfuGetStatus = 3;
constexpr quint8 kDfuClrStatus = 4;
constexpr quint8 kDfuAbort = 6;
constexpr quint8 kDfuVendorReset = 7;
constexpr quint16 kDfuDetachTimeoutMs = 5000;
constexpr int kDfuStatusLength = 6;
constexpr int kDfuParityNone = 0;
constexpr int kDfuParityEven = 2;


void DfuLog(const char* text)
{
    qDebug().noquote() << QString::fromLatin1(text);
}

void DfuLogSystemError(const char* format)
{
    const int error = errno;
    qDebug().noquote() << QString::asprintf(format, std::strerror(error), error);
}

} // namespace

BluetoothModuleDfu::BluetoothModuleDfu(PelmorDevice* device)
    : m_device(device), m_receiveBuffer(BufferSize)
{
    DrainInput();
}

BluetoothModuleDfu::~BluetoothModuleDfu() = default;

void BluetoothModuleDfu::SetSleep(std::function<void(int)> sleep)
{
    m_sleep = std::move(sleep);
}

quint32 BluetoothModuleDfu::SuffixCrc(const char* data, qint64 length)
{
    quint32 crc = 0xFFFFFFFFu;
    for (qint64 i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

bool BluetoothModuleDfu::CheckSuffix(const QByteArray& file, QString* why)
{
    auto refuse = [why](const char* reason) {
        if (why)
            *why = QString::fromLatin1(reason);
        return false;
    };
    if (file.size() < SuffixLength)
        return refuse("shorter than its DFU suffix");
    const char* suffix = file.constData() + file.size() - SuffixLength;
    if (quint8(suffix[11]) != SuffixLength)
        return refuse("DFU suffix length is not 16");
    if (suffix[8] != 'U' || suffix[9] != 'F' || suffix[10] != 'D')
        return refuse("no DFU suffix signature");
    const quint32 stored = qFromLittleEndian<quint32>(suffix + 12);
    if (SuffixCrc(file.constData(), file.size() - 4) != stored)
        return refuse("DFU suffix CRC does not match");
    return true;
}

bool BluetoothModuleDfu::OpenImage(const QString& path)
{
    m_image.clear();
    m_imageOpen = false;
    m_imageSize = 0;
    m_bytesSent = 0;
    QByteArray bytes;
    switch (Platform::ReadRegularFile(path, MaxFileSize, bytes)) {
    case Platform::RegularFile::Opened:
        break;
    case Platform::RegularFile::Missing:
        return false;
    case Platform::RegularFile::NotRegular:
        qDebug().noquote() << "Bluetooth firmware file is not a file:" << path;
        return false;
    case Platform::RegularFile::TooLarge:
        qDebug().noquote() << "Bluetooth firmware file is too large:" << path;
        return false;
    }
    QString why;
    if (!CheckSuffix(bytes, &why)) {
        qDebug().noquote() << "Bluetooth firmware file refused:" << path << why;
        return false;
    }
    // A suffix alone would send an empty download and end as if the module had new firmware.
    if (bytes.size() == SuffixLength) {
        qDebug().noquote() << "Bluetooth firmware file refused:" << path << "it holds no image";
        return false;
    }
    m_image = bytes;
    m_imageSize = bytes.size() - SuffixLength;
    m_imageOpen = true;
    return true;
}

void BluetoothModuleDfu::Sleep(int milliseconds)
{
    UpdateSteps::Sleep(m_sleep, milliseconds);
}

std::int64_t BluetoothModuleDfu::NowMs() const
{
    return Platform::TickCountMs();
}

void BluetoothModuleDfu::RaiseProgress(int percent)
{
    Raise(percent);
}

bool BluetoothModuleDfu::ReadByte(quint8& byte)
{
    if (m_receivePosition >= m_receiveCount) {
        m_receivePosition = 0;
        m_receiveCount = 0;
        int actual = 0;
        if (!m_device || !m_device->ReadModuleUart(m_receiveBuffer.data(), BufferSize, &actual) ||
            actual <= 0) {
            Sleep(kDfuNoByteWaitMs);
            return false;
        }
        // A transfer never reports more than was asked for; the count is bounded all the same.
        m_receiveCount = std::min(actual, BufferSize);
    }
    byte = m_receiveBuffer[size_t(m_receivePosition++)];
    return true;
}

void BluetoothModuleDfu::DrainInput()
{
    for (int i = 0; i < 3 && m_device; ++i) {
        int actual = 0;
        m_device->ReadModuleUart(m_receiveBuffer.data(), BufferSize, &actual);
    }
    m_receiveCount = 0;
    m_receivePosition = 0;
}

bool BluetoothModuleDfu::ReceivePacket(Bcsp::Packet& packet)
{
    quint8 byte = 0;
    while (ReadByte(byte)) {
        switch (m_receiver.Take(byte)) {
        case Bcsp::Receiver::Outcome::Stray:
            DfuLog(".");
            break;
        case Bcsp::Receiver::Outcome::BadCrc:
            qDebug().noquote() << QString::asprintf("Pkt Failed CRC: %04x/%04x\r\n",
                                                    m_receiver.ReceivedCrc(),
                                                    m_receiver.ComputedCrc());
            break;
        case Bcsp::Receiver::Outcome::Complete:
            packet = m_receiver.Current();
            return true;
        case Bcsp::Receiver::Outcome::Pending:
            break;
        }
    }
    return false;
}

bool BluetoothModuleDfu::SendPacket(const Bcsp::Packet& packet)
{
    const QByteArray frame = Bcsp::Frame(packet);
    if (frame.isEmpty() || !m_device)
        return false;
    return m_device->WriteModuleUart(frame.constData(), frame.size());
}

bool BluetoothModuleDfu::Accept(const Bcsp::Packet& packet)
{
    m_sequence = packet.acknowledgement;
    if (packet.payload.isEmpty())
        return false;
    if (packet.reliable) {
        m_acknowledgement = quint8((packet.sequence + 1) & 7);
        Bcsp::Packet ack;
        ack.acknowledgement = m_acknowledgement;
        ack.channel = Bcsp::AckChannel;
        SendPacket(ack);
        // A packet sent again because our acknowledgement was lost is acknowledged, not used.
        if (packet.sequence == m_lastReceivedSequence)
            return false;
        m_lastReceivedSequence = packet.sequence;
    }
    return packet.channel == Bcsp::DfuChannel;
}

bool BluetoothModuleDfu::Exchange(const Setup& setup, const quint8* data, int length,
                                  quint8* reply, int* received)
{
    const std::int64_t start = NowMs();
    Bcsp::Packet incoming;
    while (ReceivePacket(incoming))
        Accept(incoming);

    const bool readsData = (setup.requestType & 0x80) != 0;
    Bcsp::Packet request;
    request.sequence = m_sequence;
    request.acknowledgement = m_acknowledgement;
    request.reliable = true;
    request.channel = Bcsp::DfuChannel;
    request.payload.reserve(8 + length);
    const quint8 header[8] = {setup.requestType,       setup.request,
                              quint8(setup.value),     quint8(setup.value >> 8),
                              quint8(setup.index),     quint8(setup.index >> 8),
                              quint8(setup.length),    quint8(setup.length >> 8)};
    request.payload.append(reinterpret_cast<const char*>(header), 8);
    if (!readsData && data && length > 0)
        request.payload.append(reinterpret_cast<const char*>(data), length);
    if (!SendPacket(request)) {
        DfuLog("!!! Error: Failed to write packet\r\n");
        return false;
    }

    while (NowMs() - start <= kDfuExchangeTimeoutMs) {
        if (!ReceivePacket(incoming) || !Accept(incoming))
            continue;
        if (!readsData)
            return true;
        const QByteArray& payload = incoming.payload;
        if (payload.size() < 4)
            continue;
        const int count = qFromLittleEndian<quint16>(payload.constData() + 2);
        // A reply longer than asked for, or claiming more than its packet holds, is not ours.
        if (count > setup.length || count > payload.size() - 4)
            continue;
        if (reply)
            std::memcpy(reply, payload.constData() + 4, size_t(count));
        if (received)
            *received = count;
        return true;
    }
    if (!m_quietTimeout)
        DfuLog("!!! Error: Packet response timeout\r\n");
    return false;
}

bool BluetoothModuleDfu::DfuGetStatus(quint8 status[6])
{
    std::memset(status, 0, kDfuStatusLength);
    int received = 0;
    Setup setup;
    setup.requestType = kDfuClassIn;
    setup.request = kDfuGetStatus;
    setup.length = kDfuStatusLength;
    return Exchange(setup, nullptr, 0, status, &received) && received == kDfuStatusLength;
}

bool BluetoothModuleDfu::DfuSimple(quint8 requestType, quint8 request, quint16 value)
{
    Setup setup;
    setup.requestType = requestType;
    setup.request = request;
    setup.value = value;
    return Exchange(setup, nullptr, 0);
}

bool BluetoothModuleDfu::DfuDownload(const quint8* data, int length)
{
    Setup setup;
    setup.requestType = kDfuClassOut;
    setup.request = kDfuDnload;
    setup.value = quint16(m_blockNumber);
    setup.length = quint16(length);
    return Exchange(setup, data, length);
}

bool BluetoothModuleDfu::PrepareDfu()
{
    quint8 status[kDfuStatusLength];
    if (!DfuGetStatus(status)) {
        DfuLogSystemError("Can't get status: %s (%d)\r\n");
        return false;
    }
    if (status[4] == DfuError) {
        if (!DfuSimple(kDfuClassOut, kDfuClrStatus, 0)) {
            DfuLogSystemError("Can't clear status: %s (%d)\r\n");
            return false;
        }
        if (!DfuSimple(kDfuClassOut, kDfuAbort, 0)) {
            DfuLogSystemError("Can't abort previous action: %s (%d)\r\n");
            return false;
        }
        if (!DfuGetStatus(status)) {
            DfuLogSystemError("Can't get status: %s (%d)\r\n");
            return false;
        }
    }
    if (status[4] == DfuIdle)
        return true;
    if (status[4] != AppIdle) {
        qDebug().noquote() << QString::asprintf(
            "Device is not idle, can't detach it (state %d)\r\n", status[4]);
        return false;
    }
    // The module restarts in DFU mode after the reset; the link is set up again and the next
    // preparation finds it idle there.
    DfuLog("Switching device into DFU mode ...\r\n");
    if (!DfuSimple(kDfuClassOut, kDfuDetach, kDfuDetachTimeoutMs)) {
        DfuLogSystemError("Can't detach device: %s (%d)\r\n");
        return false;
    }
    if (!DfuGetStatus(status)) {
        DfuLogSystemError("Can't get status: %s (%d)\r\n");
        return false;
    }
    if (status[4] != AppDetach) {
        DfuLog("Device is not in detach mode, try again\r\n");
        return false;
    }
    if (!DfuSimple(kDfuVendorOut, kDfuVendorReset, 0))
        DfuLog("Can't reset device\r\n");
    return false;
}

bool BluetoothModuleDfu::ProcessPackets()
{
    switch (m_state) {
    case Start:
        return StartBootMode();
    case LinkEstablishment:
        return EstablishLink();
    case Download:
        return DownloadBlock();
    case Finishing:
        return FinishDownload();
    default:
        return true;
    }
}

bool BluetoothModuleDfu::StartBootMode()
{
    if (!m_device->SetModuleUartParity(kDfuParityNone)) {
        DfuLog("Error!!!: Set Parity off failed\r\n");
        return false;
    }
    DrainInput();
    static const char kBootCommand[] = "BOOT 0001\r\n";
    m_device->WriteModuleUart(kBootCommand, 11);
    if (!m_device->SetModuleUartParity(kDfuParityEven)) {
        DfuLog("Error!!!: Set Parity even failed\r\n");
        return false;
    }
    if (!m_device->SetModuleUartMode(0)) {
        DfuLog("Error!!!: Set iAP state failed\r\n");
        return false;
    }
    m_state = LinkEstablishment;
    return true;
}

bool BluetoothModuleDfu::EstablishLink()
{
    Bcsp::Packet packet;
    if (!ReceivePacket(packet))
        return true;
    const int message = Bcsp::LinkMessage(packet.payload);
    if (message == 0)
        return true;
    SendPacket(packet);
    if (message == 4) {
        m_sequence = 0;
        m_acknowledgement = 0;
        m_lastReceivedSequence = 7;
        if (PrepareDfu()) {
            DfuLog("Link established, beginning download\r\n");
            m_state = Download;
        }
    }
    return true;
}

bool BluetoothModuleDfu::DownloadBlock()
{
    if (!m_imageOpen)
        return true;
    if (m_bytesSent >= m_imageSize) {
        DfuLog("Download complete, storing...\r\n");
        m_state = Finishing;
        return true;
    }
    const int count = int(std::min<qint64>(BlockSize, m_imageSize - m_bytesSent));
    quint8 status[kDfuStatusLength];
    if (!DfuGetStatus(status)) {
        DfuLog("Error!!!: Status failed while downloading\r\n");
        return false;
    }
    if (status[4] != DfuIdle && status[4] != DfuDownloadIdle) {
        qDebug().noquote() << QString::asprintf(
            "Error!!!: Invalid state %d while downloading\r\n", status[4]);
        return false;
    }
    const auto* block = reinterpret_cast<const quint8*>(m_image.constData() + m_bytesSent);
    if (!DfuDownload(block, count)) {
        DfuLog("Error!!!: Download failed\r\n");
        return false;
    }
    const int progress = int(m_bytesSent * 50 / m_imageSize);
    if (progress != m_lastProgress) {
        m_lastProgress = progress;
        RaiseProgress(progress);
    }
    m_bytesSent += count;
    ++m_blockNumber;
    return true;
}

bool BluetoothModuleDfu::FinishDownload()
{
    quint8 status[kDfuStatusLength];
    if (!DfuGetStatus(status)) {
        DfuLog("Error!!!: Status1 failed while finishing\r\n");
        return false;
    }
    for (int i = 0; i < 60; ++i) {
        RaiseProgress(50 + i / 2);
        Sleep(1000);
    }
    if (!DfuDownload(nullptr, 0)) {
        DfuLog("Error!!!: Download failed while finishing\r\n");
        return false;
    }
    // A module that took the image restarts in it and answers no more; one that refused
    // it stays in its loader and says so.
    m_quietTimeout = true;
    const bool answered = DfuGetStatus(status);
    m_quietTimeout = false;
    if (answered && (status[0] != 0 || status[4] == DfuError)) {
        qDebug().noquote() << QString::asprintf(
            "Error!!!: The module refused the new firmware (status %d, state %d)\r\n",
            status[0], status[4]);
        return false;
    }
    for (int i = 0; i < 40; ++i) {
        RaiseProgress(80 + i / 2);
        Sleep(1000);
    }

    m_device->SetModuleUartParity(kDfuParityNone);
    m_device->SetModuleUartMode(1);
    m_state = Complete;
    DfuLog("BT Upgrade Complete!\r\n");
    return true;
}

bool BluetoothModuleDfu::Run()
{
    if (!m_device || !m_imageOpen) {
        DfuLog("Error!!!: No Bluetooth firmware image to send\r\n");
        return false;
    }
    RaiseProgress(0);
    DrainInput();
    const std::int64_t start = NowMs();
    while (m_state != Complete) {
        if (m_state == LinkEstablishment && NowMs() - start > kDfuInitTimeoutMs) {
            DfuLog("Error!!!: Init failed\r\n");
            return false;
        }
        if (!ProcessPackets()) {
            DfuLog("Error!!!: ProcessPackets failed\r\n");
            return false;
        }
    }
    RaiseProgress(100);
    return true;
}
