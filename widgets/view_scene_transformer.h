// Turns scene, item and embedded-widget coordinates into screen coordinates and places menus
// for things that live in the pages' graphics scene. The page's graphics view derives from it
// (after its QGraphicsView base) and registers itself as the process's one transformer.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

class QGraphicsItem;
class QMenu;
class QRect;
class QWidget;

class ZViewSceneTransformer {
public:
    // Registers this transformer with the given view widget.
    explicit ZViewSceneTransformer(QWidget* view);
    // Registers nothing.
    ZViewSceneTransformer();
    ZViewSceneTransformer(const ZViewSceneTransformer&) = delete;
    ZViewSceneTransformer& operator=(const ZViewSceneTransformer&) = delete;

    // Executes the menu (blocking) at the item's point on screen; false when item, menu or the
    // registered view is missing, so the caller falls back to its own menu handling.
    virtual bool ShowMenuAtItem(QGraphicsItem* item, QMenu* menu, const QPointF& itemPos);
    // The same for a widget embedded in the scene; false for a widget outside the scene.
    virtual bool ShowMenuForWidget(QWidget* widget, QMenu* menu, const QPoint& widgetPos);
    virtual QPoint ItemToGlobal(QGraphicsItem* item, const QPointF& itemPos);
    virtual QPoint WidgetToGlobal(QWidget* widget, const QPoint& widgetPos);
    // global false maps into the view's top-level window instead of the screen.
    virtual QRectF MapRectToScreen(QGraphicsItem* item, const QRectF& rect, bool global);
    virtual QRectF MapWidgetRectToScreen(QWidget* widget, const QRect& rect, bool global);
    virtual QPolygonF ViewRectToScene(const QRect& viewRect);
    // Clears the registration when this is the registered transformer.
    virtual ~ZViewSceneTransformer();

    // Registers both; a null view or transformer is logged and registered all the same.
    static void SetView(QWidget* view, ZViewSceneTransformer* transformer);
    static ZViewSceneTransformer* Instance();
    // Clears the registration when the given transformer is the registered one.
    static void Release(ZViewSceneTransformer* transformer);

    QPointF MapPointToScreen(QGraphicsItem* item, const QPointF& itemPos, bool global);
};
