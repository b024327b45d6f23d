// Sampling rates of sensors and measurements: which rates a sensor can take, what it samples at,
// and the one guarded way to change a rate, which listeners may veto.
#include "experiment/control/experiment_control.h"

#include "data/measurements/sensor_measurement.h"
#include "data/repository/repository_interface.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/common/rate_steps.h"
#include "experiment/settings/managed_settings.h"
#include "experiment/settings/settings_hooks.h"
#include "experiment/settings/standard_rates.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <limits>

namespace ExperimentControls {

using namespace ExperimentState;
namespace Error = ExperimentControlError;

namespace {

// In seconds, so one hour; the slow end of the list GetAvailableSamplingRates offers.
constexpr double SlowestAvailablePeriod = 3600.0;

// Set while a sensor's rate is being changed anywhere in the program.
bool rateChangeRunning = false;

// Clears the flag on every way out of SetSensorSamplingRate, early returns included. It holds a
// flag and not a count, so a second scope inside the first would clear it too soon; that is why
// the flag is tested before a scope is made.
class RateChangeScope {
public:
    RateChangeScope() { rateChangeRunning = true; }
    ~RateChangeScope() { rateChangeRunning = false; }
    RateChangeScope(const RateChangeScope&) = delete;
    RateChangeScope& operator=(const RateChangeScope&) = delete;
};

// The rate every search for a faster one starts from.
SamplingRate SlowestStartRate()
{
    // The largest finite double, so that any shorter period replaces it in a search.
    return SecondsRate(std::numeric_limits<double>::max());
}

// True for the states in which rates are locked. Idle and Monitoring are not among them.
bool ChangesNoRates(int state)
{
    return state == WaitingForStartCondition || state == Recording || state == Playback;
}

// Each link may be missing: the measurement may be unknown, have no hardware measurement, or that
// one may have no sensor. All three cases give null.
Kestrom::ISensor* SensorOfMeasurement(ZData::IRepository& repository, const QUuid& id)
{
    ZData::ISensorMeasurement* measurement = repository.FindSensorMeasurement(id);
    Kestrom::IMeasurement* hardware = measurement ? measurement->GetHardwareMeasurement() : nullptr;
    return hardware ? hardware->GetSensor() : nullptr;
}

} // namespace

// The fastest sensor is the one with the smallest period: of 0.5 s and 0.02 s, 0.02 s is returned.
// Without sensors the answer is the huge start value, not 0.
SamplingRate ZExperimentControl::GetFastestSensorPeriod() const
{
    SamplingRate fastest = SlowestStartRate();
    for (Kestrom::ISensor* sensor : m_hardware.GetSensorsInDisplayOrder()) {
        if (sensor && PeriodSeconds(fastest) > sensor->GetPeriod(true))
            fastest = SecondsRate(sensor->GetPeriod(true));
    }
    return fastest;
}

int ZExperimentControl::SetSensorSamplingRate(Kestrom::ISensor* sensor, const SamplingRate& rate,
                                              bool apply, void* context)
{
    // A listener that tries to change a rate from within the events raised below ends here, which
    // keeps one change from starting another without end.
    if (rateChangeRunning)
        return Error::NotSupported;
    const RateChangeScope scope;
    if (!sensor)
        return Error::InvalidParameterValue;
    if (ChangesNoRates(m_state))
        return Error::Ignored;

    // Raised before the sensor is touched, so a veto leaves its period and the limiting sensor as
    // they were. The first rate is unset here; in the later event it carries the fastest period of
    // all sensors.
    ZSamplingRateEventArgs changing;
    changing.sensor = sensor->GetUuid();
    changing.firstRate = UnsetRate();
    changing.secondRate = rate;
    changing.context = context;
    SamplingRateChanging.Raise(*this, changing);
    if (changing.veto)
        return Error::Ignored;

    // With apply the period is read back, so listeners hear what the sensor holds and not what was
    // asked for. Without apply the sensor is left alone and the requested rate is announced.
    SamplingRate taken = rate;
    if (apply) {
        sensor->SetPeriod(PeriodSeconds(rate));
        taken = SecondsRate(sensor->GetPeriod(true));
    }
    m_limitingSensor = sensor->GetUuid();
    m_limitingRate = SecondsRate(sensor->GetPeriod(true));

    ZSamplingRateEventArgs changed;
    changed.sensor = sensor->GetUuid();
    changed.firstRate = GetFastestSensorPeriod();
    changed.secondRate = taken;
    changed.context = context;
    SamplingRateChanged.Raise(*this, changed);
    return Error::Ok;
}

// Each sensor goes through its own guarded change, so a veto for one does not stop the others. A
// null entry in the list is refused by that call and skipped before it is used.
int ZExperimentControl::SetAllSensorsSamplingRate(const SamplingRate& rate, bool apply)
{
    if (ChangesNoRates(m_state))
        return Error::Ignored;
    const SamplingRate period = rate.AsPeriod();
    bool taken = false;
    for (Kestrom::ISensor* sensor : m_hardware.GetSensorsInDisplayOrder()) {
        if (SetSensorSamplingRate(sensor, period, apply, nullptr) != Error::Ok)
            continue;
        taken = true;
        m_limitingSensor = sensor->GetUuid();
        m_limitingRate = SecondsRate(sensor->GetPeriod(true));
    }
    // No single sensor stands for a change to all of them. With the id cleared,
    // GetLimitingSamplingRate answers from the stored rate, that of the last sensor that took the
    // change.
    m_limitingSensor = QUuid();
    // A change that no sensor took is no success.
    return taken ? Error::Ok : Error::Ignored;
}

int ZExperimentControl::SetMeasurementSamplingRate(const QUuid& dataSourceId,
                                                   const SamplingRate& rate, bool apply)
{
    if (m_state != Idle && m_state != Monitoring)
        return Error::NotSupported;
    Kestrom::ISensor* sensor = SensorOfMeasurement(m_repository, dataSourceId);
    if (!sensor)
        return Error::NotSupported;
    // The caller learns only that the change failed: a veto, too, comes back as HardwareError.
    return SetSensorSamplingRate(sensor, rate, apply, nullptr) != Error::Ok ? Error::HardwareError
                                                                            : Error::Ok;
}

// Asks the limiting sensor for its present period while one is named and can be found; otherwise
// the last stored rate is used.
int ZExperimentControl::GetLimitingSamplingRate(SamplingRate& rate) const
{
    Kestrom::ISensor* sensor =
        m_limitingSensor.isNull() ? nullptr : m_hardware.FindSensorByUuid(m_limitingSensor);
    rate = sensor ? SecondsRate(sensor->GetPeriod(true)) : m_limitingRate;
    return Error::Ok;
}

SamplingRate ZExperimentControl::GetMeasurementSamplingRate(const QUuid& dataSourceId) const
{
    Kestrom::ISensor* sensor = SensorOfMeasurement(m_repository, dataSourceId);
    if (!sensor)
        return SamplingRate(std::numeric_limits<double>::max(), UnitCode::Hertz);
    return SecondsRate(sensor->GetPeriod(true));
}

const std::vector<SamplingRate>& ZExperimentControl::GetStandardRates() const
{
    return m_hooks.GetStandardRates();
}

void ZExperimentControl::AnnounceCommonRateRange(ZCommonSamplingRateRangeEventArgs& args)
{
    CommonSamplingRateRangeChanged.Raise(*this, args);
}

std::vector<SamplingRate>
ZExperimentControl::GetAvailableSamplingRates(Kestrom::ISensor* sensor) const
{
    if (!sensor)
        return {};
    // The sensor's own limit depends on whether the set records in FastMonitor mode, so the same
    // sensor can offer different lists in different modes.
    const bool fastMonitor =
        StoredOrDefault(m_activeSettingsId).GetRecordingMode() == RecordingMode::FastMonitor;
    return LadderBetween(m_hooks.GetStandardRates(), sensor->GetMaxPeriod(true, fastMonitor),
                         SlowestAvailablePeriod);
}

int ZExperimentControl::StepCommonRateFaster(SamplingRate& rate)
{
    return StepCommonRate(rate, &StepToFasterListRate);
}

int ZExperimentControl::StepCommonRateSlower(SamplingRate& rate)
{
    return StepCommonRate(rate, &StepToSlowerListRate);
}

// Shared by both directions; step is the function that moves rate along the active set's list of
// common rates. Ignored means that the step was not made.
int ZExperimentControl::StepCommonRate(SamplingRate& rate, RateStep step)
{
    IManagedSettings* active = StoredSettings(m_activeSettingsId);
    if (!active)
        return Error::ItemDoesNotExist;
    return step(active->GetCommonSamplingRateList(), rate) ? Error::Ok : Error::Ignored;
}

// Sets the sensor directly, without the events and the veto of SetSensorSamplingRate. The result
// is converted back to the caller's unit: 20 Hz is sent as 0.05 s and, if the sensor keeps that,
// returned as 20 Hz. After a failure rate is unchanged.
int ZExperimentControl::ApplySensorPeriod(Kestrom::ISensor* sensor, SamplingRate& rate)
{
    if (!sensor || sensor->SetPeriod(PeriodSeconds(rate)) != 0)
        return Error::HardwareError;
    SamplingRate taken = SecondsRate(sensor->GetPeriod(true));
    taken.ConvertToUnit(rate.Units());
    rate = taken;
    return Error::Ok;
}

} // namespace ExperimentControls
