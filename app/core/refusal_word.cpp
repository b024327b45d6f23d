// Showing a refusal's word at the place the text was typed.
#include "app/core/refusal_word.h"

#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QToolTip>

namespace RefusalWord {

QString NotANumber(const QString& typed)
{
    return ZResourceManager::GetString(STR_CONCENTRATION_TABLE_NOT_A_NUMBER_MESSAGE).arg(typed);
}

void ShowBelow(const QGraphicsItem& item, const QRectF& rect, const QString& word)
{
    const QGraphicsScene* shown = item.scene();
    QGraphicsView* view = shown && !shown->views().isEmpty() ? shown->views().first() : nullptr;
    if (!view)
        return;
    const QPoint at =
        view->viewport()->mapToGlobal(view->mapFromScene(item.mapToScene(rect.bottomLeft())));
    QToolTip::showText(at, word, view->viewport());
}

void ShowBelow(QWidget& widget, const QString& word)
{
    QToolTip::showText(widget.mapToGlobal(widget.rect().bottomLeft()), word, &widget);
}

} // namespace RefusalWord
