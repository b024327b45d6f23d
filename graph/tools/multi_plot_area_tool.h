// The coordinates read-out of a widget that stacks several plot areas over one shared x range:
// one vertical cursor line crosses them all, a handle box rides near the owner's bottom edge and
// is dragged sideways, and every bundle drawn in any of the plot areas gets a label on its curve
// under the cursor. Values come from the bundles' asynchronous interpolation; within 10 pixels of
// a real point the cursor snaps to it. The arrow keys step from point to point, and every drag
// and step is one undo command.
#pragma once

#include "foundation/number_formatter.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/restricted_move_tool.h"

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUndoCommand>

#include <memory>

class QGraphicsSceneMouseEvent;
class ZLinearAxis;
class ZMouseReleaseEventArgs;
class ZTwoDimensionDataRender;
namespace ZData {
class IDataBundle;
class IDataBundle2D;
class IDataInfo;
class IDataMeasurement;
class ZBundleDataChangedEventArgs;
class ZDataSetAddedEventArgs;
class ZDataSymbolChangedEventArgs;
class ZFindNearestPointEventArgs;
class ZInputDataSetChangedEventArgs;
class ZInputDataSetDeletedEventArgs;
class ZInterpolatedValuesResultArgs;
} // namespace ZData

// A widget holding plot areas that reports the left and right margins of their data areas.
class IDataAreaBoundsOwner {
public:
    virtual double DataAreaLeftMargin() const = 0;
    virtual double DataAreaRightMargin() const = 0;

protected:
    ~IDataAreaBoundsOwner() = default;
};

class IMultiPlotAreaToolOwner {
public:
    virtual void UpdateFromHandle() = 0;

protected:
    ~IMultiPlotAreaToolOwner() = default;
};

// The texts of the tool's undo commands, used as they stand.
class ZMultiPlotAreaCoordinatesToolUITextProvider {
public:
    virtual ~ZMultiPlotAreaCoordinatesToolUITextProvider() = default;
    virtual QString CreateToolText() const;
    virtual QString MoveToolText() const;
    virtual QString DeleteToolText() const;
    virtual QString ReleaseMouseText() const;
    virtual QString MoveLabelText() const;
    virtual QString StepUpText() const;
    virtual QString StepDownText() const;
};

// What the tool keeps of one bundle drawn in its plot areas.
struct ZMultiPlotAreaBundleEntry {
    // What the next interpolation result of the bundle does.
    enum PendingKind { CollectForBatch = 0, PlaceLabel = 1, PlaceUnlessSnapped = 2, PlaceAfterStep = 3 };

    ZData::IDataBundle2D* bundle = nullptr;
    QPointer<ZAttachableAnnotation> label;
    // The plot area whose data area holds the label; null when none shows the renderer.
    QPointer<ZPlotArea> plotArea;
    QPointF searchPoint;
    std::int32_t foundIndex = -1;
    double foundX = 0.0;
    double foundY = 0.0;
    QPointer<ZTwoDimensionDataRender> renderer;
    bool snapped = false;
    QPointF snapOrigin;
    QPointF labelPoint;
    QPointF markerPoint;
    int pendingKind = CollectForBatch;
    ZNumberFormatter formatter;
    double yValue = 0.0;
    bool visible = true;
    int currentIndex = 0;
    QString name;
};

