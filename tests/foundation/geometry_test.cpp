// Geometry helpers: nearest points on segments, distances to rectangles, clamping rectangles.
#include "foundation/geometry.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>

#include <gtest/gtest.h>

TEST(Geometry, ClosestPointOnSegment)
{
    struct Case {
        const char* what;
        QPointF point;
        QLineF segment;
        QPointF closest;
        bool within;
    };
    // Points are chosen so that their positions along the segment are exact in single
    // precision.
    const QLineF horizontal(0, 0, 10, 0);
    const Case cases[] = {
        {"abreast of a quarter", {2.5, 3}, horizontal, {2.5, 0}, true},
        {"abreast of the start", {0, -2}, horizontal, {0, 0}, true},
        {"before the start", {-5, 1}, horizontal, {0, 0}, false},
        {"beyond the end", {15, 1}, horizontal, {10, 0}, false},
        {"exactly abreast of the end", {10, 7}, horizontal, {10, 0}, false},
        {"degenerate segment", {3, 4}, QLineF(2, 2, 2, 2), {2, 2}, true},
        {"nearly degenerate segment", {3, 4}, QLineF(2, 2, 2, 2 + 1e-160), {2, 2}, true},
        {"sloped segment", {0, 2}, QLineF(0, 0, 2, 2), {1, 1}, true},
    };
    for (const Case& c : cases) {
        QPointF closest(-99, -99);
        EXPECT_EQ(ClosestPointOnSegment(c.point, c.segment, closest), c.within) << c.what;
        EXPECT_EQ(closest, c.closest) << c.what;
        EXPECT_DOUBLE_EQ(SquaredDistanceToSegment(c.point, c.segment),
                         SquaredDistance(c.point, c.closest))
            << c.what;
    }

    // The position along the segment is rounded to single precision.
    QPointF closest;
    EXPECT_TRUE(ClosestPointOnSegment(QPointF(1, 5), QLineF(0, 0, 3, 0), closest));
    EXPECT_EQ(closest.x(), 3.0 * static_cast<double>(static_cast<float>(1.0 / 3.0)));
    EXPECT_NE(closest.x(), 1.0);

    // A far point against a tiny segment stays finite and ends at an end point.
    EXPECT_FALSE(ClosestPointOnSegment(QPointF(1e300, 0), QLineF(0, 0, 1e-150, 0), closest));
    EXPECT_EQ(closest, QPointF(1e-150, 0));
}

TEST(Geometry, SquaredDistances)
{
    EXPECT_EQ(SquaredDistance(QPointF(1, 1), QPointF(4, 5)), 25.0);

    const QRectF rect(0, 0, 10, 5);
    struct Case {
        QPointF point;
        double squared;
    };
    // Positions along the edges are exact in single precision, so the distances are exact.
    const Case cases[] = {
        {{5, 2}, 0.0},     {{10, 5}, 0.0},   {{0, 3}, 0.0}, // inside and on the border
        {{5, -3}, 9.0},    {{13, 2.5}, 9.0}, {{5, 9}, 16.0},
        {{-2, 1.25}, 4.0}, {{13, 9}, 25.0}, // nearest to a corner
    };
    for (const Case& c : cases)
        EXPECT_EQ(SquaredDistanceToRect(rect, c.point), c.squared)
            << c.point.x() << ", " << c.point.y();
}

TEST(Geometry, ClampRectInto)
{
    const QRectF bounds(0, 0, 100, 100);
    struct Case {
        const char* what;
        QRectF rect;
        QRectF clamped;
    };
    const Case cases[] = {
        {"inside", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"too big across the bottom-right corner", {50, 50, 200, 300}, {0, 0, 100, 100}},
        {"left of bounds", {-10, 20, 30, 40}, {0, 20, 30, 40}},
        {"above bounds", {10, -20, 30, 40}, {10, 0, 30, 40}},
        {"right of bounds", {90, 20, 30, 40}, {70, 20, 30, 40}},
        {"below bounds", {10, 80, 30, 40}, {10, 60, 30, 40}},
        {"too wide from the left", {-50, 10, 300, 10}, {0, 10, 100, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampRectInto(c.rect, bounds), c.clamped) << c.what;

    // Taller than the bounds and starting above them: the bottom edge wins.
    EXPECT_EQ(ClampRectInto(QRectF(0, -10, 10, 300), QRectF(0, 0, 100, 50)), QRectF(0, 0, 10, 50));
}
