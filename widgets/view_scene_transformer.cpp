// The process-wide transformer registration and the mappings from the scene to the screen.
#include "widgets/view_scene_transformer.h"

#include "widgets/source_warning.h"

#include <QGraphicsItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QMenu>
#include <QPointer>
#include <QPolygon>
#include <QRect>
#include <QWidget>

namespace {

// Maps positions of scene items and embedded widgets to pixels on the screen or in the view's
// window, through one view registered for the whole process. A position goes from its item or
// widget into scene coordinates, from there through the view to viewport pixels, and then outward.
// The public mappings look the view up on each call, so a registration must come first; without
// one they give zero or empty results, and the menu calls return false. A transformer's destructor
// clears the registration only while it is still the registered one.
struct TransformerRegistration {
    ZViewSceneTransformer* transformer = nullptr;
    // Guarded: the view may be a widget other than the transformer and go first.
    QPointer<QWidget> view;
};

TransformerRegistration& Registration()
{
    static TransformerRegistration registration;
    return registration;
}

QGraphicsView* RegisteredView()
{
    // The cast gives null for a view that was never set, one already destroyed and a widget that
    // is no QGraphicsView, so callers need a single null check.
    return qobject_cast<QGraphicsView*>(Registration().view.data());
}

// The proxy that embeds the widget's top-level ancestor in a scene; null when it is not embedded.
QGraphicsProxyWidget* EmbeddingProxy(QWidget* widget, QWidget** topLevel)
{
    QWidget* top = widget;
    while (top->parentWidget())
        top = top->parentWidget();
    *topLevel = top;
    // Qt ties a proxy to the top-level widget it embeds, so asking a child directly would find
    // nothing; hence the climb above.
    return top->graphicsProxyWidget();
}

// Where a point or rectangle given in the proxy's widget lands in the scene. A proxy that
// ignores transformations is placed by its position in its parent, unscaled by the view.
QPolygonF ProxyShapeToScene(const QGraphicsView* view, const QGraphicsProxyWidget* proxy,
                            QPolygonF shape)
{
    const QGraphicsItem* item = proxy;
    if (proxy->flags() & QGraphicsItem::ItemIgnoresTransformations) {
        // Undo the view's scale before adding the position, which is already in parent units. With
        // the view at scale 2 and the proxy at (100, 50), the point (10, 20) becomes (5, 10) and
        // then (105, 60).
        shape = view->transform().inverted().map(shape);
        shape.translate(proxy->pos());
        // The shape is now in the parent's coordinates; without a parent these are scene
        // coordinates, and the null item returns the shape as it is.
        item = proxy->parentItem();
    }
    return item ? item->mapToScene(shape) : shape;
}

QPoint ViewToScreen(const QGraphicsView* view, const QPoint& viewportPoint, bool global)
{
    // The view's scene mappings give viewport coordinates, so start from the viewport and not from
    // the view, whose frame would shift the result.
    const QWidget* viewport = view->viewport();
    return global ? viewport->mapToGlobal(viewportPoint)
                  : viewport->mapTo(view->window(), viewportPoint);
}

QRectF ViewRectToScreen(const QGraphicsView* view, const QRect& viewportRect, bool global)
{
    // The rectangles come from QPolygon::boundingRect(), whose bottomRight() is the largest corner
    // itself. Corners (10, 10) and (30, 15) therefore give a 20 by 5 result, although the QRect
    // reports 21 by 6.
    return QRectF(ViewToScreen(view, viewportRect.topLeft(), global),
                  ViewToScreen(view, viewportRect.bottomRight(), global));
}

} // namespace

ZViewSceneTransformer::ZViewSceneTransformer(QWidget* view)
{
    Registration().transformer = this;
    Registration().view = view;
}

ZViewSceneTransformer::ZViewSceneTransformer() = default;

ZViewSceneTransformer::~ZViewSceneTransformer()
{
    Release(this);
}

void ZViewSceneTransformer::SetView(QWidget* view, ZViewSceneTransformer* transformer)
{
    if (!view || !transformer)
        LogSourceWarning(QStringLiteral("ZViewSceneTransformer.cpp"), 364,
                         QStringLiteral(" - View widget not set."));
    Registration().transformer = transformer;
    Registration().view = view;
}

ZViewSceneTransformer* ZViewSceneTransformer::Instance()
{
    return Registration().transformer;
}

void ZViewSceneTransformer::Release(ZViewSceneTransformer* transformer)
{
    // A transformer that was replaced may be destroyed later and must not wipe its successor's
    // registration.
    if (Registration().transformer != transformer)
        return;
    Registration().transformer = nullptr;
    Registration().view = nullptr;
}

