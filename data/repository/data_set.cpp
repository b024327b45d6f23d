// Data set structure: construction and destruction, identity and description, every read, the
// replay limit, the segment list and DeleteAll.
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

namespace {

constexpr double kTolerance = 1e-9;

bool IsRegularKind(int type)
{
    return type == kIntervalStorage || type == kIndexStorage || type == kModelRangeStorage;
}

bool IsComputedKind(int type)
{
    return IsRegularKind(type) || type == kEvaluationStorage;
}

} // namespace

// Construction ---------------------------------------------------------------------------------

ZDataSet::ZDataSet(const QUuid& id, qint32 groupNumber, qint32 groupKind, bool readOnly,
                   qint32 independentVariableType, std::unique_ptr<IDataStorage> independent,
                   std::unique_ptr<IDataStorage> dependent, IDataSetContainer* owner)
    : m_id(id), m_groupNumber(groupNumber), m_groupKind(groupKind),
      m_independentType(independentVariableType), m_owner(owner), m_readOnly(readOnly),
      m_endLimit(std::numeric_limits<double>::max())
{
    std::unique_ptr<ZDataSegment> segment =
        NewSegment(std::move(dependent), std::move(independent));
    segment->SetBeginIndex(0);
    m_current = m_pending = segment.get();
    m_segments.push_back(std::move(segment));
    if (groupKind != kNoGroup)
        SubscribeToRunParameters();
}

ZDataSet::ZDataSet(IDataSetContainer* owner)
    : m_owner(owner), m_readOnly(true), m_endLimit(std::numeric_limits<double>::max())
{
}

ZDataSet::~ZDataSet()
{
    if (m_updateTimer)
        m_updateTimer->Stop();
    ZData::ZDataSetDeletedEventArgs deleted;
    deleted.dataSetId = m_id;
    deleted.dataSet = this;
    deleted.keep = false;
    DataSetDeleted.Raise(this, deleted);
    for (AnnounceScope* scope = m_announcing; scope; scope = scope->outer)
        scope->setDeleted = true;
    // Taken out first: a segment that borrowed from a sibling asks this set to drop it while the
    // sibling goes.
    std::unique_ptr<ZDataSegment> detached = std::move(m_detachedPending);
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

std::unique_ptr<ZDataSegment> ZDataSet::NewSegment(std::unique_ptr<IDataStorage> dependent,
                                                   std::unique_ptr<IDataStorage> independent)
{
    return std::make_unique<ZDataSegment>(std::move(dependent), std::move(independent), this);
}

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
    if (copySymbol && other.m_symbol)
        m_symbol = std::make_unique<ZDataSymbol>(*other.m_symbol);
    m_collecting.store(false);
    m_updating.store(false);
    m_endLimitReported = false;
    m_previewAppend = false;
    m_lastProvisionalValue.Clear();

    if (other.GetSegmentCount() == 0)
        return;
    std::unique_ptr<ZDataSegment> spare;
    if (GetSegmentCount() > 0) {
        DeleteAll();
        ZDataSetWriteLocker lock(m_lock);
        spare = TakeSegmentLocked(LastSegment());
        DestroyDetachedPendingLocked();
    }
    quint32 count = 0;
    {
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
                    copy = ZStorageFactory::CreateStorageLike(*storage);
                }
                return copy;
            };
            std::unique_ptr<ZDataSegment> segment = NewSegment(
                clone(source->GetDependentStorage()), clone(source->GetIndependentStorage()));
            segment->SetBeginIndex(qint32(begin));
            begin += segment->GetCount();
            m_segments.push_back(std::move(segment));
        }
        m_current = m_pending = LastSegment();
        count = FullCountLocked();
    }
    spare.reset();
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
    if (args.parameterId != RunParameterIds::Name || args.groupId != m_groupKind ||
        args.runId != m_id)
        return;
    ZData::ZDataSetNameChangedEventArgs changed;
    changed.newName = args.newValue.toString();
    DataSetNameChanged.Raise(this, changed);
}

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

bool ZDataSet::MatchesToken(const ZDataToken& token) const
{
    const QUuid euid = m_owner ? m_owner->GetEUID() : QUuid();
    return token.EUID() == euid && token.DataSetID() == m_id;
}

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
    return const_cast<ZDataSet*>(this)->EnsureSymbol()->Color();
}

