// Segment reads, edits with their undo, exclusion, borrowing and the segment's saved form.
#include "data/repository/data_segment.h"

#include "data/repository/storage_cache_base.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_value.h"
#include "foundation/text_value.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

// LoadStorage looks the two columns up by the names Save writes, so a changed element or attribute
// name leaves the columns of already saved documents unread.
const QString kDependentElement = QStringLiteral("DependentStorageElement");
const QString kIndependentElement = QStringLiteral("IndependentStorageElement");
const QString kStorageType = QStringLiteral("StorageType");
const QString kOlderTextMarker = QStringLiteral("DataCacheStorageType");

bool IsNone(quint32 index)
{
    return index == ZData::NoIndex;
}

} // namespace

// The raw pointers read the unique_ptr arguments before these are moved from. Members are
// initialised in declaration order, so m_dependent and m_independent must be declared ahead of the
// owning pair, or they would read emptied pointers and be null.
ZDataSegment::ZDataSegment(std::unique_ptr<IDataStorage> dependent,
                           std::unique_ptr<IDataStorage> independent, ZDataSegmentOwner* owner)
    : m_dependent(dependent.get()), m_independent(independent.get()),
      m_ownedDependent(std::move(dependent)), m_ownedIndependent(std::move(independent)),
      m_owner(owner)
{
}

// Raises Released first, while the storages still exist, so that each borrowing segment drops its
// pointers through SourceReleased before the storages are freed. If this segment is itself a
// borrower, it also unsubscribes from its source, which would otherwise call a destroyed object.
ZDataSegment::~ZDataSegment()
{
    Released.Raise(*this);
    if (m_source)
        ReleaseBorrowed(false);
    m_ownedDependent.reset();
    m_ownedIndependent.reset();
    m_dependent = m_independent = nullptr;
    m_beginIndex = -1;
    m_owner = nullptr;
}

// The raw pointer is what the other methods read, and the unique_ptr only keeps the storage alive.
// The pointer has to be read before the move, which leaves the argument null. A null argument
// removes the column.
void ZDataSegment::SetDependentStorage(std::unique_ptr<IDataStorage> storage)
{
    m_dependent = storage.get();
    m_ownedDependent = std::move(storage);
}

void ZDataSegment::SetIndependentStorage(std::unique_ptr<IDataStorage> storage)
{
    m_independent = storage.get();
    m_ownedIndependent = std::move(storage);
}

// Swaps the column and hands the old one to the caller together with its ownership. The answer is
// null when this segment owned no dependent storage, as after BorrowStorages. The independent
// column is not matched here.
std::unique_ptr<IDataStorage>
ZDataSegment::ExchangeDependentStorage(std::unique_ptr<IDataStorage> storage)
{
    std::unique_ptr<IDataStorage> old = std::move(m_ownedDependent);
    m_dependent = storage.get();
    m_ownedDependent = std::move(storage);
    return old;
}

std::unique_ptr<IDataStorage>
ZDataSegment::ExchangeIndependentStorage(std::unique_ptr<IDataStorage> storage)
{
    std::unique_ptr<IDataStorage> old = std::move(m_ownedIndependent);
    m_independent = storage.get();
    m_ownedIndependent = std::move(storage);
    return old;
}

// Gives the data set index of the last point, or -1 when there is no dependent storage, no begin
// index or no point. With a begin index of 100 and 5 points the answer is 104.
qint32 ZDataSegment::GetEndIndex() const
{
    if (!m_dependent) {
        qDebug().noquote() << "ZDataSegment::GetEndIndex: No Dependent Cache Found";
        return -1;
    }
    if (m_beginIndex == -1 || DependentCount() == 0)
        return -1;
    // The sum is taken in 64 bits so that a large begin index plus a large count does not overflow
    // before the 1 is subtracted.
    return qint32(qint64(m_beginIndex) + qint64(DependentCount()) - 1);
}

// Tells whether dependent values are worked out from the independent ones instead of being stored.
// It is true only when HasStorages holds as well, so DependentCount and EvaluateAt go on to use
// both pointers without testing them again.
bool ZDataSegment::IsEvaluated() const
{
    return HasStorages() && m_dependent->GetStorageType() == kEvaluationStorage;
}

// An evaluated column has one value for each independent value, so its length is read from the
// independent column. PositionOf, GetEndIndex and GetCount all measure the segment with this
// number.
quint32 ZDataSegment::DependentCount() const
{
    if (!m_dependent)
        return 0;
    return IsEvaluated() ? m_independent->GetCount() : m_dependent->GetCount();
}

// Reads the independent value at the position and passes it to the dependent storage's Evaluate.
// When that read fails, its code is returned and the value stays cleared. The caller has checked
// the position and that the segment is evaluated.
quint32 ZDataSegment::EvaluateAt(qint64 position, ZDataValue& value) const
{
    value.Clear();
    ZDataValue x;
    const quint32 code = m_independent->GetValue(quint32(position), x);
    if (code != ZData::NoError)
        return code;
    return m_dependent->Evaluate(x, value);
}

