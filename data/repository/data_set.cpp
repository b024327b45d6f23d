// Data set structure: construction and destruction, identity and description, the pending
// segment, the replay limit and DeleteAll. Reads live in data_set_reads.cpp, the segment list in
// data_set_segments.cpp.
#include "data/repository/data_set.h"

#include "data/repository/data_cache.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_set_container.h"
#include "data/repository/data_set_detail.h"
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

// Construction ---------------------------------------------------------------------------------

ZDataSet::ZDataSet(const QUuid& id, qint32 groupNumber, qint32 groupKind, bool readOnly,
                   qint32 independentVariableType, std::unique_ptr<IDataStorage> independent,
                   std::unique_ptr<IDataStorage> dependent, IDataSetContainer* owner)
    : m_id(id), m_groupNumber(groupNumber), m_groupKind(groupKind),
      m_independentType(independentVariableType), m_owner(owner), m_readOnly(readOnly),
      m_endLimit(std::numeric_limits<double>::max())
{
    // The constructor receives the independent storage first while NewSegment takes the dependent
    // one first, so the two change places here. Swapping them would exchange the columns without a
    // type error, since both are IDataStorage pointers.
    std::unique_ptr<ZDataSegment> segment =
        NewSegment(std::move(dependent), std::move(independent));
    // A new segment starts unplaced at -1, and GetEndIndex then answers -1 whatever it holds.
    // Placed at 0, a segment with 20 points ends at index 19.
    segment->SetBeginIndex(0);
    // The raw pointers are taken before the move. Moving the unique_ptr into the list hands over
    // ownership but leaves the segment at its address, so both stay valid.
    m_current = m_pending = segment.get();
    m_segments.push_back(std::move(segment));
    if (groupKind != kNoGroup)
        SubscribeToRunParameters();
}

// Leaves the set without a segment and read-only. CopyFrom can fill such a set: it assigns id,
// group kind and read-only state, and skips the clearing step because there is nothing to clear.
ZDataSet::ZDataSet(IDataSetContainer* owner)
    : m_owner(owner), m_readOnly(true), m_endLimit(std::numeric_limits<double>::max())
{
}

// The order matters: the timer stops first, handlers hear of the deletion while id and segments
// are still in place, and only then are the segments destroyed and the id cleared.
ZDataSet::~ZDataSet()
{
    if (m_updateTimer)
        m_updateTimer->Stop();
    ZData::ZDataSetDeletedEventArgs deleted;
    deleted.dataSetId = m_id;
    deleted.dataSet = this;
    deleted.keep = false;
    DataSetDeleted.Raise(this, deleted);
    // Announcements can be nested, linked from the innermost outwards. Each scope gets the flag,
    // not just the first, so that every level still running can tell that the set is gone.
    for (AnnounceScope* scope = m_announcing; scope; scope = scope->outer)
        scope->setDeleted = true;
    // Taken out first: a segment that borrowed from a sibling asks this set to drop it while the
    // sibling goes.
    std::unique_ptr<ZDataSegment> detached = std::move(m_detachedPending);
    // The member list is emptied and the raw pointers are nulled before the first segment is
    // destroyed. A segment calling back in the middle of this finds an empty set instead of
    // pointers to segments that are going away.
    std::vector<std::unique_ptr<ZDataSegment>> segments = std::move(m_segments);
    m_segments.clear();
    m_current = m_pending = nullptr;
    detached.reset();
    for (auto& segment : segments)
        segment.reset();
    m_id = QUuid();
    m_transactions.clear();
    m_updateTimer.reset();
}

// Makes the set the segment's owner, so the segment can report when it loses borrowed storages.
// The result is neither placed nor listed: the caller must set its begin index and add it to
// m_segments.
std::unique_ptr<ZDataSegment> ZDataSet::NewSegment(std::unique_ptr<IDataStorage> dependent,
                                                   std::unique_ptr<IDataStorage> independent)
{
    return std::make_unique<ZDataSegment>(std::move(dependent), std::move(independent), this);
}

