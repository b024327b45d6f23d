// Where a box goes when it would open under the live-scan inset: the nearest clear place beside
// the inset inside the graph's data area, or its own place when it is clear or nothing is.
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

} // namespace
