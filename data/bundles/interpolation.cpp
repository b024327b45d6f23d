// The interpolation controller, its worker and the one-input interpolation used when a bundle
// aligns its inputs.
#include "data/bundles/interpolation.h"

#include "data/bundles/aligned_read_window.h"
#include "data/bundles/data_input.h"
#include "foundation/tick_count.h"
#include "foundation/timer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Finds the y values that belong to a given x, either between the points of an x/y input pair or
// within one input. RequestInterpolation answers at once when the x input is known to ascend;
// otherwise it posts a job to a worker thread that scans the rows and collects a value at each
// crossing of x. Each new request or cancellation raises a generation number, which stops older
// scans and discards their answers. After an answer or a cancellation a countdown starts, and
// InterpolationIdle is raised when it runs out. InterpolateInputAt is a separate, direct path that
// keeps a remembered row in its reader.
constexpr double kXTolerance = 1e-9;
// Stands for no countdown running; OnTimerElapsed tests for it by name.
constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();
// The attribute bits an interpolated value keeps of the computed one.
constexpr std::uint32_t kKeptBits =
    0x200 | ZDataValue::PreviewFlag | ZDataValue::NegativeRootFlag | ZDataValue::ExcludedFlag;
// Set only by Interpolated. Results that are a data point itself, from an exact hit or the next,
// previous and nearest methods, are returned without adding it.
constexpr std::uint32_t kInterpolatedFlag = 0x100;

// Excluded points count as unusable here, so interpolation passes over them and joins their
// neighbours instead.
bool IsUsableCoordinate(const ZDataValue& value)
{
    return value.Kind() == ZDataValue::KindReal && !std::isnan(value.number) &&
           (value.header & (ZDataValue::UnusableMask | ZDataValue::ExcludedFlag)) == 0;
}

bool IsUsablePoint(const ZDataValue& x, const ZDataValue& y)
{
    return IsUsableCoordinate(x) && IsUsableCoordinate(y);
}

// Unlike a data point, the requested x may carry the excluded flag. The method test relies on
// linear being the lowest and nearest point the highest of the method numbers.
bool IsValidRequest(qint32 method, const ZDataValue& x)
{
    return x.Kind() == ZDataValue::KindReal && !std::isnan(x.number) &&
           (x.header & ZDataValue::UnusableMask) == 0 && method >= LinearInterpolation &&
           method <= NearestPointInterpolation;
}

bool SameX(double a, double b)
{
    return FuzzyCompare(a, b, kXTolerance) == 0;
}

ZDataValue Interpolated(const ZDataValue& computed)
{
    ZDataValue value = computed;
    // The header is rebuilt from the kind, so attribute bits outside kKeptBits that the arithmetic
    // left behind are dropped.
    value.header = computed.Kind() | (computed.header & kKeptBits) | kInterpolatedFlag;
    return value;
}

ZDataValue LinearValue(const ZDataValue& x, const ZDataValue& x0, const ZDataValue& y0,
                       const ZDataValue& x1, const ZDataValue& y1)
{
    // With points (2, 10) and (4, 20), x = 3 gives (3 - 2) * (10 / 2) + 10 = 15. An x outside the
    // pair extends the same line.
    return Interpolated((x - x0) * ((y1 - y0) / (x1 - x0)) + y0);
}

// The method's value for the pair (x0, y0), (x1, y1), in data order.
ZDataValue MethodValue(qint32 method, const ZDataValue& x, const ZDataValue& x0,
                       const ZDataValue& y0, const ZDataValue& x1, const ZDataValue& y1)
{
    switch (method) {
    case LinearInterpolation:
        return LinearValue(x, x0, y0, x1, y1);
    // Next and previous go by row order and not by the size of x: where x falls from row to row,
    // the next point is the one with the smaller x.
    case NextPointInterpolation:
        return y1;
    case PreviousPointInterpolation:
        return y0;
    default:
        return x.number - x0.number > x1.number - x.number + kXTolerance ? y1 : y0;
    }
}

// Rows first .. first + count - 1 of both inputs; count becomes the rows both delivered.
quint32 ReadPointPairs(ZDataInput& xInput, ZDataInput& yInput, quint32 first, quint32& count,
                       QVector<ZDataValue>& xs, QVector<ZDataValue>& ys)
{
    // Each input gets its own count, because either may deliver fewer rows than asked.
    quint32 xCount = count;
    if (const quint32 code = xInput.GetValues(first, xCount, xs))
        return code;
    quint32 yCount = count;
    if (const quint32 code = yInput.GetValues(first, yCount, ys))
        return code;
    // Bounded by the vector sizes too, so callers can index both blocks up to count.
    count = quint32(std::min({xCount, yCount, quint32(xs.size()), quint32(ys.size())}));
    return ZData::NoError;
}

