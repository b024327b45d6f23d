// A marker of one value across the data area, at right angles to the value's axis, with a label
// that names it and shows the value: a threshold (hard, or soft with a band around it), an upper
// or a lower limit. Renderers use it for their statistics lines and for single-value sources.
#pragma once

#include "foundation/data_value.h"
#include "foundation/events.h"
#include "foundation/number_formatter.h"
#include "graph/framework/axis/axis_interfaces.h"
#include "graph/framework/render/arrow_head.h"
#include "graph/framework/render/data_render_basic_properties.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QRectF>
#include <QString>

class IRenderSetPlotArea;
class ZTwoDimensionDataRender;

class ZSingleValueRenderer : public QGraphicsWidget,
                             public ZDataRenderBasicProperties,
                             public ZLinearAxisCustomer,
                             public ZEventHandlerHost {
public:
    enum MarkerKind { HardThreshold = 0, SoftThreshold = 1, UpperLimit = 2, LowerLimit = 3 };

    // A child of parent; an empty name takes the kind's name ("Upper Limit", ...).
    ZSingleValueRenderer(QGraphicsWidget* parent, ZTwoDimensionDataRender* parentRenderer,
                         ZLinearAxis* axis, IRenderSetPlotArea* owner, const QString& name,
                         const ZDataValue& value, int unit, int kind, const QColor& color,
                         double opacity, const QFont& font);
    ~ZSingleValueRenderer() override;

    // Stores the unit, then relabels and re-places.
    virtual void SetUnit(int unit);
    // Rebuilds LabelText from the name, the shown value and, with ShowUnit, the unit's name.
    virtual void UpdateLabel();
    // Places the widget along the axis at the value.
    virtual void UpdateGeometry();

    // The value; the label and the place follow.
    void SetValue(const ZDataValue& value);
    const ZDataValue& GetValue() const { return Value; }
    void SetName(const QString& name);
    void SetLabelText(const QString& name) { SetName(name); }
    void SetNumberFormatter(const ZNumberFormatter& formatter);
    // The soft band's half-width below and above the value, in axis units.
    void SetBandHalfWidth(double halfWidth);
    // Draw the band around the value; the gradient shades it from its edges to its centre.
    void SetBandMode(bool on);
    bool GetBandMode() const { return BandMode; }
    void SetGradient(bool on);
    bool GetGradient() const { return ShowSoftBand; }
    void SetOpacity(double opacity);
    double GetOpacity() const { return Opacity; }
    void SetLabelFont(const QFont& font);
    void SetShowUnit(bool show);
    void SetAxis(ZLinearAxis* axis);
    ZLinearAxis* GetAxis() const { return Axis; }
    // The plot area whose data area the marker lies on.
    void SetPlotArea(IRenderSetPlotArea* owner);
    IRenderSetPlotArea* GetPlotArea() const { return Owner; }
    // The label text's box in the label font, at the origin.
    QRectF TextBoundingRect(const QString& text) const;

    // --- Axis -----------------------------------------------------------------------------------
    void OnAxisScaleChanged(ZLinearAxis*) override { UpdateGeometry(); }
    void OnAxisTranslated(ZLinearAxis*) override { UpdateGeometry(); }
    void OnAxisGeometryChanged(ZLinearAxis*) override { UpdateGeometry(); }
    void OnAxisGone(ZLinearAxis* axis) override;

    // --- Appearance hooks: a repaint -------------------------------------------------------------
    void OnBaseColorChanged() override { update(); }
    void OnLineStyleChanged() override { update(); }
    void OnActiveChanged() override { update(); }
    void OnLineThicknessSettingChanged() override { update(); }
    void OnUseSolidLineChanged() override { update(); }
    void OnShowDataSymbolChanged() override { update(); }
    void OnDataSymbolChanged() override { update(); }
    void OnDataSymbolSizeChanged() override { update(); }
    void OnApplyMasterOpacityChanged() override { update(); }
    void OnAntialiasedDrawingChanged() override { update(); }
    void OnMasterOpacityChanged() override { update(); }

    QString Name;
    QString LabelText;
    ZTwoDimensionDataRender* ParentRenderer;
    ZLinearAxis* Axis = nullptr;
    IRenderSetPlotArea* Owner;
    ZDataValue Value;
    ZNumberFormatter ValueFormatter;
    int Unit;
    ZDataValue LowValue;
    ZDataValue HighValue;
    double LowPixels = 20.0;
    double HighPixels = 20.0;
    double BandPixels = 40.0;
    bool ShowSoftBand = false;
    bool BandMode = false;
    bool ShowUnit = false;
    double Opacity = 1.0;
    QFont LabelFont;
    // 1 the label shows LowValue, 2 HighValue, anything else Value.
    int LabelValueSource = 0;
    QRectF LabelRect;
    bool LabelAfterLine = false;
    int Kind;
    // 1 to 4: where the arrow sits.
    int Placement = 1;
    Tarn_ArrowHead ArrowHead;

    // The line across the data area at the value, its arrow head, the soft band and the label.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    bool m_placing = false;
};
