// What the trigger classes share.
#include "experiment/conditions/trigger.h"

#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/trigger_host.h"
#include "hardware/kestrom/i_sensor.h"

#include <algorithm>

namespace Conditions {

// Finds the input and the sensor behind the trigger's main bundle and lets the active sensor
// follow them. Triggers call FollowInputSensor after the active set has applied a rate.
int ZTrigger::WatchedInput() const
{
    ZData::IDataBundle* main = nullptr;
    int input = 1;
    GetBundle(main, input);
    return input;
}

Kestrom::ISensor* ZTrigger::InputSensor(int inputIndex) const
{
    ZData::IDataBundle* main = nullptr;
    int input = 1;
    GetBundle(main, input);
    Kestrom::ISensor* sensor = nullptr;
    // Only the bundle matters here; the input that GetBundle reports gives way to the caller's
    // inputIndex.
    if (FindInputSensor(main, inputIndex, sensor) != ExperimentControlError::Ok)
        return nullptr;
    return sensor;
}

void ZTrigger::FollowInputSensor(ITriggerHost& host, const ITriggerSettings& active, int inputIndex,
                                 int ownerSettingsId) const
{
    const std::vector<Kestrom::ISensor*>& sensors = GetSourceSensors();
    // A null active sensor or an empty sensor list normally finds no match, so the input's sensor
    // is then proposed.
    if (std::find(sensors.begin(), sensors.end(), active.GetActiveSensor()) != sensors.end())
        return;
    if (Kestrom::ISensor* sensor = InputSensor(inputIndex))
        host.ChooseActiveSensor(ownerSettingsId, sensor->GetUuid());
}

} // namespace Conditions
