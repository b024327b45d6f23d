// Deleting blocks so that the deletion can be undone, excluding and including points, value
// offsets, and the records that carry them over a recalculation.
#include "data/repository/data_set.h"

#include "data/repository/data_set_container.h"
#include "data/repository/storage_copy.h"
#include "data/repository/storage_factory.h"
#include "foundation/text_value.h"
#include "foundation/uid_manager.h"

#include <QDebug>

#include <algorithm>

namespace {

// Edits a data set under its write lock and keeps a record of what was changed at the end of
// m_transactions, so that the list runs from the oldest edit to the newest. Deletions and
// exclusions are undone from the end of that list only, because the indexes in a record hold for
// the state its edit found. Changes are announced after the lock is given up. For a recalculation,
// TakeTransactions moves the records into a holder and ReapplyTransactions puts them back and
// repeats the edits in order without recording them again.
constexpr quint32 kCopyChunk = 1000000;

void LogDataResult(const QString& text, quint32 code)
{
    // Chained arg calls fill the lowest numbered placeholder first, so the text must have %1 for
    // the name and %2 for the code.
    qDebug().noquote() << text.arg(ZData::DataResultName(code)).arg(code);
}

// The data-set indexes of first .. last that the segment holds; false when it holds none.
bool SpanHeldBy(const ZDataSegment& segment, quint32 first, quint32 last, qint64& from, qint64& to)
{
    if (segment.GetCount() == 0 || segment.GetBeginIndex() < 0)
        return false;
    // Clips the request to the segment: 15..30 against a segment of 10..19 gives 15..19.
    from = std::max<qint64>(first, segment.GetBeginIndex());
    to = std::min<qint64>(last, segment.GetEndIndex());
    return from <= to;
}

} // namespace

// Deleting blocks --------------------------------------------------------------------------------

quint32 ZDataSet::KeepDeletedSide(IDataStorage* storage, ZStoredStorage& copy, quint32 position,
                                  quint32 n, quint32 dependentCount, bool recording) const
{
    // A side without storage has nothing to keep, which counts as success.
    if (!storage) {
        copy.storageType = ZStoredStorage::kNothingKept;
        return ZData::NoError;
    }
    const int type = storage->GetStorageType();
    switch (type) {
    case kDataStorage:
    case kTextStorage:
        // Without recording, the switch only tells whether this kind of storage permits a
        // recoverable deletion; no values are copied.
        if (recording) {
            const bool texts = type == kTextStorage;
            std::unique_ptr<IDataStorage> kept = ZStorageFactory::CreateValueCache(
                texts ? ZStorageFactory::kTexts : ZStorageFactory::kNumbers, n + 10,
                storage->GetTolerance());
            const quint32 code = texts ? AppendReadTexts(*storage, position, n, *kept)
                                       : AppendStoredValues(*storage, position, n, *kept);
            if (code != ZData::NoError)
                return code;
            // The record is filled in only once the values have been copied, so a failed read
            // leaves it untouched.
            copy.storageType = type;
            copy.storage = std::move(kept);
        }
        return ZData::NoError;
    case kIntervalStorage:
        if (recording) {
            // The whole grid is cloned, not just the deleted block; undoing swaps it back in as
            // one piece.
            copy.storage = storage->Clone();
            if (!copy.storage)
                return ZData::FileSystemError;
            copy.storageType = kIntervalStorage;
        }
        return ZData::NoError;
    case kIndexStorage:
        if (recording) {
            copy.storageType = kIndexStorage;
            // Index values need no copy, since the point count from before the deletion is enough
            // to restore them.
            copy.cacheDataCount = dependentCount;
        }
        return ZData::NoError;
    // These kinds refuse a recoverable deletion. DeleteRange asks only when recoverable is set, so
    // a plain deletion does not meet this refusal.
    case kEvaluationStorage:
    case kReferenceStorage:
        return ZData::InvalidOperation;
    default:
        copy.storageType = ZStoredStorage::kNothingKept;
        return ZData::NoError;
    }
}

// Fails with InvalidIndex for a reversed range, for the NoIndex marker at either end and when no
// segment holds first. A last index behind the data is accepted and clipped later by the callers.
quint32 ZDataSet::CollectEditedSegmentsLocked(quint32 first, quint32 last,
                                              QList<ZDataSegment*>& segments) const
{
    if (first == ZData::NoIndex || last == ZData::NoIndex || last < first)
        return ZData::InvalidIndex;
    CollectSegmentsLocked(first, last, segments);
    return segments.isEmpty() ? ZData::InvalidIndex : ZData::NoError;
}

