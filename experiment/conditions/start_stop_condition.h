// The condition that starts or stops a recording when its data source reaches a level. Armed, it
// tests every new sample of its source with the tester its behaviour chooses; the first sample
// that passes fires it once and disarms it.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "experiment/conditions/condition.h"
#include "experiment/conditions/condition_testers.h"

#include <memory>

namespace ZData {
class ZDataSourceReplacedEventArgs;
}

namespace Conditions {

class ZStartStopCondition final : public ZCondition, public ZData::IDataBundleOwner {
public:
    explicit ZStartStopCondition(ZData::IRepository& repository);
    ~ZStartStopCondition() override;

    // Always one-shot: answers NotSupported.
    int SetOneShot(bool oneShot) override;
    // The current tester's answer; false without one.
    bool Test(const ZDataValue& value) override;
    // Disarms, then announces the firing.
    void OnTriggered(double value) override;
    // Keeps the threshold in the source's new display unit.
    void OnSourceUnitChanged(ZData::IDataSource* source,
                             ZData::ZUnitChangedEventArgs& args) override;

    // Chooses the tester for the level (threshold less offset, in the unit the samples arrive
    // in) and, the first time, watches the source through a one-input bundle whose input chain
    // tests every new sample; nothing while inactive.
    void Arm() override;
    // Inactive again, without its tester; nothing while inactive.
    void Disarm() override;

    QString GetOwnerDescription() const override;
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return true; }

    ConditionTester* GetTester() const { return m_tester.get(); }
    // The bundle that watches the source while armed; null otherwise.
    ZData::IDataBundle* GetWatchingBundle() const { return m_bundle; }
    // The level the tester compares with.
    ZDataValue ArmingLevel() const;

private:
    void WatchSource();
    void OnDataSourceReplaced(ZData::IRepository& repository,
                              ZData::ZDataSourceReplacedEventArgs& args);

    ZData::IDataBundle* m_bundle = nullptr;
    std::unique_ptr<ConditionTester> m_tester;
};

} // namespace Conditions
