// The statistics worker: counts an input's points in blocks on its own thread, pass by pass,
// and posts partial and finished results to the GUI side.
#include "data/bundles/data_stats.h"

#include "data/bundles/data_adapter.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "foundation/data_source_types.h"
#include "foundation/data_stats_values.h"
#include "platform/allocation_failure.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr unsigned long kStopWaitMs = 5000;
// Points counted between two looks at the worker's requests.
constexpr quint32 kStopCheckPoints = 64;

// Entries whose value is not a valid number carry no valid flag either.
void NormaliseValidFlags(QList<ZPhysicalQuantity>& results)
{
    // Iterates by non-const reference, so the flags change in the list passed in and not in
    // copies.
    for (ZPhysicalQuantity& entry : results)
        entry.SetValidFlag(entry.IsValid());
}

} // namespace

ZDataStatsCalculation::ZDataStatsCalculation(const QString& name) : m_name(name) {}

ZDataStatsCalculation::~ZDataStatsCalculation()
{
    {
        // m_stop is set under the lock, so the wake cannot fall between the loop's test of it and
        // its wait on m_wake.
        QMutexLocker lock(&m_lock);
        m_stop = true;
        m_wake.wakeAll();
    }
    // Lets a read that waits on something of its own give up.
    requestInterruption();
    // Destroying a running thread would end the program: the pass notices the stop within a few
    // points, so the wait ends.
    if (isRunning() && !wait(kStopWaitMs))
        wait();
    // The completion goes last: the thread has ended by now, so no Invoke can still be using it.
    SetCompletion(nullptr);
}

void ZDataStatsCalculation::SetCompletion(std::unique_ptr<Completion> completion)
{
    // PostResults holds this same lock while it invokes the completion, so the call blocks until a
    // delivery in progress has returned. A completion that calls it from inside its own delivery
    // would deadlock.
    QMutexLocker lock(&m_callbackLock);
    m_callback = std::move(completion);
}

// Swaps the pointers for the next pass; a running pass keeps the ones it copied in TakePassInputs.
// Suspend the worker before destroying an input. Nothing is recounted until a request asks for it.
void ZDataStatsCalculation::SetInput(ZData::IDataRead* input, ZData::IDataRead* partner,
                                     qint32 inputIndex)
{
    QMutexLocker lock(&m_lock);
    m_input = input;
    m_partner = partner;
    m_inputIndex = inputIndex;
}

// The bundle is questioned in Request, on the caller's thread. The pass itself learns no more than
// whether there is one.
void ZDataStatsCalculation::SetBundle(ZData::IDataBundle* bundle)
{
    QMutexLocker lock(&m_lock);
    m_bundle = bundle;
}

// Takes effect with the next pass. Points already counted stay as they were, so a changed setting
// needs a full request.
void ZDataStatsCalculation::SetIncludeFlagged(bool include)
{
    QMutexLocker lock(&m_lock);
    m_includeFlagged = include;
}

void ZDataStatsCalculation::SetResults(const QList<ZPhysicalQuantity>& results)
{
    QMutexLocker lock(&m_lock);
    // Replaces the entries alone; the running sums and m_nextIndex keep their values.
    m_accumulator.results = results;
}

bool ZDataStatsCalculation::IsSuspended() const
{
    QMutexLocker lock(&m_lock);
    return m_suspended;
}

bool ZDataStatsCalculation::IsStopped() const
{
    QMutexLocker lock(&m_lock);
    return m_stop;
}

// Can be true shortly before the last result is delivered, because FinishPass clears m_busy before
// it posts.
bool ZDataStatsCalculation::IsSettledAt(quint32 count) const
{
    QMutexLocker lock(&m_lock);
    return !m_busy && !m_resetRequested && !m_continueRequested && m_nextIndex == count;
}

void ZDataStatsCalculation::WakeLocked()
{
    m_wake.wakeAll();
}