// Evaluates point by point from a position; count goes in as the number wanted and comes out as
// the number delivered. The position must lie inside the segment, as PositionOf guarantees,
// because the unsigned subtraction below would wrap for a larger one.
template <typename Value, typename Convert>
quint32 ZDataSegment::EvaluateRange(qint64 position, quint32& count, QVector<Value>& out,
                                    Convert convert) const
{
    const quint32 available = DependentCount() - quint32(position);
    // With 10 points, position 7 and a count of 5, only 3 are available and count becomes 3.
    count = std::min(count, available);
    out.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        ZDataValue value;
        const quint32 code = EvaluateAt(position + i, value);
        // A point that answers InvalidValue is still appended, so the entries of the output stay
        // aligned with the indexes. Other failures end the read, and count then tells how many
        // entries came before the failing one.
        if (code != ZData::NoError && code != ZData::InvalidValue) {
            count = i;
            return code;
        }
        out.append(convert(value));
    }
    return ZData::NoError;
}

quint32 ZDataSegment::GetCount() const
{
    return DependentCount();
}

quint32 ZDataSegment::GetCommittedCount() const
{
    if (!m_dependent)
        return 0;
    return IsEvaluated() ? m_independent->GetCommittedCount() : m_dependent->GetCommittedCount();
}

bool ZDataSegment::Holds(qint64 index) const
{
    // The range is tested before the index is narrowed to 32 bits. Without this, 4294967301 would
    // turn into 5 and could be reported as held.
    if (index < 0 || index >= qint64(ZData::NoIndex))
        return false;
    return PositionOf(quint32(index)) >= 0;
}

bool ZDataSegment::IsTextSegment() const
{
    return m_dependent && m_dependent->IsTextStorage();
}

// Turns a data set index into a position in the columns, or -1 when the segment does not hold it.
// With a begin index of 100 and 5 points, 102 gives 2, while 99 and 105 give -1. Reads and
// single-point edits use this strict test; MayEditAt is the looser one.
qint64 ZDataSegment::PositionOf(quint32 index) const
{
    if (m_beginIndex < 0 || !m_dependent || IsNone(index))
        return -1;
    // The difference is signed and 64 bits wide, so an index before the segment gives a negative
    // number instead of wrapping to a huge position.
    const qint64 p = qint64(index) - m_beginIndex;
    if (p < 0 || p >= qint64(DependentCount()))
        return -1;
    return p;
}

// Sets no upper limit: an index at or past the end passes, which lets inserts and block
// replacements extend the segment. How far past the end is acceptable is left to the storages.
bool ZDataSegment::MayEditAt(quint32 index) const
{
    return m_beginIndex >= 0 && !IsNone(index) && qint64(index) >= m_beginIndex;
}

// Brings the independent column to the length of the dependent one, which is not changed. The
// edits call it after a rollback, so it has to run once the dependent column is back at its final
// length.
void ZDataSegment::MatchIndependentCount()
{
    if (!HasStorages())
        return;
    const quint32 count = m_dependent->GetCount();
    // A computed column is only told its new length. It may keep its own points regardless, which
    // is why callers compare Gap or the counts afterwards.
    if (m_independent->IsComputed()) {
        m_independent->SetCount(count);
        return;
    }
    const quint32 held = m_independent->GetCount();
    if (held > count)
        m_independent->DeleteRange(count, held - 1);
    // Cutting may have dropped empty values before the cut as well.
    const quint32 left = m_independent->GetCount();
    // The missing places are filled with empty values: with 5 dependent and 3 independent values
    // left, two are appended.
    if (left < count)
        m_independent->AppendValues(QVector<ZDataValue>(int(count - left)));
}

// Cuts points beyond the given count and never adds any. It undoes growth at the end, but does not
// bring back values that were overwritten or deleted.
void ZDataSegment::TrimDependentTo(quint32 count)
{
    const quint32 now = m_dependent->GetCount();
    if (now > count)
        m_dependent->DeleteRange(count, now - 1);
}

// The signed difference in length, independent minus dependent. Edits compare it before and after,
// which reveals a column that reported success without changing its length along with the other.
qint64 ZDataSegment::Gap() const
{
    return HasStorages() ? qint64(m_independent->GetCount()) - m_dependent->GetCount() : 0;
}

// Puts a column back to an earlier length. A computed one can be set either way, but a stored one
// is only cut, since its lost values have to come from a copy such as KeptPoints.
void ZDataSegment::RestoreLength(IDataStorage& storage, quint32 length)
{
    const quint32 now = storage.GetCount();
    if (now == length)
        return;
    if (storage.IsComputed())
        storage.SetCount(length);
    else if (now > length)
        storage.DeleteRange(length, now - 1);
}

// Runs the dependent append first and the independent one only if that succeeded. On failure the
// dependent column is cut to its old length and the independent one is matched to it, so neither
// keeps half of the append.
template <typename DependentEdit, typename IndependentEdit>
quint32 ZDataSegment::AppendToBoth(DependentEdit&& dependent, IndependentEdit&& independent)
{
    const quint32 previous = m_dependent->GetCount();
    const quint32 previousIndependent = m_independent->GetCount();
    const qint64 gap = Gap();
    quint32 code = dependent(*m_dependent);
    if (code == ZData::NoError)
        code = independent(*m_independent);
    // The gap is compared and not the counts, so the test looks only at what this append did. If
    // the dependent column goes from 5 to 6 while the independent one stays at 5, the gap moves
    // from 0 to -1 and the append is refused.
    if (code == ZData::NoError && Gap() != gap) {
        RestoreLength(*m_independent, previousIndependent);
        code = ZData::InvalidOperation;
    }
    if (code != ZData::NoError) {
        TrimDependentTo(previous);
        MatchIndependentCount();
    }
    return code;
}