quint32 ZDataSet::DeleteRange(QUuid& transactionId, quint32 first, quint32 last, bool recoverable)
{
    return DeleteRange(transactionId, first, last, recoverable, false);
}

// Only a block that starts and ends in one segment gets a record. A block over several segments is
// deleted without one and leaves transactionId as the caller passed it.
quint32 ZDataSet::DeleteRange(QUuid& transactionId, quint32 first, quint32 last, bool recoverable,
                              bool replaying)
{
    qint64 end = -1;
    {
        ZDataSetWriteLocker lock(m_lock);
        QList<ZDataSegment*> segments;
        if (const quint32 code = CollectEditedSegmentsLocked(first, last, segments))
            return code;
        if (segments.size() == 1) {
            ZDataSegment& s = *segments.front();
            const int dependentKind =
                s.GetDependentStorage() ? s.GetDependentStorage()->GetStorageType() : -1;
            // Reports success without deleting or announcing anything for these two kinds of
            // dependent storage.
            if (dependentKind == kModelRangeStorage || dependentKind == kEvaluationStorage)
                return ZData::NoError;
            // Clipped to the segment, so the record counts only points that exist: 95..200 in a
            // segment ending at 99 removes and records 5.
            end = std::min<qint64>(last, s.GetEndIndex());
            const quint32 n = quint32(end - first + 1);
            // Storages count from the start of their segment: index 120 in a segment that begins
            // at 100 is position 20.
            const quint32 position = quint32(qint64(first) - s.GetBeginIndex());
            std::unique_ptr<ZDataSetTransaction> transaction;
            // A replayed deletion has its record in the list already, so a second one must not be
            // added.
            const bool recording = recoverable && !replaying;
            if (recording) {
                transaction = std::make_unique<ZDataSetTransaction>();
                transaction->type = ZDataSetTransaction::Deletion;
                transaction->id = ZExperimentUIDManager::Instance().CreateUid();
                transaction->deletion = std::make_unique<ZDeletionTransaction>();
                transaction->deletion->restoreIndex = first;
                transaction->deletion->restoreCount = n;
            }
            quint32 code = ZData::NoError;
            // Both sides are checked, and copied if need be, before any point is deleted, so a
            // refusal by either side leaves the points in place.
            for (Side side : {Side::Independent, Side::Dependent}) {
                IDataStorage* storage =
                    side == Side::Dependent ? s.GetDependentStorage() : s.GetIndependentStorage();
                if (recoverable) {
                    // Takes the place of the record during a replay, when KeepDeletedSide only
                    // checks.
                    ZStoredStorage scratch;
                    ZStoredStorage& copy = !recording ? scratch
                                           : side == Side::Dependent
                                               ? transaction->deletion->dependentCopy
                                               : transaction->deletion->independentCopy;
                    code = KeepDeletedSide(storage, copy, position, n, s.GetCount(), recording);
                }
                // A grid can lose only its head or its tail; a gap needs explicit values.
                const quint32 lastPosition = quint32(end - s.GetBeginIndex());
                // Applies to a block strictly inside the grid. Of 10 points, 3..5 needs the
                // replacement, while 3..9 reaches the end and does not. The copy above comes
                // first, so the record holds the grid rather than what replaces it.
                if (code == ZData::NoError && storage &&
                    storage->GetStorageType() == kIntervalStorage && position != 0 &&
                    quint64(lastPosition) + 1 < storage->GetCount() &&
                    !ReplaceIntervalStorage(s, side, position))
                    code = ZData::FileSystemError;
                if (code != ZData::NoError)
                    break;
            }
            if (code == ZData::NoError)
                code = s.DeleteRange(first, quint32(end));
            if (code != ZData::NoError) {
                LogDataResult(
                    QStringLiteral("ZDataSet: Error deleting data block, error = %1(%2)."), code);
                return code;
            }
            // The record joins the list only after the deletion has worked, so an undo cannot
            // bring back points that are still there.
            if (recording) {
                transactionId = transaction->id;
                m_transactions.push_back(std::move(transaction));
            } else if (recoverable) {
                transactionId = QUuid();
            }
        } else {
            quint32 code = ZData::NoError;
            for (ZDataSegment* s : segments) {
                qint64 from, to;
                // Collected segments may be empty, and the first and last are often covered only
                // in part.
                if (!SpanHeldBy(*s, first, last, from, to))
                    continue;
                // Renumbering waits until the loop is over, so first and last keep their meaning
                // from one segment to the next.
                code = s->DeleteRange(quint32(from), quint32(to));
                if (code != ZData::NoError)
                    break;
                end = std::max(end, to);
            }
            if (code != ZData::NoError) {
                // Segments before the failing one may have lost points already, so the list is put
                // in order before leaving.
                RemoveEmptySegmentsLocked();
                return code;
            }
        }
        RemoveEmptySegmentsLocked();
        m_dataHasBeenDeleted = true;
    }
    // Runs after the locked block has ended, with the new counts in place.
    UpdateReplayLimit();
    ZData::ZDataChangedEventArgs change = Change(first, end, ZData::Deleted);
    Announce(change);
    return ZData::NoError;
}

