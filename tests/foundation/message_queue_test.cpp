// Tests of message queues and the completion hand-back: posting, ordering, the thread that
// runs the owner's method, retired messengers, synchronous waits, queue shutdown and work that
// runs out of memory.
#include "foundation/message_queue.h"
#include "platform/allocation_failure.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// The tag of work that runs out of memory instead of being logged.
constexpr int kRunsOutOfMemory = -1000;

// Work posted to queues: records where it ran. Holding a shared_ptr in the bound argument
// shows whether any copy of the work is still alive.
class WorkLog {
public:
    void Run(std::shared_ptr<int> tag)
    {
        if (*tag == kRunsOutOfMemory)
            throw std::bad_alloc();
        QMutexLocker lock(&m_mutex);
        m_tags.push_back(*tag);
        m_threads.push_back(QThread::currentThread());
    }
    std::vector<int> Tags() const
    {
        QMutexLocker lock(&m_mutex);
        return m_tags;
    }
    std::vector<QThread*> Threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }

private:
    mutable QMutex m_mutex;
    std::vector<int> m_tags;
    std::vector<QThread*> m_threads;
};

ZCallback MakeWork(WorkLog& log, std::shared_ptr<int> tag)
{
    return ZCallback(new ZCallback1V<WorkLog, WorkLog, std::shared_ptr<int>>(&log, &WorkLog::Run,
                                                                             std::move(tag)));
}

// Runs everything queued for the calling thread so far: posts a marker behind it and waits
// for the marker.
void DrainQueue(_ThreadWithMessageQueueQT& queue)
{
    WorkLog marker;
    ZCallback work = MakeWork(marker, std::make_shared<int>(-1));
    queue.PostWork(work);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !marker.Tags().empty(); }));
}

struct StepArgs : ZThreadCompletionArgs {
    int sequence = 0;
    QStringList payload;
};

// The owner of a worker: receives the worker's results.
class Owner {
public:
    void OnStep(StepArgs args)
    {
        QMutexLocker lock(&m_mutex);
        m_sequences.push_back(args.sequence);
        m_threads.push_back(QThread::currentThread());
        m_payloads << args.payload.join(',');
    }
    void OnFinished(ZThreadCompletionArgs&)
    {
        QMutexLocker lock(&m_mutex);
        m_sequences.push_back(-1);
        m_threads.push_back(QThread::currentThread());
    }
    std::vector<int> Sequences() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sequences;
    }
    std::vector<QThread*> Threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }
    QStringList Payloads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_payloads;
    }

private:
    mutable QMutex m_mutex;
    std::vector<int> m_sequences;
    std::vector<QThread*> m_threads;
    QStringList m_payloads;
};

// A worker's side of the hand-back: the guarded holder of its completion callback.
struct Worker {
    ZGuardedCallbackWithOutput<StepArgs> completion;

    void Produce(int first, int count)
    {
        for (int i = first; i < first + count; ++i) {
            StepArgs args;
            args.sequence = i;
            args.payload << QString::number(i) << "done";
            completion.Call(args);
        }
    }
};

// Gives the test's thread a message queue, as start-up does for the GUI thread.
class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override { m_mainQueue.Attach(QThread::currentThread()); }
    _ThreadWithMessageQueueQT m_mainQueue;
};

TEST(MessageQueue, PostingBeforeTheThreadIsSetRunsNothing)
{
    TestSupport::LogCapture capture;
    WorkLog log;
    auto tag = std::make_shared<int>(1);
    _ThreadWithMessageQueueQT queue;
    ZCallback work = MakeWork(log, tag);

    queue.PostWork(work);
    QCoreApplication::processEvents();

    EXPECT_EQ(capture.Count("WinThreadWithMessageQueue::PostWork: Error, thread not started"), 1);
    EXPECT_TRUE(log.Tags().empty());
    EXPECT_EQ(tag.use_count(), 2); // only the test's and the caller's holder remain
}

