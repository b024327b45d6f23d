// The plotting rectangle of a plot area, between its axes: it draws the grid lines of the x axis
// and of the plot area's grid axis, the origin lines, an optional visible-spectrum band and a
// focus frame, and turns mouse drags, one-finger drags and two-finger pinches into axis
// movements. Renderers and tools are items above it.
#pragma once

#include "graph/framework/axis/axis_interfaces.h"

#include <QColor>
#include <QGraphicsWidget>
#include <QLineF>
#include <QPointF>
#include <QPointer>
#include <QVector>

class QDomElement;
class QTouchEvent;
class ZPlotArea;

// How the data area looks; the plot area saves it inside its own element.
class ZDataAreaAppearanceSettings {
public:
    virtual ~ZDataAreaAppearanceSettings() = default;
    // Appends "ZDataAreaAppearanceSettings" to element / reads the first such child back.
    virtual void Save(QDomElement& element) const;
    virtual void Restore(const QDomElement& element);

    virtual void SetMajorGridColor(const QColor& colour) { m_majorGridColor = colour; }
    virtual QColor GetMajorGridColor() const { return m_majorGridColor; }
    virtual void SetMinorGridColor(const QColor& colour) { m_minorGridColor = colour; }
    virtual QColor GetMinorGridColor() const { return m_minorGridColor; }
    virtual void SetOriginColor(const QColor& colour) { m_originColor = colour; }
    virtual QColor GetOriginColor() const { return m_originColor; }
    virtual void SetBorderColor(const QColor& colour) { m_borderColor = colour; }
    virtual QColor GetBorderColor() const { return m_borderColor; }
    virtual void OnMajorDivisionsChanged() {}
    virtual void SetShowMajorDivisions(bool show)
    {
        m_showMajorDivisions = show;
        OnMajorDivisionsChanged();
    }
    virtual bool GetShowMajorDivisions() const { return m_showMajorDivisions; }
    virtual void SetShowMinorDivisions(bool show)
    {
        m_showMinorDivisions = show;
        OnMinorDivisionsChanged();
    }
    virtual bool GetShowMinorDivisions() const { return m_showMinorDivisions; }
    virtual void OnMinorDivisionsChanged() {}
    virtual void SetShowBorder(bool show) { m_showBorder = show; }
    virtual bool GetShowBorder() const { return m_showBorder; }
    virtual void SetUseOpacity(bool use) { m_useOpacity = use; }
    virtual bool GetUseOpacity() const { return m_useOpacity; }
    virtual void OnUseOpacityChanged() {}
    virtual void SetOpacity(int opacity) { m_opacity = opacity; }
    virtual int GetOpacity() const { return m_opacity; }
    virtual void OnOpacityChanged() {}
    virtual void OnSettingsRestored() {}
    virtual void OnColorsChanged() {}

    void SetShowHorizontalOriginLine(bool show) { m_showHorizontalOriginLine = show; }
    bool GetShowHorizontalOriginLine() const { return m_showHorizontalOriginLine; }
    // Black lines along the edges; nothing in the data area sets them.
    void SetEdgeFlags(bool top, bool bottom, bool left, bool right);
    // The colour as drawn: with use opacity, its alpha is the opacity.
    QColor LineColor(const QColor& colour) const;

protected:
    QColor m_majorGridColor = QColor(192, 192, 192, 166);
    QColor m_minorGridColor = QColor(240, 240, 240, 166);
    QColor m_originColor = QColor(0, 0, 0, 166);
    QColor m_borderColor = QColor(188, 202, 255, 180);
    bool m_useOpacity = true;
    int m_opacity = 255;
    bool m_showMajorDivisions = true;
    bool m_showMinorDivisions = true;
    // Stored and saved; the drawing does not consult it.
    bool m_showBorder = false;
    bool m_topEdge = false;
    bool m_bottomEdge = false;
    bool m_leftEdge = false;
    bool m_rightEdge = false;
    bool m_showHorizontalOriginLine = true;
};

