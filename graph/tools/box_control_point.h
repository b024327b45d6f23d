// A resize handle of a smart-tool box: a 44 x 44 grip centred on one corner or edge middle of
// the box, re-placed whenever the box is resized. Boxes get their handles from the process-wide
// creator, which a graph may replace with its own.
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

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;

private:
    ZSmartToolBox* m_box;
    int m_id;
    bool m_resizable;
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