// Needs m_lock held. A newly started thread first blocks on that lock in run, so callers may set
// their request flags after this call and the loop still sees them.
void ZDataStatsCalculation::StartOrWakeLocked()
{
    if (!isRunning())
        start(QThread::InheritPriority);
    else
        WakeLocked();
}

void ZDataStatsCalculation::Request(qint32 kind)
{
    ZData::IDataBundle* bundle = nullptr;
    qint32 index = -1;
    {
        // Copies the pointers and opens the lock again, so the bundle is asked without holding up
        // a pass that needs m_lock.
        QMutexLocker lock(&m_lock);
        bundle = m_bundle;
        index = m_inputIndex;
    }
    // Every change of a selection ends in a new request, so the pass can go by these answers.
    const bool own = bundle && bundle->HasActiveSelection(index);
    const bool second = bundle && bundle->HasActiveSelection(1);
    // The other input is 1 for input 0 and 0 for the rest. Index 0 asks about inputs 0, 1 and 1;
    // index 2 asks about 2, 1 and 0.
    const bool other = bundle && bundle->HasActiveSelection(index == 0 ? 1 : 0);
    const qint32 ownType = bundle ? bundle->GetInputSourceType(index) : 0;
    const qint32 otherType = bundle ? bundle->GetInputSourceType(index == 0 ? 1 : 0) : 0;

    QMutexLocker lock(&m_lock);
    m_ownSelection = own;
    m_secondSelection = second;
    m_otherSelection = other;
    m_ownSourceType = ownType;
    m_otherSourceType = otherType;
    m_request = kind;
    if (kind == 0 || kind == kFullRequest) {
        // A restart that is still pending serves this request too, so the number of passes does
        // not rise and the caller does not wait.
        if (m_resetRequested) {
            StartOrWakeLocked();
            return;
        }
        // A request made while suspended is dropped, not queued; the answers stored above remain.
        if (m_suspended)
            return;
        StartOrWakeLocked();
        m_resetRequested = true;
        // Records carry the number their pass began with, so a receiver can tell a result from
        // before this restart by its lower number.
        ++m_requestedPasses;
        if (m_busy) {
            WakeLocked();
            // Waiting releases m_lock, which the pass needs in order to notice the reset. After
            // kResetWaitMs the caller goes on regardless; the reset stays pending and is done once
            // the pass has ended.
            m_done.wait(&m_lock, kResetWaitMs);
        }
    } else if (kind == kContinueRequest) {
        if (m_suspended)
            return;
        StartOrWakeLocked();
        m_continueRequested = true;
        // Without this the loop would go back to sleep in its idle branch before it reached the
        // continue request.
        m_idle = false;
    }
}

// Waits for the running pass to stop rather than a fixed time: the caller goes on to take
// apart what the pass reads.
void ZDataStatsCalculation::SetSuspended(bool suspended)
{
    QMutexLocker lock(&m_lock);
    m_suspended = suspended;
    // Lifting the suspension just clears the flag and wakes nobody, so a request has to follow for
    // counting to go on.
    if (!suspended)
        return;
    WakeLocked();
    // Has no time limit, unlike Request. Partial results are posted with m_busy still set, so a
    // completion that calls this, or that waits for a thread blocked here, would hang.
    while (m_busy)
        m_done.wait(&m_lock);
}

// A continue request is left out on purpose: CountBlock looks at it separately, because it does
// not stop a pass over a live input.
bool ZDataStatsCalculation::StopsPass() const
{
    QMutexLocker lock(&m_lock);
    return m_stop || m_resetRequested || m_suspended;
}

quint64 ZDataStatsCalculation::RequestedPasses() const
{
    QMutexLocker lock(&m_lock);
    return m_requestedPasses;
}