// Copies the description first, then replaces the points with clones of the source's storages.
// Group number, name and symbol change only when their flag is set, and none of these assignments
// raises its own changed event.
void ZDataSet::CopyFrom(const ZDataSet& other, const QUuid& id, bool copySymbol,
                        bool copyGroupNumber, bool copyName)
{
    if (&other == this)
        return;
    m_id = id;
    m_groupKind = other.m_groupKind;
    m_independentType = other.m_independentType;
    m_readOnly.store(other.IsReadOnly());
    if (copyGroupNumber)
        m_groupNumber = other.m_groupNumber;
    if (copyName)
        m_name = other.m_name;
    // The symbol is copied as an object of its own, so later changes to one set's symbol do not
    // show in the other. A source without a symbol leaves the present one as it is.
    if (copySymbol && other.m_symbol)
        m_symbol = std::make_unique<ZDataSymbol>(*other.m_symbol);
    m_collecting.store(false);
    m_updating.store(false);
    m_endLimitReported = false;
    m_previewAppend = false;
    m_lastProvisionalValue.Clear();

    if (other.GetSegmentCount() == 0)
        return;
    // Declared outside the locked blocks so that the segment taken out lives until spare.reset(),
    // after both locks are released. Its destructor raises Released, and handlers should not run
    // while the set is locked.
    std::unique_ptr<ZDataSegment> spare;
    if (GetSegmentCount() > 0) {
        // DeleteAll takes the write lock itself and raises AllDataDeleted after releasing it, so
        // it has to run before the lock below is taken.
        DeleteAll();
        ZDataSetWriteLocker lock(m_lock);
        spare = TakeSegmentLocked(LastSegment());
        DestroyDetachedPendingLocked();
    }
    quint32 count = 0;
    {
        // Both locks are held over the whole loop, so the source cannot change between two clones
        // and readers of this set do not see a partly filled segment list.
        ZDataSetWriteLocker lock(m_lock);
        ZDataSetReadLocker otherLock(other.m_lock);
        qint64 begin = 0;
        for (const auto& source : other.m_segments) {
            auto clone = [&](const IDataStorage* storage) -> std::unique_ptr<IDataStorage> {
                if (!storage)
                    return nullptr;
                std::unique_ptr<IDataStorage> copy = storage->Clone();
                if (!copy) {
                    qDebug().noquote() << "ZDataSet: a storage could not be copied";
                    // A storage that cannot be cloned is replaced by one the factory makes after
                    // its pattern, so the segment still gets a column where the source had one. A
                    // null storage, by contrast, stays null.
                    copy = ZStorageFactory::CreateStorageLike(*storage);
                }
                return copy;
            };
            std::unique_ptr<ZDataSegment> segment = NewSegment(
                clone(source->GetDependentStorage()), clone(source->GetIndependentStorage()));
            // Begin indexes are counted anew from the clones, not taken from the source, so the
            // segments follow each other without gaps even if a clone holds fewer points. Clones
            // of 100 and 50 points begin at 0 and 100, and the next would begin at 150.
            segment->SetBeginIndex(qint32(begin));
            begin += segment->GetCount();
            m_segments.push_back(std::move(segment));
        }
        m_current = m_pending = LastSegment();
        count = FullCountLocked();
    }
    spare.reset();
    // Sent after the locks are released, as one append over everything: 150 points are reported as
    // 0 to 149. The removal of the old points was already announced by DeleteAll.
    if (count > 0 && DataChanged.Count() > 0) {
        ZData::ZDataChangedEventArgs change = Change(0, qint64(count) - 1, ZData::Appended);
        change.collecting = other.GetSamplingMode() != 0;
        DataChanged.Raise(this, change);
    }
}

// Identity and description -------------------------------------------------------------------

void ZDataSet::SubscribeToRunParameters()
{
    if (IRunParameterStore* store = GetRunParameterStore())
        store->ValueChanged.AddDelegate(this, &ZDataSet::OnRunParameterChanged);
}

// Without a store, or when the store reports an error, the result is an invalid QVariant. Callers
// convert it directly, so a failed read turns into an empty string or 0 instead of an error.
QVariant ZDataSet::ReadRunParameter(const QUuid& parameterId) const
{
    const IRunParameterStore* store = GetRunParameterStore();
    if (!store)
        return QVariant();
    QVariant value;
    if (store->ReadRunParameter(value, m_id, parameterId) != ZData::NoError)
        return QVariant();
    return value;
}

