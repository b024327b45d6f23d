// Recording, waiting for a start condition and monitoring: the requests, the readiness checks,
// the transition handlers, the condition hooks, the rates pushed to the sensors, and what every
// return to idle does.
#include "experiment/control/experiment_control.h"

#include "data/measurements/data_timer.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/repository_interface.h"
#include "data/repository/repository_run_control.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/common/rate_steps.h"
#include "experiment/conditions/condition_interface.h"
#include "experiment/conditions/trigger_registry.h"
#include "experiment/settings/hardware_queries.h"
#include "experiment/settings/managed_settings.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/namespace_factory.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"
#include "platform/system_awake.h"

#include <QDebug>

#include <cmath>
#include <limits>

namespace ExperimentControls {

using namespace ExperimentState;
namespace Error = ExperimentControlError;

namespace {

// A stop time so late that a run is not ended by it.
constexpr double NoStopTime = std::numeric_limits<double>::max();

// Keeps a missing value apart from a real 0, which would be a valid time.
double NumberOrNaN(const ZDataValue& value)
{
    return value.IsEmpty() ? std::numeric_limits<double>::quiet_NaN() : value.ToDouble();
}

// Takes a copy, because the conversion to seconds changes the object.
double SecondsOrNaN(ZDuration length)
{
    length.ConvertToUnit(UnitCode::Seconds);
    return NumberOrNaN(length);
}

bool IsActiveCondition(const Conditions::ICondition* condition)
{
    return condition && condition->GetActive();
}

// 0 when the condition keeps no earlier data. NaN when it does but its length is empty.
double PreDataSeconds(const Conditions::ICondition& condition)
{
    return condition.GetKeepPreData() ? SecondsOrNaN(condition.GetDataLengths().preDataLength)
                                      : 0.0;
}

bool IsReady(Kestrom::IKestrom& root, Kestrom::ISensor* sensor)
{
    return sensor && HardwareQueries::QueryCapability(root, *sensor);
}

// Stricter than IsReady: the sensor must also be switched on and enabled.
bool IsUsable(Kestrom::IKestrom& root, Kestrom::ISensor* sensor)
{
    return IsReady(root, sensor) && HardwareQueries::IsOnAndEnabled(*sensor);
}

} // namespace

// ---- readiness ----

bool ZExperimentControl::HasUsableSensors(bool regularOnly, bool skipSecondary,
                                          bool skipDigitalChannels) const
{
    // Looks through up to three groups and stops at the first match. Sensors of the first group
    // and of the digital channels must be on and enabled; secondary ones must be ready and active.
    // The skip arguments leave out a group altogether.
    const QList<Kestrom::ISensor*> sensors = regularOnly
                                                 ? HardwareQueries::GetDigitalSensors(m_hardware)
                                                 : m_hardware.GetSensorsInDisplayOrder();
    for (Kestrom::ISensor* sensor : sensors) {
        if (IsUsable(m_hardware, sensor))
            return true;
    }
    if (!skipSecondary) {
        for (Kestrom::ISensor* sensor : HardwareQueries::GetSecondarySensors(m_hardware)) {
            if (IsReady(m_hardware, sensor) && sensor->IsActive())
                return true;
        }
    }
    if (!skipDigitalChannels) {
        if (Kestrom::IInterface* digital = HardwareQueries::GetDigitalInterface(m_hardware)) {
            for (Kestrom::IInterfaceChannel* channel : digital->GetChannels()) {
                if (channel && IsUsable(m_hardware, channel->GetSensor()))
                    return true;
            }
        }
    }
    return false;
}

// Asks only whether a sensor is capable, not whether it is on and enabled as HasUsableSensors
// does. Special kinds do not count, except where they are also listed as secondary sensors.
bool ZExperimentControl::HasReadySensors() const
{
    for (Kestrom::ISensor* sensor : m_hardware.GetAllSensors()) {
        if (IsReady(m_hardware, sensor) && !HardwareQueries::IsSpecialKind(*sensor))
            return true;
    }
    for (Kestrom::ISensor* sensor : HardwareQueries::GetSecondarySensors(m_hardware)) {
        if (IsReady(m_hardware, sensor))
            return true;
    }
    return false;
}

bool ZExperimentControl::ActiveAuxiliaryFlag() const
{
    const IExperimentSettings* active = ActiveOrDefault();
    return active && active->GetAuxiliaryFlag();
}

// The auxiliary flag stands in for the ready sensors only; a usable sensor and a permitted change
// of state are still required here.
bool ZExperimentControl::CanStartRecording() const
{
    return HasUsableSensors(true, false, false) && CanChangeState(Recording) &&
           (ActiveAuxiliaryFlag() || HasReadySensors());
}

bool ZExperimentControl::CanStartMonitoring() const
{
    return HasUsableSensors(true, false, false) && CanChangeState(Monitoring) && HasReadySensors();
}

// ---- requests ----

bool ZExperimentControl::StartRecording(ZNumberedObjectID& run)
{
    // With the auxiliary flag set the readiness check is passed over, and it is left to
    // ChangeState to refuse.
    if (!ActiveAuxiliaryFlag() && !CanStartRecording())
        return false;
    // Cleared before the attempt, because the return value is taken from it: a run left from
    // earlier would look like one made by this request.
    m_currentRun = ZNumberedObjectID();
    m_changedByCondition = false;
    m_recordingTarget = 1;
    if (ChangeState(Recording))
        run = m_currentRun;
    return m_currentRun != ZNumberedObjectID();
}

bool ZExperimentControl::ContinueRecording(const ZNumberedObjectID& run)
{
    if (!CanStartRecording())
        return false;
    m_changedByCondition = false;
    // 3 makes EnterRecording reopen m_currentRun instead of making a run, so both have to be set
    // before the state changes. 1 stands for a new run and 0 for none.
    m_recordingTarget = 3;
    m_currentRun = run;
    // Targets of an earlier run would point at its rows. With the list empty, KeepManualTargets
    // stores nothing until new targets are set.
    SetActiveManualTargets({});
    ChangeState(Recording);
    return true;
}

bool ZExperimentControl::StartMonitoring()
{
    if (!CanStartMonitoring())
        return false;
    m_changedByCondition = false;
    return ChangeState(Monitoring);
}

// ---- handlers ----

QUuid ZExperimentControl::TimeSourceId() const
{
    // Null when there is no timer. Callers test for that before comparing, since a condition with
    // a null source would otherwise pass for one that watches the time.
    ZData::IDataTimer* timer = m_runControl.GetDataTimer();
    return timer ? timer->GetEUID() : QUuid();
}

ZNumberedObjectID ZExperimentControl::NewRunId()
{
    const ZNumberedObjectID run = CreateRunNumber();
    // A manual run starts with one target at row 0; KeepManualTargets moves it on a row for each
    // value kept.
    if (GetActiveSettings()->GetRecordingMode() == RecordingMode::Manual) {
        ZData::SamplingTarget target;
        target.token = m_repository.GetAnySourceToken();
        target.index = 0;
        SetActiveManualTargets({target});
    }
    return run;
}

// Checks the settings and conditions, sets the rates, opens or continues the run, announces it and
// starts sampling last. Up to the rates no run exists, so those failures have none to delete;
// later ones go through AbandonStart.
int ZExperimentControl::EnterRecording(std::int32_t& state)
{
    // Nothing is opened or started without a set to record with.
    if (!RefreshWorkingSettings())
        return Error::SettingsIdDoenNotExist;
    // A direct request records into a new run.
    if (m_recordingTarget != 3)
        m_recordingTarget = 1;
    const bool newRun = m_recordingTarget == 1;
    if (!m_harvestItems.isEmpty())
        return EnterHarvest(newRun);
    Conditions::ICondition* start = m_working->GetStartCondition();
    Conditions::ICondition* stop = m_working->GetStopCondition();
    const int mode = m_working->GetRecordingMode();
    const bool conditionsApply = mode != RecordingMode::Manual;

    if (conditionsApply && IsActiveCondition(start)) {
        if (!start->IsValid())
            return Error::BadStartCondition;
        start->ConditionTriggered.AddDelegate(this, &ZExperimentControl::OnStartConditionTriggered);
    }
    if (conditionsApply && IsActiveCondition(stop)) {
        if (!stop->IsValid())
            return Error::BadStopCondition;
        stop->ConditionTriggered.AddDelegate(this, &ZExperimentControl::OnStopConditionTriggered);
    }
    // The rates are set before a run is opened, so a sensor that refuses its period costs no run
    // number. The event is raised after a failure as well.
    m_hardwareError = ApplySamplingRates(1);
    ZEventArgs applied;
    SamplingRatesApplied.Raise(*this, applied);
    if (m_hardwareError != 0) {
        StopActivity();
        return Error::HardwareError;
    }

    // The run left by monitoring goes before the recording takes its place.
    m_runControl.DeleteRunByNumber(RunKind, MonitorRunNumber, true, 0);
    const ZNumberedObjectID run = newRun ? NewRunId() : m_currentRun;
    const QString name = Namespaces::ZNamespaceFactory::Instance().Name(run);
    const bool withoutHardware = ActiveAuxiliaryFlag();

    // The state is written only once everything has started, so that a failure ends and
    // deletes the run exactly once.
    int next = Recording;
    double stopTime = NoStopTime;
    const QUuid timeSource = TimeSourceId();
    // A stop condition on the time itself is known in advance and is handed over as a fixed stop
    // time: with a threshold of 10 the run is begun with stop time 10. Conditions on other sources
    // leave it open.
    if (IsActiveCondition(stop) && !timeSource.isNull() && stop->GetDataSource() == timeSource)
        stopTime = NumberOrNaN(stop->GetThreshold());
    // Only Continuous mode waits for its start condition. A condition on time passes its
    // threshold, say 5, with the flag true; one on a sensor that keeps 2 s of earlier data passes
    // 2 with the flag false. The stop condition is not armed yet; OnStartConditionTriggered does
    // that.
    if (IsActiveCondition(start) && mode == RecordingMode::Continuous) {
        next = WaitingForStartCondition;
        const bool preStartIsTime = !timeSource.isNull() && start->GetDataSource() == timeSource;
        const double preStart =
            preStartIsTime ? NumberOrNaN(start->GetThreshold()) : PreDataSeconds(*start);
        start->Arm();
        m_runControl.BeginRun(RunKind, run.Number(), name, RecordingMode::PreStart, preStart,
                              preStartIsTime, stopTime);
    } else if (!newRun) {
        m_runControl.ContinueRun(run.Number());
    } else if (withoutHardware) {
        m_runControl.BeginSynchronizedRun(RunKind, run.Number(), name, mode);
        // A run without a parameter set id was not really created, so the start is given up before
        // anything is announced.
        if (m_parameters.GetRunId(static_cast<quint32>(run.Number())).isNull()) {
            AbandonStart(next, run, newRun);
            return Error::ItemDoesNotExist;
        }
    } else {
        m_runControl.BeginRun(RunKind, run.Number(), name, GetActiveSettings()->GetRecordingMode(),
                              0.0, false, stopTime);
        if (IsActiveCondition(stop))
            stop->Arm();
    }

    // Announced before sampling starts, so that listeners know the run by the time its first
    // values arrive. If the hardware then fails, a new run is deleted again, and listeners have to
    // expect that after RunStarted.
    if (newRun) {
        RaiseRunEvent(RunStarted, run.Number());
        SetCurrentRun(run);
    } else {
        RaiseRunEvent(RunContinued, run.Number());
    }

    // With the auxiliary flag set no sampling is started from here.
    if (!withoutHardware && StartHardwareSampling() != 0) {
        AbandonStart(next, run, newRun);
        return Error::HardwareError;
    }
    state = next;
    KeepSystemAwake(1);
    return Error::Ok;
}

// Records the stored data of m_harvestItems and finishes within the call. StartHarvesting ends the
// run and empties the list, so the next recording takes the normal path. A hardware failure is
// left in m_hardwareError, while the call itself returns Ok.
int ZExperimentControl::EnterHarvest(bool newRun)
{
    m_runControl.DeleteRunByNumber(RunKind, MonitorRunNumber, true, 0);
    const ZNumberedObjectID run = newRun ? NewRunId() : m_currentRun;
    const QString name = Namespaces::ZNamespaceFactory::Instance().Name(run);
    m_runControl.BeginRunForSensors(m_harvestItems, run.Number(), name);
    if (newRun) {
        RaiseRunEvent(RunStarted, run.Number());
        SetCurrentRun(run);
    } else {
        RaiseRunEvent(RunContinued, run.Number());
    }
    // The harvest runs to its end inside this call, so the control stays idle afterwards
    // instead of claiming a recording that nothing feeds.
    m_hardwareError = StartHarvesting();
    return Error::Ok;
}

int ZExperimentControl::EnterMonitoring(std::int32_t& state)
{
    if (!RefreshWorkingSettings())
        return Error::SettingsIdDoenNotExist;
    // Monitoring opens no run of its own that stopping could take for an empty recording.
    m_recordingTarget = 0;
    m_hardwareError = ApplySamplingRates(3);
    // Monitoring uses the same run number each time, so the old run must be gone before it begins
    // again.
    m_runControl.DeleteRunByNumber(RunKind, MonitorRunNumber, false, 0);
    m_runControl.BeginRun(RunKind, MonitorRunNumber, m_monitorRunName, RecordingMode::FastMonitor,
                          0.0, false, NoStopTime);
    RaiseRunEvent(RunStarted, MonitorRunNumber);
    SetCurrentRun(RunId(MonitorRunNumber));
    m_hardwareError = StartHardwareSampling();
    if (m_hardwareError != 0) {
        // Monitoring is named explicitly, because the state has not been written yet and the open
        // run is ended only for a collecting state.
        StopActivityLeaving(Monitoring, true);
        return Error::HardwareError;
    }
    state = Monitoring;
    KeepSystemAwake(2);
    return Error::Ok;
}

// Takes the state the start was heading for, since m_state still holds the old one. Marking the
// start as failed skips the check for empty runs, so a new run is deleted here and not a second
// time there.
void ZExperimentControl::AbandonStart(int leaving, const ZNumberedObjectID& run, bool newRun)
{
    StopActivityLeaving(leaving, true);
    // A continued run keeps what it held before.
    if (newRun)
        DeleteRun(run, false, 4);
}

// ---- conditions ----

void ZExperimentControl::OnStartConditionTriggered(Conditions::ICondition& condition,
                                                   Conditions::ZConditionTriggeredEventArgs& args)
{
    // One start per run: the hook comes off first, so another trigger cannot start the run again.
    condition.ConditionTriggered.RemoveDelegate(this,
                                                &ZExperimentControl::OnStartConditionTriggered);
    const double preData = PreDataSeconds(condition);
    // A condition without an offset starts at the moment it fired.
    ZDataValue offset = condition.GetOffset();
    if (offset.IsEmpty())
        offset = ZDataValue(0.0);
    // The run starts at the trigger value plus the offset: fired at 12.5 with an offset of -2, it
    // starts at 10.5. The length of earlier data to keep is passed separately.
    m_runControl.TriggerRun(NumberOrNaN(offset + args.value), preData);
    // Armed only now, so that the stop condition cannot end a run that is still waiting for its
    // start.
    Conditions::ICondition* stop = m_working ? m_working->GetStopCondition() : nullptr;
    if (IsActiveCondition(stop))
        stop->Arm();
    // Set before the change of state, so that it is already in place while the change is handled;
    // the start requests set it to false.
    m_changedByCondition = true;
    ChangeState(Recording);
}

void ZExperimentControl::OnStopConditionTriggered(Conditions::ICondition&,
                                                  Conditions::ZConditionTriggeredEventArgs& args)
{
    m_changedByCondition = true;
    // The stop time has to reach the run before StopCollection, which leads to the run being
    // ended.
    m_runControl.SetStopTime(NumberOrNaN(args.value));
    StopCollection();
}

// Works on m_working because EnterRecording put its hooks on the conditions of that set. Both
// conditions are disarmed and released whether or not they were active, so it can be called after
// a partial start.
void ZExperimentControl::ReleaseConditionHooks()
{
    if (!m_working)
        return;
    if (Conditions::ICondition* start = m_working->GetStartCondition()) {
        start->Disarm();
        start->ConditionTriggered.RemoveDelegate(this,
                                                 &ZExperimentControl::OnStartConditionTriggered);
    }
    if (Conditions::ICondition* stop = m_working->GetStopCondition()) {
        stop->Disarm();
        stop->ConditionTriggered.RemoveDelegate(this,
                                                &ZExperimentControl::OnStopConditionTriggered);
    }
}

// ---- sampling ----

int ZExperimentControl::ApplySamplingRates(int mode)
{
    // Mode 3, used by monitoring, prefers each sensor's own rate. Otherwise the common rate is
    // used if the set says so, and else the sensor's own. The first failure ends the loop, and
    // sensors already set keep their new period.
    m_hardwareError = 0;
    if (!m_working)
        return m_hardwareError;
    const SamplingRate common = m_working->GetCommonSamplingRate();
    SensorSettingsCollection& records = m_working->GetSensorSettingsCollection();
    for (Kestrom::ISensor* sensor : m_hardware.GetSensorsInDisplayOrder()) {
        if (!sensor || !HardwareQueries::IsRegularlySampled(*sensor))
            continue;
        SamplingRate rate = UnsetRate();
        ISensorSettings* record = records.Find(sensor->GetUuid());
        if (mode == 3) {
            if (record)
                rate = record->GetSamplingRate();
            // A sensor whose own rate comes to a period of 0, within the tolerance, takes the
            // common rate instead.
            if (FuzzyCompare(PeriodSeconds(rate), 0.0, RateTolerance) == 0)
                rate = common;
        } else if (m_working->UsesCommonSamplingRate()) {
            rate = common;
        } else if (record) {
            rate = record->GetSamplingRate();
        }
        const double period = PeriodSeconds(rate);
        // 0 leaves the sensor its own period; a period that is not a number of seconds never
        // reaches the instrument.
        if (!std::isfinite(period) || period < 0.0) {
            qWarning().noquote() << QStringLiteral("ExperimentControl: sampling period %1 s of "
                                                   "sensor %2 refused")
                                        .arg(period)
                                        .arg(sensor->GetName());
            m_hardwareError = HardwareError::BadParameterValue;
            break;
        }
        m_hardwareError = sensor->SetPeriod(period);
        if (m_hardwareError != 0)
            break;
    }
    return m_hardwareError;
}

int ZExperimentControl::StartHardwareSampling()
{
    m_hardwareError = 0;
    m_hardware.SetSamplingOption(false);
    m_hardwareError = m_hardware.StartSampling(false);
    return m_hardwareError;
}

// ---- return to idle ----

void ZExperimentControl::StopActivity()
{
    // For a normal stop m_state is the state being left, so its run is ended and empty runs are
    // looked for.
    StopActivityLeaving(m_state, false);
}

// Stops sampling, then closes the run or the playback, then releases conditions and triggers, and
// only then decides what becomes of the run. The order matters: data must have stopped arriving
// before the run is closed and checked for being empty.
void ZExperimentControl::StopActivityLeaving(int leaving, bool failedStart)
{
    // A count and not a flag, so that a stop inside another does not end the outer one's mark.
    ++m_stopDepth;
    KeepSystemAwake(0);
    if (m_hardware.IsSampling()) {
        m_hardware.StopSampling(leaving == Recording, false);
        m_hardware.SetSamplingOption(true);
    }
    if (leaving == Playback)
        m_runControl.EndPlayback();
    else if (IsCollectingState(leaving))
        m_runControl.EndRun();
    ReleaseConditionHooks();
    if (m_working)
        m_working->UnsubscribeAllSensorSettings();
    m_triggers.DetachAllTriggers();

    if (!failedStart) {
        const bool recorded = leaving == Recording || leaving == Monitoring;
        // A run still waiting for its start is dropped when empty even if empty runs are to be
        // kept; after recording that setting decides. Only a target of 1, a new run, is deleted,
        // so a continued run or monitoring is left alone.
        const bool dropEmptyRun =
            leaving == WaitingForStartCondition || (recorded && !m_keepEmptyRuns);
        if (dropEmptyRun && m_recordingTarget == 1 &&
            !m_runControl.HasRunData(RunKind, m_currentRun.Number()))
            DeleteLastRun(false, 7);
        // Read after the empty run has gone, so that the last number belongs to a run that still
        // exists.
        const QList<int> runs = GetRunNumbers();
        if (recorded && !runs.isEmpty()) {
            IExperimentSettings* active = GetActiveSettings();
            // Infinity marks a run not yet played; EnterPlayback turns it into the start of the
            // range.
            active->SetPlaybackPosition(static_cast<quint32>(runs.last()),
                                        std::numeric_limits<double>::infinity());
            active->SetPlaybackRun(m_currentRun);
        }
    }
    // Reset last, because the check for an empty run above still needs it.
    m_recordingTarget = 0;
    --m_stopDepth;
}

} // namespace ExperimentControls
