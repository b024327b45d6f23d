// The nearest-point workers and their controllers: the search over points and over histogram
// bars, the wake-up protocol that never loses a request, and the delivery of answers.
#include "data/bundles/nearest_data_point.h"

#include "platform/allocation_failure.h"

#include <QDebug>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Doubles as the starting distance, which a point has to beat, and with Lowest as the mark that no
// x has been seen yet.
constexpr double kNearestLargest = std::numeric_limits<double>::max();
constexpr double Lowest = -std::numeric_limits<double>::max();
// Absolute, in the units of x. It decides whether data lie before or after the found point and
// plays no part in the distance.
constexpr double XTolerance = 1e-9;

// Gives the thread a bounded time, logs a warning, then waits without limit, because destroying a
// QThread that still runs is fatal. The message spells its number out, so it has to change
// together with StopWaitMs.
void WaitForThread(QThread& thread, const char* name)
{
    if (thread.wait(ZNearestDataPointThread::StopWaitMs))
        return;
    qWarning().noquote() << QStringLiteral("%1: the search thread did not stop within 5000 ms; "
                                           "waiting for it")
                                .arg(QLatin1String(name));
    thread.wait();
}

} // namespace

ZNearestDataPointThread::ZNearestDataPointThread() = default;

ZNearestDataPointThread::~ZNearestDataPointThread()
{
    Shutdown();
}

// Two signals are needed: m_quit ends a scan that is under way, m_shutdown ends the wait for a
// request. A second call finds the thread stopped and does nothing more, which lets derived and
// base destructors both call it.
void ZNearestDataPointThread::Shutdown()
{
    m_quit.store(true);
    {
        // Set under the mutex, so that the change cannot fall between the worker's check of
        // m_shutdown and its wait, where the wake-up would be lost.
        QMutexLocker lock(&m_wakeMutex);
        m_shutdown = true;
        m_wake.wakeAll();
    }
    if (isRunning())
        WaitForThread(*this, "ZNearestDataPointThread");
}

void ZNearestDataPointThread::SetCompletion(
    ICallbackWithOutput<NearestDataPointFoundArgs&>* completion)
{
    m_completion.Set(completion);
}

// A search takes the pointer once at its start, so a new bundle counts from the next search on.
void ZNearestDataPointThread::SetBundle(ZData::IDataBundle* bundle)
{
    QWriteLocker lock(&m_lock);
    m_bundle = bundle;
}

// The flag and coordinates are stored before m_pending is set: once the worker sees the pending
// request, it reads values at least as new as that request. Clearing the abort drops one raised by
// an earlier change of the data.
void ZNearestDataPointThread::Request(double x, double y, double sx, double sy, bool flag)
{
    SetFlag(flag);
    SetRequest(x, y, sx, sy);
    m_abort.store(false);
    {
        QMutexLocker lock(&m_wakeMutex);
        // Notes how many stops came before this request. With two stops so far it records 2; a
        // later stop raises m_stopCount to 3, and the difference shows that the stop came after
        // the request.
        m_requestStopCount = m_stopCount.load();
        m_pending = true;
    }
    Wake();
}

// A count rather than a flag: a request following at once has nothing to reset, so it cannot hide
// the stop from the search already running.
void ZNearestDataPointThread::DoStop()
{
    m_stopCount.fetch_add(1);
    Wake();
}

void ZNearestDataPointThread::Wake()
{
    // The mutex is not recursive, so a caller must not hold it. Shutdown therefore wakes the
    // thread itself inside its own lock.
    QMutexLocker lock(&m_wakeMutex);
    m_wake.wakeAll();
}

double ZNearestDataPointThread::LargestDistance() const
{
    return kNearestLargest;
}

// Requests made while a search runs collapse into one further search with the newest values. A
// request made while there is no bundle is used up without an answer.
void ZNearestDataPointThread::run()
{
    for (;;) {
        {
            // Search only for a request: a search started before the first request would
            // answer a question nobody asked.
            QMutexLocker lock(&m_wakeMutex);
            // A loop, since a stop also wakes the thread without leaving a request, and condition
            // waits can return spuriously.
            while (!m_pending && !m_shutdown)
                m_wake.wait(&m_wakeMutex);
            if (m_shutdown)
                return;
            // The search below answers every request made so far; a later one sets this again
            // and is searched for once this search ends.
            m_pending = false;
            // Copied under the same lock that clears m_pending, so the count belongs to the newest
            // request this search covers.
            m_searchStopCount = m_requestStopCount;
        }
        // A search that runs out of memory ends there; the next request starts a new one.
        if (GetBundle())
            Platform::RunReportingAllocationFailure("finding the nearest point",
                                                    [this] { Search(); });
        // Reads and clears in one step. Left set, it would end the next search at its first check.
        // The failed search is repeated from its first point after a pause, with no new request
        // needed.
        if (m_retry.exchange(false)) {
            msleep(BlockPauseMs);
            QMutexLocker lock(&m_wakeMutex);
            m_pending = true;
        }
    }
}

