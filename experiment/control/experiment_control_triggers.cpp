// The trigger managers the control makes for its settings sets, and what the control offers every
// trigger as its host: the settings sets a trigger belongs to, the active set's rates and the run
// events.
#include "experiment/control/experiment_control.h"

#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/trigger_manager.h"
#include "experiment/conditions/trigger_registry.h"
#include "experiment/settings/experiment_settings.h"

namespace ExperimentControls {

namespace Error = ExperimentControlError;

QList<Triggers::ITriggerManager*> ZExperimentControl::GetTriggerManagers(int settingsId) const
{
    return m_triggers.CollectTriggers(settingsId);
}

// The new manager takes this control as its host and reports through GetSettingsId which settings
// set it belongs to; that set is then looked up to attach it.
void ZExperimentControl::CreateTriggerManager(Conditions::ICondition*& trigger, int kind)
{
    auto* manager = new Conditions::ZTriggerManager(*this, kind);
    trigger = manager;
    // When GetSettings gives null or a set of another class, the cast is null: the manager stays
    // unattached, but the caller still receives it through trigger.
    if (auto* settings = dynamic_cast<ZExperimentSettings*>(
            GetSettings(static_cast<quint32>(manager->GetSettingsId()))))
        settings->AttachCondition(*manager);
}

int ZExperimentControl::RemoveTriggerManager(Conditions::ICondition* trigger, bool keepForRestore)
{
    // The set lets go of the trigger first, so the pointer is not used again once RemoveTrigger
    // has run. A null trigger fails the cast and skips this step.
    if (auto* manager = dynamic_cast<Triggers::ITriggerManager*>(trigger)) {
        if (auto* settings = dynamic_cast<ZExperimentSettings*>(
                GetSettings(static_cast<quint32>(manager->GetSettingsId()))))
            settings->DetachCondition(*trigger);
    }
    return m_triggers.RemoveTrigger(trigger, keepForRestore) ? Error::Ok
                                                             : Error::InvalidParameterValue;
}

int ZExperimentControl::RestoreTriggerManager(Conditions::ICondition* trigger)
{
    // RestoreTrigger signals failure with a nonzero value, the reverse of RemoveTrigger, where
    // true means success.
    return m_triggers.RestoreTrigger(trigger) != 0 ? Error::TriggerDoesNotExist : Error::Ok;
}

// ---- the triggers' host ----

Conditions::ITriggerHost::RunEvents ZExperimentControl::GetRunEvents()
{
    // Filled by position, so the order must follow that of RunEvents.
    return {RunStarted, RunDeleted, RunReleased, RunRestored, CurrentRunChanged};
}

bool ZExperimentControl::IsActiveSettings(int settingsId)
{
    IExperimentSettings* active = GetActiveSettings();
    return active && static_cast<int>(active->GetId()) == settingsId;
}

bool ZExperimentControl::IsSettingsInUse(int settingsId)
{
    IExperimentSettings* inUse = GetSettingsInUse();
    return inUse && static_cast<int>(inUse->GetId()) == settingsId;
}

bool ZExperimentControl::ActiveSettingsRecordContinuously()
{
    IExperimentSettings* active = GetActiveSettings();
    return active && active->GetRecordingMode() == RecordingMode::Continuous;
}

Conditions::ITriggerSettings* ZExperimentControl::GetActiveTriggerSettings()
{
    // Null both when no set is active and when the active one does not implement ITriggerSettings.
    return dynamic_cast<Conditions::ITriggerSettings*>(GetActiveSettings());
}

void ZExperimentControl::ChooseActiveSensor(int settingsId, const QUuid& sensor)
{
    IExperimentSettings* active = GetActiveSettings();
    // The id only decides whether the choice counts; the sensor goes to the active set. With set 2
    // active and set 1 in use, ids 1 and 2 both change set 2, and id 3 changes nothing.
    if (active && (IsActiveSettings(settingsId) || IsSettingsInUse(settingsId)))
        active->SetActiveSensor(sensor, false);
}

Conditions::ITriggerHost::SettingsRateEvents
ZExperimentControl::GetSettingsRateEvents(quint32 settingsId)
{
    SettingsRateEvents events;
    if (IExperimentSettings* settings = GetSettings(settingsId)) {
        // These point at the set's own events, so they are valid only while the set exists.
        events.changing = &settings->SensorSamplingRateChanging;
        events.changed = &settings->SensorSamplingRateChanged;
    }
    return events;
}

} // namespace ExperimentControls