// Works like AppendToBoth, but the new points may lie in the middle, so undoing by cutting the end
// would remove the wrong ones. Once the dependent insert has succeeded, takeOut deletes exactly
// the inserted span.
template <typename DependentEdit, typename IndependentEdit>
quint32 ZDataSegment::InsertIntoBoth(quint32 position, quint32 count, DependentEdit&& dependent,
                                     IndependentEdit&& independent)
{
    const quint32 previous = m_dependent->GetCount();
    const quint32 previousIndependent = m_independent->GetCount();
    const qint64 gap = Gap();
    // Takes the inserted points out of a column that took them.
    const auto takeOut = [position, count](IDataStorage& storage, quint32 length) {
        // A column that did not grow took nothing in, and deleting from it would remove points
        // that were there before.
        if (storage.GetCount() <= length)
            return;
        // Inserting 3 points at position 2 is undone by deleting 2 to 4. An insert at or past the
        // old end is undone by length alone, which also drops any filler between the old end and
        // the position. The length is restored as well when the deletion answers a nonzero code.
        if (position >= length || storage.DeleteRange(position, position + count - 1))
            RestoreLength(storage, length);
    };
    quint32 code = dependent(*m_dependent);
    if (code != ZData::NoError) {
        TrimDependentTo(previous);
    } else if ((code = independent(*m_independent)) != ZData::NoError) {
        takeOut(*m_dependent, previous);
    } else if (Gap() != gap) {
        takeOut(*m_dependent, previous);
        takeOut(*m_independent, previousIndependent);
        code = ZData::InvalidOperation;
    }
    if (code != ZData::NoError)
        MatchIndependentCount();
    return code;
}

// Copies the dependent points an edit is about to overwrite or delete, as texts or as values
// depending on the storage. The copy may be shorter than count when the span runs past the end of
// the column or a read fails.
ZDataSegment::KeptPoints ZDataSegment::KeepDependent(quint32 position, quint32 count) const
{
    KeptPoints kept;
    // Computed points follow from a rule (positions, a grid, a range) and may number billions
    // without a file: a span longer than one block read is not copied, and the undo of such a
    // column restores its length.
    if (m_dependent->IsComputed() && count > kBlockReadLimit)
        return kept;
    const bool text = m_dependent->IsTextStorage();
    QVector<ZDataValue> values;
    QVector<ZTextValue> texts;
    // Reads hand out bounded blocks; a long span takes several.
    for (quint32 done = 0; done < count;) {
        quint32 n = count - done;
        const quint32 code = text ? m_dependent->GetTexts(position + done, n, texts)
                                  : m_dependent->GetValues(position + done, n, values);
        // A read that delivers nothing ends the loop as an error does; without that test done
        // would not advance and the loop would not end.
        if (code != ZData::NoError || n == 0)
            break;
        kept.texts += texts;
        kept.values += values;
        done += n;
    }
    return kept;
}

// Overwrites points that are still in place with their kept copies, texts one by one and values in
// one block. It is for undoing a replacement; after a deletion InsertBackDependent is needed,
// because the places themselves are gone.
void ZDataSegment::PutBackDependent(quint32 position, const KeptPoints& kept)
{
    for (int k = 0; k < kept.texts.size(); ++k)
        m_dependent->SetText(position + quint32(k), kept.texts[k]);
    if (!kept.values.isEmpty())
        m_dependent->SetValues(position, kept.values);
}

void ZDataSegment::InsertBackDependent(quint32 position, const KeptPoints& kept)
{
    if (!kept.texts.isEmpty())
        m_dependent->InsertTexts(position, kept.texts);
    if (!kept.values.isEmpty())
        m_dependent->InsertValues(position, kept.values);
}

// Copies the old dependent points, then edits the dependent column and after it the independent
// one. A block may reach past the end, so the undo has two parts: added points are cut off and the
// overwritten ones are written back from the copy.
template <typename DependentEdit, typename IndependentEdit>
quint32 ZDataSegment::ReplaceInBoth(quint32 position, quint32 count, DependentEdit&& dependent,
                                    IndependentEdit&& independent)
{
    const quint32 previous = m_dependent->GetCount();
    const KeptPoints kept = KeepDependent(position, count);
    const quint32 previousIndependent = m_independent->GetCount();
    const qint64 gap = Gap();
    quint32 code = dependent(*m_dependent);
    if (code != ZData::NoError) {
        TrimDependentTo(previous);
    } else if ((code = independent(*m_independent)) == ZData::NoError) {
        // Stored columns may have dropped trailing empty values; a column that could not
        // follow a growth is still out of step after that.
        MatchIndependentCount();
        if (Gap() != gap)
            code = ZData::InvalidOperation;
    }
    // The growth is cut before the kept points are written back. Kept points come from inside the
    // old length, so writing them does not lengthen the column again.
    if (code != ZData::NoError) {
        RestoreLength(*m_independent, previousIndependent);
        TrimDependentTo(previous);
        PutBackDependent(position, kept);
    }
    MatchIndependentCount();
    return code;
}

void ZDataSegment::Clear()
{
    if (m_dependent)
        m_dependent->Clear();
    if (m_independent)
        m_independent->Clear();
    // A model range keeps its points when cleared; the independent column follows it.
    MatchIndependentCount();
}

void ZDataSegment::SetIndependentOffset(double offset)
{
    if (m_independent)
        m_independent->SetOffset(offset);
}

void ZDataSegment::SetDependentOffset(double offset)
{
    if (m_dependent)
        m_dependent->SetOffset(offset);
}

