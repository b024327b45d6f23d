// Where a connecting line attaches to a box, and where a new box is placed.
#include "graph/tools/smart_tool_box.h"

#include "graph/tools/smart_tool_geometry.h"

#include <algorithm>
#include <cmath>

QPointF ZSmartToolBox::AttachmentSpotPosition(int spot) const
{
    const QRectF g = geometry();
    const double insetX = g.width() * m_innerBoundRatio / 2;
    const double insetY = g.height() * m_innerBoundRatio / 2;
    const double left = g.left() + insetX;
    const double right = g.right() - insetX;
    const double top = g.top() + insetY;
    const double bottom = g.bottom() - insetY;
    const double middleX = g.left() + g.width() / 2;
    const double middleY = g.top() + g.height() / 2;
    switch (spot) {
    case 1:
        return QPointF(left, top);
    case 2:
        return QPointF(middleX, top);
    case 3:
        return QPointF(right, top);
    case 4:
        return QPointF(right, middleY);
    case 5:
        return QPointF(right, bottom);
    case 6:
        return QPointF(middleX, bottom);
    case 7:
        return QPointF(left, bottom);
    case 8:
        return QPointF(left, middleY);
    default:
        return g.center();
    }
}

int ZSmartToolBox::NearestAttachmentSpot(const QPointF& p, QPointF& position) const
{
    // Whole units decide, and the lowest spot wins a tie.
    int best = 1;
    QPointF bestPosition = AttachmentSpotPosition(1);
    double bestDistance = std::trunc(PointDistance(p, bestPosition));
    for (int spot = 2; spot <= 8; ++spot) {
        const QPointF candidate = AttachmentSpotPosition(spot);
        const double distance = std::trunc(PointDistance(p, candidate));
        if (distance < bestDistance) {
            best = spot;
            bestPosition = candidate;
            bestDistance = distance;
        }
    }
    position = bestPosition;
    return best;
}

QPointF ZSmartToolBox::NearestBorderPoint(const QPointF& p) const
{
    const QRectF g = geometry();
    enum { Left, Right, Top, Bottom, EdgeCount };
    const QPointF starts[EdgeCount] = {g.topLeft(), g.topRight(), g.topRight(), g.bottomRight()};
    const QPointF ends[EdgeCount] = {g.bottomLeft(), g.bottomRight(), g.topLeft(), g.bottomLeft()};
    QPointF points[EdgeCount];
    float distances[EdgeCount];
    for (int edge = 0; edge < EdgeCount; ++edge) {
        const QPointF direction = ends[edge] - starts[edge];
        const QPointF offset = p - starts[edge];
        const float length = float(QPointF::dotProduct(direction, direction));
        float along = 0.0f;
        if (length > 0.0f)
            along = float(QPointF::dotProduct(offset, direction)) / length;
        if (!(along > 0.0f))
            along = 0.0f;
        along = std::min(along, 1.0f);
        points[edge] = starts[edge] + double(along) * direction;
        distances[edge] = float(PointDistance(p, points[edge]));
    }
    const float left = distances[Left];
    const float right = distances[Right];
    const float top = distances[Top];
    const float bottom = distances[Bottom];
    if (left <= right && left <= top && left <= bottom)
        return points[Left];
    if (right <= top && right <= bottom)
        return points[Right];
    if (bottom <= right && bottom <= top)
        return points[Bottom];
    return points[Top];
}

QPointF ZSmartToolBox::AttachmentPoint(const QPointF& toward) const
{
    switch (m_attachmentType) {
    case NearestBorderPointType:
        return NearestBorderPoint(toward);
    case NearestSpotType: {
        QPointF position;
        NearestAttachmentSpot(toward, position);
        return position;
    }
    default:
        return AttachmentSpotPosition(m_fixedAttachmentSpot);
    }
}

bool ZSmartToolBox::BorderCrossing(const QPointF& from, const QPointF& to, QPointF& crossing) const
{
    return SegmentRectCrossing(from, to, geometry(), crossing);
}

QPointF ZSmartToolBox::DefaultBoxOrigin(int index, const QRectF& area, const QSizeF& size, int step)
{
    const QPointF start = area.topLeft() + QPointF(10, 10);
    if (area.width() <= step || area.height() <= step)
        return start;
    const double offset = double(index) * step;
    double x = start.x() + offset;
    if (start.x() + offset + size.width() > area.width() - 1)
        x = WrapIntoRange(start.x() + offset + size.width(), step, area.width() - 1);
    double y = start.y() + offset;
    if (start.y() + offset + size.height() > area.height() - 1)
        y = WrapIntoRange(start.y() + offset + size.height(), step, area.height() - 1);
    return QPointF(x + area.left(), y + area.top());
}