bool IsAscendingInput(const ZDataInput& input)
{
    // An input without a data set counts as not ascending, which sends the request to the full
    // scan.
    const ZData::IDataInfo* set = input.GetDataSet();
    return set && set->IsDependentIncreasing();
}

} // namespace

// Worker -----------------------------------------------------------------------------------------

ZInterpolationWorker::ZInterpolationWorker(Completion* completion) : m_completion(completion) {}

ZInterpolationWorker::~ZInterpolationWorker() = default;

// Makes every earlier request outdated at once; Run and Deliver compare their own number with this
// one.
std::uint64_t ZInterpolationWorker::NextGeneration()
{
    std::lock_guard<std::mutex> lock(m_jobLock);
    return ++m_generation;
}

bool ZInterpolationWorker::IsCurrent(std::uint64_t generation) const
{
    std::lock_guard<std::mutex> lock(m_jobLock);
    return generation == m_generation;
}

// Raise the generation before calling this. Otherwise the running job is still current and the
// caller waits for its whole scan.
void ZInterpolationWorker::WaitForOlderReads()
{
    // A job reading now ends at its next block, seeing the newer generation, and no older job
    // reads once it has let go.
    std::lock_guard<std::mutex> wait(m_readLock);
}

// Shares m_lock with Deliver, so it waits for a delivery under way, and none can start once it
// returns.
void ZInterpolationWorker::DropCompletion()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_completion.reset();
}

// The generation is tested again because a newer request may arrive between the end of the scan
// and this point. m_jobLock is taken inside m_lock here; taking them the other way round elsewhere
// could deadlock.
void ZInterpolationWorker::Deliver(InterpolationThreadCompletionArgs& result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_completion && IsCurrent(result.generation))
        m_completion->Invoke(result);
}

void ZInterpolationWorker::Run(InterpolationParameters request)
{
    // Held for as long as the inputs are read, which is what WaitForOlderReads waits on. It is
    // released before each Deliver, so that a waiting caller does not also wait for the
    // completion.
    std::unique_lock<std::mutex> reading(m_readLock);
    // A job queued before a newer request or a cancellation ends before it reads.
    if (!IsCurrent(request.generation))
        return;
    InterpolationThreadCompletionArgs result;
    result.x = request.x;
    result.method = request.method;
    result.generation = request.generation;
    ZDataInput* xInput = request.xInput;
    ZDataInput* yInput = request.yInput;
    if (!IsValidRequest(request.method, request.x)) {
        result.status = ZData::InvalidValue;
        reading.unlock();
        Deliver(result);
        return;
    }
    // The controller checks only the y input before posting, so a missing or disconnected x input
    // is answered here.
    if (!xInput || !yInput || !xInput->IsConnected() || !yInput->IsConnected()) {
        result.status = ZData::NoDataConnection;
        reading.unlock();
        Deliver(result);
        return;
    }

    const ZDataValue& x = request.x;
    const double target = x.number;
    // Kept outside the block loop, so a crossing between the last row of one block and the first
    // of the next is still found.
    bool hasPrevious = false;
    ZDataValue previousX;
    ZDataValue previousY;
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    quint32 status = ZData::NoError;
    for (quint32 start = 0;;) {
        // Tested once per block, which limits how long a cancelled scan goes on. It ends without
        // any answer.
        if (!IsCurrent(request.generation))
            return;
        // Counted anew for each block, so rows added during the scan are included.
        const quint32 rows = std::min(xInput->GetCount(), yInput->GetCount());
        if (start >= rows)
            break;
        quint32 count = std::min(rows - start, ZInterpolationController::kBlockRows);
        // Values found in earlier blocks stay in the result and go out together with the failure
        // code.
        if (const quint32 code = ReadPointPairs(*xInput, *yInput, start, count, xs, ys)) {
            status = code;
            break;
        }
        // An empty block would leave start unchanged and the loop would never end.
        if (count == 0)
            break;
        for (quint32 i = 0; i < count; ++i) {
            const ZDataValue& px = xs[int(i)];
            const ZDataValue& py = ys[int(i)];
            // Skipped without touching the previous point, so the pair reaches across the gap: if
            // the middle of three points is excluded, the first and third are joined.
            if (!IsUsablePoint(px, py))
                continue;
            result.before = result.before || px.number < target - kXTolerance;
            result.after = result.after || px.number > target + kXTolerance;
            // A point at x counts once; a pair counts when it crosses x strictly.
            if (SameX(px.number, target)) {
                result.values.append(py);
            } else if (hasPrevious && !SameX(previousX.number, target)) {
                // The record is packed: its numbers are copied, never bound by reference.
                const double a = previousX.number;
                const double b = px.number;
                // Ordering the two ends lets falling x cross as well as rising x. With x running
                // 1, 5, 2, a target of 3 is crossed twice and yields two values.
                const double low = std::min(a, b);
                const double high = std::max(a, b);
                if (target - low > kXTolerance && high - target > kXTolerance)
                    result.values.append(
                        MethodValue(request.method, x, previousX, previousY, px, py));
            }
            hasPrevious = true;
            previousX = px;
            previousY = py;
        }
        // Advances by the rows both inputs delivered, which may be fewer than the block asked for.
        start += count;
    }
    if (status == ZData::NoError && result.values.isEmpty())
        status = ZData::ValueNotFound;
    result.status = qint32(status);
    reading.unlock();
    Deliver(result);
}