// Undoing a deletion ------------------------------------------------------------------------------

namespace {

// What one restored side changed, so that a failure on the other side can be taken back.
struct RestoredSide {
    // UndoRestoredSide picks its way back by this kind; None means the side was not touched.
    enum Kind { None, Inserted, Replaced, Recounted } kind = None;
    quint32 position = 0;
    quint32 count = 0;
    std::unique_ptr<IDataStorage> previous; // the storage a kept grid replaced
    quint32 previousCount = 0;
};

// Puts one side's kept copy back into the segment: its values inserted at position, its grid
// swapped in, or its point count restored; restored records what changed. A data result code.
quint32 RestoreSideFromCopy(ZDataSegment& segment, bool dependent, ZStoredStorage& copy,
                            quint32 position, RestoredSide& restored)
{
    IDataStorage* storage =
        dependent ? segment.GetDependentStorage() : segment.GetIndependentStorage();
    quint32 code = ZData::NoError;
    switch (copy.storageType) {
    case kDataStorage:
    case kTextStorage: {
        if (!storage || !copy.storage) {
            code = ZData::UnitializedStorage;
            break;
        }
        const bool texts = copy.storageType == kTextStorage;
        const quint32 total = copy.storage->GetCount();
        // Set before the first insertion, so that a failure halfway still leads to the removal of
        // the chunks already in.
        restored.kind = RestoredSide::Inserted;
        restored.position = position;
        for (quint32 at = 0; at < total && code == ZData::NoError;) {
            // Limits what is held in memory at once: 2,500,000 values go in as 1,000,000,
            // 1,000,000 and 500,000.
            quint32 n = std::min(kCopyChunk, total - at);
            if (texts) {
                QVector<ZTextValue> chunk;
                code = copy.storage->GetTexts(at, n, chunk);
                if (code == ZData::NoError && n > 0)
                    code = storage->InsertTexts(position + at, chunk);
            } else {
                QVector<ZDataValue> chunk;
                code = copy.storage->GetValues(at, n, chunk);
                if (code == ZData::NoError && n > 0)
                    code = storage->InsertValues(position + at, chunk);
            }
            // n was at least 1 before the read, so 0 means that nothing was delivered. Going on
            // would leave at unchanged and the loop would not end.
            if (code == ZData::NoError && n == 0)
                code = ZData::InvalidIndex;
            if (code == ZData::NoError) {
                // Counts only chunks that were inserted, which is the length UndoRestoredSide
                // removes again.
                restored.count += n;
                at += n;
            }
        }
        break;
    }
    case kIntervalStorage: {
        if (!copy.storage) {
            code = ZData::UnitializedStorage;
            break;
        }
        // The segment takes the kept grid; the record keeps the storage it replaced
        // until the whole undo has worked.
        std::unique_ptr<IDataStorage> grid = copy.storage->Clone();
        if (!grid) {
            code = ZData::FileSystemError;
            break;
        }
        restored.kind = RestoredSide::Replaced;
        restored.previous = dependent ? segment.ExchangeDependentStorage(std::move(grid))
                                      : segment.ExchangeIndependentStorage(std::move(grid));
        break;
    }
    case kIndexStorage:
        if (!storage) {
            code = ZData::UnitializedStorage;
            break;
        }
        restored.kind = RestoredSide::Recounted;
        // Read before the count changes, as UndoRestoredSide needs the old one.
        restored.previousCount = storage->GetCount();
        // The record keeps the number of points; the last of them is one below it.
        code = storage->SetLastValue(ZDataValue(double(copy.cacheDataCount) - 1.0), false);
        break;
    // Nothing was kept for this side, so there is nothing to put back and the result is success.
    default:
        break;
    }
    return code;
}

// Takes back what RestoreSideFromCopy changed on one side.
void UndoRestoredSide(ZDataSegment& segment, bool dependent, RestoredSide& restored)
{
    IDataStorage* storage =
        dependent ? segment.GetDependentStorage() : segment.GetIndependentStorage();
    switch (restored.kind) {
    case RestoredSide::Inserted:
        // The end is inclusive: 5 values at position 20 are removed as 20..24. With a count of 0
        // the end would fall before the start, hence the test.
        if (storage && restored.count > 0)
            storage->DeleteRange(restored.position, restored.position + restored.count - 1);
        break;
    case RestoredSide::Replaced:
        // Puts the earlier storage back; the grid handed out in exchange is not kept.
        if (dependent)
            segment.ExchangeDependentStorage(std::move(restored.previous));
        else
            segment.ExchangeIndependentStorage(std::move(restored.previous));
        break;
    case RestoredSide::Recounted:
        if (storage)
            storage->SetCount(restored.previousCount);
        break;
    case RestoredSide::None:
        break;
    }
}

} // namespace

