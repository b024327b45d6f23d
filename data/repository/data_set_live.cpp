// Live collection into a data set: the hardware stream's blocks appended under one lock each,
// collections opened and closed by the stream's start and stop, the end limit, and the
// provisional points of manual sampling.
#include "data/repository/data_set.h"

#include "data/repository/data_set_container.h"
#include "data/repository/interval_cache.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDebug>

namespace {

// Slack for comparing stream times with the kept time and the end limit, so that rounding after
// adding the time offset does not turn an equal time into an earlier or later one.
constexpr double kLiveTolerance = 1e-9;

// The stream's points are handed to the storages as consecutive (time, value) doubles.
static_assert(sizeof(Kestrom::DataPoint) == 2 * sizeof(double), "a point is two doubles");

// Null for a null segment, one without an independent storage, or any other storage type, so
// callers use the result as the test for interval storage too.
ZIntervalCache* IntervalStorageOf(const ZDataSegment* segment)
{
    if (!segment || !segment->GetIndependentStorage() ||
        segment->GetIndependentStorage()->GetStorageType() != kIntervalStorage)
        return nullptr;
    return dynamic_cast<ZIntervalCache*>(segment->GetIndependentStorage());
}

// The segment's last data-set index; one before its first index while it is empty.
qint64 LastIndexOf(const ZDataSegment& segment)
{
    // Widened before the subtraction, so an empty segment beginning at 0 gives -1 instead of
    // wrapping.
    return qint64(segment.GetBeginIndex()) + segment.GetCount() - 1;
}

ZDataValue WithoutProvisionalBit(ZDataValue value)
{
    value.header &= ~ZDataValue::PreviewFlag;
    return value;
}

} // namespace

// A null provider leaves the present attachment as it is. The provider must stay alive until it is
// detached, because detaching calls into it.
void ZDataSet::AttachStreamProvider(Kestrom::IDataStreamProvider* provider)
{
    if (!provider)
        return;
    DetachStreamProvider();
    m_streamProvider = provider;
    provider->newData.AddDelegate(this, &ZDataSet::OnNewData);
    provider->streamStarted.AddDelegate(this, &ZDataSet::OnCollectionStarted);
    provider->streamStopped.AddDelegate(this, &ZDataSet::OnCollectionStopped);
}

void ZDataSet::DetachStreamProvider()
{
    if (m_streamProvider) {
        m_streamProvider->newData.RemoveDelegate(this, &ZDataSet::OnNewData);
        m_streamProvider->streamStarted.RemoveDelegate(this, &ZDataSet::OnCollectionStarted);
        m_streamProvider->streamStopped.RemoveDelegate(this, &ZDataSet::OnCollectionStopped);
        m_streamProvider = nullptr;
    }
    // Cleared even when no provider was attached, so a kept time from an earlier stream cannot
    // filter the points of the next one.
    m_lastProvisionalValue.Clear();
    m_lastKeptIndependent.Clear();
}

bool ZDataSet::AnnounceCollected(qint32 first, qint32 last, qint32 kind)
{
    // Marks the change as part of a live collection. The result of Announce is passed on, and
    // OnNewData stops handling its block when it is false.
    ZData::ZDataChangedEventArgs change = Change(first, last, kind);
    change.collecting = true;
    return Announce(change);
}

// The append path ----------------------------------------------------------------------------

