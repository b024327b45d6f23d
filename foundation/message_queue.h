// How work and results cross threads: per-thread message queues that run posted callbacks in
// order, and the completion callback through which a worker hands its results back to the
// thread that created it.
#pragma once

#include "foundation/callbacks.h"
#include "foundation/events.h"

#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class ZTimer;
class ZTimerElapsedEventArgs;

// The queue's own work event: one posted callback, freed unrun when Qt discards the event.
class CallbackEvent : public QEvent {
public:
    static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 1);

    // Takes ownership of the work.
    explicit CallbackEvent(ICallback* work) : QEvent(EventType), Work(work) {}

    ZCallback Work;
};

// Runs callbacks posted from any thread, one at a time and in posting order, on the thread it
// serves, through that thread's Qt event loop. A process-wide map finds the queue of a thread.
class _ThreadWithMessageQueueQT : public QObject {
public:
    _ThreadWithMessageQueueQT();
    // Leaves the map; a thread of its own is stopped and awaited, a borrowed one left alone.
    ~_ThreadWithMessageQueueQT() override;

    // Serves an existing thread (the GUI thread at start-up). Nothing happens when a thread is
    // already set or the argument is null.
    void Attach(QThread* thread);
    // Serves a new thread of its own, started with the given priority. Once per queue.
    void Start(QThread::Priority priority = QThread::InheritPriority);
    // Posts a clone of the work; the caller keeps its own holder.
    void PostWork(ZCallback& work);

    bool event(QEvent* event) override;

    QThread* Thread() const { return m_thread.load(std::memory_order_acquire); }
    bool IsBorrowed() const { return m_borrowed; }

    // The queue that serves the calling thread / the given thread, or null.
    static _ThreadWithMessageQueueQT* ForCurrentThread();
    static _ThreadWithMessageQueueQT* ForThread(QThread* thread);

private:
    friend class ZThreadMessenger;

    void Register(QThread* thread);
    // Posts to the queue only while it still exists: messengers may outlive the queues they
    // were created for. Queues carry a serial so that a new queue at a reused address is not
    // taken for the old one.
    static void PostIfLive(_ThreadWithMessageQueueQT* queue, std::uint64_t serial, ZCallback& work);
    static _ThreadWithMessageQueueQT* Lookup(QThread* thread, std::uint64_t* serial);

    std::atomic<QThread*> m_thread{nullptr};
    bool m_borrowed = false;
    std::uint64_t m_serial = 0;
};

// Remembers the queue of the thread that created it and delivers work there. Retired (never
// freed) by its owner; the manager frees it once no queued delivery refers to it any more.
class ZThreadMessenger {
public:
    // Serves the calling thread's queue; without one, posted work is dropped.
    ZThreadMessenger();
    ZThreadMessenger(const ZThreadMessenger&) = delete;
    ZThreadMessenger& operator=(const ZThreadMessenger&) = delete;

    // A new live messenger for the same queue.
    ZThreadMessenger* NewWithSameQueue() const;

    // Queues the work for delivery on the messenger's thread.
    void Post(ZCallback work);
    // Runs on the queue's thread: calls the work unless the messenger was retired.
    void Deliver(ZCallback work);
    // Marks it retired and hands it to the manager, which frees it later.
    void Retire();

    bool HasQueue() const { return m_queue != nullptr; }
    bool IsRetired() const { return m_retired.load(std::memory_order_acquire); }
    // True when called on the thread whose queue this messenger posts to.
    bool ServesCurrentThread() const;
    // Deliveries of this messenger that still exist somewhere on their way.
    int PendingDeliveries() const { return m_pending.load(std::memory_order_acquire); }

private:
    friend class ZThreadMessengerManager;
    class Delivery;

    ~ZThreadMessenger() = default;

    _ThreadWithMessageQueueQT* m_queue = nullptr;
    std::uint64_t m_queueSerial = 0;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_retired{false};
    std::atomic<int> m_pending{0};
};

// Frees retired messengers on a repeating 1000 ms timer that ticks on the application's main
// thread, wherever the manager was first needed. One per process, kept until the program ends.
class ZThreadMessengerManager : public ZEventHandlerHost {
public:
    static ZThreadMessengerManager* Instance();

    // Lists a retired messenger once.
    void Add(ZThreadMessenger* messenger);
    void OnTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    // Frees every listed messenger that no queued delivery refers to.
    void FreeRetired();

    bool IsListed(const ZThreadMessenger* messenger) const;
    int ListedCount() const;

private:
    ZThreadMessengerManager();
    ~ZThreadMessengerManager() override;

    mutable QMutex m_mutex;
    std::unique_ptr<ZTimer> m_timer;
    std::vector<ZThreadMessenger*> m_retired;
};