// Controller -------------------------------------------------------------------------------------

ZInterpolationController::ZInterpolationController()
    : m_timer(new ZTimer(ZTimer::Repeating)), m_deadline(kNoDeadline)
{
    m_timer->Elapsed.AddDelegate(this, &ZInterpolationController::OnTimerElapsed);
    m_timer->SetInterval(kTimerIntervalMs);
    // The timer only polls the deadline. Until a countdown has been started its ticks do nothing.
    m_timer->Start();
}

ZInterpolationController::~ZInterpolationController()
{
    m_request.reset();
    m_timer->Stop();
    m_timer->Elapsed.RemoveDelegate(this, &ZInterpolationController::OnTimerElapsed);
    if (m_worker) {
        // A running scan has to see a newer generation to stop at its next block; otherwise ending
        // the thread would wait for the full scan. The completion is dropped next, because it
        // points to this controller.
        m_worker->NextGeneration();
        m_worker->DropCompletion();
        // Quits and waits for the thread; jobs still queued are freed unrun.
        m_thread.reset();
        // Freed after the thread, since the jobs posted to it hold a plain pointer to the worker.
        m_worker.reset();
    }
}

// Each call moves the deadline on from now, so only a full quiet period leads to the idle event.
// The timer is started again because a request or an earlier expiry stopped it.
void ZInterpolationController::StartIdleCountdown()
{
    m_deadline = GetTickCountMs() + kIdleMs;
    m_timer->Start();
}

// Only requests that went to the worker are kept. One stays here after its answer, until the next
// request or a cancellation clears it.
bool ZInterpolationController::GetRequest(InterpolationParameters& request) const
{
    if (!m_request)
        return false;
    request = *m_request;
    return true;
}

void ZInterpolationController::Cancel()
{
    m_request.reset();
    // Both sides take the same new number, so an answer still on its way no longer matches in
    // OnWorkerCompleted.
    if (m_worker)
        m_generation = m_worker->NextGeneration();
    StartIdleCountdown();
}

// For callers about to change or remove the inputs: on return, no job posted earlier is reading
// them or will start to. It can block for as long as one block read takes.
void ZInterpolationController::CancelAndWait()
{
    Cancel();
    if (m_worker)
        m_worker->WaitForOlderReads();
}

void ZInterpolationController::OnTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    if (m_deadline == kNoDeadline || GetTickCountMs() < m_deadline)
        return;
    // Reset before the event is raised, so it goes out once per countdown and a handler may start
    // a new request without having its state overwritten here.
    m_deadline = kNoDeadline;
    m_timer->Stop();
    InterpolationIdle.Raise(this);
}

void ZInterpolationController::OnWorkerCompleted(InterpolationThreadCompletionArgs& result)
{
    // An answer to a request that a newer one or a cancellation replaced is not wanted.
    if (!m_worker || result.generation != m_generation)
        return;
    if (ValuesInterpolated.Count() > 0) {
        ZData::ZInterpolatedValuesResultArgs answer;
        answer.status = result.status;
        answer.values = result.values;
        answer.method = result.method;
        answer.x = result.x;
        answer.asynchronous = true;
        answer.before = result.before;
        answer.after = result.after;
        ValuesInterpolated.Raise(this, answer);
    }
    // The countdown starts even when nobody was subscribed to the answer.
    StartIdleCountdown();
}

