// Evenly spaced values computed from start and interval.
#include "data/repository/interval_cache.h"
#include "data/repository/numeric_texts.h"

#include "data/repository/data_cache.h"
#include "data/repository/storage_attributes.h"
#include "foundation/document_read_notes.h"
#include "foundation/text_value.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString kIntervalCountAttribute = QStringLiteral("CacheDataCount");
const QString kStartAttribute = QStringLiteral("IntervalCacheStartValue");
const QString kIntervalAttribute = QStringLiteral("IntervalCacheInterval");
const QString kDigitsAttribute = QStringLiteral("CacheNumSigDigits");
const QString kIntervalEpsilonAttribute = QStringLiteral("CacheEpsilon");
const QString kExceptionsElement = QStringLiteral("AttributeExceptionList");

constexpr double kDefaultEpsilon = 1e-9;
constexpr double kGridSlack = 1e-9;
constexpr double kLargestGridIndex = 4294967294.0;
constexpr quint32 kMaximumCount = 0xFFFFFFFEu;

bool HasAttributes(const ZDataValue& value)
{
    return (value.header & ~ZDataValue::KindMask) != 0;
}

} // namespace

ZIntervalCache::ZIntervalCache() = default;

ZIntervalCache::ZIntervalCache(double interval)
    : m_interval(interval), m_significantDigits(std::min(GetDecimalPlaceCount(interval), 15)),
      m_epsilon(kDefaultEpsilon)
{
}

ZIntervalCache::~ZIntervalCache() = default;

double ZIntervalCache::StartNumber() const
{
    return m_start.IsEmpty() ? 0.0 : m_start.ToDouble();
}

ZDataValue ZIntervalCache::ValueAt(quint32 index) const
{
    ZDataValue value(NumberAt(index));
    if (HasExceptions())
        m_exceptions.ApplyTo(index, value);
    return value;
}

quint32 ZIntervalCache::IndexOf(const ZDataValue& value) const
{
    const double difference = value.ToDouble() - StartNumber();
    const double e = difference >= 0 ? m_epsilon : -m_epsilon;
    const double q = (difference + e) / m_interval;
    if (!std::isfinite(q) || q < -kGridSlack || q > kLargestGridIndex + kGridSlack)
        return ZData::NoIndex;
    return q <= 0 ? 0 : quint32(std::trunc(q));
}

bool ZIntervalCache::IsOnGrid(const ZDataValue& value) const
{
    if (m_start.IsEmpty())
        return true;
    const quint32 index = IndexOf(value);
    if (index == ZData::NoIndex)
        return true;
    return FuzzyCompare(NumberAt(index), value.ToDouble(), m_epsilon) == 0;
}

void ZIntervalCache::SetCount(quint32 count)
{
    // Left behind, they would still count as provisional or excluded, be saved, and come back
    // on the values a later growth adds.
    if (count < m_count && HasExceptions())
        m_exceptions.RemoveRange(count, m_count - 1);
    m_count = count;
}

quint32 ZIntervalCache::GetCommittedCount() const
{
    const quint32 provisional = quint32(std::max(m_exceptions.ProvisionalCount(), 0));
    return provisional > m_count ? 0 : m_count - provisional;
}

quint32 ZIntervalCache::GetValue(quint32 index, ZDataValue& value) const
{
    value.Clear();
    if (index >= m_count)
        return ZData::InvalidIndex;
    value = ValueAt(index);
    return ZData::NoError;
}

quint32 ZIntervalCache::GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const
{
    values.resize(0); // keeps the caller's buffer for the next block
    if (first >= m_count)
        return ZData::InvalidIndex;
    count = BlockReadCount(first, count, m_count);
    values.resize(int(count));
    for (quint32 k = 0; k < count; ++k)
        values[int(k)] = ZDataValue(NumberAt(first + k));
    if (HasExceptions())
        m_exceptions.ApplyTo(first, values);
    return ZData::NoError;
}

quint32 ZIntervalCache::GetText(quint32 index, ZTextValue& text) const
{
    return NumericStorageText(*this, index, text);
}

quint32 ZIntervalCache::GetTexts(quint32 first, quint32& count, QVector<ZTextValue>& texts) const
{
    return NumericStorageTexts(*this, first, count, texts);
}

