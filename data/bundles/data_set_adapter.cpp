// The data-set adapter: the set's events turned into adapter events, reads through the current
// strategy and edits straight to the set.
#include "data/bundles/data_set_adapter.h"

#include "data/bundles/adapter_answers.h"

#include "data/repository/data_set.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"

// Strategies: the set's normal reads -------------------------------------------------------------

using ZAdapterAnswer::NoBlock;
using ZAdapterAnswer::NoMatch;
using ZAdapterAnswer::NoValue;

// Virtual because the adapter owns its strategies through pointers to this base class; clearing
// its map must run the destructor of the derived strategy.
ZDataSetReadAccess::~ZDataSetReadAccess() = default;

// The pattern for the reads below: Set() looks through the stored address into the adapter's own
// m_set, so a set cleared there is seen by the next read without telling the strategy. No set is
// an ordinary state, answered with a fixed result.
ZData::IDataInfo* ZDataSetReadAccess::GetObject() const
{
    return Set() ? Set()->GetObject() : nullptr;
}

quint32 ZDataSetReadAccess::GetCount() const
{
    return Set() ? Set()->GetCount() : 0;
}

// Neither derived strategy overrides this, so the committed count is the set's normal one in all
// three modes.
quint32 ZDataSetReadAccess::GetCommittedCount() const
{
    return Set() ? Set()->GetCommittedCount() : 0;
}

void ZDataSetReadAccess::GetCounts(quint32& count, quint32& committed) const
{
    // Both counts are zeroed first because this read returns no status: without a set the caller
    // gets 0 and 0, otherwise the set is handed the two references to fill.
    count = 0;
    committed = 0;
    if (Set())
        Set()->GetCounts(count, committed);
}

// The text reads exist only here, so they give the set's normal answers even while the current
// segment or the full data is chosen. Without a set, the helper gets the out parameter and
// supplies the status.
quint32 ZDataSetReadAccess::GetValueText(quint32 index, ZTextValue& text) const
{
    return Set() ? Set()->GetValueText(index, text) : NoValue(text);
}

quint32 ZDataSetReadAccess::GetValue(quint32 index, ZDataValue& value) const
{
    return Set() ? Set()->GetValue(index, value) : NoValue(value);
}

// Block reads take count by reference and hand it to the set or, without one, to NoBlock together
// with the vector. Callers should use the count as it stands after the call, not the one they
// asked for.
quint32 ZDataSetReadAccess::GetValueTexts(quint32 first, quint32& count,
                                          QVector<ZTextValue>& texts) const
{
    return Set() ? Set()->GetValueTexts(first, count, texts) : NoBlock(count, texts);
}

quint32 ZDataSetReadAccess::GetValues(quint32 first, quint32& count,
                                      QVector<ZDataValue>& values) const
{
    return Set() ? Set()->GetValues(first, count, values) : NoBlock(count, values);
}

// A lookup by independent value has two results, the index and the text, so both go to NoMatch
// when there is no set.
quint32 ZDataSetReadAccess::GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                                      ZTextValue& text) const
{
    return Set() ? Set()->GetValueTextAtIndependent(x, index, text) : NoMatch(index, text);
}

quint32 ZDataSetReadAccess::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                  ZDataValue& value) const
{
    return Set() ? Set()->GetValueAtIndependent(x, index, value) : NoMatch(index, value);
}

quint32 ZDataSetReadAccess::GetLastValueText(ZTextValue& text) const
{
    return Set() ? Set()->GetLastValueText(text) : NoValue(text);
}

quint32 ZDataSetReadAccess::GetLastValue(ZDataValue& value) const
{
    return Set() ? Set()->GetLastValue(value) : NoValue(value);
}

// The last valid value, as text here and as a value below, has no counterpart in the derived
// strategies and comes from the set's normal read in each mode.
quint32 ZDataSetReadAccess::GetLastValidValueText(ZTextValue& text) const
{
    return Set() ? Set()->GetLastValidValueText(text) : NoValue(text);
}

