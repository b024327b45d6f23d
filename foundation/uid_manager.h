// Fresh unique ids for everything an experiment creates: data sources, data sets, hardware
// objects, graphs, undo groups.
#pragma once

#include "foundation/savable.h"

#include <QUuid>

class ZExperimentUIDManager : public ISavable {
public:
    static ZExperimentUIDManager& Instance();

    // A new random id; two calls never return equal ids.
    QUuid CreateUid() const;

    // The manager keeps no state of its own; it takes part in documents as an empty record.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    ZExperimentUIDManager() = default;
};

// True when any of the pointed-to ids equals id; null pointers are skipped.
template <typename PointerList>
bool ZUuidListContains(const PointerList& ids, const QUuid& id)
{
    for (const auto* candidate : ids) {
        if (candidate && *candidate == id)
            return true;
    }
    return false;
}