void ZDataStatsCalculation::ResetStateLocked()
{
    // Results posted from here on carry the number of the latest restart.
    m_pass = m_requestedPasses;
    m_accumulator.Reset();
    m_nextIndex = 0;
    m_counted = 0;
    m_passCount = 0;
    m_continueRequested = false;
    m_passDone = false;
    m_suspended = false;
    m_posted = false;
    m_postedWhileLive = false;
    m_idle = false;
    m_lastPosted = m_accumulator.results;
}

void ZDataStatsCalculation::PostResults(const ZDataStatsCompleteArgs& record)
{
    QMutexLocker lock(&m_callbackLock);
    if (!m_callback)
        return;
    // The completion takes a changeable reference, so it gets a copy stamped with the pass number.
    // m_pass is written by the worker thread alone and needs no m_lock here.
    ZDataStatsCompleteArgs copy = record;
    copy.pass = m_pass;
    m_callback->Invoke(copy);
    m_postedTotal.fetch_add(1);
}

// Each turn runs one pass if there is an input, then picks the next step from the state it left:
// carry out a reset, sleep while idle, go straight on for a continue request, poll an unfinished
// or live input, or go idle. The reset is tested before idle, so a restart also gets through to an
// idle worker. m_lock is held except during passes, questions to the input and deliveries.
void ZDataStatsCalculation::run()
{
    QMutexLocker lock(&m_lock);
    while (!m_stop) {
        if (m_input) {
            // Compared after a failed pass, to see whether a restart was requested while it ran.
            const quint64 requestsBefore = m_requestedPasses;
            lock.unlock();
            const bool counted = Platform::RunReportingAllocationFailure(
                "the statistics of a data set", [this] { RunPass(); });
            lock.relock();
            if (!counted) {
                // The pass ended where its memory ran out: it lets go of its input (a suspend
                // waits for that), its partial sums are set back before any other pass counts,
                // and the worker waits for the next request rather than meeting the same
                // shortage again at once (unless one came while the pass ran).
                m_busy = false;
                m_resetRequested = true;
                m_done.wakeAll();
                if (!m_stop && m_requestedPasses == requestsBefore && !m_continueRequested)
                    m_wake.wait(&m_lock);
                continue;
            }
        }
        // Releases callers waiting in Request or SetSuspended; each way out of a pass leads here
        // with m_busy cleared, apart from the failure branch, which wakes them itself.
        m_done.wakeAll();
        if (m_stop)
            break;
        if (m_resetRequested) {
            // A reset that runs out of memory stays asked for: no pass counts onto sums only half
            // set back, and the next request tries it again.
            if (!Platform::RunReportingAllocationFailure("the statistics of a data set",
                                                         [this] { ResetStateLocked(); })) {
                m_wake.wait(&m_lock);
                continue;
            }
            // Cleared after the reset has succeeded, since TakePassInputs refuses to start a pass
            // while the flag is set.
            m_resetRequested = false;
            continue;
        }
        if (m_idle) {
            // Sleeps without a time limit. A wake that leaves m_idle set costs one more look at
            // the input, which normally finds nothing new, and the loop returns here.
            m_wake.wait(&m_lock);
            continue;
        }
        if (m_continueRequested) {
            m_continueRequested = false;
            continue;
        }
        if (!m_suspended) {
            // The pass could not finish, for example because a read failed or delivered nothing.
            // It is tried again after kPollMs, or sooner on a wake.
            if (!m_passDone) {
                m_wake.wait(&m_lock, kPollMs);
                continue;
            }
            ZData::IDataRead* input = m_input;
            lock.unlock();
            const ZData::IDataInfo* object = input ? input->GetObject() : nullptr;
            const bool live = object && (object->IsCollecting() || object->IsUpdating());
            lock.relock();
            // Points may still arrive without a request, so the worker keeps polling while the
            // input is being filled.
            if (live) {
                m_postedWhileLive = m_postedWhileLive || m_posted;
                m_wake.wait(&m_lock, kPollMs);
                continue;
            }
            // A request made while the lock was open is taken, not dropped by going idle.
            if (m_continueRequested || m_resetRequested)
                continue;
            // A pass that finished while its input was still being filled was announced as
            // unfinished by whoever read it; nothing changes when the filling ends, so it is
            // announced again then. The pass itself remembers that its input was live: by the
            // time this thread looks again the filling may long have ended.
            if (m_postedWhileLive && m_posted) {
                // Cleared before the lock opens, so the settled result is announced once. It
                // repeats m_lastPosted and counts nothing again.
                m_postedWhileLive = false;
                ZDataStatsCompleteArgs settled;
                settled.results = m_lastPosted;
                settled.complete = true;
                settled.percent = 100;
                lock.unlock();
                Platform::RunReportingAllocationFailure("the statistics of a data set",
                                                        [&] { PostResults(settled); });
                lock.relock();
                continue;
            }
        }
        m_continueRequested = false;
        m_idle = true;
    }
}