namespace {

// Converts a span of column positions into data set indexes: with a begin index of 100, positions
// 3 and 7 become 103 and 107. Each end becomes -1 when it is NoIndex or the segment has no begin
// index.
void ToDataSetIndexes(qint32 begin, quint32 first, quint32 last, qint32& outFirst, qint32& outLast)
{
    outFirst = IsNone(first) || begin < 0 ? -1 : qint32(qint64(first) + begin);
    outLast = IsNone(last) || begin < 0 ? -1 : qint32(qint64(last) + begin);
}

} // namespace

// Commits both columns but reports only the span of the dependent one.
void ZDataSegment::CommitPending(qint32& first, qint32& last)
{
    quint32 f = ZData::NoIndex;
    quint32 l = ZData::NoIndex;
    if (m_independent)
        m_independent->CommitPending(f, l);
    // The span the independent column reported is wiped, so it cannot pass for the dependent one's
    // when there is no dependent storage.
    f = l = ZData::NoIndex;
    if (m_dependent)
        m_dependent->CommitPending(f, l);
    ToDataSetIndexes(m_beginIndex, f, l, first, last);
}

// Drops the pending points of both columns and reports the dependent column's span, as
// CommitPending does. The columns may drop different numbers of points, so the independent one is
// matched afterwards.
void ZDataSegment::DiscardPending(qint32& first, qint32& last)
{
    quint32 f = ZData::NoIndex;
    quint32 l = ZData::NoIndex;
    if (m_independent)
        m_independent->DiscardPending(f, l);
    f = l = ZData::NoIndex;
    if (m_dependent)
        m_dependent->DiscardPending(f, l);
    MatchIndependentCount();
    ToDataSetIndexes(m_beginIndex, f, l, first, last);
}

// Reads ------------------------------------------------------------------------------------

quint32 ZDataSegment::GetValueAt(quint32 index, ZDataValue& value) const
{
    value.Clear();
    const qint64 p = PositionOf(index);
    if (p < 0)
        return ZData::InvalidIndex;
    // An evaluated column stores no values of its own, so the read goes through the independent
    // value at the same position.
    if (IsEvaluated())
        return EvaluateAt(p, value);
    return m_dependent->GetValue(quint32(p), value);
}

quint32 ZDataSegment::GetTextAt(quint32 index, ZTextValue& text) const
{
    text.Clear();
    const qint64 p = PositionOf(index);
    if (p < 0)
        return ZData::InvalidIndex;
    if (IsEvaluated()) {
        ZDataValue value;
        const quint32 code = EvaluateAt(p, value);
        // The text is made from the evaluated value only on success; on failure it stays cleared
        // and the code tells why.
        if (code == ZData::NoError)
            text = ZTextValue(value);
        return code;
    }
    return m_dependent->GetText(quint32(p), text);
}

// On entry count is the number wanted. An index outside the segment sets it to 0 and leaves the
// list empty, so a caller that looks only at count does not take old entries for new ones.
quint32 ZDataSegment::GetValuesAt(quint32 index, quint32& count, QVector<ZDataValue>& values) const
{
    values.resize(0);
    const qint64 p = PositionOf(index);
    if (p < 0) {
        count = 0;
        return ZData::InvalidIndex;
    }
    if (IsEvaluated())
        return EvaluateRange(p, count, values, [](const ZDataValue& v) { return v; });
    return m_dependent->GetValues(quint32(p), count, values);
}

quint32 ZDataSegment::GetTextsAt(quint32 index, quint32& count, QVector<ZTextValue>& texts) const
{
    texts.resize(0);
    const qint64 p = PositionOf(index);
    if (p < 0) {
        count = 0;
        return ZData::InvalidIndex;
    }
    if (IsEvaluated())
        return EvaluateRange(p, count, texts, [](const ZDataValue& v) { return ZTextValue(v); });
    return m_dependent->GetTexts(quint32(p), count, texts);
}

// The index is checked against the length of the dependent column, or of the independent one when
// the segment is evaluated. A missing independent storage is reported separately from a wrong
// index.
quint32 ZDataSegment::GetIndependentValueAt(quint32 index, ZDataValue& value) const
{
    value.Clear();
    const qint64 p = PositionOf(index);
    if (p < 0)
        return ZData::InvalidIndex;
    if (!m_independent)
        return ZData::UnitializedStorage;
    return m_independent->GetValue(quint32(p), value);
}

quint32 ZDataSegment::GetIndependentValuesAt(quint32 index, quint32& count,
                                             QVector<ZDataValue>& values) const
{
    values.resize(0);
    const qint64 p = PositionOf(index);
    if (p < 0) {
        count = 0;
        return ZData::InvalidIndex;
    }
    if (!m_independent) {
        count = 0;
        return ZData::UnitializedStorage;
    }
    return m_independent->GetValues(quint32(p), count, values);
}

// Copies stored values straight into the caller's array, which must have room for count entries,
// and returns how many were read. It answers 0 for a borrowing or evaluated segment, a missing
// storage or an index not held, and the caller must then read another way.
quint32 ZDataSegment::CopyStoredValuesAt(quint32 index, quint32 count, bool independent,
                                         ZDataValue* out) const
{
    if (m_source || !HasStorages() || IsEvaluated())
        return 0;
    const qint64 p = PositionOf(index);
    if (p < 0)
        return 0;
    const IDataStorage& storage = independent ? *m_independent : *m_dependent;
    // The count is cut to what is left in the segment: with 10 points, position 7 and a request
    // for 5, 3 are copied.
    count = quint32(std::min<qint64>(count, qint64(DependentCount()) - p));
    for (quint32 k = 0; k < count; ++k) {
        out[k].Clear();
        // The first failing read ends the copy. The k entries before it are valid, and the return
        // value does not say which code stopped it.
        if (storage.GetValue(quint32(p + k), out[k]) != ZData::NoError)
            return k;
    }
    return count;
}