void ZDataSet::SetDataSymbol(const ZDataSymbol& symbol)
{
    if (m_symbol && *m_symbol == symbol)
        return;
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
    if (!first || !IsRegularKind(first->GetStorageType()))
        return false;
    const double step = first->GetInterval();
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

bool ZDataSet::IsDependentIncreasing() const
{
    ZDataSetReadLocker lock(m_lock);
    size_t n = m_segments.size();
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
            if (!(firstValue.ToDouble() - previousLast.ToDouble() > kTolerance))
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
    return first->IsTextSegment() ? -1 : 1;
}

// Counting and finding segments (lock held) ---------------------------------------------------

ZDataSegment* ZDataSet::FirstSegment() const
{
    return m_segments.empty() ? nullptr : m_segments.front().get();
}

ZDataSegment* ZDataSet::LastSegment() const
{
    return m_segments.empty() ? nullptr : m_segments.back().get();
}

quint32 ZDataSet::FullCountLocked() const
{
    quint64 total = 0;
    for (const auto& segment : m_segments)
        total += segment->GetCount();
    return quint32(std::min<quint64>(total, ZData::NoIndex - 1));
}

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
        if (segment->Holds(last))
            break;
    }
}

// Reads ----------------------------------------------------------------------------------------

ZData::IDataInfo* ZDataSet::GetObject() const
{
    return const_cast<ZDataSet*>(this);
}

quint32 ZDataSet::GetCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return CountLocked(false);
}

quint32 ZDataSet::GetFullCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return CountLocked(true);
}

quint32 ZDataSet::GetCommittedCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return CommittedCountLocked();
}

void ZDataSet::GetCounts(quint32& count, quint32& committed) const
{
    ZDataSetReadLocker lock(m_lock);
    count = CountLocked(false);
    committed = CommittedCountLocked();
}

quint32 ZDataSet::GetCommittedCountFull() const
{
    ZDataSetReadLocker lock(m_lock);
    return CommittedFullCountLocked();
}

quint32 ZDataSet::ReadOneLocked(quint32 index, ZDataValue& value, Side side, bool full) const
{
    value.Clear();
    if (index >= CountLocked(full))
        return ZData::InvalidIndex;
    const ZDataSegment* segment = FindSegmentLocked(index);
    return segment ? ReadSide(*segment, side, index, value) : quint32(ZData::InvalidIndex);
}

quint32 ZDataSet::GetValueText(quint32 index, ZTextValue& text) const
{
    text.Clear();
    // Asked before locking: the owner may read this set to answer.
    ZNumberFormatter formatter;
    if (m_owner)
        formatter = m_owner->GetNumberFormatter();
    ZDataSetReadLocker lock(m_lock);
    if (index >= CountLocked(false))
        return ZData::InvalidIndex;
    const ZDataSegment* segment = FindSegmentLocked(index);
    if (!segment)
        return ZData::InvalidIndex;
    if (segment->IsTextSegment() || !m_owner)
        return segment->GetTextAt(index, text);
    ZDataValue value;
    const quint32 code = segment->GetValueAt(index, value);
    if (code == ZData::NoError && value.IsSet())
        text.FromDataValue(value, formatter);
    return code;
}

quint32 ZDataSet::ReadSide(const ZDataSegment& segment, Side side, quint32 index, ZDataValue& value)
{
    return side == Side::Dependent ? segment.GetValueAt(index, value)
                                   : segment.GetIndependentValueAt(index, value);
}

quint32 ZDataSet::ReadSide(const ZDataSegment& segment, Side side, quint32 first, quint32& count,
                           QVector<ZDataValue>& values)
{
    return side == Side::Dependent ? segment.GetValuesAt(first, count, values)
                                   : segment.GetIndependentValuesAt(first, count, values);
}

