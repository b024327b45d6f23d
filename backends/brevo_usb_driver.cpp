#include "backends/brevo_usb_driver.h"

#include "backends/stream_thread_end.h"
#include "foundation/ring_buffer.h"
#include "platform/allocation_failure.h"
#include "transports/usb_driver.h"

#include <QMutexLocker>

#include <vector>

namespace {

constexpr int kBrevoBulkChunk = 2048;
// Room kept at the ring's end for the overflow record.
constexpr int kBrevoOverflowMargin = 20;
constexpr int kBrevoOverflowRecord = 15;

} // namespace

void BrevoThread::run()
{
    Platform::RunReportingAllocationFailure("a sensor's readings",
                                            [this] { m_driver.RunStream(); });
}

BrevoUSBDriver::BrevoUSBDriver(UsbDriver* usb)
    : m_usb(usb), m_ring(std::make_unique<ZRingBuffer>(RingSize)), m_thread(*this)
{
    m_thread.start(QThread::HighPriority);
}

BrevoUSBDriver::~BrevoUSBDriver()
{
    m_threadStop = true;
    Wake();
    EndStreamThread(m_thread, m_usb, StreamPipe, m_streamReading);
}

void BrevoUSBDriver::Wake()
{
    QMutexLocker lock(&m_wakeMutex);
    m_wake.wakeAll();
}

void BrevoUSBDriver::RunStream()
{
    std::vector<unsigned char> buffer(kBrevoBulkChunk);
    while (!m_threadStop) {
        {
            QMutexLocker lock(&m_wakeMutex);
            if (!m_threadStop && !m_stopRequest)
                m_wake.wait(&m_wakeMutex, m_sampling ? 10 : 5000);
        }
        if (m_threadStop)
            break;
        if (m_stopRequest) {
            m_sampling = false;
            m_stopRequest = false;
            continue;
        }
        if (!m_sampling || !m_usb)
            continue;
        int got = 0;
        bool ok = false;
        {
            const StreamReadMark mark(m_streamReading, m_threadStop);
            if (!mark.Allowed())
                break;
            ok = m_usb->BulkRead(StreamPipe, buffer.data(), kBrevoBulkChunk, &got);
        }
        if (ok) {
            QMutexLocker lock(&m_ringMutex);
            if (m_ring->Count() + got + kBrevoOverflowMargin >= RingSize) {
                m_sampling = false;
                m_overflow = true;
                const std::vector<unsigned char> overflow(kBrevoOverflowRecord, 0x62);
                m_ring->Write(overflow.data(), kBrevoOverflowRecord);
            } else if (got > 0) {
                m_ring->Write(buffer.data(), got);
            }
        } else {
            m_sampling = false;
            m_readError = true;
            m_usb->ResetPipe(StreamPipe);
        }
    }
}

bool BrevoUSBDriver::SendCommand(const unsigned char* cdb, bool dataOut, unsigned char* data,
                                 int length, int* received, int timeoutMs)
{
    (void)timeoutMs;
    if (received)
        *received = 0;
    if (!m_usb || !cdb)
        return false;
    const quint8 request = cdb[0];
    const quint16 value = static_cast<quint16>(cdb[1] + 256 * cdb[2]);
    const quint16 index = static_cast<quint16>(cdb[3] + 256 * cdb[4]);
    if (!dataOut && length > 0) {
        if (request == 0x08 && cdb[1] == 0)
            return ReadData(data, length, received);
        return m_usb->VendorRequestIn(request, value, index, data, length, received);
    }
    if (request == 0x02) {
        {
            QMutexLocker lock(&m_ringMutex);
            m_ring->Reset();
        }
        m_usb->ResetPipe(StreamPipe);
        m_overflow = false;
        m_readError = false;
        if (!m_usb->VendorRequestOut(request, value, index, nullptr, 0))
            return false;
        m_sampling = true;
        m_stopRequest = false;
        Wake();
        return true;
    }
    if (request == 0x05) {
        m_stopRequest = true;
        Wake();
        return m_usb->VendorRequestOut(request, value, index, nullptr, 0);
    }
    return m_usb->VendorRequestOut(request, value, index, dataOut ? data : nullptr,
                                   dataOut && data ? length : 0);
}

bool BrevoUSBDriver::ReadData(unsigned char* buffer, int maxLength, int* received)
{
    int taken = 0;
    {
        QMutexLocker lock(&m_ringMutex);
        m_ring->Read(buffer, maxLength, &taken);
    }
    if (received)
        *received = taken;
    return taken > 0 || m_sampling;
}
