// Mouse and wheel events sent through a scene to one of its items, positioned in the item's
// coordinates, as the graph tests drive axes, data areas and plot areas.
#pragma once

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>

namespace TestSupport {

inline void SendSceneMouse(QGraphicsScene& scene, QGraphicsItem* item, QEvent::Type type,
                           QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent event(type);
    event.setPos(at);
    event.setScenePos(item->mapToScene(at));
    event.setButton(button);
    event.setButtons(buttons);
    event.setButtonDownPos(button, at);
    event.setButtonDownScenePos(button, item->mapToScene(at));
    scene.sendEvent(item, &event);
}

// A mouse event on an item at a point of its parent, positions mapped with the item where it
// stands at that moment, sent through the item's scene: how a test drags a tool's box or marker.
inline void SendParentMouse(QGraphicsItem* item, QEvent::Type type, QPointF at, QPointF last,
                            Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent event(type);
    event.setPos(item->mapFromParent(at));
    event.setLastPos(item->mapFromParent(last));
    event.setScenePos(item->parentItem()->mapToScene(at));
    event.setLastScenePos(item->parentItem()->mapToScene(last));
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(buttons);
    item->scene()->sendEvent(item, &event);
}

inline void SendSceneWheel(QGraphicsScene& scene, QGraphicsItem* item, QPointF at, int delta,
                           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
    event.setPos(at);
    event.setScenePos(item->mapToScene(at));
    event.setDelta(delta);
    event.setModifiers(modifiers);
    event.setOrientation(Qt::Vertical);
    scene.sendEvent(item, &event);
}

} // namespace TestSupport