bool ZDataStatsCalculation::TakePassInputs(PassInputs& inputs)
{
    QMutexLocker lock(&m_lock);
    if (m_busy)
        return false;
    if (m_stop || m_resetRequested || m_suspended) {
        m_passDone = true;
        return false;
    }
    if (!m_input)
        return false;
    // From here on every way out of the pass must clear m_busy, or SetSuspended would wait
    // forever.
    m_busy = true;
    inputs.input = m_input;
    inputs.partner = m_partner;
    inputs.inBundle = m_bundle != nullptr;
    inputs.ownType = m_ownSourceType;
    inputs.otherType = m_otherSourceType;
    inputs.includeFlagged = m_includeFlagged;
    inputs.ownSelection = m_ownSelection;
    inputs.secondSelection = m_secondSelection;
    inputs.otherSelection = m_otherSelection;
    return true;
}

// A time or index input keeps its full range and is filtered by its partner's flags. Other inputs
// are paired point by point for the area, so the range ends with the shorter one: 1200 points
// beside a partner of 1000 gives an end of 1000. Without a partner there is no area, and the
// input's own selection decides.
ZDataStatsCalculation::PassPairing ZDataStatsCalculation::PairPass(const PassInputs& inputs,
                                                                   quint32& end) const
{
    const qint32 type = inputs.ownType;
    const bool otherNatural = inputs.otherType == DataSourceType::TimeMeasurement ||
                              inputs.otherType == DataSourceType::IndexMeasurement;
    PassPairing pairing;
    pairing.selectionActive = inputs.ownSelection;
    ZData::IDataRead* partner = inputs.partner;
    if (partner && partner->GetObject()) {
        if (type == DataSourceType::TimeMeasurement || type == DataSourceType::IndexMeasurement) {
            pairing.readPartner = true;
            pairing.checkPartnerExcluded = true;
            const bool partnerSelection = inputs.secondSelection;
            // A selection on a time input itself does not narrow the count; on an index input
            // either selection does.
            pairing.selectionActive = type == DataSourceType::TimeMeasurement
                                          ? partnerSelection
                                          : inputs.ownSelection || partnerSelection;
            pairing.pairArea = partnerSelection;
        } else {
            end = std::min(end, partner->GetCount());
            pairing.readPartner = true;
            pairing.pairArea = true;
            const bool partnerSelection = !otherNatural && inputs.otherSelection;
            pairing.selectionActive = inputs.ownSelection || partnerSelection;
        }
    }
    return pairing;
}

bool ZDataStatsCalculation::BeginCounting(quint32 end, bool live)
{
    QMutexLocker lock(&m_lock);
    m_passCount = end;
    if (end == ZData::NoIndex) {
        m_stop = true;
        m_busy = false;
        return false;
    }
    // Everything is already counted, say 25000 of 25000. An empty input is not caught here: it
    // goes on to FinishPass, which posts a result for 0 points if none was posted yet.
    if (m_nextIndex != 0 && m_nextIndex == end && !live) {
        m_busy = false;
        m_passDone = true;
        return false;
    }
    return true;
}

