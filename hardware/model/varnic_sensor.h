// One sensor: its identity, the interface and channels it occupies, its measurements and the
// switches that decide whether it takes part in a run.
#pragma once

#include "hardware/kestrom/i_sensor.h"

#include <QString>
#include <QUuid>
#include <QVector>

class VarnicInterface;
class VarnicInterfaceChannel;
class VarnicMeasurement;

class VarnicSensor : public Kestrom::ISensor {
public:
    // Sensor ids with a meaning of their own to the hardware layer.
    static constexpr int SpecialSensorId = 33002;
    static constexpr int UnattachedSensorId = 21000;

    VarnicSensor();
    // Clears its measurements (announcing their removal) and deletes them.
    ~VarnicSensor() override;

    void SetName(const QString& name) override;
    QString GetName() const override { return m_name; }
    int GetId() const override { return m_id; }
    QUuid GetUuid() const override { return m_uuid; }
    QList<double> GetSensorValues() const override { return {}; }
    bool IsConnected() const override;
    bool IsSuspended() const override { return m_suspended; }
    bool IsUserTurnedOn() const override { return m_userTurnedOn; }
    bool IsActive() const override { return m_enabled && m_userTurnedOn; }
    bool IsDigitalAdapter() const override;
    bool IsPhotogateTimer() const override { return m_isPhotogateTimer; }
    bool IsPlainSensor() const override { return !IsDigitalAdapter() && !IsPhotogateTimer(); }
    int GetNumInputs() const override { return m_numInputs; }
    void SetUserTurnedOn(bool on) override;

    VarnicInterface* GetInterface() const { return m_interface; }
    // Stores the interface; a sensor that carries its device's colour takes the interface's
    // preferred colour.
    void SetInterface(VarnicInterface* interface);
    QVector<VarnicInterfaceChannel*> GetChannels() const { return m_channels; }
    void SetChannels(const QVector<VarnicInterfaceChannel*>& channels) { m_channels = channels; }
    void AddChannel(VarnicInterfaceChannel* channel);
    // Removes every occurrence; true when the channel was listed.
    bool RemoveChannel(VarnicInterfaceChannel* channel);

    const QVector<VarnicMeasurement*>& Measurements() const { return m_measurements; }
    // Takes ownership.
    void AddMeasurement(VarnicMeasurement* measurement);
    // Every measurement that is not internal.
    void GetExternalMeasurements(QVector<VarnicMeasurement*>& out) const;
    // Announces the removal of every measurement; deletes them unless keep.
    void ClearMeasurements(bool keep);

    // The sample period in seconds.
    double GetPeriod() const { return m_period; }
    int SetPeriod(double period);

    // Ends the sensor's part in a run: what its macros still hold is passed on.
    void FinishSampling();

    void SetId(int id) { m_id = id; }
    void SetNumInputs(int inputs) { m_numInputs = inputs; }
    void SetPhotogateTimer(bool photogateTimer) { m_isPhotogateTimer = photogateTimer; }
    void SetSuspended(bool suspended) { m_suspended = suspended; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

    // Set by the output buffers when a point passes the trigger's stop time; cleared when the
    // sensor prepares a run.
    bool IsStopRequested() const { return m_stopRequested; }
    void SetStopRequested(bool requested) { m_stopRequested = requested; }

private:
    int m_id = 0;
    QUuid m_uuid;
    QString m_name;
    int m_numInputs = 1;
    VarnicInterface* m_interface = nullptr;
    QVector<VarnicMeasurement*> m_measurements;
    QVector<VarnicInterfaceChannel*> m_channels;
    bool m_isPhotogateTimer = false;
    bool m_suspended = false;
    bool m_enabled = true;
    bool m_userTurnedOn = true;
    bool m_stopRequested = false;
    double m_period = 0.5;
    double m_requestedPeriod = 0.5;
};
