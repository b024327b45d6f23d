// The trigger that finds its moment in recorded data by program: the frame control puts its
// adapter into the watched input, which asks this trigger about every new sample; the tester of
// the trigger's behaviour decides. Bundles, burst mode and frame lengths go on to the frame
// control of the run the trigger serves.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "experiment/conditions/condition_testers.h"
#include "experiment/conditions/testing_adapters.h"
#include "experiment/conditions/trigger.h"

#include <memory>

namespace Conditions {

class ITriggerHost;
class ZFrameControl;

class ZSoftTrigger final : public ZTrigger, public ISoftTrigger, public ZData::IDataBundleOwner {
public:
    // Takes the settings of the condition that made it (a trigger manager of the given settings
    // set) and binds its bundles through the frame control, which may be null.
    ZSoftTrigger(ITriggerHost& host, const ICondition& owner, int ownerSettingsId,
                 ZFrameControl* frames);
    ~ZSoftTrigger() override;

    int SetBurstMode(int mode) override;
    // The tester's level follows the number as it stands, whatever its unit.
    int SetThreshold(const ZPhysicalQuantity& threshold) override;
    int SetBehavior(int behavior) override;
    int AddBundle(ZData::IDataBundle* bundle) override;
    int RemoveBundle(ZData::IDataBundle* bundle) override;
    // Makes the input the one the trigger tests; the condition's own binding stays.
    int SetBundle(ZData::IDataBundle* bundle, int inputIndex) override;
    int SetSamplingRate(const SamplingRate& rate) override;
    // Every value passes while inactive; without a tester (after a one-shot firing) none does.
    bool Test(const ZDataValue& value) override;
    // The frame control frames the lengths in seconds.
    int SetDataLengths(const ConditionDataLengths& lengths) override;
    void OnTriggered(double time) override;
    void CopyFrom(const ICondition& other) override;
    void Arm() override {}
    void Disarm() override;

    QString GetOwnerDescription() const override;
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }

    ZFrameControl* GetFrameControl() const { return m_frames; }
    // The frame control went with its run: the trigger frames nothing from now on.
    void ForgetFrameControl() { m_frames = nullptr; }
    const ConditionTester* GetTester() const { return m_tester.get(); }

private:
    // A tester of the same kind as now, testing against the new level.
    void MoveLevel(const ZDataValue& level);

    ITriggerHost& m_host;
    ZFrameControl* m_frames;
    std::unique_ptr<ConditionTester> m_tester;
    // The behaviour the tester was chosen for; None for the tester that passes everything.
    int m_testerBehavior = ConditionBehavior::None;
    int m_ownerSettingsId;
    // The input of the bundle that is tested: the creator's, not always input 1.
    int m_testedInput = 1;
};

} // namespace Conditions
