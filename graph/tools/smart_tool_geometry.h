// Plane arithmetic of the smart tools: where a segment crosses a rectangle's border (lines clip
// themselves with it), distances and wrapping a value back into a range.
#pragma once

class QPointF;
class QRectF;

// The crossing of the segment from-to with the rectangle's border nearest to from. False, with
// crossing untouched, when the segment meets no edge.
bool SegmentRectCrossing(const QPointF& from, const QPointF& to, const QRectF& rect,
                         QPointF& crossing);

double PointDistance(const QPointF& a, const QPointF& b);

// value brought into the range between a and b by whole steps of its width; the larger bound
// for an empty range.
double WrapIntoRange(double value, double a, double b);
