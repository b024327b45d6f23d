// The nearest clear place for a box beside the live-scan inset.
#include "app/graphs/spec_box_placement.h"

#include "app/graphs/spectrometer_data_area.h"
#include "app/graphs/spectrometer_line_graph.h"

#include <QGraphicsItem>

#include <algorithm>
#include <cmath>

namespace SpecBoxPlacement {

namespace {

// Room left between a box and the inset it keeps clear of.
constexpr double kClearGap = 4.0;

// How many of the rectangles, each taken in by `slack` on every side, meet the box.
int MeetingCount(const QRectF& box, const QVector<QRectF>& rects, double slack = 0.0)
{
    return int(std::count_if(rects.cbegin(), rects.cend(), [&box, slack](const QRectF& rect) {
        return rect.adjusted(slack, slack, -slack, -slack).intersects(box);
    }));
}

// How many of the rectangles the box would hide.
int HiddenCount(const QRectF& box, const QVector<QRectF>& rects)
{
    return MeetingCount(box, rects);
}

// The top-left kept inside the area as far as the box fits in it.
QPointF InsideArea(const QPointF& place, const QSizeF& size, const QRectF& area)
{
    const double x = std::max(area.left(), std::min(place.x(), area.right() - size.width()));
    const double y = std::max(area.top(), std::min(place.y(), area.bottom() - size.height()));
    return {x, y};
}

// How many of the covering rectangles lie over the box: one that only touches it, or overlaps it
// by no more than half a pixel, hides nothing of it.
int CoveredCount(const QRectF& box, const QVector<QRectF>& covering)
{
    return MeetingCount(box, covering, 0.5);
}

// What a place costs, compared in order: the covering rectangles over it, the points it hides,
// the rectangles it comes closer to than the gap, its distance from where the box is.
struct PlaceCost {
    int covered = 0;
    int hidden = 0;
    int crowded = 0;
    double distance = 0.0;
    bool operator<(const PlaceCost& other) const
    {
        if (covered != other.covered)
            return covered < other.covered;
        if (hidden != other.hidden)
            return hidden < other.hidden;
        if (crowded != other.crowded)
            return crowded < other.crowded;
        return distance < other.distance;
    }
};

} // namespace

QPointF ClearPlace(const QRectF& box, const QRectF& area, const QVector<QRectF>& covering,
                   const QVector<QRectF>& points)
{
    const QRectF room = area.adjusted(-0.5, -0.5, 0.5, 0.5);
    if (room.contains(box) && CoveredCount(box, covering) == 0 && HiddenCount(box, points) == 0)
        return box.topLeft();
    const QSizeF size = box.size();
    // Where a box can stand beside a rectangle: with the gap to spare or touching it, on either
    // side, above or below. Every left edge taken with every top edge, and the area's own edges,
    // so that a crowded graph's best place, wherever it lies, is among them.
    QVector<double> xs{box.left(), area.left(), area.right() - size.width()};
    QVector<double> ys{box.top(), area.top(), area.bottom() - size.height()};
    for (const QVector<QRectF>* rects : {&covering, &points}) {
        for (const QRectF& rect : *rects) {
            for (const double gap : {kClearGap, 0.0}) {
                xs << rect.left() - size.width() - gap << rect.right() + gap;
                ys << rect.top() - size.height() - gap << rect.bottom() + gap;
            }
        }
    }
    const QVector<QRectF> all = covering + points;
    const auto costOf = [&](const QPointF& place) {
        const QRectF shown(place, size);
        const double spare = 0.99 * kClearGap;
        return PlaceCost{CoveredCount(shown, covering), HiddenCount(shown, points),
                         HiddenCount(shown.adjusted(-spare, -spare, spare, spare), all),
                         std::hypot(place.x() - box.left(), place.y() - box.top())};
    };
    // A box that does not fit the area keeps its place.
    QPointF best = box.topLeft();
    bool found = room.contains(box);
    PlaceCost lowest = found ? costOf(best) : PlaceCost();
    for (const double x : xs) {
        for (const double y : ys) {
            const QPointF place = InsideArea(QPointF(x, y), size, area);
            if (!room.contains(QRectF(place, size)))
                continue;
            const PlaceCost cost = costOf(place);
            if (!found || cost < lowest) {
                found = true;
                lowest = cost;
                best = place;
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
    // A spectrum data area knows the graphs laid over it; any other is searched.
    const auto* spectrum = dynamic_cast<const SpectrometerDataArea*>(parent);
    const QList<QGraphicsItem*> siblings =
        spectrum ? spectrum->GraphsAbove().toList() : parent->childItems();
    for (const QGraphicsItem* sibling : siblings) {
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