const double* ZDataSet::TakePairs(const Kestrom::ZNewDataEventArgs& args, quint32& count,
                                  bool& endReached)
{
    // The offset is used only for comparing; the pairs handed back keep the stream's own times.
    const double offset = GetTimeOffset();
    const bool skipKept = m_lastKeptIndependent.IsValid();
    const double kept = m_lastKeptIndependent.number;
    const auto skipped = [&](const Kestrom::DataPoint& point) {
        // Points at or before the last kept time are dropped, so the stream cannot append behind a
        // point that KeepPoint has placed.
        return skipKept && FuzzyCompare(point.x + offset, kept, kLiveTolerance) <= 0;
    };
    int first = -1;
    int last = -1;
    bool contiguous = true;
    count = 0;
    for (int i = 0; i < args.count; ++i) {
        const Kestrom::DataPoint& point = args.points[i];
        if (skipped(point))
            continue;
        const int c = FuzzyCompare(point.x + offset, m_endLimit, kLiveTolerance);
        // A point past the limit ends the block, while one equal to it is still taken. With kept
        // time 2, limit 5, offset 0 and times 1 to 6, the points 3, 4 and 5 are taken and
        // endReached is set.
        if (c > 0) {
            endReached = true;
            break;
        }
        if (c == 0)
            endReached = true;
        if (first < 0)
            first = i;
        else if (i != last + 1)
            contiguous = false;
        last = i;
        ++count;
    }
    // Null with a zero count is a normal outcome, and endReached may still be set with it.
    if (count == 0)
        return nullptr;
    // In the usual case nothing is copied: the result points into the caller's block and lasts
    // only as long as that block does.
    const double* pairs = &args.points[first].x;
    if (contiguous)
        return pairs;
    // Kept times out of order: the block's pairs are gathered so the segment still takes them
    // in one call.
    m_takenPairs.clear();
    // Needs no check of the limit, since the first pass stopped before any point beyond it. With
    // kept time 2 and times 3, 1, 4 this gathers 3 and 4.
    for (int i = first; i <= last; ++i) {
        if (skipped(args.points[i]))
            continue;
        m_takenPairs.push_back(args.points[i].x);
        m_takenPairs.push_back(args.points[i].y);
    }
    return m_takenPairs.data();
}

void ZDataSet::OnNewData(Kestrom::IDataStreamProvider& provider, Kestrom::ZNewDataEventArgs& args)
{
    Q_UNUSED(provider);
    if (!args.points || args.count <= 0 || !m_current)
        return;
    m_awaitingSample = false;
    bool endReached = false;
    quint32 taken = 0;
    const double* pairs = TakePairs(args, taken, endReached);

    bool setInterval = false;
    if (m_clearOnFirstData) {
        m_clearOnFirstData = false;
        // Done before the lock is taken, since DeleteAll is an operation of the set in its own
        // right. The storage's interval is then set again under the lock, before the append.
        if (IntervalStorageOf(m_current)) {
            DeleteAll();
            setInterval = true;
        }
    }
    const double period = m_owner ? m_owner->GetSamplePeriod() : 0.0;
    const quint32 attributes = m_previewAppend ? ZDataValue::PreviewFlag : 0;
    quint32 code = ZData::NoError;
    qint64 before;
    qint64 after;
    {
        ZDataSetWriteLocker lock(m_lock);
        ZDataSegment* segment = m_current;
        // The announced range comes from the segment's last index before and after the append, not
        // from the number taken, so it also fits an append that stored only part of the block.
        // Going from 14 to 17 announces 15 to 17.
        before = LastIndexOf(*segment);
        if (setInterval && m_owner) {
            if (ZIntervalCache* interval = IntervalStorageOf(segment))
                interval->Reset(period);
        }
        if (taken > 0)
            code = segment->AppendPairs(pairs, pairs + 2 * quint64(taken), taken, 2, attributes);
        after = LastIndexOf(*segment);
    }
    if (code != ZData::NoError) {
        // A failed storage refuses every block until it recovers: one line per failure, not one
        // per block.
        if (!m_appendFailureLogged) {
            m_appendFailureLogged = true;
            qDebug().noquote() << QStringLiteral("ZDataSet: Error appending data block, error = %1.")
                                      .arg(ZData::DescribeDataResult(code));
            ReportStorageFailure(code);
        }
    } else if (taken > 0) {
        // Only a successful append of at least one point re-arms the log; a block that was
        // filtered out entirely says nothing about the storage.
        m_appendFailureLogged = false;
    }
    // Raised after the lock is released. When the announcement returns false, neither the end
    // limit nor the run's clock is handled for this block.
    if (after >= 0 && after >= before + 1 &&
        !AnnounceCollected(qint32(before + 1), qint32(after), ZData::Appended))
        return;
    if (endReached)
        TellEndLimitReached();
    // The run's clock advances with every timed sample, also one past the end limit.
    if (m_owner && GetIndependentVariableType() == kTimeIndependent)
        m_owner->OnSamplesArrived(args.points[args.count - 1].x + GetTimeOffset());
}

