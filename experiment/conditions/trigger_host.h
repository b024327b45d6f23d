// What the triggers ask of the experiment they serve: the hardware, the repository and the
// trigger registry, the experiment state, the settings sets they belong to and the control's run
// events. The experiment control implements it; the triggers sit below the control and its
// settings sets and reach both only through here.
#pragma once

#include "foundation/events.h"
#include "foundation/physical_quantity.h"

#include <QUuid>
#include <QtGlobal>

#include <vector>

namespace ExperimentControls {
class IExperimentControl;
class ZRunEventArgs;
} // namespace ExperimentControls

namespace Kestrom {
class IKestrom;
class ISensor;
} // namespace Kestrom

namespace Triggers {
class ZTriggerManagerRegistry;
}

namespace ZData {
class IRepository;
}

namespace Conditions {

class ZSensorSamplingRateEventArgs;

// A settings set that pushes rates to sensors, as a trigger uses the active one.
class ITriggerSettings {
public:
    // Gives the sensors the rate; the rate becomes what they took.
    virtual void ApplySamplingRate(const std::vector<Kestrom::ISensor*>& sensors,
                                   SamplingRate& rate) = 0;
    // The sensor whose rate the set follows; null while it follows its common rate.
    virtual Kestrom::ISensor* GetActiveSensor() const = 0;

protected:
    ~ITriggerSettings() = default;
};

class ITriggerHost {
public:
    using RunEvent =
        ZEvent<ExperimentControls::IExperimentControl&, ExperimentControls::ZRunEventArgs&>;
    using RateEvent =
        ZEvent<ExperimentControls::IExperimentControl&, ZSensorSamplingRateEventArgs&>;

    // The control's events about its runs.
    struct RunEvents {
        RunEvent& started;
        RunEvent& deleted;
        RunEvent& released;
        RunEvent& restored;
        RunEvent& currentChanged;
    };
    // A settings set's sampling-rate events; both null when no set is stored under the id.
    struct SettingsRateEvents {
        RateEvent* changing = nullptr;
        RateEvent* changed = nullptr;
    };

    // The control, as trigger and rate events name their sender.
    virtual ExperimentControls::IExperimentControl& GetControlSender() = 0;
    virtual Kestrom::IKestrom& GetHardware() const = 0;
    virtual ZData::IRepository& GetRepository() const = 0;
    virtual Triggers::ZTriggerManagerRegistry& GetTriggerRegistry() const = 0;
    virtual RunEvents GetRunEvents() = 0;

    // The experiment state (ExperimentState); collecting is waiting, recording or monitoring.
    virtual int GetState() const = 0;
    virtual bool IsCollecting() const = 0;
    virtual void StopCollection() = 0;

    // The id the active set is stored under, whether or not a set is stored there.
    virtual quint32 GetActiveSettingsId() const = 0;
    // Whether the set with the id is the active set, or the one the collection runs with.
    virtual bool IsActiveSettings(int settingsId) = 0;
    virtual bool IsSettingsInUse(int settingsId) = 0;
    virtual bool ActiveSettingsRecordContinuously() = 0;
    // The active set when it pushes rates to sensors; null for any other set.
    virtual ITriggerSettings* GetActiveTriggerSettings() = 0;
    // The active set makes the sensor its active one, provided the set with the id is the
    // active set or the one in use.
    virtual void ChooseActiveSensor(int settingsId, const QUuid& sensor) = 0;
    virtual SettingsRateEvents GetSettingsRateEvents(quint32 settingsId) = 0;

    // Gives the sensor the rate's period; the rate becomes what the sensor took, in its unit.
    virtual int ApplySensorPeriod(Kestrom::ISensor* sensor, SamplingRate& rate) = 0;

protected:
    ~ITriggerHost() = default;
};

} // namespace Conditions
