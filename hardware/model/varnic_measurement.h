// One measured quantity of a sensor: its identity, its flags and preferred colour, and the data
// stream events the root raises around a triggered frame.
#pragma once

#include "hardware/kestrom/i_sensor.h"

#include <QUuid>

class VarnicSensor;

// The output buffer of a measurement's macro, as the root drives it around a run.
class IMeasurementOutputBuffer {
public:
    virtual ~IMeasurementOutputBuffer() = default;
    // Prepares the buffer for a run: capacity in points, batch mode when no trigger is set.
    virtual void ConfigureOutput(int capacity, bool batch) = 0;
    // Passes on the points kept from before the trigger.
    virtual void ReleasePreTrigger() = 0;
};

class VarnicMeasurement : public Kestrom::IMeasurement, public Kestrom::IDataStreamProvider {
public:
    explicit VarnicMeasurement(VarnicSensor* sensor = nullptr);
    ~VarnicMeasurement() override;

    ZEvent<Kestrom::IMeasurement&, Kestrom::MeasurementPreferredColorChangedEventArgs&>
        preferredColorChanged;

    void SetDataSuppressed(bool suppressed) override { m_suppressed = suppressed; }
    bool IsDataEnabled() const override { return !m_suppressed; }
    bool IsInternal() const override { return m_internal; }
    bool UsesPreferredColor() const override { return m_usePreferredColor; }
    quint32 GetPreferredColor() const override { return m_preferredColor; }

    QUuid GetUuid() const { return m_euid; }
    VarnicSensor* GetSensor() const { return m_sensor; }
    void SetSensor(VarnicSensor* sensor) { m_sensor = sensor; }
    void SetInternal(bool internal) { m_internal = internal; }

    // Each raises preferredColorChanged when the value changes.
    void SetPreferredColor(quint32 color);
    void SetUsePreferredColor(bool use);

    // Set by the measurement's macro; null while it has none.
    IMeasurementOutputBuffer* OutputBuffer() const { return m_outputBuffer; }
    void SetOutputBuffer(IMeasurementOutputBuffer* buffer) { m_outputBuffer = buffer; }

private:
    void RaisePreferredColorChanged(bool oldUse, quint32 oldColor);

    VarnicSensor* m_sensor;
    QUuid m_euid;
    bool m_suppressed = false;
    bool m_internal = false;
    bool m_usePreferredColor = false;
    quint32 m_preferredColor = 0;
    IMeasurementOutputBuffer* m_outputBuffer = nullptr;
};