void ZNearestDataPointThread::ReadRequest(double& x, double& y, double& sx, double& sy) const
{
    // One lock for all four values: reading them through the single getters could pair the x of
    // one request with the y of the next.
    QReadLocker lock(&m_lock);
    x = m_x;
    y = m_y;
    sx = m_sx;
    sy = m_sy;
}

// Copies the last stored point and marks it not found. After a search without a hit, Index, X and
// Y still hold an earlier search's point, so a receiver has to look at Found first. Successful
// searches also start from this and then overwrite Found.
void ZNearestDataPointThread::FillNotFound(NearestDataPointFoundArgs& result) const
{
    QReadLocker lock(&m_lock);
    result.Index = m_foundIndex;
    result.X = m_foundX;
    result.Y = m_foundY;
    result.Extra1 = m_extra1;
    result.Extra2 = m_extra2;
    result.Found = false;
    result.Flag = m_flag;
    result.HasPrevious = false;
    result.HasNext = false;
}

void ZNearestDataPointThread::Deliver(NearestDataPointFoundArgs& result)
{
    m_completion.Call(result);
}

void ZNearestDataPointThread::Search()
{
    ZData::IDataBundle* bundle = GetBundle();
    auto* points = dynamic_cast<ZData::IDataBundle2D*>(bundle);
    if (!points) {
        NearestDataPointFoundArgs result;
        FillNotFound(result);
        Deliver(result);
        return;
    }
    const int n = points->GetCount();
    // A count of -1 ends the search without an answer; a count of 0 skips the loop and delivers a
    // not-found answer.
    if (n == -1)
        return;
    SetPointCount(n);
    // A flagged request stops here: the point count is stored, but no points are read and no
    // answer is delivered.
    if (GetFlag() || GetQuit() || GetRetry())
        return;

    double best = LargestDistance();
    double minX = kNearestLargest;
    double maxX = Lowest;
    bool found = false;
    std::int32_t foundIndex = -1;
    double foundX = 0.0;
    std::vector<ZDataValue> xs;
    std::vector<ZDataValue> ys;
    for (int first = 0; first < n;) {
        // The last block may be shorter: if BlockLength were 100, 250 points would be read as
        // 0-99, 100-199 and 200-249.
        const int length = std::min(n - first, BlockLength);
        if (GetQuit() || GetRetry())
            return;
        // A copy for the call, so that the loop and the step to the next block keep using length.
        int count = length;
        if (points->GetPoints(first, count, xs, ys) != 0) {
            // A failed read gives no answer; run() sees the mark and starts the whole search
            // again.
            SetRetry(true);
            return;
        }
        // A request that arrives during the block takes effect from the next block, and is
        // searched again in full once this search ends.
        double px, py, sx, sy;
        ReadRequest(px, py, sx, sy);
        for (int i = 0; i < length; ++i) {
            if (GetQuit() || GetRetry())
                return;
            // Unlike quitting or retrying, an abort is answered, with a not-found result.
            if (GetAbort()) {
                NearestDataPointFoundArgs result;
                FillNotFound(result);
                Deliver(result);
                return;
            }
            // The vectors may hold fewer values than asked for; the missing places are passed
            // over.
            if (i >= static_cast<int>(xs.size()) || i >= static_cast<int>(ys.size()))
                continue;
            const double x = xs[i].ToDouble();
            const double y = ys[i].ToDouble();
            // The range moves only by steps of at least XTolerance: with minX at 5, an x lower by
            // 1e-10 leaves it alone. This stands before the exclusion test, so excluded points
            // still count as data before or after the found one.
            if (minX - x >= XTolerance)
                minX = x;
            if (x - maxX >= XTolerance)
                maxX = x;
            if ((xs[i].header | ys[i].header) & ZDataValue::ExcludedFlag)
                continue;
            // Distances are compared after scaling, and squared, as the root would not change the
            // order. For a request at (2, 3) with sx 10 and sy 1, the point (2.5, 7) gives 25 + 16
            // = 41 and beats (3, 3) with 100, though the latter is closer in data units.
            const double dx = sx * (px - x);
            const double dy = sy * (py - y);
            const double d = dx * dx + dy * dy;
            // Strictly less, so of equally near points the lowest index wins, and a NaN distance
            // is never taken.
            if (d < best) {
                best = d;
                found = true;
                foundIndex = first + i;
                foundX = x;
                // Stored as the scan goes, since FillNotFound builds the final answer from these
                // members.
                SetFoundIndex(foundIndex);
                SetFoundX(x);
                SetFoundY(y);
            }
        }
        first += length;
        // Also follows the last block, so the answer to a search that read points comes after at
        // least one pause.
        msleep(BlockPauseMs);
    }

    NearestDataPointFoundArgs result;
    FillNotFound(result);
    result.Found = found;
    // With x running from 1 to 9, a point found at 3 has both neighbours; one found at 1 has no
    // previous, as 1 - 1 is below the tolerance.
    result.HasPrevious = found && minX != kNearestLargest && foundX - minX >= XTolerance;
    result.HasNext = found && maxX != Lowest && maxX - foundX >= XTolerance;
    Deliver(result);
}

