// The call's state is shared between the caller and the posted work, so whichever comes second
// sees what the other did: a caller that gave up, or work that began.
#include "platform/ble/posted_call.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Platform {
namespace {

struct PostedCall {
    enum class State { Waiting, Running, Done, Dropped };
    std::mutex mutex;
    std::condition_variable finished;
    State state = State::Waiting;
};

// Held by the poster while Qt copies the work into its queue, and passed by the work before it
// reads what it carries: the queue's own lock is inside Qt, where a thread sanitizer does not
// see it, so this makes the hand-over visible.
std::mutex& HandOver()
{
    static std::mutex handOver;
    return handOver;
}

} // namespace

bool RunPosted(QObject* context, std::function<void()> work, int limitMs)
{
    if (QThread::currentThread() == context->thread()) {
        work();
        return true;
    }
    auto call = std::make_shared<PostedCall>();
    std::unique_lock<std::mutex> handing(HandOver());
    QMetaObject::invokeMethod(
        context,
        [call, work = std::move(work)] {
            { std::lock_guard<std::mutex> handed(HandOver()); }
            {
                std::lock_guard<std::mutex> lock(call->mutex);
                if (call->state == PostedCall::State::Dropped)
                    return;
                call->state = PostedCall::State::Running;
            }
            work();
            std::lock_guard<std::mutex> lock(call->mutex);
            call->state = PostedCall::State::Done;
            call->finished.notify_all();
        },
        Qt::QueuedConnection);
    handing.unlock();
    std::unique_lock<std::mutex> lock(call->mutex);
    if (call->finished.wait_for(lock, std::chrono::milliseconds(limitMs),
                                [&] { return call->state == PostedCall::State::Done; }))
        return true;
    if (call->state == PostedCall::State::Waiting) {
        call->state = PostedCall::State::Dropped;
        return false;
    }
    call->finished.wait(lock, [&] { return call->state == PostedCall::State::Done; });
    return true;
}

} // namespace Platform
