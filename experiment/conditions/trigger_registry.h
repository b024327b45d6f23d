// The process-wide registry of trigger managers: the experiment control tells every live manager
// the current run, detaches them when a collection ends and deletes them with the experiment; a
// manager removed for a later restore is held here. The registry also owns the one trigger that
// runs in the interface hardware, shared by the managers fed by its measurement. No command of
// the application creates a manager, so the registry is usually empty.
#pragma once

#include <QList>

#include <memory>

namespace Conditions {
class ICondition;
class ZTriggerInTheBox;
} // namespace Conditions

namespace Triggers {

// What the registry asks of a trigger manager.
class ITriggerManager {
public:
    virtual ~ITriggerManager() = default;
    // The settings set the manager belongs to.
    virtual int GetSettingsId() const = 0;
    // Whether its trigger is switched on; an active one keeps its set's rates while monitoring.
    virtual bool GetActive() const = 0;
    // The run whose frames the manager takes; it chooses its implementation again.
    virtual void SetCurrentRun(int runNumber) = 0;
    // Lets go of the implementation it used during the collection.
    virtual void Detach() = 0;
    // Chooses an implementation when the state allows one: 0 nothing done, 1 a software trigger,
    // 2 the shared hardware trigger, 3 refused.
    virtual int UpdateImplementation() = 0;
    virtual void SetHeld(bool held) = 0;

protected:
    ITriggerManager() = default;
};

class ZTriggerManagerRegistry {
public:
    ZTriggerManagerRegistry();
    // Deletes every manager, the held ones too.
    ~ZTriggerManagerRegistry();
    ZTriggerManagerRegistry(const ZTriggerManagerRegistry&) = delete;
    ZTriggerManagerRegistry& operator=(const ZTriggerManagerRegistry&) = delete;

    static ZTriggerManagerRegistry& Instance();

    // The registry owns a manager from here on; a manager already live is ignored.
    void AddLive(ITriggerManager* manager);
    // A manager being destroyed leaves both sets.
    void Forget(ITriggerManager* manager);
    QList<ITriggerManager*> CollectTriggers(int settingsId) const;
    const QList<ITriggerManager*>& GetLiveTriggers() const { return m_live; }
    bool IsHeld(const ITriggerManager* manager) const;
    // False for anything but a live manager and for a manager already held; keep moves it to
    // the held set, detached, else it is deleted.
    bool RemoveTrigger(Conditions::ICondition* condition, bool keep);
    // 3 for anything but a manager, 4 for one that is not held, else 0 with the manager live.
    int RestoreTrigger(Conditions::ICondition* condition);
    void UpdateAllTriggers(int runNumber);
    void DetachAllTriggers();
    // Deletes every live manager; held ones stay.
    void DeleteAllTriggers();
    // Deletes every manager, the held ones too, and the shared hardware trigger.
    void DeleteEveryTrigger();

    // The shared hardware trigger; null when none.
    Conditions::ZTriggerInTheBox* GetHardwareTrigger() const { return m_hardwareTrigger.get(); }
    // Takes the trigger over with the manager that made it as its one user.
    void SetHardwareTrigger(std::unique_ptr<Conditions::ZTriggerInTheBox> trigger,
                            ITriggerManager* user);
    // Deletes the trigger; it has no users from then on.
    void DeleteHardwareTrigger();
    int GetHardwareTriggerUsers() const { return m_hardwareTriggerUsers.size(); }
    bool UsesHardwareTrigger(const ITriggerManager* manager) const;
    void AddHardwareTriggerUser(ITriggerManager* manager);
    // A manager that uses the trigger lets go of it; the last one gone takes the trigger with
    // it. A manager that does not use it (any more) changes nothing.
    void ReleaseHardwareTriggerUser(ITriggerManager* manager);

private:
    QList<ITriggerManager*> m_live;
    QList<ITriggerManager*> m_held;
    std::unique_ptr<Conditions::ZTriggerInTheBox> m_hardwareTrigger;
    // Kept by name, not counted: a manager that never used the trigger, or used one that is
    // gone, cannot take a user away from the trigger of the others.
    QList<ITriggerManager*> m_hardwareTriggerUsers;
};

} // namespace Triggers
