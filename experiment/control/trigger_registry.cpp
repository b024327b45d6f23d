// The live trigger managers.
#include "experiment/control/trigger_registry.h"

#include <utility>

namespace Triggers {

ZTriggerManagerRegistry::~ZTriggerManagerRegistry()
{
    DeleteAllTriggers();
}

ZTriggerManagerRegistry& ZTriggerManagerRegistry::Instance()
{
    // Built on the first call and destroyed at program exit, when the destructor deletes the
    // managers still live.
    static ZTriggerManagerRegistry registry;
    return registry;
}

void ZTriggerManagerRegistry::AddLive(ITriggerManager* manager)
{
    // A manager listed twice would be deleted twice by DeleteAllTriggers.
    if (manager && !m_live.contains(manager))
        m_live.append(manager);
}

QList<ITriggerManager*> ZTriggerManagerRegistry::CollectTriggers(int settingsId) const
{
    QList<ITriggerManager*> managers;
    for (ITriggerManager* manager : m_live) {
        if (manager->GetSettingsId() == settingsId)
            managers.append(manager);
    }
    return managers;
}

void ZTriggerManagerRegistry::UpdateAllTriggers(int runNumber)
{
    // A manager may change the list while it is told; walk a copy.
    const QList<ITriggerManager*> live = m_live;
    for (ITriggerManager* manager : live) {
        // An earlier manager's call may have emptied the list and deleted this one; the check
        // compares pointers only, so a deleted manager is skipped without being touched.
        if (m_live.contains(manager))
            manager->SetCurrentRun(runNumber);
    }
}

void ZTriggerManagerRegistry::DetachAllTriggers()
{
    const QList<ITriggerManager*> live = m_live;
    for (ITriggerManager* manager : live) {
        if (m_live.contains(manager))
            manager->Detach();
    }
}

void ZTriggerManagerRegistry::DeleteAllTriggers()
{
    // The member is emptied before the first delete, so a manager's destructor that calls back
    // into the registry finds no half-deleted entries.
    const QList<ITriggerManager*> live = std::exchange(m_live, {});
    for (ITriggerManager* manager : live)
        delete manager;
}

} // namespace Triggers