// Undoes only the newest edit, and only if it is a deletion with this id; otherwise nothing
// changes and the result is TransactionIDNotFound.
quint32 ZDataSet::RecoverDeletion(const QUuid& transactionId)
{
    ZDataSetWriteLocker lock(m_lock);
    {
        if (m_transactions.empty() ||
            m_transactions.back()->type != ZDataSetTransaction::Deletion ||
            m_transactions.back()->id != transactionId || !m_transactions.back()->deletion)
            return ZData::TransactionIDNotFound;
        // The record leaves the list but stays alive here, so that it can be put back if the undo
        // fails.
        std::unique_ptr<ZDataSetTransaction> transaction = std::move(m_transactions.back());
        m_transactions.pop_back();
        ZDeletionTransaction& deletion = *transaction->deletion;
        ZDataSegment* segment = LastSegment();
        quint32 code = ZData::NoError;
        // The index just behind the last point is allowed, as a block cut from the tail goes back
        // there: with begin 100 and 50 points, 100..150 is accepted.
        if (!segment || segment->GetBeginIndex() < 0 ||
            qint64(deletion.restoreIndex) < segment->GetBeginIndex() ||
            qint64(deletion.restoreIndex) > qint64(segment->GetBeginIndex()) + segment->GetCount())
            code = ZData::InvalidIndex;
        const quint32 position =
            code == ZData::NoError
                ? quint32(qint64(deletion.restoreIndex) - segment->GetBeginIndex())
                : 0;
        // Slot 0 is the independent side and slot 1 the dependent one, in step with copies.
        RestoredSide done[2];
        ZStoredStorage* copies[2] = {&deletion.independentCopy, &deletion.dependentCopy};
        for (int k = 0; k < 2 && code == ZData::NoError; ++k)
            code = RestoreSideFromCopy(*segment, k == 1, *copies[k], position, done[k]);
        if (code != ZData::NoError) {
            // Nothing of the undo stays, and the deleted block stays recoverable.
            for (int k = 1; k >= 0 && segment; --k)
                UndoRestoredSide(*segment, k == 1, done[k]);
            m_transactions.push_back(std::move(transaction));
            lock.Unlock();
            LogDataResult(QStringLiteral("ZDataSet: Error recovering deleted data block, error = "
                                         "%1(%2)"),
                          code);
            return code;
        }
        // The deletion may have dropped trailing empty values with the block, which come not
        // back, and a grid kept whole comes back at its full length: the columns are brought in
        // step as after any write that reaches the storages.
        segment->MatchIndependentCount();
        // The segment has grown again, so the begin indexes are worked out anew before the lock is
        // given up.
        RenumberSegmentsLocked();
        lock.Unlock();
        UpdateReplayLimit();
        // The end is inclusive: 10 points restored at 50 are announced as 50..59.
        ZData::ZDataChangedEventArgs change = Change(
            deletion.restoreIndex,
            qint64(deletion.restoreIndex) + qint64(deletion.restoreCount) - 1, ZData::Inserted);
        Announce(change);
    }
    return ZData::NoError;
}

// Exclusion ------------------------------------------------------------------------------------

