// Where a box goes when it would open under the live-scan inset or over the standards' points: the
// nearest clear place beside them inside the graph's data area, or its own place when it is clear;
// on a graph too crowded for any clear place, the place that hides the fewest points. Off the
// curves drawn as well, as far as the plot has room.
#include "app/graphs/spec_box_placement.h"

#include <QLineF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using SpecBoxPlacement::CurveCells;

// The cells of 8 pixels of a 400 x 200 plot that a curve passes through, counted under a box.
TEST(CurveCells, ABoxCountsTheCellsOfTheCurvesUnderIt)
{
    const QRectF plot(0, 0, 400, 200);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        QVector<QLineF> curve;
        QRectF box;
        int covered;
    } cases[] = {
        // A flat line at y 100 lies in the cells of row 12, 50 of them across the plot.
        {"over a flat line", {QLineF(0, 100, 400, 100)}, QRectF(0, 90, 80, 20), 10},
        {"above it, touching its cells", {QLineF(0, 100, 400, 100)}, QRectF(0, 0, 80, 96), 0},
        {"half a pixel into its cells", {QLineF(0, 100, 400, 100)}, QRectF(0, 0, 80, 96.5), 0},
        {"a pixel into its cells", {QLineF(0, 100, 400, 100)}, QRectF(0, 0, 80, 97), 10},
        // A steep step crosses every row of its column.
        {"over a steep step", {QLineF(100, 0, 104, 200)}, QRectF(96, 0, 16, 200), 25},
        {"beside the step", {QLineF(100, 0, 104, 200)}, QRectF(112, 0, 40, 200), 0},
        // A stretch between two points far apart marks the cells between them too.
        {"between two far points", {QLineF(0, 0, 400, 200)}, QRectF(190, 90, 20, 20), 6},
        {"a line that leaves the plot",
         {QLineF(300, 100, 700, 100), QLineF(-300, 20, -10, 20)},
         QRectF(0, 0, 400, 200),
         13},
        {"an unusable point",
         {QLineF(nan, 100, 400, 100), QLineF(0, nan, 40, 40)},
         QRectF(0, 0, 400, 200),
         0},
        {"a box off the plot", {QLineF(0, 100, 400, 100)}, QRectF(-90, 90, 80, 20), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurveCells cells(plot, 8);
        for (const QLineF& line : c.curve)
            cells.AddSegment(line.p1(), line.p2());
        EXPECT_EQ(cells.CoveredBy(c.box), c.covered);
    }
}

// The same curves give the same cells, whatever order they were drawn in; a changed curve others.
TEST(CurveCells, AreTheSameForTheSameCurves)
{
    const QRectF plot(0, 0, 400, 200);
    CurveCells one(plot, 8);
    CurveCells two(plot, 8);
    one.AddSegment(QPointF(0, 50), QPointF(200, 150));
    one.AddSegment(QPointF(200, 150), QPointF(400, 20));
    two.AddSegment(QPointF(400, 20), QPointF(200, 150));
    two.AddSegment(QPointF(200, 150), QPointF(0, 50));
    EXPECT_TRUE(one == two);
    two.AddSegment(QPointF(0, 190), QPointF(10, 190));
    EXPECT_FALSE(one == two);
    EXPECT_FALSE(CurveCells() == one);
}