// The lock covers reading the pointer, not the use of the bundle afterwards.
ZData::IDataBundle* ZNearestDataPointThread::GetBundle() const
{
    QReadLocker lock(&m_lock);
    return m_bundle;
}

// Each accessor locks for its own field alone. Values that belong together need one lock around
// them all, as in ReadRequest and SetRequest.
#define LUMETRA_READ(Type, Name, field)                                                            \
    Type ZNearestDataPointThread::Name() const                                                     \
    {                                                                                              \
        QReadLocker lock(&m_lock);                                                                 \
        return field;                                                                              \
    }
#define LUMETRA_WRITE(Type, Name, field)                                                           \
    void ZNearestDataPointThread::Name(Type value)                                                 \
    {                                                                                              \
        QWriteLocker lock(&m_lock);                                                                \
        field = value;                                                                             \
    }

LUMETRA_READ(std::int32_t, GetFoundIndex, m_foundIndex)
LUMETRA_READ(double, GetFoundX, m_foundX)
LUMETRA_READ(double, GetFoundY, m_foundY)
LUMETRA_READ(double, GetExtra1, m_extra1)
LUMETRA_READ(double, GetExtra2, m_extra2)
LUMETRA_READ(std::int32_t, GetNumber1, m_number1)
LUMETRA_READ(std::int32_t, GetPointCount, m_pointCount)
LUMETRA_READ(bool, GetFlag, m_flag)
LUMETRA_READ(double, GetSx, m_sx)
LUMETRA_READ(double, GetSy, m_sy)
LUMETRA_READ(double, GetX, m_x)
LUMETRA_READ(double, GetY, m_y)
LUMETRA_WRITE(std::int32_t, SetFoundIndex, m_foundIndex)
LUMETRA_WRITE(double, SetFoundX, m_foundX)
LUMETRA_WRITE(double, SetFoundY, m_foundY)
LUMETRA_WRITE(double, SetExtra1, m_extra1)
LUMETRA_WRITE(double, SetExtra2, m_extra2)
LUMETRA_WRITE(std::int32_t, SetNumber1, m_number1)
LUMETRA_WRITE(std::int32_t, SetPointCount, m_pointCount)
LUMETRA_WRITE(bool, SetFlag, m_flag)
LUMETRA_WRITE(std::int32_t, SetNumber2, m_number2)
LUMETRA_WRITE(double, SetSx, m_sx)
LUMETRA_WRITE(double, SetSy, m_sy)
LUMETRA_WRITE(double, SetX, m_x)
LUMETRA_WRITE(double, SetY, m_y)

#undef LUMETRA_READ
#undef LUMETRA_WRITE

void ZNearestDataPointThread::SetRequest(double x, double y, double sx, double sy)
{
    // The counterpart of ReadRequest: the four values change together.
    QWriteLocker lock(&m_lock);
    m_x = x;
    m_y = y;
    m_sx = sx;
    m_sy = sy;
}

// The thread has to end while this class's Search and completion still exist; the base destructor
// would run too late for that.
ZNearestDataPointHistogramThread::~ZNearestDataPointHistogramThread()
{
    Shutdown();
}

void ZNearestDataPointHistogramThread::SetHistogramCompletion(
    ICallbackWithOutput<HistogramNearestDataPointFoundArgs&>* completion)
{
    m_histogramCompletion.Set(completion);
}

