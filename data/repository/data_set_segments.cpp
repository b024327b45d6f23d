// The data set's segment list: counting and finding segments (lock held), adding, replacing
// and removing them.
#include "data/repository/data_set.h"

#include "data/repository/data_cache.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_set_container.h"
#include "data/repository/interval_cache.h"
#include "data/repository/replay_control.h"
#include "data/repository/run_parameters.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_symbol.h"
#include "foundation/text_value.h"

#include <QDebug>
#include <QDomDocument>

#include <algorithm>
#include <cmath>
#include <limits>

// Keeps the ordered list of segments and the indexes their points have in the whole set, where a
// segment begins after the counts of those before it. The raw pointers m_current and m_pending
// name the segments live appends go to, so code that drops or swaps a segment must repoint them
// before it gives up the lock. Methods ending in Locked take no lock and rely on the caller
// holding m_lock, as do FirstSegment and LastSegment, which return null for an empty list. Changes
// to counts or to the list are followed by a renumbering or by setting the begin index of the new
// segment.
ZDataSegment* ZDataSet::FirstSegment() const
{
    return m_segments.empty() ? nullptr : m_segments.front().get();
}

ZDataSegment* ZDataSet::LastSegment() const
{
    return m_segments.empty() ? nullptr : m_segments.back().get();
}

// The sum runs in 64 bits and is capped one below NoIndex, so a count cannot wrap around or be
// taken for that marker.
quint32 ZDataSet::FullCountLocked() const
{
    quint64 total = 0;
    for (const auto& segment : m_segments)
        total += segment->GetCount();
    return quint32(std::min<quint64>(total, ZData::NoIndex - 1));
}

// The replay limit applies only when full is false. An empty list answers 0 before the limit is
// looked at.
quint32 ZDataSet::CountLocked(bool full) const
{
    if (m_segments.empty())
        return 0;
    if (!full && IsReplayLimited())
        return m_replayCount;
    return FullCountLocked();
}

quint32 ZDataSet::CommittedCountLocked() const
{
    if (IsReplayLimited())
        return m_replayCount;
    return CommittedFullCountLocked();
}

// Stops at the first segment with nothing committed, so points behind it do not count: committed
// counts of 100, 0 and 50 give 100, not 150.
quint32 ZDataSet::CommittedFullCountLocked() const
{
    quint64 total = 0;
    for (const auto& segment : m_segments) {
        const quint32 committed = segment->GetCommittedCount();
        if (committed == 0)
            break;
        total += committed;
    }
    return quint32(std::min<quint64>(total, ZData::NoIndex - 1));
}

// Walks the list from the front and returns a pointer the list still owns. A negative index, or
// one no segment holds, gives null.
ZDataSegment* ZDataSet::FindSegmentLocked(qint64 index) const
{
    if (index < 0)
        return nullptr;
    for (const auto& segment : m_segments) {
        if (segment->Holds(index))
            return segment.get();
    }
    return nullptr;
}

// Collection starts at the segment that holds first and ends at the one that holds last. If last
// lies behind the data, it runs to the end of the list; if no segment holds first, out stays
// empty. Empty segments in between are collected too, so callers clip the range for each segment.
void ZDataSet::CollectSegmentsLocked(qint64 first, qint64 last, QList<ZDataSegment*>& out) const
{
    out.clear();
    if (last < first || last < 0)
        return;
    bool inside = false;
    for (const auto& segment : m_segments) {
        if (!inside) {
            if (!segment->Holds(first))
                continue;
            inside = true;
        }
        out.append(segment.get());
        // Tested in the same pass as first, because one segment may hold both ends.
        if (segment->Holds(last))
            break;
    }
}

// Segment list ---------------------------------------------------------------------------------

int ZDataSet::GetSegmentCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return int(m_segments.size());
}

ZDataSegment* ZDataSet::GetSegment(int position) const
{
    ZDataSetReadLocker lock(m_lock);
    if (position < 0 || position >= int(m_segments.size()))
        return nullptr;
    return m_segments[size_t(position)].get();
}

// Counts of 10, 0 and 5 give the begin indexes 0, 10 and 10.
void ZDataSet::RenumberSegmentsLocked()
{
    // An empty segment passes its begin index on, so the points after it keep their indexes.
    qint64 begin = 0;
    for (const auto& segment : m_segments) {
        segment->SetBeginIndex(qint32(begin));
        begin += segment->GetCount();
    }
}

