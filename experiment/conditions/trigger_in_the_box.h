// The trigger that the interface hardware runs by itself: the hardware root's one trigger state
// watches one hardware measurement against a level and delivers frames around the trigger.
// This class hands a trigger manager's settings to that state; the registry shares the one
// object among the managers fed by the same hardware measurement.
#pragma once

#include "data/repository/unit_conversion.h"
#include "experiment/conditions/trigger.h"

namespace Kestrom {
class IFrameMode;
}

namespace Conditions {

class ITriggerHost;

class ZTriggerInTheBox final : public ZTrigger {
public:
    // Takes the settings of the manager that caused it, of the given settings set; the id is
    // kept, so the manager may go before this trigger does.
    ZTriggerInTheBox(ITriggerHost& host, const ICondition& owner, int ownerSettingsId);
    // Leaves the hardware trigger without behaviour and without measurement.
    ~ZTriggerInTheBox() override;

    // Sampling stops and starts again around a change of several settings.
    int Pause() override;
    int Resume() override;
    // Inactive, the hardware samples without waiting (Immediate).
    int SetActive(bool active) override;
    int SetOneShot(bool oneShot) override;
    // Given to the bundles only; the mode is not kept.
    int SetBurstMode(int mode) override;
    // In the hardware measurement's own unit.
    int SetThreshold(const ZPhysicalQuantity& threshold) override;
    int SetBehavior(int behavior) override;
    int AddBundle(ZData::IDataBundle* bundle) override;
    int SetBundle(ZData::IDataBundle* bundle, int inputIndex) override;
    int SetSamplingRate(const SamplingRate& rate) override;
    // In seconds; a refusal answers InvalidCondition. The lengths are not kept here.
    int SetDataLengths(const ConditionDataLengths& lengths) override;
    void CopyFrom(const ICondition& other) override;

    int GetOwnerSettingsId() const { return m_ownerSettingsId; }

private:
    Kestrom::IFrameMode* State() const;
    Kestrom::IMeasurement* WatchedMeasurement() const;

    ITriggerHost& m_host;
    int m_ownerSettingsId;
    ZUnitConversion m_thresholdConversion;
};

} // namespace Conditions
