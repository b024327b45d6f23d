// The model range, index and evaluation storages, and their registration with the storage
// factory.
#include "data/repository/computed_storages.h"

#include "data/repository/calculation_expression.h"
#include "data/repository/numeric_texts.h"
#include "data/repository/storage_attributes.h"
#include "data/repository/storage_factory.h"
#include "data/repository/storage_index.h"
#include "foundation/data_value.h"
#include "foundation/document_read_notes.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>

namespace {

// Answers reads of numbers that are calculated on demand rather than stored. The range storage
// derives each value from its begin, increment and step count and lays attribute bits from an
// exception list over the result, while the index storage derives everything from one count. The
// evaluation storage holds no values and passes each request to an evaluator set from outside.
// Results travel as status codes, with the value or block in an output argument that is emptied
// first. Ranges are built by the static makers or by a default object followed by Load, and both
// paths fall back to the two end points when a step count cannot be held.
const QString kRangeBeginAttribute = QStringLiteral("ModelRangeCacheBegin");
const QString kRangeEndAttribute = QStringLiteral("ModelRangeCacheEnd");
const QString kRangeStepsAttribute = QStringLiteral("ModelRangeCacheSteps");
const QString kRangeIncrementAttribute = QStringLiteral("ModelRangeCacheInc");
const QString kCacheEpsilonAttribute = QStringLiteral("CacheEpsilon");
const QString kIndexCountAttribute = QStringLiteral("CacheDataCount");
const QString kOlderIndexCountAttribute = QStringLiteral("DataCacheDataSize");
const QString kRangeExceptionsElement = QStringLiteral("AttributeExceptionList");

// Used where no tolerance follows from an increment and where a loaded element has none.
constexpr double kRangeDefaultEpsilon = 1e-8;
// With this count the last index is 0xFFFFFFFD, so no value's index can collide with the all-ones
// NoIndex.
constexpr quint32 kLargestIndexCount = 0xFFFFFFFEu;

// The value's number when it is a whole number that an index count can take (-1 allowed for
// "none before the first"), else false.
bool WholeNumberOf(const ZDataValue& value, double& number)
{
    // An imaginary value has no real number to compare, so it is refused before its number field
    // is read.
    if (value.IsImaginary())
        return false;
    number = value.number;
    // The upper bound is exclusive: the largest accepted number is 4294967293, and the count one
    // above it still fits. The finite test comes first because an infinite number equals its own
    // truncation.
    return std::isfinite(number) && number == std::trunc(number) && number >= -1.0 &&
           number < double(kLargestIndexCount);
}

} // namespace

// Each maker returns an empty storage whose numbers are filled in later by Load. The evaluation
// storage is not registered here.
void RegisterComputedStorageTypes()
{
    ZStorageFactory::RegisterStorageType(kModelRangeStorage, []() -> std::unique_ptr<IDataStorage> {
        return std::make_unique<ZModelRangeCache>();
    });
    ZStorageFactory::RegisterStorageType(kIndexStorage, []() -> std::unique_ptr<IDataStorage> {
        return std::make_unique<ZIndexCache>();
    });
}

// Model range -----------------------------------------------------------------------------------

std::unique_ptr<ZModelRangeCache> ZModelRangeCache::BySteps(double begin, double end, quint32 steps)
{
    auto range = std::make_unique<ZModelRangeCache>();
    range->m_begin = begin;
    range->m_end = end;
    range->m_epsilon = kRangeDefaultEpsilon;
    // Tested before anything is divided or kept: steps + 1 is the count, and it must stay below
    // the all-ones index.
    if (steps > kMaximumSteps) {
        range->KeepEndPoints(steps);
    } else if (steps == 0) {
        // The step count stays 0, so there is one value. The flag makes LastNumber answer end for
        // it; without the flag it would work out begin + 0 * increment. This branch also keeps the
        // division below from seeing 0.
        range->m_singleInterval = true;
    } else {
        range->m_steps = steps;
        // From 0 to 10 in 4 steps the increment is 2.5, which gives the values 0, 2.5, 5, 7.5 and
        // 10.
        range->m_increment = (end - begin) / steps;
    }
    return range;
}

