// The nearest clear place for a box beside the live-scan inset.
#include "app/graphs/spec_box_placement.h"

#include "app/graphs/spectrometer_line_graph.h"

#include <QGraphicsItem>

#include <cmath>
#include <limits>

namespace SpecBoxPlacement {

namespace {

// Room left between a box and the inset it keeps clear of.
constexpr double kClearGap = 4.0;

bool IsClear(const QRectF& box, const QRectF& area, const QVector<QRectF>& covering)
{
    if (!area.contains(box))
        return false;
    for (const QRectF& cover : covering) {
        if (cover.intersects(box))
            return false;
    }
    return true;
}

// The top-left kept inside the area as far as the box fits in it.
QPointF InsideArea(const QPointF& place, const QSizeF& size, const QRectF& area)
{
    const double x = std::max(area.left(), std::min(place.x(), area.right() - size.width()));
    const double y = std::max(area.top(), std::min(place.y(), area.bottom() - size.height()));
    return {x, y};
}

} // namespace

QPointF ClearPlace(const QRectF& box, const QRectF& area, const QVector<QRectF>& covering)
{
    if (IsClear(box, area, covering))
        return box.topLeft();
    const QSizeF size = box.size();
    QPointF best = box.topLeft();
    double nearest = std::numeric_limits<double>::infinity();
    for (const QRectF& cover : covering) {
        const double xs[] = {box.left(), cover.left() - size.width() - kClearGap,
                             cover.right() + kClearGap};
        const double ys[] = {box.top(), cover.top() - size.height() - kClearGap,
                             cover.bottom() + kClearGap};
        for (const double x : xs) {
            for (const double y : ys) {
                const QPointF place = InsideArea(QPointF(x, y), size, area);
                const double distance = std::hypot(place.x() - box.left(), place.y() - box.top());
                if (distance < nearest && IsClear(QRectF(place, size), area, covering)) {
                    nearest = distance;
                    best = place;
                }
            }
        }
    }
    return best;
}

QVector<QRectF> CoveringInsets(const QGraphicsItem* box)
{
    QVector<QRectF> covering;
    const QGraphicsItem* parent = box ? box->parentItem() : nullptr;
    if (!parent)
        return covering;
    for (const QGraphicsItem* sibling : parent->childItems()) {
        if (sibling == box || !sibling->isVisible() || sibling->zValue() <= box->zValue() ||
            !dynamic_cast<const SpectrometerLineGraph*>(sibling))
            continue;
        covering.append(sibling->mapRectToParent(sibling->boundingRect()));
    }
    return covering;
}

bool MoveClearOfInsets(QGraphicsItem* box)
{
    return MoveClear(box, {});
}

bool MoveClear(QGraphicsItem* box, const QVector<QRectF>& further)
{
    const QGraphicsItem* parent = box ? box->parentItem() : nullptr;
    if (!parent)
        return false;
    const QVector<QRectF> covering = CoveringInsets(box) + further;
    if (covering.isEmpty())
        return false;
    const QRectF shown = box->mapRectToParent(box->boundingRect());
    const QPointF place = ClearPlace(shown, parent->boundingRect(), covering);
    if (place == shown.topLeft())
        return false;
    box->setPos(box->pos() + (place - shown.topLeft()));
    return true;
}

} // namespace SpecBoxPlacement
