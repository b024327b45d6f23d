// Waiting in tests without fixed sleeps: run the calling thread's event loop until a condition
// holds or a generous deadline passes.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace TestSupport {

// Processes events until `done()` is true; false when the deadline passed first. Between looks
// the thread sleeps in its event loop until something is delivered to it (a result posted by a
// worker, a timer, a window's event) or a short tick passes, the tick for conditions another
// thread changes without posting anything: the wait takes no processor time from the threads
// it waits for, and a look that is costly (a view grabbed) is not repeated in a tight loop.
// A thread without an event loop looks again at once, as WaitFor does.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    if (done())
        return true;
    if (!QAbstractEventDispatcher::instance()) {
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::yieldCurrentThread();
        }
        return true;
    }
    QTimer tick;
    tick.start(5);
    do {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } while (!done());
    return true;
}

// Spins until `done()` is true without running the event loop, so that work posted to this
// thread stays queued; false when the deadline passed first.
template <typename Predicate>
bool WaitFor(Predicate done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

} // namespace TestSupport
