// The selection thread's passes and the hand-back of their results.
#include "data/bundles/selection_thread.h"

#include "data/bundles/data_adapter.h"
#include "data/bundles/data_bundle_base.h"
#include "data/bundles/data_input.h"
#include "data/bundles/selection_manager.h"
#include "foundation/uid_manager.h"
#include "platform/allocation_failure.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

namespace {

// Points tested between two looks at the thread's flags.
constexpr int kSelectionFlagCheckPoints = 64;

// One excluded half is enough to mark the pair. An excluded pair that passes the range tests does
// not split its run; it only sets HasExcludedPoints on the run's result.
bool IsExcludedPoint(const ZDataValue& x, const ZDataValue& y)
{
    return ((x.header | y.header) & ZDataValue::ExcludedFlag) != 0;
}

// The column an input's results belong to: its data's token.
ZDataToken InputDataToken(const ZDataInput& input)
{
    ZDataToken token;
    input.GetDataToken(token);
    return token;
}

// Makes a child of the given parent from one run, under a fresh id, with the run's indices
// translated through the input. ApplyResult uses it for inputs with reference storage and calls it
// after MapOwnIndices, so parent and children are stored in the same index terms.
ZSelection MappedResult(const ZSelection& result, const ZDataInput& input, const ZSelection& parent,
                        const ZDataToken& token)
{
    ZSelection mapped(ZExperimentUIDManager::Instance().CreateUid(), token);
    mapped.Type = ZSelection::IndexRange;
    mapped.Internal = true;
    mapped.ParentId = parent.Id;
    mapped.Active = parent.Active;
    mapped.HasExcludedPoints = result.HasExcludedPoints;
    // The lower ends go through MapIndex with true and the upper ends with false; MapOwnIndices
    // has to keep the same pairing.
    mapped.LowIndex = qint32(input.MapIndex(quint32(result.LowIndex), true));
    mapped.BeginIndex = qint32(input.MapIndex(quint32(result.BeginIndex), true));
    mapped.HighIndex = qint32(input.MapIndex(quint32(result.HighIndex), false));
    mapped.EndIndex = qint32(input.MapIndex(quint32(result.EndIndex), false));
    mapped.IndicesResolved = true;
    return mapped;
}

// Translates a selection in place. Calling it twice on the same object would map indices that are
// already mapped, so ApplyResult works on its own copies of x and y.
void MapOwnIndices(ZSelection& selection, const ZDataInput& input)
{
    selection.LowIndex = qint32(input.MapIndex(quint32(selection.LowIndex), true));
    selection.BeginIndex = qint32(input.MapIndex(quint32(selection.BeginIndex), true));
    selection.HighIndex = qint32(input.MapIndex(quint32(selection.HighIndex), false));
    selection.EndIndex = qint32(input.MapIndex(quint32(selection.EndIndex), false));
    selection.IndicesResolved = true;
}

// The internal index-range selection of one run of points inside, a child of the y selection.
ZSelection RunSelectionResult(const ZDataToken& token, const ZSelection& y, quint32 runFirst,
                              quint32 runLast, bool excluded)
{
    ZSelection result(ZExperimentUIDManager::Instance().CreateUid(), token);
    result.Type = ZSelection::IndexRange;
    // Both ends are inclusive, so a single point at 5 is stored as 5..5.
    result.BeginIndex = result.LowIndex = qint32(runFirst);
    result.EndIndex = result.HighIndex = qint32(runLast);
    result.IndicesResolved = true;
    result.Internal = true;
    result.ParentId = y.Id;
    result.Active = y.Active;
    result.HasExcludedPoints = excluded;
    return result;
}

} // namespace

ZSelectionThread::ZSelectionThread()
    : m_completion(std::make_unique<ZThreadCompletionCallback<ZUpdateSelectionArgs&>>(
          this, &ZSelectionThread::OnUpdateCompleted))
{
}

// The order matters: stop the loop, wait for run() to return, and only then drop the completion
// callback, which is bound to this object.
ZSelectionThread::~ZSelectionThread()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_cancel = false;
        m_wake.wakeAll();
    }
    // Lets a read that waits on something of its own give up.
    requestInterruption();
    // A pass reads the bundle's inputs, and destroying a running thread would end the program:
    // the pass notices the stop before its next point, so the wait ends.
    if (isRunning() && !wait(kStopWaitMs)) {
        qWarning().noquote()
            << "ZSelectionThread: the selection pass did not stop within 5000 ms; waiting for it";
        wait();
    }
    // A result posted before this point must find nothing to call.
    QMutexLocker lock(&m_callbackMutex);
    m_completion.reset();
}

