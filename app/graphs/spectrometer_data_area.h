// The plotting rectangle of a spectrum plot area: the framework's data area whose presses and
// releases also reach the plot area (and through it the line graph), whose moves go to the plot
// area instead of panning on an inset graph, and whose pans mark the experiment as changed.
#pragma once

#include "graph/framework/plotarea/data_area.h"

class SpectrometerPlotArea;

class SpectrometerDataArea : public ZDataArea {
public:
    explicit SpectrometerDataArea(SpectrometerPlotArea* plotArea);

    // The inset graph's data area hands moves to its plot area so the graph can be dragged.
    void SetForwardMoves(bool forward) { m_forwardMoves = forward; }
    bool GetForwardMoves() const { return m_forwardMoves; }
    const QPointF& GetPressPosition() const { return m_pressPosition; }
    SpectrometerPlotArea* GetSpectrometerPlotArea() const { return m_plotArea; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    SpectrometerPlotArea* m_plotArea;
    bool m_forwardMoves = false;
    QPointF m_pressPosition;
};