// Appends ----------------------------------------------------------------------------------

quint32 ZDataSegment::AppendValue(const ZDataValue& x, const ZDataValue& y)
{
    if (!HasStorages())
        return ZData::UnitializedStorage;
    return AppendToBoth([&](IDataStorage& dependent) { return dependent.AppendValue(y); },
                        [&](IDataStorage& independent) { return independent.AppendValue(x); });
}

quint32 ZDataSegment::AppendText(const ZDataValue& x, const ZTextValue& text)
{
    if (!HasStorages())
        return ZData::UnitializedStorage;
    return AppendToBoth([&](IDataStorage& dependent) { return dependent.AppendText(text); },
                        [&](IDataStorage& independent) { return independent.AppendValue(x); });
}

quint32 ZDataSegment::AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys)
{
    if (!HasStorages())
        return ZData::UnitializedStorage;
    // Lists of unequal length are refused before either column is touched, since they would pair
    // values with the wrong points.
    if (xs.size() != ys.size())
        return ZData::InvalidValue;
    return AppendToBoth([&](IDataStorage& dependent) { return dependent.AppendValues(ys); },
                        [&](IDataStorage& independent) { return independent.AppendValues(xs); });
}

quint32 ZDataSegment::AppendTexts(const QVector<ZTextValue>& texts)
{
    if (!HasStorages())
        return ZData::UnitializedStorage;
    return AppendToBoth([&](IDataStorage& dependent) { return dependent.AppendTexts(texts); },
                        [&](IDataStorage& independent) {
                            // No independent values come with the texts, so one empty value per
                            // text is appended to keep the columns equally long.
                            return independent.AppendValues(QVector<ZDataValue>(texts.size()));
                        });
}

// Splits interleaved numbers into the two columns: the independent values start at the first
// double and the dependent ones at the second, with the same stride and end for both. An empty or
// reversed block counts as success and changes nothing.
quint32 ZDataSegment::AppendPairs(const double* pairs, const double* end, quint32 count, int stride,
                                  quint32 attributes)
{
    if (!HasStorages())
        return ZData::UnitializedStorage;
    if (count == 0 || !pairs || end <= pairs)
        return ZData::NoError;
    return AppendToBoth(
        [&](IDataStorage& dependent) {
            return dependent.AppendDoubles(pairs + 1, end, count, stride, attributes);
        },
        [&](IDataStorage& independent) {
            return independent.AppendDoubles(pairs, end, count, stride, attributes);
        });
}

quint32 ZDataSegment::SetLastValue(const ZDataValue& x, bool provisional)
{
    if (!HasStorages())
        return ZData::UnitializedStorage;
    const quint32 previous = m_dependent->GetCount();
    const quint32 previousIndependent = m_independent->GetCount();
    const qint64 gap = Gap();
    // A nonzero code from the dependent column ends the edit before the independent one is
    // touched.
    if (const quint32 code = m_dependent->SetLastValue(x, provisional))
        return code;
    quint32 code = m_independent->SetLastValue(x, provisional);
    if (code == ZData::NoError && Gap() != gap) {
        // Both columns reported success but their lengths moved apart, so each is put back to its
        // own earlier length and the edit is refused.
        RestoreLength(*m_independent, previousIndependent);
        RestoreLength(*m_dependent, previous);
        code = ZData::InvalidOperation;
    }
    if (code != ZData::NoError) {
        TrimDependentTo(previous);
        MatchIndependentCount();
    }
    return code;
}

// Inserts ----------------------------------------------------------------------------------

quint32 ZDataSegment::InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    // An index just past the last point is accepted and adds the new point at the end. The
    // position is the distance from the begin index: with 100 as the begin, index 105 is position
    // 5.
    if (!MayEditAt(index))
        return ZData::InvalidIndex;
    if (!HasStorages())
        return ZData::UnitializedStorage;
    const quint32 p = quint32(qint64(index) - m_beginIndex);
    return InsertIntoBoth(
        p, 1, [&](IDataStorage& dependent) { return dependent.InsertValue(p, y); },
        [&](IDataStorage& independent) { return independent.InsertValue(p, x); });
}

quint32 ZDataSegment::InsertText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    if (!MayEditAt(index))
        return ZData::InvalidIndex;
    if (!HasStorages())
        return ZData::UnitializedStorage;
    const quint32 p = quint32(qint64(index) - m_beginIndex);
    return InsertIntoBoth(
        p, 1, [&](IDataStorage& dependent) { return dependent.InsertText(p, text); },
        [&](IDataStorage& independent) { return independent.InsertValue(p, x); });
}