quint32 ZDataSet::ReadRangeLocked(quint32 first, quint32& count, QVector<ZDataValue>& values,
                                  Side side, bool full) const
{
    values.resize(0);
    const quint32 wanted = count;
    count = 0;
    if (wanted == 0)
        return ZData::NoError;
    const quint32 n = CountLocked(full);
    if (first >= n)
        return ZData::InvalidIndex;
    const qint64 last = qint64(first) + BlockReadCount(first, wanted, n) - 1;
    auto it = std::find_if(m_segments.begin(), m_segments.end(),
                           [first](const auto& s) { return s->Holds(first); });
    if (it == m_segments.end())
        return ZData::InvalidIndex;
    // The common case, one segment, reads straight into the caller's buffer.
    if ((*it)->GetEndIndex() >= last) {
        quint32 c = quint32(last - first + 1);
        const quint32 code = ReadSide(**it, side, first, c, values);
        count = c;
        return code;
    }
    QVector<ZDataValue> part;
    qint64 next = first;
    for (; it != m_segments.end() && next <= last; ++it) {
        const ZDataSegment& segment = **it;
        if (!segment.Holds(next))
            continue;
        quint32 c = quint32(std::min<qint64>(last, segment.GetEndIndex()) - next + 1);
        const quint32 code = ReadSide(segment, side, quint32(next), c, part);
        if (code != ZData::NoError)
            return code;
        values += part;
        count += c;
        next += c;
        if (c == 0)
            break;
    }
    return ZData::NoError;
}

quint32 ZDataSet::ReadTextRangeLocked(quint32 first, quint32& count, QVector<ZTextValue>& texts,
                                      bool full) const
{
    texts.resize(0);
    const quint32 wanted = count;
    count = 0;
    if (wanted == 0)
        return ZData::NoError;
    const quint32 n = CountLocked(full);
    if (first >= n)
        return ZData::InvalidIndex;
    const qint64 last = qint64(first) + BlockReadCount(first, wanted, n) - 1;
    QVector<ZTextValue> part;
    qint64 next = first;
    bool found = false;
    for (const auto& s : m_segments) {
        if (next > last)
            break;
        if (!s->Holds(next))
            continue;
        found = true;
        quint32 c = quint32(std::min<qint64>(last, s->GetEndIndex()) - next + 1);
        const quint32 code = s->GetTextsAt(quint32(next), c, part);
        if (code != ZData::NoError)
            return code;
        texts += part;
        count += c;
        next += c;
        if (c == 0)
            break;
    }
    return found ? quint32(ZData::NoError) : quint32(ZData::InvalidIndex);
}

quint32 ZDataSet::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadRangeLocked(first, count, values, Side::Dependent, false);
}

quint32 ZDataSet::GetValuesFull(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadRangeLocked(first, count, values, Side::Dependent, true);
}

quint32 ZDataSet::GetValueTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadTextRangeLocked(first, count, texts, false);
}

quint32 ZDataSet::ReadIndependentRangeLocked(quint32 first, quint32& count,
                                             QVector<ZDataValue>& values, bool full) const
{
    if (count != 0 && FirstSegment() && FirstSegment()->IsTextSegment()) {
        values.resize(0);
        count = 0;
        return ZData::InvalidIndex;
    }
    return ReadRangeLocked(first, count, values, Side::Independent, full);
}

quint32 ZDataSet::GetIndependentValues(quint32 first, quint32& count,
                                       QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadIndependentRangeLocked(first, count, values, false);
}

quint32 ZDataSet::GetIndependentValuesFull(quint32 first, quint32& count,
                                           QVector<ZDataValue>& values) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadIndependentRangeLocked(first, count, values, true);
}

quint32 ZDataSet::GetLastValue(ZDataValue& value) const
{
    return ReadLast(value, false);
}

quint32 ZDataSet::GetLastValueFull(ZDataValue& value) const
{
    return ReadLast(value, true);
}

quint32 ZDataSet::ReadLast(ZDataValue& value, bool full) const
{
    value.Clear();
    ZDataSetReadLocker lock(m_lock);
    const quint32 n = CountLocked(full);
    if (n == 0)
        return ZData::InvalidIndex;
    const ZDataSegment* segment = FindSegmentLocked(qint64(n) - 1);
    return segment ? segment->GetValueAt(n - 1, value) : quint32(ZData::InvalidIndex);
}

quint32 ZDataSet::GetLastValueText(ZTextValue& text) const
{
    text.Clear();
    quint32 n;
    {
        ZDataSetReadLocker lock(m_lock);
        n = CountLocked(false);
    }
    if (n == 0)
        return ZData::InvalidIndex;
    return GetValueText(n - 1, text);
}

quint32 ZDataSet::GetLastValidValue(ZDataValue& value) const
{
    value.Clear();
    ZDataSetReadLocker lock(m_lock);
    for (auto it = m_segments.rbegin(); it != m_segments.rend(); ++it) {
        const ZDataSegment& segment = **it;
        if (segment.GetCount() == 0)
            continue;
        ZDataValue last;
        segment.GetValueAt(quint32(segment.GetEndIndex()), last);
        if (last.header & ZDataValue::PreviewFlag) {
            value = last;
            return ZData::NoError;
        }
        if (m_lastProvisionalValue.IsEmpty())
            return ZData::ValueNotFound;
        value = m_lastProvisionalValue;
        return ZData::NoError;
    }
    return ZData::ValueNotFound;
}

