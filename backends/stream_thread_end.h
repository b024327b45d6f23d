// Ending a device's stream thread that may be blocked in a bulk read without a time-out.
#pragma once

#include <QtGlobal>

#include <atomic>

class QThread;
class UsbDriver;

// Held by a stream thread around each bulk read. The mark is set before the stop flag is
// looked at, so a thread told to stop either sees it and reads nothing, or is seen reading.
class StreamReadMark {
public:
    StreamReadMark(std::atomic<bool>& reading, const std::atomic<bool>& stop) : m_reading(reading)
    {
        m_reading = true;
        m_allowed = !stop;
    }
    ~StreamReadMark() { m_reading = false; }
    StreamReadMark(const StreamReadMark&) = delete;
    StreamReadMark& operator=(const StreamReadMark&) = delete;
    // False once the thread has been told to stop: no read may begin.
    bool Allowed() const { return m_allowed; }

private:
    std::atomic<bool>& m_reading;
    bool m_allowed = false;
};

// Waits for a thread that has been told to stop; while it is marked reading, cancels the
// pipe's transfers, over and over, since a read begun just after one cancellation is ended
// only by the next. The driver is touched only while a read is under way.
void EndStreamThread(QThread& thread, UsbDriver* driver, quint8 pipe,
                     const std::atomic<bool>& reading);
