// Trigger settings and the restart of sampling that a change of them needs.
#include "hardware/model/varnic_trigger_state.h"

#include "hardware/kestrom/i_kestrom.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"

// Holds the trigger settings and applies changes to them by stopping and starting the root's
// sampling. The single setters store their value first and then call RestartSampling(), which does
// nothing when no run is active. Configure() and ApplyPeriods() stop the run before they change
// anything, since sensors may refuse a new period while sampling. The root is kept by reference
// and must outlive this object.
VarnicTriggerState::VarnicTriggerState(Kestrom::IKestrom& root) : m_root(root) {}

void VarnicTriggerState::RestartSampling()
{
    if (!m_root.IsSampling())
        return;
    // The flag stays up across both calls, so code reached from them can tell a restart from a
    // real end of the run.
    m_restartInProgress = true;
    m_root.StopSampling(false, false);
    m_root.StartSampling(false);
    m_restartInProgress = false;
}

// Clears the progress of the current frame only; source, condition, level and times remain.
void VarnicTriggerState::ClearTriggerFlags()
{
    m_triggered = false;
    m_started = false;
    m_hardwareArmed = false;
}

// Goes back to free running without a trigger source. It does not restart sampling, so a run in
// progress is not interrupted.
void VarnicTriggerState::Reset()
{
    m_source = nullptr;
    m_condition = 0;
    m_level = 0.0;
    m_preTriggerTime = 0.0;
    m_stopTime = 0.0;
    m_singleShot = false;
    m_outputFlag = false;
    m_triggered = false;
    m_started = false;
    m_detectionOff = false;
    m_restartInProgress = false;
}

void VarnicTriggerState::StoreTrigger(int condition, Kestrom::IMeasurement* source, bool singleShot,
                                      double level, double preTriggerTime, double stopTime)
{
    m_hardwareArmed = false;
    m_condition = condition;
    // A null source, or one that is not a VarnicMeasurement, gives nullptr, and with that frame
    // mode is off.
    m_source = dynamic_cast<VarnicMeasurement*>(source);
    m_singleShot = singleShot;
    m_level = level;
    m_preTriggerTime = preTriggerTime;
    m_stopTime = stopTime;
}

void VarnicTriggerState::ApplyPeriods(const QList<Kestrom::ISensor*>& sensors, double period)
{
    m_restartInProgress = true;
    // Remembered so that an idle root is not started by a mere change of settings.
    const bool wasSampling = m_root.IsSampling();
    if (wasSampling)
        m_root.StopSampling(false, false);
    // Sampling must be stopped by now, because without the output flag SetPeriod() refuses a
    // sensor that is sampling, and its answer is not checked here. Sensors of other classes are
    // skipped.
    for (Kestrom::ISensor* sensor : sensors) {
        if (auto* varnic = dynamic_cast<VarnicSensor*>(sensor))
            varnic->SetPeriod(period);
    }
    if (wasSampling)
        m_root.StartSampling(false);
    m_restartInProgress = false;
}

bool VarnicTriggerState::SetCondition(int condition)
{
    m_condition = condition;
    RestartSampling();
    return true;
}

// Changes trigger and periods between one stop and one start, so the run is interrupted once
// instead of once for each setting.
bool VarnicTriggerState::Configure(int condition, Kestrom::IMeasurement* source, bool singleShot,
                                   double level, double preTriggerTime, double stopTime,
                                   const QList<Kestrom::ISensor*>& sensors, double period)
{
    m_restartInProgress = true;
    const bool wasSampling = m_root.IsSampling();
    if (wasSampling)
        m_root.StopSampling(false, false);
    StoreTrigger(condition, source, singleShot, level, preTriggerTime, stopTime);
    for (Kestrom::ISensor* sensor : sensors) {
        if (auto* varnic = dynamic_cast<VarnicSensor*>(sensor))
            varnic->SetPeriod(period);
    }
    if (wasSampling)
        m_root.StartSampling(false);
    m_restartInProgress = false;
    return false;
}

bool VarnicTriggerState::SetTrigger(int condition, Kestrom::IMeasurement* source, bool singleShot,
                                    double level, double preTriggerTime, double stopTime)
{
    StoreTrigger(condition, source, singleShot, level, preTriggerTime, stopTime);
    RestartSampling();
    return true;
}

// Passing null switches frame mode off, and a running measurement restarts without a trigger.
bool VarnicTriggerState::SetSource(Kestrom::IMeasurement* source)
{
    m_source = dynamic_cast<VarnicMeasurement*>(source);
    RestartSampling();
    return true;
}

bool VarnicTriggerState::SetSingleShot(bool singleShot)
{
    m_singleShot = singleShot;
    RestartSampling();
    return true;
}

bool VarnicTriggerState::SetLevel(double level)
{
    m_level = level;
    RestartSampling();
    return true;
}

bool VarnicTriggerState::SetPreTriggerTime(double seconds)
{
    m_preTriggerTime = seconds;
    RestartSampling();
    return true;
}

bool VarnicTriggerState::SetStopTime(double seconds)
{
    m_stopTime = seconds;
    RestartSampling();
    return true;
}

// Sets both times with a single restart, where the two separate setters would restart twice.
bool VarnicTriggerState::SetTimes(double preTriggerTime, double stopTime)
{
    m_preTriggerTime = preTriggerTime;
    m_stopTime = stopTime;
    RestartSampling();
    return true;
}

bool VarnicTriggerState::SetSensorPeriods(const QList<Kestrom::ISensor*>& sensors, double period)
{
    ApplyPeriods(sensors, period);
    return true;
}
