// The single-value marker's painting: the line across the data area at the value, its arrow
// head, the soft band and the label.
#include "graph/framework/render/single_value_renderer.h"

#include "graph/framework/axis/linear_axis.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {

QColor WithAlpha(QColor colour, double opacity, int k)
{
    colour.setAlpha(std::clamp(int(opacity * k), 0, 255));
    return colour;
}

QPen MarkerPen(const QColor& colour)
{
    return QPen(colour, 0.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

void ZSingleValueRenderer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!Axis)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setBrush(Qt::NoBrush);
    painter->setFont(LabelFont);
    const QRectF widget = rect();
    const QRectF R = widget.adjusted(1.0, 1.0, -1.0, -1.0);
    const QPointF c = R.center();
    const QColor effective = GetEffectiveColor();
    const QColor line = WithAlpha(effective, Opacity, 200);
    const QColor bandEdge = WithAlpha(effective, Opacity, 8);
    const QColor bandCentre = WithAlpha(effective, Opacity, 128);
    const bool horizontal = Axis->IsHorizontal();
    const bool m = Axis->GetRightSide();
    const double barb = ArrowHead.barbHalfWidth;
    const double length = ArrowHead.length;

    if (Kind == SoftThreshold && ShowSoftBand) {
        QLinearGradient gradient(R.topLeft(), horizontal ? R.topRight() : R.bottomLeft());
        gradient.setColorAt(0.0, bandEdge);
        gradient.setColorAt(0.5, bandCentre);
        gradient.setColorAt(1.0, bandEdge);
        painter->fillRect(R, gradient);
    }

    QRectF label = LabelRect;
    QLineF marker;
    QPointF arrow;
    double angle = 0.0;
    if (horizontal) {
        double x = c.x();
        switch (Placement) {
        case 1:
            arrow = QPointF(x, m ? R.top() + length : R.bottom() - length);
            break;
        case 2:
            arrow = QPointF(x, m ? R.top() + length : R.bottom());
            angle = -180.0;
            break;
        case 3:
            x = R.left();
            arrow = QPointF(x, m ? R.top() + barb : R.bottom() - barb);
            angle = -90.0;
            break;
        default:
            x = R.right();
            arrow = QPointF(x, m ? R.top() + barb : R.bottom() - barb);
            angle = 90.0;
            break;
        }
        marker = QLineF(x, R.top(), x, R.bottom());
        if (m)
            label.moveTop(widget.top() + label.height());
        else
            label.moveBottom(widget.bottom());
        if (Kind == HardThreshold || Kind == SoftThreshold) {
            label.moveLeft(LabelAfterLine ? x + 3.0 : x - (label.width() + 3.0));
            if (m)
                label.moveTop(arrow.y() + label.height());
            else
                label.moveBottom(arrow.y());
        } else if (Kind == UpperLimit) {
            label.moveLeft(widget.left());
        } else if (Kind == LowerLimit) {
            label.moveRight(widget.right());
        }
    } else {
        double y = R.top();
        switch (Placement) {
        case 1:
            arrow = QPointF(m ? R.right() - barb : R.left() + barb, R.top());
            marker = QLineF(R.left(), y, R.right(), y);
            break;
        case 2:
            y = R.bottom();
            arrow = QPointF(m ? R.right() - barb : R.left() + barb, y);
            angle = -180.0;
            marker = QLineF(R.left(), y, R.right(), y);
            break;
        case 3:
            y = c.y() + 1.0;
            arrow = QPointF(m ? R.right() - length : R.left(), y);
            angle = -90.0;
            marker =
                m ? QLineF(R.left(), y, arrow.x(), y) : QLineF(R.left() + length, y, R.right(), y);
            break;
        default:
            y = c.y() + 1.0;
            arrow = QPointF(m ? R.right() : R.left() + length, y);
            angle = 90.0;
            marker =
                m ? QLineF(R.left(), y, R.right() - length, y) : QLineF(arrow.x(), y, R.right(), y);
            break;
        }
        const double offset = Placement >= 3 ? length : 3.0 * barb;
        label.moveLeft(m ? widget.right() - (label.width() + offset) : widget.left() + offset);
        label.moveBottom(widget.bottom());
        if (Kind == HardThreshold || Kind == SoftThreshold) {
            if (LabelAfterLine)
                label.moveTop(widget.center().y());
            else
                label.moveBottom(widget.center().y());
        } else if (Kind == UpperLimit) {
            label.moveTop(widget.top() + 3.0);
        } else if (Kind == LowerLimit) {
            label.moveBottom(widget.bottom() - 3.0);
        }
    }

    ArrowHead.Paint(painter, arrow, angle, line, line);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(MarkerPen(line));
    // Whole pixels.
    painter->drawLine(
        QLineF(int(marker.x1()), int(marker.y1()), int(marker.x2()), int(marker.y2())));
    painter->setPen(MarkerPen(Qt::black));
    painter->drawText(label, Qt::AlignLeft, LabelText);
}
