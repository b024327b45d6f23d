// The process-wide maker of unique ids.
#include "foundation/uid_manager.h"

ZExperimentUIDManager& ZExperimentUIDManager::Instance()
{
    static ZExperimentUIDManager manager;
    return manager;
}

QUuid ZExperimentUIDManager::CreateUid() const
{
    return QUuid::createUuid();
}

void ZExperimentUIDManager::Save(QDomElement&) const {}

void ZExperimentUIDManager::Load(const QDomElement&) {}