// Replaces the stored request; requests do not queue up, so only the latest pair is kept. Clearing
// the stop and cancel flags lets the thread work again after Stop or Cancel.
void ZSelectionThread::QueueUpdate(const ZSelection& x, const ZSelection& y, ZDataInput* xInput,
                                   ZDataInput* yInput)
{
    QMutexLocker lock(&m_mutex);
    m_x = x;
    m_y = y;
    m_xInput = xInput;
    m_yInput = yInput;
    m_results.clear();
    m_pending = true;
    m_stop = false;
    m_cancel = false;
    if (isRunning())
        m_wake.wakeAll();
    else
        start(QThread::InheritPriority);
}

// Ends the whole thread, unlike Cancel, which only ends the current pass. False means that run()
// had not returned within kStopWaitMs. The collected results are dropped either way.
bool ZSelectionThread::Stop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    // Must run without m_mutex: run() takes it again after a pass and could not finish while it is
    // held here.
    const bool ended = !isRunning() || wait(kStopWaitMs);
    QMutexLocker lock(&m_mutex);
    m_results.clear();
    return ended;
}

// Ends the current pass but leaves the thread alive for the next QueueUpdate, which clears the
// flag. False means that the pass was still running when the time ran out.
bool ZSelectionThread::Cancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancel = true;
    // The thread itself would be waiting here for the end of its own pass.
    if (QThread::currentThread() == this)
        return true;
    // One deadline covers the whole loop, so a wake that comes too early does not lengthen the
    // wait. Waiting releases m_mutex, which the pass needs to see the flag and run() needs to
    // clear m_inPass.
    QDeadlineTimer deadline(kStopWaitMs);
    while (m_inPass) {
        if (!m_passEnded.wait(&m_mutex, deadline)) {
            qWarning().noquote()
                << QStringLiteral("ZSelectionThread: the selection pass did not stop within %1 ms")
                       .arg(kStopWaitMs);
            return false;
        }
    }
    return true;
}

ZSelection ZSelectionThread::GetRequestSelection(int which) const
{
    QMutexLocker lock(&m_mutex);
    return which == 0 ? m_x : m_y;
}

// Counts results handed to the callback, including those that ApplyResult then discards.
int ZSelectionThread::GetDeliveredCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_delivered;
}

// Takes m_mutex itself, so the caller must not hold it.
bool ZSelectionThread::FlagSet() const
{
    QMutexLocker lock(&m_mutex);
    return m_stop || m_pending || m_cancel;
}

// Runs one pass per request and sleeps in between, so the thread stays running after a pass, which
// ApplyResult relies on. m_mutex is held except during the pass and the sleep.
void ZSelectionThread::run()
{
    QMutexLocker lock(&m_mutex);
    // The request that started the thread is the first pass's.
    m_pending = false;
    while (!m_stop) {
        m_inPass = true;
        lock.unlock();
        // A pass that runs out of memory ends there; the next request starts a new one.
        Platform::RunReportingAllocationFailure("a selection of points",
                                                [this] { ComputeSelection(); });
        lock.relock();
        m_inPass = false;
        m_passEnded.wakeAll();
        // A request that came during the pass is taken up without sleeping. The test and the wait
        // below share one hold of m_mutex, so a request cannot slip in between and miss its wake.
        // If a stop is set as well, the loop condition ends the thread.
        if (m_pending) {
            m_pending = false;
            continue;
        }
        if (m_stop)
            break;
        // A wake with neither a request nor a stop goes round the loop again; with this flag set,
        // that pass ends before it reads any values.
        m_cancel = true;
        m_wake.wait(&m_mutex);
        if (m_pending) {
            m_pending = false;
            m_cancel = false;
        }
    }
}

// The column that the runs are stored under, taken from the y input's data. Without an upstream
// adapter or a data object the token stays default-constructed.
ZDataToken ZSelectionThread::ResultToken() const
{
    ZDataToken token;
    const ZDataAdapter* upstream = m_yInput ? m_yInput->GetUpstream() : nullptr;
    if (!upstream)
        return token;
    if (const ZData::IDataInfo* data = m_yInput->GetObject())
        token = data->GetDataToken();
    return token;
}

