// The process-wide registry of trigger managers: the experiment control tells every live manager
// the current run, detaches them when a collection ends and deletes them with the experiment. No
// command of the application creates a manager, so the registry is usually empty.
#pragma once

#include <QList>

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

protected:
    ITriggerManager() = default;
};

class ZTriggerManagerRegistry {
public:
    ZTriggerManagerRegistry() = default;
    ~ZTriggerManagerRegistry();
    ZTriggerManagerRegistry(const ZTriggerManagerRegistry&) = delete;
    ZTriggerManagerRegistry& operator=(const ZTriggerManagerRegistry&) = delete;

    static ZTriggerManagerRegistry& Instance();

    // The registry owns a manager from here on; a manager already live is ignored.
    void AddLive(ITriggerManager* manager);
    QList<ITriggerManager*> CollectTriggers(int settingsId) const;
    void UpdateAllTriggers(int runNumber);
    void DetachAllTriggers();
    // Deletes every live manager.
    void DeleteAllTriggers();

private:
    QList<ITriggerManager*> m_live;
};

} // namespace Triggers
