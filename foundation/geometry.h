// Planar helpers of the graph layer: distances for hit-testing points, segments and boxes, and
// keeping a rectangle inside a bounding rectangle.
#pragma once

class QLineF;
class QPointF;
class QRectF;

double SquaredDistance(const QPointF& a, const QPointF& b);

// The point of the segment nearest to point. True when it lies strictly before the segment's end
// and not before its start; a degenerate segment answers its start and true.
bool ClosestPointOnSegment(const QPointF& point, const QLineF& segment, QPointF& closest);

double SquaredDistanceToSegment(const QPointF& point, const QLineF& segment);

// 0 inside the rectangle or on its border, else the squared distance to the nearest edge.
double SquaredDistanceToRect(const QRectF& rect, const QPointF& point);

// rect shrunk to at most the size of bounds, then moved inside it; the right and bottom edges
// win over the left and top ones.
QRectF ClampRectInto(const QRectF& rect, const QRectF& bounds);
