// Where the things laid over a spectrum graph's plot go: the live-scan inset, the linear fit's
// box, the coordinates read-outs and the notes each lie wholly inside the plot, clear of one
// another and of the points a user reads (the standards, the unknowns, the read-outs' markers).
// The inset is drawn over everything, so it goes first; each box then keeps clear of what went
// before it. The arithmetic is plain; the graph applies it to its items.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QVector>

class ZPlotArea;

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

// One of the things laid over the plot: where it stands and where it may stand (the plot, less
// the room its own controls take beside it).
struct Piece {
    QRectF rect;
    QRectF room;
};

// The top-left of each piece, in order: clear of the points and of the pieces before it as they
// are laid, by ClearPlace; a piece already clear keeps its place.
QVector<QPointF> Arrange(const QVector<Piece>& pieces, const QVector<QRectF>& points);

// Asks the graph whose plot area it is to lay out again what lies over its plot.
void KeepReadablesInSight(ZPlotArea* plotArea);

} // namespace SpecBoxPlacement