// Walks both inputs block by block, pairs values by position and stores one index-range result per
// run of pairs inside both ranges. It returns false, with nothing delivered, when the request does
// not qualify, a read fails or a flag is set.
bool ZSelectionThread::ComputeSelection()
{
    ZSelection x;
    ZSelection y;
    ZDataInput* xInput = nullptr;
    ZDataInput* yInput = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        x = m_x;
        y = m_y;
        xInput = m_xInput;
        yInput = m_yInput;
    }
    if (x.Type != ZSelection::ValueRange || !x.Active || !y.Active)
        return false;
    if (!ZSelectionManager::Exists())
        return false;
    const ZSelectionManager& manager = ZSelectionManager::Instance();
    // Either selection may have been removed since the request was queued.
    if (!manager.FindSetOfSelection(x.Id) || !manager.FindSetOfSelection(y.Id) || !xInput ||
        !yInput)
        return false;

    // Only positions present in both inputs form a pair: counts of 1000 and 900 give 900 points to
    // test.
    quint32 total = std::min(xInput->GetCount(), yInput->GetCount());
    quint32 offset = 0;
    quint32 lowest = quint32(-1);
    quint32 highest = 0;
    PassTally tally;
    const ZDataToken token = ResultToken();
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    // Indexing through const references keeps QVector from checking for a detach on each access.
    const QVector<ZDataValue>& xsRead = xs;
    const QVector<ZDataValue>& ysRead = ys;
    const ZValueRangeTest xTest(x);
    const ZValueRangeTest yTest(y);
    const auto inside = [&](int i) {
        return xTest.Contains(xsRead[i]) && yTest.Contains(ysRead[i]);
    };
    // A new request or a stop is noticed within a few points rather than with a lock per point.
    const auto interrupted = [this](int i) {
        return i % kSelectionFlagCheckPoints == 0 && FlagSet();
    };
    while (total > 0) {
        if (FlagSet())
            return false;
        const quint32 block = std::min(total, kBlockLength);
        quint32 xCount = block;
        quint32 yCount = block;
        if (xInput->GetValues(offset, xCount, xs) != ZData::NoError ||
            yInput->GetValues(offset, yCount, ys) != ZData::NoError)
            return false;
        // A short read is no error. If x answers 100 values and y answers 60, 60 pairs are tested
        // and the next block starts 60 further on.
        const int n = int(std::min({xCount, yCount, quint32(xs.size()), quint32(ys.size())}));
        // A read that answers nothing would be asked for the same block forever.
        if (n == 0)
            return false;
        for (int i = 0; i < n; ++i) {
            if (interrupted(i))
                return false;
            if (!inside(i))
                continue;
            const quint32 runFirst = offset + quint32(i);
            // True only for the first run of the whole pass, not of each block, because the count
            // carries over.
            if (tally.count == 0) {
                tally.firstIndex = qint32(runFirst);
                tally.firstX = xsRead[i];
                tally.firstY = ysRead[i];
            }
            lowest = std::min(lowest, runFirst);
            bool excluded = IsExcludedPoint(xsRead[i], ysRead[i]);
            // A run ends with its block at the latest. With blocks of 100, points 95..104 become
            // two results, 95..99 and 100..104, while the count still comes to 10.
            while (i + 1 < n && inside(i + 1)) {
                // This loop moves i itself, so without its own check a long run would pass over
                // the outer one.
                if (interrupted(i + 1))
                    return false;
                ++i;
                excluded = excluded || IsExcludedPoint(xsRead[i], ysRead[i]);
            }
            const quint32 runLast = offset + quint32(i);
            highest = std::max(highest, runLast);
            tally.lastIndex = qint32(runLast);
            tally.lastX = xsRead[i];
            tally.lastY = ysRead[i];
            const ZSelection result = RunSelectionResult(token, y, runFirst, runLast, excluded);
            {
                QMutexLocker lock(&m_mutex);
                m_results.append(result);
            }
            tally.count += runLast - runFirst + 1;
        }
        {
            QMutexLocker lock(&m_mutex);
            // Until a point is found this stores -1 and 0, since quint32(-1) converts to -1: the
            // same empty form that DeliverPass writes.
            m_x.LowIndex = m_y.LowIndex = qint32(lowest);
            m_x.HighIndex = m_y.HighIndex = qint32(highest);
            if (m_pending)
                return false;
        }
        total -= quint32(n);
        offset += quint32(n);
    }
    // Also reached when there are no points at all; the empty tally is delivered so that earlier
    // results get replaced.
    return DeliverPass(tally);
}

// Turns the tally into an update record and hands it, with copies of the request, to the
// completion callback, which leads to ApplyResult. Returns false once the destructor has dropped
// the callback.
bool ZSelectionThread::DeliverPass(const PassTally& tally)
{
    ZUpdateSelectionArgs args;
    if (tally.count > 0) {
        args.record.SelectedCount = qint32(tally.count);
        args.record.FirstIndex = tally.firstIndex;
        args.record.LastIndex = tally.lastIndex;
        args.record.FirstX = tally.firstX;
        args.record.FirstY = tally.firstY;
        args.record.LastX = tally.lastX;
        args.record.LastY = tally.lastY;
        FindMiddlePoint(qint32(tally.count), tally.lastIndex, tally.lastX, tally.lastY,
                        args.record.MiddleIndex, args.record.MiddleX, args.record.MiddleY);
    } else {
        args.record.FirstIndex = args.record.LastIndex = args.record.MiddleIndex = 0;
        QMutexLocker lock(&m_mutex);
        m_x.LowIndex = m_y.LowIndex = -1;
        m_x.HighIndex = m_y.HighIndex = 0;
    }
    // Copied after the last index writes, so the copies match the stored pair until a new request
    // replaces it; ApplyResult compares them.
    args.x = GetRequestSelection(0);
    args.y = GetRequestSelection(1);
    // Keeps the destructor from resetting m_completion during the call. Where both mutexes are
    // held, this one is taken before m_mutex.
    QMutexLocker lock(&m_callbackMutex);
    if (!m_completion)
        return false;
    {
        QMutexLocker counted(&m_mutex);
        ++m_delivered;
    }
    m_completion->Invoke(args);
    return true;
}