bool ZViewSceneTransformer::ShowMenuAtItem(QGraphicsItem* item, QMenu* menu, const QPointF& itemPos)
{
    if (!item || !menu || !RegisteredView())
        return false;
    menu->exec(ItemToGlobal(item, itemPos));
    return true;
}

bool ZViewSceneTransformer::ShowMenuForWidget(QWidget* widget, QMenu* menu, const QPoint& widgetPos)
{
    if (!widget || !menu || !RegisteredView())
        return false;
    QWidget* top = nullptr;
    // Checked before the menu opens, because WidgetToGlobal would also map a widget outside the
    // scene instead of failing.
    if (!EmbeddingProxy(widget, &top))
        return false;
    menu->exec(WidgetToGlobal(widget, widgetPos));
    return true;
}

QPoint ZViewSceneTransformer::ItemToGlobal(QGraphicsItem* item, const QPointF& itemPos)
{
    const QGraphicsView* view = RegisteredView();
    if (!item || !view)
        return QPoint(0, 0);
    return ViewToScreen(view, view->mapFromScene(item->mapToScene(itemPos)), true);
}

QPoint ZViewSceneTransformer::WidgetToGlobal(QWidget* widget, const QPoint& widgetPos)
{
    const QGraphicsView* view = RegisteredView();
    if (!widget || !view)
        return QPoint(0, 0);
    QWidget* top = nullptr;
    const QGraphicsProxyWidget* proxy = EmbeddingProxy(widget, &top);
    if (!proxy)
        return widget->mapToGlobal(widgetPos);
    // One pixel lower, so a menu opened at a widget's bottom edge starts below it.
    const QPointF inProxy = QPointF(widget->mapTo(top, widgetPos)) + QPointF(0, 1);
    // A polygon of one point lets a single position share the rectangle's path through the proxy.
    const QPointF scenePoint = ProxyShapeToScene(view, proxy, QPolygonF({inProxy})).first();
    return ViewToScreen(view, view->mapFromScene(scenePoint), true);
}

QRectF ZViewSceneTransformer::MapRectToScreen(QGraphicsItem* item, const QRectF& rect, bool global)
{
    const QGraphicsView* view = RegisteredView();
    if (!item || !view)
        return QRectF();
    QRectF mapped = rect;
    const QGraphicsItem* top = item;
    // Each step takes the bounding rectangle in the parent, so nested rotations can enlarge the
    // result: a 1 by 1 square turned 45 degrees twice ends as 2 by 2.
    for (; top->parentItem(); top = top->parentItem())
        mapped = top->mapRectToParent(mapped);
    mapped = top->mapRectToScene(mapped);
    return ViewRectToScreen(view, view->mapFromScene(mapped).boundingRect(), global);
}

QRectF ZViewSceneTransformer::MapWidgetRectToScreen(QWidget* widget, const QRect& rect, bool global)
{
    const QGraphicsView* view = RegisteredView();
    if (!widget || !view)
        return QRectF();
    const QPoint topLeft = rect.topLeft();
    // QRect::bottomRight() lies one pixel short of the far edge. For a 20 by 5 rectangle at (10,
    // 10) this gives (30, 15), not (29, 14).
    const QPoint bottomRight = rect.topLeft() + QPoint(rect.width(), rect.height());
    QWidget* top = nullptr;
    const QGraphicsProxyWidget* proxy = EmbeddingProxy(widget, &top);
    if (!proxy) {
        if (global)
            return QRectF(widget->mapToGlobal(topLeft), widget->mapToGlobal(bottomRight));
        return QRectF(widget->mapTo(top, topLeft), widget->mapTo(top, bottomRight));
    }
    const QRectF inProxy(widget->mapTo(top, topLeft), widget->mapTo(top, bottomRight));
    const QPolygonF inScene = ProxyShapeToScene(view, proxy, QPolygonF(inProxy));
    return ViewRectToScreen(view, view->mapFromScene(inScene).boundingRect(), global);
}

QPolygonF ZViewSceneTransformer::ViewRectToScene(const QRect& viewRect)
{
    const QGraphicsView* view = RegisteredView();
    if (!view)
        return QPolygonF();
    return view->mapToScene(viewRect);
}

QPointF ZViewSceneTransformer::MapPointToScreen(QGraphicsItem* item, const QPointF& itemPos,
                                                bool global)
{
    // Going through the virtual rectangle mapping lets an override of it apply to points too; a
    // missing item or view yields (0, 0).
    return MapRectToScreen(item, QRectF(itemPos, QSizeF(1, 1)), global).topLeft();
}