void ZDataSet::OnRunParameterChanged(IRunParameterStore* store,
                                     ZData::ZDataParameterValueChangedEventArgs& args)
{
    Q_UNUSED(store);
    // Group kind and run id must both match, as the store also holds the parameters of other runs.
    // For a run this is where DataSetNameChanged comes from, because SetName only writes to the
    // store and returns.
    if (args.parameterId != RunParameterIds::Name || args.groupId != m_groupKind ||
        args.runId != m_id)
        return;
    ZData::ZDataSetNameChangedEventArgs changed;
    changed.newName = args.newValue.toString();
    DataSetNameChanged.Raise(this, changed);
}

// The group kind decides the source: the parameter store for a run, a default text filled with the
// group number for a calibration run, and m_name for the rest.
QString ZDataSet::GetName() const
{
    if (m_groupKind == kRunGroup)
        return ReadRunParameter(RunParameterIds::Name).toString();
    if (m_groupKind == kCalibrationRunGroup)
        return ZDataDefaultTexts::CalibrationRunName().arg(m_groupNumber);
    return m_name;
}

void ZDataSet::SetName(const QString& name)
{
    // A run's name lives in the store, so m_name is not touched. The request is dropped silently
    // when there is no store or when it does not allow changes for this run.
    if (m_groupKind == kRunGroup) {
        IRunParameterStore* store = GetRunParameterStore();
        if (store && store->CanChangeParameters(m_id))
            store->WriteParameterValue(m_id, RunParameterIds::Name, name, false);
        return;
    }
    if (name == m_name)
        return;
    m_name = name;
    ZData::ZDataSetNameChangedEventArgs changed;
    changed.newName = name;
    DataSetNameChanged.Raise(this, changed);
}

QDateTime ZDataSet::GetStartTime() const
{
    // A start time held by the set itself wins over the run parameter. If neither applies, the
    // result is an invalid QDateTime, which callers must check for.
    if (m_startTime.isValid())
        return m_startTime;
    if (m_groupKind == kRunGroup)
        return RunParameterDateTime(ReadRunParameter(RunParameterIds::StartTime));
    return QDateTime();
}

QDateTime ZDataSet::GetStopTime() const
{
    if (m_groupKind == kRunGroup)
        return RunParameterDateTime(ReadRunParameter(RunParameterIds::StopTime));
    return QDateTime();
}

// 0 means not a run, but also a run whose mode could not be read, because an invalid QVariant
// converts to 0.
qint32 ZDataSet::GetSamplingMode() const
{
    if (m_groupKind != kRunGroup)
        return 0;
    return ReadRunParameter(RunParameterIds::Mode).toInt();
}

ZData::IDataMeasurement* ZDataSet::GetDataMeasurement() const
{
    return m_owner ? m_owner->GetDataMeasurement() : nullptr;
}

ZDataToken ZDataSet::GetDataToken() const
{
    if (!m_owner)
        return ZDataToken(QUuid(), m_id, 0, -1);
    const ZDataToken owner = m_owner->GetDataToken();
    return ZDataToken(owner.EUID(), m_id, owner.SourceType(), owner.UnitType());
}

// Compares only the two ids; source type and unit type may differ. A set without an owner compares
// with a null EUID, which is what GetDataToken puts in its token, so the two agree.
bool ZDataSet::MatchesToken(const ZDataToken& token) const
{
    const QUuid euid = m_owner ? m_owner->GetEUID() : QUuid();
    return token.EUID() == euid && token.DataSetID() == m_id;
}

// Creates the symbol on first use and raises no event for it. The owner's preferred colour is used
// if it asks for that, otherwise the next default colour.
ZDataSymbol* ZDataSet::EnsureSymbol()
{
    if (!m_symbol) {
        auto symbol = std::make_unique<ZDataSymbol>(ZDataSymbol::NextDefaultShape());
        if (m_owner && m_owner->GetUsePreferredColor())
            symbol->SetColor(m_owner->GetPreferredColor());
        else
            symbol->SetColor(ZDataSymbol::NextDefaultColor());
        m_symbol = std::move(symbol);
    }
    return m_symbol.get();
}

