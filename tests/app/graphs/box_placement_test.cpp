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

} // namespace
