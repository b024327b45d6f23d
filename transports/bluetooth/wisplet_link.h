// The maker's wireless link protocol: the USB command set's vendor requests framed in the
// accessory packet framing, and the receiving side that assembles frames byte by byte, hands
// an answer to the one request waiting for it and keeps the data the device streams unasked.
// No port and no thread here, so it can be driven with byte strings.
#pragma once

#include "foundation/ring_buffer.h"

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace WispletProtocol {

constexpr int MaxData = 8192;
constexpr int MaxFrame = 8192;
constexpr int DataBufferSize = 65536;
constexpr quint8 Sync = 0x55;
constexpr quint8 AccessoryCommand = 0x42;
constexpr quint8 IgnoredCommand = 0x38;
constexpr quint8 StreamedData = 8;
constexpr quint8 ForbiddenRequest = 240;

// A request frame as sent; deviceToHost for VendorRequestIn (length: bytes wanted), else the
// data attached. 24 + data bytes long.
QByteArray BuildRequestFrame(bool deviceToHost, quint8 request, quint16 value, quint16 index,
                             quint16 length, const QByteArray& data, quint16 transaction,
                             quint8 toggle);

} // namespace WispletProtocol

class WispletLink {
public:
    WispletLink();
    WispletLink(const WispletLink&) = delete;
    WispletLink& operator=(const WispletLink&) = delete;

    // Feeds received bytes; false when a frame failed its checksum (the port must close).
    bool Feed(const char* data, int length);

    // Registers the request a caller waits for; buffer (may be null) takes up to capacity bytes.
    void BeginRequest(int code, void* buffer, int capacity);
    // Waits for the answer; true with the count copied, false when time ran out (the request
    // is no longer waited for then).
    bool WaitAnswer(int timeoutMs, int* copied);
    // Forgets the waiting request.
    void CancelRequest();

    // Takes up to length bytes of streamed data; the count taken.
    int TakeData(void* buffer, int length);
    void ClearData();
    int BufferedBytes() const;

private:
    bool ProcessFrame();
    void ProcessPayload(const quint8* payload, int size);

    // Frame assembly (receive thread only).
    QByteArray m_frame;
    int m_expected = 0;
    quint8 m_sum = 0;

    // The rendezvous with the waiting request.
    std::mutex m_answerMutex;
    std::condition_variable m_answered;
    int m_waitedCode = 0;
    void* m_answerBuffer = nullptr;
    int m_capacity = 0;
    int m_copied = 0;

    mutable std::mutex m_bufferMutex;
    ZRingBuffer m_data{WispletProtocol::DataBufferSize};
};
