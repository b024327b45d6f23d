// The end of every measurement macro: points gather here and reach the measurement in runs,
// either batched or, while a trigger is set, through a ring that keeps the history before the
// trigger, detects the trigger on the source's values and shifts times to the trigger instant.
#pragma once

#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_output_buffer.h"

#include <memory>

class VarnicMeasurement;
class VarnicTriggerState;

class MacroOutputBuffer final : public IMeasurementOutputBuffer {
public:
    MacroOutputBuffer() = default;
    ~MacroOutputBuffer() override = default;
    MacroOutputBuffer(const MacroOutputBuffer&) = delete;
    MacroOutputBuffer& operator=(const MacroOutputBuffer&) = delete;

    void ConfigureOutput(int capacity, bool batch) override;
    void ReleasePreTrigger() override;

    // Storage is allocated only when the capacity grows; 0 or less frees it, and every point
    // is then passed on as it comes.
    void Resize(int capacity);
    void Add(const Kestrom::DataPoint& point);
    // Passes on what is waiting; a ring that is not full waits unless forced.
    void Flush(bool force);

    VarnicMeasurement* measurement = nullptr;
    // The root's trigger record, shared by all buffers; null acts as no trigger.
    VarnicTriggerState* trigger = nullptr;

    bool IsBatchMode() const { return m_batchMode; }
    int Capacity() const { return m_capacity; }
    int Count() const { return m_count; }
    int Total() const { return m_total; }

private:
    bool HasSource() const;
    bool IsStarted() const;
    void RequestStop();
    void PassOn(const Kestrom::DataPoint* points, int count);
    // Passes on the waiting points in up to two runs, oldest first, unless a trigger is armed
    // and its frame has not started: then the ring keeps rolling.
    void ReadOut();
    // The ring position delta points away from the given one.
    Kestrom::DataPoint* Offset(Kestrom::DataPoint* from, int delta) const;

    bool m_batchMode = true;
    std::unique_ptr<Kestrom::DataPoint[]> m_storage;
    Kestrom::DataPoint* m_begin = nullptr;
    Kestrom::DataPoint* m_end = nullptr;
    Kestrom::DataPoint* m_writePos = nullptr;
    int m_capacity = 0;
    int m_count = 0;
    int m_total = 0;
};
