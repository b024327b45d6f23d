// The single-wavelength marker of a spectrum graph: a vertical line at the wavelength, an arrow
// near the top of the data area pointing at it and a boxed label such as "532 nm" beside the
// arrow. The labels of the spectra of one render set stack one below the other; a label near
// the right edge goes to the left of the line.
#pragma once

#include "graph/framework/plotarea/visual_layering.h"
#include "graph/framework/render/single_value_renderer.h"

class ZGraphVisualLayerer;

class SpecSingleValueRenderer : public ZSingleValueRenderer,
                                public ZGraphVisualLayeringManagedElement {
public:
    // The marker's arrow: barb half-width, length, head length, shaft half-width and a fifth
    // length kept with them.
    static constexpr double HeadBarb = 7.0;
    static constexpr double HeadLength = 25.0;
    static constexpr double HeadDepth = 9.0;
    static constexpr double HeadShaft = 3.0;
    static constexpr double HeadFifth = 5.0;
    // Pixels from the line to the label box, and of the arrow row below the top.
    static constexpr double LabelDistance = 25.0;
    // Pixels kept between a label brought nearer its line and the edges of the graph's plot.
    static constexpr double LabelEdgeRoom = 6.0;

    SpecSingleValueRenderer(QGraphicsWidget* parent, ZTwoDimensionDataRender* spectrum,
                            ZLinearAxis* axis, IRenderSetPlotArea* plotArea, const QString& name,
                            const ZDataValue& value, const QColor& colour, double opacity,
                            const QFont& font, ZGraphVisualLayerer* layerer);
    ~SpecSingleValueRenderer() override;

    // The text shown instead of the formatted value; empty for the value.
    void SetValueText(const QString& text) { m_valueText = text; }
    const QString& GetValueText() const { return m_valueText; }
    int GetUnitId() const { return m_unitId; }
    // The label text, rebuilt from the value (or value text) and the unit read at construction.
    void UpdateLabel() override;
    const QString& GetLabel() const { return m_label; }
    // Relabel, relayout, repaint.
    void Refresh();

    // Where the parts were painted last, in local coordinates.
    int StackIndex() const;
    // The label goes right of the line, 25 pixels off, where it has the room, else left of it;
    // in a plot too narrow for either (a small inset), nearer the line over its arrow's tail, on
    // the side with more room, and as a last resort over the line: always whole inside the plot.
    bool LabelOnLeft() const;
    QRectF LabelBox() const;
    QPointF ArrowAnchor() const;
    double LineX() const;
    QColor MarkerColour() const;

    // The label may lie right of the line, outside the widget's own rectangle.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    ZGraphVisualLayeredItem LayerInfo() override;

private:
    QSizeF LabelSize() const;
    // The left of the label box, in local coordinates.
    double LabelLeft() const;

    QString m_valueText;
    QString m_label;
    int m_unitId = 0;
    double m_headFifth = HeadFifth;
};