quint32 ZDataSet::MarkRange(QUuid& transactionId, quint32 first, quint32 last, bool noRecord,
                            bool exclude)
{
    // Cleared at once, so the caller gets a null id when the edit fails or is not recorded.
    transactionId = QUuid();
    qint64 end = -1;
    {
        ZDataSetWriteLocker lock(m_lock);
        QList<ZDataSegment*> segments;
        if (const quint32 code = CollectEditedSegmentsLocked(first, last, segments))
            return code;
        // One list collects the changed runs of all segments, so a single transaction undoes the
        // whole edit.
        auto records = std::make_unique<QVector<ZExclusionRecoveryRecord>>();
        for (ZDataSegment* s : segments) {
            qint64 from, to;
            if (!SpanHeldBy(*s, first, last, from, to))
                continue;
            const quint32 count = quint32(to - from + 1);
            const quint32 code = exclude ? s->ExcludeRange(quint32(from), count, *records)
                                         : s->IncludeRange(quint32(from), count, *records);
            if (code != ZData::NoError)
                return code;
            // Ends as the last index really marked, which is what gets announced when last lies
            // behind the data.
            end = std::max(end, to);
        }
        if (!noRecord) {
            auto transaction = std::make_unique<ZDataSetTransaction>();
            transaction->type = ZDataSetTransaction::Exclusion;
            transaction->id = ZExperimentUIDManager::Instance().CreateUid();
            transaction->exclusion = std::move(records);
            transactionId = transaction->id;
            m_transactions.push_back(std::move(transaction));
        }
    }
    ZData::ZDataChangedEventArgs change = Change(first, end, ZData::Attribute_Exclusion);
    Announce(change);
    return ZData::NoError;
}

quint32 ZDataSet::ExcludeRange(QUuid& transactionId, quint32 first, quint32 last, bool noRecord)
{
    return MarkRange(transactionId, first, last, noRecord, true);
}

quint32 ZDataSet::IncludeRange(QUuid& transactionId, quint32 first, quint32 last, bool noRecord)
{
    return MarkRange(transactionId, first, last, noRecord, false);
}

// This form without noRecord always asks for a record.
quint32 ZDataSet::ExcludeRange(QUuid& transactionId, quint32 first, quint32 last)
{
    return MarkRange(transactionId, first, last, false, true);
}

quint32 ZDataSet::IncludeRange(QUuid& transactionId, quint32 first, quint32 last)
{
    return MarkRange(transactionId, first, last, false, false);
}

// Takes the newest record if it is an exclusion with this id, then applies the opposite mark to
// each run it lists.
quint32 ZDataSet::RecoverExclusion(const QUuid& transactionId)
{
    std::unique_ptr<ZDataSetTransaction> transaction;
    {
        ZDataSetWriteLocker lock(m_lock);
        if (m_transactions.empty() ||
            m_transactions.back()->type != ZDataSetTransaction::Exclusion ||
            m_transactions.back()->id != transactionId)
            return ZData::TransactionIDNotFound;
        // The record is moved out under the lock and used after it. The calls that follow take the
        // same lock, so it must be free by then.
        transaction = std::move(m_transactions.back());
        m_transactions.pop_back();
    }
    // Each call below locks by itself and announces its own change.
    quint32 code = ZData::TransactionIDNotFound;
    if (transaction->exclusion) {
        // Runs that became excluded are included again and the other way round. Passing true for
        // noRecord keeps the undo from adding records of its own.
        for (const ZExclusionRecoveryRecord& r : *transaction->exclusion) {
            QUuid unused;
            if (r.recoveryAction == ZExclusionRecoveryRecord::BecameExcluded)
                code = IncludeRange(unused, r.recoveryBeginIndex, r.recoveryEndIndex, true);
            else if (r.recoveryAction == ZExclusionRecoveryRecord::BecameIncluded)
                code = ExcludeRange(unused, r.recoveryBeginIndex, r.recoveryEndIndex, true);
        }
    }
    return code;
}

// Offsets ----------------------------------------------------------------------------------------

