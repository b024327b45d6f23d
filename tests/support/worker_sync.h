// Meeting points between a test and the worker threads it starts: a gate a worker waits at until
// the test opens it, and the message queue of the test's own thread, to which workers post
// their results.
#pragma once

#include "foundation/message_queue.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

namespace TestSupport {

class ThreadGate {
public:
    // Waits until the gate is open; marks that a thread has arrived.
    void Pass()
    {
        QMutexLocker lock(&m_mutex);
        m_waiting = true;
        m_changed.wakeAll();
        while (m_closed)
            m_changed.wait(&m_mutex);
    }
    // Whether a thread has reached the gate.
    bool Waiting()
    {
        QMutexLocker lock(&m_mutex);
        return m_waiting;
    }
    void Open()
    {
        QMutexLocker lock(&m_mutex);
        m_closed = false;
        m_changed.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_closed = true;
    bool m_waiting = false;
};

// The message queue of the thread that creates it, as the program's GUI thread has one.
struct CurrentThreadQueue {
    CurrentThreadQueue() { queue.Attach(QThread::currentThread()); }
    _ThreadWithMessageQueueQT queue;
};

} // namespace TestSupport
