// Whether a box of the graph tools shows each of its text labels whole: every visible label at
// least as wide as its text with its margins, and inside the box. Measured in the labels' own
// fonts, so that it holds whatever fonts the machine has.
#pragma once

#include "graph/tools/text_element.h"

#include <QGraphicsWidget>

#include <string>

namespace TestSupport {

// What is cut, label by label; empty when every label is whole.
inline std::string CutTextElements(const QGraphicsWidget* box)
{
    std::string cut;
    const QRectF inside = box->rect().adjusted(-0.5, -0.5, 0.5, 0.5);
    QList<QGraphicsItem*> pending = box->childItems();
    while (!pending.isEmpty()) {
        QGraphicsItem* item = pending.takeFirst();
        pending += item->childItems();
        const auto* label = dynamic_cast<const ZTextElement*>(item);
        if (!label || !label->isVisible() || label->Text().isEmpty())
            continue;
        const double needed = label->effectiveSizeHint(Qt::PreferredSize).width();
        const QRectF placed = label->mapRectToItem(box, label->rect());
        if (label->size().width() + 0.5 >= needed && inside.contains(placed))
            continue;
        cut += "\"" + label->Text().toStdString() + "\" " + std::to_string(label->size().width()) +
               " wide of " + std::to_string(needed) + ", at " + std::to_string(placed.left()) +
               ".." + std::to_string(placed.right()) + " in a box " +
               std::to_string(box->rect().width()) + " wide; ";
    }
    return cut;
}

} // namespace TestSupport
