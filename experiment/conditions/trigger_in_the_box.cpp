// The trigger in the interface hardware.
#include "experiment/conditions/trigger_in_the_box.h"

#include "data/bundles/data_bundle.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/trigger_host.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

namespace Conditions {

namespace Error = ExperimentControlError;

namespace {

// Runs the trigger in the interface hardware by passing settings to its frame mode, which State()
// fetches anew on every call and which may be null. Accepted turns a missing frame mode or a
// refusal into InvalidCondition for threshold, behaviour and data lengths; SetActive, SetOneShot
// and SetBundle answer Ok even without a frame mode. CopyFrom, which the constructor runs, stops
// sampling, passes on the owner's settings and starts sampling again.
int Accepted(bool accepted)
{
    return accepted ? Error::Ok : Error::InvalidCondition;
}

} // namespace

ZTriggerInTheBox::ZTriggerInTheBox(ITriggerHost& host, const ICondition& owner, int ownerSettingsId)
    : ZTrigger(host.GetRepository(), QUuid()), m_host(host), m_ownerSettingsId(ownerSettingsId)
{
    CopyFrom(owner);
}

ZTriggerInTheBox::~ZTriggerInTheBox()
{
    if (Kestrom::IFrameMode* state = State()) {
        // The frame mode belongs to the hardware and outlives this trigger, so its condition and
        // source are cleared here; otherwise they would stay in force.
        state->SetCondition(ConditionBehavior::None);
        state->SetSource(nullptr);
    }
}

Kestrom::IFrameMode* ZTriggerInTheBox::State() const
{
    return m_host.GetHardware().GetTriggerState();
}

Kestrom::IMeasurement* ZTriggerInTheBox::WatchedMeasurement() const
{
    ZData::IDataBundle* main = nullptr;
    int input = 1;
    // Reads the binding stored in the base, so a new bundle must be stored there before this is
    // asked.
    GetBundle(main, input);
    Kestrom::IMeasurement* measurement = nullptr;
    if (FindInputMeasurement(main, input, measurement) != Error::Ok)
        return nullptr;
    return measurement;
}

void ZTriggerInTheBox::CopyFrom(const ICondition& other)
{
    ZCondition::CopyFrom(other);
    // Sampling stands still from here to Resume, so the hardware does not sample with half of the
    // settings changed.
    Pause();
    SetOneShot(GetOneShot());
    SetThreshold(GetThreshold());
    SetDataLengths(other.GetDataLengths());
    CopyBundlesFrom(other);
    // Burst mode goes to the bundles themselves, so it has to follow CopyBundlesFrom, when the
    // list is filled.
    SetBurstMode(GetBurstMode());
    SetActive(GetActive());
    if (const auto* condition = dynamic_cast<const ZCondition*>(&other))
        SetSourceSensors(condition->GetSourceSensors());

    Kestrom::ISensor* sensor = nullptr;
    ZData::IDataBundle* main = nullptr;
    int input = 1;
    GetBundle(main, input);
    SamplingRate rate = GetSamplingRate();
    // A rate equal to a default SamplingRate counts as not set and leaves the sensor's period
    // alone.
    if (FindInputSensor(main, input, sensor) == Error::Ok && sensor &&
        !SamplingRate::IsEqual(rate, SamplingRate())) {
        m_host.ApplySensorPeriod(sensor, rate);
        // The rate is now the one the sensor took. The base setter stores it without the override,
        // which would push it to all source sensors and might change the active sensor.
        ZCondition::SetSamplingRate(rate);
    }
    Resume();
}

int ZTriggerInTheBox::Pause()
{
    Kestrom::IKestrom& root = m_host.GetHardware();
    if (root.IsSampling())
        root.StopSampling(false, true);
    return Error::Ok;
}

int ZTriggerInTheBox::Resume()
{
    // Starts sampling whether or not Pause found anything to stop.
    m_host.GetHardware().StartSampling(true);
    return Error::Ok;
}

int ZTriggerInTheBox::SetActive(bool active)
{
    ZCondition::SetActive(active);
    if (Kestrom::IFrameMode* state = State())
        state->SetCondition(active ? GetBehavior() : ConditionBehavior::Immediate);
    return Error::Ok;
}

int ZTriggerInTheBox::SetOneShot(bool oneShot)
{
    ZCondition::SetOneShot(oneShot);
    if (Kestrom::IFrameMode* state = State())
        state->SetSingleShot(oneShot);
    return Error::Ok;
}

int ZTriggerInTheBox::SetBurstMode(int mode)
{
    for (ZData::IDataBundle* bundle : GetBundles()) {
        if (bundle)
            bundle->SetBurstMode(mode);
    }
    return Error::Ok;
}

int ZTriggerInTheBox::SetThreshold(const ZPhysicalQuantity& threshold)
{
    ZCondition::SetThreshold(threshold);
    ZDataValue level(threshold.ToDouble());
    // The hardware compares in the measurement's default unit, so 500 mV becomes the level 0.5
    // where that unit is V. Without a measurement the number goes out as it stands. The stored
    // threshold keeps its own unit either way.
    if (Kestrom::IMeasurement* measurement = WatchedMeasurement()) {
        m_thresholdConversion.SetFromUnit(threshold.Units());
        m_thresholdConversion.SetToUnit(measurement->GetDefaultUnit());
        m_thresholdConversion.Convert(level);
    }
    Kestrom::IFrameMode* state = State();
    return Accepted(state && state->SetLevel(level.ToDouble()));
}

int ZTriggerInTheBox::SetBehavior(int behavior)
{
    ZCondition::SetBehavior(behavior);
    Kestrom::IFrameMode* state = State();
    // The same choice as in SetActive: a behaviour set while inactive is stored, and the hardware
    // stays on Immediate until activation.
    return Accepted(state &&
                    state->SetCondition(GetActive() ? behavior : ConditionBehavior::Immediate));
}

int ZTriggerInTheBox::AddBundle(ZData::IDataBundle* bundle)
{
    ZCondition::AddBundle(bundle);
    if (!bundle)
        return Error::Ignored;
    bundle->SetBurstMode(GetBurstMode());
    return Error::Ok;
}

int ZTriggerInTheBox::SetBundle(ZData::IDataBundle* bundle, int inputIndex)
{
    // The base must store the binding first, because WatchedMeasurement reads it back. With no
    // measurement behind the input, the source becomes null.
    ZCondition::SetBundle(bundle, inputIndex);
    if (Kestrom::IFrameMode* state = State())
        state->SetSource(WatchedMeasurement());
    return Error::Ok;
}

int ZTriggerInTheBox::SetSamplingRate(const SamplingRate& rate)
{
    ITriggerSettings* settings = m_host.GetActiveTriggerSettings();
    ZCondition::SetSamplingRate(rate);
    // Without an active set that pushes rates, the rate is only stored and no sensor changes.
    if (!settings)
        return Error::Ok;
    // The trigger keeps the rate asked for, not the one the sensors took.
    SamplingRate applied = rate;
    settings->ApplySamplingRate(GetSourceSensors(), applied);
    FollowInputSensor(m_host, *settings, WatchedInput(), m_ownerSettingsId);
    return Error::Ok;
}

int ZTriggerInTheBox::SetDataLengths(const ConditionDataLengths& lengths)
{
    // A refusal stays a refusal: the numbers in their own units are no frame the user asked for.
    Kestrom::IFrameMode* state = State();
    // The frame mode takes seconds, so 500 ms before and 2 s after the trigger are passed as 0.5
    // and 2.
    return Accepted(state && state->SetTimes(SecondsOf(lengths.preDataLength),
                                             SecondsOf(lengths.postDataLength)));
}

} // namespace Conditions
