// The nearest clear place for a box beside the live-scan inset.
#include "app/graphs/spec_box_placement.h"

#include "app/graphs/spectrometer_line_graph.h"

#include <QGraphicsItem>

#include <algorithm>
#include <cmath>
#include <limits>

namespace SpecBoxPlacement {

namespace {

// Room left between a box and the inset it keeps clear of.
constexpr double kClearGap = 4.0;

// How many of the rectangles the box would hide.
int HiddenCount(const QRectF& box, const QVector<QRectF>& rects)
{
    return int(std::count_if(rects.cbegin(), rects.cend(),
                             [&box](const QRectF& rect) { return rect.intersects(box); }));
}

// The top-left kept inside the area as far as the box fits in it.
QPointF InsideArea(const QPointF& place, const QSizeF& size, const QRectF& area)
{
    const double x = std::max(area.left(), std::min(place.x(), area.right() - size.width()));
    const double y = std::max(area.top(), std::min(place.y(), area.bottom() - size.height()));
    return {x, y};
}

} // namespace

QPointF ClearPlace(const QRectF& box, const QRectF& area, const QVector<QRectF>& covering,
                   const QVector<QRectF>& points)
{
    const auto clearOfCovering = [&](const QRectF& place) {
        return area.contains(place) && HiddenCount(place, covering) == 0;
    };
    if (clearOfCovering(box) && HiddenCount(box, points) == 0)
        return box.topLeft();
    const QSizeF size = box.size();
    // Beside every rectangle (on either side, above or below, or at a corner), and in the
    // area's corners, where a crowded graph often still has room.
    QVector<QPointF> places;
    for (const QVector<QRectF>* rects : {&covering, &points}) {
        for (const QRectF& rect : *rects) {
            const double xs[] = {box.left(), rect.left() - size.width() - kClearGap,
                                 rect.right() + kClearGap};
            const double ys[] = {box.top(), rect.top() - size.height() - kClearGap,
                                 rect.bottom() + kClearGap};
            for (const double x : xs) {
                for (const double y : ys)
                    places.append(InsideArea(QPointF(x, y), size, area));
            }
        }
    }
    for (const double x : {area.left(), area.right() - size.width()}) {
        for (const double y : {area.top(), area.bottom() - size.height()})
            places.append(InsideArea(QPointF(x, y), size, area));
    }
    QPointF best = box.topLeft();
    int fewest =
        clearOfCovering(box) ? HiddenCount(box, points) : std::numeric_limits<int>::max();
    double nearest = 0.0;
    for (const QPointF& place : places) {
        const QRectF shown(place, size);
        if (!clearOfCovering(shown))
            continue;
        const int hidden = HiddenCount(shown, points);
        const double distance = std::hypot(place.x() - box.left(), place.y() - box.top());
        if (hidden < fewest || (hidden == fewest && distance < nearest)) {
            fewest = hidden;
            nearest = distance;
            best = place;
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
    const QVector<QRectF> covering = CoveringInsets(box);
    if (covering.isEmpty() && further.isEmpty())
        return false;
    const QRectF shown = box->mapRectToParent(box->boundingRect());
    const QPointF place = ClearPlace(shown, parent->boundingRect(), covering, further);
    if (place == shown.topLeft())
        return false;
    box->setPos(box->pos() + (place - shown.topLeft()));
    return true;
}

} // namespace SpecBoxPlacement
