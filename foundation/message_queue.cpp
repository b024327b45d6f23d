// Message queues, the thread map, messengers and their manager, and synchronous waits of the
// completion hand-back.
#include "foundation/message_queue.h"

#include "foundation/timer.h"
#include "foundation/timer_qt.h"
#include "platform/allocation_failure.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QMap>
#include <QMutexLocker>

#include <algorithm>
#include <condition_variable>
#include <mutex>


// Qt is built without the thread sanitizer: these tell it the order a posted event establishes
// between the posting thread and the one that runs it.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define MESSAGE_QUEUE_TSAN_ACQUIRE(a) __tsan_acquire(a)
#define MESSAGE_QUEUE_TSAN_RELEASE(a) __tsan_release(a)
#else
#define MESSAGE_QUEUE_TSAN_ACQUIRE(a) ((void)(a))
#define MESSAGE_QUEUE_TSAN_RELEASE(a) ((void)(a))
#endif
namespace {

// The thread map and the set of existing queues. Any thread may look a queue up or post to
// one while its owner destroys it, so both are guarded by one lock. Never destroyed, so that
// queues and messengers that outlive static destruction still find it.
struct QueueRegistry {
    QMutex mutex;
    QMap<QThread*, _ThreadWithMessageQueueQT*> byThread;
    QHash<const _ThreadWithMessageQueueQT*, std::uint64_t> live;
    std::uint64_t nextSerial = 1;
};

QueueRegistry& Queues()
{
    static QueueRegistry* registry = new QueueRegistry;
    return *registry;
}

} // namespace

// --- _ThreadWithMessageQueueQT -------------------------------------------------------------

_ThreadWithMessageQueueQT::_ThreadWithMessageQueueQT() : QObject(nullptr)
{
    QueueRegistry& registry = Queues();
    QMutexLocker lock(&registry.mutex);
    m_serial = registry.nextSerial++;
    registry.live.insert(this, m_serial);
}

_ThreadWithMessageQueueQT::~_ThreadWithMessageQueueQT()
{
    QThread* thread = Thread();
    {
        QueueRegistry& registry = Queues();
        QMutexLocker lock(&registry.mutex);
        registry.live.remove(this);
        auto entry = registry.byThread.find(thread);
        if (entry != registry.byThread.end() && entry.value() == this)
            registry.byThread.erase(entry);
    }
    if (!thread || m_borrowed)
        return;
    // Work still queued is discarded with this object, and freed unrun.
    if (thread->isRunning()) {
        thread->quit();
        thread->wait();
    }
    delete thread;
}

void _ThreadWithMessageQueueQT::Register(QThread* thread)
{
    QueueRegistry& registry = Queues();
    QMutexLocker lock(&registry.mutex);
    registry.byThread.insert(thread, this);
}

void _ThreadWithMessageQueueQT::Attach(QThread* thread)
{
    if (Thread() || !thread)
        return;
    m_borrowed = true;
    moveToThread(thread);
    m_thread.store(thread, std::memory_order_release);
    Register(thread);
}

void _ThreadWithMessageQueueQT::Start(QThread::Priority priority)
{
    if (Thread())
        return;
    auto* thread = new QThread;
    m_borrowed = false;
    moveToThread(thread);
    m_thread.store(thread, std::memory_order_release);
    Register(thread);
    thread->start(priority);
}

void _ThreadWithMessageQueueQT::PostWork(ZCallback& work)
{
    if (!Thread()) {
        qDebug().noquote() << "WinThreadWithMessageQueue::PostWork: Error, thread not started";
        return;
    }
    std::unique_ptr<ICallback> clone(work.CloneCallback());
    if (!clone)
        return;
    auto event = std::make_unique<CallbackEvent>(clone.release());
    // Qt's event queue hands the event over under a lock the thread checker cannot see.
    MESSAGE_QUEUE_TSAN_RELEASE(event.get());
    QCoreApplication::postEvent(this, event.release(), Qt::NormalEventPriority);
}

bool _ThreadWithMessageQueueQT::event(QEvent* event)
{
    MESSAGE_QUEUE_TSAN_ACQUIRE(event);
    if (event->type() != CallbackEvent::EventType)
        return QObject::event(event);
    // A posted piece of work that runs out of memory ends there; the queue serves the next.
    Platform::RunReportingAllocationFailure("work handed between threads", [event] {
        static_cast<CallbackEvent*>(event)->Work.Call();
    });
    return true;
}

_ThreadWithMessageQueueQT* _ThreadWithMessageQueueQT::ForCurrentThread()
{
    return ForThread(QThread::currentThread());
}

_ThreadWithMessageQueueQT* _ThreadWithMessageQueueQT::ForThread(QThread* thread)
{
    return Lookup(thread, nullptr);
}

_ThreadWithMessageQueueQT* _ThreadWithMessageQueueQT::Lookup(QThread* thread, std::uint64_t* serial)
{
    QueueRegistry& registry = Queues();
    QMutexLocker lock(&registry.mutex);
    _ThreadWithMessageQueueQT* queue = registry.byThread.value(thread, nullptr);
    if (serial)
        *serial = queue ? queue->m_serial : 0;
    return queue;
}

void _ThreadWithMessageQueueQT::PostIfLive(_ThreadWithMessageQueueQT* queue, std::uint64_t serial,
                                           ZCallback& work)
{
    QueueRegistry& registry = Queues();
    QMutexLocker lock(&registry.mutex);
    if (registry.live.value(queue, 0) == serial)
        queue->PostWork(work);
}

