// The nearest clear place for each thing laid over a spectrum graph's plot.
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

// The area with the half pixel a box may stand over its edge.
QRectF Room(const QRectF& area)
{
    return area.adjusted(-0.5, -0.5, 0.5, 0.5);
}

// A piece inside its room, or one too large for it, which keeps its place.
bool FitsRoom(const Piece& piece)
{
    return Room(piece.room).contains(piece.rect) || piece.rect.width() > piece.room.width() ||
           piece.rect.height() > piece.room.height();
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
    bool IsClear() const { return covered == 0 && hidden == 0; }
};

// Where a box may go, each with what it costs there.
struct PlaceChoice {
    QPointF place;
    PlaceCost cost;
};

// Where a box can stand beside a rectangle: with the gap to spare or touching it, on either side,
// above or below. Every left edge taken with every top edge, and the area's own edges, so that a
// crowded graph's best place, wherever it lies, is among them; the box's own place first. Only
// places wholly inside the area.
QVector<PlaceChoice> PlaceChoices(const QRectF& box, const QRectF& area,
                                  const QVector<QRectF>& covering, const QVector<QRectF>& points)
{
    const QSizeF size = box.size();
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
                             HiddenCount(shown.adjusted(-spare, -spare, spare, spare), all),
                             std::hypot(place.x() - box.left(), place.y() - box.top())}});
        }
    }
    return choices;
}

// What a whole layout costs, compared in order: the pieces that lie over another, the points
// the pieces hide, how far they moved.
struct LayoutCost {
    int covered = 0;
    int hidden = 0;
    double moved = 0.0;
    bool operator<(const LayoutCost& other) const
    {
        if (covered != other.covered)
            return covered < other.covered;
        if (hidden != other.hidden)
            return hidden < other.hidden;
        return moved < other.moved;
    }
};

LayoutCost LayoutCostOf(const QVector<Piece>& pieces, const QVector<QPointF>& places,
                        const QVector<QRectF>& points)
{
    LayoutCost cost;
    QVector<QRectF> laid;
    for (int i = 0; i < pieces.size(); ++i) {
        const QRectF rect(places.at(i), pieces.at(i).rect.size());
        cost.covered += CoveredCount(rect, laid);
        cost.hidden += HiddenCount(rect, points);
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
                            const QVector<QRectF>& points)
{
    QVector<QPointF> places;
    for (int i = from; i < pieces.size(); ++i) {
        const QPointF place = ClearPlace(pieces.at(i).rect, pieces.at(i).room, laid, points);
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

// A layout in which every piece is clear: each piece tries its clear places in order (its own
// place first when it is clear), and a piece that finds none sends the one before it to its next
// place. The places are tried nearest first, or, on a plot with little room, those in the
// plot's corners and along its edges first, which leave the others the most room together.
// False when none was found within the tries.
class ClearLayoutSearch {
public:
    enum class Order { Nearest, CornersFirst };

    ClearLayoutSearch(const QVector<Piece>& pieces, const QVector<QRectF>& points, Order order)
        : m_pieces(pieces), m_points(points), m_order(order)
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
            choices = PlaceChoices(piece.rect, piece.room, m_laid, m_points);
        choices.erase(
            std::remove_if(choices.begin(), choices.end(),
                           [](const PlaceChoice& choice) { return !choice.cost.IsClear(); }),
            choices.end());
        // A piece already clear stays first; then the places with the most room around them,
        // the nearest of those.
        const QSizeF size = piece.rect.size();
        std::stable_sort(choices.begin(), choices.end(),
                         [&](const PlaceChoice& a, const PlaceChoice& b) {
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
    const Order m_order;
    QVector<QPointF> m_places;
    QVector<QRectF> m_laid;
    int m_tries = 0;
};

} // namespace

QPointF ClearPlace(const QRectF& box, const QRectF& area, const QVector<QRectF>& covering,
                   const QVector<QRectF>& points)
{
    const QRectF room = Room(area);
    if (room.contains(box) && CoveredCount(box, covering) == 0 && HiddenCount(box, points) == 0)
        return box.topLeft();
    // A box that does not fit the area keeps its place.
    QPointF best = box.topLeft();
    bool found = false;
    PlaceCost lowest;
    for (const PlaceChoice& choice : PlaceChoices(box, area, covering, points)) {
        if (!found || choice.cost < lowest) {
            found = true;
            lowest = choice.cost;
            best = choice.place;
        }
    }
    return best;
}

QVector<QPointF> Arrange(const QVector<Piece>& pieces, const QVector<QRectF>& points)
{
    QVector<QPointF> places;
    for (const Piece& piece : pieces)
        places.append(piece.rect.topLeft());
    if (pieces.isEmpty() || IsClearLayout(pieces, points))
        return places;
    for (const auto order :
         {ClearLayoutSearch::Order::Nearest, ClearLayoutSearch::Order::CornersFirst}) {
        if (ClearLayoutSearch(pieces, points, order).Find(places))
            return places;
    }
    // No layout is clear: the first piece where it is, or in a corner of its room (a small plot
    // may leave room for the others only around an inset in a corner), the others each at its
    // nearest place; the layout that leaves the fewest pieces covered and points hidden.
    const Piece& first = pieces.first();
    const QSizeF size = first.rect.size();
    const QRectF& room = first.room;
    const double right = room.right() - size.width();
    const double bottom = room.bottom() - size.height();
    QVector<QPointF> firstPlaces{ClearPlace(first.rect, room, {}, points)};
    for (const QPointF& corner : {room.topLeft(), QPointF(right, room.top()),
                                  QPointF(room.left(), bottom), QPointF(right, bottom)})
        firstPlaces.append(InsideArea(corner, size, room));
    QVector<QPointF> best;
    LayoutCost lowest;
    for (const QPointF& firstPlace : firstPlaces) {
        QVector<QPointF> laidOut{firstPlace};
        laidOut += LayNearest(pieces, 1, {QRectF(firstPlace, size)}, points);
        const LayoutCost cost = LayoutCostOf(pieces, laidOut, points);
        if (best.isEmpty() || cost < lowest) {
            best = laidOut;
            lowest = cost;
        }
    }
    return best;
}

void KeepReadablesInSight(ZPlotArea* plotArea)
{
    auto* spectrum = dynamic_cast<SpectrometerPlotArea*>(plotArea);
    if (ISpectrometerPlotAreaHost* host = spectrum ? spectrum->GetHost() : nullptr)
        host->KeepReadablesInSight();
}

} // namespace SpecBoxPlacement