ZDataSymbol* ZDataSet::GetDataSymbol()
{
    return EnsureSymbol();
}

QRgb ZDataSet::GetColor() const
{
    // Reading the colour may have to create the symbol, hence the cast: a const call can change
    // m_symbol, and no lock is taken here.
    return const_cast<ZDataSet*>(this)->EnsureSymbol()->Color();
}

void ZDataSet::SetDataSymbol(const ZDataSymbol& symbol)
{
    if (m_symbol && *m_symbol == symbol)
        return;
    // An existing symbol is assigned to, not replaced, so a pointer handed out earlier by
    // GetDataSymbol stays valid and shows the new values.
    if (!m_symbol)
        m_symbol = std::make_unique<ZDataSymbol>();
    *m_symbol = symbol;
    ZData::ZDataSymbolChangedEventArgs changed;
    changed.newSymbol = symbol;
    DataSymbolChanged.Raise(this, changed);
}

namespace {

// The interval every segment's storage of one side shares; false when they differ or the first
// is not a regular column.
template <typename Segments, typename Pick>
bool SharedInterval(const Segments& segments, Pick pick, double& interval)
{
    interval = 0.0;
    if (segments.empty())
        return false;
    const IDataStorage* first = pick(*segments.front());
    if (!first || !IsRegularStorageKind(first->GetStorageType()))
        return false;
    const double step = first->GetInterval();
    // The comparison is exact, without tolerance: steps of 0.1 and 0.1000001 count as different.
    // On any failure interval stays at the 0.0 set above.
    for (const auto& segment : segments) {
        const IDataStorage* storage = pick(*segment);
        if (!storage || storage->GetInterval() != step)
            return false;
    }
    interval = step;
    return true;
}

const IDataStorage* DependentOf(const ZDataSegment& s)
{
    return s.GetDependentStorage();
}

const IDataStorage* IndependentOf(const ZDataSegment& s)
{
    return s.GetIndependentStorage();
}

} // namespace

bool ZDataSet::HasUniformIndependentInterval() const
{
    ZDataSetReadLocker lock(m_lock);
    double interval;
    return SharedInterval(m_segments, IndependentOf, interval);
}

double ZDataSet::GetUniformIndependentInterval() const
{
    ZDataSetReadLocker lock(m_lock);
    double interval;
    return SharedInterval(m_segments, IndependentOf, interval) ? interval : 0.0;
}

bool ZDataSet::HasUniformDependentInterval() const
{
    ZDataSetReadLocker lock(m_lock);
    double interval;
    return SharedInterval(m_segments, DependentOf, interval);
}

double ZDataSet::GetUniformDependentInterval() const
{
    ZDataSetReadLocker lock(m_lock);
    double interval;
    return SharedInterval(m_segments, DependentOf, interval) ? interval : 0.0;
}

// Each segment must be monotonic in itself, and each must start above the last value of the one
// before it. A set without segments, or with a single empty one, counts as increasing.
bool ZDataSet::IsDependentIncreasing() const
{
    ZDataSetReadLocker lock(m_lock);
    size_t n = m_segments.size();
    // Only an empty segment at the end is forgiven. An empty one further forward has no first or
    // last value to compare and makes the answer false.
    if (n > 0 && m_segments.back()->GetCount() == 0)
        --n;
    ZDataValue previousLast;
    for (size_t k = 0; k < n; ++k) {
        const ZDataSegment& segment = *m_segments[k];
        const IDataStorage* storage = segment.GetDependentStorage();
        if (!storage || !storage->IsMonotonic())
            return false;
        if (k > 0) {
            ZDataValue firstValue;
            if (storage->GetValue(0, firstValue) != ZData::NoError)
                return false;
            // The rise across the seam must exceed the tolerance: a segment ending at 5.0 followed
            // by one starting at 5.0 fails. The negated form also rejects NaN, for which any
            // comparison is false.
            if (!(firstValue.ToDouble() - previousLast.ToDouble() > kDataSetTolerance))
                return false;
        }
        const quint32 count = storage->GetCount();
        if (count == 0 || storage->GetValue(count - 1, previousLast) != ZData::NoError)
            return false;
    }
    return true;
}

