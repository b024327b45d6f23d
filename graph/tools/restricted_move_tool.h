// Tools reduced to one draggable square: the annotation's anchor and line stay hidden and the
// user drags a 48 x 48 borderless box, along both axes, only up and down, or only sideways.
#pragma once

#include "graph/tools/annotation_tool.h"

#include <QColor>

class QGraphicsPixmapItem;

class ZRestrictedMoveTool : public ZAnnotationToolBase {
    Q_OBJECT

public:
    static constexpr double BoxExtent = 48.0;

    ZRestrictedMoveTool(QGraphicsWidget* parent, ZPlotArea* plotArea);
    ~ZRestrictedMoveTool() override;

    bool OwnsItem(QGraphicsItem* item) override;
    // Only the annotation's "SmartTool" element: the box's place and switches.
    void Save(QDomNode& parent) override;
    void Restore(const QDomNode& parent) override;

    QColor FillColor() const { return m_fillColor; }

protected:
    // The grip picture as a child of the main box at its top-left; empty when the file is
    // missing.
    QGraphicsPixmapItem* AddHandPicture();

    QColor m_fillColor = Qt::white;
};

class ZVerticalMovingTool : public ZRestrictedMoveTool {
    Q_OBJECT

public:
    ZVerticalMovingTool(QGraphicsWidget* parent, ZPlotArea* plotArea);

    // Every drag step of the box is announced as a move of the tool.
    virtual void OnBoxMoved(unsigned int kind, QPointF offset);

    QGraphicsPixmapItem* Picture() const { return m_picture; }

private:
    QGraphicsPixmapItem* m_picture = nullptr;
};

class ZHorizontalMovingTool : public ZRestrictedMoveTool {
    Q_OBJECT

public:
    ZHorizontalMovingTool(QGraphicsWidget* parent, ZPlotArea* plotArea);

    QGraphicsPixmapItem* Picture() const { return m_picture; }

private:
    QGraphicsPixmapItem* m_picture = nullptr;
};