double ZIntervalCache::GetOffset() const
{
    return m_start.IsValid() ? m_start.number : 0.0;
}

void ZIntervalCache::SetOffset(double offset)
{
    if (m_count != 0)
        m_start = ZDataValue(offset);
}

quint32 ZIntervalCache::FindValue(const ZDataValue& value) const
{
    if (!IsOnGrid(value))
        return ZData::NoIndex;
    const quint32 index = IndexOf(value);
    return index < m_count ? index : ZData::NoIndex;
}

quint32 ZIntervalCache::FindValueUnchecked(const ZDataValue& value) const
{
    return IsOnGrid(value) ? IndexOf(value) : ZData::NoIndex;
}

quint32 ZIntervalCache::FindIndex(const ZDataValue& value, bool after, bool bounded) const
{
    quint32 index = IndexOf(value);
    if (index != ZData::NoIndex && after &&
        std::fabs(NumberAt(index) - value.ToDouble()) > m_epsilon)
        ++index;
    if (bounded && index >= m_count)
        return ZData::NoIndex;
    return index;
}

quint32 ZIntervalCache::FindExact(const ZDataValue& value, bool& exists) const
{
    const double x = value.ToDouble();
    const double multiple = std::round(x / m_interval);
    if (FuzzyCompare(multiple * m_interval, x, m_epsilon) != 0)
        return ZData::NoIndex;
    exists = false;
    if (m_count == 0)
        return 0;
    if (FuzzyCompare(x, StartNumber(), m_epsilon) < 0)
        return 0;
    if (FuzzyCompare(x, NumberAt(m_count - 1), m_epsilon) > 0)
        return m_count;
    exists = true;
    return IndexOf(value);
}

quint32 ZIntervalCache::AppendValue(const ZDataValue& value)
{
    if (m_count >= kMaximumCount)
        return ZData::StorageBufferOverflow;
    if (m_count == 0)
        m_start = value;
    if (HasAttributes(value))
        m_exceptions.SetFromValue(m_count, value);
    ++m_count;
    return ZData::NoError;
}

quint32 ZIntervalCache::AppendValues(const QVector<ZDataValue>& values)
{
    if (values.isEmpty())
        return ZData::NoError;
    if (quint64(m_count) + quint64(values.size()) > kMaximumCount)
        return ZData::StorageBufferOverflow;
    if (m_count == 0)
        m_start = values.front();
    m_exceptions.SetFromValues(m_count, values);
    m_count += quint32(values.size());
    return ZData::NoError;
}

quint32 ZIntervalCache::AppendDoubles(const double* begin, const double* end, quint32 count,
                                      int step, quint32 attributes)
{
    Q_UNUSED(step);
    if (count == 0)
        return ZData::NoError;
    if (quint64(m_count) + count > kMaximumCount)
        return ZData::StorageBufferOverflow;
    if (m_count == 0) {
        // Without a first number there is nothing to start the grid from.
        if (!begin || end <= begin)
            return ZData::InvalidValue;
        m_start = ZDataValue(*begin);
    }
    m_exceptions.SetRange(m_count, m_count + count - 1,
                          attributes & ZAttributeExceptionList::AttributeMask);
    m_count += count;
    return ZData::NoError;
}

quint32 ZIntervalCache::InsertValue(quint32 index, const ZDataValue& value)
{
    const quint64 count = index < m_count ? quint64(m_count) + 1 : quint64(index) + 1;
    if (count > kMaximumCount)
        return ZData::StorageBufferOverflow;
    if (m_count == 0 || index == 0)
        m_start = value;
    if (HasExceptions())
        m_exceptions.ShiftFrom(index, 1);
    m_exceptions.SetFromValue(index, value);
    m_count = quint32(count);
    return ZData::NoError;
}

quint32 ZIntervalCache::SetValue(quint32 index, const ZDataValue& value)
{
    if (index >= m_count)
        return ZData::InvalidIndex;
    if (index == 0)
        m_start = value;
    m_exceptions.SetFromValue(index, value);
    return ZData::NoError;
}