// Hands ownership to the caller, or returns null when the segment is not listed. It neither
// renumbers the rest nor touches m_current and m_pending, so the caller has to do both.
std::unique_ptr<ZDataSegment> ZDataSet::TakeSegmentLocked(ZDataSegment* segment)
{
    auto it = std::find_if(m_segments.begin(), m_segments.end(),
                           [segment](const auto& s) { return s.get() == segment; });
    if (it == m_segments.end())
        return nullptr;
    // Moved out first, since erasing an owning entry would destroy the segment.
    std::unique_ptr<ZDataSegment> taken = std::move(*it);
    m_segments.erase(it);
    return taken;
}

// Leaves at least one segment in the list, even an empty one.
void ZDataSet::RemoveEmptySegmentsLocked()
{
    // The segments live appends go to stay listed even when empty: dropping them would leave
    // collection writing where no read can see.
    for (size_t k = 0; k < m_segments.size() && m_segments.size() > 1;) {
        ZDataSegment* s = m_segments[k].get();
        // After an erase the next segment slides into slot k, so k advances only when a segment is
        // kept.
        if (s->GetCount() == 0 && s != m_current && s != m_pending)
            m_segments.erase(m_segments.begin() + std::ptrdiff_t(k));
        else
            ++k;
    }
    // Runs even when nothing was erased: DeleteRange relies on it to shift later segments down
    // after points have gone.
    RenumberSegmentsLocked();
}

// m_pending may point at the detached segment, so it is moved to m_current before that segment is
// destroyed.
void ZDataSet::DestroyDetachedPendingLocked()
{
    if (m_detachedPending) {
        if (m_pending == m_detachedPending.get())
            m_pending = m_current;
        m_detachedPending.reset();
    }
}

void ZDataSet::ResetSegmentsLocked()
{
    if (m_segments.empty())
        return;
    while (m_segments.size() > 1) {
        // Taking the last but one each time keeps the final segment alive: A, B, C loses B, then
        // A, and C is cleared and reused.
        std::unique_ptr<ZDataSegment> doomed = std::move(m_segments[m_segments.size() - 2]);
        m_segments.erase(m_segments.end() - 2);
        doomed.reset();
    }
    ZDataSegment* last = LastSegment();
    last->Clear();
    DestroyDetachedPendingLocked();
    // Set only after the erasures, as either pointer may have named a segment that is now gone.
    m_current = m_pending = last;
    last->SetBeginIndex(0);
    m_dataHasBeenDeleted = false;
}

void ZDataSet::RemoveEmptyTrailingSegmentsLocked()
{
    // Noted before segments are dropped, because afterwards it could not be told whether the two
    // pointers were meant to move together.
    const bool same = m_current == m_pending;
    while (m_segments.size() > 1 && LastSegment()->GetCount() == 0) {
        // Null marks a pending segment that is about to be destroyed; it falls back to the new
        // last segment below. A pending segment elsewhere keeps its place unless it was also the
        // current one.
        if (m_pending == LastSegment())
            m_pending = nullptr;
        m_segments.pop_back();
    }
    m_current = LastSegment();
    if (same || !m_pending)
        m_pending = m_current;
}

void ZDataSet::RemoveEmptyTrailingSegments()
{
    ZDataSetWriteLocker lock(m_lock);
    RemoveEmptyTrailingSegmentsLocked();
}

void ZDataSet::AppendSegment(std::unique_ptr<IDataStorage> dependent,
                             std::unique_ptr<IDataStorage> independent)
{
    std::unique_ptr<ZDataSegment> segment =
        NewSegment(std::move(dependent), std::move(independent));
    ZDataSetWriteLocker lock(m_lock);
    // Uses the full count, not the replay-limited one, so the new indexes follow all stored
    // points.
    segment->SetBeginIndex(qint32(FullCountLocked()));
    DestroyDetachedPendingLocked();
    // The address is taken before the move into the list, which passes on ownership but leaves the
    // segment where it is.
    m_current = m_pending = segment.get();
    m_segments.push_back(std::move(segment));
}

