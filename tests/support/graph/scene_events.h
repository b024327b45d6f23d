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
