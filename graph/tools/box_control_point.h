// A resize handle of a smart-tool box: a 44 x 44 grip centred on one corner or edge middle of
// the box, re-placed whenever the box is resized, that drags its corner or edge by mouse or touch
// and announces the new rectangle once the drag ends. Boxes get their handles from the
// process-wide creator, which a graph may replace with its own.
#pragma once

#include "foundation/events.h"

#include <QGraphicsWidget>

#include <memory>

class ZSmartToolBox;

class ZBoxControlPointWidget : public QGraphicsWidget, public ZEventHandlerHost {
    Q_OBJECT

public:
    // Position codes, clockwise from the top-left corner but numbered row by row.
    enum Position {
        TopLeft = 66536,
        TopCentre = 66537,
        TopRight = 66538,
        MiddleLeft = 66539,
        MiddleRight = 66540,
        BottomLeft = 66541,
        BottomCentre = 66542,
        BottomRight = 66543
    };
    static constexpr double Extent = 44.0;

    ZBoxControlPointWidget(QGraphicsItem* parent, ZSmartToolBox* box, int id, bool allowResizing);
    ~ZBoxControlPointWidget() override;

    int Id() const { return m_id; }
    bool IsResizable() const { return m_resizable; }
    // Centres the handle on its point of the box's local rectangle.
    void UpdatePosition();

    // Subscribed by the box to its resized and moved events.
    void OnBoxResized(QGraphicsWidget& box, const QRectF& rect);
    void OnBoxMoved(QGraphicsWidget& box, const QPointF& origin);

    // The box rectangle a drag to the scene point gives, in scene coordinates; empty without a
    // box. The edge opposite the dragged one stays put when the minimum size is reached.
    QRectF ResizedRect(const QPointF& scenePoint) const;
    bool IsPressed() const { return m_pressed; }
    bool IsTouchActive() const { return m_touchActive; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

signals:
    // The box's rectangle in its parent's coordinates after a drag that changed it.
    void ResizedSignal(const QRectF& newRect);

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;
    bool sceneEvent(QEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void BeginDrag();
    void ApplyRect(const QRectF& sceneRect);
    // Announces the box's rectangle when the drag changed it.
    void FinishDrag();
    QRectF BoxRectInParent() const;

    ZSmartToolBox* m_box;
    int m_id;
    bool m_resizable;
    bool m_pressed = false;
    bool m_touchActive = false;
    QRectF m_startRect;
    QRectF m_startSceneRect;
    bool m_hasMinimumWidth = false;
    bool m_hasMinimumHeight = false;
    double m_minimumWidth = 0.0;
    double m_minimumHeight = 0.0;
};

// Makes the handles of every box. Replaceable: installing a new one deletes the old.
class ZBoxControlPointWidgetCreator {
public:
    virtual ~ZBoxControlPointWidgetCreator();

    virtual ZBoxControlPointWidget* Create(QGraphicsItem* parent, ZSmartToolBox* box, int id,
                                           bool allowResizing);

    // The creator in use; a plain one is made on first use.
    static ZBoxControlPointWidgetCreator& Instance();
    static void Install(std::unique_ptr<ZBoxControlPointWidgetCreator> creator);
};
