// The plotting rectangle of a spectrum plot area: the framework's data area whose presses and
// releases also reach the plot area (and through it the line graph), whose moves go to the plot
// area instead of panning on an inset graph, and whose pans mark the experiment as changed.
#pragma once

#include "graph/framework/plotarea/data_area.h"

#include <QPointer>
#include <QVector>

class SpectrometerPlotArea;

class SpectrometerDataArea : public ZDataArea {
public:
    explicit SpectrometerDataArea(SpectrometerPlotArea* plotArea);

    // The inset graph's data area hands moves to its plot area so the graph can be dragged.
    void SetForwardMoves(bool forward) { m_forwardMoves = forward; }
    bool GetForwardMoves() const { return m_forwardMoves; }
    const QPointF& GetPressPosition() const { return m_pressPosition; }
    SpectrometerPlotArea* GetSpectrometerPlotArea() const { return m_plotArea; }

    // What a box placed on the data area keeps clear of, as each tells the data area when it
    // comes: the result boxes of fits and the graphs laid over the data (the live-scan inset).
    // Finding them among the data area's children instead would cost each of thousands of
    // notes a walk over all the others.
    void AddFitBox(QGraphicsWidget* box);
    void AddGraphAbove(QGraphicsWidget* graph);
    // Those still on this data area, in the order of the data area's children (by z-value, then
    // in the order they came).
    QVector<QGraphicsItem*> FitBoxes() const;
    QVector<QGraphicsItem*> GraphsAbove() const;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    SpectrometerPlotArea* m_plotArea;
    QVector<QPointer<QGraphicsWidget>> m_fitBoxes;
    QVector<QPointer<QGraphicsWidget>> m_graphsAbove;
    bool m_forwardMoves = false;
    QPointF m_pressPosition;
};