quint32 ZDataSetReadAccess::GetLastValidValue(ZDataValue& value) const
{
    return Set() ? Set()->GetLastValidValue(value) : NoValue(value);
}

// The result goes to out and the return value is a status, as with the other value reads; x and
// flag reach the set unchanged.
quint32 ZDataSetReadAccess::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    return Set() ? Set()->MapValue(x, out, flag) : NoValue(out);
}

quint32 ZDataSetReadAccess::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    return Set() ? Set()->GetIndependentValue(index, value) : NoValue(value);
}

quint32 ZDataSetReadAccess::GetIndependentValues(quint32 first, quint32& count,
                                                 QVector<ZDataValue>& values) const
{
    return Set() ? Set()->GetIndependentValues(first, count, values) : NoBlock(count, values);
}

// Returns an index rather than a status, so a missing set is reported as NoIndex. Compare with
// that constant before using the result as a position.
quint32 ZDataSetReadAccess::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    return Set() ? Set()->FindIndex(x, roundUp, bounded) : ZData::NoIndex;
}

quint32 ZDataSetReadAccess::FindIndexOfValue(const ZDataValue& x) const
{
    return Set() ? Set()->FindIndexOfValue(x) : ZData::NoIndex;
}

// Shared by all three strategies, unlike GetIndependentValue, which both derived ones replace.
quint32 ZDataSetReadAccess::GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const
{
    return Set() ? Set()->GetIndependentTime(index, value, flag) : NoValue(value);
}

// Strategies: the current segment ----------------------------------------------------------------

quint32 ZCompletedBufferAccess::GetCount() const
{
    // The count runs from the start of the whole set to the end of the segment. With a segment at
    // indexes 100 to 149 it is 150, not 50, so it serves as an upper bound for an index but not as
    // the segment's length.
    return Set() ? Set()->GetCurrentSegmentCount() : 0;
}

quint32 ZCompletedBufferAccess::GetValue(quint32 index, ZDataValue& value) const
{
    // The index is not shifted here: it counts from the start of the set. In a segment at indexes
    // 100 to 149, the first value is asked for with 100, not 0.
    return Set() ? Set()->GetCurrentSegmentValue(index, value) : NoValue(value);
}

quint32 ZCompletedBufferAccess::GetValues(quint32 first, quint32& count,
                                          QVector<ZDataValue>& values) const
{
    return Set() ? Set()->GetCurrentSegmentValues(first, count, values) : NoBlock(count, values);
}

// The index handed back comes straight from the set's segment lookup. FindIndex is not overridden
// in this strategy, so that search still covers the set's normal data rather than the segment
// alone.
quint32 ZCompletedBufferAccess::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                      ZDataValue& value) const
{
    return Set() ? Set()->GetCurrentSegmentValueAtIndependent(x, index, value)
                 : NoMatch(index, value);
}

quint32 ZCompletedBufferAccess::GetLastValue(ZDataValue& value) const
{
    return Set() ? Set()->GetCurrentSegmentLastValue(value) : NoValue(value);
}

quint32 ZCompletedBufferAccess::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    return Set() ? Set()->GetCurrentSegmentIndependentValue(index, value) : NoValue(value);
}

// Takes first in the same numbering as GetValues, so one pair of first and count can be used to
// fetch both independent and dependent values.
quint32 ZCompletedBufferAccess::GetIndependentValues(quint32 first, quint32& count,
                                                     QVector<ZDataValue>& values) const
{
    return Set() ? Set()->GetCurrentSegmentIndependentValues(first, count, values)
                 : NoBlock(count, values);
}

// Strategies: everything, past the replay position -----------------------------------------------

quint32 ZFullReplayDataAccess::GetCount() const
{
    // Differs from the normal count during a replay: with 100 values and the replay stopped after
    // 40, the normal read ends at the replay position while this one gives 100. GetCounts is not
    // overridden, so its pair stays the normal one.
    return Set() ? Set()->GetFullCount() : 0;
}

