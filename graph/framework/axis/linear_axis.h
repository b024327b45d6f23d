// One linear scale of a graph: the horizontal axis under a plot area's data area or a vertical
// axis beside it. It maps the values of one measurement to pixels along its rectangle, keeps
// the visible range and its ticks, enforces the user's locks and limits, tells its customers
// about every change and records the user's changes on the undo stack.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "foundation/number_formatter.h"
#include "graph/framework/axis/axis_interfaces.h"
#include "graph/framework/axis/data_selector.h"
#include "graph/framework/axis/linear_scale_values.h"

#include <QGraphicsWidget>
#include <QLineF>
#include <QPainterPath>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QVector>

#include <functional>
#include <memory>

class IAxisPlotArea;
class QDomElement;
class QFontMetricsF;
class UndoLinearAxisChange;
namespace ZData {
class IDataBundle;
}

Q_DECLARE_INTERFACE(ZData::IDataBundleOwner, "ZData::IDataBundleOwner")
Q_DECLARE_INTERFACE(INumericMapping, "INumericMapping")
Q_DECLARE_INTERFACE(IAxisBehaviorControl, "IAxisBehaviorControl")
Q_DECLARE_INTERFACE(ZAxisAppearanceControl, "ZAxisAppearanceControl")
Q_DECLARE_INTERFACE(ZLinearAxisCustomer, "ZLinearAxisCustomer")
Q_DECLARE_INTERFACE(ZLinearAxisUITextProvider, "ZLinearAxisUITextProvider")
Q_DECLARE_INTERFACE(IScaleValueControllerOwner, "IScaleValueControllerOwner")

