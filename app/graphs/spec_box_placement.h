// Where a tool's box opens on a spectrum graph that carries the live-scan inset: the inset is
// drawn over the graph's data and over every box there, so a box that would open under it (or,
// on Concentration, over a standard's point) goes to the nearest place beside it instead. The
// arithmetic is plain; the item operations apply it.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QVector>

class QGraphicsItem;

namespace SpecBoxPlacement {

// The top-left for a box of that rectangle that keeps inside the area, clear of every covering
// rectangle (one that only touches it, or overlaps it by no more than half a pixel, counts as
// clear) and of every point: the box's own place when it already is, else the nearest of the
// places right beside a rectangle (on either side, above or below, or at a corner) or at the
// area's edges, each kept inside the area. On a graph with no such place, the place under the
// fewest covering rectangles that hides the fewest points, the nearest of those; a box larger
// than the area keeps its place.
QPointF ClearPlace(const QRectF& box, const QRectF& area, const QVector<QRectF>& covering,
                   const QVector<QRectF>& points = {});

// The rectangles, in the box's parent's coordinates, of the live-scan insets shown over the
// box among its siblings.
QVector<QRectF> CoveringInsets(const QGraphicsItem* box);

// Moves the box to ClearPlace within its parent's rectangle; true when it moved.
bool MoveClearOfInsets(QGraphicsItem* box);

// The same, clear of the insets and, as far as it can be, of the further rectangles (in the box's
// parent's coordinates), such as the points a box must not hide.
bool MoveClear(QGraphicsItem* box, const QVector<QRectF>& further);

} // namespace SpecBoxPlacement
