// Turns a software trigger's moment into a frame of data in every bundle the trigger watches: a
// frame adapter in each recorded input shows only the window around the trigger, a trigger
// adapter on the one tested input holds the data back until the trigger fires, and once every
// frame is whole the trigger is armed again and FrameCompleted is raised.
#pragma once

#include "foundation/events.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>

class IBundleDetail;
class ZAlignmentResetEventArgs;
class ZDataInput;
class ZFrameAdapter;
class ZTimer;
class ZTimerElapsedEventArgs;

namespace ZData {
class IDataBundle;
class IDataRead;
} // namespace ZData

namespace Conditions {

class ICondition;
class SoftTriggerAdapter;
class ZConditionTriggeredEventArgs;

class ZFrameControl : public ZEventHandlerHost {
public:
    // Finds the registered bundle behind a bundle's data face; null for any other.
    using BundleLookup = std::function<IBundleDetail*(const ZData::IDataBundle*)>;

    explicit ZFrameControl(BundleLookup lookup);
    // Takes its adapters out of every watched bundle without raising anything.
    ~ZFrameControl() override;
    ZFrameControl(const ZFrameControl&) = delete;
    ZFrameControl& operator=(const ZFrameControl&) = delete;

    ZEvent<ZFrameControl*, ZNullTypelist> FrameCompleted;

    void AddSource(ZData::IDataBundle* bundle);
    void RemoveSource(ZData::IDataBundle* bundle);
    // The trigger must also be the software trigger its adapter asks (Conditions::ISoftTrigger);
    // the bundle is not watched by this alone.
    void SetPrimary(ZData::IDataBundle* bundle, int input, ICondition* trigger);
    void ReleasePrimary();
    // The trigger is going away: when it is the primary one, the primary binding is released so
    // that no adapter asks it again.
    void ForgetTrigger(const ICondition* trigger);
    void SetEnabled(bool enabled);
    void SetBurstMode(int mode);
    // Extents in seconds ahead of and behind the trigger.
    void SetWindow(double before, double after);
    // A frame of n samples behind the trigger, measured with the primary bundle's sample period.
    void SetFramePointCount(int count);
    void SetSamplePeriod(double period);
    void GetSources(QList<ZData::IDataBundle*>& sources) const;
    int ApplyWindow();

    bool IsEnabled() const { return m_enabled; }
    int GetBurstMode() const { return m_burstMode; }
    double GetBefore() const { return m_before; }
    double GetAfter() const { return m_after; }
    int GetFramePointCount() const { return m_framePointCount; }
    SoftTriggerAdapter* GetTriggerAdapter() const { return m_triggerAdapter; }
    const QList<ZFrameAdapter*>& GetFrameAdapters() const { return m_frameAdapters; }
    QUuid GetPrimaryBundleId() const { return m_primaryId; }
    int GetPrimaryInput() const { return m_primaryInput; }

private:
    void AddBundle(IBundleDetail* bundle);
    void RemoveBundle(IBundleDetail* bundle);
    void InstallFrameAdapters(IBundleDetail& bundle);
    void RemoveFrameAdapters(IBundleDetail& bundle);
    void InstallTriggerAdapter(ZDataInput& input);
    void RemoveTriggerAdapter(ZDataInput* input);
    // Takes the trigger adapter out of the primary input and stops following the primary
    // bundle's alignment; the binding itself stays.
    void DropPrimaryAdapters();
    IBundleDetail* Watched(const QUuid& id) const;
    void FollowFrameAdapter(ZFrameAdapter& adapter, bool follow);
    // The frame after the trigger as n samples of the given period (n itself without one).
    void ApplyPointCount(double period);

    void OnTriggered(ICondition& trigger, ZConditionTriggeredEventArgs& args);
    void OnFrameAdapterFrameCompleted(ZData::IDataRead* adapter);
    void OnTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnAlignmentReset(IBundleDetail& bundle, ZAlignmentResetEventArgs& args);
    void OnBundleGone(IBundleDetail& bundle);
    void OnFrameAdapterDestroyed(ZFrameAdapter* adapter);
    void OnTriggerAdapterDestroyed(SoftTriggerAdapter* adapter);

    BundleLookup m_lookup;
    bool m_enabled = true;
    SoftTriggerAdapter* m_triggerAdapter = nullptr;
    std::map<QUuid, IBundleDetail*> m_bundles;
    QList<ZFrameAdapter*> m_frameAdapters;
    QUuid m_primaryId;
    int m_primaryInput = -1;
    ICondition* m_trigger = nullptr;
    double m_before = 0.0;
    double m_after = 10.0;
    int m_framePointCount = 0;
    int m_burstMode = 0;
    std::unique_ptr<ZTimer> m_completionTimer;
};

} // namespace Conditions