TEST(MessageQueue, AttachOnlyOnceAndNeverToNull)
{
    QThread other;
    _ThreadWithMessageQueueQT queue;
    queue.Attach(nullptr);
    EXPECT_EQ(queue.Thread(), nullptr);

    queue.Attach(QThread::currentThread());
    queue.Attach(&other);
    EXPECT_EQ(queue.Thread(), QThread::currentThread());
    EXPECT_TRUE(queue.IsBorrowed());
    EXPECT_EQ(_ThreadWithMessageQueueQT::ForCurrentThread(), &queue);
    EXPECT_EQ(_ThreadWithMessageQueueQT::ForThread(&other), nullptr);
}

TEST(MessageQueue, StartedQueueRunsWorkInPostingOrderOnItsThread)
{
    WorkLog log;
    _ThreadWithMessageQueueQT queue;
    queue.Start(QThread::InheritPriority);
    ASSERT_NE(queue.Thread(), nullptr);
    EXPECT_FALSE(queue.IsBorrowed());
    EXPECT_EQ(_ThreadWithMessageQueueQT::ForThread(queue.Thread()), &queue);

    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) {
        ZCallback work = MakeWork(log, std::make_shared<int>(i));
        queue.PostWork(work);
        expected.push_back(i);
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return log.Tags().size() == 20; }));

    EXPECT_EQ(log.Tags(), expected);
    for (QThread* thread : log.Threads())
        EXPECT_EQ(thread, queue.Thread());
}

std::atomic<int> g_toldOfMemory{0};

TEST(MessageQueue, WorkThatRunsOutOfMemoryIsReportedAndTheQueueGoesOn)
{
    Platform::SetAllocationFailureHandler([](const char*) { ++g_toldOfMemory; });
    const int failures = Platform::AllocationFailureCount();
    g_toldOfMemory = 0;
    TestSupport::LogCapture messages;
    WorkLog log;
    {
        // On a worker thread of the queue's own and on the thread that serves the caller.
        _ThreadWithMessageQueueQT worker;
        worker.Start(QThread::InheritPriority);
        _ThreadWithMessageQueueQT here;
        here.Attach(QThread::currentThread());
        for (_ThreadWithMessageQueueQT* queue : {&worker, &here}) {
            for (int tag : {1, kRunsOutOfMemory, 2}) {
                ZCallback work = MakeWork(log, std::make_shared<int>(tag));
                queue->PostWork(work);
            }
        }
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return log.Tags().size() == 4; }));
    }
    Platform::SetAllocationFailureHandler(nullptr);
    std::vector<int> tags = log.Tags();
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(Platform::AllocationFailureCount() - failures, 2);
    EXPECT_EQ(g_toldOfMemory.load(), 2);
    EXPECT_EQ(messages.Count(QStringLiteral(
                  "Not enough memory for work handed between threads: it has stopped")),
              2);
}

TEST(MessageQueue, DestroyingAQueueFreesItsUndeliveredWork)
{
    WorkLog log;
    auto tag = std::make_shared<int>(1);
    {
        _ThreadWithMessageQueueQT queue;
        queue.Attach(QThread::currentThread());
        ZCallback work = MakeWork(log, tag);
        queue.PostWork(work);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.Tags().empty());
    EXPECT_EQ(tag.use_count(), 1);
    EXPECT_EQ(_ThreadWithMessageQueueQT::ForCurrentThread(), nullptr);
}

TEST(MessageQueue, DestroyingAStartedQueueWaitsForItsThread)
{
    QSemaphore started;
    QSemaphore release;
    std::atomic<bool> finished{false};
    auto queue = std::make_unique<_ThreadWithMessageQueueQT>();
    queue->Start(QThread::InheritPriority);
    QThread* thread = queue->Thread();

    // Blocks the queue's thread until the queue is being destroyed.
    class Blocker {
    public:
        QSemaphore* started;
        QSemaphore* release;
        std::atomic<bool>* finished;
        void Run()
        {
            started->release();
            release->acquire();
            finished->store(true);
        }
    } blocker{&started, &release, &finished};
    ZCallback work(new ZCallback0<Blocker>(&blocker, &Blocker::Run));
    queue->PostWork(work);
    started.acquire();

    std::thread releaser([&] {
        // The destructor leaves the thread map first; only then may the work finish.
        while (_ThreadWithMessageQueueQT::ForThread(thread) != nullptr)
            std::this_thread::yield();
        release.release();
    });
    queue.reset();
    const bool finishedBeforeReturn = finished.load();
    releaser.join();

    EXPECT_TRUE(finishedBeforeReturn);
}

