// Waiting in tests without fixed sleeps: spin the calling thread's event loop until a
// condition holds or a generous deadline passes.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace TestSupport {

// Processes events until `done()` is true; false when the deadline passed first.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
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