std::unique_ptr<ZModelRangeCache> ZModelRangeCache::ByIncrement(double begin, double end,
                                                                double increment)
{
    auto range = std::make_unique<ZModelRangeCache>();
    range->m_begin = begin;
    range->m_end = end;
    range->m_epsilon = kRangeDefaultEpsilon;
    // The product is positive only when the increment points from begin towards end, so 10 down to
    // 0 by -2 passes with (-10) * (-2) = 20. The negated form also catches NaN in any of the three
    // numbers. The increment field keeps its initial 0 on this path.
    if (!((end - begin) * increment > 0.0)) {
        range->m_steps = 1;
        range->m_singleInterval = increment == 0.0;
        return range;
    }
    range->m_increment = increment;
    // An endless range has no step count. It keeps its increment, but holds just two values, with
    // the flag making the second one end.
    if (!std::isfinite(end)) {
        range->m_steps = 1;
        range->m_singleInterval = true;
        return range;
    }
    const double steps = std::floor((end - begin) / increment);
    // This has to come before the cast, because converting a double outside the quint32 range is
    // undefined. The negation also sends a NaN quotient to the end points, as when an overflowing
    // span is divided by an infinite increment.
    if (!(steps <= double(kMaximumSteps))) {
        range->KeepEndPoints(steps);
        return range;
    }
    // An increment longer than the span gives 0 steps and thus one value: 0 to 1 by 5 floors 0.2
    // to 0.
    range->m_steps = quint32(steps);
    // The tolerance is one decimal place finer than the increment: two decimal places, as in 0.25,
    // give 10^-3 = 0.001.
    range->m_epsilon = std::pow(10.0, -(GetDecimalPlaceCount(increment) + 1));
    return range;
}

std::unique_ptr<ZModelRangeCache> ZModelRangeCache::TwoPoint(double begin, double end)
{
    auto range = std::make_unique<ZModelRangeCache>();
    range->m_begin = begin;
    range->m_end = end;
    range->m_steps = 1;
    range->m_singleInterval = true;
    range->m_epsilon = kRangeDefaultEpsilon;
    return range;
}

// Begin and end must be set before this is called, since the increment is taken from them. It
// overwrites any step count and increment that were there.
void ZModelRangeCache::KeepEndPoints(double reportedSteps)
{
    qDebug().noquote() << QStringLiteral("ZModelRangeCache: a range of %1 steps does not fit in "
                                         "a storage; only its end points are kept.")
                              .arg(reportedSteps);
    m_steps = 1;
    // An infinite increment would spoil the first value as well, because index 0 is computed as
    // begin + 0 * increment and 0 times infinity is NaN. A span that is not finite therefore
    // leaves 0.
    m_increment = std::isfinite(m_end - m_begin) ? m_end - m_begin : 0.0;
    m_singleInterval = true;
}

std::unique_ptr<IDataStorage> ZModelRangeCache::Clone() const
{
    // Every field: rebuilding from begin, end and steps would move the points of a range made
    // by an increment that does not divide it.
    return std::make_unique<ZModelRangeCache>(*this);
}

// The grid's last point can fall short of end. From 0 to 10 by 3 there are 3 steps and the last
// point is 9; 10 - 9 is more than the tolerance, so 9 is answered. A point that misses end by
// rounding alone is replaced by end itself.
double ZModelRangeCache::LastNumber() const
{
    if (m_singleInterval)
        return m_end;
    const double last = m_begin + m_steps * m_increment;
    return m_end - last <= m_epsilon ? m_end : last;
}

quint32 ZModelRangeCache::GetValue(quint32 index, ZDataValue& value) const
{
    value.Clear();
    // The index equal to the step count is valid, as there is one more value than there are steps.
    if (index > m_steps)
        return ZData::InvalidIndex;
    value = ZDataValue(index < m_steps ? m_begin + index * m_increment : LastNumber());
    // Attribute bits are applied to the finished value, since assigning the value afterwards would
    // wipe them.
    m_exceptions.ApplyTo(index, value);
    return ZData::NoError;
}

quint32 ZModelRangeCache::ComputeLastValue(ZDataValue& value) const
{
    return GetValue(m_steps, value);
}

quint32 ZModelRangeCache::GetValues(quint32 first, quint32& count,
                                    QVector<ZDataValue>& values) const
{
    values.resize(0);
    if (first > m_steps)
        return ZData::InvalidIndex;
    // Blocks are bounded like every storage's: a range of any size costs a few numbers, but the
    // values handed out fill the caller's memory.
    count = BlockReadCount(first, count, m_steps + 1);
    // A block that starts at the last value goes through GetValue, which already applies the
    // attribute bits.
    if (first == m_steps) {
        values.resize(int(count));
        if (count > 0)
            GetValue(first, values[0]);
        return ZData::NoError;
    }
    const quint64 end = quint64(first) + count;
    values.resize(int(count));
    const bool reachesLast = end == quint64(m_steps) + 1;
    for (quint32 k = 0; k < count; ++k) {
        const quint32 i = first + k;
        values[int(k)] =
            ZDataValue(reachesLast && i == m_steps ? m_end : m_begin + i * m_increment);
    }
    m_exceptions.ApplyTo(first, values);
    return ZData::NoError;
}

