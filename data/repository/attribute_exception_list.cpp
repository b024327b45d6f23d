// Sorted per-index attribute words with the merges that exclusion, inclusion and the live
// preview point need.
#include "data/repository/attribute_exception_list.h"

#include "foundation/data_value.h"
#include "foundation/xml_helpers.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

// Save writes these three names and Load looks records up by the same ones, so renaming any of
// them would stop Load from finding what earlier documents hold.
const QString kRecordElement = QStringLiteral("AttributeExceptionRecord");
const QString kIndexAttribute = QStringLiteral("AttributeExceptionIndex");
const QString kAttributesAttribute = QStringLiteral("AttributeExceptionAttributes");

bool IsProvisional(quint32 word)
{
    return (word & ZAttributeExceptionList::ProvisionalBit) != 0;
}

bool IsExcluded(quint32 word)
{
    return (word & ZAttributeExceptionList::ExcludedBit) != 0;
}

} // namespace

// Binary search for the first record whose index is not below the wanted one, which is also the
// place to insert a new record. With records at 2, 5 and 9, asking for 5 gives the record 5, 6
// gives the record 9, and 10 gives end. It is valid only while m_records stays ascending by index,
// so every change must keep that order.
ZAttributeExceptionList::RecordVector::iterator ZAttributeExceptionList::LowerBound(quint32 index)
{
    return std::lower_bound(
        m_records.begin(), m_records.end(), index,
        [](const AttributeExceptionRecord& r, quint32 wanted) { return r.index < wanted; });
}

ZAttributeExceptionList::RecordVector::const_iterator
ZAttributeExceptionList::LowerBound(quint32 index) const
{
    return std::lower_bound(
        m_records.begin(), m_records.end(), index,
        [](const AttributeExceptionRecord& r, quint32 wanted) { return r.index < wanted; });
}

// Must follow any change that can alter the first or last record, because the lookups return early
// on these two bounds without searching. An empty list sets both to None.
void ZAttributeExceptionList::UpdateBounds()
{
    if (m_records.empty()) {
        m_firstIndex = None;
        m_lastIndex = None;
        return;
    }
    m_firstIndex = m_records.front().index;
    m_lastIndex = m_records.back().index;
}

// Full scan for changes that do not keep the count themselves. SetFromValue and SetRange adjust it
// incrementally instead.
void ZAttributeExceptionList::Recount()
{
    m_provisionalCount = static_cast<qint32>(
        std::count_if(m_records.begin(), m_records.end(), [](const AttributeExceptionRecord& r) {
            return IsProvisional(r.attributes);
        }));
}

quint32 ZAttributeExceptionList::AttributesAt(quint32 index) const
{
    // The bounds answer the common case of an index outside the recorded span without a search.
    if (m_records.empty() || index < m_firstIndex || index > m_lastIndex)
        return 0;
    const auto it = LowerBound(index);
    // The search may stop at a later record, so the index has to be compared: with records 2 and
    // 5, asking for 3 lands on 5 and yields 0.
    return (it != m_records.end() && it->index == index) ? it->attributes : 0;
}

void ZAttributeExceptionList::Clear()
{
    m_records.clear();
    m_firstIndex = None;
    m_lastIndex = None;
    m_provisionalCount = 0;
}

void ZAttributeExceptionList::ApplyTo(quint32 index, ZDataValue& value) const
{
    value.header |= AttributesAt(index) & AttributeMask;
}

void ZAttributeExceptionList::ApplyTo(quint32 index, QVector<ZDataValue>& values) const
{
    if (m_records.empty() || values.isEmpty() || index > m_lastIndex)
        return;
    // 64-bit, so that a block reaching the top of the index range does not wrap to a small end.
    // The values are known to be non-empty here, which keeps end - 1 from going below index.
    const quint64 end = quint64(index) + quint64(values.size()); // one past the last index
    if (end - 1 < m_firstIndex)
        return;
    // Walks the records inside the block rather than the values, so the cost follows the few
    // exceptions. With index 100, a record at 103 goes to values[3].
    for (auto it = LowerBound(index); it != m_records.end() && it->index < end; ++it)
        values[static_cast<int>(it->index - index)].header |= it->attributes & AttributeMask;
}

void ZAttributeExceptionList::SetFromValue(quint32 index, const ZDataValue& value)
{
    const quint32 word = value.header & AttributeMask;
    auto it = LowerBound(index);
    if (it != m_records.end() && it->index == index) {
        // Read before the record is erased or overwritten, since the count below needs the old
        // state.
        const bool was = IsProvisional(it->attributes);
        if (word == 0)
            m_records.erase(it);
        else
            it->attributes = word;
        // Adds 1 when the value became provisional, subtracts 1 when it stopped being so, and adds
        // 0 otherwise.
        m_provisionalCount += int(IsProvisional(word)) - int(was);
    } else if (word != 0) {
        m_records.insert(it, AttributeExceptionRecord{index, word});
        m_provisionalCount += int(IsProvisional(word));
    }
    UpdateBounds();
}

void ZAttributeExceptionList::SetFromValues(quint32 index, const QVector<ZDataValue>& values)
{
    for (int k = 0; k < values.size(); ++k)
        SetFromValue(index + quint32(k), values[k]);
}

void ZAttributeExceptionList::SetRange(quint32 first, quint32 last, quint32 word)
{
    if (last < first)
        return;
    auto from = LowerBound(first);
    auto to = from;
    while (to != m_records.end() && to->index <= last) {
        // The provisional records about to be erased leave the count here; those of the new run
        // are added back below.
        m_provisionalCount -= int(IsProvisional(to->attributes));
        ++to;
    }
    from = m_records.erase(from, to);
    if (word != 0) {
        const quint64 n = quint64(last) - first + 1;
        RecordVector run;
        run.reserve(static_cast<std::size_t>(n));
        // The 64-bit counter lets the loop end when last is 0xFFFFFFFF; a 32-bit one would wrap to
        // 0 and never exceed it.
        for (quint64 i = first; i <= last; ++i)
            run.push_back(AttributeExceptionRecord{quint32(i), word});
        m_records.insert(from, run.begin(), run.end());
        if (IsProvisional(word))
            m_provisionalCount += static_cast<qint32>(n);
    }
    UpdateBounds();
}

// Afterwards the list holds a record for every index of the range, so memory grows with the
// range's length and not with the number of exceptions. Other bits of existing words are kept, and
// new words carry only the excluded bit, so the provisional count stays right without a recount.
void ZAttributeExceptionList::ExcludeRange(quint32 first, quint32 last,
                                           QVector<ZExclusionRecoveryRecord>& changes)
{
    // None marks an empty list in the bounds, so it is not accepted as an end of a range.
    if (last < first || first == None || last == None)
        return;
    // The range is merged into a new sequence in one pass: records before it, every index of it,
    // records after it.
    RecordVector merged;
    merged.reserve(m_records.size() + (last - first + 1));
    auto it = m_records.begin();
    for (; it != m_records.end() && it->index < first; ++it)
        merged.push_back(*it);

    ZExclusionRunCollector runs(ZExclusionRecoveryRecord::BecameExcluded, changes);
    for (quint64 i = first; i <= last; ++i) {
        const quint32 index = quint32(i);
        bool wasExcluded = false;
        if (it != m_records.end() && it->index == index) {
            wasExcluded = IsExcluded(it->attributes);
            merged.push_back(AttributeExceptionRecord{index, it->attributes | ExcludedBit});
            ++it;
        } else {
            merged.push_back(AttributeExceptionRecord{index, ExcludedBit});
        }
        // Only indexes that were not excluded before are reported. For 3..6 with 4 already
        // excluded, the calls are Changed(3), Unchanged(), Changed(5), Changed(6).
        if (wasExcluded)
            runs.Unchanged();
        else
            runs.Changed(index);
    }
    runs.Finish();
    merged.insert(merged.end(), it, m_records.end());
    m_records.swap(merged);
    UpdateBounds();
}

void ZAttributeExceptionList::IncludeRange(quint32 first, quint32 last,
                                           QVector<ZExclusionRecoveryRecord>& changes)
{
    // For an empty list m_firstIndex is None, so any other last is below it and the call returns
    // here.
    if (last < first || last == None || last < m_firstIndex || m_lastIndex < first)
        return;
    // Indexes without a record are included already; the collector ends a run across them.
    ZExclusionRunCollector runs(ZExclusionRecoveryRecord::BecameIncluded, changes);
    for (auto it = LowerBound(first); it != m_records.end() && it->index <= last; ++it) {
        if (!IsExcluded(it->attributes)) {
            runs.Unchanged();
            continue;
        }
        it->attributes &= ~ExcludedBit;
        runs.Changed(it->index);
    }
    runs.Finish();
    // Words that held nothing but the excluded bit are now 0 and are dropped; words with other
    // bits stay. A dropped word cannot be provisional, so no recount is needed.
    Compact();
}