quint32 ZFullReplayDataAccess::GetValue(quint32 index, ZDataValue& value) const
{
    return Set() ? Set()->GetValueFull(index, value) : NoValue(value);
}

quint32 ZFullReplayDataAccess::GetValues(quint32 first, quint32& count,
                                         QVector<ZDataValue>& values) const
{
    return Set() ? Set()->GetValuesFull(first, count, values) : NoBlock(count, values);
}

// Finds values beyond the replay position too, so the index returned may lie past the normal
// count. Read it back through this same strategy.
quint32 ZFullReplayDataAccess::GetValueAtIndependent(ZDataValue x, quint32& index,
                                                     ZDataValue& value) const
{
    return Set() ? Set()->GetValueAtIndependentFull(x, index, value) : NoMatch(index, value);
}

quint32 ZFullReplayDataAccess::GetLastValue(ZDataValue& value) const
{
    return Set() ? Set()->GetLastValueFull(value) : NoValue(value);
}

quint32 ZFullReplayDataAccess::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    return Set() ? Set()->GetIndependentValueFull(index, value) : NoValue(value);
}

quint32 ZFullReplayDataAccess::GetIndependentValues(quint32 first, quint32& count,
                                                    QVector<ZDataValue>& values) const
{
    return Set() ? Set()->GetIndependentValuesFull(first, count, values) : NoBlock(count, values);
}

// Only this strategy overrides the two index searches, to keep their results in step with its full
// count. Both flags go to the set as given.
quint32 ZFullReplayDataAccess::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    return Set() ? Set()->FindIndexByIndependent(x, roundUp, bounded) : ZData::NoIndex;
}

quint32 ZFullReplayDataAccess::FindIndexOfValue(const ZDataValue& x) const
{
    return Set() ? Set()->FindIndexOfValueFull(x) : ZData::NoIndex;
}

// The adapter ------------------------------------------------------------------------------------

ZDataSetAdapter::ZDataSetAdapter(ZDataSet* set) : ZDataAdapter(kSourceRank), m_set(set)
{
    FollowSet(true);
    auto normal = std::make_unique<ZDataSetReadAccess>(&m_set);
    // The raw pointer is taken before the map gets ownership; moving a unique_ptr leaves the
    // object where it is, so the pointer stays valid. Normal is therefore the mode in force from
    // construction on.
    m_current.store(normal.get(), std::memory_order_release);
    m_strategies[ZDataSetReadAccess::Normal] = std::move(normal);
}

ZDataSetAdapter::~ZDataSetAdapter()
{
    // Order matters: first the links are dropped so that the set no longer calls this object, then
    // the current pointer is cleared, and only then are the strategies it could point to
    // destroyed.
    FollowSet(false);
    m_current.store(nullptr, std::memory_order_release);
    m_strategies.clear();
}

// The set's own events only: it raises IDataRead's change event as well, and following both
// would announce every change twice.
void ZDataSetAdapter::FollowSet(bool follow)
{
    // Covers an adapter built without a set and one whose set has already been deleted. In the
    // latter case the destructor's call ends here and does not touch the dead set.
    if (!m_set)
        return;
    Link(m_set->DataChanged, this, &ZDataSetAdapter::OnSetDataChanged, follow);
    // Deleting all data shares the handler of an ordinary change, so subscribers of the adapter
    // learn of both through the same path. The same five links are made and dropped here, which
    // keeps the two directions matched; a new event belongs in this list.
    Link(m_set->AllDataDeleted, this, &ZDataSetAdapter::OnSetDataChanged, follow);
    Link(m_set->CollectionStarted, this, &ZDataSetAdapter::OnSetCollectionStarted, follow);
    Link(m_set->CollectionStopped, this, &ZDataSetAdapter::OnSetCollectionStopped, follow);
    Link(m_set->DataSetDeleted, this, &ZDataSetAdapter::OnSetDeleted, follow);
}

