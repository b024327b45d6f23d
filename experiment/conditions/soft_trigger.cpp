// The software trigger.
#include "experiment/conditions/soft_trigger.h"

#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/frame_control.h"
#include "experiment/conditions/trigger_host.h"

namespace Conditions {

namespace Error = ExperimentControlError;

// Decides in software when a frame is triggered. The constructor copies the owning condition
// through this class's own setters, which hand bundles, burst mode and window to the frame control
// and shape the tester. From then on an adapter in the watched input, while armed, asks Test about
// usable samples and calls OnTriggered for the first that passes. The frame control may be null,
// and the calls meant for it are then skipped.
ZSoftTrigger::ZSoftTrigger(ITriggerHost& host, const ICondition& owner, int ownerSettingsId,
                           ZFrameControl* frames)
    : ZTrigger(host.GetRepository(), QUuid()), m_host(host), m_frames(frames),
      m_tester(std::make_unique<NoTest>(ZDataValue(0.0))), m_ownerSettingsId(ownerSettingsId)
{
    CopyFrom(owner);
}

ZSoftTrigger::~ZSoftTrigger()
{
    // The trigger adapter in the tested input asks this trigger: it must not outlive it.
    if (m_frames)
        m_frames->ForgetTrigger(this);
}

void ZSoftTrigger::CopyFrom(const ICondition& other)
{
    ZCondition::CopyFrom(other);
    // These calls go through the overrides, which carry the owner's values on to the tester and
    // the frame control.
    SetOneShot(other.GetOneShot());
    SetThreshold(other.GetThreshold());
    SetDataLengths(other.GetDataLengths());
    SetBurstMode(other.GetBurstMode());
    CopyBundlesFrom(other);
    // An inactive owner gives Immediate, whatever its behaviour. The threshold must be set by now,
    // because SetBehavior builds the tester from it: after a threshold of 5 the new tester tests
    // against 5.
    SetBehavior(other.GetActive() ? other.GetBehavior() : ConditionBehavior::Immediate);
    if (const auto* condition = dynamic_cast<const ZCondition*>(&other))
        SetSourceSensors(condition->GetSourceSensors());
}

void ZSoftTrigger::MoveLevel(const ZDataValue& level)
{
    // A one-shot that fired has no tester, and a new threshold must not give it one, or it could
    // fire again.
    if (!m_tester)
        return;
    if (std::unique_ptr<ConditionTester> moved =
            ConditionTester::ForBehavior(m_testerBehavior, level))
        m_tester = std::move(moved);
}

int ZSoftTrigger::SetBurstMode(int mode)
{
    ZCondition::SetBurstMode(mode);
    if (m_frames)
        m_frames->SetBurstMode(mode);
    return Error::Ok;
}

int ZSoftTrigger::SetThreshold(const ZPhysicalQuantity& threshold)
{
    ZCondition::SetThreshold(threshold);
    MoveLevel(ZDataValue(threshold.ToDouble()));
    return Error::Ok;
}

int ZSoftTrigger::SetBehavior(int behavior)
{
    ZCondition::SetBehavior(behavior);
    if (std::unique_ptr<ConditionTester> tester =
            ConditionTester::ForBehavior(behavior, ZDataValue(GetThreshold().ToDouble()))) {
        // Tester and behaviour change together, since MoveLevel rebuilds the tester from
        // m_testerBehavior. When ForBehavior gives no tester, both stay as they were.
        m_tester = std::move(tester);
        m_testerBehavior = behavior;
    }
    return Error::Ok;
}

int ZSoftTrigger::AddBundle(ZData::IDataBundle* bundle)
{
    if (m_frames)
        m_frames->AddSource(bundle);
    return Error::Ok;
}

int ZSoftTrigger::RemoveBundle(ZData::IDataBundle* bundle)
{
    if (m_frames)
        m_frames->RemoveSource(bundle);
    return Error::Ok;
}

int ZSoftTrigger::SetBundle(ZData::IDataBundle* bundle, int inputIndex)
{
    if (!bundle)
        return Error::Ignored;
    // Kept even without a frame control, because SetSamplingRate looks for the sensor behind this
    // input.
    m_testedInput = inputIndex;
    if (m_frames) {
        m_frames->AddSource(bundle);
        m_frames->SetPrimary(bundle, inputIndex, this);
    }
    return Error::Ok;
}

int ZSoftTrigger::SetSamplingRate(const SamplingRate& rate)
{
    SamplingRate accepted = rate;
    ITriggerSettings* settings = m_host.GetActiveTriggerSettings();
    if (!settings) {
        ZCondition::SetSamplingRate(accepted);
        return Error::Ok;
    }
    // The call overwrites accepted with the rate the sensors took, and that rate is stored: ask
    // for 1000, get 500, and the trigger keeps 500.
    settings->ApplySamplingRate(GetSourceSensors(), accepted);
    ZCondition::SetSamplingRate(accepted);
    FollowInputSensor(m_host, *settings, m_testedInput, m_ownerSettingsId);
    return Error::Ok;
}

bool ZSoftTrigger::Test(const ZDataValue& value)
{
    if (!GetActive())
        return true;
    return m_tester && m_tester->Test(value);
}

int ZSoftTrigger::SetDataLengths(const ConditionDataLengths& lengths)
{
    ZCondition::SetDataLengths(lengths);
    if (m_frames)
        m_frames->SetWindow(SecondsOf(lengths.preDataLength), SecondsOf(lengths.postDataLength));
    return Error::Ok;
}

void ZSoftTrigger::OnTriggered(double time)
{
    ZCondition::OnTriggered(time);
    // Reset keeps the tester for further firings, while Disarm destroys it. After a one-shot
    // firing Test therefore answers false as long as the trigger is active.
    if (m_tester)
        m_tester->Reset();
    if (GetOneShot())
        Disarm();
}

void ZSoftTrigger::Disarm()
{
    m_tester.reset();
}

QString ZSoftTrigger::GetOwnerDescription() const
{
    return QStringLiteral("Soft trigger( 0x%1 )").arg(reinterpret_cast<quintptr>(this), 0, 16);
}

} // namespace Conditions
