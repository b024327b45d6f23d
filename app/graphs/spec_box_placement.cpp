// The nearest clear place for each thing laid over a spectrum graph's plot, over as little of the
// curves as it can be.
#include "app/graphs/spec_box_placement.h"

#include "app/graphs/spectrometer_plot_area.h"

#include <algorithm>
#include <cmath>

namespace SpecBoxPlacement {

namespace {

// Room left between a box and the inset it keeps clear of.
constexpr double kClearGap = 4.0;
// How many of a piece's clear places the search tries, best first, and how many places it
// tries in all before it takes the best layout the pieces' nearest places give.
constexpr int kPlacesTriedPerPiece = 8;
constexpr int kPlacesTriedInAll = 200;
// The most boxes, and rectangles to keep clear of, a search is made for: the search grows with
// the cube of their number, and a graph that crowded (a document of hundreds of notes) keeps
// each box where it is rather than stall the window.
constexpr int kMostSearched = 48;
// Places tried across the area besides those beside the rectangles, in each direction: a place
// clear of the curves may lie away from everything else.
constexpr int kAcrossSteps = 12;
// How many fewer cells of curve a place must hide before a box clear of everything else leaves
// its own place for it, when neither is clear of the curves: a curve that trembles from scan to
// scan does not send the box to and fro.
constexpr int kCurveCellsSpared = 2;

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

// How much of the box the covering rectangles lie over, in whole square pixels, each taken in by
// the half pixel that hides nothing: where a box cannot be clear, a sliver of it under another
// leaves it readable, and a box wholly under another is lost to the user.
int CoveredArea(const QRectF& box, const QVector<QRectF>& covering)
{
    double area = 0.0;
    for (const QRectF& rect : covering) {
        const QRectF over = rect.adjusted(0.5, 0.5, -0.5, -0.5).intersected(box);
        if (over.isValid())
            area += over.width() * over.height();
    }
    return int(std::lround(area));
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

// The area with the half pixel a box may stand over its edge.
QRectF Room(const QRectF& area)
{
    return area.adjusted(-0.5, -0.5, 0.5, 0.5);
}

// The curves the piece keeps off: none for one that stands over them.
const CurveCells& CurvesKeptOffBy(const Piece& piece, const CurveCells& curves)
{
    static const CurveCells none;
    return piece.keepsOffCurves ? curves : none;
}

// A piece inside its room, or one too large for it, which keeps its place.
bool FitsRoom(const Piece& piece)
{
    return Room(piece.room).contains(piece.rect) || piece.rect.width() > piece.room.width() ||
           piece.rect.height() > piece.room.height();
}

// What a place costs, compared in order: the covering rectangles over it, the points it hides,
// how much of it they cover, the cells of curve it hides, the rectangles it comes closer to than
// the gap, its distance from where the box is.
struct PlaceCost {
    int covered = 0;
    int hidden = 0;
    int coveredArea = 0;
    int curve = 0;
    int crowded = 0;
    double distance = 0.0;
    bool operator<(const PlaceCost& other) const
    {
        if (covered != other.covered)
            return covered < other.covered;
        if (hidden != other.hidden)
            return hidden < other.hidden;
        if (coveredArea != other.coveredArea)
            return coveredArea < other.coveredArea;
        if (curve != other.curve)
            return curve < other.curve;
        if (crowded != other.crowded)
            return crowded < other.crowded;
        return distance < other.distance;
    }
    // Clear of the other boxes and of the points, whatever curve it hides.
    bool IsClear() const { return covered == 0 && hidden == 0; }
};

// Whether a box clear of everything else, hiding `own` cells of curve where it stands, stays
// there when the best place it could go to hides `best`: it moves for a place clear of the
// curves, or for one that spares it a few cells.
bool StaysOverCurve(int own, int best)
{
    return own == 0 || (best > 0 && best + kCurveCellsSpared >= own);
}

// Where a box may go, each with what it costs there.
struct PlaceChoice {
    QPointF place;
    PlaceCost cost;
};

// Where a box can stand beside a rectangle: with the gap to spare or touching it, on either side,
// above or below. Every left edge taken with every top edge, the area's own edges and steps
// across the area, so that a crowded graph's best place, wherever it lies, is among them; the
// box's own place first. Only places wholly inside the area.
QVector<PlaceChoice> PlaceChoices(const QRectF& box, const QRectF& area,
                                  const QVector<QRectF>& covering, const QVector<QRectF>& points,
                                  const CurveCells& curves)
{
    const QSizeF size = box.size();
    QVector<double> xs{box.left(), area.left(), area.right() - size.width()};
    QVector<double> ys{box.top(), area.top(), area.bottom() - size.height()};
    // Where the curves leave room, it may be away from every rectangle: right above or below a
    // curve that runs under the box, beside one that runs across it, or somewhere across the
    // area.
    if (!curves.IsEmpty()) {
        for (const auto& run : curves.RunsAcross(box.left(), box.right(), true))
            ys << run.first - size.height() - kClearGap << run.second + kClearGap;
        for (const auto& run : curves.RunsAcross(box.top(), box.bottom(), false))
            xs << run.first - size.width() - kClearGap << run.second + kClearGap;
        for (int step = 1; step < kAcrossSteps; ++step) {
            xs << area.left() + (area.width() - size.width()) * step / kAcrossSteps;
            ys << area.top() + (area.height() - size.height()) * step / kAcrossSteps;
        }
    }
    for (const QVector<QRectF>* rects : {&covering, &points}) {
        for (const QRectF& rect : *rects) {
            for (const double gap : {kClearGap, 0.0}) {
                xs << rect.left() - size.width() - gap << rect.right() + gap;
                ys << rect.top() - size.height() - gap << rect.bottom() + gap;
            }
        }
    }
    const QVector<QRectF> all = covering + points;
    const QRectF room = Room(area);
    QVector<PlaceChoice> choices;
    for (const double x : xs) {
        for (const double y : ys) {
            const QPointF place = InsideArea(QPointF(x, y), size, area);
            const QRectF shown(place, size);
            if (!room.contains(shown))
                continue;
            const double spare = 0.99 * kClearGap;
            choices.append({place,
                            {CoveredCount(shown, covering), HiddenCount(shown, points),
                             CoveredArea(shown, covering), curves.CoveredBy(shown),
                             HiddenCount(shown.adjusted(-spare, -spare, spare, spare), all),
                             std::hypot(place.x() - box.left(), place.y() - box.top())}});
        }
    }
    return choices;
}

// What a whole layout costs, compared in order: the pieces that lie over another, the points
// the pieces hide, how much of the pieces others cover, the cells of curve they hide, how far
// they moved.
struct LayoutCost {
    int covered = 0;
    int hidden = 0;
    int coveredArea = 0;
    int curve = 0;
    double moved = 0.0;
    bool operator<(const LayoutCost& other) const
    {
        if (covered != other.covered)
            return covered < other.covered;
        if (hidden != other.hidden)
            return hidden < other.hidden;
        if (coveredArea != other.coveredArea)
            return coveredArea < other.coveredArea;
        if (curve != other.curve)
            return curve < other.curve;
        return moved < other.moved;
    }
};

LayoutCost LayoutCostOf(const QVector<Piece>& pieces, const QVector<QPointF>& places,
                        const QVector<QRectF>& points, const CurveCells& curves)
{
    LayoutCost cost;
    QVector<QRectF> laid;
    for (int i = 0; i < pieces.size(); ++i) {
        const QRectF rect(places.at(i), pieces.at(i).rect.size());
        cost.covered += CoveredCount(rect, laid);
        cost.hidden += HiddenCount(rect, points);
        cost.coveredArea += CoveredArea(rect, laid);
        cost.curve += CurvesKeptOffBy(pieces.at(i), curves).CoveredBy(rect);
        cost.moved += std::hypot(places.at(i).x() - pieces.at(i).rect.left(),
                                 places.at(i).y() - pieces.at(i).rect.top());
        laid.append(rect);
    }
    return cost;
}

// Whether each piece lies inside its room (or is too large for it), none over one before it and
// none over a point.
bool IsClearLayout(const QVector<Piece>& pieces, const QVector<QRectF>& points)
{
    QVector<QRectF> laid;
    for (const Piece& piece : pieces) {
        if (!FitsRoom(piece) || CoveredCount(piece.rect, laid) != 0 ||
            HiddenCount(piece.rect, points) != 0)
            return false;
        laid.append(piece.rect);
    }
    return true;
}

// The pieces from the index on, each at its nearest place clear of those laid before it.
QVector<QPointF> LayNearest(const QVector<Piece>& pieces, int from, QVector<QRectF> laid,
                            const QVector<QRectF>& points, const CurveCells& curves)
{
    QVector<QPointF> places;
    for (int i = from; i < pieces.size(); ++i) {
        const QPointF place = ClearPlace(pieces.at(i).rect, pieces.at(i).room, laid, points,
                                         CurvesKeptOffBy(pieces.at(i), curves));
        places.append(place);
        laid.append(QRectF(place, pieces.at(i).rect.size()));
    }
    return places;
}

// How many of the area's edges a box at the place stands on.
int EdgesTouched(const QPointF& place, const QSizeF& size, const QRectF& area)
{
    const auto on = [](double a, double b) { return std::abs(a - b) <= 0.5; };
    return int(on(place.x(), area.left())) + int(on(place.x() + size.width(), area.right())) +
           int(on(place.y(), area.top())) + int(on(place.y() + size.height(), area.bottom()));
}

// A layout in which every piece is clear: each piece tries its clear places in order (those that
// hide the least of the curves first, its own place first among them), and a piece that finds
// none sends the one before it to its next place. The places are tried nearest first, or, on a
// plot with little room, those in the plot's corners and along its edges first, which leave the
// others the most room together. False when none was found within the tries.
class ClearLayoutSearch {
public:
    enum class Order { Nearest, CornersFirst };

    ClearLayoutSearch(const QVector<Piece>& pieces, const QVector<QRectF>& points,
                      const CurveCells& curves, Order order)
        : m_pieces(pieces), m_points(points), m_curves(curves), m_order(order)
    {
    }

    bool Find(QVector<QPointF>& places)
    {
        m_places.clear();
        m_laid.clear();
        m_tries = 0;
        if (!Lay(0))
            return false;
        places = m_places;
        return true;
    }

private:
    bool Lay(int index)
    {
        if (index == m_pieces.size())
            return true;
        const Piece& piece = m_pieces.at(index);
        QVector<PlaceChoice> choices;
        if (piece.rect.width() > piece.room.width() || piece.rect.height() > piece.room.height())
            choices.append({piece.rect.topLeft(), {}});
        else
            choices = PlaceChoices(piece.rect, piece.room, m_laid, m_points,
                                   CurvesKeptOffBy(piece, m_curves));
        choices.erase(
            std::remove_if(choices.begin(), choices.end(),
                           [](const PlaceChoice& choice) { return !choice.cost.IsClear(); }),
            choices.end());
        // The places over the least of the curves first; the piece's own place counts as one of
        // them where it would not move for the others.
        int fewest = -1;
        for (const PlaceChoice& choice : qAsConst(choices))
            fewest = fewest < 0 ? choice.cost.curve : std::min(fewest, choice.cost.curve);
        for (PlaceChoice& choice : choices)
            if (choice.cost.distance == 0.0 && StaysOverCurve(choice.cost.curve, fewest))
                choice.cost.curve = fewest;
        // A piece already clear stays first; then the places with the most room around them,
        // the nearest of those.
        const QSizeF size = piece.rect.size();
        std::stable_sort(choices.begin(), choices.end(),
                         [&](const PlaceChoice& a, const PlaceChoice& b) {
                             if (a.cost.curve != b.cost.curve)
                                 return a.cost.curve < b.cost.curve;
                             const bool aStays = a.cost.distance == 0.0;
                             const bool bStays = b.cost.distance == 0.0;
                             if (aStays != bStays)
                                 return aStays;
                             if (m_order == Order::CornersFirst) {
                                 const int aEdges = EdgesTouched(a.place, size, piece.room);
                                 const int bEdges = EdgesTouched(b.place, size, piece.room);
                                 if (aEdges != bEdges)
                                     return aEdges > bEdges;
                             }
                             return a.cost < b.cost;
                         });
        int tried = 0;
        QPointF last;
        for (const PlaceChoice& choice : qAsConst(choices)) {
            // The same place reached from two edges is tried once.
            if (tried > 0 && choice.place == last)
                continue;
            if (tried++ == kPlacesTriedPerPiece || m_tries++ == kPlacesTriedInAll)
                return false;
            last = choice.place;
            m_places.append(choice.place);
            m_laid.append(QRectF(choice.place, piece.rect.size()));
            if (Lay(index + 1))
                return true;
            m_places.removeLast();
            m_laid.removeLast();
        }
        return false;
    }

    const QVector<Piece>& m_pieces;
    const QVector<QRectF>& m_points;
    const CurveCells& m_curves;
    const Order m_order;
    QVector<QPointF> m_places;
    QVector<QRectF> m_laid;
    int m_tries = 0;
};

} // namespace

QPointF ClearPlace(const QRectF& box, const QRectF& area, const QVector<QRectF>& covering,
                   const QVector<QRectF>& points, const CurveCells& curves)
{
    const QRectF room = Room(area);
    const bool clear =
        room.contains(box) && CoveredCount(box, covering) == 0 && HiddenCount(box, points) == 0;
    const int ownCurve = clear ? curves.CoveredBy(box) : 0;
    if (clear && ownCurve == 0)
        return box.topLeft();
    if (covering.size() + points.size() > kMostSearched)
        return box.topLeft();
    // A box that does not fit the area keeps its place.
    QPointF best = box.topLeft();
    bool found = false;
    PlaceCost lowest;
    for (const PlaceChoice& choice : PlaceChoices(box, area, covering, points, curves)) {
        if (!found || choice.cost < lowest) {
            found = true;
            lowest = choice.cost;
            best = choice.place;
        }
    }
    if (clear && (!found || !lowest.IsClear() || StaysOverCurve(ownCurve, lowest.curve)))
        return box.topLeft();
    return best;
}

QVector<QPointF> Arrange(const QVector<Piece>& pieces, const QVector<QRectF>& points,
                         const CurveCells& curves)
{
    QVector<QPointF> places;
    for (const Piece& piece : pieces)
        places.append(piece.rect.topLeft());
    if (pieces.isEmpty() || pieces.size() + points.size() > kMostSearched)
        return places;
    const bool clear = IsClearLayout(pieces, points);
    if (clear && LayoutCostOf(pieces, places, points, curves).curve == 0)
        return places;
    for (const auto order :
         {ClearLayoutSearch::Order::Nearest, ClearLayoutSearch::Order::CornersFirst}) {
        QVector<QPointF> found;
        if (ClearLayoutSearch(pieces, points, curves, order).Find(found))
            return found;
    }
    // Clear as it stands, but over a curve with no clear layout over less of it: it stands.
    if (clear)
        return places;
    // No layout is clear: the first piece where it is, or in a corner of its room (a small plot
    // may leave room for the others only around an inset in a corner), the others each at its
    // nearest place; the layout that leaves the fewest pieces covered and points hidden.
    const Piece& first = pieces.first();
    const QSizeF size = first.rect.size();
    const QRectF& room = first.room;
    const double right = room.right() - size.width();
    const double bottom = room.bottom() - size.height();
    QVector<QPointF> firstPlaces{
        ClearPlace(first.rect, room, {}, points, CurvesKeptOffBy(first, curves))};
    for (const QPointF& corner : {room.topLeft(), QPointF(right, room.top()),
                                  QPointF(room.left(), bottom), QPointF(right, bottom)})
        firstPlaces.append(InsideArea(corner, size, room));
    QVector<QPointF> best;
    LayoutCost lowest;
    for (const QPointF& firstPlace : firstPlaces) {
        QVector<QPointF> laidOut{firstPlace};
        laidOut += LayNearest(pieces, 1, {QRectF(firstPlace, size)}, points, curves);
        const LayoutCost cost = LayoutCostOf(pieces, laidOut, points, curves);
        if (best.isEmpty() || cost < lowest) {
            best = laidOut;
            lowest = cost;
        }
    }
    return best;
}

CurveCells::CurveCells(const QRectF& area, double cell) : m_area(area), m_cell(cell)
{
    if (!(cell > 0.0) || !(area.width() > 0.0) || !(area.height() > 0.0))
        return;
    m_columns = int(std::ceil(area.width() / cell));
    m_rows = int(std::ceil(area.height() / cell));
    m_marked.assign(size_t(m_columns) * size_t(m_rows), 0);
}

void CurveCells::AddSegment(const QPointF& a, const QPointF& b)
{
    if (m_columns == 0 || !std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
        !std::isfinite(b.y()))
        return;
    // In cells from the area's top-left, left end first.
    double x0 = (a.x() - m_area.left()) / m_cell;
    double y0 = (a.y() - m_area.top()) / m_cell;
    double x1 = (b.x() - m_area.left()) / m_cell;
    double y1 = (b.y() - m_area.top()) / m_cell;
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (x1 < 0.0 || x0 >= m_columns)
        return;
    const int first = int(std::max(0.0, std::floor(x0)));
    const int last = int(std::min(double(m_columns - 1), std::floor(x1)));
    const double run = x1 - x0;
    for (int column = first; column <= last; ++column) {
        // The stretch of the line within the column, from where it enters to where it leaves.
        double from = y0;
        double to = y1;
        if (run > 0.0) {
            const double enter = std::max(x0, double(column));
            const double leave = std::min(x1, double(column + 1));
            from = y0 + (y1 - y0) * (enter - x0) / run;
            to = y0 + (y1 - y0) * (leave - x0) / run;
        }
        MarkColumn(column, std::min(from, to), std::max(from, to));
    }
}

void CurveCells::MarkColumn(int column, double top, double bottom)
{
    if (bottom < 0.0 || top >= m_rows)
        return;
    const int first = int(std::max(0.0, std::floor(top)));
    const int last = int(std::min(double(m_rows - 1), std::floor(bottom)));
    for (int row = first; row <= last; ++row) {
        unsigned char& cell = m_marked[size_t(row) * size_t(m_columns) + size_t(column)];
        if (cell)
            continue;
        cell = 1;
        ++m_markedCount;
        m_sums.clear();
    }
}

void CurveCells::BuildSums() const
{
    const size_t stride = size_t(m_columns) + 1;
    m_sums.assign(stride * (size_t(m_rows) + 1), 0);
    for (int row = 0; row < m_rows; ++row) {
        int along = 0;
        for (int column = 0; column < m_columns; ++column) {
            along += m_marked[size_t(row) * size_t(m_columns) + size_t(column)];
            m_sums[(size_t(row) + 1) * stride + size_t(column) + 1] =
                m_sums[size_t(row) * stride + size_t(column) + 1] + along;
        }
    }
}

int CurveCells::CoveredBy(const QRectF& box) const
{
    if (m_markedCount == 0)
        return 0;
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    if (inner.width() <= 0.0 || inner.height() <= 0.0)
        return 0;
    // A box whose edge lies on the border between two cells does not reach into the next.
    const auto firstCell = [this](double offset, int count) {
        return int(std::min(double(count), std::max(0.0, std::floor(offset / m_cell))));
    };
    const auto lastCell = [this](double offset, int count) {
        return int(std::min(double(count - 1), std::max(-1.0, std::ceil(offset / m_cell) - 1.0)));
    };
    const int left = firstCell(inner.left() - m_area.left(), m_columns);
    const int right = lastCell(inner.right() - m_area.left(), m_columns);
    const int top = firstCell(inner.top() - m_area.top(), m_rows);
    const int bottom = lastCell(inner.bottom() - m_area.top(), m_rows);
    if (left > right || top > bottom)
        return 0;
    if (m_sums.empty())
        BuildSums();
    const size_t stride = size_t(m_columns) + 1;
    const auto sum = [&](int row, int column) {
        return m_sums[size_t(row) * stride + size_t(column)];
    };
    return sum(bottom + 1, right + 1) - sum(top, right + 1) - sum(bottom + 1, left) +
           sum(top, left);
}

QVector<QPair<double, double>> CurveCells::RunsAcross(double from, double to, bool columns) const
{
    QVector<QPair<double, double>> runs;
    if (m_markedCount == 0)
        return runs;
    // The cells of the span, and the cells along the other way.
    const double start = columns ? m_area.left() : m_area.top();
    const int count = columns ? m_columns : m_rows;
    const int along = columns ? m_rows : m_columns;
    const double origin = columns ? m_area.top() : m_area.left();
    const int first =
        int(std::min(double(count), std::max(0.0, std::floor((from - start) / m_cell))));
    const int last =
        int(std::min(double(count - 1), std::max(-1.0, std::ceil((to - start) / m_cell) - 1.0)));
    if (first > last)
        return runs;
    int runStart = -1;
    for (int cell = 0; cell <= along; ++cell) {
        bool marked = false;
        for (int across = first; cell < along && across <= last && !marked; ++across) {
            const int row = columns ? cell : across;
            const int column = columns ? across : cell;
            marked = m_marked[size_t(row) * size_t(m_columns) + size_t(column)] != 0;
        }
        if (marked && runStart < 0)
            runStart = cell;
        if (!marked && runStart >= 0) {
            runs.append({origin + runStart * m_cell, origin + cell * m_cell});
            runStart = -1;
        }
    }
    return runs;
}

bool CurveCells::operator==(const CurveCells& other) const
{
    return m_area == other.m_area && m_cell == other.m_cell && m_marked == other.m_marked;
}

void KeepReadablesInSight(ZPlotArea* plotArea)
{
    auto* spectrum = dynamic_cast<SpectrometerPlotArea*>(plotArea);
    if (ISpectrometerPlotAreaHost* host = spectrum ? spectrum->GetHost() : nullptr)
        host->KeepReadablesInSight();
}

} // namespace SpecBoxPlacement
