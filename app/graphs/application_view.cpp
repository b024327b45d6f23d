// The page's graphics view base.
#include "app/graphs/application_view.h"

#include <QEvent>
#include <QGraphicsScene>

ApplicationView::ApplicationView(QWidget* parent)
    : QGraphicsView(parent), ZViewSceneTransformer(this)
{
}

ApplicationView::~ApplicationView() = default;

QSizeF ApplicationView::PreferredSceneSize() const
{
    if (m_preferredSize.width() > 0 && m_preferredSize.height() > 0)
        return m_preferredSize;
    const QRect own = rect();
    return QSizeF(own.width() < 200 ? 800 : own.width(), own.height() < 100 ? 600 : own.height());
}

void ApplicationView::CreateScene()
{
    if (scene())
        return;
    const QSizeF size = PreferredSceneSize();
    auto* created = new QGraphicsScene(this);
    const QRectF area(QPointF(0, 0), size);
    created->setSceneRect(area);
    setSceneRect(area);
    setScene(created);
    setInteractive(true);
    FitSceneIntoView();
}

void ApplicationView::FitSceneIntoView()
{
    fitInView(sceneRect(), Qt::KeepAspectRatio);
}

void ApplicationView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    FitSceneIntoView();
}

bool ApplicationView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::TouchEnd)
        setFocus();
    return QGraphicsView::viewportEvent(event);
}
