// Records the menus the widgets open through the view-scene transformer.
#include "tests/support/widgets/recording_view.h"

#include <QAction>
#include <QMenu>

namespace TestSupport {

QStringList RecordedMenu::Texts() const
{
    QStringList texts;
    for (const RecordedAction& action : actions)
        texts.append(action.text);
    return texts;
}

QList<RecordedAction> RecordActions(const QMenu* menu)
{
    QList<RecordedAction> recorded;
    if (!menu)
        return recorded;
    for (const QAction* action : menu->actions()) {
        RecordedAction entry;
        entry.text = action->text();
        entry.separator = action->isSeparator();
        entry.checkable = action->isCheckable();
        entry.checked = action->isChecked();
        entry.enabled = action->isEnabled();
        entry.subMenu = RecordActions(action->menu());
        recorded.append(entry);
    }
    return recorded;
}

RecordingView::RecordingView(QGraphicsScene* scene)
    : QGraphicsView(scene), ZViewSceneTransformer(this)
{
}

bool RecordingView::ShowMenuAtItem(QGraphicsItem* item, QMenu* menu, const QPointF& itemPos)
{
    RecordedMenu& record = Record(menu, itemPos, ItemToGlobal(item, itemPos));
    record.item = item;
    return true;
}

bool RecordingView::ShowMenuForWidget(QWidget* widget, QMenu* menu, const QPoint& widgetPos)
{
    RecordedMenu& record = Record(menu, widgetPos, WidgetToGlobal(widget, widgetPos));
    record.widget = widget;
    return true;
}

RecordedMenu& RecordingView::Record(QMenu* menu, const QPointF& position, const QPoint& global)
{
    RecordedMenu record;
    record.menu = menu;
    record.actions = RecordActions(menu);
    record.position = position;
    record.global = global;
    menus.append(record);
    return menus.last();
}

} // namespace TestSupport