quint32 ZModelRangeCache::GetText(quint32 index, ZTextValue& text) const
{
    return NumericStorageText(*this, index, text);
}

quint32 ZModelRangeCache::GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    return NumericStorageTexts(*this, first, count, texts);
}

// Adding one half before truncating rounds to the nearest point: with begin 0 and increment 2.5,
// the value 6 gives 2.4 + 0.5 = 2.9 and so index 2. A falling range works too, as difference and
// increment are both negative. A zero increment gives an infinite or NaN quotient.
quint32 ZModelRangeCache::NearestIndex(double x) const
{
    return TruncatedIndex((x - m_begin) / m_increment + 0.5);
}

// Any value inside the closed range finds its nearest point, however far it lies from it; the
// tolerance plays no part here.
quint32 ZModelRangeCache::FindValue(const ZDataValue& value) const
{
    if (value.IsEmpty())
        return ZData::NoIndex;
    const double x = value.ToDouble();
    const double low = std::min(m_begin, m_end);
    const double high = std::max(m_begin, m_end);
    // The bounds are sorted so that falling ranges work, and the negated test also turns away NaN.
    if (!(low <= x && x <= high))
        return ZData::NoIndex;
    return NearestIndex(x);
}

quint32 ZModelRangeCache::FindValueUnchecked(const ZDataValue& value) const
{
    return value.IsEmpty() ? ZData::NoIndex : NearestIndex(value.ToDouble());
}

quint32 ZModelRangeCache::FindIndex(const ZDataValue& value, bool after, bool bounded) const
{
    quint32 r = FindValueUnchecked(value);
    if (r != ZData::NoIndex && after &&
        std::fabs(m_begin + r * m_increment - value.ToDouble()) >= m_epsilon)
        ++r;
    // NoIndex is larger than any step count, so a failed search gives NoIndex whether or not the
    // result is bounded.
    if (bounded && r > m_steps)
        return ZData::NoIndex;
    return r;
}

// Shared body of ExcludeRange and IncludeRange. A count of 0 is refused because the last index,
// first + count - 1, would then lie before the first.
quint32 ZModelRangeCache::MarkRange(quint32 first, quint32 count,
                                    QVector<ZExclusionRecoveryRecord>& changes, bool exclude)
{
    if (first > m_steps || count == 0)
        return ZData::InvalidIndex;
    // The sum is made in 64 bits: first 5 with count 0xFFFFFFFF would wrap to 3 in 32 bits, while
    // here it is cut to the last index.
    const quint32 last = quint32(std::min<quint64>(quint64(first) + count - 1, m_steps));
    if (exclude)
        m_exceptions.ExcludeRange(first, last, changes);
    else
        m_exceptions.IncludeRange(first, last, changes);
    return ZData::NoError;
}

quint32 ZModelRangeCache::ExcludeRange(quint32 first, quint32 count,
                                       QVector<ZExclusionRecoveryRecord>& changes)
{
    return MarkRange(first, count, changes, true);
}

quint32 ZModelRangeCache::IncludeRange(quint32 first, quint32 count,
                                       QVector<ZExclusionRecoveryRecord>& changes)
{
    return MarkRange(first, count, changes, false);
}

bool ZModelRangeCache::HasExcluded() const
{
    return m_exceptions.AnyExcluded(0, m_steps);
}

bool ZModelRangeCache::AnyExcluded(quint32 first, quint32 last) const
{
    return m_exceptions.AnyExcluded(first, std::min(last, m_steps));
}

bool ZModelRangeCache::AnyIncluded(quint32 first, quint32 last) const
{
    return m_exceptions.AnyIncluded(first, std::min(last, m_steps));
}

// An infinite number passes the first test and is then judged against the range like any other
// number.
quint32 ZModelRangeCache::CheckValue(const ZDataValue& value) const
{
    if (std::isnan(value.number) || value.IsEmpty() || value.IsImaginary() ||
        (value.header & ZDataValue::UnusableMask) != 0)
        return ZData::InvalidValue;
    const double x = value.number;
    if (x < std::min(m_begin, m_end) || x > std::max(m_begin, m_end))
        return ZData::InputValueOutOfRange;
    return ZData::NoError;
}