// A read-out over the plateau of a Time run that steps down goes to the nearest place off the
// curve; one already off it stays; on a plot striped with curves where every place hides some, a
// box goes where it hides the fewest, and stays where it hides hardly more than there.
TEST(BoxPlacement, ABoxGoesWhereItHidesTheLeastOfTheCurves)
{
    const QRectF area(0, 0, 600, 400);
    const QVector<QLineF> stepping{QLineF(0, 60, 240, 60), QLineF(240, 60, 260, 320),
                                   QLineF(260, 320, 600, 320)};
    QVector<QLineF> striped;
    for (int y = 40; y < 400; y += 40)
        striped.append(QLineF(0, y, 600, y));
    QVector<QLineF> stripedWithBlip = striped;
    stripedWithBlip.append(QLineF(100, 60, 100, 60));
    const struct {
        const char* name;
        QVector<QLineF> curve;
        QRectF box;
        QPointF place;
    } cases[] = {
        // Right below the plateau's cells (56 to 64), with the gap to spare.
        {"over the plateau", stepping, QRectF(10, 20, 160, 80), QPointF(10, 68)},
        {"off the curve already", stepping, QRectF(300, 100, 160, 80), QPointF(300, 100)},
        // The box over three stripes goes where it hides two, the nearest such place: the box is
        // as wide as 20 cells there, as where it stands.
        {"over three stripes", striped, QRectF(16, 30, 160, 100), QPointF(16, 16)},
        {"over two stripes", striped, QRectF(16, 16, 160, 100), QPointF(16, 16)},
        // A cell more than the best place is not worth the move: a trembling curve does not send
        // the box to and fro.
        {"over two stripes and a blip", stripedWithBlip, QRectF(16, 16, 160, 100), QPointF(16, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurveCells cells(area, 8);
        for (const QLineF& line : c.curve)
            cells.AddSegment(line.p1(), line.p2());
        const QPointF place = SpecBoxPlacement::ClearPlace(c.box, area, {}, {}, cells);
        EXPECT_DOUBLE_EQ(place.x(), c.place.x());
        EXPECT_DOUBLE_EQ(place.y(), c.place.y());
    }
}

TEST(BoxPlacement, ABoxUnderTheInsetGoesToTheNearestClearPlaceBesideIt)
{
    const QRectF area(0, 0, 600, 400);
    const QVector<QRectF> inset{QRectF(360, 80, 180, 120)};
    const struct {
        const char* name;
        QRectF box;
        QPointF place;
    } cases[] = {
        {"clear already", QRectF(20, 20, 100, 60), QPointF(20, 20)},
        {"over its left edge: left of it", QRectF(300, 100, 100, 60), QPointF(256, 100)},
        {"over its bottom edge: below it", QRectF(400, 180, 100, 60), QPointF(400, 204)},
        {"over its top edge: above it", QRectF(400, 40, 100, 60), QPointF(400, 16)},
        // Above would leave the area; left of it is nearer than below.
        {"in its top left corner", QRectF(350, 70, 100, 90), QPointF(256, 70)},
        // Nothing beside the inset is clear for a box as wide as the area.
        {"wider than the room", QRectF(0, 100, 600, 300), QPointF(0, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF place = SpecBoxPlacement::ClearPlace(c.box, area, inset);
        EXPECT_DOUBLE_EQ(place.x(), c.place.x());
        EXPECT_DOUBLE_EQ(place.y(), c.place.y());
    }
}

// A box larger than the room between the points: every place hides the point in the middle,
// and the box goes to the nearest place that hides no other, never under the inset.
TEST(BoxPlacement, WhereNoPlaceIsClearTheBoxHidesTheFewestPoints)
{
    const QRectF area(0, 0, 300, 200);
    const auto point = [](double x, double y) { return QRectF(x - 3, y - 3, 6, 6); };
    // The middle one lies under any 200 x 120 box in the area; the others in three corners.
    const QVector<QRectF> points{point(150, 100), point(13, 13), point(287, 13), point(13, 187)};
    const struct {
        const char* name;
        QRectF box;
        QVector<QRectF> insets;
        QPointF place;
    } cases[] = {
        // Over the middle one and the top-left one: down past the top-left one.
        {"over two points", QRectF(0, 4, 200, 120), {}, QPointF(0, 20)},
        // Already hiding only the one every place hides.
        {"over the one it cannot leave", QRectF(40, 40, 200, 120), {}, QPointF(40, 40)},
        // The nearest such place would reach under the inset: the next nearest.
        {"not under the inset", QRectF(0, 4, 200, 120), {QRectF(0, 130, 40, 10)}, QPointF(20, 4)},
        // No place is clear of an inset across the area: one under it that hides the fewest.
        {"no place beside the inset",
         QRectF(0, 4, 200, 120),
         {QRectF(0, 90, 300, 20)},
         QPointF(0, 20)},
        // Only the top of the area is beside the inset, by half a pixel short: as good as clear.
        {"half a pixel over the inset",
         QRectF(0, 30, 200, 140),
         {QRectF(0, 139.5, 300, 60.5)},
         QPointF(20, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF place = SpecBoxPlacement::ClearPlace(c.box, area, c.insets, points);
        EXPECT_DOUBLE_EQ(place.x(), c.place.x());
        EXPECT_DOUBLE_EQ(place.y(), c.place.y());
    }
}

// Everything laid over a plot at once: the inset first, then the boxes, each inside its room,
// none over another or a point.
class BoxArrangement : public ::testing::Test {
protected:
    static ::testing::AssertionResult Clear(const QVector<SpecBoxPlacement::Piece>& pieces,
                                            const QVector<QPointF>& places,
                                            const QVector<QRectF>& points)
    {
        if (places.size() != pieces.size())
            return ::testing::AssertionFailure() << places.size() << " places";
        QVector<QRectF> laid;
        for (int i = 0; i < pieces.size(); ++i) {
            const QRectF rect(places[i], pieces[i].rect.size());
            if (!pieces[i].room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
                return ::testing::AssertionFailure() << "piece " << i << " leaves its room";
            for (int j = 0; j < laid.size(); ++j)
                if (laid[j].adjusted(0.5, 0.5, -0.5, -0.5).intersects(rect))
                    return ::testing::AssertionFailure() << "piece " << i << " over piece " << j;
            for (const QRectF& point : points)
                if (point.intersects(rect))
                    return ::testing::AssertionFailure()
                           << "piece " << i << " over the point at " << point.center().x() << ","
                           << point.center().y();
            laid.append(rect);
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(BoxArrangement, WhatAlreadyLiesClearStaysWhereItIs)
{
    const QRectF plot(0, 0, 600, 400);
    const QVector<SpecBoxPlacement::Piece> pieces{{QRectF(360, 80, 180, 120), plot},
                                                  {QRectF(20, 20, 150, 100), plot},
                                                  {QRectF(200, 250, 120, 50), plot}};
    const QVector<QRectF> points{QRectF(100, 300, 10, 10)};
    const QVector<QPointF> places = SpecBoxPlacement::Arrange(pieces, points);
    ASSERT_EQ(places.size(), pieces.size());
    for (int i = 0; i < pieces.size(); ++i)
        EXPECT_EQ(places[i], pieces[i].rect.topLeft()) << i;
}

// A graph crowded with hundreds of notes (a document that holds them, opened) is not searched:
// the search grows with the cube of their number and would stall the window. Each keeps its
// place, and a new box its own.
TEST_F(BoxArrangement, AGraphOfHundredsOfBoxesIsNotSearched)
{
    const QRectF plot(0, 0, 600, 400);
    QVector<SpecBoxPlacement::Piece> pieces;
    QVector<QRectF> laid;
    for (int i = 0; i < 400; ++i) {
        const QRectF note(40 + (i % 7) * 3, 30 + (i % 5) * 2, 100, 49);
        pieces.append({note, plot});
        laid.append(note);
    }
    const QVector<QPointF> places = SpecBoxPlacement::Arrange(pieces, {});
    ASSERT_EQ(places.size(), pieces.size());
    for (int i = 0; i < pieces.size(); ++i)
        ASSERT_EQ(places[i], pieces[i].rect.topLeft()) << i;
    const QRectF another(45, 32, 100, 49);
    EXPECT_EQ(SpecBoxPlacement::ClearPlace(another, plot, laid), another.topLeft());
}

TEST_F(BoxArrangement, ABoxOverAnotherMovesAndTheOneBeforeItStays)
{
    const QRectF plot(0, 0, 600, 400);
    // A note opened over the fit's box, which lies beside the inset.
    const QVector<SpecBoxPlacement::Piece> pieces{{QRectF(360, 80, 180, 120), plot},
                                                  {QRectF(100, 80, 160, 140), plot},
                                                  {QRectF(150, 100, 150, 50), plot}};
    const QVector<QPointF> places = SpecBoxPlacement::Arrange(pieces, {});
    EXPECT_TRUE(Clear(pieces, places, {}));
    EXPECT_EQ(places[0], pieces[0].rect.topLeft());
    EXPECT_EQ(places[1], pieces[1].rect.topLeft());
}

// Concentration's plot at 800x600: the inset where the page puts it leaves no clear place for
// the fit's box beside it, and the box's nearest place beside a moved inset none for the note.
// The whole layout is searched: every piece clear, the standards at the bottom left in sight.
TEST_F(BoxArrangement, ASmallPlotIsSearchedForALayoutWhereEverythingLiesClear)
{
    const QRectF plot(0, 0, 292, 316);
    const QVector<SpecBoxPlacement::Piece> pieces{{QRectF(153.1, 68.7, 138.9, 105.5), plot},
                                                  {QRectF(76.9, 65.3, 168, 154.5), plot},
                                                  {QRectF(31.2, 6.5, 184.6, 53), plot}};
    const QVector<QRectF> points{QRectF(-1.7, 279.2, 15, 15), QRectF(4.2, 260.7, 15, 15),
                                 QRectF(10, 242.5, 15, 15), QRectF(15.9, 223.8, 15, 15),
                                 QRectF(8.6, 252.5, 12, 12)};
    EXPECT_FALSE(Clear(
        pieces, {pieces[0].rect.topLeft(), pieces[1].rect.topLeft(), pieces[2].rect.topLeft()},
        points));
    EXPECT_TRUE(Clear(pieces, SpecBoxPlacement::Arrange(pieces, points), points));
}

// A read-out's room leaves its delete control inside the plot: the box keeps within the room,
// not the plot.
TEST_F(BoxArrangement, EachPieceKeepsWithinItsOwnRoom)
{
    const QRectF plot(0, 0, 400, 300);
    const QRectF readOutRoom = plot.adjusted(0, 20, -30, 0);
    const QVector<SpecBoxPlacement::Piece> pieces{{QRectF(250, 0, 150, 80), readOutRoom}};
    const QVector<QPointF> places = SpecBoxPlacement::Arrange(pieces, {});
    EXPECT_TRUE(Clear(pieces, places, {}));
    EXPECT_EQ(places[0], QPointF(220, 20));
}

// With no clear layout at all, the one that leaves the fewest pieces covered: two boxes too
// large for the plot side by side lie over each other, the small one lies clear of both.
TEST_F(BoxArrangement, WithoutAClearLayoutTheFewestPiecesAreCovered)
{
    const QRectF plot(0, 0, 300, 200);
    const QVector<SpecBoxPlacement::Piece> pieces{{QRectF(0, 0, 200, 120), plot},
                                                  {QRectF(50, 30, 200, 120), plot},
                                                  {QRectF(120, 10, 80, 50), plot}};
    const QVector<QPointF> places = SpecBoxPlacement::Arrange(pieces, {});
    ASSERT_EQ(places.size(), 3);
    int covered = 0;
    for (int i = 0; i < 3; ++i) {
        const QRectF rect(places[i], pieces[i].rect.size());
        EXPECT_TRUE(plot.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect)) << i;
        for (int j = 0; j < i; ++j)
            covered += QRectF(places[j], pieces[j].rect.size())
                           .adjusted(0.5, 0.5, -0.5, -0.5)
                           .intersects(rect);
    }
    EXPECT_EQ(covered, 1);
}

// With no clear layout, a box that must lie under another shows the most of itself it can: a
// note too wide for the strip the fit's box leaves free stood wholly under that box (a window
// made smaller); the layout leaves only a sliver of it covered.
TEST_F(BoxArrangement, WithoutAClearLayoutNoBoxIsLeftWhollyUnderAnother)
{
    const QRectF plot(0, 0, 300, 200);
    const QVector<SpecBoxPlacement::Piece> pieces{{QRectF(0, 0, 250, 200), plot},
                                                  {QRectF(10, 10, 60, 30), plot}};
    const QVector<QPointF> places = SpecBoxPlacement::Arrange(pieces, {});
    ASSERT_EQ(places.size(), 2);
    const QRectF note(places[1], pieces[1].rect.size());
    EXPECT_TRUE(plot.adjusted(-0.5, -0.5, 0.5, 0.5).contains(note));
    const QRectF under = QRectF(places[0], pieces[0].rect.size()).intersected(note);
    EXPECT_LE(under.width() * under.height(), 0.25 * note.width() * note.height())
        << "the note at " << note.x() << "," << note.y() << ", the fit's box at " << places[0].x()
        << "," << places[0].y();
}

// Time's plot after Stop: the inset stands where it is, over the run's low values, and the read-
// out over the plateau leaves it for a place clear of the inset, the note and the curve; the
// note, off the curve, stays.
TEST_F(BoxArrangement, TheBoxesLeaveTheCurvesTheInsetStands)
{
    const QRectF plot(0, 0, 600, 400);
    CurveCells curve(plot, 8);
    curve.AddSegment(QPointF(0, 60), QPointF(240, 60));
    curve.AddSegment(QPointF(240, 60), QPointF(260, 320));
    curve.AddSegment(QPointF(260, 320), QPointF(600, 320));
    const QVector<SpecBoxPlacement::Piece> pieces{{QRectF(400, 250, 180, 120), plot, false},
                                                  {QRectF(10, 20, 160, 80), plot},
                                                  {QRectF(300, 100, 150, 50), plot}};
    const QVector<QPointF> places = SpecBoxPlacement::Arrange(pieces, {}, curve);
    EXPECT_TRUE(Clear(pieces, places, {}));
    EXPECT_EQ(places[0], pieces[0].rect.topLeft());
    EXPECT_EQ(curve.CoveredBy(QRectF(places[1], pieces[1].rect.size())), 0);
    EXPECT_EQ(places[2], pieces[2].rect.topLeft());
    // Laid out again, nothing moves.
    QVector<SpecBoxPlacement::Piece> laid = pieces;
    for (int i = 0; i < laid.size(); ++i)
        laid[i].rect.moveTopLeft(places[i]);
    EXPECT_EQ(SpecBoxPlacement::Arrange(laid, {}, curve), places);
}

} // namespace