void ZDataSetAdapter::SetReadAccessMode(qint32 mode)
{
    // Current() is tested first because after an unknown mode there is no strategy to ask. Setting
    // the mode already in force changes nothing.
    if (Current() && Current()->GetAccessMode() == mode)
        return;
    // Strategies are kept by mode and reused. Replacing or erasing an entry here would be wrong,
    // since a worker may still be reading through a pointer it loaded before the switch.
    auto found = m_strategies.find(mode);
    if (found != m_strategies.end()) {
        // May store null: an unknown mode leaves a null entry behind, so asking for it again also
        // ends without a strategy. No change event is raised on a switch, here or below.
        m_current.store(found->second.get(), std::memory_order_release);
        return;
    }
    std::unique_ptr<ZDataSetReadAccess> strategy;
    switch (mode) {
    case ZDataSetReadAccess::Normal:
        strategy = std::make_unique<ZDataSetReadAccess>(&m_set);
        break;
    case ZDataSetReadAccess::CompletedBuffer:
        strategy = std::make_unique<ZCompletedBufferAccess>(&m_set);
        break;
    case ZDataSetReadAccess::FullReplay:
        strategy = std::make_unique<ZFullReplayDataAccess>(&m_set);
        break;
    // Mode 7, for example, leaves strategy null: m_current becomes null, entry 7 is stored as
    // null, and GetAccessMode gives -1. A later call with 0 finds the entry made by the
    // constructor and reads work again.
    default:
        break;
    }
    // The release store pairs with the acquire load in Current(), so a worker that sees the new
    // pointer also sees a fully built strategy. Readers use only this pointer and never the map,
    // which is not protected against concurrent use.
    m_current.store(strategy.get(), std::memory_order_release);
    m_strategies[mode] = std::move(strategy);
}

qint32 ZDataSetAdapter::GetAccessMode() const
{
    // Reports the strategy, not the data: after the set is deleted the strategy remains, and so
    // does its mode.
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetAccessMode() : -1;
}

// The base handler is called directly: the set's changes reach this adapter's subscribers as
// they are, whatever a subclass makes of its upstream's changes.
void ZDataSetAdapter::OnSetDataChanged(ZDataSet*, ZData::ZDataChangedEventArgs& args)
{
    // Null stands in for the upstream, since the event comes from a set and not from another
    // adapter. The args are passed by reference, so handlers further down get the set's own
    // object.
    ZDataAdapter::OnUpstreamDataChanged(nullptr, args);
}

void ZDataSetAdapter::OnSetCollectionStarted(ZDataSet*)
{
    // Raised again with this adapter as the sender, so subscribers need not know the set behind
    // it.
    CollectionStarted.Raise(this);
}

void ZDataSetAdapter::OnSetCollectionStopped(ZDataSet*)
{
    CollectionStopped.Raise(this);
}

void ZDataSetAdapter::OnSetDeleted(ZDataSet*, ZData::ZDataSetDeletedEventArgs&)
{
    // Must come before the member is cleared, because FollowSet needs the set to drop the links
    // and returns at once when it is null.
    FollowSet(false);
    // One assignment switches the whole adapter: all strategies look at this member, so their
    // reads now answer as none, and Edit() gives null, so edits return NoDataConnection. The
    // strategies themselves stay.
    m_set = nullptr;
}

ZData::IDataEdit* ZDataSetAdapter::Edit() const
{
    // The conversion to the edit interface needs the full ZDataSet type, which the header only
    // declares, so the body has to be here. A null set converts to a null interface.
    return m_set;
}

// Reads through the current strategy -------------------------------------------------------------

ZData::IDataInfo* ZDataSetAdapter::GetObject() const
{
    // The pattern for the reads below: the pointer is loaded once into a local, so the test and
    // the call use the same strategy even if the mode is switched in between. Calling Current()
    // twice would lose that.
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetObject() : nullptr;
}

