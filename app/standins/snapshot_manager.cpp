// The empty journal.
#include "app/standins/snapshot_manager.h"

#include <QDomElement>

ZSnapshotManager* ZSnapshotManager::Instance()
{
    static ZSnapshotManager manager;
    return &manager;
}

void ZSnapshotManager::Save(QDomElement& element) const
{
    Q_UNUSED(element);
}

void ZSnapshotManager::Load(const QDomElement& element)
{
    Q_UNUSED(element);
}