bool ZDataSet::IsTimeBased() const
{
    // Sampling mode 2 rules a run out whatever its independent type. Outside runs GetSamplingMode
    // is 0, so the type alone decides.
    return (m_independentType == 1 || m_independentType == 2) && GetSamplingMode() != 2;
}

bool ZDataSet::QueryOwnerFlag(qint32 flag) const
{
    return m_owner && m_owner->QueryOwnerFlag(flag);
}

double ZDataSet::GetSetParameter(qint32 parameter) const
{
    Q_UNUSED(parameter);
    return m_owner ? m_owner->GetSetParameter(m_id) : 0.0;
}

bool ZDataSet::IsCollectingManually(qint32 flag) const
{
    Q_UNUSED(flag);
    return m_owner && m_owner->IsManualSampling() && IsCollecting();
}

bool ZDataSet::GetHardwareFlag() const
{
    return m_owner && m_owner->GetHardwareFlag();
}

bool ZDataSet::HasDeletionTransaction() const
{
    ZDataSetReadLocker lock(m_lock);
    return std::any_of(m_transactions.begin(), m_transactions.end(),
                       [](const auto& t) { return t->type == ZDataSetTransaction::Deletion; });
}

bool ZDataSet::HasOffsetTransaction() const
{
    ZDataSetReadLocker lock(m_lock);
    return std::any_of(m_transactions.begin(), m_transactions.end(),
                       [](const auto& t) { return t->type == ZDataSetTransaction::Offset; });
}

bool ZDataSet::HasTransactions() const
{
    ZDataSetReadLocker lock(m_lock);
    return !m_transactions.empty();
}

int ZDataSet::GetTransactionCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return int(m_transactions.size());
}

const ZDataSetTransaction* ZDataSet::GetLastTransaction() const
{
    ZDataSetReadLocker lock(m_lock);
    // The lock covers only the lookup. The transaction still belongs to m_transactions, so the
    // pointer is good only until that entry is removed.
    return m_transactions.empty() ? nullptr : m_transactions.back().get();
}

bool ZDataSet::HasExcludedPoints() const
{
    ZDataSetWriteLocker lock(m_lock);
    return std::any_of(m_segments.begin(), m_segments.end(),
                       [](const auto& s) { return s->HasExcluded(); });
}

bool ZDataSet::AnyExcluded(quint32 first, quint32 last) const
{
    ZDataSetWriteLocker lock(m_lock);
    QList<ZDataSegment*> segments;
    // Widened to qint64, NoIndex would become a large positive bound, so the lookup gets -1 in its
    // place. The segments below still receive the caller's own last.
    CollectSegmentsLocked(first, last == ZData::NoIndex ? -1 : qint64(last), segments);
    for (const ZDataSegment* s : segments) {
        if (s->AnyExcluded(first, last))
            return true;
    }
    return false;
}

bool ZDataSet::AnyIncluded(quint32 first, quint32 last) const
{
    ZDataSetWriteLocker lock(m_lock);
    QList<ZDataSegment*> segments;
    CollectSegmentsLocked(first, last == ZData::NoIndex ? -1 : qint64(last), segments);
    for (const ZDataSegment* s : segments) {
        if (s->AnyIncluded(first, last))
            return true;
    }
    return false;
}

bool ZDataSet::IndependentSupportsOffset() const
{
    ZDataSetReadLocker lock(m_lock);
    return IndependentSupportsOffsetUnlocked();
}

bool ZDataSet::DependentSupportsOffset() const
{
    ZDataSetReadLocker lock(m_lock);
    return DependentSupportsOffsetUnlocked();
}

double ZDataSet::GetIndependentOffset() const
{
    ZDataSetReadLocker lock(m_lock);
    return GetIndependentOffsetUnlocked();
}