quint32 ZDataSet::GetLastValidValueText(ZTextValue& text) const
{
    text.Clear();
    ZDataValue value;
    const quint32 code = GetLastValidValue(value);
    if (code == ZData::NoError)
        text.FromNumber(value);
    return code;
}

quint32 ZDataSet::MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const
{
    Q_UNUSED(x);
    Q_UNUSED(flag);
    out.Clear();
    return ZData::InvalidOperation;
}

bool ZDataSet::RegularIndependent(const IDataStorage* storage) const
{
    return storage && IsRegularKind(storage->GetStorageType());
}

quint32 ZDataSet::ValueAtIndependentLocked(const ZDataValue& x, quint32& index, bool full) const
{
    index = ZData::NoIndex;
    const ZDataSegment* first = FirstSegment();
    if (!first || !first->GetIndependentStorage())
        return ZData::ValueNotFound;
    if (RegularIndependent(first->GetIndependentStorage())) {
        const quint32 n = CountLocked(full);
        const quint32 i = first->GetIndependentStorage()->FindValueUnchecked(x);
        if (i == ZData::NoIndex || i >= n)
            return ZData::ValueNotFound;
        index = i;
        return ZData::NoError;
    }
    index = FindIndexOfValueLocked(x, full);
    return index == ZData::NoIndex ? quint32(ZData::ValueNotFound) : quint32(ZData::NoError);
}

quint32 ZDataSet::ReadAtIndependentLocked(const ZDataValue& x, quint32& index, ZDataValue& value,
                                          bool full) const
{
    value.Clear();
    if (const quint32 code = ValueAtIndependentLocked(x, index, full))
        return code;
    const ZDataSegment* segment = FindSegmentLocked(index);
    if (!segment) {
        index = ZData::NoIndex;
        return ZData::ValueNotFound;
    }
    return segment->GetValueAt(index, value);
}

quint32 ZDataSet::GetValueAtIndependent(ZDataValue x, quint32& index, ZDataValue& value) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadAtIndependentLocked(x, index, value, false);
}

quint32 ZDataSet::GetValueAtIndependentFull(ZDataValue x, quint32& index, ZDataValue& value) const
{
    ZDataSetReadLocker lock(m_lock);
    return ReadAtIndependentLocked(x, index, value, true);
}

quint32 ZDataSet::GetValueTextAtIndependent(ZDataValue x, quint32& index, ZTextValue& text) const
{
    text.Clear();
    {
        ZDataSetReadLocker lock(m_lock);
        if (const quint32 code = ValueAtIndependentLocked(x, index, false))
            return code;
    }
    return GetValueText(index, text);
}

quint32 ZDataSet::FindIndexByIndependentLocked(const ZDataValue& value, bool after,
                                               bool bounded) const
{
    const ZDataSegment* first = FirstSegment();
    const IDataStorage* storage = first ? first->GetIndependentStorage() : nullptr;
    if (!storage || !storage->IsMonotonic())
        return ZData::NoIndex;
    return storage->FindIndex(value, after, bounded);
}

quint32 ZDataSet::FindIndexByIndependent(const ZDataValue& value, bool after, bool bounded) const
{
    ZDataSetReadLocker lock(m_lock);
    return FindIndexByIndependentLocked(value, after, bounded);
}

quint32 ZDataSet::FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const
{
    ZDataSetReadLocker lock(m_lock);
    const quint32 index = FindIndexByIndependentLocked(x, roundUp, bounded);
    if (index != ZData::NoIndex && IsReplayLimited() && index >= m_replayCount)
        return roundUp ? ZData::NoIndex : m_replayCount - 1;
    return index;
}

quint32 ZDataSet::FindIndexOfValueLocked(const ZDataValue& x, bool full) const
{
    const quint32 n = CountLocked(full);
    for (const auto& segment : m_segments) {
        const IDataStorage* storage = segment->GetIndependentStorage();
        if (!storage || segment->GetBeginIndex() < 0)
            continue;
        const quint32 p = storage->FindValue(x);
        if (p == ZData::NoIndex)
            continue;
        const qint64 i = qint64(segment->GetBeginIndex()) + p;
        if (i < qint64(n))
            return quint32(i);
    }
    return ZData::NoIndex;
}

