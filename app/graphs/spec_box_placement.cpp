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

// How much of the box the covering rectangles share with it, overlaps counted once per
// rectangle.
double CoveredArea(const QRectF& box, const QVector<QRectF>& covering)
{
    double covered = 0.0;
    for (const QRectF& cover : covering) {
        const QRectF shared = cover.intersected(box);
        covered += shared.width() * shared.height();
    }
    return covered;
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
    // Without a clear place the box takes the one that covers, and is covered by, the least:
    // where it stands when that is as good as any, else the nearest of the best.
    QPointF best = box.topLeft();
    double leastCovered = CoveredArea(QRectF(InsideArea(best, size, area), size), covering);
    double nearest = 0.0;
    bool clearFound = false;
    const auto consider = [&](const QPointF& wanted) {
        const QPointF place = InsideArea(wanted, size, area);
        const QRectF placed(place, size);
        const double distance = std::hypot(place.x() - box.left(), place.y() - box.top());
        if (IsClear(placed, area, covering)) {
            if (!clearFound || distance < nearest) {
                clearFound = true;
                nearest = distance;
                best = place;
            }
            return;
        }
        if (clearFound)
            return;
        const double covered = CoveredArea(placed, covering);
        if (covered < leastCovered || (covered == leastCovered && distance < nearest)) {
            leastCovered = covered;
            nearest = distance;
            best = place;
        }
    };
    for (const QRectF& cover : covering) {
        const double xs[] = {box.left(), cover.left() - size.width() - kClearGap,
                             cover.right() + kClearGap};
        const double ys[] = {box.top(), cover.top() - size.height() - kClearGap,
                             cover.bottom() + kClearGap};
        for (const double x : xs)
            for (const double y : ys)
                consider(QPointF(x, y));
    }
    for (const QPointF& corner : {area.topLeft(), area.topRight(), area.bottomLeft(),
                                  area.bottomRight()})
        consider(corner - QPointF(corner.x() > area.left() ? size.width() : 0.0,
                                  corner.y() > area.top() ? size.height() : 0.0));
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
