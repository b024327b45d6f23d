// The calculation worker: request queue, merge rule, evaluation loop and the hand-back of
// results to the creating thread.
#include "data/measurements/calculation_thread.h"

#include "data/repository/data_results.h"
#include "data/repository/data_set.h"
#include "foundation/data_value.h"
#include "foundation/message_queue.h"
#include "platform/allocation_failure.h"

#include <QScopeGuard>

#include <algorithm>
#include <chrono>

namespace {

// How long an idle worker waits for a request before it ends (unless an input is active).
constexpr std::chrono::milliseconds kIdleWait(250);
// Result vectors take room for the rows of a request up to this many at once (48 MB each);
// beyond, they grow as the rows come.
constexpr quint64 kMostReservedRows = 1u << 22;
// Emptied result vectors kept for reuse: the two of a request and the two of the next one
// (a recomputation of a long run is queued as consecutive chunks).
constexpr int kMostSpareBuffers = 4;
// Rows evaluated in one hold of the expression's gate: the workers of the expression's other
// data sets (and a change on the creating thread) wait at most this many rows for their turn.
constexpr int kRowsPerHold = 1024;

bool IsComputeKind(qint32 kind)
{
    return kind == ZCalculationRequest::kAppend || kind == ZCalculationRequest::kInsert ||
           kind == ZCalculationRequest::kOverwrite;
}

// Folds the new range into the last queued request when they overlap or touch; false when
// they stay apart.
bool MergeInto(ZCalculationRequest& last, const ZCalculationRequest& added)
{
    if (added.kind == ZCalculationRequest::kDelete || added.kind != last.kind)
        return false;
    if (added.first < last.first) {
        if (added.last >= last.first) {
            last.first = added.first;
            last.last = std::max(last.last, added.last);
        } else if (added.last == last.first - 1) {
            last.first = added.first;
        } else {
            return false;
        }
    } else {
        if (last.last >= added.first)
            last.last = std::max(last.last, added.last);
        else if (added.first == last.last + 1)
            last.last = added.last;
        else
            return false;
    }
    if (added.notify)
        last.notify = true;
    return true;
}

} // namespace

ZCalculationThread::ZCalculationThread(bool synchronous, ICalculationThreadOwner* owner)
    : m_completion(std::make_unique<ZThreadCompletionCallback<ZThreadCompletionArgs&>>(
          this, &ZCalculationThread::ApplyNextResult)),
      m_synchronous(synchronous), m_owner(owner)
{
}

ZCalculationThread::~ZCalculationThread()
{
    SetRunning(false);
    WakeWorker();
    JoinWorker();
    DiscardQueues();
    // Retiring the callback drops the deliveries still queued for this object.
    std::lock_guard<std::mutex> lock(m_completionMutex);
    m_completion.reset();
}

bool ZCalculationThread::Start(ZCalculationSupport::ICalculationExpression* expression,
                               ICalculationInputs* inputs, ZDataSet* output)
{
    if (IsRunning())
        return false;
    // A worker that decided to end is past its last use of the old pointers.
    JoinWorker();
    m_expression = expression;
    m_inputs = inputs;
    m_output = output;
    m_outputId = output ? output->GetDataSetID() : QUuid();
    if (!m_synchronous)
        StartWorker();
    return true;
}

void ZCalculationThread::JoinWorker()
{
    wait();
    // The worker's last step took the state mutex: taking it here orders everything it did
    // before what this thread does next.
    std::lock_guard<std::mutex> lock(m_stateMutex);
}

void ZCalculationThread::WakeWorker()
{
    // Taken and released so that a worker between its check and its wait cannot miss this.
    { std::lock_guard<std::mutex> lock(m_requestMutex); }
    m_requestArrived.notify_all();
}

void ZCalculationThread::StartWorker()
{
    SetRunning(true);
    start(QThread::InheritPriority);
}

void ZCalculationThread::Enqueue(qint32 kind, quint32 first, quint32 last, bool notify,
                                 bool option)
{
    ZCalculationRequest request;
    request.kind = kind;
    request.first = first;
    request.last = last;
    request.notify = notify;
    request.option = option;
    if (m_synchronous) {
        ComputeNow(request);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        if (m_requests.isEmpty() || !MergeInto(m_requests.last(), request))
            m_requests.append(request);
    }
    m_requestArrived.notify_all();
    // The worker ends only after finding the queue empty under its mutex, so a request that
    // came too late for it would wait for the next input change without this restart.
    if (!IsRunning() && m_expression) {
        JoinWorker();
        StartWorker();
    }
}

