// The wireless link's framing and its receiving side.
#include "transports/bluetooth/wisplet_link.h"

#include "platform/little_endian.h"

#include <QDebug>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace WispletProtocol {
namespace {

constexpr quint8 Lingo = 0x00;
constexpr quint8 RequestCommand = 0x43;
constexpr quint8 Header[] = {0xAF, 0x78, 0xE6};
constexpr quint8 RequestFlags = 0x42;
constexpr quint8 DeviceToHost = 0x80;
constexpr quint8 DeviceRequestBit = 0x40;
// The maker's message follows the command, the transaction id and the channel number.
constexpr int MessageAfterCommand = 5;

quint8 Sum(const QByteArray& bytes, int from, int to)
{
    quint8 sum = 0;
    for (int i = from; i < to; ++i)
        sum = quint8(sum + quint8(bytes[i]));
    return sum;
}

} // namespace

QByteArray BuildRequestFrame(bool deviceToHost, quint8 request, quint16 value, quint16 index,
                             quint16 length, const QByteArray& data, quint16 transaction,
                             quint8 toggle)
{
    const int n = data.size();
    QByteArray frame;
    frame.reserve(24 + n);
    frame.append(char(Sync));
    frame.append(char(0x00));
    frame.append(char((19 + n) >> 8));
    frame.append(char((19 + n) & 0xFF));
    frame.append(char(Lingo));
    frame.append(char(RequestCommand));
    frame.append(char(transaction >> 8));
    frame.append(char(transaction & 0xFF));
    frame.append(char(0x00));
    frame.append(char(0x01));
    frame.append(reinterpret_cast<const char*>(Header), 3);
    frame.append(char(RequestFlags | (deviceToHost ? DeviceToHost : 0) | toggle));
    frame.append(char(request));
    LittleEndian::Append<quint16>(frame, length);
    LittleEndian::Append<quint16>(frame, value);
    LittleEndian::Append<quint16>(frame, index);
    frame.append(char(Sum(frame, 13, 21)));
    frame.append(data);
    frame.append(char(Sum(data, 0, n)));
    frame.append(char(quint8(-Sum(frame, 1, frame.size()))));
    return frame;
}

} // namespace WispletProtocol

using namespace WispletProtocol;

WispletLink::WispletLink()
{
    m_frame.reserve(MaxFrame);
}

bool WispletLink::Feed(const char* data, int length)
{
    bool healthy = true;
    for (int i = 0; i < length; ++i) {
        const auto byte = quint8(data[i]);
        if (m_frame.isEmpty()) {
            if (byte != Sync)
                continue;
            m_frame.append(char(byte));
            m_expected = 0;
            m_sum = 0;
            continue;
        }
        m_frame.append(char(byte));
        m_sum = quint8(m_sum + byte);
        const int stored = m_frame.size();
        if (stored == 2 && byte != 0)
            m_expected = byte + 3;
        else if (stored == 4 && quint8(m_frame[1]) == 0)
            m_expected = (quint8(m_frame[2]) << 8 | byte) + 5;
        if (m_expected > MaxFrame || stored >= MaxFrame) {
            qDebug("iAP Packet count too large: %d", std::max(m_expected, stored));
            m_frame.clear();
            continue;
        }
        if (stored > 3 && m_expected != 0 && stored == m_expected) {
            if (!ProcessFrame())
                healthy = false;
            m_frame.clear();
        }
    }
    return healthy;
}

bool WispletLink::ProcessFrame()
{
    if (m_sum != 0) {
        qDebug("Recv IAP Checksum Failed\r\n");
        return false;
    }
    const auto* frame = reinterpret_cast<const quint8*>(m_frame.constData());
    const int payloadStart = frame[1] != 0 ? 2 : 4;
    // The payload runs to the frame checksum.
    ProcessPayload(frame + payloadStart, m_frame.size() - payloadStart - 1);
    return true;
}

void WispletLink::ProcessPayload(const quint8* payload, int size)
{
    if (size < 2) {
        qDebug("Invalid Varnic packet header");
        return;
    }
    const quint8 command = payload[1];
    if (command == IgnoredCommand)
        return;
    if (command != AccessoryCommand) {
        qDebug("Unexpected iAP packet: %02x", command);
        return;
    }
    const int messageStart = 1 + MessageAfterCommand;
    // Header, flags, request code and data length before the parameters.
    if (size < messageStart + 7 ||
        std::memcmp(payload + messageStart, WispletProtocol::Header, 3) != 0) {
        qDebug("Invalid Varnic packet header");
        return;
    }
    const quint8* message = payload + messageStart;
    const int available = size - messageStart;
    const quint8 flags = message[3];
    const quint8 code = message[4];
    const int declared = qFromLittleEndian<quint16>(message + 5);
    const int parameters = flags & 0x07;
    const int dataStart = 8 + 2 * parameters;
    // The data ends before the data checksum, which closes the message.
    if (available < dataStart) {
        qDebug("Invalid Varnic packet header");
        return;
    }
    const int dataLength = std::max(0, std::min(declared, available - dataStart - 1));
    const quint8* data = message + dataStart;

    if (flags & WispletProtocol::DeviceRequestBit) {
        if (code != StreamedData) {
            qDebug("Unexpected Varnic request packet: %02x", code);
            return;
        }
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        m_data.Write(data, dataLength);
        return;
    }
    std::lock_guard<std::mutex> lock(m_answerMutex);
    if (m_waitedCode == 0 || code != m_waitedCode) {
        qDebug("Invalid Varnic packet response:L %02x|%02x", m_waitedCode, code);
        return;
    }
    const int copied = std::min(dataLength, m_capacity);
    if (m_answerBuffer && copied > 0)
        std::memcpy(m_answerBuffer, data, size_t(copied));
    m_copied = m_answerBuffer ? copied : 0;
    m_waitedCode = 0;
    m_answered.notify_all();
}

void WispletLink::BeginRequest(int code, void* buffer, int capacity)
{
    std::lock_guard<std::mutex> lock(m_answerMutex);
    m_waitedCode = code;
    m_answerBuffer = buffer;
    m_capacity = std::max(capacity, 0);
    m_copied = 0;
}

bool WispletLink::WaitAnswer(int timeoutMs, int* copied)
{
    std::unique_lock<std::mutex> lock(m_answerMutex);
    const bool answered = m_answered.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [this] { return m_waitedCode == 0; });
    if (!answered) {
        m_waitedCode = 0;
        m_answerBuffer = nullptr;
    }
    if (copied)
        *copied = answered ? m_copied : 0;
    return answered;
}

void WispletLink::CancelRequest()
{
    std::lock_guard<std::mutex> lock(m_answerMutex);
    m_waitedCode = 0;
    m_answerBuffer = nullptr;
}

int WispletLink::TakeData(void* buffer, int length)
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    int taken = 0;
    m_data.Read(buffer, std::max(length, 0), &taken);
    return taken;
}

void WispletLink::ClearData()
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    m_data.Reset();
}

int WispletLink::BufferedBytes() const
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    return m_data.Count();
}
