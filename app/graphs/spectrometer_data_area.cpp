// The spectrum data area's mouse handling.
#include "app/graphs/spectrometer_data_area.h"

#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrum_graph_services.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>

#include <algorithm>

namespace {

void AddOnce(QVector<QPointer<QGraphicsWidget>>& items, QGraphicsWidget* item)
{
    if (item && !items.contains(item))
        items.append(item);
}

// The items still children of the area, as the area orders its children: the stable order by
// z-value of the order in which they came.
QVector<QGraphicsItem*> StillChildren(const QVector<QPointer<QGraphicsWidget>>& items,
                                      const QGraphicsItem* area)
{
    QVector<QGraphicsItem*> children;
    for (const QPointer<QGraphicsWidget>& item : items) {
        if (item && item->parentItem() == area)
            children.append(item.data());
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const QGraphicsItem* a, const QGraphicsItem* b) {
                         return a->zValue() < b->zValue();
                     });
    return children;
}

} // namespace

SpectrometerDataArea::SpectrometerDataArea(SpectrometerPlotArea* plotArea)
    : ZDataArea(plotArea), m_plotArea(plotArea)
{
}

void SpectrometerDataArea::AddFitBox(QGraphicsWidget* box)
{
    AddOnce(m_fitBoxes, box);
}

void SpectrometerDataArea::AddGraphAbove(QGraphicsWidget* graph)
{
    AddOnce(m_graphsAbove, graph);
}

QVector<QGraphicsItem*> SpectrometerDataArea::FitBoxes() const
{
    return StillChildren(m_fitBoxes, this);
}

QVector<QGraphicsItem*> SpectrometerDataArea::GraphsAbove() const
{
    return StillChildren(m_graphsAbove, this);
}

void SpectrometerDataArea::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_plotArea) {
        event->ignore();
        return;
    }
    // The framework press tells the plot area, anchors a pan and takes the closed hand.
    ZDataArea::mousePressEvent(event);
    const bool accepted = event->isAccepted();
    m_pressPosition = event->pos();
    setCursor(QCursor(Qt::ClosedHandCursor));
    m_plotArea->ForwardMousePress(event);
    event->setAccepted(accepted);
}

void SpectrometerDataArea::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    event->ignore();
    if (m_forwardMoves) {
        if (m_plotArea)
            m_plotArea->ForwardMouseMove(event);
    } else {
        ZDataArea::mouseMoveEvent(event);
        if ((event->buttons() & Qt::LeftButton) && !CanTranslate(true, true))
            SpectrumGraphServices::Get().MarkExperimentModified();
    }
    update();
}

void SpectrometerDataArea::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    ZDataArea::mouseReleaseEvent(event);
    setCursor(QCursor(Qt::OpenHandCursor));
    if (m_plotArea)
        m_plotArea->ForwardMouseRelease(event);
}