quint32 ZDataSegment::InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                                   const QVector<ZDataValue>& ys)
{
    if (!MayEditAt(index))
        return ZData::InvalidIndex;
    // An empty list succeeds before the size check, so the independent list is not looked at. It
    // also keeps a count of 0 away from InsertIntoBoth, whose undo deletes up to position + count
    // - 1.
    if (ys.isEmpty())
        return ZData::NoError;
    if (!HasStorages())
        return ZData::UnitializedStorage;
    if (xs.size() != ys.size())
        return ZData::InvalidValue;
    const quint32 p = quint32(qint64(index) - m_beginIndex);
    return InsertIntoBoth(
        p, quint32(ys.size()),
        [&](IDataStorage& dependent) { return dependent.InsertValues(p, ys); },
        [&](IDataStorage& independent) { return independent.InsertValues(p, xs); });
}

// Replacements -----------------------------------------------------------------------------

quint32 ZDataSegment::SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    // Only a point the segment already holds can be replaced here, whereas SetValues also accepts
    // a block that runs past the end.
    const qint64 p = PositionOf(index);
    if (p < 0)
        return ZData::InvalidIndex;
    if (!m_independent)
        return ZData::UnitializedStorage;
    return ReplaceInBoth(
        quint32(p), 1, [&](IDataStorage& dependent) { return dependent.SetValue(quint32(p), y); },
        [&](IDataStorage& independent) { return independent.SetValue(quint32(p), x); });
}

quint32 ZDataSegment::SetText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    const qint64 p = PositionOf(index);
    if (p < 0)
        return ZData::InvalidIndex;
    if (!m_independent)
        return ZData::UnitializedStorage;
    return ReplaceInBoth(
        quint32(p), 1, [&](IDataStorage& dependent) { return dependent.SetText(quint32(p), text); },
        [&](IDataStorage& independent) { return independent.SetValue(quint32(p), x); });
}

// Replaces a block in both columns and may lengthen the segment. The lists must be equally long,
// and if either column refuses, ReplaceInBoth restores the old dependent values.
quint32 ZDataSegment::SetValues(quint32 index, const QVector<ZDataValue>& xs,
                                const QVector<ZDataValue>& ys)
{
    if (!MayEditAt(index))
        return ZData::InvalidIndex;
    if (!HasStorages())
        return ZData::UnitializedStorage;
    // With nothing to write, the call still brings the independent column to the dependent length.
    if (ys.isEmpty()) {
        MatchIndependentCount();
        return ZData::NoError;
    }
    if (xs.size() != ys.size())
        return ZData::InvalidValue;
    const quint32 p = quint32(qint64(index) - m_beginIndex);
    return ReplaceInBoth(
        p, quint32(ys.size()), [&](IDataStorage& dependent) { return dependent.SetValues(p, ys); },
        [&](IDataStorage& independent) { return independent.SetValues(p, xs); });
}

// Replaces dependent values and leaves the independent ones as they are. Growth is possible only
// when the independent column is computed: with 10 points, 3 values at position 8 would need 11,
// which is refused for a stored column.
quint32 ZDataSegment::SetDependentValues(quint32 index, const QVector<ZDataValue>& ys)
{
    if (!MayEditAt(index))
        return ZData::InvalidIndex;
    if (!HasStorages())
        return ZData::UnitializedStorage;
    if (ys.isEmpty())
        return ZData::NoError;
    // Kept in 64 bits so that adding the list size cannot wrap around and slip under the length
    // test.
    const quint64 p = quint64(qint64(index) - m_beginIndex);
    const quint32 previous = m_dependent->GetCount();
    // A stored independent column cannot follow new dependent points by itself.
    if (p + quint64(ys.size()) > previous && !m_independent->IsComputed())
        return ZData::InvalidOperation;
    const qint64 gap = Gap();
    const KeptPoints kept = KeepDependent(quint32(p), quint32(ys.size()));
    quint32 code = m_dependent->SetValues(quint32(p), ys);
    if (code == ZData::NoError) {
        MatchIndependentCount();
        // Nor can a computed one that keeps its points.
        if (Gap() != gap)
            code = ZData::InvalidOperation;
    }
    // As in ReplaceInBoth, growth is cut first, then the old values are written back, and the
    // independent column is matched last because it follows the restored length.
    if (code != ZData::NoError) {
        TrimDependentTo(previous);
        PutBackDependent(quint32(p), kept);
        MatchIndependentCount();
    }
    return code;
}

// Deletions --------------------------------------------------------------------------------

quint32 ZDataSegment::DeleteAt(quint32 index)
{
    const qint64 p = PositionOf(index);
    if (p < 0)
        return ZData::InvalidIndex;
    if (!m_independent)
        return ZData::UnitializedStorage;
    const bool text = m_dependent->IsTextStorage();
    ZDataValue oldValue;
    ZTextValue oldText;
    if (text)
        m_dependent->GetText(quint32(p), oldText);
    else
        m_dependent->GetValue(quint32(p), oldValue);
    const quint32 previous = m_dependent->GetCount();
    const quint32 previousIndependent = m_independent->GetCount();
    quint32 code = m_dependent->DeleteAt(quint32(p));
    // A column that kept the point (a model range) would pair the others with other points.
    if (code == ZData::NoError && m_dependent->GetCount() == previous)
        return ZData::InvalidOperation;
    if (code == ZData::NoError) {
        code = m_independent->DeleteAt(quint32(p));
        // The independent column may report success and still keep its point. The unchanged count
        // shows this, and it is treated as a failure so that the dependent point is put back.
        if (code == ZData::NoError && m_independent->GetCount() == previousIndependent)
            code = ZData::InvalidOperation;
        if (code != ZData::NoError) {
            if (text)
                m_dependent->InsertText(quint32(p), oldText);
            else
                m_dependent->InsertValue(quint32(p), oldValue);
        }
    }
    MatchIndependentCount();
    return code;
}

