// The spectrum data area's mouse handling.
#include "app/graphs/spectrometer_data_area.h"

#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrum_graph_services.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>

SpectrometerDataArea::SpectrometerDataArea(SpectrometerPlotArea* plotArea)
    : ZDataArea(plotArea), m_plotArea(plotArea)
{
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
