// Point reads of a data set. Readers that walk a set point by point (a repaint, a statistics or
// alignment pass, an interpolation) would take the set's lock and find the segment and storage
// once per point; they read through the calling thread's point windows instead (see
// thread_point_windows.h), copied under one hold of the lock and valid while the lock's write
// epoch stays. A write makes every window of the set stale before it changes anything, so a
// reader gets the values before or after a change, never a mixture, and a thread that edits the
// set reads its own edit at once.
//
// Windows only ever hold what the per-point read answers: each value is read from its storage as
// that read would read it, and a window ends before any point that reads with an error, at its
// segment's end and at the visible count; whatever lies outside a window goes the per-point way.
#include "data/repository/data_set.h"

#include "data/repository/thread_point_windows.h"

#include <algorithm>

quint32 ZDataSet::ReadOne(quint32 index, ZDataValue& value, Side side, bool full) const
{
    const int column = (side == Side::Independent ? 2 : 0) + (full ? 1 : 0);
    ZThreadPointWindow* window = ZThreadPointWindows::Find(this, column);
    if (window && window->Read(index, m_lock.GetSerial(), m_lock.GetWriteEpoch(), value))
        return ZData::NoError;
    return ReadOneOutsideWindow(index, value, side, full, column);
}

quint32 ZDataSet::ReadOneOutsideWindow(quint32 index, ZDataValue& value, Side side, bool full,
                                       int column) const
{
    ZThreadPointWindow* window = ZThreadPointWindows::Claim(this, column, m_lock.GetSerial());
    const bool inOrder = window && window->StartRead(index);

    ZDataSetReadLocker lock(m_lock);
    const ZDataSegment* segment = inOrder && index < CountLocked(full) ? FindSegmentLocked(index)
                                                                        : nullptr;
    if (!segment)
        return ReadOneLocked(index, value, side, full);
    // The window ends where the visible points end, and before any point that a segment listed
    // earlier would answer for.
    quint64 end = std::min<quint64>(quint64(index) + window->span, CountLocked(full));
    for (const auto& other : m_segments) {
        if (other.get() == segment)
            break;
        const qint64 begin = other->GetBeginIndex();
        if (begin > qint64(index) && other->GetCount() > 0)
            end = std::min<quint64>(end, quint64(begin));
    }
    const quint32 read = segment->CopyStoredValuesAt(index, quint32(end - index),
                                                     side == Side::Independent, window->Buffer());
    if (read == 0)
        return ReadOneLocked(index, value, side, full);
    window->Filled(index, read, m_lock.GetWriteEpoch());
    value = window->values[0];
    return ZData::NoError;
}

quint32 ZDataSet::GetValue(quint32 index, ZDataValue& value) const
{
    return ReadOne(index, value, Side::Dependent, false);
}

quint32 ZDataSet::GetValueFull(quint32 index, ZDataValue& value) const
{
    return ReadOne(index, value, Side::Dependent, true);
}

quint32 ZDataSet::GetIndependentValue(quint32 index, ZDataValue& value) const
{
    return ReadOne(index, value, Side::Independent, false);
}

quint32 ZDataSet::GetIndependentValueFull(quint32 index, ZDataValue& value) const
{
    return ReadOne(index, value, Side::Independent, true);
}