// Both ends must be held by the segment; a range that sticks out is refused and not cut to fit.
// The dependent points are copied first, because a later failure in the independent column has to
// bring them back.
quint32 ZDataSegment::DeleteRange(quint32 first, quint32 last)
{
    if (first > last)
        return ZData::InvalidIndex;
    const qint64 pf = PositionOf(first);
    const qint64 pl = PositionOf(last);
    if (pf < 0 || pl < 0)
        return ZData::InvalidIndex;
    if (!m_independent)
        return ZData::UnitializedStorage;
    const quint32 previous = m_dependent->GetCount();
    const quint32 previousIndependent = m_independent->GetCount();
    // Both ends are included, so positions 2 to 4 are 3 points.
    const KeptPoints kept = KeepDependent(quint32(pf), quint32(pl - pf + 1));
    if (const quint32 code = m_dependent->DeleteRange(quint32(pf), quint32(pl)))
        return code;
    // A column that kept the points (a model range) would pair the others with other points.
    if (m_dependent->GetCount() == previous)
        return ZData::InvalidOperation;
    quint32 code = m_independent->DeleteRange(quint32(pf), quint32(pl));
    if (code == ZData::NoError && m_independent->GetCount() == previousIndependent)
        code = ZData::InvalidOperation;
    if (code != ZData::NoError) {
        // The copy is inserted where the points were. KeepDependent copies nothing for a long
        // computed span, and there the length restored by the next step brings the points back.
        InsertBackDependent(quint32(pf), kept);
        RestoreLength(*m_dependent, previous);
    }
    MatchIndependentCount();
    return code;
}

// Exclusion --------------------------------------------------------------------------------

quint32 ZDataSegment::MarkRange(quint32 first, quint32 count,
                                QVector<ZExclusionRecoveryRecord>& records, MarkEdit mark)
{
    if (!MayEditAt(first))
        return ZData::InvalidIndex;
    if (!m_dependent)
        return ZData::UnitializedStorage;
    const int before = records.size();
    const quint32 code =
        (m_dependent->*mark)(quint32(qint64(first) - m_beginIndex), count, records);
    // Only the records added by this call are shifted; earlier ones in the list already carry data
    // set indexes. With a begin index of 100, a record for 3 to 5 becomes 103 to 105.
    for (int k = before; k < records.size(); ++k) {
        records[k].recoveryBeginIndex += quint32(m_beginIndex);
        records[k].recoveryEndIndex += quint32(m_beginIndex);
    }
    return code;
}

quint32 ZDataSegment::ExcludeRange(quint32 first, quint32 count,
                                   QVector<ZExclusionRecoveryRecord>& records)
{
    return MarkRange(first, count, records, &IDataStorage::ExcludeRange);
}

quint32 ZDataSegment::IncludeRange(quint32 first, quint32 count,
                                   QVector<ZExclusionRecoveryRecord>& records)
{
    return MarkRange(first, count, records, &IDataStorage::IncludeRange);
}

bool ZDataSegment::HasExcluded() const
{
    return m_dependent && m_dependent->HasExcluded();
}

namespace {

// The positions of the part of first..last that the segment holds; false when none.
bool HeldPart(qint32 begin, quint32 count, quint32 first, quint32 last, quint32& pf, quint32& pl)
{
    // With a begin index of 100 and 10 points, a request for 95 to 103 is cut to 100 to 103 and
    // gives positions 0 to 3. A request for 110 to 120 has no part in the segment and gives false.
    if (begin < 0 || count == 0 || first > last)
        return false;
    const qint64 lo = std::max<qint64>(first, begin);
    const qint64 hi = std::min<qint64>(last, qint64(begin) + count - 1);
    if (lo > hi)
        return false;
    pf = quint32(lo - begin);
    pl = quint32(hi - begin);
    return true;
}

} // namespace

// Unlike the edits, this accepts a range that reaches beyond the segment and looks only at the
// part held. With no such part the answer is false, here and in AnyIncluded, so false from one
// does not imply true from the other.
bool ZDataSegment::AnyExcluded(quint32 first, quint32 last) const
{
    quint32 pf, pl;
    if (!m_dependent || !HeldPart(m_beginIndex, m_dependent->GetCount(), first, last, pf, pl))
        return false;
    return m_dependent->AnyExcluded(pf, pl);
}

bool ZDataSegment::AnyIncluded(quint32 first, quint32 last) const
{
    quint32 pf, pl;
    if (!m_dependent || !HeldPart(m_beginIndex, m_dependent->GetCount(), first, last, pf, pl))
        return false;
    return m_dependent->AnyIncluded(pf, pl);
}

// Borrowing --------------------------------------------------------------------------------

void ZDataSegment::BorrowStorages(ZDataSegment& source)
{
    // Borrowing from itself would free the storages that are about to be borrowed.
    if (&source == this)
        return;
    if (m_source)
        ReleaseBorrowed(false);
    // This segment's own storages are given up for good. The source's are then used through raw
    // pointers without ownership, and the subscription to Released tells this segment when they
    // are about to go.
    m_ownedDependent.reset();
    m_ownedIndependent.reset();
    m_source = &source;
    source.Released.AddDelegate(this, &ZDataSegment::SourceReleased);
    m_dependent = source.m_dependent;
    m_independent = source.m_independent;
}