// The increment is written beside the step count, so Load takes it as it was and does not divide
// the span again.
void ZModelRangeCache::Save(QDomElement& element) const
{
    element.setAttribute(kRangeBeginAttribute, StorageDoubleText(m_begin));
    element.setAttribute(kRangeEndAttribute, StorageDoubleText(m_end));
    element.setAttribute(kRangeStepsAttribute, QString::number(m_steps));
    element.setAttribute(kRangeIncrementAttribute, StorageDoubleText(m_increment));
    element.setAttribute(kCacheEpsilonAttribute, StorageDoubleText(m_epsilon));
    if (!m_exceptions.IsEmpty()) {
        QDomElement list = element.ownerDocument().createElement(kRangeExceptionsElement);
        m_exceptions.Save(list);
        element.appendChild(list);
    }
}

void ZModelRangeCache::Load(const QDomElement& element)
{
    m_begin = ReadStorageDouble(element, kRangeBeginAttribute, 0.0);
    m_end = ReadStorageDouble(element, kRangeEndAttribute, 0.0);
    m_increment = ReadStorageDouble(element, kRangeIncrementAttribute, 0.0);
    m_epsilon = ReadStorageDouble(element, kCacheEpsilonAttribute, kRangeDefaultEpsilon);
    m_singleInterval = false;
    // A step count that is no count (beyond the largest, infinite, NaN) keeps the end points.
    bool counted = false;
    // Read as a double so that huge, infinite or NaN texts can be recognised instead of just
    // failing as integers. A missing or unreadable count becomes 0 steps.
    double steps = element.attribute(kRangeStepsAttribute).toDouble(&counted);
    if (!std::isfinite(steps))
        DocumentReadNotes::NoteValuesNotFinite();
    steps = counted ? std::trunc(steps) : 0.0;
    // NaN fails both comparisons and a negative count fails the first, so each ends in
    // KeepEndPoints. That call replaces the increment read above and needs the begin and end
    // already loaded.
    if (steps >= 0.0 && steps <= double(kMaximumSteps))
        m_steps = quint32(steps);
    else
        KeepEndPoints(steps);
    // Cleared even when the element has no list, because Save leaves the list out when there are
    // no exceptions.
    m_exceptions.Clear();
    const QDomElement list = element.firstChildElement(kRangeExceptionsElement);
    if (!list.isNull())
        m_exceptions.Load(list);
}

// Index ------------------------------------------------------------------------------------------

std::unique_ptr<IDataStorage> ZIndexCache::Clone() const
{
    auto copy = std::make_unique<ZIndexCache>();
    copy->m_count = m_count;
    return copy;
}

// The 64-bit argument lets callers add counts without wrapping before the limit is tested. On
// overflow the old count stays.
quint32 ZIndexCache::Resize(quint64 n)
{
    if (n > kLargestIndexCount)
        return ZData::StorageBufferOverflow;
    m_count = quint32(n);
    return ZData::NoError;
}

quint32 ZIndexCache::GetValue(quint32 index, ZDataValue& value) const
{
    value.Clear();
    if (index >= m_count)
        return ZData::InvalidIndex;
    value = ZDataValue(double(index));
    return ZData::NoError;
}

quint32 ZIndexCache::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    values.resize(0);
    if (first >= m_count)
        return ZData::InvalidIndex;
    count = BlockReadCount(first, count, m_count);
    values.resize(int(count));
    for (quint32 k = 0; k < count; ++k)
        values[int(k)] = ZDataValue(double(first + k));
    return ZData::NoError;
}

quint32 ZIndexCache::GetText(quint32 index, ZTextValue& text) const
{
    return NumericStorageText(*this, index, text);
}

quint32 ZIndexCache::GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    return NumericStorageTexts(*this, first, count, texts);
}

quint32 ZIndexCache::FindValue(const ZDataValue& value) const
{
    const quint32 r = FindValueUnchecked(value);
    // NoIndex can never be below the count, so one test covers both a failed search and an index
    // past the end.
    return r < m_count ? r : ZData::NoIndex;
}

quint32 ZIndexCache::FindValueUnchecked(const ZDataValue& value) const
{
    double x = 0.0;
    // The helper lets -1 through for SetLastValue, so negative numbers are refused separately
    // here.
    if (value.IsEmpty() || !WholeNumberOf(value, x) || x < 0.0)
        return ZData::NoIndex;
    return quint32(x);
}

// With 3 values, 2.5 truncates to index 2; with `after` it moves on to 3, which a bounded search
// turns into NoIndex. A whole number such as 2 gives 2 either way. An imaginary value is looked up
// as 0.
quint32 ZIndexCache::FindIndex(const ZDataValue& value, bool after, bool bounded) const
{
    const double x = value.IsImaginary() ? 0.0 : value.number;
    quint32 r = TruncatedIndex(x);
    if (r != ZData::NoIndex && after && x != double(r))
        ++r;
    if (bounded && r >= m_count)
        return ZData::NoIndex;
    return r;
}

