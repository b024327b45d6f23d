// A read-ahead window over one data set, for an owner that reads and edits a long set point by
// point (an independent measurement's sorted x values): reads come from the window in memory,
// and edits stay there until they go back to the set in one bulk write.
#pragma once

#include "foundation/data_value.h"

#include <QVector>
#include <QtGlobal>

#include <functional>

class ZDataSet;

// Not thread-safe: one owner uses it on one thread. The set's own lock guards each read and the
// bulk write.
class DataSetCache {
public:
    // A loaded window holds at most this many points, this many of them before the wanted index.
    static constexpr quint32 kWindowLength = 100000;
    static constexpr quint32 kWindowLead = 50000;
    // A window grown to this many points by edits goes back to the set at once.
    static constexpr int kWriteBackLength = 110001;

    // Reads the set's point count and last value; no window yet.
    explicit DataSetCache(ZDataSet* set);
    // Writes back what is pending.
    ~DataSetCache();
    DataSetCache(const DataSetCache&) = delete;
    DataSetCache& operator=(const DataSetCache&) = delete;

    // Told the result of a write-back that failed; the pending changes are gone by then.
    void SetWriteBackFailureHandler(std::function<void(quint32)> handler);

    // Writes back, drops the window and reads count and last value again; the result of reading
    // the last value.
    quint32 Reload();
    quint32 GetLastValue(ZDataValue& value) const;
    // The dependent value at a data-set index, through the window.
    quint32 GetDataAtIndex(quint32 index, ZDataValue& value);
    // Points after the set's end.
    quint32 AppendBlock(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys);
    // A point before index; an index past the end is reached through empty points.
    quint32 InsertDataAtIndex(quint32 index, const ZDataValue& x, const ZDataValue& y);
    // Replaces a point of the window; nothing outside it.
    quint32 SetDataAtIndex(quint32 index, const ZDataValue& x, const ZDataValue& y);
    // For rising dependent values: loads the window whose values bracket value and gives its
    // index range, or -1 and -1.
    void FindWindowForValue(const ZDataValue& value, quint32& first, quint32& last);
    quint32 Flush();
    // Writes back, then forgets the set's points: count 0, no last value.
    void Clear();
    quint32 LoadWindow(quint32 index);

    // The set's points and those added through the cache but not yet written back.
    quint32 GetCount() const { return m_count; }
    // -1 without a window.
    qint64 GetBaseIndex() const { return m_base; }
    quint32 GetWindowSize() const { return quint32(m_dependent.size()); }
    bool IsDirty() const { return m_dirty; }
    ZDataSet* GetDataSet() const { return m_set; }
    // Kept for the owner; the cache never reads it.
    qint32 GetSearchHint() const { return m_searchHint; }
    void SetSearchHint(qint32 hint) { m_searchHint = hint; }

private:
    quint32 ReadCountAndLastValue();
    void DropWindow();
    // Makes sure index can be edited through the window: loads the window around it when it
    // lies outside, and starts an empty window where none could be loaded.
    void PrepareEditAt(quint32 index);
    void MarkModified(quint32 index);
    quint32 WriteBackWhenLarge();
    quint32 WriteWindow();

    bool m_dirty = false;
    QVector<ZDataValue> m_independent;
    QVector<ZDataValue> m_dependent;
    qint64 m_base = -1;
    qint64 m_firstModified = -1;
    // How many of the set's points the window stands for: a write-back rewrites that many and
    // inserts the rest, so that points a window grew by never overwrite the points after it.
    quint32 m_covered = 0;
    ZDataSet* m_set;
    quint32 m_count = 0;
    ZDataValue m_lastValue;
    qint32 m_searchHint = -1;
    std::function<void(quint32)> m_failureHandler;
};