// Runs while the source is being destroyed. The pointers are cleared before the owner is told, so
// an owner that looks at this segment finds it without storages.
void ZDataSegment::SourceReleased(ZDataSegment& source)
{
    Q_UNUSED(source);
    m_source = nullptr;
    m_dependent = m_independent = nullptr;
    // Must stay the last step, since no member may be touched once the owner has destroyed the
    // segment.
    if (m_owner)
        m_owner->SegmentReleased(this); // may destroy this segment
}

// Ends borrowing and unsubscribes from the source. With keepCopies the segment goes on with clones
// it owns; without, it drops the borrowed pointers and falls back on what it owns itself. It does
// nothing for a segment that borrows nothing.
void ZDataSegment::ReleaseBorrowed(bool keepCopies)
{
    if (!m_source)
        return;
    m_source->Released.RemoveDelegate(this, &ZDataSegment::SourceReleased);
    m_source = nullptr;
    if (keepCopies) {
        // The clones are made while m_dependent and m_independent still point at the source's
        // storages; only afterwards are the pointers turned to the owned ones.
        m_ownedDependent = m_dependent ? m_dependent->Clone() : nullptr;
        m_ownedIndependent = m_independent ? m_independent->Clone() : nullptr;
    }
    m_dependent = m_ownedDependent.get();
    m_independent = m_ownedIndependent.get();
}

// Saved form -------------------------------------------------------------------------------

void ZDataSegment::Save(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    const auto saveOne = [&](const QString& name, const IDataStorage* storage) {
        QDomElement child = document.createElement(name);
        child.setAttribute(kStorageType, storage ? storage->GetStorageType() : -1);
        if (storage)
            storage->Save(child);
        element.appendChild(child);
    };
    saveOne(kDependentElement, m_dependent);
    saveOne(kIndependentElement, m_independent);
}

void ZDataSegment::LoadStorage(const QDomElement& element, const QString& name, bool dependent)
{
    // An absent element leaves the current column untouched. An element whose type yields no
    // storage replaces the column with none.
    const QDomElement child = element.firstChildElement(name);
    if (child.isNull())
        return;
    // A missing or unreadable type reads as 0, as older documents expect.
    const int type = child.attribute(kStorageType).trimmed().toInt();
    // Only the data storage type is checked for the marker; a marker value of -1 asks the factory
    // for the older text form.
    const bool olderText = type == kDataStorage && child.hasAttribute(kOlderTextMarker) &&
                           child.attribute(kOlderTextMarker).trimmed() == QLatin1String("-1");
    std::unique_ptr<IDataStorage> storage = ZStorageFactory::CreateStorageForType(type, olderText);
    if (storage)
        storage->Load(child);
    if (dependent)
        SetDependentStorage(std::move(storage));
    else
        SetIndependentStorage(std::move(storage));
}

// A borrower lets go of its source first, so that loading does not leave it subscribed to a
// segment it no longer uses. Holding comes before matching, because matching deletes points from
// the longer column.
void ZDataSegment::Load(const QDomElement& element)
{
    if (m_source)
        ReleaseBorrowed(false);
    LoadStorage(element, kDependentElement, true);
    LoadStorage(element, kIndependentElement, false);
    HoldColumnsTogether();
    MatchLoadedColumns();
}

// If either column is holding its file, the other is made to hold as well. Storages not derived
// from ZStorageCacheBase are passed over.
void ZDataSegment::HoldColumnsTogether()
{
    auto* dependent = dynamic_cast<ZStorageCacheBase*>(m_dependent);
    auto* independent = dynamic_cast<ZStorageCacheBase*>(m_independent);
    const bool held =
        (dependent && dependent->IsHoldingFile()) || (independent && independent->IsHoldingFile());
    if (!held)
        return;
    // Matching the columns would cut the mapped one down to the empty held one, and the next
    // save would drop its values: it is held as well.
    if (dependent)
        dependent->HoldFile();
    if (independent)
        independent->HoldFile();
}

// True when at least one column holds its file. The cast of a null pointer gives null, so a
// missing column simply does not count.
bool ZDataSegment::IsHoldingFiles() const
{
    for (IDataStorage* storage : {m_dependent, m_independent}) {
        const auto* cache = dynamic_cast<const ZStorageCacheBase*>(storage);
        if (cache && cache->IsHoldingFile())
            return true;
    }
    return false;
}

// Makes the loaded columns equally long, in general by cutting to the shorter one. With 10
// dependent and 7 stored independent values, dependent positions 7 to 9 are deleted; the other way
// round, MatchIndependentCount cuts the independent column.
void ZDataSegment::MatchLoadedColumns()
{
    if (!HasStorages())
        return;
    const quint32 dependent = m_dependent->GetCount();
    const quint32 independent = m_independent->GetCount();
    if (dependent == independent)
        return;
    if (!m_independent->IsComputed() && independent < dependent)
        m_dependent->DeleteRange(independent, dependent - 1);
    MatchIndependentCount();
    // A computed column that cannot follow (a model range keeps its points) cuts the dependent
    // one to the points it has.
    const quint32 fixed = m_independent->GetCount();
    if (fixed < m_dependent->GetCount())
        m_dependent->DeleteRange(fixed, m_dependent->GetCount() - 1);
    qDebug().noquote() << QStringLiteral("ZDataSegment::Load: The dependent storage holds %1 "
                                         "values and the independent storage %2; both now hold "
                                         "%3")
                              .arg(dependent)
                              .arg(independent)
                              .arg(GetCount());
}