// Collections ----------------------------------------------------------------------------------

void ZDataSet::OnCollectionStarted(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args)
{
    Q_UNUSED(root);
    Q_UNUSED(args);
    StartCollecting();
}

void ZDataSet::OnCollectionStopped(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args)
{
    Q_UNUSED(root);
    Q_UNUSED(args);
    StopCollecting();
}

// Empties the current segment for a new collection. The first start also makes a detached spare,
// so that from then on one segment fills in the list while the other waits outside it, and
// StopCollecting swaps the two.
void ZDataSet::StartCollecting()
{
    m_collectionActive = true;
    if (!m_current)
        return;
    // Made before locking: making it reads the set.
    std::unique_ptr<ZDataSegment> spare;
    // Current and pending are the same segment until a spare exists; later starts reuse the pair
    // that the last stop left behind.
    if (m_current == m_pending) {
        spare = CreateSegmentLike(*m_current);
        spare->SetBeginIndex(0);
    }
    const double period = m_owner ? m_owner->GetSamplePeriod() : 0.0;
    {
        ZDataSetWriteLocker lock(m_lock);
        if (spare) {
            m_detachedPending = std::move(spare);
            m_pending = m_detachedPending.get();
        }
        ZIntervalCache* interval = IntervalStorageOf(m_current);
        if (interval && m_owner && interval->GetInterval() != period)
            interval->Reset(period);
        // The segment is emptied right here, so the first block must not clear the whole set
        // again.
        m_clearOnFirstData = false;
        m_appendFailureLogged = false;
        m_current->Clear();
        m_current->SetCollectionNumber(++m_collectionCounter);
    }
    if (CollectionStarted.Count() > 0)
        CollectionStarted.Raise(this);
}

void ZDataSet::StopCollecting()
{
    m_collectionActive = false;
    // Swaps only when a detached segment stands beside the current one. The filled segment leaves
    // the list and becomes pending, and the one that was waiting takes its place as current, to be
    // emptied by the next start.
    if (m_current != m_pending && m_detachedPending && m_pending == m_detachedPending.get()) {
        ZDataSetWriteLocker lock(m_lock);
        // Must come before the push, because LastSegment would otherwise give the newly added
        // segment.
        std::unique_ptr<ZDataSegment> filled = TakeSegmentLocked(LastSegment());
        m_segments.push_back(std::move(m_detachedPending));
        m_detachedPending = std::move(filled);
        m_pending = m_detachedPending.get();
        m_current = LastSegment();
        RenumberSegmentsLocked();
    }
    if (CollectionStopped.Count() > 0)
        CollectionStopped.Raise(this);
}

// Ends the two-segment arrangement, leaving one listed segment that is both current and pending.
// Normally that is the detached one holding the last finished collection; whatever a later,
// unfinished collection put in the listed segment is dropped.
void ZDataSet::CloseCurrentSegment()
{
    // The run is over: no collection goes on in this set, whether or not its stop was heard.
    m_collectionActive = false;
    if (m_current == m_pending || !m_detachedPending || m_pending != m_detachedPending.get())
        return;
    std::unique_ptr<ZDataSegment> spare;
    {
        ZDataSetWriteLocker lock(m_lock);
        ZDataSegment* listed = LastSegment();
        if (m_detachedPending->GetCount() == 0 && listed->GetCount() > 0) {
            // No finished collection is held, only the unused spare (the stream was let go
            // before it announced its stop): the points that came in are the run's data.
            spare = std::move(m_detachedPending);
            m_current = m_pending = listed;
        } else {
            spare = TakeSegmentLocked(listed);
            m_segments.push_back(std::move(m_detachedPending));
            m_current = m_pending = LastSegment();
        }
        RenumberSegmentsLocked();
    }
    // Destroyed outside the lock: its Released event may reach other segments.
    spare.reset();
}