// Answers of this class go through its own completion, so clearing the base's alone would still
// let them out.
void ZNearestDataPointHistogramThread::ClearCompletion()
{
    m_histogramCompletion.Set(nullptr);
    ZNearestDataPointThread::ClearCompletion();
}

void ZNearestDataPointHistogramThread::DeliverNotFound()
{
    HistogramNearestDataPointFoundArgs result;
    FillNotFound(result);
    result.HistogramValue = false;
    m_histogramCompletion.Call(result);
}

// Follows the point search block by block, with up to two candidates per bin. It tracks no x
// range, so HasPrevious and HasNext stay false.
void ZNearestDataPointHistogramThread::Search()
{
    auto* histogram = dynamic_cast<ZData::IDataBundleHistogram*>(GetBundle());
    if (!histogram) {
        DeliverNotFound();
        return;
    }
    const int n = histogram->GetCount();
    if (n == -1)
        return;
    SetPointCount(n);
    if (GetFlag() || GetQuit() || GetRetry())
        return;

    const std::int32_t mode = histogram->GetBinMode();
    const bool stacked = mode == ZData::IDataBundleHistogram::StackedMode;
    // Base bars are searched only in stacked mode and when the histogram has base counts.
    const bool secondSeries = stacked && histogram->HasBaseCounts();
    double best = LargestDistance();
    bool found = false;
    bool fromFirstSeries = false;
    std::vector<ZDataValue> xs, ys, baseXs, baseYs;
    for (int first = 0; first < n;) {
        const int length = std::min(n - first, BlockLength);
        if (GetQuit() || GetRetry())
            return;
        int count = length;
        if (histogram->GetBarPoints(first, count, xs, ys, false) != 0) {
            SetRetry(true);
            return;
        }
        if (secondSeries) {
            int baseCount = length;
            // Both series of a block are read before any bar is compared; if either read fails,
            // the whole search is repeated.
            if (histogram->GetBarPoints(first, baseCount, baseXs, baseYs, true) != 0) {
                SetRetry(true);
                return;
            }
        }
        double px, py, sx, sy;
        ReadRequest(px, py, sx, sy);
        // The comparison is strict and a bin's first-series bar is offered first, so that bar wins
        // a tie with its base bar.
        auto consider = [&](double x, double y, std::int32_t index, bool firstSeries) {
            const double dx = sx * (px - x);
            const double dy = sy * (py - y);
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                found = true;
                fromFirstSeries = firstSeries;
                SetFoundIndex(index);
                SetFoundX(x);
                SetFoundY(y);
            }
        };
        for (int i = 0; i < length; ++i) {
            if (GetQuit() || GetRetry())
                return;
            if (GetAbort()) {
                DeliverNotFound();
                return;
            }
            const std::int32_t index = first + i;
            if (i < static_cast<int>(xs.size()) && i < static_cast<int>(ys.size())) {
                bool empty = false;
                if (stacked) {
                    // An empty bin has no bar to point at.
                    ZDataValue binX;
                    ZDataValue binY;
                    histogram->GetBin(index, binX, binY);
                    // Leaves out the first-series bar alone; the base bar of the same bin is still
                    // considered below.
                    empty = binY.ToDouble() == 0.0;
                }
                if (!empty)
                    consider(xs[i].ToDouble(), ys[i].ToDouble(), index, true);
            }
            if (secondSeries && i < static_cast<int>(baseXs.size()) &&
                i < static_cast<int>(baseYs.size()))
                consider(baseXs[i].ToDouble(), baseYs[i].ToDouble(), index, false);
        }
        first += length;
        msleep(BlockPauseMs);
    }

    HistogramNearestDataPointFoundArgs result;
    FillNotFound(result);
    result.Found = found;
    // Tells the controller to report the bin's own value in place of the bar point's y.
    result.HistogramValue = stacked && found && fromFirstSeries;
    m_histogramCompletion.Call(result);
}

ZNearestDataPoint::~ZNearestDataPoint()
{
    ReleaseThread();
}

void ZNearestDataPoint::Unsubscribe()
{
    if (m_subscribed && SubscriptionCount(m_subscribed) > 0)
        m_subscribed->RemoveDelegate(this, &ZNearestDataPoint::OnBundleDataChanged);
    m_subscribed = nullptr;
}

