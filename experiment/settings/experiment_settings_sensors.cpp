// How a settings set follows the hardware's sensors: records made, parked and taken back, the
// active and target sensor chosen again, and rates pushed to sensors and records.
#include "experiment/settings/experiment_settings.h"

#include "data/repository/repository_run_control.h"
#include "experiment/common/rate_steps.h"
#include "experiment/settings/hardware_queries.h"
#include "experiment/settings/sensor_settings.h"
#include "experiment/settings/settings_host.h"
#include "foundation/state_transition_table.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

namespace ExperimentControls {

using namespace ExperimentState;

// Connects a record's events to this set. Only with withQuery does OnSensorChangeQuery get the
// chance to refuse a change before it happens; the other two delegates report changes already
// made.
void ZExperimentSettings::FollowRecord(ISensorSettings* record, bool withQuery)
{
    if (!record)
        return;
    record->SettingsChanged.AddDelegate(this, &ZExperimentSettings::OnSensorSettingsChanged);
    record->SamplingRateChanged.AddDelegate(this,
                                            &ZExperimentSettings::OnSensorSamplingRateChanged);
    if (withQuery)
        record->SamplingRateChanging.AddDelegate(this, &ZExperimentSettings::OnSensorChangeQuery);
}

// Counterpart of FollowRecord. It takes off all three delegates, including the query one that may
// not have been added, so callers need not know how the record was followed.
void ZExperimentSettings::LeaveRecord(ISensorSettings* record)
{
    if (!record)
        return;
    record->SettingsChanged.RemoveDelegate(this, &ZExperimentSettings::OnSensorSettingsChanged);
    record->SamplingRateChanged.RemoveDelegate(this,
                                               &ZExperimentSettings::OnSensorSamplingRateChanged);
    record->SamplingRateChanging.RemoveDelegate(this, &ZExperimentSettings::OnSensorChangeQuery);
}

void ZExperimentSettings::UnsubscribeAllSensorSettings()
{
    // The delegates must go before Clear, because afterwards the records can no longer be reached
    // through the collection. Parked records need no such step here, since OnSensorRemoved leaves
    // a record before parking it.
    for (ISensorSettings* record : m_sensorSettings.Records())
        LeaveRecord(record);
    m_sensorSettings.Clear();
}

void ZExperimentSettings::RebuildAllAvailableRates()
{
    for (ISensorSettings* record : m_sensorSettings.Records()) {
        if (auto* own = dynamic_cast<ZSensorSettings*>(record))
            own->RebuildAvailableRates();
    }
}

// Gives null for a sensor the hardware does not know and for the two excluded ids. The new record
// is neither followed nor put into the collection here; that is left to the caller.
ISensorSettings* ZExperimentSettings::MakeLoadedRecord(const QUuid& sensor)
{
    Kestrom::ISensor* found = Hardware().FindSensorByUuid(sensor);
    // The computer's own sensors keep no records.
    if (!found || found->GetId() == 33002 || found->GetId() == 21000)
        return nullptr;
    return new ZSensorSettings(m_host, 0, found);
}

// ---- sensors coming and going ----

void ZExperimentSettings::OnSensorAdded(Kestrom::ISensor* sensor)
{
    if (!sensor)
        return;
    // Remembered and put back after UpdateCommonRateRange, so that fitting the rate to the new
    // sensor does not change whether the common rate is used.
    const bool useCommonRate = m_useCommonRate;
    const QUuid uuid = sensor->GetUuid();
    ISensorSettings* record = nullptr;
    // A parked record still holds the settings from before the sensor went away, so it is reused
    // and pointed at the new sensor object. This is tested first; only sensors without a parked
    // record have to be regularly sampled to get one.
    if (m_parked.Contains(uuid)) {
        record = m_parked.Take(uuid);
        if (auto* own = dynamic_cast<ZSensorSettings*>(record))
            own->SetSensor(sensor);
    } else if (!HardwareQueries::IsRegularlySampled(*sensor)) {
        RaiseSensorSettingsChanged();
        return;
    } else {
        record = new ZSensorSettings(m_host, static_cast<int>(m_id), sensor);
    }
    FollowRecord(record, false);
    // Linked before the new record is inserted, otherwise the loop would pair it with itself.
    for (ISensorSettings* existing : m_sensorSettings.Records())
        ZSensorSettings::LinkSensorSettings(dynamic_cast<ZSensorSettings*>(existing),
                                            dynamic_cast<ZSensorSettings*>(record));
    // A record already stored under this id is about to be replaced; its delegates must go first
    // or it would keep reporting to this set.
    if (ISensorSettings* previous = m_sensorSettings.Find(uuid))
        LeaveRecord(previous);
    m_sensorSettings.Insert(uuid, record);
    UpdateCommonRateRange(RateRangeReason::SensorAdded, sensor);
    m_useCommonRate = useCommonRate;

    Kestrom::IKestrom& root = Hardware();
    const QList<Kestrom::ISensor*> digital = HardwareQueries::GetDigitalSensors(root);
    if (root.GetAllSensors().isEmpty()) {
        m_activeSensor = QUuid();
        m_targetSensor = QUuid();
    } else if (digital.size() == 1) {
        // With exactly one digital sensor there is nothing to share a rate with: the added sensor
        // becomes active and target, and the common rate is switched off, overriding the flag
        // restored above.
        m_commonRate = DefaultPeriodRate(sensor->GetDefaultPeriod());
        m_useCommonRate = false;
        m_activeSensor = uuid;
        m_targetSensor = uuid;
    } else if (digital.size() >= 2) {
        // The new sensor should match the rate already in use: that of the active record, else the
        // common rate, else that of a record made active for the purpose.
        SamplingRate reference;
        if (ISensorSettings* active = GetActiveSensorSettings()) {
            reference = active->GetSamplingRate();
        } else if (CanUseCommonSamplingRate()) {
            reference = m_commonRate;
        } else {
            // The Insert above guarantees that a first key exists. The map is ordered by id, so
            // this is the lowest id and not the sensor connected first.
            SetActiveSensor(m_sensorSettings.Records().firstKey(), false);
            ISensorSettings* first = m_sensorSettings.Records().first();
            reference = first ? first->GetSamplingRate() : m_commonRate;
        }
        // A sensor that cannot go as fast as the others takes its own fastest period.
        const SamplingRate fastest = SecondsRate(sensor->GetMaxPeriod(true, true));
        // With a reference of 0.01 s, a sensor whose shortest period is 0.05 s gets 20 Hz, while
        // one that can do 0.001 s gets the reference of 100 Hz.
        if (auto* own = dynamic_cast<ZSensorSettings*>(record))
            own->ApplyRate(IsSlower(fastest, reference) ? fastest : reference, false);
    }
    RaiseSensorSettingsChanged();
}

// Settles the active sensor after a removal or a restore. With no sensor shown the common rate is
// switched on and the active sensor cleared; otherwise the set either changes to a per-sensor rate
// or is left alone.
void ZExperimentSettings::ChooseActiveSensorAfterChange(bool removed)
{
    Kestrom::IKestrom& root = Hardware();
    const int shown = root.GetSensorsInDisplayOrder().size();
    if (shown == 0) {
        m_useCommonRate = true;
        SetActiveSensor(QUuid(), removed);
        return;
    }
    // A removal that leaves two or more sensors is handled like a single sensor, but a restore is
    // not: bringing a third sensor back ends here and keeps the flag, the active sensor and the
    // target.
    const bool asForOne = shown == 1 || (removed && root.GetAllSensors().size() >= 2);
    if (!asForOne)
        return;
    m_useCommonRate = false;
    if (m_sensorSettings.Count() == 0)
        return;
    // The highest id in the ordered map, not the sensor added last. It exists because an empty
    // collection has returned above.
    const QUuid last = m_sensorSettings.Records().lastKey();
    SetActiveSensor(last, false);
    if (removed)
        m_targetSensor = last;
}

void ZExperimentSettings::OnSensorRemoved(Kestrom::ISensor* sensor)
{
    const QUuid uuid = sensor ? sensor->GetUuid() : QUuid();
    if (sensor && m_sensorSettings.Contains(uuid)) {
        // The record is moved, not deleted, so that OnSensorAdded or OnSensorRestored can bring
        // its settings back. It is left first, because a parked record must not raise events in
        // this set.
        ISensorSettings* record = m_sensorSettings.Take(uuid);
        LeaveRecord(record);
        m_parked.Insert(uuid, record);
        // Breaks the links made in OnSensorAdded, so the remaining records are no longer tied to a
        // sensor that is gone.
        if (auto* own = dynamic_cast<ZSensorSettings*>(record))
            own->UnlinkAll();
        // Runs after the record has been taken out; the selectable rates and the active sensor are
        // then worked out from the sensors that remain.
        UpdateCommonRateRange(RateRangeReason::SensorRemoved, sensor);
        RebuildAllAvailableRates();
        ChooseActiveSensorAfterChange(true);
    }
    RaiseSensorSettingsChanged();
}

void ZExperimentSettings::OnSensorRestored(Kestrom::ISensor* sensor)
{
    const QUuid uuid = sensor ? sensor->GetUuid() : QUuid();
    // Only a parked record is brought back. A sensor without one gets no new record here, unlike
    // in OnSensorAdded, and just the change event is raised.
    if (sensor && m_parked.Contains(uuid)) {
        ISensorSettings* record = m_parked.Take(uuid);
        if (auto* own = dynamic_cast<ZSensorSettings*>(record))
            own->SetSensor(sensor);
        FollowRecord(record, false);
        if (ISensorSettings* previous = m_sensorSettings.Find(uuid))
            LeaveRecord(previous);
        m_sensorSettings.Insert(uuid, record);
        ChooseActiveSensorAfterChange(false);
        UpdateCommonRateRange(RateRangeReason::SensorRemoved, sensor);
        RebuildAllAvailableRates();
    }
    RaiseSensorSettingsChanged();
}

void ZExperimentSettings::OnSensorConnectionChanged(Kestrom::ISensor* sensor, bool connected)
{
    Kestrom::IKestrom& root = Hardware();
    if (connected && sensor) {
        Kestrom::ISensor* target = root.FindSensorByUuid(m_targetSensor);
        // The target moves to the newly connected sensor only if the old target is known but
        // disconnected. A connected target, or an id the hardware does not find, is kept.
        if (target && !target->IsConnected())
            m_targetSensor = sensor->GetUuid();
    }
    RaiseSensorSettingsChanged();
    UpdateCommonRateRange(
        connected ? RateRangeReason::SensorConnected : RateRangeReason::SensorDisconnected, sensor);
    const QList<Kestrom::ISensor*> active = root.GetActiveSensors();
    // With the option set and a single active sensor left, that sensor is made the active one and
    // sampled at its own rate. The null test is needed because the list may hold null entries.
    if (m_host.GetOptionFlagA() && active.size() == 1 && active.first()) {
        SetUseCommonSamplingRate(false);
        SetActiveSensor(active.first()->GetUuid(), false);
    }
}

void ZExperimentSettings::OnSensorIgnored(Kestrom::IInterface*) {}

void ZExperimentSettings::OnInterfaceRemoved(Kestrom::IInterface*)
{
    // Only the loss of the last interface clears the active sensor; while another remains the
    // choice stays.
    if (Hardware().GetInterfaceList().isEmpty())
        SetActiveSensor(QUuid(), true);
}

// This handler and the five after it touch no record and no rate; they only raise the set's change
// event so that listeners read the sensors again.
void ZExperimentSettings::OnHardwareChanged1(Kestrom::ISensor*)
{
    RaiseSensorSettingsChanged();
}

void ZExperimentSettings::OnHardwareChanged2(Kestrom::ISensor*)
{
    RaiseSensorSettingsChanged();
}

void ZExperimentSettings::OnHardwareChanged3(Kestrom::ISensor*)
{
    RaiseSensorSettingsChanged();
}

void ZExperimentSettings::OnHardwareChanged4(Kestrom::IInterfaceChannel*)
{
    RaiseSensorSettingsChanged();
}

void ZExperimentSettings::OnHardwareChanged5(Kestrom::IInterfaceChannel*)
{
    RaiseSensorSettingsChanged();
}

void ZExperimentSettings::OnHardwareChanged6(Kestrom::IInterfaceChannel*)
{
    RaiseSensorSettingsChanged();
}

// Delegate added by FollowRecord. The record's own arguments are dropped, so listeners learn that
// something in the set changed but not which record.
void ZExperimentSettings::OnSensorSettingsChanged(ISensorSettings&,
                                                  const ZExperimentSensorSettingsEventArgs&)
{
    RaiseSensorSettingsChanged();
}

// ---- rates ----

bool ZExperimentSettings::CanApplySamplingRatesNow() const
{
    switch (m_host.GetState()) {
    case Idle:
        return true;
    case Monitoring:
        return ActiveSetIsInUse();
    default:
        return false;
    }
}

// Sets one rate on the given sensors and their records. The rate is passed by reference and
// rewritten with what was really taken, so the caller sees the outcome.
void ZExperimentSettings::ApplySamplingRate(const std::vector<Kestrom::ISensor*>& sensors,
                                            SamplingRate& rate)
{
    // Setting a record's rate raises events that can lead back here. The depth counter turns such
    // nested calls away, which would otherwise stop and start sampling again in the middle of the
    // loop.
    if (!CanEditSamplingRates() || m_rateDepth != 0)
        return;
    m_rateDepth = 1;
    // Only a common rate has to suit all the sensors; a per-sensor rate is passed on as asked.
    if (UsesCommonSamplingRate())
        ClampRateToSensors(sensors, rate);
    Kestrom::IKestrom& root = Hardware();
    const bool wasSampling = root.IsSampling();
    const bool now = CanApplySamplingRatesNow();
    // Periods are changed while sampling is stopped. The same two conditions guard the restart
    // below, so sampling resumes only if it was stopped here.
    if (wasSampling && now)
        root.StopSampling(false, false);
    for (Kestrom::ISensor* sensor : sensors) {
        ISensorSettings* record = sensor ? m_sensorSettings.Find(sensor->GetUuid()) : nullptr;
        if (!record)
            continue;
        if (now) {
            sensor->SetPeriod(PeriodSeconds(rate));
            // The period is read back because the sensor may settle on another one. If 0.03 s is
            // asked for and 0.05 s taken, the record gets 20 Hz, and so does the request to the
            // next sensor in the list.
            rate = SecondsRate(sensor->GetPeriod(true));
            // The run being sampled keeps the periods its data are taken at.
            if (wasSampling)
                m_host.GetRunControl().RefreshSensorDataSources();
        }
        record->SetSamplingRate(rate, false);
    }
    if (wasSampling && now)
        root.StartSampling(false);
    Conditions::ZSensorSamplingRateEventArgs args;
    args.firstRate = rate;
    args.secondRate = rate;
    args.settings = this;
    // Raised while the depth is still 1, so a listener that tries to apply a rate in response is
    // turned away as well.
    SensorSamplingRateChanged.Raise(m_host.GetControlSender(), args);
    RaiseSensorSettingsChanged();
    --m_rateDepth;
}

void ZExperimentSettings::ApplySamplingRateToSensor(Kestrom::ISensor* sensor,
                                                    const SamplingRate& rate)
{
    // A copy, because ApplySamplingRate rewrites the rate it is given; the caller's value stays as
    // it was.
    SamplingRate taken = rate;
    ApplySamplingRate({sensor}, taken);
}

Kestrom::ISensor* ZExperimentSettings::GetActiveSensor() const
{
    ISensorSettings* record = GetActiveSensorSettings();
    return record ? record->GetSensor() : nullptr;
}

void ZExperimentSettings::OnSensorChangeQuery(IExperimentControl&,
                                              Conditions::ZSensorSamplingRateEventArgs& args)
{
    const int state = m_host.GetState();
    // While this set is waiting for its start condition or recording, its rates are fixed and the
    // change is refused. Another set's rates may still be edited.
    if ((state == WaitingForStartCondition || state == Recording) &&
        m_host.GetSettingsInUse()->GetId() == m_id) {
        args.refused = true;
        return;
    }
    RaiseSensorSettingsChanged();
    // During Monitoring the change is not refused, but it is marked as not possible at once.
    args.allowedNow = state != Monitoring;
}

void ZExperimentSettings::OnSensorSamplingRateChanged(
    IExperimentControl&, Conditions::ZSensorSamplingRateEventArgs& args)
{
    RaiseSensorSettingsChanged();
    // A fresh argument object carries the sensor and both rates and names this set as the source,
    // so listeners can tell the sets apart. The sender is the control, not the record.
    Conditions::ZSensorSamplingRateEventArgs forwarded;
    forwarded.sensor = args.sensor;
    forwarded.firstRate = args.firstRate;
    forwarded.secondRate = args.secondRate;
    forwarded.settings = this;
    SensorSamplingRateChanged.Raise(m_host.GetControlSender(), forwarded);
}

} // namespace ExperimentControls
