// The further operations of a settings set that its owner, the experiment control, calls: the
// copy it records with, the hardware changes it forwards, activation, and the description.
#pragma once

#include "experiment/settings/experiment_settings_interface.h"

namespace Kestrom {
class IInterface;
class IInterfaceChannel;
class ISensor;
} // namespace Kestrom

namespace ExperimentControls {

class IManagedSettings : public IExperimentSettings {
public:
    ~IManagedSettings() override = default;

    // Takes over the source's collection settings; this set keeps its id, tag, tool mode, target
    // sensor and playback speed, repeat and history.
    virtual void CopyFrom(IManagedSettings& source) = 0;
    // Drops the records of the sensor settings together with the set's subscriptions to them.
    virtual void UnsubscribeAllSensorSettings() = 0;

    virtual void OnHardwareChanged1(Kestrom::ISensor* sensor) = 0;
    virtual void OnHardwareChanged2(Kestrom::ISensor* sensor) = 0;
    virtual void OnHardwareChanged3(Kestrom::ISensor* sensor) = 0;
    // Null when the change concerns no sensor of the hardware root (a video sensor).
    virtual void OnSensorConnectionChanged(Kestrom::ISensor* sensor, bool connected) = 0;
    virtual void OnSensorAdded(Kestrom::ISensor* sensor) = 0;
    virtual void OnSensorRemoved(Kestrom::ISensor* sensor) = 0;
    virtual void OnSensorRestored(Kestrom::ISensor* sensor) = 0;
    virtual void OnSensorIgnored(Kestrom::IInterface* interface) = 0;
    virtual void OnInterfaceRemoved(Kestrom::IInterface* interface) = 0;
    virtual void OnHardwareChanged4(Kestrom::IInterfaceChannel* channel) = 0;
    virtual void OnHardwareChanged5(Kestrom::IInterfaceChannel* channel) = 0;
    virtual void OnHardwareChanged6(Kestrom::IInterfaceChannel* channel) = 0;

    virtual QString Describe() const = 0;
    // The set became, or stops being, the control's active set.
    virtual void OnActivated() = 0;
    virtual void OnDeactivated() = 0;

protected:
    IManagedSettings() = default;
};

} // namespace ExperimentControls