// Base of every record a worker hands back.
class ZThreadCompletionArgs {
public:
    ZThreadCompletionArgs() = default;
    ZThreadCompletionArgs(const ZThreadCompletionArgs&) = default;
    ZThreadCompletionArgs& operator=(const ZThreadCompletionArgs&) = default;
    virtual ~ZThreadCompletionArgs() = default;
};

// Lets a synchronous hand-back wait until its delivery has run or can no longer run: the wait
// ends when the last copy of its ticket, carried by the delivery, is destroyed. One ticket per
// wait.
class ZCompletionWait {
public:
    static std::shared_ptr<ZCompletionWait> Create();
    std::shared_ptr<void> Ticket();
    void Wait();

    struct State;

private:
    explicit ZCompletionWait(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// A worker's way back to its owner. Created with the worker on the owner's thread; when that
// thread has a queue, results are posted there and run the owner's method on the owner's
// thread in the order the worker produced them; otherwise the owner is called directly on the
// worker thread. Args is a record passed by value or a reference to ZThreadCompletionArgs (its
// receiver gets a reference to a copy that lives during the call).
template <typename Args>
class ZThreadCompletionCallback : public ICallbackWithOutput<Args> {
    using Record = std::remove_cv_t<std::remove_reference_t<Args>>;

public:
    template <typename Owner, typename Base>
    ZThreadCompletionCallback(Owner* owner, void (Base::*method)(Args), bool synchronous = false)
        : m_inner(new ZCallbackWithOutput1<Owner, Base, Args>(owner, method)),
          m_messenger(new ZThreadMessenger), m_synchronous(synchronous)
    {
    }
    ZThreadCompletionCallback& operator=(const ZThreadCompletionCallback&) = delete;
    // Results still queued for this callback are not delivered.
    ~ZThreadCompletionCallback() override
    {
        delete m_inner;
        m_messenger->Retire();
    }

    void Call(Args args) override { Invoke(std::forward<Args>(args)); }

    // The hand-back. A synchronous callback returns once the owner's method has run, or at
    // once when the delivery is dropped; on the owner's own thread it calls the owner directly.
    void Invoke(Args args)
    {
        const bool direct =
            !m_messenger->HasQueue() || (m_synchronous && m_messenger->ServesCurrentThread());
        if (direct) {
            if (m_inner)
                m_inner->Call(std::forward<Args>(args));
            return;
        }
        std::shared_ptr<ZCompletionWait> wait;
        if (m_synchronous)
            wait = ZCompletionWait::Create();
        m_messenger->Post(
            ZCallback(new Delivery(std::unique_ptr<ICallbackWithOutput<Args>>(m_inner->Clone()),
                                   args, wait ? wait->Ticket() : std::shared_ptr<void>())));
        if (wait)
            wait->Wait();
    }

    // Delivers to the same thread through a messenger of its own.
    ZThreadCompletionCallback* Clone() const override
    {
        return new ZThreadCompletionCallback(*this);
    }

    const ZThreadMessenger* Messenger() const { return m_messenger; }
    bool IsSynchronous() const { return m_synchronous; }

private:
    ZThreadCompletionCallback(const ZThreadCompletionCallback& source)
        : ICallbackWithOutput<Args>(), m_inner(source.m_inner->Clone()),
          m_messenger(source.m_messenger->NewWithSameQueue()), m_synchronous(source.m_synchronous)
    {
    }

    // What travels to the owner's thread: its own copy of the owner binding and of the record,
    // so that the owner's method may destroy the worker (and this callback) while it runs.
    class Delivery final : public ICallback {
    public:
        Delivery(std::unique_ptr<ICallbackWithOutput<Args>> inner, const Record& record,
                 std::shared_ptr<void> ticket)
            : m_inner(std::move(inner)), m_record(record), m_ticket(std::move(ticket))
        {
        }
        Delivery(const Delivery& other)
            : ICallback(), m_inner(other.m_inner->Clone()), m_record(other.m_record),
              m_ticket(other.m_ticket)
        {
        }

        void Call() override { DeliverResult(); }
        void DeliverResult() { m_inner->Call(m_record); }
        ICallback* Clone() const override { return new Delivery(*this); }
        // An internal delivery is bound to no object that callers could name.
        bool Matches(const void*, std::uint64_t) const override { return false; }
        bool Equals(const ICallback&) const override { return false; }

    private:
        std::unique_ptr<ICallbackWithOutput<Args>> m_inner;
        Record m_record;
        std::shared_ptr<void> m_ticket;
    };

    ICallbackWithOutput<Args>* m_inner;
    ZThreadMessenger* m_messenger; // retired, never freed, here
    bool m_synchronous;
};

// The event type the data table posts to itself to defer a re-layout; chosen by Qt's registry
// when the program starts.
int ZUpdateLayoutEventType();
