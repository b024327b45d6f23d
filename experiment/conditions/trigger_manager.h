// The trigger the experiment control hands out: a condition of one settings set that keeps the
// user's trigger settings, checks its own rules and passes every setting on to the trigger that
// does the work while the experiment state allows one: its own software trigger, which frames
// the recorded data through the frame control of the current run, or the one trigger in the
// interface hardware that the registry shares. A one-shot manager stops the collection after its
// first frame.
#pragma once

#include "experiment/conditions/trigger.h"
#include "experiment/conditions/trigger_registry.h"

#include <QList>

#include <map>
#include <memory>

class ZTimer;
class ZTimerElapsedEventArgs;

namespace ExperimentControls {
class IExperimentControl;
class ZRunEventArgs;
} // namespace ExperimentControls

namespace Conditions {

class ITriggerHost;
class ZFrameControl;
class ZSoftTrigger;

class ZTriggerManager final : public ZTrigger, public Triggers::ITriggerManager {
public:
    // Kind 0 or 1, fixed for life; the manager belongs to the host's active settings set and
    // joins the host's registry as a live manager.
    ZTriggerManager(ITriggerHost& host, int kind);
    ~ZTriggerManager() override;

    // Triggers::ITriggerManager
    int GetSettingsId() const override { return m_settingsId; }
    bool GetActive() const override { return ZCondition::GetActive(); }
    void SetCurrentRun(int runNumber) override;
    // Drops the software trigger and the shared hardware trigger and forgets the extra bundles.
    void Detach() override;
    int UpdateImplementation() override;
    void SetHeld(bool held) override { m_held = held; }

    // The condition operations: the manager's rules, then the setting is stored and forwarded.
    int Pause() override;
    int Resume() override;
    int SetActive(bool active) override;
    int SetOneShot(bool oneShot) override;
    int SetBurstMode(int mode) override;
    int SetThreshold(const ZPhysicalQuantity& threshold) override;
    // A trigger has no offset.
    ZPhysicalQuantity GetOffset() const override { return ZPhysicalQuantity(); }
    int SetOffset(const ZPhysicalQuantity& offset) override;
    int SetBehavior(int behavior) override;
    // A trigger is bound through bundles only.
    int SetDataSource(const QUuid& source) override;
    int AddBundle(ZData::IDataBundle* bundle) override;
    int RemoveBundle(ZData::IDataBundle* bundle) override;
    int SetBundle(ZData::IDataBundle* bundle, int inputIndex) override;
    int SetSamplingRate(const SamplingRate& rate) override;
    bool Test(const ZDataValue&) override { return true; }
    int SetKeepPreData(bool keep) override;
    int SetDataLengths(const ConditionDataLengths& lengths) override;

    QString GetTypeName() const { return QStringLiteral("ZTriggerManager"); }
    int GetKind() const { return m_kind; }
    bool IsHeld() const { return m_held; }
    bool IsPaused() const { return m_paused; }
    int GetCurrentRun() const { return m_currentRun; }
    ZSoftTrigger* GetSoftTrigger() const { return m_softTrigger.get(); }
    // The frame control of a run; null when the manager made none for it.
    ZFrameControl* GetFrameControl(int runNumber) const;
    QList<ZTriggerManager*> GetSiblings() const;
    QList<ZTriggerManager*> GetPrimarySiblings() const;

    // The rules a setting must pass while several managers share the hardware trigger.
    bool CanChangeSamplingRate(const SamplingRate& rate) const;
    bool CanChangeDataLengths(const ConditionDataLengths& lengths) const;
    bool CanChangeBurstMode() const;
    int ApplySamplingRate(const SamplingRate& rate);
    // Brings the sensors behind the trigger to one period every one of them supports.
    void HarmonizeSensorRates();

private:
    Triggers::ZTriggerManagerRegistry& Registry() const;
    // The software trigger, else the shared hardware trigger, else null.
    ICondition* Implementation() const;
    void Ensure();
    // Collecting with another settings set in use: the setting is kept, nothing more.
    bool InUseGuard() const;
    int ChooseImplementation();
    ZFrameControl& FrameControlOfCurrentRun();
    std::unique_ptr<ZFrameControl> MakeFrameControl();
    void StartStopTimer();
    void ChooseActiveSensorOfInput();

    void OnFrameAcquisitionDone(int value);
    void OnRunStarted(ExperimentControls::IExperimentControl& control,
                      ExperimentControls::ZRunEventArgs& args);
    void OnRunDeleted(ExperimentControls::IExperimentControl& control,
                      ExperimentControls::ZRunEventArgs& args);
    void OnCurrentRunChanged(ExperimentControls::IExperimentControl& control,
                             ExperimentControls::ZRunEventArgs& args);
    void OnFrameCompleted(ZFrameControl* frames);
    void OnSoftTriggerFired(ICondition& trigger, ZConditionTriggeredEventArgs& args);
    void OnStopTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void OnSettingsRateChanging(ExperimentControls::IExperimentControl& control,
                                ZSensorSamplingRateEventArgs& args);
    void OnSettingsRateChanged(ExperimentControls::IExperimentControl& control,
                               ZSensorSamplingRateEventArgs& args);

    ITriggerHost& m_host;
    bool m_paused = false;
    bool m_held = false;
    int m_kind;
    std::unique_ptr<ZSoftTrigger> m_softTrigger;
    int m_currentRun = 0;
    std::map<int, std::unique_ptr<ZFrameControl>> m_frameControls;
    int m_settingsId;
    int m_updateDepth = 0;
    int m_rateGuard = 0;
    int m_runGuard = 0;
    std::unique_ptr<ZTimer> m_stopTimer;
};

} // namespace Conditions