class ZSpanMultiplePlotAreaTool : public ZRestrictedMoveTool,
                                  public ZMultiPlotAreaCoordinatesToolUITextProvider,
                                  public IMultiPlotAreaToolOwner,
                                  public KSSmartToolOwnerInterface {
    Q_OBJECT

public:
    static constexpr int CreationCode = 7;
    static constexpr int SnapDistance = 10;
    static constexpr double HandleMinimumWidth = 80.0;
    static constexpr int HandleRowOffset = 50;
    // How near the cursor line, in pixels, a press or hover counts as on it.
    static constexpr double LineHitBand = 10.0;

    using EntryMap = QMap<ZData::IDataBundle2D*, ZMultiPlotAreaBundleEntry*>;
    using SnappedFlags = QMap<ZData::IDataBundle2D*, bool>;

    // The list must not be empty: its first plot area is the tool's own.
    ZSpanMultiplePlotAreaTool(QGraphicsWidget* owner, const QList<ZPlotArea*>& plotAreas);
    ~ZSpanMultiplePlotAreaTool() override;

    bool OwnsItem(QGraphicsItem* item) override;
    void SetFont(const QFont& font) override;
    QFont Font() const override { return m_font; }
    void Hide() override;
    void HideForData(const ZDataToken& token) override;
    void Show() override;
    void ShowForData(const ZDataToken& token) override;
    void NotifyLayout(QObject*, bool, bool) override { RefreshUnlessHidden(); }
    void NotifyAxesChanged() override { RefreshUnlessHidden(); }
    void NotifyDataChanged() override { RefreshUnlessHidden(); }
    void AddPlotArea(ZPlotArea* plotArea) override;
    void RemovePlotArea(ZPlotArea* plotArea) override;
    void SetToolZValue(double z) override;
    void NotifyGeometryChanged() override { UpdateHandleRow(); }
    void NotifyAxisScaled(double, double) override;
    bool IsOnPlotArea(ZPlotArea* plotArea) const override;
    // Drops the focus of the tool and of its handle and labels.
    void OnOtherToolFocused() override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

    // Refresh points for derived tools; the first two refresh unless the tool is hidden, the
    // others write no text in this class.
    virtual void RefreshIfShown() { RefreshUnlessHidden(); }
    virtual void OnDataSetAdded(ZData::IDataMeasurement*, ZData::ZDataSetAddedEventArgs&)
    {
        RefreshUnlessHidden();
    }
    virtual void NotifyHookA() {}
    virtual void NotifyHookB() {}
    virtual void OnLabelValueChanged(ZMultiPlotAreaBundleEntry*, double) {}
    virtual void OnCursorValueChanged(double) {}
    virtual void OnLinePressed() {}
    virtual void OnLabelCreated(ZMultiPlotAreaBundleEntry*) {}

    void Refresh();
    void PlaceAtStart();
    void SetFocused(bool focused);
    void SetLabelsFocused(bool focused);
    void SetLabelsText(const QString& text);
    void FocusHandle();
    void FitToParent();
    void SnapToExactPoints();
    void ShowPointsAtIndex(int index);
    // Push one step command; true.
    bool StepUp(bool shift);
    bool StepDown(bool shift);
    // To the nearest data point right (forward) or left (backward) of the handle.
    void StepForward();
    void StepBackward();
    void RestoreDragState(const SnappedFlags& flags, const QPointF& centre);
    void RestartNearestPointSearches();

    void UpdateFromHandle() override;
    void OnSmartToolDestroyed(ZAttachableAnnotation* annotation) override;

    // Geometry and state, for owners and tests.
    ZSmartToolBox* Handle() const;
    QPointF HandleCentre() const;
    void CentreHandleOn(const QPointF& centre);
    QRectF DataAreaRect() const { return m_dataAreaRect; }
    QLineF CursorLine() const { return m_line; }
    QRectF LineHitRect() const;
    double CursorValue() const { return m_cursorValue; }
    int HandleRow() const { return m_handleRow; }
    bool IsHighlighted() const { return m_highlight; }
    bool IsSnapped() const { return m_snapped; }
    bool IsDragging() const { return m_dragging; }
    bool IsReleasePending() const { return m_releasePending; }
    bool PointsFarApart() const { return m_pointsFarApart; }
    bool IsSnappingAllowed() const { return m_snappingAllowed; }
    void SetSnappingAllowed(bool allowed) { m_snappingAllowed = allowed; }
    int OutstandingSearches() const { return m_outstandingSearches; }
    int OutstandingInterpolations() const { return m_outstandingInterpolations; }
    const QList<ZPlotArea*>& PlotAreas() const { return m_plotAreas; }
    const EntryMap& Entries() const { return m_entries; }
    ZMultiPlotAreaBundleEntry* Entry(ZData::IDataBundle2D* bundle) const;
    const SnappedFlags& SnappedFlagsBeforeDrag() const { return m_snappedBeforeDrag; }
    QPointF HandleCentreBeforeDrag() const { return m_handleCentreBeforeDrag; }
    ZNumberFormatter& NumberFormatter() { return m_formatter; }
    QColor LineColor() const { return m_lineColor; }

private:
    void RefreshUnlessHidden();
    void SetInService(bool shown);
    void Step(bool forward);
    bool IsToolHidden() const;
    ZPlotArea* OwnPlotArea() const;
    ZLinearAxis* OwnXAxis() const;
    double DataAreaLeft() const { return m_dataAreaRect.left(); }
    double OwnValueAt(double pixel) const;
    double OwnPixelOf(double value) const;
    void UpdateDataAreaRect();
    // Hover moves over the data area switch its cursor near the line.
    void WatchDataArea(ZPlotArea* plotArea);
    void RebuildBundleEntries();
    void DeleteEntry(ZMultiPlotAreaBundleEntry* entry);
    void SubscribeBundle(ZMultiPlotAreaBundleEntry* entry, bool subscribe);
    void SubscribeLabel(ZMultiPlotAreaBundleEntry* entry, bool subscribe);
    void SubscribeHandle(bool subscribe);
    void CreateBundleLabels(double x);
    ZPlotArea* FindPlotAreaOfRenderer(const ZMultiPlotAreaBundleEntry& entry) const;
    QPointF DataAreaOrigin(const ZMultiPlotAreaBundleEntry& entry) const;
    void RequestValueAt(ZMultiPlotAreaBundleEntry* entry, double x, int pendingKind);
    void StartSearchAtLabel(ZMultiPlotAreaBundleEntry* entry);
    void StartSearchesFrom(double handleCentreX);
    void CheckPointSpacing();
    // The entry's label point from the value; null for an entry that places no label.
    ZMultiPlotAreaBundleEntry* SetLabelPoint(ZData::IDataBundle2D* bundle, double x, double y,
                                             QPointF& pixel);
    void MoveLabel(ZMultiPlotAreaBundleEntry* entry, const QPointF& pixel, double y);
    void PlaceLabel(ZData::IDataBundle2D* bundle, double x, double y);
    void PlaceLabelUnlessSnapped(ZData::IDataBundle2D* bundle, double x, double y);
    void ApplySearchResults();
    void SnapHandleToEntry(ZMultiPlotAreaBundleEntry* entry);
    bool IsInsideBundleRange(ZData::IDataBundle2D* bundle, double pixel) const;
    void UpdateHandleRow();
    void UpdateLine();
    void UpdateValueFromHandle();
    void ClampHandleToDataArea(double x);
    void RecordDragStart();
    void FinishDrag(const QPointF& press, const QPointF& release, bool* handled);
    void OnLabelAxesChanged(bool scaleChange);
    bool ReadPixelPoint(const ZMultiPlotAreaBundleEntry& entry, int index, QPointF& pixel) const;

    void OnHandleMoved(unsigned int kind, QPointF offset);
    void OnHandlePressed(QGraphicsSceneMouseEvent* event);
    void OnHandleFocusChanged(QGraphicsWidget* widget);
    void OnHandleReleased(bool& handled, ZMouseReleaseEventArgs& args);
    void OnAxisChanged(int*);
    void OnSymbolChanged(ZData::IDataInfo*, ZData::ZDataSymbolChangedEventArgs&);
    void OnInputDataSetDeleted(ZData::IDataBundle&, ZData::ZInputDataSetDeletedEventArgs&);
    void OnInputDataSetChanged(ZData::IDataBundle&, ZData::ZInputDataSetChangedEventArgs&);
    void OnInterpolatedValues(ZData::IDataBundle& bundle, ZData::ZInterpolatedValuesResultArgs& args);
    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnNearestPointFound(ZData::IDataBundle& bundle, ZData::ZFindNearestPointEventArgs& args);
    void OnLabelAxisScaleChanged(int*);
    void OnLabelAxisOriginChanged(int*);

    QList<ZPlotArea*> m_plotAreas;
    QPointer<QGraphicsWidget> m_owner;
    ZNumberFormatter m_formatter;
    double m_cursorValue = 0.0;
    int m_handleRow = 0;
    bool m_highlight = false;
    bool m_snapped = false;
    SnappedFlags m_snappedBeforeDrag;
    QMap<ZData::IDataBundle2D*, std::shared_ptr<ZData::ZInterpolatedValuesResultArgs>> m_results;
    QPointF m_handleCentreBeforeDrag;
    bool m_releasePending = false;
    int m_outstandingSearches = 0;
    int m_outstandingInterpolations = 0;
    QLineF m_line;
    QPointF m_pressPosition;
    QColor m_lineColor = Qt::gray;
    QFont m_font;
    EntryMap m_entries;
    bool m_dragging = false;
    QRectF m_dataAreaRect;
    bool m_snappingAllowed = true;
    bool m_pointsFarApart = true;
    bool m_handleSubscribed = false;
    QList<QPointer<QGraphicsWidget>> m_watchedAreas;
};

