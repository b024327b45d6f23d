// Where a box goes when it would open under the live-scan inset or over the standards' points: the
// nearest clear place beside them inside the graph's data area, or its own place when it is clear;
// on a graph too crowded for any clear place, the place that hides the fewest points.
#include "app/graphs/spec_box_placement.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace
