// The read-ahead window: loading around an index, reads, appends, inserts and replacements in
// memory, the bulk write-back and the search for the window that brackets a value.
#include "data/bundles/data_set_cache.h"

#include "data/repository/data_results.h"
#include "data/repository/data_set.h"

#include <QDebug>

#include <algorithm>

namespace {

// Handed to FuzzyCompare by both edge tests in FindWindowForValue, so that rounding noise at a
// window's first or last value does not cause another load.
constexpr double kCacheTolerance = 1e-9;

int CompareCached(const ZDataValue& a, const ZDataValue& b)
{
    return FuzzyCompare(a.ToDouble(), b.ToDouble(), kCacheTolerance);
}

} // namespace

// The set is borrowed, not owned. A write-back goes through this pointer as late as the
// destructor, so the set has to outlive the cache.
DataSetCache::DataSetCache(ZDataSet* set) : m_set(set)
{
    ReadCountAndLastValue();
}

DataSetCache::~DataSetCache()
{
    if (m_dirty)
        Flush();
}

void DataSetCache::SetWriteBackFailureHandler(std::function<void(quint32)> handler)
{
    m_failureHandler = std::move(handler);
}

quint32 DataSetCache::ReadCountAndLastValue()
{
    m_lastValue.Clear();
    if (!m_set) {
        m_count = 0;
        return ZData::UnitializedStorage;
    }
    m_count = m_set->GetFullCount();
    return m_set->GetLastValueFull(m_lastValue);
}

// Forgets the window without writing it and leaves m_dirty, m_count and m_lastValue alone, so
// callers flush first or have already given the edits up.
void DataSetCache::DropWindow()
{
    m_independent.clear();
    m_dependent.clear();
    m_base = -1;
    m_firstModified = -1;
    m_covered = 0;
}

quint32 DataSetCache::Reload()
{
    // A write-back that fails here is told to the failure handler and does not show in the
    // returned code, which comes from the last-value read.
    if (m_dirty)
        Flush();
    DropWindow();
    return ReadCountAndLastValue();
}

void DataSetCache::Clear()
{
    if (m_dirty)
        Flush();
    DropWindow();
    // Reset after the flush, because a successful Flush reads the count and last value from the
    // set again.
    m_count = 0;
    m_lastValue.Clear();
}

quint32 DataSetCache::GetLastValue(ZDataValue& value) const
{
    value = m_lastValue;
    return ZData::NoError;
}

// Loading and reading -------------------------------------------------------------------------

quint32 DataSetCache::LoadWindow(quint32 index)
{
    // Pending edits live in the vectors that the reads below fill, so they go back first. This
    // also has to precede the choice of start, since Flush reads m_count again.
    if (m_dirty) {
        const quint32 code = Flush();
        if (code != ZData::NoError)
            return code;
    }
    // Centres the window on index but keeps it full near the end. With 1,000,000 points, index
    // 250,000 starts at 200,000, and index 980,000 at min(930,000, 900,000) = 900,000. The two
    // conditions keep the unsigned subtractions from wrapping; when either fails, the window
    // starts at 0.
    quint32 start = 0;
    if (m_count >= kWindowLength && index >= kWindowLead)
        start = std::min(index - kWindowLead, m_count - kWindowLength);
    quint32 code = ZData::UnitializedStorage;
    if (m_set) {
        quint32 count = kWindowLength;
        code = m_set->GetValuesFull(start, count, m_dependent);
        if (code == ZData::NoError) {
            quint32 independentCount = count;
            code = m_set->GetIndependentValuesFull(start, independentCount, m_independent);
            // A column without independent values still pairs every value with one.
            m_independent.resize(m_dependent.size());
        }
    }
    if (code != ZData::NoError) {
        DropWindow();
        m_count = 0;
        m_lastValue.Clear();
        return code;
    }
    m_base = start;
    m_firstModified = -1;
    m_covered = quint32(m_dependent.size());
    return ZData::NoError;
}

quint32 DataSetCache::GetDataAtIndex(quint32 index, ZDataValue& value)
{
    value.Clear();
    if (index == ZData::NoIndex)
        return ZData::InvalidIndex;
    // Tests against the full window length, not the points held: past the end of a short window
    // the index is refused below without another load.
    if (m_base < 0 || index < m_base || index >= m_base + kWindowLength) {
        const quint32 code = LoadWindow(index);
        if (code != ZData::NoError)
            return code;
    }
    if (m_base >= 0 && index >= m_base && index < m_base + m_dependent.size()) {
        value = m_dependent[int(index - m_base)];
        return ZData::NoError;
    }
    qDebug().noquote() << QStringLiteral("DataSetCache::GetDataAtIndex: Index is not in cache, "
                                         "index = %1, base index = %2, end index = %3, cache "
                                         "size = %4")
                              .arg(index)
                              .arg(m_base)
                              .arg(m_base + m_dependent.size() - 1)
                              .arg(m_dependent.size());
    return ZData::InvalidIndex;
}

void DataSetCache::FindWindowForValue(const ZDataValue& value, quint32& first, quint32& last)
{
    first = last = ZData::NoIndex;
    if (value.IsEmpty() || m_count == 0)
        return;
    for (;;) {
        if (m_dependent.isEmpty()) {
            if (LoadWindow(0) != ZData::NoError || m_dependent.isEmpty())
                return;
            continue;
        }
        // LoadWindow centres on the index it gets, so a step in a long set moves half a window:
        // from base 200,000 a smaller value leads to base 150,000, a larger one to 250,000. A load
        // that fails leaves first and last at NoIndex.
        const qint64 before = m_base;
        if (CompareCached(value, m_dependent.first()) < 0) {
            if (m_base == 0)
                break;
            if (LoadWindow(quint32(m_base)) != ZData::NoError)
                return;
        } else if (CompareCached(value, m_dependent.last()) > 0 &&
                   m_base + m_dependent.size() < m_count) {
            if (LoadWindow(quint32(m_base + m_dependent.size())) != ZData::NoError)
                return;
            m_count = m_set->GetFullCount();
        } else {
            break;
        }
        // A window that does not move would be loaded for ever.
        if (m_base == before)
            break;
    }
    // A value below the first point ends here with the window at base 0, one above the last point
    // with the set's last window.
    first = quint32(m_base);
    last = quint32(m_base + m_dependent.size() - 1);
}

// Edits -------------------------------------------------------------------------------------------

void DataSetCache::PrepareEditAt(quint32 index)
{
    // Accepts one index more than GetDataAtIndex does, so that a point can be added directly
    // behind a full window without loading another.
    if (m_base < 0 || index < m_base || index > m_base + kWindowLength)
        LoadWindow(index);
    if (m_base < 0) {
        // Nothing to load there: the edit starts a window of its own, standing for no point yet.
        m_independent.clear();
        m_dependent.clear();
        m_base = std::min(index, m_count);
        m_covered = 0;
        m_firstModified = -1;
    }
}

void DataSetCache::MarkModified(quint32 index)
{
    // The smallest changed index is enough, as Flush writes from there to the window's end.
    if (m_firstModified < 0 || m_firstModified > index)
        m_firstModified = index;
}

quint32 DataSetCache::WriteBackWhenLarge()
{
    // A full window of 100,000 points takes 10,001 more before this writes.
    return m_dependent.size() >= kWriteBackLength ? Flush() : quint32(ZData::NoError);
}

quint32 DataSetCache::AppendBlock(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys)
{
    if (ys.isEmpty())
        return ZData::NoError;
    // New points follow the set's end; a window that ends earlier goes back first.
    if (m_base >= 0 && m_base + m_dependent.size() < m_count) {
        const quint32 code = Flush();
        if (code != ZData::NoError)
            return code;
    }
    // The new window covers none of the set's points. With 500 points and 3 appended, base and
    // first change are 500 and the count becomes 503.
    if (m_base < 0) {
        m_independent.clear();
        m_dependent.clear();
        m_base = m_count;
        m_covered = 0;
    }
    // Taken before the vectors grow, while base plus size is still the index of the first new
    // point.
    if (m_firstModified < 0)
        m_firstModified = m_base + m_dependent.size();
    for (int i = 0; i < ys.size(); ++i)
        m_independent.append(i < xs.size() ? xs[i] : ZDataValue());
    m_dependent += ys;
    m_count += quint32(ys.size());
    m_lastValue = ys.last();
    m_dirty = true;
    return WriteBackWhenLarge();
}

quint32 DataSetCache::InsertDataAtIndex(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    if (index == ZData::NoIndex)
        return ZData::InvalidIndex;
    PrepareEditAt(index);
    const qint64 position = index - m_base;
    // With 10 points from base 0 and index 13, 3 empty points are added, the new one lands at
    // position 13 and the count becomes 14.
    if (position > m_dependent.size()) {
        const int padding = int(position - m_dependent.size());
        m_independent.insert(m_independent.size(), padding, ZDataValue());
        m_dependent.insert(m_dependent.size(), padding, ZDataValue());
        m_count += quint32(padding);
    }
    m_independent.insert(int(position), x);
    m_dependent.insert(int(position), y);
    MarkModified(index);
    ++m_count;
    // Relies on the count being raised already; one step earlier the new last point would not be
    // recognised.
    if (index + 1 == m_count)
        m_lastValue = y;
    m_dirty = true;
    return WriteBackWhenLarge();
}

quint32 DataSetCache::SetDataAtIndex(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    if (index == ZData::NoIndex)
        return ZData::InvalidIndex;
    PrepareEditAt(index);
    const qint64 position = index - m_base;
    if (position < 0 || position >= m_dependent.size())
        return ZData::NoError;
    m_independent[int(position)] = x;
    m_dependent[int(position)] = y;
    MarkModified(index);
    if (index + 1 == m_count)
        m_lastValue = y;
    m_dirty = true;
    return ZData::NoError;
}

// Write-back ------------------------------------------------------------------------------------

quint32 DataSetCache::WriteWindow()
{
    if (m_dependent.isEmpty())
        return ZData::NoError;
    // Inserted points push others past the covered range. With base 100, 50 covered and 3
    // inserted, the first 50 of 53 points overwrite 100 to 149 and the other 3 go in at 150,
    // through SetValuesAt if the set ends there.
    const int rewritten = int(std::min<quint32>(m_covered, quint32(m_dependent.size())));
    quint32 code = ZData::NoError;
    if (rewritten > 0)
        code = m_set->SetValuesAt(quint32(m_base), m_independent.mid(0, rewritten),
                                  m_dependent.mid(0, rewritten), false, true);
    if (code != ZData::NoError || rewritten == m_dependent.size())
        return code;
    const quint32 at = quint32(m_base + rewritten);
    const QVector<ZDataValue> xs = m_independent.mid(rewritten);
    const QVector<ZDataValue> ys = m_dependent.mid(rewritten);
    return at >= m_set->GetFullCount() ? m_set->SetValuesAt(at, xs, ys, false, true)
                                       : m_set->InsertValues(at, xs, ys, true);
}

quint32 DataSetCache::Flush()
{
    if (!m_dirty) {
        DropWindow();
        return ZData::NoError;
    }
    // Cleared before the write, so that a failure handler calling Reload or Clear does not start a
    // second one.
    m_dirty = false;
    if (m_firstModified > m_base) {
        // Points before the first change are as the set holds them.
        const int unchanged = int(std::min<qint64>(m_firstModified - m_base, m_dependent.size()));
        // With base 200,000, 100,000 covered and the first change at 250,000, this drops 50,000
        // points and leaves base 250,000 with 50,000 covered. If m_covered stayed as it was,
        // inserted points would overwrite the set's own.
        m_independent.remove(0, unchanged);
        m_dependent.remove(0, unchanged);
        m_base += unchanged;
        m_covered -= std::min(m_covered, quint32(unchanged));
    }
    const quint32 code = m_set ? WriteWindow() : quint32(ZData::UnitializedStorage);
    if (code != ZData::NoError) {
        qDebug().noquote() << QStringLiteral("DataSetCache::Flush: Error writing back the cached "
                                             "data, error = %1")
                                  .arg(ZData::DescribeDataResult(code));
        DropWindow();
        m_count = 0;
        m_lastValue.Clear();
        if (m_failureHandler)
            m_failureHandler(code);
        return code;
    }
    ReadCountAndLastValue();
    DropWindow();
    return ZData::NoError;
}