double ZDataSet::GetDependentOffset() const
{
    ZDataSetReadLocker lock(m_lock);
    return GetDependentOffsetUnlocked();
}

// The unlocked variants expect the caller to hold the lock. The first segment answers for the
// whole set; with no segment or no storage there is no offset support and the offset is 0.0.
bool ZDataSet::IndependentSupportsOffsetUnlocked() const
{
    const ZDataSegment* first = FirstSegment();
    return first && first->GetIndependentStorage() &&
           first->GetIndependentStorage()->SupportsOffset();
}

bool ZDataSet::DependentSupportsOffsetUnlocked() const
{
    const ZDataSegment* first = FirstSegment();
    return first && first->GetDependentStorage() && first->GetDependentStorage()->SupportsOffset();
}

double ZDataSet::GetIndependentOffsetUnlocked() const
{
    const ZDataSegment* first = FirstSegment();
    return first && first->GetIndependentStorage() ? first->GetIndependentStorage()->GetOffset()
                                                   : 0.0;
}

double ZDataSet::GetDependentOffsetUnlocked() const
{
    const ZDataSegment* first = FirstSegment();
    return first && first->GetDependentStorage() ? first->GetDependentStorage()->GetOffset() : 0.0;
}

qint32 ZDataSet::GetValueKindSign() const
{
    ZDataSetReadLocker lock(m_lock);
    const ZDataSegment* first = FirstSegment();
    if (!first)
        return 0;
    // Text gives -1 and numbers 1, which leaves 0 free for a set that has no segment yet.
    return first->IsTextSegment() ? -1 : 1;
}

// The pending segment ---------------------------------------------------------------------------

qint64 ZDataSet::PendingEndLocked() const
{
    // The result is an exclusive end as a data-set index, not a point count: a segment beginning
    // at 100 with 20 points ends at 119 and gives 120. An empty one gives 0, because its end index
    // is -1. During replay the visible count takes over, which is also counted from the start of
    // the set.
    if (!m_pending)
        return 0;
    if (IsReplayLimited())
        return m_replayCount;
    return qint64(m_pending->GetEndIndex()) + 1;
}

quint32 ZDataSet::ReadPendingLocked(quint32 first, quint32& count, QVector<ZDataValue>& values,
                                    Side side) const
{
    values.resize(0);
    const qint64 end = PendingEndLocked();
    if (!m_pending || qint64(first) >= end) {
        count = 0;
        return ZData::InvalidIndex;
    }
    // Cuts the request at the end: with an end of 120, asking for 10 values from 115 gives 5. The
    // check above guarantees that at least one remains, unless the caller asked for none.
    count = quint32(std::min<qint64>(count, end - first));
    return ReadSide(*m_pending, side, first, count, values);
}

quint32 ZDataSet::ReadPendingOneLocked(quint32 index, ZDataValue& value, Side side) const
{
    value.Clear();
    if (!m_pending || qint64(index) >= PendingEndLocked())
        return ZData::InvalidIndex;
    return ReadSide(*m_pending, side, index, value);
}

quint32 ZDataSet::GetCurrentSegmentCount() const
{
    ZDataSetReadLocker lock(m_lock);
    // Returns the exclusive end index, so a segment beginning at 100 with 20 points gives 120, not
    // 20. That fits the other current-segment reads, which take data-set indexes as well.
    return quint32(std::max<qint64>(0, PendingEndLocked()));
}

quint32 ZDataSet::GetCurrentSegmentValue(quint32 index, ZDataValue& value) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadPendingOneLocked(index, value, Side::Dependent);
}

quint32 ZDataSet::GetCurrentSegmentValues(quint32 first, quint32& count,
                                          QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadPendingLocked(first, count, values, Side::Dependent);
}

quint32 ZDataSet::GetCurrentSegmentLastValue(ZDataValue& value) const
{
    value.Clear();
    ZDataSetReadLocker lock(m_lock);
    if (!m_pending)
        return ZData::UnitializedStorage;
    // During replay the end may lie before the pending segment's first point. GetValueAt then gets
    // an index the segment does not hold and answers InvalidIndex.
    const qint64 end = PendingEndLocked();
    if (end <= 0)
        return ZData::InvalidIndex;
    return m_pending->GetValueAt(quint32(end - 1), value);
}