quint32 ZIntervalCache::SetValues(quint32 index, const QVector<ZDataValue>& values)
{
    const quint64 end = quint64(index) + quint64(values.size());
    if (end > kMaximumCount)
        return ZData::StorageBufferOverflow;
    if (index == 0 && !values.isEmpty())
        m_start = values.front();
    if (end >= m_count)
        m_count = quint32(end);
    m_exceptions.SetFromValues(index, values);
    return ZData::NoError;
}

quint32 ZIntervalCache::SetLastValue(const ZDataValue& value, bool provisional)
{
    if (!m_start.IsValid())
        m_start = ZDataValue(0.0);
    if (!(std::isfinite(m_interval) && m_interval > 0.0))
        return ZData::InvalidValue;
    const double x = value.ToDouble();
    if (FuzzyCompare(x, m_start.number, m_epsilon) < 0 || std::isnan(x))
        return ZData::InvalidValue;
    const double steps = std::trunc((x - m_start.number) / m_interval + 0.5);
    if (!(steps + 1 <= double(kMaximumCount)))
        return ZData::StorageBufferOverflow;
    const quint32 count = quint32(std::max(steps, 0.0)) + 1;
    const quint32 old = m_count;
    m_count = count;
    // Attributes of values that no longer exist would still count as provisional or excluded.
    if (count < old && HasExceptions())
        m_exceptions.RemoveRange(count, old - 1);
    if (provisional && count > old)
        m_exceptions.SetRange(old, count - 1, ZAttributeExceptionList::ProvisionalBit);
    return ZData::NoError;
}

quint32 ZIntervalCache::DeleteAt(quint32 index)
{
    if (index >= m_count)
        return ZData::InvalidIndex;
    const ZDataValue next = index == 0 ? ValueAt(1) : ZDataValue();
    --m_count;
    if (HasExceptions())
        m_exceptions.RemoveRange(index, index);
    if (index == 0)
        m_start = next;
    return ZData::NoError;
}

quint32 ZIntervalCache::DeleteRange(quint32 first, quint32 last)
{
    if (last < first || first >= m_count)
        return ZData::InvalidIndex;
    const quint32 m = std::min(last, m_count - 1);
    // Only a head or a tail can be cut from a grid.
    if (first != 0 && m != m_count - 1)
        return ZData::InvalidOperation;
    m_count -= m - first + 1;
    if (m_count == 0)
        m_start.Clear();
    else if (first == 0)
        m_start.number += double(quint64(m) + 1) * m_interval;
    if (HasExceptions())
        m_exceptions.RemoveRange(first, m);
    return ZData::NoError;
}

quint32 ZIntervalCache::ExcludeRange(quint32 first, quint32 count,
                                     QVector<ZExclusionRecoveryRecord>& changes)
{
    if (first >= m_count || count == 0)
        return ZData::InvalidIndex;
    const quint32 last = quint32(std::min<quint64>(quint64(first) + count - 1, m_count - 1));
    m_exceptions.ExcludeRange(first, last, changes);
    return ZData::NoError;
}

quint32 ZIntervalCache::IncludeRange(quint32 first, quint32 count,
                                     QVector<ZExclusionRecoveryRecord>& changes)
{
    if (first >= m_count || count == 0)
        return ZData::InvalidIndex;
    const quint32 last = quint32(std::min<quint64>(quint64(first) + count - 1, m_count - 1));
    m_exceptions.IncludeRange(first, last, changes);
    return ZData::NoError;
}

bool ZIntervalCache::HasExcluded() const
{
    return m_count > 0 && m_exceptions.AnyExcluded(0, m_count - 1);
}

bool ZIntervalCache::AnyExcluded(quint32 first, quint32 last) const
{
    return m_exceptions.AnyExcluded(first, last);
}

bool ZIntervalCache::AnyIncluded(quint32 first, quint32 last) const
{
    return m_exceptions.AnyIncluded(first, last);
}

void ZIntervalCache::CommitPending(quint32& first, quint32& last)
{
    m_exceptions.TakeProvisionalRun(first, last);
}

quint32 ZIntervalCache::DiscardPending(quint32& first, quint32& last)
{
    CommitPending(first, last);
    return DeleteRange(first, last);
}

void ZIntervalCache::Clear()
{
    m_count = 0;
    m_start.Clear();
    m_exceptions.Clear();
}