bool ZCalculationThread::Stop()
{
    SetRunning(false);
    WakeWorker();
    // Running is checked after every row, so the worker leaves within one evaluation; the
    // caller may free the expression and the inputs as soon as this returns.
    JoinWorker();
    const bool ended = isFinished() || !isRunning();
    DiscardQueues();
    return ended;
}

void ZCalculationThread::DiscardQueues()
{
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_requests.clear();
    }
    std::lock_guard<std::mutex> lock(m_resultMutex);
    m_results.clear();
}

bool ZCalculationThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_running;
}

void ZCalculationThread::SetRunning(bool running)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_running = running;
    }
    if (running)
        return;
    // A worker waiting for the inputs to be let go gives up instead.
    { std::lock_guard<std::mutex> lock(m_inputsMutex); }
    m_inputsChanged.notify_all();
}

bool ZCalculationThread::HasActiveInput() const
{
    return m_inputs && m_inputs->HasActiveInput();
}

void ZCalculationThread::HoldOffReader()
{
    std::unique_lock<std::mutex> lock(m_inputsMutex);
    ++m_holdOffs;
    m_inputsChanged.wait(lock, [this] { return !m_readingInputs; });
}

void ZCalculationThread::EndHoldOff()
{
    {
        std::lock_guard<std::mutex> lock(m_inputsMutex);
        if (m_holdOffs == 0)
            return;
        --m_holdOffs;
    }
    m_inputsChanged.notify_all();
}

bool ZCalculationThread::EnterInputs()
{
    std::unique_lock<std::mutex> lock(m_inputsMutex);
    m_inputsChanged.wait(lock, [this] { return m_holdOffs == 0 || !IsRunning(); });
    if (!IsRunning())
        return false;
    m_readingInputs = true;
    return true;
}

void ZCalculationThread::LeaveInputs()
{
    {
        std::lock_guard<std::mutex> lock(m_inputsMutex);
        m_readingInputs = false;
    }
    m_inputsChanged.notify_all();
}

bool ZCalculationThread::InputsActive()
{
    if (!EnterInputs())
        return false;
    const bool active = HasActiveInput();
    LeaveInputs();
    return active;
}

QList<ZCalculationRequest> ZCalculationThread::QueuedRequests() const
{
    // A copy of its own: a shallow copy would share the queue's entries through a count that
    // the worker, taking a request, reads without ordering, and so could free an entry the
    // caller has just read.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    QList<ZCalculationRequest> copy = m_requests;
    copy.detach();
    return copy;
}

int ZCalculationThread::PendingResultCount() const
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    return m_results.size();
}

bool ZCalculationThread::HasWorkInFlight() const
{
    // The worker posts a result as it clears its mark, and only this thread queues requests:
    // a request is seen queued or evaluating, or else its result is seen waiting.
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        if (!m_requests.isEmpty() || m_evaluating)
            return true;
    }
    std::lock_guard<std::mutex> lock(m_resultMutex);
    return !m_results.isEmpty();
}

void ZCalculationThread::run()
{
    for (;;) {
        ZCalculationRequest current;
        bool taken = false;
        bool waited = false;
        bool idle = false;
        {
            std::unique_lock<std::mutex> lock(m_requestMutex);
            if (!m_requests.isEmpty()) {
                current = m_requests.takeFirst();
                taken = true;
                m_evaluating = true;
            } else {
                m_requestArrived.wait_for(lock, kIdleWait);
                waited = m_requests.isEmpty();
            }
        }
        // The inputs are asked outside the queue's mutex: the creating thread may hold them
        // off and queue a request meanwhile.
        if (waited && IsRunning() && !InputsActive()) {
            // Deciding to end under the queue's mutex lets Enqueue see either a queued
            // request taken by this worker or a worker that is no longer running.
            std::lock_guard<std::mutex> lock(m_requestMutex);
            if (m_requests.isEmpty() && IsRunning()) {
                SetRunning(false);
                idle = true;
            }
        }
        if (idle) {
            DropSpareBuffers();
            break;
        }
        if (taken) {
            // A request that runs out of memory is dropped; the worker serves the next.
            Platform::RunReportingAllocationFailure("a calculated column",
                                                    [&] { Process(current); });
            std::lock_guard<std::mutex> lock(m_requestMutex);
            m_evaluating = false;
        }
        if (!IsRunning())
            break;
    }
    // The output is no longer being calculated; the results of its last requests may still be
    // on their way to the creating thread.
    if (m_output)
        m_output->SetUpdating(false);
    // The worker's last step: JoinWorker takes the state mutex after the thread has ended, which
    // orders everything the worker did before what the joining thread does next.
    std::lock_guard<std::mutex> lock(m_stateMutex);
}

