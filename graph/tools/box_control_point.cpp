// Placement of a box's resize handles and the creator that makes them.
#include "graph/tools/box_control_point.h"

#include "graph/tools/smart_tool_box.h"

namespace {

constexpr double kHalfExtent = ZBoxControlPointWidget::Extent / 2;

std::unique_ptr<ZBoxControlPointWidgetCreator>& CreatorSlot()
{
    static std::unique_ptr<ZBoxControlPointWidgetCreator> creator;
    return creator;
}

// The point of the rectangle a handle is centred on.
QPointF HandleCentre(int id, const QRectF& r)
{
    const QPointF centre = r.center();
    switch (id) {
    case ZBoxControlPointWidget::TopLeft:
        return r.topLeft();
    case ZBoxControlPointWidget::TopCentre:
        return QPointF(centre.x(), r.top());
    case ZBoxControlPointWidget::TopRight:
        return r.topRight();
    case ZBoxControlPointWidget::MiddleLeft:
        return QPointF(r.left(), centre.y());
    case ZBoxControlPointWidget::MiddleRight:
        return QPointF(r.right(), centre.y());
    case ZBoxControlPointWidget::BottomLeft:
        return r.bottomLeft();
    case ZBoxControlPointWidget::BottomCentre:
        return QPointF(centre.x(), r.bottom());
    case ZBoxControlPointWidget::BottomRight:
        return r.bottomRight();
    default:
        return centre;
    }
}

} // namespace

ZBoxControlPointWidget::ZBoxControlPointWidget(QGraphicsItem* parent, ZSmartToolBox* box, int id,
                                               bool allowResizing)
    : QGraphicsWidget(parent), m_box(box), m_id(id), m_resizable(allowResizing)
{
    setFocusPolicy(Qt::ClickFocus);
    resize(Extent, Extent);
    UpdatePosition();
}

ZBoxControlPointWidget::~ZBoxControlPointWidget() = default;

void ZBoxControlPointWidget::UpdatePosition()
{
    if (!m_box)
        return;
    setPos(HandleCentre(m_id, m_box->rect()) - QPointF(kHalfExtent, kHalfExtent));
}

void ZBoxControlPointWidget::OnBoxResized(QGraphicsWidget&, const QRectF&)
{
    UpdatePosition();
}

void ZBoxControlPointWidget::OnBoxMoved(QGraphicsWidget&, const QPointF&) {}

QSizeF ZBoxControlPointWidget::sizeHint(Qt::SizeHint, const QSizeF&) const
{
    return QSizeF(Extent, Extent);
}

ZBoxControlPointWidgetCreator::~ZBoxControlPointWidgetCreator() = default;

ZBoxControlPointWidget* ZBoxControlPointWidgetCreator::Create(QGraphicsItem* parent,
                                                              ZSmartToolBox* box, int id,
                                                              bool allowResizing)
{
    return new ZBoxControlPointWidget(parent, box, id, allowResizing);
}

ZBoxControlPointWidgetCreator& ZBoxControlPointWidgetCreator::Instance()
{
    std::unique_ptr<ZBoxControlPointWidgetCreator>& creator = CreatorSlot();
    if (!creator)
        creator = std::make_unique<ZBoxControlPointWidgetCreator>();
    return *creator;
}

void ZBoxControlPointWidgetCreator::Install(std::unique_ptr<ZBoxControlPointWidgetCreator> creator)
{
    CreatorSlot() = std::move(creator);
}
