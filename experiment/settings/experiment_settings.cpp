// A settings set: its modes, the common rate and the active sensor, copying another set into it,
// activation and its description.
#include "experiment/settings/experiment_settings.h"

#include "data/repository/replay_control.h"
#include "data/repository/repository_run_control.h"
#include "experiment/common/rate_steps.h"
#include "experiment/conditions/trigger_registry.h"
#include "experiment/settings/sensor_settings.h"
#include "experiment/settings/settings_host.h"
#include "foundation/state_transition_table.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDebug>

#include <limits>

namespace ExperimentControls {

using namespace ExperimentState;

// Construct() registers what both kinds of set need. The current-run and hardware delegates are
// added only here, because the set built without an id must not react to them.
ZExperimentSettings::ZExperimentSettings(ISettingsHost& host, quint32 id)
    : m_host(host), m_followsHardware(true), m_id(id), m_recordingMode(RecordingMode::Continuous),
      m_commonRate(DefaultCommonRate()), m_startCondition(host.GetRepository()),
      m_stopCondition(host.GetRepository()), m_toolMode(ToolMode::Record)
{
    Construct();
    // m_commonRates starts empty and CanUseCommonSamplingRate() refuses while it is, so the list
    // is built before the set subscribes to hardware events.
    RebuildCommonSamplingRateList();
    m_host.GetRunEvents().currentChanged.AddDelegate(this,
                                                     &ZExperimentSettings::OnCurrentRunChanged);
    Kestrom::IKestrom& root = Hardware();
    // The root names a change of a sensor's sampling limits after the sensors that share its
    // clock changed.
    root.SensorChannelsChanged.AddDelegate(this, &ZExperimentSettings::OnSensorRateLimitsChanged);
    root.SensorSamplePeriodChanged.AddDelegate(this, &ZExperimentSettings::OnSensorRateChanged);
}

ZExperimentSettings::ZExperimentSettings(ISettingsHost& host)
    : m_host(host), m_followsHardware(false), m_id(0), m_recordingMode(RecordingMode::Continuous),
      m_commonRate(DefaultCommonRate()), m_startCondition(host.GetRepository()),
      m_stopCondition(host.GetRepository()), m_toolMode(ToolMode::Record)
{
    Construct();
}

SamplingRate ZExperimentSettings::DefaultCommonRate()
{
    return SamplingRate(20.0, UnitCode::Hertz);
}

void ZExperimentSettings::Construct()
{
    // The maker captures this, which stays valid because the collection is a member and the set
    // cannot be copied.
    m_sensorSettings.SetRecordMaker(
        [this](const QUuid& sensor) { return MakeLoadedRecord(sensor); });
    m_host.GetRunEvents().deleted.AddDelegate(this, &ZExperimentSettings::OnRunDeleted);
    m_host.GetRunEvents().released.AddDelegate(this, &ZExperimentSettings::OnRunReleased);
    m_host.GetRunEvents().restored.AddDelegate(this, &ZExperimentSettings::OnRunRestored);
}

ZExperimentSettings::~ZExperimentSettings()
{
    // Both collections are walked, so a record parked for a sensor that left is released from the
    // set just like a current one.
    for (ISensorSettings* record : m_sensorSettings.Records())
        LeaveRecord(record);
    for (ISensorSettings* record : m_parked.Records())
        LeaveRecord(record);
}

Kestrom::IKestrom& ZExperimentSettings::Hardware() const
{
    return m_host.GetHardware();
}

void ZExperimentSettings::RaiseSettingsEvent(SettingsEvent& event)
{
    ZExperimentSettingsEventArgs args(static_cast<int>(m_id));
    event.Raise(*this, args);
}

ZSensorSettings* ZExperimentSettings::Record(const QUuid& sensor) const
{
    // Null means either that the sensor has no record or that its record is of another type, so
    // callers must test the result.
    return dynamic_cast<ZSensorSettings*>(m_sensorSettings.Find(sensor));
}

bool ZExperimentSettings::IsActive() const
{
    // Compares ids, not objects: a separate object carrying the active id counts as active too.
    return m_host.GetActiveSettings()->GetId() == m_id;
}

bool ZExperimentSettings::ActiveSetIsInUse() const
{
    // Both sides come from the host. The answer concerns the host's active set and is the same
    // whichever set is asked.
    return m_host.GetSettingsInUse() == m_host.GetActiveSettings();
}

// ---- modes ----

void ZExperimentSettings::TellTriggerStateFastMonitor(int mode)
{
    // The trigger state's output flag selects the sampling's fast-monitor timing.
    if (Kestrom::IFrameMode* trigger = Hardware().GetTriggerState())
        trigger->SetOutputFlag(mode == RecordingMode::FastMonitor);
}

void ZExperimentSettings::SetRecordingMode(int mode)
{
    // Setting the current mode again neither touches the hardware nor raises an event. For a real
    // change the event comes last, so listeners find the trigger state and m_recordingMode already
    // updated.
    if (mode == m_recordingMode)
        return;
    TellTriggerStateFastMonitor(mode);
    m_recordingMode = mode;
    RaiseSettingsEvent(RecordingModeChanged);
}

void ZExperimentSettings::SetAuxiliaryFlag(bool flag)
{
    m_auxiliaryFlag = flag;
    RaiseSettingsEvent(AuxiliaryFlagChanged);
}

void ZExperimentSettings::SetToolMode(int mode)
{
    if (mode == m_toolMode)
        return;
    // The replay position must be read while playback is still the mode, before StopCollection()
    // or a new start can move it. It is filed under the run number, so returning to that run can
    // resume there.
    if (m_toolMode == ToolMode::Playback) {
        if (ZData::IDataReplayControl* replay = m_host.GetRunControl().GetReplayControl())
            SetPlaybackPosition(static_cast<quint32>(m_playbackRun.Number()),
                                replay->GetPosition());
    }
    // The mode is stored before the host is called, so anything that reads it during the stop or
    // start sees the new one. A mode other than Record or Playback is only stored and announced.
    m_toolMode = mode;
    if (mode == ToolMode::Record)
        m_host.StopCollection();
    else if (mode == ToolMode::Playback)
        StartControlPlayback();
    RaiseSettingsEvent(ToolModeChanged);
}

// ---- common rate ----

void ZExperimentSettings::SetCommonSamplingRate(const SamplingRate& rate)
{
    // The rate is taken as given, without a check that it appears in m_commonRates.
    m_commonRate = rate;
    RaiseSettingsEvent(CommonSamplingRateChanged);
}

void ZExperimentSettings::SetUseCommonSamplingRate(bool use)
{
    // Only switching on is subject to CanUseCommonSamplingRate(); switching off works in any
    // state. A refusal is silent, so callers who need to know must ask first.
    if (use == m_useCommonRate || (use && !CanUseCommonSamplingRate()))
        return;
    m_useCommonRate = use;
    m_targetSensor = QUuid();
    m_activeSensor = QUuid();
    RaiseSettingsEvent(CommonSamplingRateChanged);
}

bool ZExperimentSettings::CanUseCommonSamplingRate() const
{
    if (m_host.GetOptionFlagA() && Hardware().GetActiveSensors().size() == 1)
        return false;
    const int state = m_host.GetState();
    const bool stateAllows = state == Idle || state == Recording || state == Monitoring;
    // The count test excludes exactly one record: with 0 or 2 records the common rate is possible,
    // with 1 it is not. An empty rate list rules it out whatever the count.
    return stateAllows && !m_commonRates.empty() && m_sensorSettings.Count() != 1;
}

void ZExperimentSettings::SetTargetSensor(const QUuid& sensor)
{
    // A null id clears the target. An unknown or disconnected sensor leaves the previous target in
    // place, and no event is raised in either case.
    if (!sensor.isNull()) {
        Kestrom::ISensor* found = Hardware().FindSensorByUuid(sensor);
        if (!found || !found->IsConnected())
            return;
        qDebug().noquote() << QStringLiteral("ZExperimentSettings::SetTargetSensor : ") +
                                  found->GetName();
    }
    m_targetSensor = sensor;
}

void ZExperimentSettings::SelectNextCommonSamplingRate()
{
    const int state = m_host.GetState();
    const bool busy = state == WaitingForStartCondition || state == Recording || state == Playback;
    // Being busy blocks the step only while the active set is the one in use. This is looser than
    // CanSelectNextCommonSamplingRate(), which refuses in these three states regardless.
    if (busy && ActiveSetIsInUse())
        return;
    // The search writes its result into its argument, so it gets a copy. m_commonRate then changes
    // only through the setter, which also raises the event.
    SamplingRate rate = m_commonRate;
    if (FindNextCommonRate(m_commonRates, rate))
        SetCommonSamplingRate(rate);
}

void ZExperimentSettings::SelectPreviousCommonSamplingRate()
{
    const int state = m_host.GetState();
    const bool busy = state == WaitingForStartCondition || state == Recording || state == Playback;
    if (busy && ActiveSetIsInUse())
        return;
    SamplingRate rate = m_commonRate;
    if (FindPreviousCommonRate(m_commonRates, rate))
        SetCommonSamplingRate(rate);
}

bool ZExperimentSettings::CanSelectNextCommonSamplingRate() const
{
    // The found rate is thrown away; only whether a further step exists matters here.
    SamplingRate rate = m_commonRate;
    return CanEditSamplingRates() && FindNextCommonRate(m_commonRates, rate);
}

bool ZExperimentSettings::CanSelectPreviousCommonSamplingRate() const
{
    SamplingRate rate = m_commonRate;
    return CanEditSamplingRates() && FindPreviousCommonRate(m_commonRates, rate);
}

bool ZExperimentSettings::CanEditSamplingRates() const
{
    switch (m_host.GetState()) {
    case Idle:
        // When idle, only the active set may be edited, whereas the monitoring and default
        // branches do not ask whether this set is active.
        return IsActive();
    case WaitingForStartCondition:
    case Recording:
    case Playback:
        return false;
    case Monitoring:
        // One active trigger manager is enough to lock the rates. Null entries are skipped, and a
        // set without managers stays editable.
        for (Triggers::ITriggerManager* manager :
             m_host.GetTriggerManagers(static_cast<int>(m_id))) {
            if (manager && manager->GetActive())
                return false;
        }
        return true;
    default:
        return true;
    }
}

std::vector<SamplingRate> ZExperimentSettings::GetStandardSamplingRates() const
{
    return m_host.GetStandardRates();
}

// ---- active sensor ----

ISensorSettings* ZExperimentSettings::GetActiveSensorSettings() const
{
    return m_activeSensor.isNull() ? nullptr : m_sensorSettings.Find(m_activeSensor);
}

void ZExperimentSettings::SetActiveSensor(const QUuid& sensor, bool applyRate)
{
    // An unknown sensor is ignored, but a null id passes through and releases the active sensor.
    if (!sensor.isNull() && !m_sensorSettings.Contains(sensor))
        return;
    SetActiveSensorSettings(sensor.isNull() ? nullptr : m_sensorSettings.Find(sensor), applyRate);
}

void ZExperimentSettings::SetActiveSensorSettings(ISensorSettings* record, bool applyRate)
{
    if (record) {
        // A record without a sensor yields a null id, which equals m_activeSensor when none is
        // active, so the call then ends without an event.
        const QUuid sensor = record->GetSensor() ? record->GetSensor()->GetUuid() : QUuid();
        if (sensor == m_activeSensor || !m_sensorSettings.Contains(sensor))
            return;
        m_activeSensor = sensor;
        m_useCommonRate = false;
        if (applyRate) {
            // Every record, not just the newly active one, receives the common rate, so individual
            // rates start from the same value.
            for (ISensorSettings* each : m_sensorSettings.Records())
                each->SetSamplingRate(m_commonRate, true);
        }
    } else {
        SamplingRate shared;
        // Must run before m_activeSensor is cleared, since GetActiveSensorSettings() reads it.
        // With applyRate, two records both at 50 Hz make 50 Hz the common rate; at 50 and 10 Hz
        // they share none, so the range is worked out again for the sensor being released. Without
        // applyRate, even matching rates take the second path.
        if (ComputeCommonSamplingRate(shared) && applyRate) {
            m_commonRate = shared;
        } else if (ISensorSettings* active = GetActiveSensorSettings()) {
            UpdateCommonRateRange(RateRangeReason::ActiveSensorReleased, active->GetSensor());
        }
        m_activeSensor = QUuid();
        m_useCommonRate = true;
        // Runs after m_commonRate is settled, so all records end on the final value. Releasing
        // when no sensor is active still does this and raises the event.
        for (ISensorSettings* each : m_sensorSettings.Records()) {
            if (auto* own = dynamic_cast<ZSensorSettings*>(each))
                own->ApplyRate(m_commonRate, false);
        }
    }
    RaiseSettingsEvent(ActiveSensorChanged);
}

// ---- copying and conditions ----

void ZExperimentSettings::CopyFrom(IManagedSettings& source)
{
    auto* other = dynamic_cast<ZExperimentSettings*>(&source);
    // A source of another type is ignored, and so is the set itself, whose own records would
    // otherwise be unsubscribed before being cloned.
    if (!other || other == this)
        return;
    m_rateDepth = 0;
    // Rebuilding comes before the assignments so that the source's common rate is what remains.
    // Members not assigned in this method, such as the id, tag, tool mode and target sensor, keep
    // this set's values.
    RebuildCommonSamplingRateList();
    m_recordingMode = other->m_recordingMode;
    m_commonRate = other->m_commonRate;
    m_useCommonRate = other->m_useCommonRate;
    m_playbackRun = other->m_playbackRun;
    m_activeSensor = other->m_activeSensor;

    UnsubscribeAllSensorSettings();
    for (auto it = other->m_sensorSettings.Records().cbegin();
         it != other->m_sensorSettings.Records().cend(); ++it) {
        auto* record = dynamic_cast<ZSensorSettings*>(it.value());
        if (!record)
            continue;
        // A record already held under this key gives way to the clone, so its subscriptions are
        // ended while it can still be reached.
        if (ISensorSettings* previous = m_sensorSettings.Find(it.key()))
            LeaveRecord(previous);
        // The clone is made for this set's id, so it does not stay tied to the source's.
        ZSensorSettings* clone = record->CloneForSettings(static_cast<int>(m_id)).release();
        m_sensorSettings.Insert(it.key(), clone);
        FollowRecord(clone, false);
    }
    // A second pass is needed because links join this set's clones, which must all be in place
    // first. Pairs are visited in both orders and include a record with itself: A and B give AA,
    // AB, BA and BB.
    for (ISensorSettings* a : m_sensorSettings.Records()) {
        for (ISensorSettings* b : m_sensorSettings.Records())
            ZSensorSettings::LinkSensorSettings(dynamic_cast<ZSensorSettings*>(a),
                                                dynamic_cast<ZSensorSettings*>(b));
    }
    m_startCondition.CopyFrom(other->m_startCondition);
    m_stopCondition.CopyFrom(other->m_stopCondition);
    // A copy plays every run it knows from its start.
    for (auto it = other->m_positions.cbegin(); it != other->m_positions.cend(); ++it)
        m_positions[it.key()] = std::numeric_limits<double>::infinity();
}

void ZExperimentSettings::AttachCondition(Conditions::ICondition& condition)
{
    condition.ConditionChanged.AddDelegate(this, &ZExperimentSettings::OnConditionChanged);
    RaiseSettingsEvent(ConditionsChanged);
}

void ZExperimentSettings::DetachCondition(Conditions::ICondition& condition)
{
    // Undoes AttachCondition() and must be given the same condition object, as the delegate is
    // registered on it.
    condition.ConditionChanged.RemoveDelegate(this, &ZExperimentSettings::OnConditionChanged);
    RaiseSettingsEvent(ConditionsChanged);
}

void ZExperimentSettings::OnConditionChanged(Conditions::ICondition&,
                                             Conditions::ZConditionEventArgs&)
{
    // The condition's own arguments are dropped; listeners learn only which set changed and must
    // read the conditions again.
    RaiseSettingsEvent(ConditionsChanged);
}

// ---- activation and description ----

void ZExperimentSettings::OnActivated()
{
    if (m_toolMode == ToolMode::Playback && !m_host.IsCollecting()) {
        // Run number 0 means there is nothing to play, so the set falls back to recording through
        // SetToolMode(), which also stops collection and announces the change.
        if (m_playbackRun.Number() == 0)
            SetToolMode(ToolMode::Record);
        else
            StartControlPlayback();
    }
    // The trigger state belongs to the hardware, which other sets share, so its flag may still
    // reflect another set's mode and is written again on each activation.
    TellTriggerStateFastMonitor(m_recordingMode);
}

void ZExperimentSettings::OnDeactivated()
{
    if (m_toolMode != ToolMode::Playback || m_host.GetState() != Playback)
        return;
    // The position is saved before StopPlayback(), after which the replay may no longer stand
    // where the user left it.
    if (ZData::IDataReplayControl* replay = m_host.GetRunControl().GetReplayControl())
        SetPlaybackPosition(static_cast<quint32>(m_playbackRun.Number()), replay->GetPosition());
    // Raised only after the save and lowered right after the stop, so the suspension covers just
    // the position changes that stopping causes.
    m_positionUpdatesSuspended = true;
    m_host.StopPlayback();
    m_positionUpdatesSuspended = false;
}

QString ZExperimentSettings::Describe() const
{
    QString text = QStringLiteral("EC::Settings ID = ") + QString::number(m_id) +
                   QStringLiteral(", Common SR = ") + m_commonRate.ToText() +
                   QStringLiteral(", UseCommon = ") + QString::number(m_useCommonRate ? 1 : 0) +
                   QStringLiteral(", Recording mode = ") + RecordingModeName(m_recordingMode);
    // The sensor part is left out when the hardware does not know the active id, so its absence
    // does not prove that m_activeSensor is null.
    if (Kestrom::ISensor* active = Hardware().FindSensorByUuid(m_activeSensor))
        text += QStringLiteral(", Active Sensor = ") + active->GetName();
    return text + QLatin1Char('\n') + m_sensorSettings.Describe();
}

} // namespace ExperimentControls
