// The worker that computes one calculated data set: it queues compute, delete and flush
// requests, merges adjacent ones, evaluates the expression over the input rows on a thread of
// its own and hands each finished request back to the thread that created it, where the values
// are written into the data set in request order. A synchronous thread computes and writes on
// the caller's thread at once and never starts a worker.
#pragma once

#include "data/repository/calculation_expression.h"
#include "foundation/data_value.h"

#include <QList>
#include <QThread>
#include <QUuid>
#include <QVector>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class ZDataSet;
class ZThreadCompletionArgs;
template <typename Args>
class ZThreadCompletionCallback;

// Told after every write of a result; true means the owner wants no further calls.
class ICalculationThreadOwner {
public:
    virtual bool OnResultsApplied(ZDataSet* dataSet, quint32 first, quint32 last) = 0;

protected:
    ~ICalculationThreadOwner() = default;
};

// What the worker reads: the input values by column and row, and whether any input still
// receives data (while one does, an idle worker keeps waiting for requests).
class ICalculationInputs : public ZCalculationSupport::ICalculationInputReader {
public:
    virtual bool HasActiveInput() const = 0;
    // Called on the worker before each range is evaluated: the time to take what holds for
    // the whole range (the number of rows) once rather than per row.
    virtual void BeginRange() {}
};

struct ZCalculationRequest {
    // Kinds: 1 compute and append, 2 compute and insert, 3 compute and overwrite, 4 delete the
    // range, 7 flush the output's pending change notice; others are ignored.
    static constexpr qint32 kAppend = 1;
    static constexpr qint32 kInsert = 2;
    static constexpr qint32 kOverwrite = 3;
    static constexpr qint32 kDelete = 4;
    static constexpr qint32 kFlush = 7;

    bool notify = false;
    // Passed to the evaluation of every row.
    bool option = false;
    qint32 kind = 0;
    quint32 first = 0;
    quint32 last = 0;
    // One pair per row that produced a value, in row order; empty while queued.
    QVector<ZDataValue> independent;
    QVector<ZDataValue> dependent;
};

class ZCalculationThread : public QThread {
public:
    ZCalculationThread(bool synchronous, ICalculationThreadOwner* owner);
    // Waits until the worker has left the expression and the inputs: the calculated
    // measurement frees them right after.
    ~ZCalculationThread() override;

    // Stores what to compute with and starts the worker unless synchronous; false (nothing
    // changed) while the worker runs. A worker that is just ending is awaited and started anew.
    bool Start(ZCalculationSupport::ICalculationExpression* expression, ICalculationInputs* inputs,
               ZDataSet* output);
    // Queues a request, merged into the last queued one where the ranges touch or overlap and
    // the kinds agree (deletions never merge). A synchronous thread computes and writes it
    // before returning. A request arriving after the worker went idle starts it again.
    void Enqueue(qint32 kind, quint32 first, quint32 last, bool notify, bool option);
    // Ends the worker, waiting until it has left the evaluation, and drops every waiting
    // request and result.
    bool Stop();
    bool IsRunning() const;
    void SetRunning(bool running);
    bool HasActiveInput() const;
    // Creating thread, around a change of what the inputs are bound to or read through: keeps
    // the worker away from its inputs until the matching EndHoldOff, waiting first for a worker
    // that reads them to finish its block of rows. Holds nest; a stopping worker is let go.
    void HoldOffReader();
    void EndHoldOff();
    bool IsSynchronous() const { return m_synchronous; }
    // True only while a result whose request asked for notification is written.
    bool IsApplying() const { return m_applying; }
    // Receiving thread: writes the oldest computed result, if any is left.
    void ApplyNextResult(ZThreadCompletionArgs& args);
    // Computes the request on the caller's thread and writes it; the write's result code.
    quint32 ComputeNow(const ZCalculationRequest& request);
    ZDataSet* GetOutput() const { return m_output; }
    // Receiving thread: an owner that stopped listening wants the writes again.
    void SetOwner(ICalculationThreadOwner* owner) { m_owner = owner; }

    // Inspection: copies of the queued requests and the number of unwritten results.
    QList<ZCalculationRequest> QueuedRequests() const;
    int PendingResultCount() const;
    // Receiving thread: whether a request is still queued, being evaluated or waiting to be
    // written. Rows written after the caller asked come from a request this reports.
    bool HasWorkInFlight() const;

protected:
    void run() override;

private:
    // Evaluates first..last into the request; false when running was cleared on the way
    // (checked after every row, or every run of rows taken together, unless unchecked).
    // Unchecked, on the creating thread, the inputs are read without a hold-off pass.
    bool Evaluate(ZCalculationRequest& request, bool checkRunning);
    // Worker: waits while the inputs are held off and then marks that it reads them; false
    // (nothing marked) when the worker is to stop.
    bool EnterInputs();
    void LeaveInputs();
    // Worker: whether an input still receives data, asked in a pass of its own.
    bool InputsActive();
    void Process(ZCalculationRequest& request);
    void Post(const ZCalculationRequest& request);
    quint32 ApplyResult(const ZCalculationRequest& request, ZDataSet* dataSet);
    void StartWorker();
    // Waits until the worker has ended; what it did is then visible to this thread.
    void JoinWorker();
    void WakeWorker();
    void DiscardQueues();
    // Result vectors are reused: fresh memory costs a page fault per page first written, as
    // much as the evaluation itself on a large recomputation. The receiving thread gives a
    // written result's emptied vectors back; the worker takes them for its next request and
    // lets them go when it ends idle.
    void TakeSpareBuffer(QVector<ZDataValue>& buffer);
    void KeepSpareBuffer(QVector<ZDataValue>& buffer);
    void DropSpareBuffers();

    // Standard mutexes: their locking is visible to the thread checker, Qt's are not.
    mutable std::mutex m_completionMutex;
    std::unique_ptr<ZThreadCompletionCallback<ZThreadCompletionArgs&>> m_completion;
    bool m_running = false;
    const bool m_synchronous;
    mutable std::mutex m_stateMutex;
    mutable std::mutex m_requestMutex;
    mutable std::mutex m_resultMutex;
    // Wakes an idle worker when a request arrives or the thread stops.
    std::condition_variable m_requestArrived;
    // The inputs' hold-off: the creating thread's nested holds and whether the worker is
    // reading the inputs; the worker waits for no holds, a hold for the worker to stop reading.
    std::mutex m_inputsMutex;
    std::condition_variable m_inputsChanged;
    int m_holdOffs = 0;
    bool m_readingInputs = false;
    QList<ZCalculationRequest> m_requests;
    // Under the request mutex: the worker took a request whose result is not yet posted.
    bool m_evaluating = false;
    QList<ZCalculationRequest> m_results;
    // Under the result mutex: emptied result vectors that keep their capacity.
    QList<QVector<ZDataValue>> m_spareBuffers;
    ICalculationThreadOwner* m_owner;
    ZCalculationSupport::ICalculationExpression* m_expression = nullptr;
    ICalculationInputs* m_inputs = nullptr;
    ZDataSet* m_output = nullptr;
    // The values and statuses of rows the expression evaluates together; the evaluating
    // thread's alone.
    std::vector<ZCalculationSupport::ZCalculationValuePair> m_runValues;
    std::vector<int> m_runStatuses;
    // The output's identifier as the worker passes it to the evaluation.
    QUuid m_outputId;
    bool m_applying = false;
};