void ZIntervalCache::Reset(double interval)
{
    Clear();
    m_interval = interval;
}

std::unique_ptr<IDataStorage> ZIntervalCache::Clone() const
{
    auto copy = std::make_unique<ZIntervalCache>();
    copy->m_start = m_start;
    copy->m_interval = m_interval;
    copy->m_count = m_count;
    copy->m_significantDigits = m_significantDigits;
    copy->m_epsilon = m_epsilon;
    copy->m_exceptions = m_exceptions;
    return copy;
}

std::unique_ptr<ZDataCache> ZIntervalCache::ToDataCache() const
{
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Reserve(quint32(std::min<quint64>(quint64(m_count) + 10, kMaximumCount)));
    cache->SetTolerance(m_epsilon);
    if (m_count == 0)
        return cache;
    // The reservation is capped; beyond it the file has to grow to the full size.
    if (m_count > kMaximumCount || !cache->EnsureCapacity(quint64(m_count) - 1))
        return nullptr;
    uchar* const begin = cache->MappedStart();
    uchar* record = begin;
    const auto& records = m_exceptions.Records();
    auto exception = records.begin();
    for (quint32 i = 0; i < m_count; ++i, record += ZDataValue::RecordSize) {
        ZDataValue value(NumberAt(i));
        while (exception != records.end() && exception->index < i)
            ++exception;
        if (exception != records.end() && exception->index == i)
            value.header |= exception->attributes & ZAttributeExceptionList::AttributeMask;
        std::memcpy(record, &value, ZDataValue::RecordSize);
    }
    cache->AccountRawRecords(begin, record);
    return cache;
}

void ZIntervalCache::Save(QDomElement& element) const
{
    element.setAttribute(kIntervalCountAttribute, QString::number(m_count));
    element.setAttribute(kStartAttribute, StorageDoubleText(m_start.ToDouble()));
    element.setAttribute(kIntervalAttribute, StorageDoubleText(m_interval));
    element.setAttribute(kDigitsAttribute, QString::number(m_significantDigits));
    element.setAttribute(kIntervalEpsilonAttribute, StorageDoubleText(m_epsilon));
    if (HasExceptions()) {
        QDomElement list = element.ownerDocument().createElement(kExceptionsElement);
        m_exceptions.Save(list);
        element.appendChild(list);
    }
}

void ZIntervalCache::Load(const QDomElement& element)
{
    const quint32 count =
        ReadStorageCount(element, kIntervalCountAttribute, kMaximumCount, m_count);
    if (count > kLargestLoadedCount) {
        qDebug().noquote() << QStringLiteral("ZIntervalCache::Load: Refused a count of %1 values; "
                                             "at most %2 are read")
                                  .arg(element.attribute(kIntervalCountAttribute))
                                  .arg(kLargestLoadedCount);
        Clear();
        return;
    }
    // A start or a step that is no finite number gives values that are no numbers: the walks
    // over x values skip them, as they skip what an unreadable start gives.
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (element.hasAttribute(kIntervalAttribute))
        m_interval = ReadStorageDouble(element, kIntervalAttribute, none);
    m_count = count;
    if (element.hasAttribute(kStartAttribute))
        m_start = ZDataValue(ReadStorageDouble(element, kStartAttribute, none));
    if (m_count > 0 && std::isfinite(m_interval) && std::isfinite(StartNumber()) &&
        !std::isfinite(NumberAt(m_count - 1))) {
        qDebug().noquote() << QStringLiteral("ZIntervalCache::Load: %1 values from %2 in steps of "
                                             "%3 run past the largest number; they are read as "
                                             "no values")
                                  .arg(m_count)
                                  .arg(StartNumber())
                                  .arg(m_interval);
        m_start = ZDataValue(none);
        DocumentReadNotes::NoteValuesNotFinite(m_count);
    }
    if (element.hasAttribute(kDigitsAttribute))
        m_significantDigits = element.attribute(kDigitsAttribute).toInt();
    m_epsilon = ReadStorageDouble(element, kIntervalEpsilonAttribute, kDefaultEpsilon);
    m_exceptions.Clear();
    const QDomElement list = element.firstChildElement(kExceptionsElement);
    if (!list.isNull())
        m_exceptions.Load(list);
}