TEST_F(MessageQueueTest, ResultsReachTheOwnerInOrderOnItsThread)
{
    Owner owner;
    Worker worker;
    worker.completion.Set(new ZThreadCompletionCallback<StepArgs>(&owner, &Owner::OnStep));

    std::thread thread([&] { worker.Produce(0, 50); });
    thread.join();
    EXPECT_TRUE(owner.Sequences().empty()); // nothing runs until the owner's loop does

    ASSERT_TRUE(TestSupport::WaitUntil([&] { return owner.Sequences().size() == 50; }));
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(i);
    EXPECT_EQ(owner.Sequences(), expected);
    for (QThread* used : owner.Threads())
        EXPECT_EQ(used, QThread::currentThread());
    EXPECT_EQ(owner.Payloads().front(), "0,done");
}

TEST_F(MessageQueueTest, ReferenceFormAndClonesDeliverToTheSameThread)
{
    Owner owner;
    ZGuardedCallbackWithOutput<ZThreadCompletionArgs&> finished(
        new ZThreadCompletionCallback<ZThreadCompletionArgs&>(&owner, &Owner::OnFinished));
    auto original = std::make_unique<ZThreadCompletionCallback<StepArgs>>(&owner, &Owner::OnStep);
    std::unique_ptr<ZThreadCompletionCallback<StepArgs>> clone(original->Clone());
    EXPECT_NE(clone->Messenger(), original->Messenger());

    std::thread thread([&] {
        StepArgs args;
        args.sequence = 7;
        clone->Invoke(args);
        finished.Call(args);
    });
    thread.join();
    original.reset(); // the clone does not depend on it

    ASSERT_TRUE(TestSupport::WaitUntil([&] { return owner.Sequences().size() == 2; }));
    EXPECT_EQ(owner.Sequences(), std::vector<int>({7, -1}));
    EXPECT_EQ(owner.Threads(), std::vector<QThread*>(2, QThread::currentThread()));
}

TEST(MessageQueue, WorkerOfAThreadWithoutQueueCallsItsOwnerDirectly)
{
    ASSERT_EQ(_ThreadWithMessageQueueQT::ForCurrentThread(), nullptr);
    Owner owner;
    Worker worker;
    worker.completion.Set(new ZThreadCompletionCallback<StepArgs>(&owner, &Owner::OnStep));

    QThread* workerThread = nullptr;
    std::size_t receivedBeforeReturn = 0;
    std::thread thread([&] {
        workerThread = QThread::currentThread();
        worker.Produce(3, 1);
        receivedBeforeReturn = owner.Sequences().size();
    });
    thread.join();

    EXPECT_EQ(receivedBeforeReturn, 1u);
    EXPECT_EQ(owner.Threads(), std::vector<QThread*>({workerThread}));
}

TEST_F(MessageQueueTest, ResultOfADestroyedCompletionIsNotDelivered)
{
    Owner owner;
    Worker worker;
    auto* completion = new ZThreadCompletionCallback<StepArgs>(&owner, &Owner::OnStep);
    const ZThreadMessenger* messenger = completion->Messenger();
    worker.completion.Set(completion);
    std::thread thread([&] { worker.Produce(0, 2); });
    thread.join();

    worker.completion.Set(nullptr); // the worker goes away with results still queued
    ZThreadMessengerManager* manager = ZThreadMessengerManager::Instance();
    EXPECT_TRUE(messenger->IsRetired());
    manager->FreeRetired();
    ASSERT_TRUE(manager->IsListed(messenger)); // still referred to by the queued results
    EXPECT_EQ(messenger->PendingDeliveries(), 2);

    DrainQueue(m_mainQueue);
    EXPECT_TRUE(owner.Sequences().empty());
    manager->FreeRetired();
    EXPECT_FALSE(manager->IsListed(messenger));
}