quint32 ZDataSet::GetCurrentSegmentIndependentValue(quint32 index, ZDataValue& value) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadPendingOneLocked(index, value, Side::Independent);
}

quint32 ZDataSet::GetCurrentSegmentIndependentValues(quint32 first, quint32& count,
                                                     QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadPendingLocked(first, count, values, Side::Independent);
}

quint32 ZDataSet::GetCurrentSegmentValueAtIndependent(const ZDataValue& x, quint32& index,
                                                      ZDataValue& value) const
{
    index = ZData::NoIndex;
    value.Clear();
    ZDataSetReadLocker lock(m_lock);
    if (!m_pending || !m_pending->GetIndependentStorage())
        return ZData::UnitializedStorage;
    const quint32 p = m_pending->GetIndependentStorage()->FindValueUnchecked(x);
    const qint64 end = PendingEndLocked();
    if (p == ZData::NoIndex || m_pending->GetBeginIndex() < 0)
        return ZData::ValueNotFound;
    // The storage answers with a position inside the segment, so the begin index is added:
    // position 7 in a segment beginning at 100 is index 107. A match at or past the end, such as a
    // point still hidden by replay, counts as not found.
    const qint64 i = qint64(m_pending->GetBeginIndex()) + p;
    if (i >= end)
        return ZData::ValueNotFound;
    const quint32 code = m_pending->GetValueAt(quint32(i), value);
    if (code == ZData::InvalidIndex)
        return ZData::ValueNotFound;
    // The index is handed out only with a value that was read. After any other result the caller
    // still sees NoIndex.
    if (code == ZData::NoError)
        index = quint32(i);
    return code;
}

// Replay ----------------------------------------------------------------------------------------

void ZDataSet::StartReplay(ZData::IDataReplayControl* control)
{
    if (!control || IsReplayLimited() || m_independentType != kTimeIndependent)
        return;
    {
        ZDataSetWriteLocker lock(m_lock);
        m_replayControl = control;
        // Replay starts with all points visible; the first time update then hides those beyond its
        // time.
        m_replayCount = FullCountLocked();
        m_replayTime.Clear();
        if (m_replayCount > 0)
            ReadIndependentLocked(m_replayCount - 1, m_replayTime, true);
        // The flag goes up last, once count and time are ready, because IsReplayLimited is also
        // asked without the lock, as at the top of this method.
        m_replayLimited.store(true);
    }
    m_updating.store(true);
    control->TimeUpdated.AddDelegate(this, &ZDataSet::OnReplayTimeUpdated);
}

void ZDataSet::OnReplayTimeUpdated(ZData::IDataReplayControl* control,
                                   ZData::ZDataReplayTimeUpdatedEventArgs& args)
{
    Q_UNUSED(control);
    m_replayTime = args.time;
    const ZDataValue time = args.time;
    qint64 first = -1;
    qint64 last = -1;
    qint32 kind = ZData::Undefined;
    {
        // The count changes here, so readers on other threads are kept out.
        ZDataSetWriteLocker lock(m_lock);
        if (!IsReplayLimited())
            return;
        const quint32 n = FullCountLocked();
        const quint32 old = m_replayCount;
        ZDataValue firstX, lastX;
        const bool firstValid =
            n > 0 && ReadIndependentLocked(0, firstX, true) == 0 && firstX.IsValid();
        const bool lastValid =
            n > 0 && ReadIndependentLocked(n - 1, lastX, true) == 0 && lastX.IsValid();
        // A time before the first point hides everything. With 10 points and 6 visible, 0 to 5 are
        // reported as deleted. When nothing is visible this branch is skipped, so no range ending
        // at -1 is sent.
        if (firstValid && time.ToDouble() < firstX.ToDouble() - kDataSetTolerance && old != 0) {
            m_replayCount = 0;
            first = 0;
            last = qint64(old) - 1;
            kind = ZData::Deleted;
        } else if (old < n && lastValid &&
                   FuzzyCompare(time.ToDouble(), lastX.ToDouble(), kDataSetTolerance) > 0) {
            // The time is past the last point, so the rest appears at once: with 6 of 10 visible,
            // 6 to 9 are reported as appended.
            m_replayCount = n;
            first = old;
            last = qint64(n) - 1;
            kind = ZData::Appended;
        } else {
            const quint32 i = FindIndexByIndependentLocked(time, false, true);
            if (i != ZData::NoIndex) {
                // The point found stays visible, hence i + 1. With 6 visible, finding index 3
                // leaves 4 and reports 4 to 5 as deleted, while finding index 7 shows 8 and
                // reports 6 to 7 as appended. An equal count reports nothing.
                const quint32 visible = std::min(i + 1, n);
                if (visible < old) {
                    m_replayCount = visible;
                    first = visible;
                    last = qint64(old) - 1;
                    kind = ZData::Deleted;
                } else if (visible > old) {
                    m_replayCount = visible;
                    first = old;
                    last = qint64(visible) - 1;
                    kind = ZData::Appended;
                }
            }
        }
    }
    if (kind == ZData::Undefined)
        return;
    // Announced after the lock is released, so handlers can read the set with the new count
    // already in force.
    ZData::ZDataChangedEventArgs change(qint32(first), qint32(last), kind);
    change.replay = true;
    Announce(change);
}