quint32 ZDataSet::SetSideOffset(double offset, bool noRecord, Side side)
{
    qint64 last;
    {
        ZDataSetWriteLocker lock(m_lock);
        // The first segment answers for the whole set: its storage decides whether offsets are
        // supported and what the present offset is.
        const ZDataSegment* first = FirstSegment();
        const IDataStorage* storage = !first                    ? nullptr
                                      : side == Side::Dependent ? first->GetDependentStorage()
                                                                : first->GetIndependentStorage();
        if (!storage || !storage->SupportsOffset())
            return ZData::InvalidOperation;
        // An unchanged offset adds no record and announces nothing.
        if (storage->GetOffset() == offset)
            return ZData::NoError;
        for (const auto& segment : m_segments) {
            if (side == Side::Dependent)
                segment->SetDependentOffset(offset);
            else
                segment->SetIndependentOffset(offset);
        }
        if (!noRecord) {
            auto transaction = std::make_unique<ZDataSetTransaction>();
            transaction->type = ZDataSetTransaction::Offset;
            transaction->id = ZExperimentUIDManager::Instance().CreateUid();
            transaction->offset = std::make_unique<ZOffsetTransaction>();
            transaction->offset->dependent = side == Side::Dependent;
            // Keeps the new offset, not the one it replaced, since ReapplyTransactions sets this
            // value again on the recalculated data.
            transaction->offset->offset = offset;
            m_transactions.push_back(std::move(transaction));
        }
        // Read while the lock is still held, for the announcement made after it.
        last = LastIndexLocked();
    }
    ZData::ZDataChangedEventArgs change(0, qint32(last), ZData::Modified);
    change.collecting = GetSamplingMode() != 0;
    change.dependentOnly = side == Side::Dependent;
    Announce(change);
    return ZData::NoError;
}

quint32 ZDataSet::SetIndependentOffset(double offset, bool noRecord)
{
    return SetSideOffset(offset, noRecord, Side::Independent);
}

quint32 ZDataSet::SetDependentOffset(double offset, bool noRecord)
{
    return SetSideOffset(offset, noRecord, Side::Dependent);
}

// Carrying records over a recalculation ---------------------------------------------------------

bool ZDataSet::TakeTransactions(ZDataSetTransactionHolder& holder)
{
    ZDataSetWriteLocker lock(m_lock);
    holder.transactions = std::move(m_transactions);
    // A sum worked out for earlier records would be wrong for these; 0 makes RequiredCount start
    // anew.
    holder.requiredCount = 0;
    // A moved-from vector is only promised to be valid, so it is emptied explicitly.
    m_transactions.clear();
    return true;
}

// Makes the holder's records the set's own again, replacing any it had, and then repeats their
// edits from the oldest to the newest. That order matters because a record's indexes count on the
// earlier edits having been made.
bool ZDataSet::ReapplyTransactions(ZDataSetTransactionHolder& holder)
{
    // Plain pointers to the records let the loop run without the lock, which each repeated edit
    // takes for itself.
    std::vector<const ZDataSetTransaction*> replay;
    {
        ZDataSetWriteLocker lock(m_lock);
        m_transactions = std::move(holder.transactions);
        holder.transactions.clear();
        holder.requiredCount = 0;
        for (const auto& t : m_transactions)
            replay.push_back(t.get());
    }
    // Replaying records nothing, so the list, which owns these records, does not change.
    for (const ZDataSetTransaction* t : replay) {
        QUuid unused;
        switch (t->type) {
        case ZDataSetTransaction::Deletion:
            // Skips an empty block, whose end would fall before its start. A record of 10 points
            // at 50 deletes 50..59; the two true arguments ask for the checks of a recoverable
            // deletion without a new record.
            if (t->deletion && t->deletion->restoreCount > 0)
                DeleteRange(unused, t->deletion->restoreIndex,
                            t->deletion->restoreIndex + t->deletion->restoreCount - 1, true, true);
            break;
        case ZDataSetTransaction::Exclusion:
            if (t->exclusion) {
                for (const ZExclusionRecoveryRecord& r : *t->exclusion) {
                    // Repeats the recorded action as it was, where RecoverExclusion applies its
                    // opposite.
                    if (r.recoveryAction == ZExclusionRecoveryRecord::BecameIncluded)
                        IncludeRange(unused, r.recoveryBeginIndex, r.recoveryEndIndex, true);
                    else if (r.recoveryAction == ZExclusionRecoveryRecord::BecameExcluded)
                        ExcludeRange(unused, r.recoveryBeginIndex, r.recoveryEndIndex, true);
                }
            }
            break;
        case ZDataSetTransaction::Offset:
            if (t->offset) {
                // The set's records already contain this offset, so noRecord is true.
                if (t->offset->dependent)
                    SetDependentOffset(t->offset->offset, true);
                else
                    SetIndependentOffset(t->offset->offset, true);
            }
            break;
        default:
            break;
        }
    }
    return true;
}
