// An annotation on a plot area's data area: an anchor box at the annotated point, a main box with
// what is shown, and the line between them. Both boxes are kept in axis values, so the annotation
// stays on its point while the user pans and zooms; the annotation keeps the main box on screen,
// clips the line at both boxes, reports the boxes' combined focus and saves itself as one
// "SmartTool" element. Owners (the graph tools) reach the parts and the switches directly.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "foundation/events.h"
#include "graph/framework/axis/axis_interfaces.h"
#include "graph/tools/smart_tool_base.h"
#include "graph/tools/smart_tool_box.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QDomElement;
class QDomNode;
class QGraphicsItem;
class QGraphicsWidget;
class ZLinearAxis;
class ZPlotArea;
class ZSmartToolLine;

class ZAttachableAnnotation;

// Whoever keeps pointers to annotations it did not make: told while an annotation is destroyed.
class KSSmartToolOwnerInterface {
public:
    virtual void OnSmartToolDestroyed(ZAttachableAnnotation* annotation) = 0;

protected:
    ~KSSmartToolOwnerInterface() = default;
};

class ZAttachableAnnotation : public QObject,
                              public ZSmartToolBase,
                              public ZLinearAxisCustomer,
                              public ZData::IDataBundleOwner,
                              public ZSmartToolBaseObjectOwner {
    Q_OBJECT

public:
    // Bit of a move kind that owners add when they move the anchor themselves: the main box is
    // not first put back at its own place.
    static constexpr unsigned OwnerMoveFlag = 4;

    ZAttachableAnnotation(QGraphicsWidget* parent, ZPlotArea* plotArea, const QSizeF& boxSize,
                          const QPointF& anchorPosition, const QPointF& boxPosition);
    ~ZAttachableAnnotation() override;

    virtual void OnAnchorMovedBy(unsigned int kind, QPointF delta);
    virtual void OnBoxMovedBy(unsigned int kind, QPointF delta);
    virtual void Save(QDomNode& parent);
    virtual void Restore(const QDomElement& parent);
    virtual bool OwnsItem(QGraphicsItem* item) const;
    virtual void OnBoxResized(int*);
    void OnAnchorResized(int*);
    void OnPartFocusChanged(QGraphicsWidget*);

    void SetUndoText(const QString& text) override;

    // --- Axes ----------------------------------------------------------------------------------
    void SetPlotArea(ZPlotArea* plotArea);
    void AttachToPlotArea(ZPlotArea* plotArea, ZLinearAxis* dependentAxis);
    void SetBoxDependentAxis(ZLinearAxis* axis, bool record);
    void SetAnchorDependentAxis(ZLinearAxis* axis, bool record);
    void DetachFromAxes();

    void OnAxisScaleChanged(ZLinearAxis* axis) override;
    void OnAxisTranslated(ZLinearAxis* axis) override;
    // The axis moved or changed its length (the data area was laid out again): the parts follow
    // their positions in units as they do on a change of range.
    void OnAxisGeometryChanged(ZLinearAxis* axis) override { OnAxisScaleChanged(axis); }
    void OnAxisDetached(ZLinearAxis* axis) override;
    void OnAxisGone(ZLinearAxis* axis) override;
    void OnAxisMeasurementChanged(ZLinearAxis* axis, const ZDataToken& token) override;
    void OnAxisUnitChanged(ZLinearAxis* axis, int previousUnit, int unit) override;
    // The annotated point widens the axes' autoscale range.
    bool GetDataRangeOnAxis(ZLinearAxis* axis, double& low, double& high) override;

    // --- Placing -------------------------------------------------------------------------------
    bool SetBoxCenterInUnits(const QPointF& unitPoint);
    // The main box, left where it stands, is held by its centre at these values from the next
    // change of the axes on (an undo step puts it back on screen; this holds it as it was).
    void HoldBoxCentreAt(const QPointF& unitPoint);
    bool SetAnchorCenterInUnits(const QPointF& unitPoint, bool centred, bool relayout);
    QPointF GetBoxCenterInUnits() const;
    QPointF GetAnchorCenterInUnits() const;
    // Flags 1 moves the whole annotation by delta; 0 only brings the line and records up to
    // date after an owner placed a box itself.
    void MoveBy(unsigned int flags, const QPointF& delta);
    void PlaceBoxFromUnits();
    void PlaceAnchorFromUnits();
    void PlaceBoxRelativeToAnchor();
    void ReplaceFromUnits();
    // For an annotation that stays where it is on screen when the axes change: the anchor kept
    // inside a display that shrank, where it is kept on screen, the units taken afresh, and the
    // parts hidden while the anchor lay outside shown again once it is back inside.
    void KeepInSightOnScreen();
    void CenterBoxAt(const QPointF& pixel);
    void CenterAnchorAt(const QPointF& pixel);
    // Push the box back inside the display rectangle; true when it moved.
    bool KeepBoxInDisplayArea();
    bool KeepAnchorInDisplayArea();
    // Records follow a box only once something other than the annotation has moved it: a box
    // the annotation placed from its records (after an open, a zoom, a new layout, or pushed
    // back on screen) keeps them exactly as they were.
    void RecordBoxUnits();
    void RecordAnchorUnits();
    void RecordBoxOffset();
    void RecordBoxPreferredOrigin();
    void RecordBoxPlacement();
    // Moves the anchor box to position to keep it, or what its owner shows beside it, in view;
    // its records stay, so the next placement from them starts where the user left it.
    void PushAnchorTo(const QPointF& position);
    // (0, 0, size) of the parent widget; the null rectangle without one.
    QRectF DisplayRect() const;
    void SetBoxFollowsAnchor(bool follows) { boxFollowsAnchor = follows; }
    // Told while the annotation is destroyed; null tells nobody.
    void SetOwner(KSSmartToolOwnerInterface* owner) { m_owner = owner; }
    KSSmartToolOwnerInterface* GetOwner() const { return m_owner; }

    // --- Line, visibility, appearance -----------------------------------------------------------
    void ClipLineAtBox();
    void ClipLineAtAnchor();
    void UpdateAnchorArrow();
    void ShowParts();
    void HideParts();
    void SetPartsShown(bool show);
    void SetBoxFillColors(const QColor& focused, const QColor& unfocused);
    void SetAnchorFillColors(const QColor& focused, const QColor& unfocused);
    void SetLineColors(const QColor& focused, const QColor& unfocused);
    bool HasFocus() const;

    ZSmartToolBox* MainBox() const { return m_mainBox; }
    ZSmartToolBox* AnchorBox() const { return m_anchorBox; }
    ZSmartToolLine* Line() const { return m_line; }
    // Null once the axis or the plot area is gone.
    ZLinearAxis* BoxAxis() const;
    ZLinearAxis* AnchorAxis() const;
    ZLinearAxis* XAxis() const;
    ZPlotArea* GetPlotArea() const;
    QPointF BoxOffset() const { return m_boxOffset; }
    QPointF BoxOrigin() const { return m_boxOrigin; }
    QPointF BoxPreferredOrigin() const { return m_boxPreferredOrigin; }
    QPointF AnchorOrigin() const { return m_anchorOrigin; }
    bool BoxesOverlap() const { return m_boxesOverlap; }
    bool IsHiddenOffScreen() const { return m_hiddenOffScreen; }

    // ZData::IDataBundleOwner
    QString GetOwnerDescription() const override;
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }

    ZEvent<bool, ZNullTypelist> FocusChanged;
    ZEvent<int*, ZNullTypelist> MeasurementChanged;
    ZEvent<int*, ZNullTypelist> UnitChanged;
    ZEvent<int*, ZNullTypelist> AxesRescaled;
    ZEvent<int*, ZNullTypelist> AxesTranslated;

    // Switches owners set directly.
    bool showAnchor = true;
    bool showBox = true;
    bool showLine = true;
    bool hideBoxIfAnchorOffScreen = false;
    bool keepBoxOnScreen = true;
    bool keepAnchorOnScreen = false;
    // After an axis change the main box returns to its own values; else it keeps its offset
    // from the anchor box.
    bool boxTracksUnits = true;
    bool centreBoxInUnitSpace = false;
    bool centreAnchorInUnitSpace = false;
    bool boxFollowsAnchor = false;
    bool ignoreAxesChanges = false;
    bool includeInAutoscale = true;
    // Whether the main box stands on a value of the data, which its owner places it on again when
    // the dependent axis names another measurement. Unset: a box centred on a value stands on
    // data, one placed by its corner does not (the anchor box is judged the same way).
    std::function<bool()> boxOnData;
    // True while the box (the anchor box) keeps its height in the plot instead of its value on the
    // dependent axis (see OnAxisMeasurementChanged).
    bool HoldsBoxHeight() const { return m_boxHeightShare >= 0.0; }
    // The main box keeps its height in the plot from now on, through every change of the
    // dependent axis (a zoom, a fit, a caption), until it is moved or centred on a value again.
    void HoldBoxHeight();
    bool HoldsAnchorHeight() const { return m_anchorHeightShare >= 0.0; }

