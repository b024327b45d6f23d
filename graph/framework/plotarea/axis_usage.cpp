// The saved form of an axis' place.
#include "graph/framework/plotarea/axis_usage.h"

#include <QDomDocument>
#include <QDomElement>

namespace {
const QString AxisUsageTag = QStringLiteral("ZAxisUsage");
const QString AxisUsageIndex = QStringLiteral("ZAUIndex");
const QString AxisUsageRole = QStringLiteral("ZAUAxisRole");
} // namespace

void ZAxisUsage::Save(QDomElement& parent) const
{
    QDomElement element = parent.ownerDocument().createElement(AxisUsageTag);
    if (element.isNull())
        return;
    element.setAttribute(AxisUsageIndex, index);
    element.setAttribute(AxisUsageRole, side);
    parent.appendChild(element);
}

void ZAxisUsage::Load(const QDomElement& parent)
{
    const QDomElement element = parent.firstChildElement(AxisUsageTag);
    if (element.isNull())
        return;
    index = element.attribute(AxisUsageIndex).toInt();
    side = element.attribute(AxisUsageRole).toInt();
}