class ZDataArea : public QGraphicsWidget,
                  public ZLinearAxisCustomer,
                  public ZDataAreaAppearanceSettings {
public:
    // Whole grid positions per direction and minor divisions per major one that are drawn.
    static constexpr int MaximumMajorLines = 100;
    static constexpr int MaximumMinorDivisions = 20;

    explicit ZDataArea(ZPlotArea* owner);
    ~ZDataArea() override;
    ZDataArea(const ZDataArea&) = delete;
    ZDataArea& operator=(const ZDataArea&) = delete;

    virtual void SetAnchorPoint(const QPointF& point) { m_anchor = point; }
    virtual QPointF AnchorPoint() const { return m_anchor; }
    virtual void SetTouchMode(int mode) { m_touchMode = mode; }
    virtual int TouchMode() const { return m_touchMode; }

    // Each leaves the old axis' customers and joins the new one's.
    void SetIndependentAxis(ZLinearAxis* axis);
    void SetDependentAxis(ZLinearAxis* axis);
    ZLinearAxis* GetIndependentAxis() const { return m_xAxis; }
    ZLinearAxis* GetDependentAxis() const { return m_yAxis; }
    // True when every requested axis that exists is locked.
    bool CanTranslate(bool x, bool y) const;
    bool CanScale(bool x, bool y) const;

    // Recomputes both grids and repaints.
    void UpdateGridlines();
    const QVector<QLineF>& MajorGridLines() const { return m_majorLines; }
    const QVector<QLineF>& MinorGridLines() const { return m_minorLines; }

    void SetDrawVisibleSpectrum(bool draw);
    bool GetDrawVisibleSpectrum() const { return m_drawVisibleSpectrum; }
    // The band's colour of a wavelength in nanometres, fully opaque.
    static QColor SpectrumColor(double wavelength);

    ZPlotArea* GetOwner() const { return m_owner; }

    // --- Axis customer -------------------------------------------------------------------------
    void OnAxisChanged(ZLinearAxis*) override { UpdateGridlines(); }
    void OnAxisScaleChanged(ZLinearAxis*) override { UpdateGridlines(); }
    void OnAxisGeometryChanged(ZLinearAxis*) override { UpdateGridlines(); }
    void OnAxisTranslated(ZLinearAxis*) override { UpdateGridlines(); }
    void OnAxisGone(ZLinearAxis* axis) override;

    // --- Appearance notifications --------------------------------------------------------------
    void OnMajorDivisionsChanged() override { UpdateGridlines(); }
    void OnMinorDivisionsChanged() override { UpdateGridlines(); }
    void OnUseOpacityChanged() override { update(); }
    void OnOpacityChanged() override { update(); }
    void OnColorsChanged() override { update(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    bool sceneEvent(QEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void ComputeVerticalGridlines();
    void ComputeHorizontalGridlines();
    // The lines of one direction from an axis' scale layout; false when the layout is refused.
    void ComputeGridlines(ZLinearAxis* axis, bool vertical);
    int InteractionMode() const;
    // The translation of a drag step from point against the anchor.
    void TranslateTo(const QPointF& point);
    bool HandleTouch(QTouchEvent* event);
    void Pinch(const QPointF& first, const QPointF& last, const QPointF& firstBefore,
               const QPointF& lastBefore);
    void PaintSpectrum(QPainter* painter) const;

    ZPlotArea* m_owner;
    // A hidden widget beside the data area, kept right after it in the focus ring (see
    // itemChange); the owner deletes it, or the data area when it goes first.
    QPointer<QGraphicsWidget> m_focusRingMark;
    ZLinearAxis* m_yAxis = nullptr;
    ZLinearAxis* m_xAxis = nullptr;
    bool m_dragged = false;
    QPointF m_anchor;
    QVector<QLineF> m_majorLines;
    QVector<QLineF> m_minorLines;
    bool m_drawVisibleSpectrum = false;
    int m_touchMode = 0;
};