// The first redo is the drag itself; later redos put back the state after the drag and undo the
// state at its start. The tool may be deleted while the command stays on the stack: the command
// then does nothing.
class ReleaseMouseUndoCommand : public QUndoCommand {
public:
    ReleaseMouseUndoCommand(ZSpanMultiplePlotAreaTool* tool,
                            const ZSpanMultiplePlotAreaTool::SnappedFlags& before,
                            const QPointF& centreBefore, const QString& text);
    void redo() override;
    void undo() override;

private:
    QPointer<ZSpanMultiplePlotAreaTool> m_tool;
    ZSpanMultiplePlotAreaTool::SnappedFlags m_before;
    ZSpanMultiplePlotAreaTool::SnappedFlags m_after;
    QPointF m_centreBefore;
    QPointF m_centreAfter;
    bool m_firstRedo = true;
};

// A step to the next point right (up) or left (down); undo steps the other way from wherever the
// cursor is then. The shift flag is kept and not used.
class StepUpUndoCommand : public QUndoCommand {
public:
    StepUpUndoCommand(ZSpanMultiplePlotAreaTool* tool, bool shift, const QString& text);
    void redo() override;
    void undo() override;
    bool IsShift() const { return m_shift; }

private:
    QPointer<ZSpanMultiplePlotAreaTool> m_tool;
    bool m_shift;
};

