// The Brevo interface over USB: command blocks as vendor requests, and a thread of its own that
// drains the bulk-in sample stream into a ring the back-end takes from on each poll.
#pragma once

#include "backends/brevo_driver.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class UsbDriver;
class ZRingBuffer;
class BrevoUSBDriver;

class BrevoThread : public QThread {
public:
    explicit BrevoThread(BrevoUSBDriver& driver) : m_driver(driver) {}

protected:
    void run() override;

private:
    BrevoUSBDriver& m_driver;
};

class BrevoUSBDriver : public BrevoDriver {
public:
    static constexpr int RingSize = 262144;
    static constexpr quint8 StreamPipe = 0x82;

    explicit BrevoUSBDriver(UsbDriver* usb);
    ~BrevoUSBDriver() override;
    BrevoUSBDriver(const BrevoUSBDriver&) = delete;
    BrevoUSBDriver& operator=(const BrevoUSBDriver&) = delete;

    bool SendCommand(const unsigned char* cdb, bool dataOut, unsigned char* data, int length,
                     int* received, int timeoutMs) override;
    bool ReadData(unsigned char* buffer, int maxLength, int* received) override;
    bool Open() override { return true; }

    bool IsSampling() const { return m_sampling; }
    UsbDriver* Usb() const { return m_usb; }
    bool Overflowed() const { return m_overflow; }
    bool ReadFailed() const { return m_readError; }

private:
    friend class BrevoThread;
    void RunStream();
    void Wake();

    UsbDriver* m_usb;
    std::unique_ptr<ZRingBuffer> m_ring;
    QMutex m_ringMutex;
    QMutex m_wakeMutex;
    QWaitCondition m_wake;
    std::atomic<bool> m_sampling{false};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_overflow{false};
    std::atomic<bool> m_readError{false};
    std::atomic<bool> m_threadStop{false};
    // The stream thread is in (or about to begin) a stream read.
    std::atomic<bool> m_streamReading{false};
    BrevoThread m_thread;
};
