// Batching, the pre-trigger ring, trigger detection and the release of the history.
#include "hardware/macros/macro_output_buffer.h"

#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/model/varnic_trigger_state.h"

#include <algorithm>

using Kestrom::DataPoint;

namespace {

constexpr int kRisingCrossing = 2;
constexpr int kFallingCrossing = 3;

} // namespace

void MacroOutputBuffer::ConfigureOutput(int capacity, bool batch)
{
    Resize(capacity);
    m_batchMode = batch;
}

void MacroOutputBuffer::Resize(int capacity)
{
    if (capacity <= 0) {
        m_storage.reset();
        m_begin = m_end = m_writePos = nullptr;
        m_capacity = m_count = m_total = 0;
        return;
    }
    // Waiting points are dropped here, not passed on. After shrinking from 100 to 50, going back
    // to 100 allocates again, because m_capacity records the last size asked for and not that of
    // the storage.
    if (capacity > m_capacity) {
        m_storage.reset();
        m_storage.reset(new DataPoint[capacity]);
    }
    m_begin = m_storage.get();
    m_end = m_begin + capacity;
    m_writePos = m_begin;
    m_count = m_total = 0;
    m_capacity = capacity;
}

bool MacroOutputBuffer::HasSource() const
{
    return trigger && trigger->GetSource();
}

bool MacroOutputBuffer::IsStarted() const
{
    return trigger && trigger->IsStarted();
}

void MacroOutputBuffer::RequestStop()
{
    if (measurement && measurement->GetSensor())
        measurement->GetSensor()->SetStopRequested(true);
}

void MacroOutputBuffer::PassOn(const DataPoint* points, int count)
{
    if (count > 0 && measurement)
        measurement->RaiseNewData(points, count);
}

DataPoint* MacroOutputBuffer::Offset(DataPoint* from, int delta) const
{
    // The C++ remainder keeps the sign, so a step back over the start needs one capacity added:
    // with capacity 5, from position 1 by -3, the index is -2 and becomes 3. The capacity must not
    // be 0.
    long index = long(from - m_begin) + delta;
    index %= m_capacity;
    if (index < 0)
        index += m_capacity;
    return m_begin + index;
}

void MacroOutputBuffer::ReadOut()
{
    if (HasSource() && !IsStarted())
        return;
    // The oldest point lies m_count places behind the write position; in a full ring that is the
    // write position itself. With capacity 5, 5 points and the write position at 2, the first run
    // takes places 2 to 4 and the second 0 and 1.
    DataPoint* start = Offset(m_writePos, -m_count);
    const int first = std::min<int>(m_count, int(m_end - start));
    const int second = m_count - first;
    PassOn(start, first);
    PassOn(m_begin, second);
    m_writePos = m_begin;
    m_count = m_total = 0;
}

void MacroOutputBuffer::Add(const DataPoint& point)
{
    if (!m_begin) {
        PassOn(&point, 1);
        return;
    }
    if (m_batchMode) {
        *m_writePos++ = point;
        ++m_count;
        if (m_writePos == m_end) {
            PassOn(m_begin, m_count);
            m_writePos = m_begin;
            m_count = 0;
        }
        return;
    }

    DataPoint& stored = *m_writePos;
    stored = point;
    if (IsStarted()) {
        stored.x -= trigger->GetTriggerTime();
        // The count and the write position do not advance for a point past the stop time; the
        // frame ends with what was gathered before it.
        if (stored.x > trigger->GetStopTime()) {
            RequestStop();
            ReadOut();
            return;
        }
    }
    m_writePos = Offset(m_writePos, 1);
    if (m_count < m_capacity)
        ++m_count;
    ++m_total;

    // Only the source's own buffer looks for the trigger, and not before enough time has passed to
    // fill the history. The unshifted point.x is compared, and m_count > 1 ensures a previous
    // point exists.
    if (trigger && !trigger->IsDetectionOff() && trigger->GetSource() == measurement &&
        !trigger->IsTriggered() && point.x >= trigger->GetPreTriggerTime() && m_count > 1) {
        // The write position has already moved on, so -1 is the new point and -2 the one before
        // it. A rising trigger at level 5 fires on 5.0 then 5.1; a condition other than the two
        // crossings fires at once.
        const DataPoint& previous = *Offset(m_writePos, -2);
        const double level = trigger->GetLevel();
        bool fires = true;
        if (trigger->GetCondition() == kRisingCrossing)
            fires = previous.y <= level && point.y > level;
        else if (trigger->GetCondition() == kFallingCrossing)
            fires = previous.y >= level && point.y < level;
        if (fires) {
            trigger->SetTriggered(true);
            trigger->SetTriggerTime(point.x);
        }
    }
    Flush(false);
}

void MacroOutputBuffer::Flush(bool force)
{
    if (m_batchMode) {
        if (m_begin && m_count > 0) {
            PassOn(m_begin, m_count);
            m_writePos = m_begin;
            m_count = 0;
        }
        return;
    }
    if (!m_begin || m_count == 0)
        return;
    if (m_count < m_capacity && !force)
        return;
    ReadOut();
}

void MacroOutputBuffer::ReleasePreTrigger()
{
    if (m_begin && m_count > 0 && trigger) {
        const double triggerTime = trigger->GetTriggerTime();
        const double preTrigger = trigger->GetPreTriggerTime();
        const double stopTime = trigger->GetStopTime();
        DataPoint* start = Offset(m_writePos, -m_count);
        const int waiting = m_count;
        for (int k = 0; k < waiting; ++k) {
            DataPoint& point = *Offset(start, k);
            point.x -= triggerTime;
            // Points run oldest first, so lowering m_count alone drops them from the old end. With
            // the trigger at 2.0 and a pre-trigger time of 0.5, 1.4 becomes -0.6 and goes, while
            // 1.6 becomes -0.4 and stays.
            if (point.x < -preTrigger) {
                --m_count;
            } else if (point.x > stopTime) {
                // Count and write position go back by the same amount, so the start that ReadOut
                // derives from them does not move.
                const int later = waiting - k - 1;
                m_count -= later;
                m_writePos = Offset(m_writePos, -later);
                RequestStop();
                break;
            }
        }
    }
    // Outside batch mode ReadOut still holds the points while a source is set and not started, so
    // the start must be marked before this call.
    Flush(true);
}