void ZDataSet::StopReplay()
{
    if (!IsReplayLimited())
        return;
    // Unsubscribed before the limit is lifted, so that the control's next time update is not
    // delivered to a set that has left replay.
    if (m_replayControl)
        m_replayControl->TimeUpdated.RemoveDelegate(this, &ZDataSet::OnReplayTimeUpdated);
    quint32 old, n;
    {
        ZDataSetWriteLocker lock(m_lock);
        // Both counts are read before the state is reset, since they give the range to announce:
        // with 4 of 10 points visible, 4 to 9 appear as appended.
        old = m_replayCount;
        n = FullCountLocked();
        m_replayControl = nullptr;
        m_replayLimited.store(false);
        m_replayTime.Clear();
        m_replayCount = 0;
    }
    m_updating.store(false);
    if (old < n) {
        ZData::ZDataChangedEventArgs change(qint32(old), qint32(n) - 1, ZData::Appended);
        change.replay = true;
        Announce(change);
    }
}

void ZDataSet::RefreshReplayLimit()
{
    if (!IsReplayLimited())
        return;
    // An empty time makes UpdateReplayLimit ask the control for the current one instead of reusing
    // the time kept from the last update.
    m_replayTime.Clear();
    UpdateReplayLimit();
}

void ZDataSet::UpdateReplayLimit()
{
    if (!IsReplayLimited())
        return;
    if (m_replayTime.IsEmpty() && m_replayControl)
        m_replayTime = ZDataValue(m_replayControl->GetReplayTime());
    if (m_replayTime.IsEmpty())
        return;
    ZDataSetWriteLocker lock(m_lock);
    const quint32 i = FindIndexByIndependentLocked(m_replayTime, false, false);
    // Unlike OnReplayTimeUpdated, this changes the visible count without announcing it, so callers
    // must tell listeners themselves if needed. A time for which no point is found hides all of
    // them.
    m_replayCount = i == ZData::NoIndex ? 0 : std::min(i + 1, FullCountLocked());
}

qint32 ZDataSet::GetReplayCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return qint32(m_replayCount);
}

// DeleteAll --------------------------------------------------------------------------------------

quint32 ZDataSet::DeleteAll()
{
    qint64 oldLast;
    {
        ZDataSetWriteLocker lock(m_lock);
        // The last index has to be read before the reset: 10 points give 9, an empty set gives -1
        // and therefore no event. The event itself is raised after the lock is released.
        oldLast = qint64(FullCountLocked()) - 1;
        ResetSegmentsLocked();
    }
    if (oldLast >= 0 && AllDataDeleted.Count() > 0) {
        ZData::ZDataChangedEventArgs change(0, qint32(oldLast), ZData::Deleted);
        AllDataDeleted.Raise(this, change);
    }
    return ZData::NoError;
}
