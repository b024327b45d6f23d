// The common rate of a settings set: the range every active sensor allows, the selectable rates
// within it, keeping the rate inside it as sensors come and go, and following the sensors' own
// rate changes.
#include "experiment/settings/experiment_settings.h"

#include "experiment/common/experiment_control_events.h"
#include "experiment/common/rate_steps.h"
#include "experiment/settings/hardware_queries.h"
#include "experiment/settings/sensor_settings.h"
#include "experiment/settings/settings_host.h"
#include "experiment/settings/standard_rates.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDebug>

#include <limits>

namespace ExperimentControls {

namespace {

// True tells the caller to leave the sensor out of its range calculation; the skip is logged with
// the name of the calling operation.
bool SkipsSwitchedOff(Kestrom::ISensor& sensor, const char* operation)
{
    if (HardwareQueries::IsOnAndEnabled(sensor))
        return false;
    qDebug().noquote() << QLatin1String(operation) + QStringLiteral(" Sensor ") + sensor.GetName() +
                              QStringLiteral(" skipped");
    return true;
}

} // namespace

// The mode comes from the active settings set, which need not be this one, so the fastest rate of
// an inactive set depends on the active set's mode.
int ZExperimentSettings::FastestPeriodMode() const
{
    return m_host.GetActiveSettings()->GetRecordingMode();
}

// The fastest rate that all counted sensors can keep is set by the one with the longest shortest
// period. With shortest periods of 0.001 s and 0.05 s the result is 0.05 s, or 20 Hz.
SamplingRate ZExperimentSettings::GetFastestCommonSamplingRate() const
{
    // Starting value with a period of 1 ns, which practically any sensor's limit replaces. It is
    // also the answer when no sensor is active or all are skipped.
    const SamplingRate fastestPossible(1.0, UnitCode::GigaHertz);
    const QList<Kestrom::ISensor*> active = Hardware().GetActiveSensors();
    if (active.isEmpty())
        return fastestPossible;
    const bool fastMonitor = FastestPeriodMode() == RecordingMode::FastMonitor;
    SamplingRate result = fastestPossible;
    for (Kestrom::ISensor* sensor : active) {
        if (!sensor ||
            SkipsSwitchedOff(*sensor, "ZExperimentSettings::getFastestCommonSamplingRate"))
            continue;
        // Despite its name, GetMaxPeriod is used as the period at the sensor's highest rate, so it
        // is a lower bound for the period.
        const double period = sensor->GetMaxPeriod(true, fastMonitor);
        if (PeriodSeconds(result) < period)
            result = SecondsRate(period);
    }
    return result;
}

// Mirror of the fastest rate: the shortest of the sensors' longest periods wins. Longest periods
// of 10 s and 60 s give 10 s; with no counted sensor the 24-hour value stays.
SamplingRate ZExperimentSettings::GetSlowestCommonSamplingRate() const
{
    const SamplingRate slowestPossible(24.0, UnitCode::Hours);
    const QList<Kestrom::ISensor*> active = Hardware().GetActiveSensors();
    SamplingRate result = slowestPossible;
    for (Kestrom::ISensor* sensor : active) {
        if (!sensor ||
            SkipsSwitchedOff(*sensor, "ZExperimentSettings::getSlowestCommonSamplingRate"))
            continue;
        const double period = sensor->GetMinPeriod();
        // A period of zero or less counts as no limit; without the test it would win every
        // comparison.
        if (period > 0.0 && period < PeriodSeconds(result))
            result = SecondsRate(period);
    }
    return result;
}

// The list is a snapshot of the standard rates inside the current range, so it has to be rebuilt
// whenever sensors or their limits change.
void ZExperimentSettings::RebuildCommonSamplingRateList()
{
    m_commonRates =
        LadderBetween(m_host.GetStandardRates(), PeriodSeconds(GetFastestCommonSamplingRate()),
                      PeriodSeconds(GetSlowestCommonSamplingRate()));
}

// Succeeds only if at least two records exist and all have the same rate. On failure the caller's
// rate is left untouched.
bool ZExperimentSettings::ComputeCommonSamplingRate(SamplingRate& rate) const
{
    const SensorSettingsCollection::Map& records = m_sensorSettings.Records();
    if (records.size() < 2)
        return false;
    const SamplingRate first = records.first()->GetSamplingRate();
    for (ISensorSettings* record : records) {
        if (!SameRate(first, record->GetSamplingRate()))
            return false;
    }
    rate = first;
    return true;
}

void ZExperimentSettings::UpdateCommonRateRange(int reason, Kestrom::ISensor* sensor)
{
    RebuildCommonSamplingRateList();
    SamplingRate rate = m_commonRate;
    const SamplingRate fastest = GetFastestCommonSamplingRate();
    const SamplingRate slowest = GetSlowestCommonSamplingRate();
    const QList<Kestrom::ISensor*> active = Hardware().GetActiveSensors();
    // Without active sensors the list has been rebuilt, but the common rate stays and no range is
    // announced.
    if (active.isEmpty())
        return;
    if (active.size() == 1) {
        // With a single active sensor a rate inside the range is kept; only one outside it gives
        // way to the default. In a range of 1 to 100 Hz, 50 Hz stays and 200 Hz is replaced.
        if (sensor && (IsSlower(rate, slowest) || IsSlower(fastest, rate)))
            rate = DefaultPeriodRate(sensor->GetDefaultPeriod());
    } else if (reason == RateRangeReason::ActiveSensorReleased) {
        if (ZSensorSettings* record = sensor ? Record(sensor->GetUuid()) : nullptr) {
            // On release the rate returns to the one in the sensor's record, brought into the
            // common range. The fast limit is applied last, so it wins if the two limits
            // contradict each other.
            rate = record->GetSamplingRate();
            if (IsSlower(rate, slowest))
                rate = slowest;
            if (IsSlower(fastest, rate))
                rate = fastest;
        }
    } else if (reason != RateRangeReason::SensorRemoved && sensor) {
        // Both limits are compared with the common rate as it was before the change. At 0.01 s, a
        // sensor whose shortest period is 0.05 s brings the rate down to 20 Hz. After a removal
        // this branch is passed over and the rate is kept.
        const double common = PeriodSeconds(m_commonRate);
        const double sensorFastest = sensor->GetMaxPeriod(true, true);
        if (sensorFastest > common)
            rate = SecondsRate(sensorFastest);
        const double sensorSlowest = sensor->GetMinPeriod();
        if (sensorSlowest > 0.0 && sensorSlowest < common)
            rate = SecondsRate(sensorSlowest);
    }
    // The rate is set before the range is announced, so listeners to the range find the adjusted
    // rate.
    SetCommonSamplingRate(rate);
    ZCommonSamplingRateRangeEventArgs args;
    args.slowest = slowest;
    args.fastest = fastest;
    m_host.AnnounceCommonRateRange(args);
}

// Narrows the rate in place, sensor by sensor, and returns whether it changed. Each test uses the
// result of the one before: 0.01 s with shortest periods of 0.02 s and 0.1 s becomes 0.02 s and
// then 0.1 s. Sensors the user has turned off do not count.
bool ZExperimentSettings::ClampRateToSensors(const std::vector<Kestrom::ISensor*>& sensors,
                                             SamplingRate& rate)
{
    bool clamped = false;
    for (Kestrom::ISensor* sensor : sensors) {
        if (!sensor || !sensor->IsUserTurnedOn())
            continue;
        const double slowest = sensor->GetMinPeriod();
        if (slowest > 0.0 && slowest < PeriodSeconds(rate)) {
            rate = SecondsRate(slowest);
            clamped = true;
        }
        const double fastest = sensor->GetMaxPeriod(true, true);
        if (fastest > PeriodSeconds(rate)) {
            rate = SecondsRate(fastest);
            clamped = true;
        }
    }
    return clamped;
}

SamplingRate ZExperimentSettings::SlowestSensorDefaultRate(Kestrom::IKestrom& hardware)
{
    const QList<Kestrom::ISensor*> sensors = hardware.GetSensorsInDisplayOrder();
    if (sensors.isEmpty())
        return SamplingRate(20.0, UnitCode::Hertz);
    // Starts at the largest possible frequency so that the first real default replaces it.
    // Defaults of 20 Hz and 1 Hz give 1 Hz.
    SamplingRate slowest(std::numeric_limits<double>::max(), UnitCode::Hertz);
    for (Kestrom::ISensor* sensor : sensors) {
        if (!sensor)
            continue;
        const SamplingRate rate = DefaultPeriodRate(sensor->GetDefaultPeriod());
        if (IsSlower(rate, slowest))
            slowest = rate;
    }
    return slowest;
}

void ZExperimentSettings::OnSensorRateLimitsChanged(Kestrom::IKestrom&,
                                                    Kestrom::SensorEventArgs& args)
{
    Kestrom::ISensor* sensor = args.Sensor;
    if (!sensor || !HardwareQueries::IsRegularlySampled(*sensor))
        return;
    const double fastest = sensor->GetMaxPeriod(true, true);
    if (ZSensorSettings* record = Record(sensor->GetUuid())) {
        // A record that is now too fast is moved to the new limit: 0.01 s with a new shortest
        // period of 0.05 s becomes 20 Hz. Otherwise the rate stays and only its list of selectable
        // rates is rebuilt.
        if (PeriodSeconds(record->GetSamplingRate()) < fastest)
            record->SetSamplingRate(SecondsRate(fastest), false);
        else
            record->RebuildAvailableRates();
    }
    RaiseSensorSettingsChanged();
}

void ZExperimentSettings::OnSensorRateChanged(Kestrom::IKestrom&, Kestrom::SensorEventArgs& args)
{
    Kestrom::ISensor* sensor = args.Sensor;
    // Only the active set follows a rate change reported by the hardware; the other sets keep the
    // rates stored in their records.
    if (!sensor || m_id != m_host.GetActiveSettings()->GetId())
        return;
    SamplingRate rate = SecondsRate(sensor->GetPeriod(true));
    if (ZSensorSettings* record = Record(sensor->GetUuid())) {
        // Converted to the unit the record already uses, so a change coming from the hardware does
        // not switch the unit the rate is kept in.
        rate.ConvertToUnit(record->GetSamplingRate().Units());
        record->SetSamplingRate(rate, false);
    }
    RaiseSensorSettingsChanged();
}

} // namespace ExperimentControls