// --- ZThreadMessenger ----------------------------------------------------------------------

// The posted form of a messenger's work. Every copy counts as a pending delivery, so the
// manager cannot free the messenger while the work waits in a queue or is being delivered.
class ZThreadMessenger::Delivery final
    : public ZCallback1V<ZThreadMessenger, ZThreadMessenger, ZCallback> {
public:
    Delivery(ZThreadMessenger* messenger, ZCallback work)
        : ZCallback1V(messenger, &ZThreadMessenger::Deliver, std::move(work)),
          m_messenger(messenger)
    {
        m_messenger->m_pending.fetch_add(1, std::memory_order_relaxed);
    }
    Delivery(const Delivery& other) : ZCallback1V(other), m_messenger(other.m_messenger)
    {
        m_messenger->m_pending.fetch_add(1, std::memory_order_relaxed);
    }
    ~Delivery() override { m_messenger->m_pending.fetch_sub(1, std::memory_order_release); }

    Delivery* Clone() const override { return new Delivery(*this); }

private:
    ZThreadMessenger* m_messenger;
};

ZThreadMessenger::ZThreadMessenger()
{
    QThread* current = QThread::currentThread();
    m_queue = _ThreadWithMessageQueueQT::Lookup(current, &m_queueSerial);
    if (m_queue)
        m_thread = current;
}

ZThreadMessenger* ZThreadMessenger::NewWithSameQueue() const
{
    auto* messenger = new ZThreadMessenger;
    messenger->m_queue = m_queue;
    messenger->m_queueSerial = m_queueSerial;
    messenger->m_thread = m_thread;
    return messenger;
}

bool ZThreadMessenger::ServesCurrentThread() const
{
    return m_queue && m_thread == QThread::currentThread();
}

void ZThreadMessenger::Post(ZCallback work)
{
    if (!m_queue)
        return;
    ZCallback delivery(new Delivery(this, std::move(work)));
    _ThreadWithMessageQueueQT::PostIfLive(m_queue, m_queueSerial, delivery);
}

void ZThreadMessenger::Deliver(ZCallback work)
{
    if (!IsRetired())
        work.Call();
}

void ZThreadMessenger::Retire()
{
    m_retired.store(true, std::memory_order_release);
    ZThreadMessengerManager::Instance()->Add(this);
}

// --- ZThreadMessengerManager ---------------------------------------------------------------

ZThreadMessengerManager* ZThreadMessengerManager::Instance()
{
    static ZThreadMessengerManager* instance = new ZThreadMessengerManager;
    return instance;
}

ZThreadMessengerManager::ZThreadMessengerManager() : m_timer(std::make_unique<ZTimer>())
{
    QMutexLocker lock(&m_mutex);
    m_timer->Stop();
    m_timer->Elapsed.AddDelegate(this, &ZThreadMessengerManager::OnTimerElapsed);
    m_timer->SetInterval(1000);
    // The first retirement may happen on a worker thread without an event loop; the timer
    // belongs on the main thread, which always runs one.
    QCoreApplication* application = QCoreApplication::instance();
    if (application && application->thread() != QThread::currentThread()) {
        _TimerQT* timer = m_timer->QtTimer();
        timer->moveToThread(application->thread());
        QMetaObject::invokeMethod(
            timer, [timer] { timer->start(); }, Qt::QueuedConnection);
    } else {
        m_timer->Start();
    }
}

ZThreadMessengerManager::~ZThreadMessengerManager()
{
    m_timer.reset();
    for (ZThreadMessenger* messenger : m_retired)
        delete messenger;
}

void ZThreadMessengerManager::Add(ZThreadMessenger* messenger)
{
    QMutexLocker lock(&m_mutex);
    if (std::find(m_retired.begin(), m_retired.end(), messenger) == m_retired.end())
        m_retired.push_back(messenger);
}

void ZThreadMessengerManager::OnTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    FreeRetired();
}

void ZThreadMessengerManager::FreeRetired()
{
    QMutexLocker lock(&m_mutex);
    for (std::size_t i = m_retired.size(); i-- > 0;) {
        ZThreadMessenger* messenger = m_retired[i];
        if (!messenger->IsRetired() || messenger->PendingDeliveries() != 0)
            continue;
        m_retired.erase(m_retired.begin() + static_cast<std::ptrdiff_t>(i));
        delete messenger;
    }
}

bool ZThreadMessengerManager::IsListed(const ZThreadMessenger* messenger) const
{
    QMutexLocker lock(&m_mutex);
    return std::find(m_retired.begin(), m_retired.end(), messenger) != m_retired.end();
}

int ZThreadMessengerManager::ListedCount() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_retired.size());
}

// --- ZCompletionWait -----------------------------------------------------------------------

struct ZCompletionWait::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

std::shared_ptr<ZCompletionWait> ZCompletionWait::Create()
{
    return std::shared_ptr<ZCompletionWait>(new ZCompletionWait(std::make_shared<State>()));
}

std::shared_ptr<void> ZCompletionWait::Ticket()
{
    std::shared_ptr<State> state = m_state;
    return std::shared_ptr<void>(state.get(), [state](void*) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
}

void ZCompletionWait::Wait()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->done.wait(lock, [this] { return m_state->finished; });
}

// --- Registered event types ----------------------------------------------------------------

int ZUpdateLayoutEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

namespace {
[[maybe_unused]] const int g_updateLayoutEventType = ZUpdateLayoutEventType();
} // namespace