// Finds the point at position count / 2, counting from 0 over the selected points only. Runs
// 10..12 and 20..24 hold 8 points, so half is 4; the first run covers 3, and the middle is 20 + (4
// - 3) = 21. If no run covers that position, the last point stands.
void ZSelectionThread::FindMiddlePoint(qint32 count, qint32 lastIndex, const ZDataValue& lastX,
                                       const ZDataValue& lastY, qint32& middleIndex,
                                       ZDataValue& middleX, ZDataValue& middleY) const
{
    middleX = lastX;
    middleY = lastY;
    middleIndex = lastIndex;
    // For one or two points, position count / 2 is the last point already.
    if (count <= 2)
        return;
    const qint32 half = count / 2;
    QVector<ZSelection> results;
    ZDataInput* xInput = nullptr;
    ZDataInput* yInput = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        // Copied so that the inputs are read below without holding m_mutex.
        results = m_results;
        xInput = m_xInput;
        yInput = m_yInput;
    }
    qint32 before = 0;
    for (const ZSelection& result : results) {
        if (result.Type != ZSelection::IndexRange || result.BeginIndex == -1 ||
            result.EndIndex == -1)
            continue;
        const qint32 length = result.EndIndex - result.BeginIndex + 1;
        if (half < before + length) {
            middleIndex = result.BeginIndex + (half - before);
            xInput->GetValue(quint32(middleIndex), middleX);
            yInput->GetValue(quint32(middleIndex), middleY);
            return;
        }
        before += length;
    }
}

void ZSelectionThread::OnUpdateCompleted(ZUpdateSelectionArgs& args)
{
    ApplyResult(args.x, args.y, args.record);
}

// Replaces the contents of the affected sets with the selection and its runs, then announces both
// selections through the manager. x and y are taken by value because their indices may be mapped
// here.
void ZSelectionThread::ApplyResult(ZSelection x, ZSelection y, const ZSelectionUpdateInfo& record)
{
    {
        QMutexLocker lock(&m_mutex);
        // Compared before any mapping, which would make the copies differ. A result whose request
        // has since been replaced is not applied.
        if (x != m_x || y != m_y) {
            m_pending = true;
            return;
        }
        if (!isRunning() || m_stop)
            return;
    }
    if (!ZSelectionManager::Exists())
        return;
    ZSelectionManager& manager = ZSelectionManager::Instance();
    auto* bundle = dynamic_cast<ZDataBundle*>(y.Bundle);
    if (bundle) {
        const QUuid scopeId = bundle->GetSelectionScopeId();
        ZSelection* sides[] = {&y, &x};
        for (ZSelection* side : sides) {
            ZDataInput* input = bundle->FindInputForToken(side->DataToken, 48);
            if (!input)
                continue;
            const bool xSide = side == &x;
            // The y side is always refilled, but an x input with a selection or quick-calc adapter
            // keeps its set as it is.
            if (xSide && (input->HasSelectionAdapter() || input->HasQuickCalcAdapter()))
                continue;
            ZDataToken inputToken;
            bundle->GetInputDataToken(inputToken, input->GetInputIndex());
            ZSelectionSet* set =
                manager.FindSelectionSet(ZSelectionLocation{scopeId, ZSelectionSetKey(inputToken)});
            if (!set)
                continue;
            // Removes the runs of the previous pass along with the selection itself, which is
            // added again below.
            set->ClearSelections();
            // Keeps m_results unchanged while it is copied into the set, and follows the lock
            // order of thread mutex before set mutex.
            QMutexLocker lock(&m_mutex);
            const bool mapped = input->HasReferenceStorage();
            if (mapped)
                MapOwnIndices(*side, *input);
            // Added without notice, like the runs; the change is announced once per selection by
            // the SetSelection calls at the end.
            set->AddSelection(*side, false);
            const ZDataToken token = InputDataToken(*input);
            for (const ZSelection& result : m_results)
                set->AddSelection(mapped ? MappedResult(result, *input, *side, token) : result,
                                  false);
        }
    }
    // Comes after the sets are refilled, so listeners that look at them find the new runs. The
    // change is forced only for selections that are not internal.
    manager.SetSelection(y, !y.Internal, true, record);
    manager.SetSelection(x, !x.Internal, true, record);
}