void ZInterpolationController::RequestInterpolation(qint32 method, ZDataInput* yInput,
                                                    ZDataInput* xInput, const ZDataValue& x)
{
    // No idle event may come while a request is being worked on.
    m_deadline = kNoDeadline;
    m_timer->Stop();
    m_request.reset();
    // Done even if this request turns out to be answered at once, so that an older scan cannot
    // deliver its values after the newer answer.
    if (m_worker)
        m_generation = m_worker->NextGeneration();

    ZData::ZInterpolatedValuesResultArgs answer;
    answer.method = method;
    answer.x = x;
    if (!IsValidRequest(method, x)) {
        answer.status = ZData::InvalidValue;
    } else if (!yInput || !yInput->IsConnected()) {
        answer.status = ZData::NoDataConnection;
    } else if (!xInput || !xInput->IsConnected() || xInput->HasActiveStorage() ||
               !IsAscendingInput(*xInput)) {
        // Reached when x is not known to ascend, its storage is active, or the x input is missing
        // or unconnected. The worker and its thread are created on first need and then reused.
        if (!m_worker) {
            m_worker = std::make_unique<ZInterpolationWorker>(new ZInterpolationWorker::Completion(
                this, &ZInterpolationController::OnWorkerCompleted));
            m_thread = std::make_unique<_ThreadWithMessageQueueQT>();
            m_thread->Start();
        }
        // Taken again because the worker may have been created just above, in which case
        // m_generation does not come from it yet.
        m_generation = m_worker->NextGeneration();
        m_request.reset(new InterpolationParameters{method, yInput, xInput, x, m_generation});
        ZCallback work(
            new ZCallback1V<ZInterpolationWorker, ZInterpolationWorker, InterpolationParameters>(
                m_worker.get(), &ZInterpolationWorker::Run, *m_request));
        m_thread->PostWork(work);
        // Nothing is raised here; OnWorkerCompleted raises the answer later and starts the
        // countdown.
        return;
    } else {
        AnswerAtOnce(answer, *yInput, *xInput);
    }
    // Refused requests arrive through the same event, with only the status, method and x filled
    // in.
    ValuesInterpolated.Raise(this, answer);
    StartIdleCountdown();
}

void ZInterpolationController::AnswerAtOnce(ZData::ZInterpolatedValuesResultArgs& answer,
                                            ZDataInput& yInput, ZDataInput& xInput)
{
    const ZDataValue& x = answer.x;
    const quint32 xCount = xInput.GetCount();
    const quint32 rows = std::min(xCount, yInput.GetCount());
    // Rounds down, giving the row at or below x. This search is why x has to ascend on this path,
    // and why it yields one value at most.
    quint32 row = xInput.FindIndex(x, false, false);
    if (row == ZData::NoIndex || xCount == 0) {
        answer.status = ZData::ValueNotFound;
        return;
    }
    // A computed independent axis may name a row past the data.
    row = std::min(row, xCount - 1);
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;

    // The last usable point at or before the row, reading blocks that end at the current row.
    bool found = false;
    quint32 k = 0;
    ZDataValue x0;
    ZDataValue y0;
    for (quint32 end = row; !found;) {
        // Blocks run backwards and end at the current row. If kBlockRows were 100, an end of 250
        // would read rows 151 to 250 and continue with an end of 150.
        const quint32 first = end >= kBlockRows - 1 ? end - (kBlockRows - 1) : 0;
        quint32 count = end - first + 1;
        if (ReadPointPairs(xInput, yInput, first, count, xs, ys) != ZData::NoError) {
            answer.status = ZData::ValueNotFound;
            return;
        }
        // Searched from the top down, so the usable point closest to the row wins. The test comes
        // before the decrement takes effect, which keeps the unsigned index from running below 0.
        for (quint32 i = count; i-- > 0;) {
            if (IsUsablePoint(xs[int(i)], ys[int(i)])) {
                found = true;
                k = first + i;
                x0 = xs[int(i)];
                y0 = ys[int(i)];
                break;
            }
        }
        // Must be tested before end is set, because first - 1 would wrap at row 0.
        if (!found && first == 0) {
            answer.status = ZData::ValueNotFound;
            return;
        }
        end = first - 1;
    }
    // Goes by row position alone: earlier rows count even if they are unusable, whereas the
    // worker's scan counts usable points only.
    answer.before = k > 0;
    // An exact hit returns the point's own y, whichever method was asked for.
    if (SameX(x0.number, x.number)) {
        answer.values.append(y0);
        answer.after = k < xCount - 1;
        return;
    }

    // The first usable point after the row.
    for (quint32 first = row + 1; first < rows;) {
        quint32 count = std::min(rows - first, kBlockRows);
        if (ReadPointPairs(xInput, yInput, first, count, xs, ys) != ZData::NoError || count == 0)
            break;
        for (quint32 i = 0; i < count; ++i) {
            if (IsUsablePoint(xs[int(i)], ys[int(i)])) {
                // The lower point may lie several rows back, so the pair spans whatever unusable
                // rows are in between.
                answer.values.append(MethodValue(answer.method, x, x0, y0, xs[int(i)], ys[int(i)]));
                answer.after = true;
                return;
            }
        }
        first += count;
    }
    // No usable point follows, so an x beyond the last one is not extrapolated.
    answer.status = ZData::ValueNotFound;
}

