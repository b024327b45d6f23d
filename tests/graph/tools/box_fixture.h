// What the smart-tool part tests share: a control picture, a scene with a 400 x 300 parent widget
// holding the parts, the process-wide undo stack switched on, and mouse drags sent as the scene
// would send them (item positions mapped from the scene with the box's position at that moment).
#pragma once

#include "foundation/undo/undo_stack.h"
#include "graph/tools/smart_tool_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsWidget>
#include <QLineF>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace BoxTest {

// A 24 x 24 control picture with a small red dot in its middle.
inline QString WriteControlPicture(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("dot.svg"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                   "viewBox=\"0 0 24 24\"><circle cx=\"12\" cy=\"12\" r=\"2\" "
                   "fill=\"red\"/></svg>");
    return path;
}

// Projections and crossings are taken in single precision.
inline ::testing::AssertionResult Near(const QPointF& actual, const QPointF& expected)
{
    if (qAbs(actual.x() - expected.x()) < 1e-4 && qAbs(actual.y() - expected.y()) < 1e-4)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x() << ", " << actual.y() << ") is not ("
                                         << expected.x() << ", " << expected.y() << ")";
}

inline ::testing::AssertionResult Near(const QLineF& actual, const QLineF& expected)
{
    const ::testing::AssertionResult start = Near(actual.p1(), expected.p1());
    return start ? Near(actual.p2(), expected.p2()) : start;
}

class SceneFixture : public ::testing::Test {
protected:
    SceneFixture()
    {
        ZUndoStack::Initialize(true);
        scene.addItem(parent);
        parent->setGeometry(0, 0, 400, 300);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&scene, &activate);
    }
    ~SceneFixture() override { ZUndoStack::Shutdown(); }

    // A mouse event at a scene point; the previous scene point gives lastPos.
    static void Mouse(QGraphicsScene& scene, QGraphicsItem* item, QEvent::Type type,
                      const QPointF& scenePoint, const QPointF& lastScenePoint,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(scenePoint);
        event.setLastScenePos(lastScenePoint);
        event.setPos(item->mapFromScene(scenePoint));
        event.setLastPos(item->mapFromScene(lastScenePoint));
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(buttons);
        event.setModifiers(modifiers);
        scene.sendEvent(item, &event);
    }

    // Press at from, move in two steps to to, release there; positions in scene coordinates.
    void Drag(QGraphicsItem* item, const QPointF& from, const QPointF& to,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF middle = (from + to) / 2;
        Mouse(scene, item, QEvent::GraphicsSceneMousePress, from, from, Qt::LeftButton, modifiers);
        Mouse(scene, item, QEvent::GraphicsSceneMouseMove, middle, from, Qt::LeftButton, modifiers);
        Mouse(scene, item, QEvent::GraphicsSceneMouseMove, to, middle, Qt::LeftButton, modifiers);
        Mouse(scene, item, QEvent::GraphicsSceneMouseRelease, to, to, Qt::NoButton, modifiers);
    }

    QGraphicsScene scene;
    QGraphicsWidget* parent = new QGraphicsWidget;
};

} // namespace BoxTest