bool ZCalculationThread::Evaluate(ZCalculationRequest& request, bool checkRunning)
{
    // The worker reads its inputs in passes of a block of rows; between two, the creating
    // thread may change what they are bound to. Without a check there is no worker.
    const bool worker = checkRunning;
    if (worker && !EnterInputs())
        return false;
    bool reading = worker;
    ZCalculationSupport::IEvaluationGate* gate = nullptr;
    // Whatever ends the pass, a failed allocation too, lets the other workers and the inputs go.
    const auto release = qScopeGuard([&] {
        if (gate)
            gate->Leave();
        if (reading)
            LeaveInputs();
    });
    if (m_inputs)
        m_inputs->BeginRange();
    TakeSpareBuffer(request.independent);
    TakeSpareBuffer(request.dependent);
    QVector<ZDataValue>& xs = request.independent;
    QVector<ZDataValue>& ys = request.dependent;
    // Room for the request's rows is taken at once (up to kMostReservedRows): a vector that grows
    // copies what it holds, and queued chunks merge into requests of a million rows and more.
    // The rows are written by index into vectors grown a hold's worth at a time, so that the new
    // rows are zeroed in the cache just before they are written rather than all at once in
    // memory, and cut to the rows written at the end.
    int count = xs.size();
    const int reserved =
        count + int(std::min(quint64(request.last) - request.first + 1, kMostReservedRows));
    if (xs.capacity() < reserved) {
        xs.reserve(reserved);
        ys.reserve(reserved);
    }
    ZDataValue* x = nullptr;
    ZDataValue* y = nullptr;
    bool completed = false;
    // The expression is evaluated by one thread at a time; the other data sets' workers take
    // their turns between blocks of rows. The gate is passed inside the inputs' pass, so that
    // a worker held off from its inputs holds nothing another thread waits for.
    gate = m_expression ? m_expression->EvaluationGate() : nullptr;
    if (gate)
        gate->Enter();
    // Rows that the expression takes together come back in the run buffers.
    if (m_runValues.size() < std::size_t(kRowsPerHold)) {
        m_runValues.resize(std::size_t(kRowsPerHold));
        m_runStatuses.resize(std::size_t(kRowsPerHold));
    }
    int rowsInHold = 0;
    // Rows left to evaluate one by one before the expression is asked for rows together again:
    // an expression that declines is asked once per hold, not once per row.
    int rowByRow = 0;
    quint64 row = request.first;
    const quint64 last = request.last;
    for (bool ended = false; !ended;) {
        if (rowsInHold >= kRowsPerHold) {
            if (gate)
                gate->Leave();
            if (worker) {
                LeaveInputs();
                reading = EnterInputs();
                if (!reading) {
                    gate = nullptr;
                    break;
                }
            }
            if (gate)
                gate->Enter();
            rowsInHold = 0;
        }
        const int together = int(std::min(last - row + 1, quint64(kRowsPerHold - rowsInHold)));
        int done = 0;
        if (rowByRow > 0) {
            --rowByRow;
        } else if (m_expression && together > 1) {
            done = m_expression->ValuesAtIndices(m_outputId, int(row), together, m_inputs,
                                                 request.option, m_runValues.data(),
                                                 m_runStatuses.data());
            if (done <= 0)
                rowByRow = together - 1;
        }
        const ZCalculationSupport::ZCalculationValuePair* results = m_runValues.data();
        const int* statuses = m_runStatuses.data();
        ZCalculationSupport::ZCalculationValuePair single;
        int singleStatus = 3;
        if (done <= 0) {
            if (m_expression)
                singleStatus = m_expression->ValueAtIndex(m_outputId, int(row), m_inputs,
                                                          request.option, single);
            results = &single;
            statuses = &singleStatus;
            done = 1;
        }
        for (int i = 0; i < done; ++i) {
            if (statuses[i] == 0) {
                if (!x || count == xs.size()) {
                    // Within the room taken; beyond it only for a request longer than that.
                    const int grown = count < reserved ? std::min(count + kRowsPerHold, reserved)
                                                       : count + kRowsPerHold;
                    xs.resize(grown);
                    ys.resize(grown);
                    x = xs.data();
                    y = ys.data();
                }
                x[count] = results[i].first;
                y[count] = results[i].second;
                ++count;
            } else if (statuses[i] != 1) {
                completed = !checkRunning || IsRunning();
                ended = true;
                break;
            }
        }
        if (ended)
            break;
        row += quint64(done);
        rowsInHold += done;
        if (checkRunning && !IsRunning())
            break;
        if (row > last) {
            completed = true;
            break;
        }
    }
    xs.resize(count);
    ys.resize(count);
    return completed;
}

