// Painting a scene for the journal.
#include "app/shell/toolbars/scene_picture.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QPointer>

namespace {

// Keeps the focused text item from painting its caret while it lives. A text item that can be
// neither edited nor walked with the keys paints no caret; it stays selectable with the mouse,
// so that it keeps the focus and nothing ends the typing under way.
class CaretHidden {
public:
    explicit CaretHidden(QGraphicsScene& scene)
    {
        QGraphicsItem* focused = scene.focusItem();
        QGraphicsObject* object = focused ? focused->toGraphicsObject() : nullptr;
        m_item = qobject_cast<QGraphicsTextItem*>(object);
        if (!m_item)
            return;
        m_flags = m_item->textInteractionFlags();
        if (!(m_flags & Qt::TextEditable)) {
            m_item = nullptr;
            return;
        }
        m_item->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    ~CaretHidden()
    {
        if (m_item)
            m_item->setTextInteractionFlags(m_flags);
    }
    CaretHidden(const CaretHidden&) = delete;
    CaretHidden& operator=(const CaretHidden&) = delete;

private:
    QPointer<QGraphicsTextItem> m_item;
    Qt::TextInteractionFlags m_flags;
};

} // namespace

void RenderSceneWithoutCaret(QGraphicsScene& scene, QPainter& painter)
{
    const CaretHidden hidden(scene);
    scene.render(&painter);
}
