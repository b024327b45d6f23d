// Where an axis stands in a plot area: the left or right column of dependent axes with its index
// there, or the independent axis. Render sets save it to find their axis again.
#pragma once

#include <QtGlobal>

class QDomElement;
class ZPlotArea;

class ZAxisUsage {
public:
    enum Side : qint32 { NoSide = 0, LeftSide = 1, RightSide = 2, IndependentSide = 3 };

    ZAxisUsage() = default;
    ZAxisUsage(ZPlotArea* plotArea, qint32 side, qint32 index)
        : plotArea(plotArea), side(side), index(index)
    {
    }
    ZAxisUsage(const ZAxisUsage&) = default;
    ZAxisUsage& operator=(const ZAxisUsage&) = default;
    virtual ~ZAxisUsage() = default;

    // Appends a "ZAxisUsage" child with "ZAUIndex" and "ZAUAxisRole" / reads the first such
    // child back (missing attributes read as 0; without the child nothing changes).
    void Save(QDomElement& parent) const;
    void Load(const QDomElement& parent);

    // Not owned; null for none.
    ZPlotArea* plotArea = nullptr;
    qint32 side = NoSide;
    // The position in the column; -1 for none.
    qint32 index = -1;
};