TEST_F(MessageQueueTest, OwnerMayDestroyItsWorkerWhileReceivingAResult)
{
    class SelfEndingOwner {
    public:
        std::unique_ptr<Worker> worker = std::make_unique<Worker>();
        std::vector<int> received;
        void OnStep(StepArgs args)
        {
            received.push_back(args.sequence);
            worker.reset();
        }
    } owner;
    owner.worker->completion.Set(
        new ZThreadCompletionCallback<StepArgs>(&owner, &SelfEndingOwner::OnStep));
    Worker* worker = owner.worker.get();
    std::thread thread([&] { worker->Produce(0, 2); });
    thread.join();

    DrainQueue(m_mainQueue);

    EXPECT_EQ(owner.received, std::vector<int>({0}));
}

TEST_F(MessageQueueTest, RetiredMessengerIsListedOnceAndFreedByTheTimer)
{
    ZThreadMessengerManager* manager = ZThreadMessengerManager::Instance();
    auto* messenger = new ZThreadMessenger;
    EXPECT_TRUE(messenger->HasQueue());
    const int listed = manager->ListedCount();
    messenger->Retire();
    messenger->Retire();
    EXPECT_EQ(manager->ListedCount(), listed + 1);

    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !manager->IsListed(messenger); }, 5000));
}

TEST_F(MessageQueueTest, SynchronousCompletionOnTheOwnersThreadCallsDirectly)
{
    Owner owner;
    Worker worker;
    worker.completion.Set(new ZThreadCompletionCallback<StepArgs>(&owner, &Owner::OnStep, true));

    worker.Produce(1, 1);

    EXPECT_EQ(owner.Sequences(), std::vector<int>({1}));
}

TEST_F(MessageQueueTest, SynchronousCompletionWaitsForTheDelivery)
{
    Owner owner;
    Worker worker;
    worker.completion.Set(new ZThreadCompletionCallback<StepArgs>(&owner, &Owner::OnStep, true));

    std::atomic<bool> returned{false};
    std::size_t receivedBeforeReturn = 0;
    std::thread thread([&] {
        worker.Produce(4, 1);
        receivedBeforeReturn = owner.Sequences().size();
        returned = true;
    });
    const bool delivered = TestSupport::WaitUntil([&] { return returned.load(); });
    thread.join();

    ASSERT_TRUE(delivered);
    EXPECT_EQ(receivedBeforeReturn, 1u);
    EXPECT_EQ(owner.Threads(), std::vector<QThread*>({QThread::currentThread()}));
}

TEST(MessageQueue, SynchronousCompletionReturnsWhenItsQueueIsGone)
{
    Owner owner;
    Worker worker;
    auto queue = std::make_unique<_ThreadWithMessageQueueQT>();
    queue->Start(QThread::InheritPriority);

    // The worker is created on the queue's thread, so results are meant for that thread.
    class Creator {
    public:
        Worker* worker;
        Owner* owner;
        QSemaphore* created;
        void Run()
        {
            worker->completion.Set(
                new ZThreadCompletionCallback<StepArgs>(owner, &Owner::OnStep, true));
            created->release();
        }
    };
    QSemaphore created;
    Creator creator{&worker, &owner, &created};
    ZCallback create(new ZCallback0<Creator>(&creator, &Creator::Run));
    queue->PostWork(create);
    created.acquire();
    queue.reset();

    worker.Produce(0, 1); // returns although nobody can deliver the result

    EXPECT_TRUE(owner.Sequences().empty());
}

TEST(MessageQueue, LayoutEventTypeIsRegisteredOnce)
{
    const int type = ZUpdateLayoutEventType();
    EXPECT_GT(type, static_cast<int>(QEvent::User));
    EXPECT_LE(type, static_cast<int>(QEvent::MaxUser));
    EXPECT_NE(type, static_cast<int>(CallbackEvent::EventType));
    EXPECT_EQ(ZUpdateLayoutEventType(), type);
    EXPECT_EQ(static_cast<int>(CallbackEvent::EventType), 1001);
}

} // namespace