quint32 ZDataSet::FindIndexOfValue(const ZDataValue& x) const
{
    ZDataSetReadLocker lock(m_lock);
    return FindIndexOfValueLocked(x, false);
}

quint32 ZDataSet::FindIndexOfValueFull(const ZDataValue& x) const
{
    ZDataSetReadLocker lock(m_lock);
    return FindIndexOfValueLocked(x, true);
}

quint32 ZDataSet::IndexOfIndependent(const ZDataValue& x) const
{
    ZDataSetReadLocker lock(m_lock);
    const ZDataSegment* first = FirstSegment();
    const IDataStorage* storage = first ? first->GetIndependentStorage() : nullptr;
    if (storage && IsComputedKind(storage->GetStorageType()))
        return storage->FindValueUnchecked(x);
    return FindIndexOfValueLocked(x, false);
}

quint32 ZDataSet::FindIndexOfTime(double x) const
{
    if (m_independentType != kTimeIndependent)
        return ZData::NoIndex;
    ZDataSetReadLocker lock(m_lock);
    const ZDataSegment* first = FirstSegment();
    if (!first || !first->GetIndependentStorage())
        return ZData::NoIndex;
    const quint32 n = CountLocked(true);
    if (n == 0)
        return ZData::NoIndex;
    const double interval = first->GetIndependentStorage()->GetInterval();
    ZDataValue v;
    if (interval != 0.0) {
        if (ReadIndependentLocked(0, v, true) != ZData::NoError)
            return ZData::NoIndex;
        const double t0 = v.ToDouble();
        if (FuzzyCompare(x, t0, kTolerance) < 0)
            return ZData::NoIndex;
        const double steps = std::round((x - t0) / interval); // half away from zero
        if (!(steps >= 0.0 && steps < double(ZData::NoIndex)))
            return ZData::NoIndex;
        return quint32(steps);
    }
    qint64 low = 0;
    qint64 high = qint64(n) - 1;
    qint64 probe = 0;
    double probeValue = 0.0;
    while (low <= high) {
        probe = (low + high) / 2;
        if (ReadIndependentLocked(quint32(probe), v, true) != ZData::NoError)
            return ZData::NoIndex;
        probeValue = v.ToDouble();
        const int c = FuzzyCompare(probeValue, x, kTolerance);
        if (c == 0)
            return quint32(probe);
        if (c < 0) {
            if (probe == qint64(n) - 1)
                return quint32(probe);
            low = probe + 1;
        } else {
            if (probe == 0)
                return ZData::NoIndex;
            high = probe - 1;
        }
    }
    return quint32(x < probeValue ? probe - 1 : probe);
}

quint32 ZDataSet::GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const
{
    Q_UNUSED(flag);
    value.Clear();
    if (m_independentType != kTimeIndependent)
        return ZData::InvalidOperation;
    const quint32 code = GetIndependentValue(index, value);
    if (code == ZData::NoError && value.IsSet())
        value = value - GetTimeOffset();
    return code;
}

// The pending segment ---------------------------------------------------------------------------

