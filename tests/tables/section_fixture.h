// A scene holding table sections for the tests: a grid of a given size, and helpers that send
// mouse and key events through the scene.
#pragma once

#include "tables/table_section.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>

#include <gtest/gtest.h>

class SectionFixture : public ::testing::Test {
protected:
    // A grid (no owners) of rows × columns, width × height, columns stretched to the width.
    ZTableSection* MakeGrid(int rows, int columns, double width = 300, double height = 200)
    {
        auto* section = new ZTableSection(nullptr, false, false);
        scene.addItem(section);
        section->resize(width, height);
        section->AppendColumns(columns);
        section->AppendRows(rows);
        return section;
    }

    void Press(ZTableSection* section, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Mouse(section, QEvent::GraphicsSceneMousePress, pos, button, button, modifiers);
    }
    void Move(ZTableSection* section, const QPointF& pos, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        Mouse(section, QEvent::GraphicsSceneMouseMove, pos, Qt::NoButton, buttons, Qt::NoModifier);
    }
    void Release(ZTableSection* section, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton)
    {
        Mouse(section, QEvent::GraphicsSceneMouseRelease, pos, button, Qt::NoButton, Qt::NoModifier);
    }
    bool Mouse(ZTableSection* section, QEvent::Type type, const QPointF& pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setPos(pos);
        event.setScenePos(section->mapToScene(pos));
        event.setButton(button);
        event.setButtons(buttons);
        event.setModifiers(modifiers);
        event.setAccepted(false);
        scene.sendEvent(section, &event);
        return event.isAccepted();
    }
    bool Key(QGraphicsItem* item, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString())
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        event.setAccepted(false);
        scene.sendEvent(item, &event);
        return event.isAccepted();
    }

    QGraphicsScene scene;
};