void ZCalculationThread::Process(ZCalculationRequest& request)
{
    if (IsComputeKind(request.kind)) {
        if (request.last < request.first) {
            Post(request);
            return;
        }
        if (Evaluate(request, true))
            Post(request);
        return;
    }
    if (request.kind == ZCalculationRequest::kDelete || request.kind == ZCalculationRequest::kFlush)
        Post(request);
}

void ZCalculationThread::Post(const ZCalculationRequest& request)
{
    {
        // The result is waiting from the moment the request stops counting as evaluated.
        std::lock_guard<std::mutex> requests(m_requestMutex);
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_results.append(request);
        m_evaluating = false;
    }
    std::lock_guard<std::mutex> lock(m_completionMutex);
    if (m_completion) {
        ZThreadCompletionArgs args;
        m_completion->Invoke(args);
    }
}

void ZCalculationThread::ApplyNextResult(ZThreadCompletionArgs&)
{
    ZDataSet* dataSet = m_output;
    ZCalculationRequest result;
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        if (m_results.isEmpty())
            return;
        result = m_results.takeFirst();
    }
    ApplyResult(result, dataSet);
    KeepSpareBuffer(result.independent);
    KeepSpareBuffer(result.dependent);
}

void ZCalculationThread::TakeSpareBuffer(QVector<ZDataValue>& buffer)
{
    if (!buffer.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_resultMutex);
    if (!m_spareBuffers.isEmpty())
        buffer = m_spareBuffers.takeLast();
}

void ZCalculationThread::KeepSpareBuffer(QVector<ZDataValue>& buffer)
{
    // A vector still shared with a reader would be copied by clearing it.
    if (buffer.capacity() == 0 || !buffer.isDetached())
        return;
    buffer.clear();
    std::lock_guard<std::mutex> lock(m_resultMutex);
    if (m_spareBuffers.size() < kMostSpareBuffers)
        m_spareBuffers.append(std::move(buffer));
}

void ZCalculationThread::DropSpareBuffers()
{
    QList<QVector<ZDataValue>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        dropped.swap(m_spareBuffers);
    }
}

quint32 ZCalculationThread::ApplyResult(const ZCalculationRequest& request, ZDataSet* dataSet)
{
    if (!dataSet)
        return ZData::NoError;
    m_applying = request.notify;
    quint32 code = ZData::NoError;
    switch (request.kind) {
    case ZCalculationRequest::kAppend:
        code = dataSet->SetValuesAt(request.first, request.independent, request.dependent, true,
                                    true);
        break;
    case ZCalculationRequest::kInsert:
        code = dataSet->SetValuesAt(request.first, request.independent, request.dependent, false,
                                    true);
        break;
    case ZCalculationRequest::kOverwrite: {
        // A last dependent value marked as a preview is a row still to be completed.
        const bool provisional = !request.dependent.isEmpty() &&
                                 (request.dependent.last().header & ZDataValue::PreviewFlag);
        code = dataSet->SetValuesAt(request.first, request.independent, request.dependent,
                                    request.notify && !provisional, true);
        break;
    }
    case ZCalculationRequest::kDelete: {
        QUuid transaction;
        // Replayed form: the calculation's own deletion must not read as a user's edit.
        code = dataSet->DeleteRange(transaction, request.first, request.last, false, true);
        break;
    }
    case ZCalculationRequest::kFlush:
        dataSet->RaisePendingDataChanged();
        break;
    default:
        break;
    }
    m_applying = false;
    if (m_owner && m_owner->OnResultsApplied(dataSet, request.first, request.last))
        m_owner = nullptr;
    return code;
}

quint32 ZCalculationThread::ComputeNow(const ZCalculationRequest& request)
{
    ZCalculationRequest computed = request;
    if (IsComputeKind(computed.kind) && computed.last >= computed.first)
        Evaluate(computed, false);
    const quint32 code = m_output ? ApplyResult(computed, m_output) : ZData::NoError;
    KeepSpareBuffer(computed.independent);
    KeepSpareBuffer(computed.dependent);
    return code;
}
