// A graphics view that registers itself as the process's view-scene transformer, like the pages'
// view, but records every menu handed to it (texts, check and enable states, where it would
// open) and answers true instead of running it, so no menu blocks a test.
#pragma once

#include "widgets/view_scene_transformer.h"

#include <QGraphicsView>
#include <QList>
#include <QPointer>
#include <QStringList>

class QAction;

namespace TestSupport {

struct RecordedAction {
    QString text;
    bool separator = false;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    QList<RecordedAction> subMenu;
};

struct RecordedMenu {
    QPointer<QMenu> menu;
    QList<RecordedAction> actions;
    // The item or the widget the menu was opened for (the other is null), the point given in
    // its coordinates, and where on screen the transformer would have opened the menu.
    QGraphicsItem* item = nullptr;
    QPointer<QWidget> widget;
    QPointF position;
    QPoint global;

    QStringList Texts() const;
};

class RecordingView : public QGraphicsView, public ZViewSceneTransformer {
public:
    explicit RecordingView(QGraphicsScene* scene = nullptr);

    bool ShowMenuAtItem(QGraphicsItem* item, QMenu* menu, const QPointF& itemPos) override;
    bool ShowMenuForWidget(QWidget* widget, QMenu* menu, const QPoint& widgetPos) override;

    QList<RecordedMenu> menus;

private:
    RecordedMenu& Record(QMenu* menu, const QPointF& position, const QPoint& global);
};

// The actions of a menu as they stand now, sub-menus included.
QList<RecordedAction> RecordActions(const QMenu* menu);

} // namespace TestSupport