// The order matters: first no more data changes arrive, then no more answers, and last the thread
// is destroyed, which blocks until its search has ended. Repeating the call does nothing.
void ZNearestDataPoint::ReleaseThread()
{
    Unsubscribe();
    if (m_thread) {
        // No answer reaches this controller once the callback is gone.
        m_thread->ClearCompletion();
        m_thread.reset();
    }
}

void ZNearestDataPoint::CreateThread()
{
    m_thread = std::make_unique<ZNearestDataPointThread>();
    // Created here because the callback delivers on the thread that created it, which brings
    // answers from the search thread to the controller's. It is in place before the thread starts.
    m_thread->SetCompletion(new ZThreadCompletionCallback<NearestDataPointFoundArgs&>(
        this, &ZNearestDataPoint::OnPointFound));
    m_thread->start(QThread::InheritPriority);
}

void ZNearestDataPoint::AttachBundleToThread()
{
    m_thread->SetBundle(m_bundle);
    auto* event = m_bundle ? &m_bundle->BundleDataChanged : nullptr;
    // Leaves the former bundle's event first, so that its changes no longer abort searches of the
    // new one.
    if (m_subscribed != event)
        Unsubscribe();
    if (event) {
        event->AddDelegate(this, &ZNearestDataPoint::OnBundleDataChanged);
        m_subscribed = event;
    }
}

void ZNearestDataPoint::FindNearestPoint(double x, double y, double sx, double sy, bool flag)
{
    if (!m_thread)
        CreateThread();
    // Repeated for each request, before it is made, so that the search it wakes finds the present
    // bundle.
    AttachBundleToThread();
    m_thread->Request(x, y, sx, sy, flag);
}

void ZNearestDataPoint::StopSearch()
{
    if (m_thread)
        m_thread->Stop();
}

// Removed points or a completed burst abort the search, which then answers not found; other kinds
// of change let it go on. The abort stays set until the next request clears it.
void ZNearestDataPoint::OnBundleDataChanged(ZData::IDataBundle&,
                                            ZData::ZBundleDataChangedEventArgs& args)
{
    if (!m_thread)
        return;
    if (args.ChangeKind == ZData::ZBundleDataChangedEventArgs::PointsRemoved ||
        args.ChangeKind == ZData::ZBundleDataChangedEventArgs::BurstCompleted)
        m_thread->SetAbort(true);
}

// Y carries the value to report and PointY the place of the point found; they differ only when the
// histogram controller passes a bin's value.
void ZNearestDataPoint::Raise(const NearestDataPointFoundArgs& result, double y)
{
    ZData::ZFindNearestPointEventArgs args;
    args.Index = result.Index;
    args.X = result.X;
    args.Y = y;
    args.Found = result.Found;
    args.Flag = result.Flag;
    args.PointX = result.X;
    args.PointY = result.Y;
    args.Extra1 = result.Extra1;
    args.Extra2 = result.Extra2;
    args.HasPrevious = result.HasPrevious;
    args.HasNext = result.HasNext;
    NearestPointFound.Raise(m_bundle, args);
}

void ZNearestDataPoint::OnPointFound(NearestDataPointFoundArgs& result)
{
    Raise(result, result.Y);
}

// The completion calls a method of this class, so it has to be dropped before this part of the
// object is gone. The base destructor's second release then finds nothing to do.
ZNearestDataPointHistogram::~ZNearestDataPointHistogram()
{
    ReleaseThread();
}

void ZNearestDataPointHistogram::CreateThread()
{
    auto thread = std::make_unique<ZNearestDataPointHistogramThread>();
    // Set through the derived type, before the thread is stored in m_thread as a plain point
    // thread.
    thread->SetHistogramCompletion(
        new ZThreadCompletionCallback<HistogramNearestDataPointFoundArgs&>(
            this, &ZNearestDataPointHistogram::OnHistogramPointFound));
    thread->start(QThread::InheritPriority);
    m_thread = std::move(thread);
}

void ZNearestDataPointHistogram::OnHistogramPointFound(HistogramNearestDataPointFoundArgs& result)
{
    double y = result.Y;
    auto* histogram = dynamic_cast<ZData::IDataBundleHistogram*>(m_bundle);
    // For a bar point at y 12 whose bin holds 4, the event carries Y 4 and PointY 12. If the
    // present bundle is not a histogram, the point's own y is reported.
    if (result.HistogramValue && histogram) {
        ZDataValue binX;
        ZDataValue binY;
        histogram->GetBin(result.Index, binX, binY);
        y = binY.ToDouble();
    }
    Raise(result, y);
}