class ZLinearAxis : public QGraphicsWidget,
                    public ZData::IDataBundleOwner,
                    public INumericMapping,
                    public IAxisBehaviorControl,
                    public ZAxisAppearanceControl,
                    public ZLinearAxisCustomer,
                    public ZLinearAxisUITextProvider,
                    public IScaleValueControllerOwner {
    Q_OBJECT
    Q_INTERFACES(ZData::IDataBundleOwner INumericMapping IAxisBehaviorControl ZAxisAppearanceControl
                     ZLinearAxisCustomer ZLinearAxisUITextProvider IScaleValueControllerOwner)

public:
    using ZLinearScaleValues = ::ZLinearScaleValues;

    // A scale label as the painters place it, in axis coordinates.
    struct ScaleLabel {
        QString text;
        QRectF box;
    };

    // Starts in the set-up state: no notifications until InitializeDataSelector.
    ZLinearAxis(QGraphicsItem* parent, IInterdependentSizeObjectContainer* container,
                ILinearAxisOwner* owner, bool horizontal, bool minorTicksOn);
    ~ZLinearAxis() override;

    // Widens the range by the value span of 10 pixels at each end.
    virtual void PadRange(double& minimum, double& maximum);
    // Appends a "ZLinearAxis" element to parent / reads the first one back.
    virtual void Save(QDomElement& parent) const;
    virtual void Restore(const QDomElement& parent);
    virtual double GetExtent() const { return m_extent; }
    virtual void GetScaleLayout(int& minorCount, int& majorCount, double& firstMajor,
                                double& majorStep, double& zeroEpsilon, int& decimals) const;
    virtual ZAxisDataSelector* CreateDataSelector() { return nullptr; }
    virtual bool TranslateByPixels(double pixels, bool notify);
    virtual void ApplyMeasurement(const ZDataToken& token);
    virtual void ApplyUnit(int unit);
    // Undo commands restore axes through this.
    virtual void SetScaleState(const ZLinearScaleState& state);
    // Scales the span by factor, keeping the value at centre in place.
    virtual void ZoomAbout(double factor, double centre, bool notify);

    // --- Bundle owner --------------------------------------------------------------------------
    QString GetOwnerDescription() const override { return QStringLiteral("ZLinearAxis"); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return true; }

    // --- Value mapping -------------------------------------------------------------------------
    bool MoveOriginToPixel(int pixel) override;
    double ValueToPixel(double value) const override;
    double PixelToValue(double pixel) const override;
    double PixelsToValueSpanForRange(int pixels, double minimum, double maximum) const override;
    double PixelsToValueSpan(int pixels) const override;
    double ValueSpanToPixels(double span) const override { return span * m_pixelsPerUnit; }

    // --- Behaviour and appearance --------------------------------------------------------------
    void OnBehaviorChanged() override;
    void OnAppearanceChanged() override;
    void SetDivisionsLocked(bool locked) override;
    bool GetDivisionsLocked() const override;

    // --- As a customer of the axes it follows or that follow it --------------------------------
    void OnAxisChanged(ZLinearAxis* other) override;
    void OnAxisScaleChanged(ZLinearAxis* other) override;
    void OnAxisGeometryChanged(ZLinearAxis* other) override;
    void OnAxisTranslated(ZLinearAxis* other) override;
    void OnAxisGone(ZLinearAxis* other) override;
    void OnAxisMeasurementChanged(ZLinearAxis* other, const ZDataToken& token) override;
    void OnAxisUnitChanged(ZLinearAxis* other, int previousUnit, int unit) override;

    // --- As the owner of its scale values ------------------------------------------------------
    double GetMinimumDivisions() const override { return m_minimumDivisions; }
    double GetMaximumDivisions() const override { return m_maximumDivisions; }
    bool IsHorizontal() const override { return m_horizontal; }

    // --- Customers -----------------------------------------------------------------------------
    void AddCustomer(ZLinearAxisCustomer* customer);
    void RemoveCustomer(ZLinearAxisCustomer* customer);
    const QList<ZLinearAxisCustomer*>& Customers() const { return m_customers; }
    // kind: 0 scale changed, 1 geometry, 2 translated, 3 changed, 4 detached, 5 attached,
    // 6 gone, 7 owner changing, 8 measurement changing, 9 measurement changed, 10 unit
    // changed, 11 focus, 12 hover. A vertical axis passes includeAxes false so that its own
    // follow-ups do not set other axes and the plot area moving again.
    void NotifyCustomers(int kind, bool includeAxes);
    void NotifyAttached();
    void NotifyDetached();
    void NotifySizeContainer();

    // --- Range ---------------------------------------------------------------------------------
    // False, nothing changed, for infinite or NaN ends or a range the scale refuses.
    bool SetRange(double a, double b);
    // The same, but the plot area's other axes follow instead of the customers being told.
    bool SetRangeAndSyncPlotArea(double a, double b);
    void CenterOnZero();
    void StartAtZero();
    bool Translate(double delta, bool notify);
    // Translate without refitting the divisions; refuses to snap an end already at zero.
    bool TranslateKeepingDivisions(double delta, bool notify);
    void ZoomAboutCentre(double factor);
    bool SetScaleRange(double a, double b, bool recount);
    bool IsNewMinimumAllowed(double value) const;
    bool IsNewMaximumAllowed(double value) const;
    bool ClampToMinimumLimit(double& value) const;
    bool ClampToMaximumLimit(double& value) const;
    // True when either end changed.
    bool ClampToLimits(double& minimum, double& maximum) const;
    friend void UnlinkAxes(ZLinearAxis* a, ZLinearAxis* b);
    // Step to the next larger / smaller tick setting about the same range.
    void SelectNextTickSetting();
    void SelectPreviousTickSetting();

    // --- Derived quantities --------------------------------------------------------------------
    void RecomputeScale();
    void UpdateLabelDecimals();
    void UpdateDivisionCount();
    void UpdateZeroEpsilon();
    // True when the thickness the axis needs differs enough from what it has.
    bool UpdateExtent();
    double GetAxisLength() const;
    void SetPixelsPerUnit(double pixelsPerUnit);
    void GetZeroPlacement(int& category, double& positiveShare, double& negativeShare) const;

    // --- Following other axes and automatic scaling --------------------------------------------
    // mode: 0 none, 1 share the scale, 2 align origins, 4 share the grid.
    void FollowAxis(ZLinearAxis* axis, int mode);
    void SynchronizeWith(int kind, ZLinearAxis* followed);
    void SynchronizeScaleWith(int kind, ZLinearAxis* followed);
    bool IsNotForwardingSource(ZLinearAxisCustomer* customer) const;
    void AddForwardingSource(ZLinearAxisCustomer* customer);
    void RemoveForwardingSource(ZLinearAxisCustomer* customer);
    // Widens, slides or pages the range by the auto-scaling code to take in new data.
    bool ExtendToInclude(double low, double high);
    // Rescales about the origin so that the data extremes fit.
    bool ScaleToIncludeAboutOrigin(const QPointF& dataMinimum, const QPointF& dataMaximum,
                                   double distance, bool notify);
    bool SetDataRange(double a, double b);
    void ApplyDataRange();
    // Where the data range lies against the range: 0 inside, 1 above, 5 below, 3 covering, 2
    // and 4 overlapping the upper or lower end.
    int GetDataRangeRelation() const;
    bool GetCustomersDataRange(double& low, double& high);
    void SetGrid(double majorCount, double minorCount, double firstIndex, int zeroClass);

    // --- Measurement ---------------------------------------------------------------------------
    ZDataToken CurrentDataToken() const;
    int GetAdapterUnitType() const;
    QString GetMeasurementText() const;
    void NotifyDataSource(const AdapterChangeRequest& adapter);
    bool UpdateTimeFlag();
    int GetInputSourceKind() const;
    // The bundle reports a date-time input on the axis' channel (with an owner to show it).
    bool IsTimeInput() const;

    // --- Owner ---------------------------------------------------------------------------------
    void SetAxisOwner(ILinearAxisOwner* owner);
    ILinearAxisOwner* GetAxisOwner() const { return m_owner; }
    bool IsVerticalForOwner() const;

    // --- Undo ----------------------------------------------------------------------------------
    void BeginPendingChange();
    void CapturePendingChange();
    void PushPendingChange();
    void DiscardPendingChange();
    bool HasPendingChange() const { return m_pendingChange != nullptr; }
    bool BeginDrag(const QPointF& position);
    bool DragScale(const QPointF& position, bool notify);
    bool TranslateToPoint(const QPointF& position, bool notify);
    bool UndoableTranslateByPixels(double pixels, bool notify);

    // --- Drawing
    // ----------------------------------------------------------------------------------
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The axis with the room beyond its ends into which its end labels reach, so that a label
    // stands on an end tick.
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void BuildTickLines(QVector<QLineF>& majors, QVector<QLineF>& minors) const;
    void BuildHorizontalTickLines(QVector<QLineF>& majors, QVector<QLineF>& minors) const;
    void BuildVerticalTickLines(QVector<QLineF>& majors, QVector<QLineF>& minors) const;
    // The labels the scale painters draw, as the given metrics place them.
    QVector<ScaleLabel> LayoutScaleLabels(const QFontMetricsF& metrics) const;
    void PaintHorizontalScale(QPainter* painter);
    void PaintVerticalScale(QPainter* painter);
    QString FormatScaleValue(double value, bool first) const;
    QString FormatPlainValue(double value) const;
    QString FormatDateTimeLabel(double seconds, bool extended) const;
    QRectF MeasureText(const QString& text) const;
    bool IsOverScaleLabel(const QPointF& point) const;

    // --- Data selector
    // ------------------------------------------------------------------------------
    void InitializeDataSelector();
    void PositionDataSelector();
    void SetSelectorDisplayOption(bool flag);
    void SetShowCustomName(bool show);
    bool GetShowCustomName() const { return m_showCustomName; }
    QString GetSelectorCaption() const;
    void SetSelectorCaption(const QString& text);
    QString GetSelectorText() const;

    // --- State for the plot area, commands and tests
    // ----------------------------------------------
    const ZLinearScaleValues& ScaleValues() const { return m_scale; }
    const ZLinearScaleState& ScaleState() const { return m_scale.State(); }
    double GetMinimum() const { return m_scale.State().MinimumUnitValue; }
    double GetMaximum() const { return m_scale.State().MaximumUnitValue; }
    double GetPixelsPerUnit() const { return m_pixelsPerUnit; }
    double GetZeroEpsilon() const { return m_zeroEpsilon; }
    int GetLabelDecimals() const { return m_labelDecimals; }
    double GetDefaultExtent() const { return m_defaultExtent; }
    double GetMinorDivisionSize() const;
    bool AreMinorTicksOn() const { return m_minorTicksOn; }
    bool IsSettingUp() const { return m_settingUp; }
    // While set up the axis sends no notifications.
    void SetSettingUp(bool settingUp) { m_settingUp = settingUp; }
    bool IsHovered() const { return m_hovered; }
    int GetChannel() const { return m_channel; }
    int GetSynchronisationMode() const { return m_synchronisationMode; }
    void SetSynchronisationMode(int mode) { m_synchronisationMode = mode; }
    ZLinearAxis* GetFollowedAxis() const { return m_followedAxis; }
    IAxisPlotArea* GetPlotArea() const { return m_plotArea; }
    ZData::IDataBundle* GetDataBundle() const { return m_bundle; }
    ZAxisDataSelector* GetDataSelector() const { return m_dataSelector; }
    const ZNumberFormatter& GetNumberFormatter() const { return m_numberFormatter; }
    const QVector<QLineF>& MajorTickLines() const { return m_majorTickLines; }
    const QVector<QLineF>& MinorTickLines() const { return m_minorTickLines; }
    const QVector<QRectF>& LabelRectangles() const { return m_labelRectangles; }
    const QRectF& ScaleRectangle() const { return m_scaleRectangle; }
    // The last interaction's drag mode and press point.
    int GetDragMode() const { return m_dragMode; }
    const QPointF& GetLastDragPoint() const { return m_lastDragPoint; }

public slots:
    virtual void SlotMeasurementSelectorSizeChanged(ZDataSelectorGraphicsItem* selector,
                                                    QSizeF newSize);
    virtual void SlotUserRequestMeasurementChange(IDataSelector* selector, ZDataToken& token);
    virtual void SlotUserRequestAddMeasurement(IDataSelector* selector, ZDataToken& token);
    virtual void SlotUserRequestRemoveMeasurement(IDataSelector* selector, ZDataToken& token);
    virtual void SlotUserRequestUnitChange(IDataSelector* selector, ZData::UnitType::Enum unit);
    virtual void SlotUserRequestAdapterChange(IDataSelector* selector,
                                              const AdapterChangeRequest& adapter);
    virtual void SlotReplaceMeasurement(IDataSelector* selector, ZDataToken& token,
                                        ZDataToken& oldToken, bool isReversal);
    virtual void SlotReplaceAddedMeasurement(IDataSelector* selector, ZDataToken& token,
                                             ZDataToken& oldToken, bool isReversal);

protected:
    void moveEvent(QGraphicsSceneMoveEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    // Marks customers as forwarding sources for the lifetime of the guard.
    class ForwardingGuard;

    // Where a value lies in a range, for zooming about it and for drags pressed on it: 1 the
    // range lies above zero, 2 below, 3 and 4 it holds zero and the value lies at or above, or
    // below it; 0 for NaN bounds.
    static int AnchorClass(double minimum, double maximum, double value);

    // The scale's own range change and refit, without the axis' follow-ups.
    bool ScaleSetRange(double a, double b);
    void RefreshAfterRangeChange(bool recount);
    // Takes a rescaled range, clamped to the limits, unless both ends go beyond them; the
    // derived values are brought up to date in any case.
    void TakeAllowedRange(double low, double high);
    // Every customer but the forwarding sources gets call; then size container and repaint.
    using CustomerCall = std::function<void(ZLinearAxisCustomer*)>;
    void NotifyEachCustomer(const CustomerCall& call, bool tellContainer = true);
    // Walks a copy of the customer list without the notifying and set-up guards.
    void ForEachCustomer(const CustomerCall& call);
    bool CanNotify() const { return !m_notifying && !m_settingUp; }
    bool TranslateRange(double delta, bool notify, bool recount);
    // Mode 1 of following: the followed axis' scale state, formatter and ticks.
    void ShareScaleOf(ZLinearAxis* followed);
    // Mode 4: the followed axis' grid, with the origins aligned.
    void ShareGridOf(ZLinearAxis* followed, int kind);
    void AnnounceMeasurementChange();
    double ScaleLength() const;
    int ToolMode() const;
    void ApplyManualMinorCount();
    // With locked divisions a move of at least 0.3 major steps selects the next smaller
    // (towards larger values) or larger tick setting; false when the move is shorter.
    bool StepTicksForMove(double valueMoved);
    // A followed or following axis changed: a horizontal axis synchronises at once.
    void FollowChange(int kind, ZLinearAxis* other);
    // The label boxes of the scale painters.
    QVector<ScaleLabel> LayoutLabels(const QFontMetricsF& metrics,
                                     const QVector<QLineF>& majors) const;
    void DrawScale(QPainter* painter, const QVector<ScaleLabel>& labels, Qt::Alignment alignment);
    // The colour as painted: with DimWhenInactive its alpha shows focus and hover.
    QColor PaintColour(const QColor& colour) const;
    double ScaleTickOffset() const;
    // The room beyond the axis' ends, within its parent, that its labels may take; taken again
    // whenever the axis moves or changes size.
    void UpdateLabelRoom();

    std::unique_ptr<UndoLinearAxisChange> m_pendingChange;
    IAxisPlotArea* m_plotArea = nullptr;
    ZAxisDataSelector* m_dataSelector = nullptr;
    QList<ZLinearAxisCustomer*> m_customers;
    QList<ZLinearAxisCustomer*> m_forwardingSources;
    bool m_notifying = false;
    ZLinearAxis* m_followedAxis = nullptr;
    int m_synchronisationMode = 0;
    bool m_minorTicksOn = false;
    bool m_majorTicksOn = true;
    double m_pixelsPerUnit = 1.0;
    double m_zeroEpsilon = 0.0;
    int m_labelDecimals = 0;
    double m_maximumDivisions = 15.0;
    double m_minimumDivisions = 4.0;
    bool m_dragging = false;
    ZLinearScaleState m_pressState;
    double m_originPixel = 0.0;
    double m_pressPixelsPerUnit = 1.0;
    int m_dragMode = 0;
    QPointF m_lastDragPoint;
    double m_pressValue = 0.0;
    bool m_showCustomName = false;
    IInterdependentSizeObjectContainer* m_sizeContainer = nullptr;
    ILinearAxisOwner* m_owner = nullptr;
    ZData::IDataBundle* m_bundle = nullptr;
    bool m_ownsBundle = false;
    int m_channel = -1;
    QRectF m_scaleRectangle;
    bool m_horizontal = true;
    bool m_hovered = false;
    double m_defaultExtent = 25.0;
    double m_extent = 30.0;
    int m_previousUnit = -1;
    bool m_settingUp = true;
    ZLinearScaleValues m_scale;
    QVector<QRectF> m_labelRectangles;
    // Room before the start and after the end of the axis, along it, for the end labels.
    double m_labelRoomBefore = 0.0;
    double m_labelRoomAfter = 0.0;
    ZNumberFormatter m_numberFormatter;
    QVector<QLineF> m_majorTickLines;
    QVector<QLineF> m_minorTickLines;
    double m_pixelClampLow = -3.4028234663852886e38;
    double m_pixelClampHigh = 3.4028234663852886e38;
    double m_selectorGap = 3.0;
    double m_selectorMargin = 5.0;
    // Wheel turns smaller than a notch add up until they make one.
    int m_wheelRemainder = 0;
};

// Ends the following between two axes in both directions.
void UnlinkAxes(ZLinearAxis* a, ZLinearAxis* b);