// One input --------------------------------------------------------------------------------------

namespace {

// Reads through the input itself, or through the copy of its window that an aligned step keeps:
// both answer the same reads alike.
template <typename Reader>
quint32 InterpolateThrough(ZDataValue& value, Reader& input, const ZDataValue& x)
{
    // Cleared first, so that each failing return leaves an empty value behind.
    value.Clear();
    ZDataValue first;
    if (const quint32 code = input.GetFirstIndependent(first))
        return code;
    ZDataValue x0;
    ZDataValue x1;
    ZDataValue y0;
    ZDataValue y1;
    if (x.number < first.number - kXTolerance) {
        // Below the data: the line through the first two rows.
        quint32 code = input.GetIndependentValue(0, x0);
        if (code == ZData::NoError)
            code = input.GetIndependentValue(1, x1);
        if (code == ZData::NoError)
            code = input.GetValueWindowed(0, y0);
        if (code == ZData::NoError)
            code = input.GetValueWindowed(1, y1);
        if (code != ZData::NoError)
            return code;
        // Extrapolates downwards: with first points (2, 10) and (4, 20), x = 1 gives (1 - 2) * 5 +
        // 10 = 5. This needs at least two readable rows.
        value = LinearValue(x, x0, y0, x1, y1);
        return ZData::NoError;
    }
    // Negative means nothing is remembered and the walk starts at row 0. For x values that rise
    // from call to call, starting at the last lower row keeps the walk short.
    const qint32 remembered = input.GetInterpolationIndex();
    quint32 row = remembered < 0 ? 0 : quint32(remembered);
    for (;; ++row) {
        // The walk has no row limit of its own. If no row reaches x, it ends with the code of the
        // first read that fails.
        if (const quint32 code = input.GetIndependentValue(row, x1))
            return code;
        if (x1 >= x)
            break;
    }
    const quint32 above = row;
    for (;; --row) {
        if (const quint32 code = input.GetIndependentValue(row, x0))
            return code;
        // Row 0 ends the walk even if its value is above x, as happens when x is below it by less
        // than the tolerance; going on would wrap the unsigned row.
        if (x0 <= x || row == 0)
            break;
    }
    // Started past x, the forward walk stopped at the remembered row: the upper neighbour is
    // the row after the one found below x.
    if (row + 1 < above) {
        // For example, with row 8 remembered and x between rows 3 and 4, above is 8 and row ends
        // at 3, so x1 must be read again from row 4. A walk that started below x has above equal
        // to row + 1 and already holds the right value.
        if (const quint32 code = input.GetIndependentValue(row + 1, x1))
            return code;
    }
    quint32 found = ZData::NoIndex;
    // The y values are looked up by independent value and not by row; the row each search reports
    // is not used.
    quint32 code = input.FindByIndependent(x0, found, y0);
    if (code == ZData::NoError)
        code = input.FindByIndependent(x1, found, y1);
    if (code != ZData::NoError)
        return code;
    value = LinearValue(x, x0, y0, x1, y1);
    // Stored only on success, and as the lower neighbour, so the next x in the same interval finds
    // its pair within a step.
    input.SetInterpolationIndex(qint32(row));
    return ZData::NoError;
}

} // namespace

quint32 ZInterpolationController::InterpolateInputAt(ZDataValue& value, ZDataInput& input,
                                                     const ZDataValue& x)
{
    return InterpolateThrough(value, input, x);
}

// The same calculation on a window copy; the remembered row is read from and written to the window
// given here.
quint32 ZInterpolationController::InterpolateInputAt(ZDataValue& value, ZAlignedReadWindow& window,
                                                     const ZDataValue& x)
{
    return InterpolateThrough(value, window, x);
}
