// Where the selection adapter finds the selection set of its column: a location (scope and
// set key) and a process-wide lookup that answers the set at a location. The selection manager
// implements the lookup and installs itself; until one is installed no column has a set.
#pragma once

#include "data/bundles/selection.h"

#include <QUuid>
#include <QVector>
#include <QtGlobal>

class ZDataValue;

// The scope of a bundle and the key of one of its columns' selection sets.
struct ZSelectionLocation {
    QUuid scopeId;
    ZSelectionSetKey key;
};

// What the adapter asks of a selection set. Both take the set's own lock.
class ISelectionPointSet {
public:
    virtual ~ISelectionPointSet() = default;
    // Whether an active selection of the set covers the point; never for unusable or excluded
    // points.
    virtual bool IsPointSelected(quint32 index, const ZDataValue& value) const = 0;
    // Sets or clears the selected bit of each usable value; value k has index first + k.
    virtual void MarkSelectedPoints(quint32 first, QVector<ZDataValue>& values) const = 0;
};

class ISelectionSetLookup {
public:
    virtual ~ISelectionSetLookup() = default;
    // The set at the location; null when there is none.
    virtual ISelectionPointSet* FindSelectionSet(const ZSelectionLocation& location) const = 0;

    // The installed lookup; null while none is.
    static ISelectionSetLookup* Installed();
    // Null uninstalls. The lookup must outlive its installation.
    static void Install(ISelectionSetLookup* lookup);
};