signals:
    void ToolUpdateingSignal();
    void UpdatedUsabelDisplaAreaSignal();

protected:
    void OnSmartToolObjectDestroyed(QGraphicsWidget* part) override;

private:
    bool HasBoxAxes() const;
    bool HasAnchorAxes() const;
    QPointF BoxPixel(const QPointF& units) const;
    QPointF BoxUnits(const QPointF& pixel) const;
    QPointF AnchorPixel(const QPointF& units) const;
    QPointF AnchorUnits(const QPointF& pixel) const;
    bool KeepInDisplayArea(ZSmartToolBox* box);
    // The records as the boxes now stand, whether or not anything moved them.
    void TakeBoxUnits();
    void TakeAnchorUnits();
    // The boxes stand where their records put them: nothing is recorded until one is moved.
    void MarkBoxPlaced();
    void MarkAnchorPlaced();
    // Moves a box and repaints it and the line.
    void PutBox(ZSmartToolBox* box, const QPointF& position);
    void ClipLine(bool atBox);
    bool LineMayShow() const;
    void ApplyFocus(bool focused);
    void UpdateDrawnSegment();
    void Unfollow(ZLinearAxis* axis);
    // Follows the axis of the render set at index, when it is alive; false otherwise.
    bool FollowRenderSetAxis(int index, bool forBox);

    QPointF m_boxOffset;
    QPointer<ZLinearAxis> m_boxAxis;
    QPointer<ZLinearAxis> m_anchorAxis;
    QPointer<ZLinearAxis> m_xAxis;
    QPointF m_boxOrigin;
    QPointF m_boxPreferredOrigin;
    QPointF m_anchorOrigin;
    bool m_focusKnown = false;
    bool m_lastFocus = false;
    ZSmartToolLine* m_line = nullptr;
    ZSmartToolBox* m_mainBox = nullptr;
    ZSmartToolBox* m_anchorBox = nullptr;
    QPointer<ZPlotArea> m_plotArea;
    QPointF m_boxCentreOrigin;
    QPointF m_anchorCentreOrigin;
    // Where a box stood when a record was last taken from it, or when the annotation last
    // placed it from its records; a box found elsewhere has been moved.
    struct StoodAt {
        QPointF position;
        bool known = false;
        bool Holds(const QPointF& now) const { return known && position == now; }
        void Set(const QPointF& now)
        {
            position = now;
            known = true;
        }
    };
    StoodAt m_boxUnitsAt;
    StoodAt m_preferredAt;
    StoodAt m_anchorUnitsAt;
    StoodAt m_offsetBoxAt;
    StoodAt m_offsetAnchorAt;
    // The pixels the box and anchor values were taken from (or, after an open, the saved
    // geometry): while the axes still give those values there, a box placed from its values goes
    // back to that very pixel, not to one off in the last digit.
    StoodAt m_boxUnitsFrom;
    StoodAt m_anchorUnitsFrom;
    // A box centred on a value as a document saved it: its centre and its corner in values. While
    // the box stands centred within half a pixel of that centre, the saved corner is its corner:
    // taken again from pixels it would follow the scale the axes have at that moment, which
    // differs from one open to the next as the window lays the graph out.
    bool m_savedCornerKnown = false;
    QPointF m_savedCentre;
    QPointF m_savedCorner;
    QPointF PixelOf(const QPointF& units, const StoodAt& takenFrom, ZLinearAxis* dependent) const;
    // A box that stood at a value of the measurement its dependent axis showed before keeps its
    // height in the plot: the share of the display's height above its top (or, centred, above its
    // centre), or -1 while it stands at its value. The value there replaces the one it held each
    // time it is placed, until it is moved or centred on a value again.
    double m_boxHeightShare = -1.0;
    double m_anchorHeightShare = -1.0;
    // The part's height share as it stands now; -1 without a display.
    double HeightShare(const ZSmartToolBox* box, bool centred) const;
    // The value at the held height taken into the part's y, where the axis gives one.
    void TakeHeldHeight(double share, QPointF& units, ZLinearAxis* dependent) const;
    bool m_boxesOverlap = false;
    bool m_hiddenOffScreen = true;
    bool m_destroying = false;
    bool m_focusLossPending = false;
    KSSmartToolOwnerInterface* m_owner = nullptr;
};
