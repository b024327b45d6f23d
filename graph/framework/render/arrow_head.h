// The arrow head that markers, drop targets and tools draw: a seven-point polygon with its tip at
// the origin, pointing up, turned by an angle when drawn.
#pragma once

#include <QPolygonF>

class QColor;
class QPainter;
class QPointF;

class Tarn_ArrowHead {
public:
    Tarn_ArrowHead() = default;
    Tarn_ArrowHead(double barbHalfWidth, double length, double barbDepth, double shaftHalfWidth);
    Tarn_ArrowHead(const Tarn_ArrowHead&) = default;
    Tarn_ArrowHead& operator=(const Tarn_ArrowHead&) = default;
    virtual ~Tarn_ArrowHead() = default;

    // Tip, barb, shaft to its end and back on the other side.
    QPolygonF Polygon() const;
    // Outline in a cosmetic pen, filled with the odd-even rule, tip at position.
    void Paint(QPainter* painter, const QPointF& position, double angle, const QColor& outline,
               const QColor& fill) const;

    double barbHalfWidth = 4.0;
    double length = 19.0;
    double barbDepth = 7.0;
    double shaftHalfWidth = 2.0;
};