// Reads outside the lock, counts each block into a local copy and stores that copy together with
// the new index. A stopped block therefore leaves no trace, and a later pass resumes at
// m_nextIndex. With 25000 points the blocks are 10000, 10000 and 5000.
void ZDataStatsCalculation::RunPass()
{
    PassInputs inputs;
    if (!TakePassInputs(inputs))
        return;
    ZData::IDataRead* input = inputs.input;
    ZData::IDataRead* partner = inputs.partner;
    const auto endPass = [this](bool passDone) {
        QMutexLocker lock(&m_lock);
        m_busy = false;
        if (passDone)
            m_passDone = true;
    };

    const ZData::IDataInfo* object = input->GetObject();
    const bool live = object && (object->IsCollecting() || object->IsUpdating());
    quint32 end = input->GetCount();
    // Without a bundle Request stored 0 as the type, so the input's own measurement is asked
    // before the pairing is chosen.
    if (!inputs.inBundle)
        inputs.ownType = object && object->GetDataMeasurement()
                             ? object->GetDataMeasurement()->GetSourceType()
                             : 0;
    const PassPairing pairing = PairPass(inputs, end);
    if (!BeginCounting(end, live))
        return;

    quint32 remaining = 0;
    {
        QMutexLocker lock(&m_lock);
        // If the range has shrunk below the counted points this wraps around: 900 - 1000 gives
        // 4294967196. The test of first against end then stops the pass before anything is read.
        remaining = end - m_nextIndex;
    }
    QVector<ZDataValue> own;
    QVector<ZDataValue> partners;
    while (remaining != 0) {
        quint32 block = std::min(remaining, kBlockSize);
        quint32 first = 0;
        ZDataStatsAccumulator local;
        {
            QMutexLocker lock(&m_lock);
            first = m_nextIndex;
        }
        if (first >= end || StopsPass()) {
            endPass(true);
            return;
        }
        if (input->GetValues(first, block, own) != ZData::NoError) {
            // The retry counts from the first point, so nothing counted before may stay.
            QMutexLocker lock(&m_lock);
            m_accumulator.Reset();
            m_nextIndex = 0;
            m_counted = 0;
            m_busy = false;
            return;
        }
        // An empty read is no error. The counts stay, and the loop in run tries again from the
        // same point.
        if (block == 0 || own.isEmpty()) {
            endPass(false);
            return;
        }
        quint32 n = std::min(block, quint32(own.size()));
        if (pairing.readPartner) {
            quint32 partnerBlock = n;
            // A failed partner read keeps the earlier blocks, unlike a failed read of the input
            // itself.
            if (partner->GetValues(first, partnerBlock, partners) != ZData::NoError) {
                endPass(false);
                return;
            }
            // The shorter delivery decides, so own and partners stay paired at every index.
            n = std::min(n, std::min(partnerBlock, quint32(partners.size())));
        }
        {
            QMutexLocker lock(&m_lock);
            // FinishPass posts just while this is false, so clearing it lets newly arrived points
            // lead to a new result.
            m_passDone = false;
            local = m_accumulator;
        }
        if (!CountBlock(own, partners, n, inputs, pairing, live, local))
            return;
        m_examinedTotal.fetch_add(n);
        ZDataStatsCompleteArgs partial;
        {
            QMutexLocker lock(&m_lock);
            // Index and sums change under one lock. An index ahead of the sums would lose points;
            // one behind would count them twice.
            m_nextIndex = first + n;
            NormaliseValidFlags(local.results);
            m_accumulator = local;
            m_counted = qint32(local.results[ZDataStatsAccumulator::Count].number);
            partial.results = m_accumulator.results;
        }
        if (live) {
            partial.complete = false;
            // Multiplied in 64 bits, because 50 million points times 100 no longer fits in 32.
            // 20000 of 25000 points gives 80.
            partial.percent = end == 0 ? 0 : qint32(quint64(first + n) * 100 / end);
            PostResults(partial);
        }
        remaining = remaining > n ? remaining - n : 0;
    }
    FinishPass(end, pairing.selectionActive, live);
}