// Manual sampling and the pre-start wait ----------------------------------------------------

quint32 ZDataSet::KeepPoint(quint32 index, const ZDataValue& x)
{
    ZDataValue value;
    ZDataValue keptX = WithoutProvisionalBit(x);
    qint32 d0 = -1;
    qint32 d1 = -1;
    quint32 code;
    {
        ZDataSetWriteLocker lock(m_lock);
        const quint32 count = FullCountLocked();
        if (count == 0)
            return ZData::InvalidIndex;
        code = FindSegmentLocked(qint64(count) - 1)->GetValueAt(count - 1, value);
        if (code != ZData::NoError)
            return code;
        // If the last value is not provisional, the reading remembered from the previous keep is
        // used.
        if (!(value.header & ZDataValue::PreviewFlag))
            value = m_lastProvisionalValue;
        LastSegment()->DiscardPending(d0, d1);
        value = WithoutProvisionalBit(value);
        // From here on TakePairs skips stream points up to this time.
        m_lastKeptIndependent = keptX;
        // Looked up after the discard, which may have removed the index: a segment that still
        // covers it has the value overwritten, otherwise the value is inserted into the last
        // segment.
        if (ZDataSegment* holder = FindSegmentLocked(index))
            code = holder->SetValue(index, keptX, value);
        else
            code = LastSegment()->InsertValue(index, keptX, value);
    }
    if (code != ZData::NoError)
        return code;
    m_lastProvisionalValue = value;
    m_lastProvisionalValue.header |= ZDataValue::PreviewFlag;
    // Covers both the discarded points and the kept one: a discard of 5 to 7 with index 3
    // announces 3 to 7, and no discard announces the index alone.
    const qint32 first = d0 < 0 ? qint32(index) : std::min(d0, qint32(index));
    const qint32 last = d1 < 0 ? qint32(index) : std::max(d1, qint32(index));
    AnnounceCollected(first, last, ZData::Modified);
    return ZData::NoError;
}

// Drops what is still provisional along with the kept time, so later stream points are no longer
// filtered. The deletion is announced once the lock is free, and only if points were discarded.
void ZDataSet::StopUpdateTimer()
{
    qint32 d0 = -1;
    qint32 d1 = -1;
    {
        ZDataSetWriteLocker lock(m_lock);
        if (m_updateTimer)
            m_updateTimer->Stop();
        m_pendingTrim.reset();
        m_lastKeptIndependent.Clear();
        if (ZDataSegment* last = LastSegment())
            last->DiscardPending(d0, d1);
    }
    if (d0 >= 0 && d1 >= 0)
        AnnounceCollected(d0, d1, ZData::Deleted);
}

// Commits the last segment's pending points and announces the range whose preview attribute
// changed. With nothing to commit, a finishing run still gets an announcement, with -1 for both
// ends.
void ZDataSet::RaisePendingDataChanged()
{
    qint32 c0 = -1;
    qint32 c1 = -1;
    {
        ZDataSetWriteLocker lock(m_lock);
        if (ZDataSegment* last = LastSegment())
            last->CommitPending(c0, c1);
    }
    if (c0 >= 0 && c1 >= 0)
        AnnounceCollected(c0, c1, ZData::Attribute_Preview);
    else if (m_owner && m_owner->IsFinishingRun())
        AnnounceCollected(-1, -1, ZData::Attribute_Preview);
}
