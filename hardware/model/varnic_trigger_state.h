// The root's record of the trigger (frame) mode of sampling: the watched measurement, the
// condition and level, the pre-trigger and stop times, and the flags of the current frame.
#pragma once

#include "hardware/kestrom/i_sensor.h"

#include <QList>

class VarnicMeasurement;

class VarnicTriggerState : public Kestrom::IFrameMode {
public:
    // The root whose sampling a change of the trigger restarts.
    explicit VarnicTriggerState(Kestrom::IKestrom& root);
    virtual ~VarnicTriggerState() = default;

    bool SetCondition(int condition) override;
    // Applies everything and answers false.
    bool Configure(int condition, Kestrom::IMeasurement* source, bool singleShot, double level,
                   double preTriggerTime, double stopTime, const QList<Kestrom::ISensor*>& sensors,
                   double period) override;
    bool SetTrigger(int condition, Kestrom::IMeasurement* source, bool singleShot, double level,
                    double preTriggerTime, double stopTime) override;
    bool SetSource(Kestrom::IMeasurement* source) override;
    bool SetSingleShot(bool singleShot) override;
    bool SetLevel(double level) override;
    bool SetPreTriggerTime(double seconds) override;
    bool SetStopTime(double seconds) override;
    bool SetTimes(double preTriggerTime, double stopTime) override;
    bool SetSensorPeriods(const QList<Kestrom::ISensor*>& sensors, double period) override;
    bool GetOutputFlag() const override { return m_outputFlag; }
    void SetOutputFlag(bool flag) override { m_outputFlag = flag; }
    bool IsDetectionOff() const override { return m_detectionOff; }

    // Stops and starts sampling as one step when the root is sampling.
    void RestartSampling();
    void ClearTriggerFlags();
    void Reset();

    VarnicMeasurement* GetSource() const { return m_source; }
    // Sampling runs in frames while a trigger measurement is set.
    bool IsFrameMode() const { return m_source != nullptr; }
    // A measurement being deleted stops being the trigger: sampling then runs free.
    void ForgetMeasurement(const VarnicMeasurement* measurement)
    {
        if (m_source == measurement)
            m_source = nullptr;
    }
    int GetCondition() const { return m_condition; }
    double GetLevel() const { return m_level; }
    double GetPreTriggerTime() const { return m_preTriggerTime; }
    double GetStopTime() const { return m_stopTime; }
    bool IsSingleShot() const { return m_singleShot; }
    double GetTriggerTime() const { return m_triggerTime; }
    void SetTriggerTime(double x) { m_triggerTime = x; }
    // Set by an interface that watches the trigger in its own hardware; every configuration and
    // every start clears it.
    bool IsHardwareArmed() const { return m_hardwareArmed; }
    void SetHardwareArmed(bool armed) { m_hardwareArmed = armed; }
    bool IsTriggered() const { return m_triggered; }
    void SetTriggered(bool triggered) { m_triggered = triggered; }
    bool IsStarted() const { return m_started; }
    void SetStarted(bool started) { m_started = started; }
    bool IsRestartInProgress() const { return m_restartInProgress; }
    void SetRestartInProgress(bool restarting) { m_restartInProgress = restarting; }

private:
    void StoreTrigger(int condition, Kestrom::IMeasurement* source, bool singleShot, double level,
                      double preTriggerTime, double stopTime);
    void ApplyPeriods(const QList<Kestrom::ISensor*>& sensors, double period);

    Kestrom::IKestrom& m_root;
    VarnicMeasurement* m_source = nullptr;
    int m_condition = 0;
    double m_level = 0.0;
    double m_preTriggerTime = 0.0;
    double m_stopTime = 0.0;
    bool m_singleShot = false;
    bool m_outputFlag = false;
    double m_triggerTime = 0.0;
    bool m_triggered = false;
    bool m_hardwareArmed = false;
    bool m_started = false;
    bool m_detectionOff = false;
    bool m_restartInProgress = false;
};
