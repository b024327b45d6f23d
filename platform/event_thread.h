// A thread with an event loop of its own that serves blocking calls for Qt objects living on
// it: a Qt object belongs to the thread that made it, so code that must block on one hands the
// work to this thread and waits for it.
#pragma once

#include "platform/allocation_failure.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace Platform {

class EventThread {
public:
    explicit EventThread(const QString& name = QString()) : m_context(new QObject)
    {
        if (!name.isEmpty())
            m_thread.setObjectName(name);
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    ~EventThread()
    {
        Run([this] {
            delete m_context;
            return 0;
        });
        m_thread.quit();
        m_thread.wait();
    }
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    // Runs work on the thread and waits for it. The hand-off uses standard primitives rather
    // than a blocking queued call, so the thread sanitizer sees the caller wait.
    template <typename Work>
    auto Run(Work work) -> decltype(work())
    {
        decltype(work()) result{};
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        QMetaObject::invokeMethod(
            m_context,
            [&] {
                // Work that runs out of memory answers the default, so the caller never waits
                // for an answer that will not come.
                decltype(work()) value{};
                RunReportingAllocationFailure("a call served by a thread of its own",
                                              [&] { value = work(); });
                std::lock_guard<std::mutex> lock(mutex);
                result = value;
                done = true;
                finished.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return done; });
        return result;
    }
    // Queues work on the thread without waiting.
    template <typename Work>
    void Post(Work work)
    {
        QMetaObject::invokeMethod(m_context, work, Qt::QueuedConnection);
    }
    QObject* Context() const { return m_context; }

private:
    QThread m_thread;
    QObject* m_context;
};

} // namespace Platform
