// Segment and rectangle crossings, distances and wrapping for the smart tools.
#include "graph/tools/smart_tool_geometry.h"

#include <QPointF>
#include <QRectF>

#include <cfloat>
#include <cmath>

namespace {

float Cross(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

// The crossing of two segments as parametric lines, in single precision as tools always clipped.
bool SegmentsCross(const QPointF& from, const QPointF& to, const QPointF& edgeStart,
                   const QPointF& edgeEnd, QPointF& crossing)
{
    const float rx = float(to.x() - from.x());
    const float ry = float(to.y() - from.y());
    const float sx = float(edgeEnd.x() - edgeStart.x());
    const float sy = float(edgeEnd.y() - edgeStart.y());
    const float denominator = Cross(rx, ry, sx, sy);
    // Parallel segments share no single point.
    if (denominator == 0.0f || !std::isfinite(denominator))
        return false;
    const float qx = float(edgeStart.x() - from.x());
    const float qy = float(edgeStart.y() - from.y());
    const float alongSegment = Cross(qx, qy, sx, sy) / denominator;
    const float alongEdge = Cross(qx, qy, rx, ry) / denominator;
    if (!(alongSegment >= 0.0f && alongSegment <= 1.0f && alongEdge >= 0.0f && alongEdge <= 1.0f))
        return false;
    crossing = QPointF(edgeStart.x() + double(alongEdge) * double(sx),
                       edgeStart.y() + double(alongEdge) * double(sy));
    return true;
}

} // namespace

bool SegmentRectCrossing(const QPointF& from, const QPointF& to, const QRectF& rect,
                         QPointF& crossing)
{
    enum { Left, Right, Top, Bottom, EdgeCount };
    const QPointF starts[EdgeCount] = {rect.topLeft(), rect.topRight(), rect.topRight(),
                                       rect.bottomRight()};
    const QPointF ends[EdgeCount] = {rect.bottomLeft(), rect.bottomRight(), rect.topLeft(),
                                     rect.bottomLeft()};
    QPointF points[EdgeCount];
    float distances[EdgeCount];
    for (int edge = 0; edge < EdgeCount; ++edge) {
        distances[edge] = FLT_MAX;
        if (SegmentsCross(from, to, starts[edge], ends[edge], points[edge]))
            distances[edge] = float(PointDistance(from, points[edge]));
    }
    // Equal distances (a corner) go to the left, right, bottom and top edge in that order.
    const int preference[EdgeCount] = {Left, Right, Bottom, Top};
    int best = -1;
    for (int edge : preference) {
        if (distances[edge] == FLT_MAX)
            continue;
        if (best < 0 || distances[edge] < distances[best])
            best = edge;
    }
    if (best < 0)
        return false;
    crossing = points[best];
    return true;
}

double PointDistance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double WrapIntoRange(double value, double a, double b)
{
    const double low = std::fmin(a, b);
    const double high = std::fmax(a, b);
    const double width = high - low;
    if (width == 0)
        return high;
    const double steps = std::floor((value - low) / width);
    // Values no step count can express (no number, or out of the integers' reach) stay put.
    if (!(std::fabs(steps) < 2147483647.0))
        return value;
    return value - low - int(steps) * width + low;
}
