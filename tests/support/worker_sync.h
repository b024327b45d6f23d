// Meeting points between a test and the worker threads it starts: a gate a worker waits at until
// the test opens it, and the message queue of the test's own thread, to which workers post
// their results.
#pragma once

#include "foundation/message_queue.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

namespace TestSupport {

// Standard mutex and condition: their ordering is visible to the thread checker.
class ThreadGate {
public:
    // Waits until the gate is open; marks that a thread has arrived.
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_closed; });
    }
    // Whether a thread has reached the gate.
    bool Waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = false;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = true;
    bool m_waiting = false;
};

// The message queue of the thread that creates it, as the program's GUI thread has one.
struct CurrentThreadQueue {
    CurrentThreadQueue() { queue.Attach(QThread::currentThread()); }
    _ThreadWithMessageQueueQT queue;
};

} // namespace TestSupport