bool ZAttributeExceptionList::AnyExcluded(quint32 first, quint32 last) const
{
    if (last < first || last == None || last < m_firstIndex || m_lastIndex < first)
        return false;
    for (auto it = LowerBound(first); it != m_records.end() && it->index <= last; ++it) {
        if (IsExcluded(it->attributes))
            return true;
    }
    return false;
}

// The bounds give no shortcut to false here, as they do in AnyExcluded, because an index without a
// record counts as included.
bool ZAttributeExceptionList::AnyIncluded(quint32 first, quint32 last) const
{
    if (last < first || last == None)
        return false;
    // Included unless every index of the range has an excluded record.
    quint64 excluded = 0;
    for (auto it = LowerBound(first); it != m_records.end() && it->index <= last; ++it) {
        if (!IsExcluded(it->attributes))
            return true;
        ++excluded;
    }
    // Fewer excluded records than indexes means some index has no record. For 5..7 with only 5 and
    // 6 excluded, 2 < 3 gives true.
    return excluded < quint64(last) - first + 1;
}

void ZAttributeExceptionList::TakeProvisionalRun(quint32& first, quint32& last)
{
    first = None;
    last = None;
    auto it =
        std::find_if(m_records.begin(), m_records.end(),
                     [](const AttributeExceptionRecord& r) { return IsProvisional(r.attributes); });
    if (it == m_records.end())
        return;
    first = it->index;
    // The run ends at the first record without the provisional bit: with 4 and 5 provisional and 6
    // only excluded, it reports 4..5. Each call clears the run it reports, so repeated calls work
    // through the list until None comes back.
    for (; it != m_records.end() && IsProvisional(it->attributes); ++it) {
        last = it->index;
        it->attributes &= ~ProvisionalBit;
    }
    Compact();
    Recount();
}

void ZAttributeExceptionList::RemoveRange(quint32 first, quint32 last)
{
    if (m_records.empty() || last < first || m_lastIndex < first)
        return;
    auto from = LowerBound(first);
    auto to = from;
    while (to != m_records.end() && to->index <= last)
        ++to;
    from = m_records.erase(from, to);
    const quint64 removed = quint64(last) - first + 1;
    // Subtracting the same length from every later record keeps the order. Removing 2..4 takes
    // away 3 indexes, so a record at 7 moves to 4.
    for (; from != m_records.end(); ++from)
        from->index = quint32(from->index - removed);
    UpdateBounds();
    Recount();
}

// Words are untouched, so the provisional count stays valid. A negative delta keeps the records
// ascending and distinct only if no record lies in the gap being closed: shifting from 10 by -2
// needs 8 and 9 to be without records.
void ZAttributeExceptionList::ShiftFrom(quint32 index, qint32 delta)
{
    if (m_records.empty())
        return;
    for (auto it = LowerBound(index); it != m_records.end(); ++it)
        it->index = quint32(qint64(it->index) + delta);
    UpdateBounds();
}

void ZAttributeExceptionList::Compact()
{
    m_records.erase(
        std::remove_if(m_records.begin(), m_records.end(),
                       [](const AttributeExceptionRecord& r) { return r.attributes == 0; }),
        m_records.end());
    UpdateBounds();
}

void ZAttributeExceptionList::Save(QDomElement& element) const
{
    // New elements have to be created by the document that owns the parent, so it is fetched from
    // element.
    QDomDocument document = element.ownerDocument();
    for (const AttributeExceptionRecord& record : m_records) {
        QDomElement child = document.createElement(kRecordElement);
        child.setAttribute(kIndexAttribute, QString::number(record.index));
        child.setAttribute(kAttributesAttribute, QString::number(record.attributes));
        element.appendChild(child);
    }
}

void ZAttributeExceptionList::Load(const QDomElement& element)
{
    Clear();
    for (QDomElement child = element.firstChildElement(kRecordElement); !child.isNull();
         child = child.nextSiblingElement()) {
        m_records.push_back(
            AttributeExceptionRecord{XmlUnsignedAttribute(child, kIndexAttribute),
                                     XmlUnsignedAttribute(child, kAttributesAttribute)});
    }
    // The sort has to be stable: records with the same index keep their document order, which is
    // what lets the unique step below retain the first one given.
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const AttributeExceptionRecord& a, const AttributeExceptionRecord& b) {
                         return a.index < b.index;
                     });
    // Every lookup relies on one record per index; a document that repeats an index keeps the
    // first record it gave for it.
    m_records.erase(
        std::unique(m_records.begin(), m_records.end(),
                    [](const AttributeExceptionRecord& a, const AttributeExceptionRecord& b) {
                        return a.index == b.index;
                    }),
        m_records.end());
    UpdateBounds();
    Recount();
}