class StepDownUndoCommand : public QUndoCommand {
public:
    StepDownUndoCommand(ZSpanMultiplePlotAreaTool* tool, bool shift, const QString& text);
    void redo() override;
    void undo() override;
    bool IsShift() const { return m_shift; }

private:
    QPointer<ZSpanMultiplePlotAreaTool> m_tool;
    bool m_shift;
};

class ISmartToolOwner;

// Creates a multi-plot-area tool through the owner's factory (code 7) on the first redo; later
// redos put it back into the owner, undo takes it out. A tool that stands undone goes with the
// command.
class CreateMulitPlotAreaCoordinatesToolUndoCmd : public QUndoCommand {
public:
    CreateMulitPlotAreaCoordinatesToolUndoCmd(ISmartToolOwner* owner,
                                              const QList<ZPlotArea*>& plotAreas);
    ~CreateMulitPlotAreaCoordinatesToolUndoCmd() override;
    void redo() override;
    void undo() override;
    ZSpanMultiplePlotAreaTool* Tool() const { return m_tool; }

private:
    ISmartToolOwner* m_owner;
    QList<ZPlotArea*> m_plotAreas;
    QPointer<ZSpanMultiplePlotAreaTool> m_tool;
    QPointer<QGraphicsWidget> m_parentWidget;
    bool m_firstRedo = true;
};