qint64 ZDataSet::PendingEndLocked() const
{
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
    const qint64 i = qint64(m_pending->GetBeginIndex()) + p;
    if (i >= end)
        return ZData::ValueNotFound;
    const quint32 code = m_pending->GetValueAt(quint32(i), value);
    if (code == ZData::InvalidIndex)
        return ZData::ValueNotFound;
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
        m_replayCount = FullCountLocked();
        m_replayTime.Clear();
        if (m_replayCount > 0)
            ReadIndependentLocked(m_replayCount - 1, m_replayTime, true);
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
        if (firstValid && time.ToDouble() < firstX.ToDouble() - kTolerance && old != 0) {
            m_replayCount = 0;
            first = 0;
            last = qint64(old) - 1;
            kind = ZData::Deleted;
        } else if (old < n && lastValid &&
                   FuzzyCompare(time.ToDouble(), lastX.ToDouble(), kTolerance) > 0) {
            m_replayCount = n;
            first = old;
            last = qint64(n) - 1;
            kind = ZData::Appended;
        } else {
            const quint32 i = FindIndexByIndependentLocked(time, false, true);
            if (i != ZData::NoIndex) {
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
    ZData::ZDataChangedEventArgs change(qint32(first), qint32(last), kind);
    change.replay = true;
    Announce(change);
}

void ZDataSet::StopReplay()
{
    if (!IsReplayLimited())
        return;
    if (m_replayControl)
        m_replayControl->TimeUpdated.RemoveDelegate(this, &ZDataSet::OnReplayTimeUpdated);
    quint32 old, n;
    {
        ZDataSetWriteLocker lock(m_lock);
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
    m_replayCount = i == ZData::NoIndex ? 0 : std::min(i + 1, FullCountLocked());
}

qint32 ZDataSet::GetReplayCount() const
{
    ZDataSetReadLocker lock(m_lock);
    return qint32(m_replayCount);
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

void ZDataSet::RenumberSegmentsLocked()
{
    // An empty segment passes its begin index on, so the points after it keep their indexes.
    qint64 begin = 0;
    for (const auto& segment : m_segments) {
        segment->SetBeginIndex(qint32(begin));
        begin += segment->GetCount();
    }
}

std::unique_ptr<ZDataSegment> ZDataSet::TakeSegmentLocked(ZDataSegment* segment)
{
    auto it = std::find_if(m_segments.begin(), m_segments.end(),
                           [segment](const auto& s) { return s.get() == segment; });
    if (it == m_segments.end())
        return nullptr;
    std::unique_ptr<ZDataSegment> taken = std::move(*it);
    m_segments.erase(it);
    return taken;
}

void ZDataSet::RemoveEmptySegmentsLocked()
{
    // The segments live appends go to stay listed even when empty: dropping them would leave
    // collection writing where no read can see.
    for (size_t k = 0; k < m_segments.size() && m_segments.size() > 1;) {
        ZDataSegment* s = m_segments[k].get();
        if (s->GetCount() == 0 && s != m_current && s != m_pending)
            m_segments.erase(m_segments.begin() + std::ptrdiff_t(k));
        else
            ++k;
    }
    RenumberSegmentsLocked();
}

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
        std::unique_ptr<ZDataSegment> doomed = std::move(m_segments[m_segments.size() - 2]);
        m_segments.erase(m_segments.end() - 2);
        doomed.reset();
    }
    ZDataSegment* last = LastSegment();
    last->Clear();
    DestroyDetachedPendingLocked();
    m_current = m_pending = last;
    last->SetBeginIndex(0);
    m_dataHasBeenDeleted = false;
}

void ZDataSet::RemoveEmptyTrailingSegmentsLocked()
{
    const bool same = m_current == m_pending;
    while (m_segments.size() > 1 && LastSegment()->GetCount() == 0) {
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
    segment->SetBeginIndex(qint32(FullCountLocked()));
    DestroyDetachedPendingLocked();
    m_current = m_pending = segment.get();
    m_segments.push_back(std::move(segment));
}

void ZDataSet::ReplaceLastSegment(std::unique_ptr<IDataStorage> dependent,
                                  std::unique_ptr<IDataStorage> independent)
{
    if (!dependent || !independent)
        return;
    std::unique_ptr<ZDataSegment> fresh = NewSegment(std::move(dependent), std::move(independent));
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
    ZData::ZDataChangedEventArgs change =
        Change(std::min(oldBegin, newBegin), std::max(oldEnd, newEnd), kind);
    change.collecting = GetSamplingMode() != 0;
    Announce(change);
}

int ZDataSet::ConvertIntervalStorages()
{
    ZDataSetWriteLocker lock(m_lock);
    for (const auto& segment : m_segments) {
        for (Side side : {Side::Independent, Side::Dependent}) {
            IDataStorage* storage = side == Side::Dependent ? segment->GetDependentStorage()
                                                            : segment->GetIndependentStorage();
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
    return m_pending ? quint32(qint64(m_pending->GetEndIndex()) + 1) : 0;
}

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

// DeleteAll --------------------------------------------------------------------------------------

quint32 ZDataSet::DeleteAll()
{
    qint64 oldLast;
    {
        ZDataSetWriteLocker lock(m_lock);
        oldLast = qint64(FullCountLocked()) - 1;
        ResetSegmentsLocked();
    }
    if (oldLast >= 0 && AllDataDeleted.Count() > 0) {
        ZData::ZDataChangedEventArgs change(0, qint32(oldLast), ZData::Deleted);
        AllDataDeleted.Raise(this, change);
    }
    return ZData::NoError;
}
