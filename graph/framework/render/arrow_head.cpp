// The arrow head's shape and painting.
#include "graph/framework/render/arrow_head.h"

#include <QPainter>

// Builds a seven-point arrow from four measures and draws it with its tip on a given point. Paint
// moves and turns the painter, not the points, so Polygon always works in the arrow's own
// coordinates.
Tarn_ArrowHead::Tarn_ArrowHead(double barbHalfWidth, double length, double barbDepth,
                               double shaftHalfWidth)
    : barbHalfWidth(barbHalfWidth), length(length), barbDepth(barbDepth),
      shaftHalfWidth(shaftHalfWidth)
{
}

QPolygonF Tarn_ArrowHead::Polygon() const
{
    // With the default measures the barbs are at (4, 7) and (-4, 7), and the shaft runs from y 7
    // to 19, since length counts from the tip.
    return QPolygonF({QPointF(0.0, 0.0), QPointF(barbHalfWidth, barbDepth),
                      QPointF(shaftHalfWidth, barbDepth), QPointF(shaftHalfWidth, length),
                      QPointF(-shaftHalfWidth, length), QPointF(-shaftHalfWidth, barbDepth),
                      QPointF(-barbHalfWidth, barbDepth)});
}

void Tarn_ArrowHead::Paint(QPainter* painter, const QPointF& position, double angle,
                           const QColor& outline, const QColor& fill) const
{
    painter->save();
    painter->setPen(QPen(outline, 0.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    // Moving before turning makes the tip the pivot. The angle is in degrees, clockwise: 90 points
    // the arrow right.
    painter->translate(position);
    if (angle != 0.0)
        painter->rotate(angle);
    painter->drawPolygon(Polygon(), Qt::OddEvenFill);
    painter->restore();
}
