// Where the things laid over a spectrum graph's plot go: the live-scan inset, the linear fit's
// box, the coordinates read-outs and the notes each lie wholly inside the plot, clear of one
// another and of the points a user reads (the standards, the unknowns, the read-outs' markers),
// and where they hide the least of the curves drawn. The inset is drawn over everything, so it
// goes first; each box then keeps clear of what went before it. The arithmetic is plain; the
// graph applies it to its items.
#pragma once

#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QVector>

#include <vector>

class ZPlotArea;

namespace SpecBoxPlacement {

// Where the curves a graph draws run over its plot: the cells of a coarse grid that their lines
// pass through. How many of them a box hides is read from a table of sums at once, whatever the
// number of points the curves were drawn from.
class CurveCells {
public:
    // No curves.
    CurveCells() = default;
    // A grid of square cells of that side over the area.
    CurveCells(const QRectF& area, double cell);

    // The line from a to b, one stretch of a curve; what lies outside the area is left out.
    void AddSegment(const QPointF& a, const QPointF& b);
    // How many cells of the curves the box lies over; a box that only touches a cell, or
    // overlaps it by no more than half a pixel, lies over none.
    int CoveredBy(const QRectF& box) const;
    // Where the curves run through a band of the grid, as stretches of cells marked without a
    // gap, from their first pixel to the one past their last: with `columns`, the band is the
    // columns over the x span from `from` to `to` and the stretches are spans of y; otherwise the
    // band is the rows over that y span and the stretches are spans of x. Top (left) first.
    QVector<QPair<double, double>> RunsAcross(double from, double to, bool columns) const;
    bool IsEmpty() const { return m_markedCount == 0; }
    bool operator==(const CurveCells& other) const;
    bool operator!=(const CurveCells& other) const { return !(*this == other); }

private:
    void MarkColumn(int column, double top, double bottom);
    void BuildSums() const;

    QRectF m_area;
    double m_cell = 0.0;
    int m_columns = 0;
    int m_rows = 0;
    int m_markedCount = 0;
    std::vector<unsigned char> m_marked;
    // Cells marked above and left of each grid corner, built when first read.
    mutable std::vector<int> m_sums;
};

// The top-left for a box of that rectangle that keeps inside the area, clear of every covering
// rectangle (one that only touches it, or overlaps it by no more than half a pixel, counts as
// clear) and of every point, over as little of the curves as it can: the box's own place when it
// already is clear and over no curve, else the nearest of the places right beside a rectangle (on
// either side, above or below, or at a corner), at the area's edges or across the area, each
// kept inside the area, that hides the least of the curves. A box clear of the others and of the
// points leaves a place over a curve only for one over none, or over clearly less of them. On a
// graph with no clear place, the place under the fewest covering rectangles that hides the
// fewest points and the least of itself under them (a box wholly under another is lost to the
// user), the nearest of those; a box larger than the area keeps its place, and so does
// one on a graph of more than 48 rectangles and points together.
QPointF ClearPlace(const QRectF& box, const QRectF& area, const QVector<QRectF>& covering,
                   const QVector<QRectF>& points = {}, const CurveCells& curves = {});

// One of the things laid over the plot: where it stands, where it may stand (the plot, less the
// room its own controls take beside it), and whether it keeps off the curves (the live-scan
// inset stands where the page or the user put it, over whatever curve lies there).
struct Piece {
    QRectF rect;
    QRectF room;
    bool keepsOffCurves = true;
};

// The top-left of each piece, in order: clear of the points and of the pieces before it as they
// are laid, and over as little of the curves as each can be, as ClearPlace lays one; a piece
// already clear and over no curve keeps its place, and every piece does on a graph of more than
// 48 pieces and points together.
QVector<QPointF> Arrange(const QVector<Piece>& pieces, const QVector<QRectF>& points,
                         const CurveCells& curves = {});

// Asks the graph whose plot area it is to lay out again what lies over its plot.
void KeepReadablesInSight(ZPlotArea* plotArea);

} // namespace SpecBoxPlacement