// The value is checked but not kept, since values always equal their index. With 5 values,
// inserting at 2 gives 6 values, and inserting at 9 gives 10.
quint32 ZIndexCache::InsertValue(quint32 index, const ZDataValue& value)
{
    double x = 0.0;
    if (!WholeNumberOf(value, x))
        return ZData::InvalidValue;
    return Resize(quint64(std::max(index, m_count)) + 1);
}

quint32 ZIndexCache::SetLastValue(const ZDataValue& value, bool)
{
    double x = 0.0;
    if (!WholeNumberOf(value, x))
        return ZData::InvalidValue;
    // The given number becomes the last value, so 7 sets the count to 8 and -1 empties the
    // storage. The step through qint64 is needed because converting a negative double straight to
    // an unsigned type is undefined.
    return Resize(quint64(qint64(x) + 1));
}

// Nothing is written: the call just reports whether value and index are acceptable, with a bad
// value reported ahead of a bad index.
quint32 ZIndexCache::SetValue(quint32 index, const ZDataValue& value)
{
    double x = 0.0;
    if (!WholeNumberOf(value, x))
        return ZData::InvalidValue;
    return index >= m_count ? quint32(ZData::InvalidIndex) : quint32(ZData::NoError);
}

quint32 ZIndexCache::SetValues(quint32 index, const QVector<ZDataValue>& values)
{
    // The count can grow here but not shrink: with 5 values, 4 values at index 3 give 7, while 2
    // values at index 1 leave 5.
    return Resize(std::max<quint64>(m_count, quint64(index) + quint64(values.size())));
}

quint32 ZIndexCache::DeleteAt(quint32 index)
{
    if (index >= m_count)
        return ZData::InvalidIndex;
    --m_count;
    return ZData::NoError;
}

quint32 ZIndexCache::DeleteRange(quint32 first, quint32 last)
{
    if (last < first || first >= m_count)
        return ZData::InvalidIndex;
    // A last index past the end is cut to the final one: with 5 values, deleting 2 to 100 removes
    // 3 and leaves 2. The count is known to be above 0 here, so m_count - 1 cannot wrap.
    m_count -= std::min(last, m_count - 1) - first + 1;
    return ZData::NoError;
}

void ZIndexCache::Save(QDomElement& element) const
{
    element.setAttribute(kIndexCountAttribute, QString::number(m_count));
}

void ZIndexCache::Load(const QDomElement& element)
{
    const QString& name = element.hasAttribute(kIndexCountAttribute) ? kIndexCountAttribute
                                                                     : kOlderIndexCountAttribute;
    m_count = ReadStorageCount(element, name, kLargestIndexCount, 0);
}

// Evaluation -------------------------------------------------------------------------------------

std::unique_ptr<IDataStorage> ZEvaluationCache::Clone() const
{
    // The copy has no evaluator, so its Evaluate answers NoDataConnection until SetEvaluator is
    // called on it.
    return std::make_unique<ZEvaluationCache>();
}

quint32 ZEvaluationCache::GetValue(quint32, ZDataValue& value) const
{
    value.Clear();
    return ZData::InvalidOperation;
}

quint32 ZEvaluationCache::GetValues(quint32, quint32& count, QVector<ZDataValue>& values) const
{
    values.resize(0);
    count = 0;
    return ZData::InvalidOperation;
}

quint32 ZEvaluationCache::GetText(quint32 index, ZTextValue& text) const
{
    return NumericStorageText(*this, index, text);
}

quint32 ZEvaluationCache::GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    return NumericStorageTexts(*this, first, count, texts);
}

// The evaluator is a plain pointer that this class does not delete, so it must outlive its use
// here. A nonzero answer from EvaluateAt means that a value was computed.
quint32 ZEvaluationCache::Evaluate(const ZDataValue& x, ZDataValue& y) const
{
    y.Clear();
    if (!m_evaluator)
        return ZData::NoDataConnection;
    return m_evaluator->EvaluateAt(x, y) != 0 ? quint32(ZData::NoError)
                                              : quint32(ZData::InvalidValue);
}

void ZEvaluationCache::Save(QDomElement& element) const
{
    element.setAttribute(kCacheEpsilonAttribute, StorageDoubleText(m_epsilon));
}

void ZEvaluationCache::Load(const QDomElement& element)
{
    m_epsilon = ReadStorageDouble(element, kCacheEpsilonAttribute, kRangeDefaultEpsilon);
}
