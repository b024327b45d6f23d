// The trigger manager's condition operations: its rules, the stored setting, the implementation
// made sure of and told, and the three trigger events; the rate and frame-length rules that keep
// triggers sharing the hardware trigger in step, and the common period of the trigger's sensors.
#include "experiment/conditions/trigger_manager.h"

#include "data/bundles/data_bundle.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/common/rate_steps.h"
#include "experiment/conditions/trigger_host.h"
#include "experiment/conditions/trigger_in_the_box.h"
#include "foundation/state_transition_table.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_sensor.h"

#include <algorithm>
#include <limits>

namespace Conditions {

namespace Error = ExperimentControlError;

namespace {

// Clears the rate guard on every way out.
class RateGuard {
public:
    // A flag and not a count: the destructor writes 0 whatever was there before, so a nested guard
    // would unlock the outer one. Take it only after testing for 0, as ApplySamplingRate does.
    explicit RateGuard(int& guard) : m_guard(guard) { m_guard = 1; }
    ~RateGuard() { m_guard = 0; }
    RateGuard(const RateGuard&) = delete;
    RateGuard& operator=(const RateGuard&) = delete;

private:
    int& m_guard;
};

double FrameSeconds(const ConditionDataLengths& lengths)
{
    // The whole frame, before and after the trigger: 500 ms and 1.5 s give 2.0.
    return SecondsOf(lengths.preDataLength) + SecondsOf(lengths.postDataLength);
}

// The period of a rate in seconds; none for a rate that names no period or frequency.
bool RatePeriodSeconds(const SamplingRate& rate, double& seconds)
{
    // The conversion works on a copy, so the caller's rate keeps its unit. On failure seconds is
    // left untouched.
    SamplingRate period = rate;
    if (!period.ConvertToUnit(UnitCode::Seconds))
        return false;
    seconds = period.ToDouble();
    return true;
}

} // namespace

void ZTriggerManager::Ensure()
{
    // A hardware trigger made by any manager is enough to skip the update. The update may also end
    // without a trigger, so callers still test Implementation() for null.
    if (!m_softTrigger && !Registry().GetHardwareTrigger())
        UpdateImplementation();
}

bool ZTriggerManager::InUseGuard() const
{
    if (!m_host.IsCollecting())
        return false;
    return !m_host.IsSettingsInUse(m_settingsId);
}

void ZTriggerManager::ChooseActiveSensorOfInput()
{
    if (Kestrom::ISensor* sensor = InputSensor(WatchedInput()))
        m_host.ChooseActiveSensor(m_settingsId, sensor->GetUuid());
}

// Operations --------------------------------------------------------------------------------------

int ZTriggerManager::Pause()
{
    // Works once and only while monitoring; a second Pause is ignored and does not nest. The flag
    // goes up before the trigger is told, and Resume clears it only afterwards, so IsPaused
    // answers true during both changes.
    if (m_paused || m_host.GetState() != ExperimentState::Monitoring)
        return Error::Ignored;
    m_paused = true;
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->Pause();
    return Error::Ok;
}

int ZTriggerManager::Resume()
{
    if (!m_paused || m_host.GetState() != ExperimentState::Monitoring)
        return Error::Ignored;
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->Resume();
    m_paused = false;
    return Error::Ok;
}

int ZTriggerManager::SetActive(bool active)
{
    if (m_held || m_kind != 0)
        return Error::Ignored;
    // The setting is stored before Ensure, here and in the operations below: a trigger that Ensure
    // builds from this manager then starts with the new value, and the forwarding after it serves
    // a trigger that already existed.
    ZCondition::SetActive(active);
    if (InUseGuard())
        return Error::Ok;
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->SetActive(active);
    return Error::Ok;
}

int ZTriggerManager::SetOneShot(bool oneShot)
{
    if (m_held)
        return Error::Ignored;
    // StartStopTimer and OnFrameAcquisitionDone read this stored flag, so the manager stops after
    // one frame whatever the implementation does with its own copy.
    ZCondition::SetOneShot(oneShot);
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->SetOneShot(oneShot);
    return Error::Ok;
}

int ZTriggerManager::SetBurstMode(int mode)
{
    if (m_held || !CanChangeBurstMode())
        return Error::Ignored;
    ZCondition::SetBurstMode(mode);
    // Kind 1 sets its bundles directly, and before the in-use test, so they follow even when the
    // running trigger is left alone.
    if (m_kind == 1) {
        for (ZData::IDataBundle* bundle : GetBundles())
            bundle->SetBurstMode(mode);
    }
    // While another settings set is collecting, the value waits in the store: the running trigger
    // is not touched and no event is raised, though the answer is Ok.
    if (InUseGuard())
        return Error::Ok;
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->SetBurstMode(mode);
    ZTriggerFrameModeEventArgs args(mode);
    TriggerFrameModeChanged.Raise(m_host.GetControlSender(), args);
    return Error::Ok;
}

int ZTriggerManager::SetThreshold(const ZPhysicalQuantity& threshold)
{
    if (m_held)
        return Error::Ignored;
    ZCondition::SetThreshold(threshold);
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->SetThreshold(threshold);
    return Error::Ok;
}

int ZTriggerManager::SetOffset(const ZPhysicalQuantity&)
{
    return Error::NotSupported;
}

int ZTriggerManager::SetBehavior(int behavior)
{
    if (m_held)
        return Error::Ignored;
    // This counts the live managers of every settings set, not just the siblings. As soon as there
    // is a second one, only kind 0 may change the behavior.
    if (Registry().GetLiveTriggers().size() > 1 && m_kind != 0)
        return Error::Ignored;
    ZCondition::SetBehavior(behavior);
    if (InUseGuard())
        return Error::Ok;
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->SetBehavior(behavior);
    ZTriggerBehaviorEventArgs args(behavior);
    TriggerBehaviorChanged.Raise(m_host.GetControlSender(), args);
    return Error::Ok;
}

int ZTriggerManager::SetDataSource(const QUuid&)
{
    return Error::NotSupported;
}

int ZTriggerManager::AddBundle(ZData::IDataBundle* bundle)
{
    if (m_held)
        return Error::Ignored;
    ZCondition::AddBundle(bundle);
    // Kind 1 keeps burst mode off in a bundle it takes on, whatever mode the bundle came with.
    if (m_kind == 1 && bundle)
        bundle->SetBurstMode(0);
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->AddBundle(bundle);
    // The set of sensors behind the trigger may have changed, so their periods are compared again.
    HarmonizeSensorRates();
    return Error::Ok;
}

int ZTriggerManager::RemoveBundle(ZData::IDataBundle* bundle)
{
    if (m_held)
        return Error::Ignored;
    ZCondition::RemoveBundle(bundle);
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->RemoveBundle(bundle);
    HarmonizeSensorRates();
    return Error::Ok;
}

int ZTriggerManager::SetBundle(ZData::IDataBundle* bundle, int inputIndex)
{
    if (m_held)
        return Error::Ignored;
    ZData::IDataBundle* current = nullptr;
    int currentInput = 1;
    GetBundle(current, currentInput);
    // Both must match: the same bundle with input 2 in place of input 1 is a real change and goes
    // through.
    if (bundle == current && inputIndex == currentInput)
        return Error::Ignored;
    ZCondition::SetBundle(bundle, inputIndex);
    // Taking the bundle away is stored but not forwarded; the implementation keeps its bundle, and
    // only the sensor periods are looked at again.
    if (!bundle) {
        HarmonizeSensorRates();
        return Error::Ok;
    }
    if (m_kind == 1 && m_host.ActiveSettingsRecordContinuously())
        bundle->SetBurstMode(0);
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->SetBundle(bundle, inputIndex);
    ChooseActiveSensorOfInput();
    return Error::Ok;
}

int ZTriggerManager::SetSamplingRate(const SamplingRate& rate)
{
    if (m_held)
        return Error::Ignored;
    // A call that returns here while a rate is being applied, for instance from the trigger or the
    // sensors just told, answers Ok and changes nothing. This breaks the loop.
    if (m_rateGuard == 0)
        return ApplySamplingRate(rate);
    return Error::Ok;
}

int ZTriggerManager::SetKeepPreData(bool keep)
{
    if (m_held)
        return Error::Ignored;
    ZCondition::SetKeepPreData(keep);
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->SetKeepPreData(keep);
    return Error::Ok;
}

int ZTriggerManager::SetDataLengths(const ConditionDataLengths& lengths)
{
    if (m_held || !CanChangeDataLengths(lengths))
        return Error::Ignored;
    ZCondition::SetDataLengths(lengths);
    if (InUseGuard())
        return Error::Ok;
    Ensure();
    if (ICondition* implementation = Implementation())
        implementation->SetDataLengths(lengths);
    ZTriggerBuffersEventArgs args(lengths.preDataLength, lengths.postDataLength);
    TriggerBuffersChanged.Raise(m_host.GetControlSender(), args);
    return Error::Ok;
}

// Rules ------------------------------------------------------------------------------------------

bool ZTriggerManager::CanChangeBurstMode() const
{
    // A manager alone in its set may always change the mode. Among several, one active kind 0
    // manager blocks the change for all of them; once it is set inactive, the change is allowed.
    const QList<ZTriggerManager*> siblings = GetSiblings();
    if (siblings.size() <= 1)
        return true;
    return std::none_of(siblings.begin(), siblings.end(), [](const ZTriggerManager* sibling) {
        return sibling->GetKind() == 0 && sibling->GetActive();
    });
}

bool ZTriggerManager::CanChangeDataLengths(const ConditionDataLengths& lengths) const
{
    // Frames are compared in seconds: 500 ms is shorter than 1 s whatever the numbers say.
    const ZTriggerManager* largest = nullptr;
    // Without a hardware trigger this stays 0, so any frame longer than zero passes. With one,
    // take siblings of 2 s and 1 s: the 2 s manager may choose any length, while the 1 s manager
    // may go to 2.5 s but not to 1.5 s or 2 s. Of two equal frames the first in the list counts as
    // the largest.
    double largestSeconds = 0.0;
    if (Registry().GetHardwareTrigger()) {
        for (ZTriggerManager* sibling : GetSiblings()) {
            const double seconds = FrameSeconds(sibling->GetDataLengths());
            if (seconds > largestSeconds) {
                largest = sibling;
                largestSeconds = seconds;
            }
        }
    }
    if (largest == this)
        return true;
    return FrameSeconds(lengths) > largestSeconds;
}

bool ZTriggerManager::CanChangeSamplingRate(const SamplingRate& rate) const
{
    const ZTriggerManager* fastest = nullptr;
    // The fastest manager has the smallest period. Without a hardware trigger the start value
    // remains, and any ordinary period is below it.
    double fastestSeconds = std::numeric_limits<double>::max();
    if (Registry().GetHardwareTrigger()) {
        const int state = m_host.GetState();
        for (Triggers::ITriggerManager* live : Registry().GetLiveTriggers()) {
            auto* manager = dynamic_cast<ZTriggerManager*>(live);
            if (!manager)
                continue;
            const int id = manager->GetSettingsId();
            // Idle, only managers of the active settings set count; while monitoring, those whose
            // set is in use; in other states, all live ones. A manager whose rate has no period is
            // passed over.
            bool counts = true;
            if (state == ExperimentState::Idle)
                counts = m_host.IsActiveSettings(id);
            else if (state == ExperimentState::Monitoring)
                counts = m_host.IsSettingsInUse(id);
            double seconds = 0.0;
            if (counts && RatePeriodSeconds(manager->GetSamplingRate(), seconds) &&
                seconds < fastestSeconds) {
                fastest = manager;
                fastestSeconds = seconds;
            }
        }
    }
    // The fastest manager sets the pace and may also slow down; the others may only become faster.
    // With periods of 0.01 s and 0.1 s, the slower one is refused 0.05 s but allowed 0.005 s.
    if (fastest == this)
        return true;
    double requested = 0.0;
    // A rate that cannot be turned into a period is compared by its bare number.
    if (!RatePeriodSeconds(rate, requested))
        requested = rate.ToDouble();
    return fastestSeconds > requested;
}

int ZTriggerManager::ApplySamplingRate(const SamplingRate& rate)
{
    if (m_rateGuard != 0)
        return Error::Ignored;
    RateGuard guard(m_rateGuard);
    if (!CanChangeSamplingRate(rate))
        return Error::Ignored;
    Ensure();
    if (ICondition* implementation = Implementation()) {
        // With a trigger in place the rate goes through it and is stored as requested. Without
        // one, the active trigger settings apply it to the source sensors, and accepted is stored
        // as it stands after that call.
        implementation->SetSamplingRate(rate);
        ZCondition::SetSamplingRate(rate);
        return Error::Ok;
    }
    ITriggerSettings* active = m_host.GetActiveTriggerSettings();
    SamplingRate accepted = rate;
    if (active)
        active->ApplySamplingRate(GetSourceSensors(), accepted);
    ZCondition::SetSamplingRate(accepted);
    if (!active)
        return Error::Ok;
    FollowInputSensor(m_host, *active, WatchedInput(), m_settingsId);
    return Error::Ok;
}

void ZTriggerManager::HarmonizeSensorRates()
{
    const std::vector<Kestrom::ISensor*> sensors = GetSourceSensors();
    // Fewer than two sensors leave nothing to bring together, and the first one supplies the
    // starting period.
    if (sensors.size() < 2 || !sensors.front())
        return;
    double period = sensors.front()->GetPeriod(true);
    bool changed = false;
    for (std::size_t i = 1; i < sensors.size(); ++i) {
        Kestrom::ISensor* sensor = sensors[i];
        if (!sensor)
            continue;
        // Compared with the period as adjusted so far, not with the first sensor's own. Sensors
        // that already agree within the tolerance, and whose limits hold, cause no rate change at
        // all.
        if (FuzzyCompare(sensor->GetPeriod(true), period, ExperimentControls::RateTolerance) != 0)
            changed = true;
        // Mind the names: the answer of GetMinPeriod is the upper limit of the period here, and
        // that of GetMaxPeriod the lower one. With a period of 0.01 s and a sensor whose shortest
        // is 0.05 s, the period rises to 0.05 s. An upper limit of 0 or less is taken as none.
        const double longest = sensor->GetMinPeriod();
        if (longest > 0.0 && period > longest) {
            period = longest;
            changed = true;
        }
        const double shortest = sensor->GetMaxPeriod(true, true);
        if (shortest > period) {
            period = shortest;
            changed = true;
        }
    }
    // Goes through the ordinary setter, so a held manager, a rate change in progress or the
    // sharing rule can still turn it down; the sensors then keep their periods.
    if (changed)
        SetSamplingRate(SamplingRate(period, UnitCode::Seconds));
}

} // namespace Conditions