quint32 ZDataSetAdapter::GetCount() const
{
    ZDataSetReadAccess* const access = Current();
    // Zero has more than one cause: no strategy, no set, or simply no data. Use GetAccessMode and
    // GetDataSet to tell the first two apart.
    return access ? access->GetCount() : 0;
}

quint32 ZDataSetAdapter::GetCommittedCount() const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetCommittedCount() : 0;
}

void ZDataSetAdapter::GetCounts(quint32& count, quint32& committed) const
{
    if (ZDataSetReadAccess* const access = Current())
        access->GetCounts(count, committed);
}

quint32 ZDataSetAdapter::GetValueText(quint32 index, ZTextValue& text) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetValueText(index, text) : NoValue(text);
}

// A read passes two checks, here for the strategy and inside it for the set. Both fall back to the
// same helper, so a caller sees no difference between an unknown mode and a missing set.
quint32 ZDataSetAdapter::GetValue(quint32 index, ZDataValue& value) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetValue(index, value) : NoValue(value);
}

quint32 ZDataSetAdapter::GetValueTexts(quint32 first, quint32& count,
                                       QVector<ZTextValue>& texts) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetValueTexts(first, count, texts) : NoBlock(count, texts);
}

// One call is served by one strategy throughout, but two calls in a row may not be: a mode switch
// between GetCount and GetValues can leave first and count chosen for other data.
quint32 ZDataSetAdapter::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetValues(first, count, values) : NoBlock(count, values);
}

quint32 ZDataSetAdapter::GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                                   ZTextValue& text) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetValueTextAtIndependent(x, index, text) : NoMatch(index, text);
}

// The index belongs to the strategy that found it. After a mode change, look it up again rather
// than passing it to another read.
quint32 ZDataSetAdapter::GetValueAtIndependent(ZDataValue x, quint32& index,
                                               ZDataValue& value) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetValueAtIndependent(x, index, value) : NoMatch(index, value);
}

quint32 ZDataSetAdapter::GetLastValueText(ZTextValue& text) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetLastValueText(text) : NoValue(text);
}

quint32 ZDataSetAdapter::GetLastValue(ZDataValue& value) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetLastValue(value) : NoValue(value);
}

quint32 ZDataSetAdapter::GetLastValidValueText(ZTextValue& text) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetLastValidValueText(text) : NoValue(text);
}

quint32 ZDataSetAdapter::GetLastValidValue(ZDataValue& value) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetLastValidValue(value) : NoValue(value);
}

// Goes through the strategy like the other reads, though none of them overrides it, so the mode
// matters only in that an unknown one gives NoValue.
quint32 ZDataSetAdapter::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->MapValue(x, out, flag) : NoValue(out);
}

quint32 ZDataSetAdapter::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetIndependentValue(index, value) : NoValue(value);
}

quint32 ZDataSetAdapter::GetIndependentValues(quint32 first, quint32& count,
                                              QVector<ZDataValue>& values) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetIndependentValues(first, count, values)
                     : NoBlock(count, values);
}

// The result depends on the mode: the full strategy searches past the replay position, the other
// two use the set's normal search.
quint32 ZDataSetAdapter::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->FindIndex(x, roundUp, bounded) : ZData::NoIndex;
}

quint32 ZDataSetAdapter::FindIndexOfValue(const ZDataValue& x) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->FindIndexOfValue(x) : ZData::NoIndex;
}

quint32 ZDataSetAdapter::GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const
{
    ZDataSetReadAccess* const access = Current();
    return access ? access->GetIndependentTime(index, value, flag) : NoValue(value);
}

// Edits, straight to the set ---------------------------------------------------------------------

quint32 ZDataSetAdapter::SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    // The pattern for the edits below: they bypass the strategy, so they still work under an
    // unknown mode, when reads answer as none. The status is the set's own, or NoDataConnection
    // without a set. Nothing is raised here; subscribers hear of a change only through the set's
    // events.
    return Edit() ? Edit()->SetValueText(index, x, text) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return Edit() ? Edit()->SetValue(index, x, y) : ZData::NoDataConnection;
}