// Needs both storages and does nothing if one is missing. With an empty list it simply adds the
// segment.
void ZDataSet::ReplaceLastSegment(std::unique_ptr<IDataStorage> dependent,
                                  std::unique_ptr<IDataStorage> independent)
{
    if (!dependent || !independent)
        return;
    std::unique_ptr<ZDataSegment> fresh = NewSegment(std::move(dependent), std::move(independent));
    // Declared outside the locked block so that the old segment outlives it and is destroyed
    // without the lock.
    std::unique_ptr<ZDataSegment> old;
    qint64 oldBegin = 0, oldEnd = -1, newBegin = 0, newEnd = -1;
    quint32 oldCount = 0, newCount = 0;
    {
        ZDataSetWriteLocker lock(m_lock);
        const bool same = m_current == m_pending;
        if (ZDataSegment* last = LastSegment()) {
            oldBegin = last->GetBeginIndex();
            oldEnd = last->GetEndIndex();
            oldCount = last->GetCount();
            old = TakeSegmentLocked(last);
        }
        // The old segment is already out of the list, so this count is the index at which the new
        // one begins.
        newBegin = FullCountLocked();
        fresh->SetBeginIndex(qint32(newBegin));
        newCount = fresh->GetCount();
        newEnd = fresh->GetEndIndex();
        m_current = fresh.get();
        if (same)
            m_pending = m_current;
        m_segments.push_back(std::move(fresh));
    }
    old.reset();
    qint32 kind = ZData::Undefined;
    if (oldCount > 0 && newCount > 0)
        kind = ZData::Modified;
    else if (newCount > 0)
        kind = ZData::Appended;
    else if (oldCount > 0)
        kind = ZData::Deleted;
    if (kind == ZData::Undefined)
        return;
    // Covers the old and the new extent: 10..14 replaced by 10..12 is announced as 10..14.
    ZData::ZDataChangedEventArgs change =
        Change(std::min(oldBegin, newBegin), std::max(oldEnd, newEnd), kind);
    change.collecting = GetSamplingMode() != 0;
    Announce(change);
}

// Swaps evenly spaced columns for data caches where a copy can be made. The result is the number
// of segments, not of conversions.
int ZDataSet::ConvertIntervalStorages()
{
    ZDataSetWriteLocker lock(m_lock);
    for (const auto& segment : m_segments) {
        for (Side side : {Side::Independent, Side::Dependent}) {
            IDataStorage* storage = side == Side::Dependent ? segment->GetDependentStorage()
                                                            : segment->GetIndependentStorage();
            // A side without storage gives null here too, and is skipped like any other kind.
            auto* interval = dynamic_cast<ZIntervalCache*>(storage);
            if (!interval)
                continue;
            std::unique_ptr<IDataStorage> copy = interval->ToDataCache();
            if (!copy)
                continue;
            if (side == Side::Dependent)
                segment->SetDependentStorage(std::move(copy));
            else
                segment->SetIndependentStorage(std::move(copy));
        }
    }
    return int(m_segments.size());
}

std::unique_ptr<ZDataSegment>
ZDataSet::CreateSegment(std::unique_ptr<IDataStorage> dependent,
                        std::unique_ptr<IDataStorage> independent) const
{
    // The segment is numbered as if it were appended but is not listed; the caller owns it.
    auto segment = std::make_unique<ZDataSegment>(std::move(dependent), std::move(independent),
                                                  const_cast<ZDataSet*>(this));
    ZDataSetReadLocker lock(m_lock);
    segment->SetBeginIndex(qint32(FullCountLocked()));
    return segment;
}

std::unique_ptr<ZDataSegment> ZDataSet::CreateSegmentLike(const ZDataSegment& model) const
{
    const double period = m_owner ? m_owner->GetSamplePeriod() : 0.0;
    const IDataStorage* dependent = model.GetDependentStorage();
    const IDataStorage* independent = model.GetIndependentStorage();
    std::unique_ptr<IDataStorage> newIndependent;
    // A grid whose spacing differs from the owner's present sample period is not repeated: the new
    // one takes the present period and only the tolerance of the model.
    if (independent && independent->GetStorageType() == kIntervalStorage && m_owner &&
        independent->GetInterval() != period) {
        newIndependent = ZStorageFactory::CreateIntervalCache(period);
        newIndependent->SetTolerance(independent->GetTolerance());
    } else if (independent) {
        newIndependent = ZStorageFactory::CreateStorageLike(*independent);
    }
    return CreateSegment(dependent ? ZStorageFactory::CreateStorageLike(*dependent) : nullptr,
                         std::move(newIndependent));
}

quint32 ZDataSet::GetPendingSegmentCount() const
{
    ZDataSetReadLocker lock(m_lock);
    if (IsReplayLimited())
        return m_replayCount;
    // The end index counts from the start of the set: a pending segment at 100 with 20 points ends
    // at 119 and gives 120.
    return m_pending ? quint32(qint64(m_pending->GetEndIndex()) + 1) : 0;
}

// Does nothing for a segment that is not listed. If it was the current one, the last remaining
// segment takes over, and m_pending follows only if both were the same before.
void ZDataSet::SegmentReleased(ZDataSegment* segment)
{
    std::unique_ptr<ZDataSegment> doomed;
    {
        ZDataSetWriteLocker lock(m_lock);
        const bool same = m_current == m_pending;
        doomed = TakeSegmentLocked(segment);
        if (!doomed)
            return;
        if (m_current == segment) {
            m_current = LastSegment();
            if (same)
                m_pending = m_current;
        }
        RenumberSegmentsLocked();
    }
    // Destroyed outside the lock: its own Released event may reach other segments.
    doomed.reset();
}
