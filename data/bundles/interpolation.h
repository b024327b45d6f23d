// Interpolation of a bundle's values: the y values of one input where another input takes a
// given x. Ascending x inputs read directly are answered at once; any other x input is scanned
// for every place where the data cross x by a worker on a thread of its own. Either way the
// answer comes as the controller's ValuesInterpolated event on the controller's thread; the
// controller announces InterpolationIdle 15 s after its last answer, and its owner releases it.
#pragma once

#include "foundation/data_value.h"
#include "foundation/events.h"
#include "foundation/message_queue.h"

#include <QVector>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <mutex>

class ZAlignedReadWindow;
class ZDataInput;
class ZTimer;
class ZTimerElapsedEventArgs;

// Interpolation methods, for a bracketing pair (x0, y0), (x1, y1) in data order.
enum ZInterpolationMethod : qint32 {
    LinearInterpolation = 1,
    NextPointInterpolation = 2,     // y1
    PreviousPointInterpolation = 3, // y0
    NearestPointInterpolation = 4,
};

// One request. The inputs are not owned; the generation tells a job whether a newer request
// or a cancellation came after it.
struct InterpolationParameters {
    qint32 method = 0;
    ZDataInput* yInput = nullptr;
    ZDataInput* xInput = nullptr;
    ZDataValue x;
    std::uint64_t generation = 0;
};

namespace ZData {

// An answer: status 0 values found, 5 none found or a read failed, 8 an input is not usable,
// 12 an invalid request, or a worker read's own failure code. before and after say whether
// data lie below and above x.
class ZInterpolatedValuesResultArgs : public ZEventArgs {
public:
    qint32 status = 0;
    QVector<ZDataValue> values;
    qint32 method = 0;
    ZDataValue x;
    bool asynchronous = false;
    bool before = false;
    bool after = false;
};

} // namespace ZData

class InterpolationThreadCompletionArgs : public ZThreadCompletionArgs {
public:
    qint32 status = 0;
    QVector<ZDataValue> values;
    ZDataValue x;
    qint32 method = 0;
    bool before = false;
    bool after = false;
    std::uint64_t generation = 0;
};

// Scans whole inputs on the worker thread.
class ZInterpolationWorker {
public:
    using Completion = ZThreadCompletionCallback<InterpolationThreadCompletionArgs&>;

    // Takes the completion, which delivers on the thread that created it.
    explicit ZInterpolationWorker(Completion* completion);
    ~ZInterpolationWorker();
    ZInterpolationWorker(const ZInterpolationWorker&) = delete;
    ZInterpolationWorker& operator=(const ZInterpolationWorker&) = delete;

    // Ends every job of an older generation before it reads again (queued jobs before they
    // read at all); returns the new generation.
    std::uint64_t NextGeneration();
    // Returns once no job of an older generation than the present one reads its inputs.
    void WaitForOlderReads();
    // A job of the newest generation: scans and delivers, unless a newer generation came.
    void Run(InterpolationParameters request);
    // Later completions are dropped.
    void DropCompletion();

private:
    bool IsCurrent(std::uint64_t generation) const;
    void Deliver(InterpolationThreadCompletionArgs& result);

    std::mutex m_lock; // the completion
    std::unique_ptr<Completion> m_completion;
    // Held by a job for as long as it reads its inputs.
    std::mutex m_readLock;
    mutable std::mutex m_jobLock; // the generation
    std::uint64_t m_generation = 0;
};

class ZInterpolationController : public ZEventHandlerHost {
public:
    static constexpr int kIdleMs = 15000;
    static constexpr int kTimerIntervalMs = 1000;
    // Rows read at a time.
    static constexpr quint32 kBlockRows = 100000;

    ZInterpolationController();
    // Ends the worker's jobs without an answer and waits for its thread.
    ~ZInterpolationController() override;
    ZInterpolationController(const ZInterpolationController&) = delete;
    ZInterpolationController& operator=(const ZInterpolationController&) = delete;

    ZEvent<ZInterpolationController*, ZData::ZInterpolatedValuesResultArgs&> ValuesInterpolated;
    ZEvent<ZInterpolationController*, ZNullTypelist> InterpolationIdle;

    // Answers before it returns, unless the worker has to scan; a newer request or Cancel ends
    // the worker's older jobs without an answer.
    void RequestInterpolation(qint32 method, ZDataInput* yInput, ZDataInput* xInput,
                              const ZDataValue& x);
    void Cancel();
    // Cancel, returning once the worker reads none of the cancelled request's inputs: for a
    // change of what it read.
    void CancelAndWait();
    // The request the worker is answering; false (request unchanged) when there is none.
    bool GetRequest(InterpolationParameters& request) const;
    void OnTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnWorkerCompleted(InterpolationThreadCompletionArgs& result);
    ZTimer& GetTimer() const { return *m_timer; }

    // The linear value of input at x between its neighbouring rows (extrapolated from the first
    // two rows below the first independent value); remembers the row it found in the input.
    static quint32 InterpolateInputAt(ZDataValue& value, ZDataInput& input, const ZDataValue& x);
    // The same through the copy of the input's window that an aligned step reads.
    static quint32 InterpolateInputAt(ZDataValue& value, ZAlignedReadWindow& window,
                                      const ZDataValue& x);

private:
    void AnswerAtOnce(ZData::ZInterpolatedValuesResultArgs& answer, ZDataInput& yInput,
                      ZDataInput& xInput);
    void StartIdleCountdown();

    std::unique_ptr<ZTimer> m_timer;
    std::unique_ptr<_ThreadWithMessageQueueQT> m_thread;
    std::unique_ptr<ZInterpolationWorker> m_worker;
    std::unique_ptr<InterpolationParameters> m_request;
    std::int64_t m_deadline;
    // Of the newest request handed to the worker, or of the cancellation after it.
    std::uint64_t m_generation = 0;
};