// Addressed by independent value instead of index, so the caller needs no prior search, whose
// result would depend on the read mode.
quint32 ZDataSetAdapter::SetValueByIndependent(const ZDataValue& x, const ZDataValue& y)
{
    return Edit() ? Edit()->SetValueByIndependent(x, y) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::AppendValueText(const ZDataValue& x, const ZTextValue& text)
{
    return Edit() ? Edit()->AppendValueText(x, text) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::AppendValue(const ZDataValue& x, const ZDataValue& y)
{
    return Edit() ? Edit()->AppendValue(x, y) : ZData::NoDataConnection;
}

// The two vectors are passed on without comparing their lengths; how a mismatch is treated is up
// to the set.
quint32 ZDataSetAdapter::AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys)
{
    return Edit() ? Edit()->AppendValues(xs, ys) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    return Edit() ? Edit()->InsertValueText(index, x, text) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return Edit() ? Edit()->InsertValue(index, x, y) : ZData::NoDataConnection;
}

// The index goes to the set untranslated. One obtained from a read under another mode is not
// adjusted to what the set's edit expects.
quint32 ZDataSetAdapter::InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                                      const QVector<ZDataValue>& ys)
{
    return Edit() ? Edit()->InsertValues(index, xs, ys) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    return Edit() ? Edit()->SetValueTextAt(index, x, text) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    return Edit() ? Edit()->SetValueAt(index, x, y) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                                     const QVector<ZDataValue>& ys)
{
    return Edit() ? Edit()->SetValuesAt(index, xs, ys) : ZData::NoDataConnection;
}

// Takes no independent values, unlike SetValuesAt above.
quint32 ZDataSetAdapter::SetDependentValuesAt(quint32 index, const QVector<ZDataValue>& ys)
{
    return Edit() ? Edit()->SetDependentValuesAt(index, ys) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::ClearValue(quint32 index)
{
    return Edit() ? Edit()->ClearValue(index) : ZData::NoDataConnection;
}

// Bounded by first and last, where the block reads take first and count: for ten values from index
// 20, a read passes 20 and 10, while this call names the positions themselves.
quint32 ZDataSetAdapter::ClearValues(quint32 first, quint32 last)
{
    return Edit() ? Edit()->ClearValues(first, last) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::DeleteAll()
{
    return Edit() ? Edit()->DeleteAll() : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::DeleteAt(quint32 index)
{
    return Edit() ? Edit()->DeleteAt(index) : ZData::NoDataConnection;
}

// The id is a modifiable reference that the set may fill, and RecoverDeletion takes such an id
// later. Without a set it keeps the value the caller passed in, so check the status before storing
// it.
quint32 ZDataSetAdapter::DeleteRange(QUuid& transactionId, quint32 first, quint32 last,
                                     bool recoverable)
{
    return Edit() ? Edit()->DeleteRange(transactionId, first, last, recoverable)
                  : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::RecoverDeletion(const QUuid& transactionId)
{
    return Edit() ? Edit()->RecoverDeletion(transactionId) : ZData::NoDataConnection;
}

// Excluding has its own recovery call, RecoverExclusion, separate from the one for deletions, so
// keep the ids of the two kinds apart.
quint32 ZDataSetAdapter::ExcludeRange(QUuid& transactionId, quint32 first, quint32 last)
{
    return Edit() ? Edit()->ExcludeRange(transactionId, first, last) : ZData::NoDataConnection;
}

quint32 ZDataSetAdapter::IncludeRange(QUuid& transactionId, quint32 first, quint32 last)
{
    return Edit() ? Edit()->IncludeRange(transactionId, first, last) : ZData::NoDataConnection;
}

// The adapter keeps no record of transactions; the caller has to hold on to the id, and the set
// alone decides whether it can still be undone.
quint32 ZDataSetAdapter::RecoverExclusion(const QUuid& transactionId)
{
    return Edit() ? Edit()->RecoverExclusion(transactionId) : ZData::NoDataConnection;
}
