// The live and held trigger managers and the shared hardware trigger.
#include "experiment/conditions/trigger_registry.h"

#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/condition_interface.h"
#include "experiment/conditions/trigger_in_the_box.h"

#include <utility>

namespace Triggers {

namespace Error = ExperimentControlError;

ZTriggerManagerRegistry::ZTriggerManagerRegistry() = default;

ZTriggerManagerRegistry::~ZTriggerManagerRegistry()
{
    DeleteEveryTrigger();
}

ZTriggerManagerRegistry& ZTriggerManagerRegistry::Instance()
{
    static ZTriggerManagerRegistry registry;
    return registry;
}

void ZTriggerManagerRegistry::AddLive(ITriggerManager* manager)
{
    if (manager && !m_live.contains(manager))
        m_live.append(manager);
}

void ZTriggerManagerRegistry::Forget(ITriggerManager* manager)
{
    m_live.removeAll(manager);
    m_held.removeAll(manager);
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

bool ZTriggerManagerRegistry::IsHeld(const ITriggerManager* manager) const
{
    return m_held.contains(const_cast<ITriggerManager*>(manager));
}

bool ZTriggerManagerRegistry::RemoveTrigger(Conditions::ICondition* condition, bool keep)
{
    auto* manager = dynamic_cast<ITriggerManager*>(condition);
    if (!manager || !m_live.contains(manager))
        return false;
    if (!keep) {
        delete manager;
        return true;
    }
    if (m_held.contains(manager))
        return false;
    m_live.removeAll(manager);
    m_held.append(manager);
    manager->Detach();
    manager->SetHeld(true);
    return true;
}

int ZTriggerManagerRegistry::RestoreTrigger(Conditions::ICondition* condition)
{
    auto* manager = dynamic_cast<ITriggerManager*>(condition);
    if (!manager)
        return Error::InvalidParameterValue;
    if (!m_held.contains(manager))
        return Error::ItemDoesNotExist;
    m_held.removeAll(manager);
    m_live.append(manager);
    manager->SetHeld(false);
    manager->UpdateImplementation();
    return Error::Ok;
}

void ZTriggerManagerRegistry::UpdateAllTriggers(int runNumber)
{
    // A manager may change the list while it is told; walk a copy.
    const QList<ITriggerManager*> live = m_live;
    for (ITriggerManager* manager : live) {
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
    const QList<ITriggerManager*> live = std::exchange(m_live, {});
    for (ITriggerManager* manager : live)
        delete manager;
}

void ZTriggerManagerRegistry::DeleteEveryTrigger()
{
    DeleteAllTriggers();
    const QList<ITriggerManager*> held = std::exchange(m_held, {});
    for (ITriggerManager* manager : held)
        delete manager;
    DeleteHardwareTrigger();
}

void ZTriggerManagerRegistry::SetHardwareTrigger(
    std::unique_ptr<Conditions::ZTriggerInTheBox> trigger, ITriggerManager* user)
{
    DeleteHardwareTrigger();
    m_hardwareTrigger = std::move(trigger);
    if (m_hardwareTrigger && user)
        m_hardwareTriggerUsers.append(user);
}

void ZTriggerManagerRegistry::DeleteHardwareTrigger()
{
    // Released before it is deleted: its destructor talks to the hardware.
    std::unique_ptr<Conditions::ZTriggerInTheBox> trigger = std::move(m_hardwareTrigger);
    m_hardwareTriggerUsers.clear();
    trigger.reset();
}

bool ZTriggerManagerRegistry::UsesHardwareTrigger(const ITriggerManager* manager) const
{
    return m_hardwareTrigger &&
           m_hardwareTriggerUsers.contains(const_cast<ITriggerManager*>(manager));
}

void ZTriggerManagerRegistry::AddHardwareTriggerUser(ITriggerManager* manager)
{
    if (m_hardwareTrigger && manager && !m_hardwareTriggerUsers.contains(manager))
        m_hardwareTriggerUsers.append(manager);
}

void ZTriggerManagerRegistry::ReleaseHardwareTriggerUser(ITriggerManager* manager)
{
    if (!m_hardwareTriggerUsers.removeOne(manager))
        return;
    if (m_hardwareTriggerUsers.isEmpty())
        DeleteHardwareTrigger();
}

} // namespace Triggers