// Returns false without finishing the tally, as the caller then discards local. Points that are
// filtered out still count as examined, because the caller advances by n.
bool ZDataStatsCalculation::CountBlock(const QVector<ZDataValue>& own,
                                       const QVector<ZDataValue>& partners, quint32 n,
                                       const PassInputs& inputs, const PassPairing& pairing,
                                       bool live, ZDataStatsAccumulator& local)
{
    const bool selectionActive = pairing.selectionActive;
    const bool pairArea = pairing.pairArea;
    ZDataStatsAccumulator::Tally tally(local);
    const ZDataValue noPartner;
    for (quint32 i = 0; i < n; ++i) {
        // A request is noticed within a few points; the block's counts are dropped either way.
        if (i % kStopCheckPoints == 0) {
            QMutexLocker lock(&m_lock);
            if (m_stop || m_resetRequested || m_suspended) {
                m_busy = false;
                m_passDone = true;
                return false;
            }
            // Giving up the block lets a new pass start with the current count and selection
            // answers. A live input carries on, or frequent requests while it fills could keep it
            // from completing a block.
            if (m_continueRequested && !live) {
                m_busy = false;
                m_passDone = false;
                return false;
            }
        }
        const ZDataValue& y = own[int(i)];
        const ZDataValue& x = pairing.readPartner ? partners[int(i)] : noPartner;
        if ((y.header & ZDataValue::ExcludedFlag) ||
            (pairing.checkPartnerExcluded && (x.header & ZDataValue::ExcludedFlag)) ||
            (!inputs.includeFlagged && (y.header & ZDataValue::PreviewFlag)) || !y.IsValid())
            continue;
        // When the area is paired, a selected partner point is enough to admit the point.
        if (selectionActive && !(y.header & ZDataValue::SelectedFlag) &&
            !(pairArea && (x.header & ZDataValue::SelectedFlag)))
            continue;
        tally.Add(y.number);
        if (pairArea) {
            if (!selectionActive || (local.previousY.header & ZDataValue::SelectedFlag) ||
                (local.previousX.header & ZDataValue::SelectedFlag))
                local.AddAreaPoint(x, y);
            // Stored even when no area was added. The pair travels with local into m_accumulator,
            // so the first point of the next block joins the last counted one of this block.
            local.previousX = x;
            local.previousY = y;
        }
    }
    // Until this call the block's count, extremes and sums exist in the tally alone.
    tally.Finish();
    return true;
}

void ZDataStatsCalculation::FinishPass(quint32 end, bool selectionActive, bool live)
{
    ZDataStatsCompleteArgs finished;
    {
        QMutexLocker lock(&m_lock);
        // Fails when the result for these points was already posted; finished then stays empty and
        // nothing is sent.
        if (m_nextIndex == end && !m_passDone) {
            if (selectionActive && m_counted == 0) {
                // An active selection that holds no countable point shows no values instead of
                // zeros. The examined entry is set afterwards and stays valid: with 500 points and
                // none counted it reads 500.
                for (ZPhysicalQuantity& entry : m_accumulator.results)
                    entry.SetValidFlag(false);
            }
            ZDataStatsAccumulator::SetEntry(m_accumulator.results, ZDataStatsAccumulator::Examined,
                                            double(m_nextIndex), true);
            finished.results = m_accumulator.results;
            finished.complete = m_passCount == m_nextIndex;
            finished.percent = 100;
            m_passDone = finished.complete;
            m_posted = true;
            m_postedWhileLive = live;
            m_lastPosted = m_accumulator.results;
        }
        // Cleared before posting, so a suspend does not wait for the delivery. The post itself
        // runs without m_lock, which leaves the completion free to call methods that take it.
        m_busy = false;
    }
    if (!finished.results.isEmpty())
        PostResults(finished);
}
