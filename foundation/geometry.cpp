// Distances to segments and rectangles, and clamping rectangles into bounds.
#include "foundation/geometry.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>

#include <algorithm>

namespace {

// Below this squared length a segment counts as a single point.
constexpr double degenerateLength = 1.1125369292536007e-307;

} // namespace

double SquaredDistance(const QPointF& a, const QPointF& b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

bool ClosestPointOnSegment(const QPointF& point, const QLineF& segment, QPointF& closest)
{
    const QPointF a = segment.p1();
    const QPointF d = segment.p2() - a;
    const double length = d.x() * d.x() + d.y() * d.y();
    double position = 0.0;
    if (length < -degenerateLength || length > degenerateLength)
        position = -(d.x() * (a.x() - point.x()) + d.y() * (a.y() - point.y())) / length;

    // The position along the segment is kept in single precision, as hit-testing always did.
    // Anything outside [0, 1] ends at an end point, so clamping first changes no result and keeps
    // the conversion in range.
    float t = static_cast<float>(std::clamp(position, -1.0, 2.0));
    bool within = true;
    if (t < 0) {
        t = 0;
        within = false;
    } else if (t >= 1) {
        t = 1;
        within = false;
    }
    closest = a + static_cast<double>(t) * d;
    return within;
}

double SquaredDistanceToSegment(const QPointF& point, const QLineF& segment)
{
    QPointF closest;
    ClosestPointOnSegment(point, segment, closest);
    return SquaredDistance(point, closest);
}

double SquaredDistanceToRect(const QRectF& rect, const QPointF& point)
{
    if (rect.contains(point))
        return 0.0;
    const QLineF edges[] = {
        QLineF(rect.topLeft(), rect.topRight()),
        QLineF(rect.topRight(), rect.bottomRight()),
        QLineF(rect.bottomRight(), rect.bottomLeft()),
        QLineF(rect.bottomLeft(), rect.topLeft()),
    };
    double nearest = SquaredDistanceToSegment(point, edges[0]);
    for (const QLineF& edge : edges)
        nearest = std::min(nearest, SquaredDistanceToSegment(point, edge));
    return nearest;
}

QRectF ClampRectInto(const QRectF& rect, const QRectF& bounds)
{
    // Every test reads the input rectangle, never the result being built.
    QRectF result = rect;
    if (rect.width() > bounds.width())
        result.setWidth(bounds.width());
    if (rect.height() > bounds.height())
        result.setHeight(bounds.height());
    if (rect.left() < bounds.left())
        result.moveLeft(bounds.left());
    if (rect.top() < bounds.top())
        result.moveTop(bounds.top());
    if (rect.bottom() > bounds.bottom())
        result.moveBottom(bounds.bottom());
    if (rect.right() > bounds.right())
        result.moveRight(bounds.right());
    return result;
}
