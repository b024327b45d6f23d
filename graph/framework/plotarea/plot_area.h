// One graph panel on a graphics scene: a data area with its grid, an independent axis below it,
// dependent axes in a left and a right column, one render set per dependent axis drawing its
// data against that axis, and the aggregator that combines the render sets' answers. It lays its
// children out, keeps several dependent axes in step, turns the user's structural changes,
// zooms and pans into undoable commands, saves itself in the document and tells its owner (the
// application's line graph) what the owner may want to react to.
#pragma once

#include "foundation/data_token.h"
#include "foundation/events.h"
#include "graph/framework/axis/axis_interfaces.h"
#include "graph/framework/plotarea/axis_plot_area.h"
#include "graph/framework/plotarea/axis_usage.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/framework/plotarea/plot_area_appearance_control.h"
#include "graph/framework/plotarea/plot_area_interfaces.h"
#include "graph/framework/plotarea/plot_area_texts.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/framework/plotarea/render_set_owner.h"
#include "graph/framework/render/data_render_basic_properties.h"
#include "graph/framework/render/renderer_input_definition.h"

#include <QGraphicsWidget>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVector>

#include <memory>

class IPlotAreaOwner;
class QMimeData;
class ZRenderSet;

// The drag payload of a plot area: one integer.
struct ZPlotAreaDragInfo {
    static const QString MimeFormat;

    qint32 value = 0;

    void ToMimeData(QMimeData& mime) const;
    // False, record unchanged, when the data holds nothing under the format.
    bool FromMimeData(const QMimeData& mime);
};

// Where a dragged data column or axis would go.
struct ZPlotAreaDropTarget {
    // 1 a new dependent axis at usage, 2 the existing dependent axis at usage, 4 the
    // independent axis, 5 the render set of the axis at usage (with the independent
    // measurement a fresh bundle pairs with the data).
    enum Kind : qint32 {
        NoKind = 0,
        NewAxis = 1,
        ExistingAxis = 2,
        Independent = 4,
        RenderSet = 5
    };
    // 1 the drop point lies within reach of this zone, 2 chosen by the fallback rule.
    enum Flag : qint32 { NoFlag = 0, WithinReach = 1, Fallback = 2 };
    static constexpr double UnsetDistance = 1234567890.0;

    ZAxisUsage usage;
    QRectF zone;
    // Squared pixels.
    double distance = UnsetDistance;
    qint32 kind = NoKind;
    qint32 flag = NoFlag;
};

// The axis a deletion would take and what goes with it.
struct ZAxisDeletionInfo {
    int unused = -1;
    int renderSetIndex = -1;
    int side = 0;
    int index = -1;
    bool lastAxis = false;
};

// One axis value under a point, as the coordinates tools show it.
struct ZAxisValue {
    double value = 0.0;
    int unitType = -1;
    QString name;
};

class ZPlotArea : public QGraphicsWidget,
                  public IPlotAreaUndoableControls,
                  public IPlotAreaBehaviorControl,
                  public ZPlotAreaAppearanceControl,
                  public ZDataRenderBasicProperties,
                  public IRenderSetPlotArea,
                  public IRenderSetAggregatorOwner,
                  public IDataAreaOwner,
                  public ILinearAxisOwner,
                  public ZLinearAxisCustomer,
                  public IInterdependentSizeObjectContainer,
                  public IAxisPlotArea,
                  public ZPlotAreaUITextProvider,
                  public ZEventHandlerHost {
    Q_OBJECT

public:
    using RendererLists = QList<QVector<ZTwoDimensionDataRendererInputDefinition>>;

    // Pixels between the widget edge and its contents, between neighbouring axes, between the
    // data area and the axes, added once to each column, and of the drop zones.
    static constexpr int Border = 5;
    static constexpr int AxisSpacing = 1;
    static constexpr int AxisGap = 2;
    static constexpr int OuterMargin = 3;
    static constexpr int DropStripHalfWidth = 5;
    static constexpr int DropInset = 15;
    // A drop zone is taken within this squared distance.
    static constexpr double DropReach = 2500.0;
    // Restoring never makes more dependent axes than this on a side.
    static constexpr int MaximumAxesPerSide = 32;

    ZPlotArea(QGraphicsItem* parent, IPlotAreaOwner* owner);
    ~ZPlotArea() override;
    ZPlotArea(const ZPlotArea&) = delete;
    ZPlotArea& operator=(const ZPlotArea&) = delete;

    // --- Virtual operations of the plot area ---------------------------------------------------
    virtual void NotifyAxisMeasurementChanged(ZLinearAxis* axis, const ZDataToken& token);
    virtual int BroadcastHookA();
    virtual int BroadcastHookB();
    virtual void SetDataSetLocked(const ZAvailableDataSetListItem& item, bool locked);
    virtual void SetShowCurveFitsForActiveData(const ZCurveFitSelection& selection);
    // Neither is in a list yet.
    virtual ZRenderSet* CreateRenderSet();
    virtual ZLinearAxis* CreateDependentAxis(int orientation);
    virtual int GetIndependentAxisExtent() const;
    virtual int GetLeftAxesWidth() const;
    virtual int GetRightAxesWidth() const;
    virtual void AddDependentAxis();
    // Undoable; never the last dependent axis.
    virtual bool DeleteDependentAxis(ZLinearAxis* axis);
    virtual ZDataArea* GetDataArea() { return &m_dataArea; }
    virtual bool GetDataExtent(QPointF& minimum, QPointF& maximum);
    virtual void OnNearestPointFound(int /*kind*/, ZTwoDimensionDataRender* /*renderer*/,
                                     const ZData::ZFindNearestPointEventArgs& /*args*/,
                                     int /*distance*/)
    {
    }
    virtual void AutoScale();
    virtual void AttachDependentAxis(ZLinearAxis* axis, const ZAxisUsage& usage);
    // The caller owns the axis taken out.
    virtual ZLinearAxis* DetachDependentAxis(const ZAxisUsage& usage);
    virtual ZRenderSet* DetachRenderSetOfAxis(const ZAxisUsage& usage);
    virtual void OnLayoutChanged() {}
    virtual void PlaceAxes(const QRectF& dataRect);

    // --- Layout --------------------------------------------------------------------------------
    void LayoutDataArea();
    QRectF ComputeDataAreaRect() const;
    void LayoutDataAreaWithMargins(double left, double right);
    void SetIndependentAxis(ZLinearAxis* axis);
    void DeleteIndependentAxis();

    // --- Axes and render sets ------------------------------------------------------------------
    ZAxisUsage NextAxisUsage(int side);
    void AddDependentAxisAt(const ZDataToken& token, const ZAxisUsage& usage);
    // A new dependent axis with its render set, as one undo step; null when none was made.
    ZLinearAxis* AddAxisAndRenderSet(const ZDataToken& token, const ZAxisUsage& usage,
                                     ZLinearAxis** axisOut = nullptr,
                                     ZRenderSet** setOut = nullptr);
    void MoveAxis(const ZAxisUsage& from, const ZAxisUsage& to);
    void PushAxisMove(const ZAxisUsage& from, const ZAxisUsage& to);
    bool DeleteRenderSetOfAxis(ZLinearAxis* axis);
    bool RemoveRenderSet(ZRenderSet* set);
    ZLinearAxis* GetDependentAxis(int side, int index) const;
    ZLinearAxis* GetLeftAxis(int index) const;
    ZLinearAxis* GetRightAxis(int index) const;
    const QList<ZLinearAxis*>& LeftAxes() const { return m_leftAxes; }
    const QList<ZLinearAxis*>& RightAxes() const { return m_rightAxes; }
    bool IsDependentAxis(ZLinearAxis* axis) const;
    ZRenderSet* FindRenderSetOfAxis(ZLinearAxis* axis) const;
    int IndexOfRenderSetOfAxis(ZLinearAxis* axis) const;
    const QList<ZRenderSet*>& RenderSets() const { return m_renderSets; }
    ZRenderSet* RenderSetAt(int index) const;
    bool AnyAxisHasFocus() const;
    void CollectAxes(QVector<ZLinearAxis*>& axes) const;
    bool HitTestAxis(const QPointF& position, bool withIndependent, ZAxisUsage& usage) const;
    void CollectRenderers(RendererLists& lists, bool onlyActive) const;
    void CollectRendererLists(RendererLists& lists) const;
    void CollectRendererTokens(const ZDataToken& token, RendererLists& lists) const;
    void CollectRendererValues(QList<QVector<ZDataToken>>& lists) const;
    void GetAxisValuesAt(const QPointF& position, QList<ZAxisValue>& values,
                         ZAxisValue& independent) const;
    void CollectAxisTokens(QVector<ZDataToken>& tokens, ZDataToken& independent) const;
    ZTwoDimensionDataRender* FindRenderer(const ZDataToken& token) const;
    // The renderer with the unique id over the render sets in order; null for the null id.
    ZTwoDimensionDataRender* FindRendererById(const QUuid& uniqueId) const;
    ZAxisDeletionInfo GetAxisDeletionInfo(ZLinearAxis* axis) const;
    // The reference axis when there is one, else the first left axis.
    ZLinearAxis* GridAxis() const;
    ZLinearAxis* GetReferenceAxis() const { return m_referenceAxis; }
    ZLinearAxis* GetCurrentDependentAxis() const { return m_currentDependentAxis; }

    // --- The independent measurement -----------------------------------------------------------
    double GetValueForToken(const ZDataToken& token) const;

    // --- Behaviour -----------------------------------------------------------------------------
    void SetOriginLockedForMultiAxis(bool locked);
    bool GetOriginLockedForMultiAxis() const { return m_originLockedForMultiAxis; }
    void ApplyAxisSynchronisation();
    void PropagateSynchronisationMode();
    int GetSynchronisationMode() const { return m_synchronisationMode; }
    void ScaleAxisToDataRange(bool thenAutoScale, bool scaleIndependent);
    int GetAutoScalingBehaviorWhenDataPointChanges() const
    {
        return AutoScalingBehaviorWhenDataPointChanges;
    }

    // --- Saving and drops ----------------------------------------------------------------------
    ZPlotAreaDropTarget ComputeDataDropTarget(ZPlotAreaDropTarget& out, const ZDataToken& dragged,
                                              const QPointF& position);
    ZPlotAreaDropTarget ComputeAxisMoveTarget(ZPlotAreaDropTarget& out, const ZAxisUsage& dragged,
                                              const QPointF& position, bool withIndependent);
    ZPlotAreaDropTarget FindNearestDropZone(const QPointF& position,
                                            QVector<ZPlotAreaDropTarget>& zones) const;
    void HandleDataDrop(const ZDataToken& token, const ZPlotAreaDropTarget& target);
    bool ContainsPointOffAxes(const QPointF& position);
    const ZPlotAreaDropTarget& CurrentDropTarget() const { return m_dropTarget; }
    const QVector<ZPlotAreaDropTarget>& DropZones() const { return m_dropZones; }
    void SetDropHighlightShown(bool shown);
    void SetDropTargetMarked(bool marked) { m_dropTargetMarked = marked; }

    // --- Interaction and render-set controls ---------------------------------------------------
    bool SetStatisticsSelection(int statistic, const QVector<int>& codes, bool undoable);
    void ApplyCurveFitToAllRenderSets(bool add);
    void ApplyCurveFitSelection(const ZCurveFitSelection& selection);
    int ApplyUnitToRenderSets(int unit);
    void ApplyAdapterToRenderSets(const AdapterChangeRequest& adapter);
    void SetDependentOffsetDirect(double offset);
    void SetIndependentOffsetDirect(double offset);
    void SetDataSmoothingSpanDirect(int span);
    void SetBlackLineAndFill(bool on);
    void RefreshShowSelectedStatistics();
    void SetAxesSelectorFlag(bool flag);
    void SetAxesSnapToZero(bool snap);
    bool AnyAxisTranslationLocked() const;
    bool AnyAxisScalingLocked() const;
    bool AnyAxisHighlighted() const;
    void ReplaceIndependentMeasurementDirect(const ZDataToken& to, const ZDataToken& from);
    void AddIndependentMeasurementDirect(const ZDataToken& token);
    void AddTokenToFirstRenderSet(const ZDataToken& token);
    ICurveFitDisplayItem* FindRendererItem(const ZDataToken& token) const;
    int RebindAggregator(int value);
    const ZCurveFitSelection& GetCurveFitSelection() const { return m_curveFitSelection; }
    // Its shown state is the ShowCurveFits property.
    void SetCurveFitSelection(const ZCurveFitSelection& selection)
    {
        m_curveFitSelection = selection;
        ShowCurveFits = selection.enabled;
    }
    void SetRequestModifiers(int modifiers) { m_requestModifiers = modifiers; }
    // Where the pointer is, for the nearest-point highlight; (-1, -1) when it is away.
    void SetHoverPoint(const QPointF& point) { m_hoverPoint = point; }
    const QPointF& GetHoverPoint() const { return m_hoverPoint; }
    ZTwoDimensionDataRender* GetHighlightRenderer() const;
    void SetDataAreaInteractionEnabled(bool enabled) { m_dataAreaInteractionEnabled = enabled; }

    IPlotAreaOwner* GetOwner() const { return m_owner; }
    ZRenderSetAggregator* GetAggregator() const { return m_aggregator.get(); }
    int GetInstanceNumber() const { return m_instanceNumber; }
    bool IsHovered() const { return m_hovered; }
    // The owner's interaction mode; 0 without owner.
    int GetInteractionMode() const;

    // --- Behaviour control ---------------------------------------------------------------------
    void SetAutoScalingBehaviorWhenDataPointChanges(int code) override;
    void SetAxisAutoScalingBehaviorWhenDataPointChanges(int choice, int code) override;
    bool GetAxisAutoScalingBehaviorWhenDataPointChanges(int choice, int& code) override;
    void SetTranslationLocked(int choice, bool locked) override;
    bool GetTranslationLocked(int choice) const override;
    void SetScalingLocked(int choice, bool locked) override;
    bool GetScalingLocked(int choice) const override;
    void SetSynchronisationMode(int mode) override;
    void SetIndependentAxisPartner(ZLinearAxis* axis, int mode) override;
    void SetMinimumLimitEnabled(int choice, bool enabled) override;
    bool GetMinimumLimitEnabled(int choice) const override;
    void SetMinimumLimit(int choice, double limit) override;
    double GetMinimumLimit(int choice) const override;
    void SetMaximumLimitEnabled(int choice, bool enabled) override;
    bool GetMaximumLimitEnabled(int choice) const override;
    void SetMaximumLimit(int choice, double limit) override;
    double GetMaximumLimit(int choice) const override;

    // --- Undoable controls ---------------------------------------------------------------------
    void UndoableSetBehaviorWhenNewDataSetAdded(int value) override;
    void SetDataSetVisible(const ZAvailableDataSetListItem& item, bool visible) override;
    void UpdateCurveFit(int fitType, bool add, const ZCurveFitSelection& selection) override;
    void ChangeOffsets(int axes, int operation, double value) override;
    void SetDataSmoothingSpan(int span) override;
    void SetShowAreaUnderCurve(bool show) override;

    // --- Appearance and basic properties -------------------------------------------------------
    void SetShowIndependentAxis(bool show) override;
    void SetFont(const QFont& font) override;
    void OnFontChanged() override;
    void Save(QDomNode& parent) const override;
    void Restore(const QDomNode& parent) override;
    void OnColorChoiceStrategyChanged() override;
    void SetShowCurveFits(bool show) override;
    bool GetShowCurveFits() const override { return m_curveFitSelection.enabled; }

    // --- Render-set queries --------------------------------------------------------------------
    QGraphicsWidget* DataAreaWidget() const override;
    ZDataRenderBasicProperties* GetAppearanceTemplate() override { return this; }
    ZRenderSetAggregator* GetRenderSetAggregator() const override { return m_aggregator.get(); }
    ZLinearAxis* GetIndependentAxis() const override { return m_independentAxis; }
    ZDataToken GetIndependentToken() const override;
    void SetIndependentMeasurement(const ZDataToken& token) override;
    QString GetIndependentSourceName() const override { return m_independentSourceName; }
    void NoteLatestDataSet(const ZDataToken& token) override;
    int GetBehaviorWhenNewDataSetAdded() const override { return BehaviorWhenNewDataSetAdded; }
    int GetAutoScalingBehaviorWhenNewDataSetAdded() const override
    {
        return AutoScalingBehaviorWhenNewDataSetAdded;
    }
    ZAxisUsage FindAxisUsage(ZLinearAxis* axis) const override;
    ZLinearAxis* GetAxisOfUsage(const ZAxisUsage& usage) const override;
    int CountDependentAxes() const override { return m_leftAxes.size() + m_rightAxes.size(); }
    void SetCurrentDependentAxis(ZLinearAxis* axis) override { m_currentDependentAxis = axis; }
    void AttachRenderSet(ZRenderSet* set) override;
    bool DetachRenderSet(ZRenderSet* set) override { return RemoveRenderSet(set); }
    void NotifyRenderSetDetached() override;
    void NotifyRenderSetReattached() override;
    void NotifyRendererForTokenAdded(const ZDataToken& token, bool shown) override;

    // --- Render-set notices: the derived plot area passes them to its owner --------------------
    void RenderSetInputAdded(ZRenderSet*, const ZDataToken&) override = 0;
    void RenderSetInputRemoved(ZRenderSet*, const ZDataToken&) override = 0;
    void RenderSetDataSourceRestored(ZRenderSet*, ZData::IDataSource*,
                                     const ZDataToken&) override = 0;
    bool RenderSetDataSourceDeleted(ZRenderSet*, ZData::IDataSource*,
                                    const ZDataToken&) override = 0;
    void RendererAdded(ZRenderSet*, ZTwoDimensionDataRender*) override = 0;
    void RenderSetHidingEarlierDataSets(ZRenderSet*, bool begin) override = 0;
    void RendererSelectionRequested(ZRenderSet*, const ZDataToken&, bool select, bool add,
                                    bool extend) override = 0;
    void RendererActiveChanged(ZRenderSet*, const ZDataToken&, bool active) override = 0;
    void RendererDataChanged(ZRenderSet*, ZTwoDimensionDataRender*, int reason) override = 0;
    void RendererSourceTypeChanged(ZRenderSet*, ZTwoDimensionDataRender*, int oldType,
                                   const ZDataToken& oldToken, int newType,
                                   const ZDataToken& newToken) override = 0;
    void RenderSetDataSetDeleted(ZRenderSet*, const ZDataToken&, bool flag) override = 0;
    void RendererDataSetDeleted(ZRenderSet*, ZTwoDimensionDataRender*, bool flag) override = 0;
    void RenderSetDataSetUndeleted(ZRenderSet*, const ZDataToken&) override = 0;
    void RenderSetDataSetAdded(ZRenderSet*, const ZData::ZDataSetAddedEventArgs&) override = 0;
    void CurveFitItemNotice1(ZRenderSet*, ICurveFitDisplayItem*, int) override = 0;
    void CurveFitItemNotice2(ZRenderSet*, ICurveFitDisplayItem*, int) override = 0;
    void CurveFitItemNotice3(ZRenderSet*, ICurveFitDisplayItem*, int) override = 0;
    void CurveFitItemNotice4(ZRenderSet*, ICurveFitDisplayItem*, int) override = 0;
    // A render set's dependent measurement changed.
    void RenderSetSingleInputAdded(ZRenderSet* set, const ZDataToken& token) override;

    // --- Aggregator listener -------------------------------------------------------------------
    void OnAggregatedNearestPoint(ZRenderSetAggregator* aggregator,
                                  ZTwoDimensionDataRender* renderer,
                                  const ZData::ZFindNearestPointEventArgs& args,
                                  int distance) override;
    void OnAggregatedStatistics(ZRenderSetAggregator* aggregator,
                                const ZStatisticsRanges& firstExtent,
                                const ZStatisticsRanges& secondExtent, bool final,
                                int requestKind) override;

    // --- Data-area owner -----------------------------------------------------------------------
    void CommitAxisChanges() override;
    void DiscardAxisChanges() override;
    void PushUndoCommand(QUndoCommand* command) override;
    bool AcceptsKeys() const override;
    bool IsDataAreaInteractionEnabled() const override { return m_dataAreaInteractionEnabled; }
    void OnDataAreaMousePress(QGraphicsSceneMouseEvent* event) override;
    void OnDataAreaFocusIn(int reason) override;
    void OnDataAreaFocusOut(int reason) override;
    bool TranslateAxes(double pixels, bool independent) override;

    // --- Owner of the independent axis ---------------------------------------------------------
    void RequestMeasurementChange(ZLinearAxis* axis, const ZDataToken& to,
                                  const ZDataToken& from) override;
    void RequestAddMeasurement(ZLinearAxis* axis, const ZDataToken& token) override;
    void RequestMeasurementChangeAlternate(ZLinearAxis* axis, const ZDataToken& to,
                                           const ZDataToken& from) override;
    void RequestUnitChange(ZLinearAxis* axis, int unit) override;
    void ApplyUnit(ZLinearAxis* axis, int unit) override;
    void RequestAdapterChange(ZLinearAxis* axis, const AdapterChangeRequest& adapter) override;
    int GetOwnerNumber() const override { return m_instanceNumber; }
    int GetToolMode() const override;
    bool IsVerticalAxis(ZLinearAxis* axis) const override;
    int GetOwnerKind() const override { return 2; }
    void CollectIndependentDataSetIds(QSet<QUuid>& ids) const override;
    bool GetAxisOwnerFlag() const override { return AxisOwnerFlag; }

    // --- Customer of the dependent axes --------------------------------------------------------
    void OnAxisChanged(ZLinearAxis* axis) override;
    void OnAxisScaleChanged(ZLinearAxis* axis) override;
    void OnAxisTranslated(ZLinearAxis* axis) override;
    void OnAxisGone(ZLinearAxis* axis) override;
    void OnAxisInteraction(ZLinearAxis* axis, bool hasFocus) override;
    void OnAxisInteractionChanged(ZLinearAxis* axis, bool hovered) override;

    // --- Size container ------------------------------------------------------------------------
    bool OnExtentGrew(ZLinearAxis* axis, double amount) override;
    bool OnExtentShrank(ZLinearAxis* axis, double amount) override;

    // --- As the axes' plot area ----------------------------------------------------------------
    void SynchronizeOtherAxes(ZLinearAxis* axis) override;
    bool GetScalesLockedForMultiAxis() const override { return m_scalesLockedForMultiAxis; }
    void SetScalesLockedForMultiAxis(bool locked) override;
    bool HasScalingLockedDependentAxis() const override { return AnyAxisScalingLocked(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    // For derived classes that build their parts themselves: no aggregator, axis or layout.
    ZPlotArea(QGraphicsItem* parent, IPlotAreaOwner* owner, bool buildParts);

    void moveEvent(QGraphicsSceneMoveEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent*) override {}
    void dragLeaveEvent(QGraphicsSceneDragDropEvent*) override {}
    void dragMoveEvent(QGraphicsSceneDragDropEvent*) override {}
    void dropEvent(QGraphicsSceneDragDropEvent*) override {}

private:
    // Lays out (when the plot area lays itself out) or asks the owner to.
    void LayOutOrRequest();
    // The column of a side (2 the right one, anything else the left one).
    QList<ZLinearAxis*>& Column(int side);
    const QList<ZLinearAxis*>& Column(int side) const;
    void InsertIntoColumn(ZLinearAxis* axis, int side, int index);
    // The axes a behaviour choice addresses: the independent one, the reference one, or both.
    QList<ZLinearAxis*> ChosenAxes(int choice) const;
    ZLinearAxis* ChosenAxis(int choice) const;
    QList<ZLinearAxis*> DependentAxes() const;
    QList<ZLinearAxis*> AllAxes() const;
    void ResetDropTarget();
    void AddDropZone(const QRectF& zone, int side, int index, int kind);
    void PaintDropTargets(QPainter* painter, const QRectF& inner) const;
    // A named colour with the alpha.
    static QColor HighlightColour(const char* name, int alpha);
    // Mode 4 with all data on one side of zero: the largest common grid the data fit.
    void SearchCommonGrid(bool upward);
    // Takes a renderer's hover marker away, back to the hover point.
    void ClearHighlight(ZTwoDimensionDataRender* renderer);
    void RestoreCurveFits(const QDomElement& element);
    void RestoreAxisCounts(const QDomElement& element);
    void RestoreRenderSets(const QDomElement& element);

    QPointer<ZTwoDimensionDataRender> m_highlightRenderer;
    bool m_dataAreaInteractionEnabled = true;
    bool m_originLockedForMultiAxis = false;
    bool m_scalesLockedForMultiAxis = false;
    ZCurveFitSelection m_curveFitSelection;
    ZDataArea m_dataArea;
    ZDataToken m_independentToken;
    QList<ZLinearAxis*> m_leftAxes;
    QList<ZLinearAxis*> m_rightAxes;
    QList<ZRenderSet*> m_renderSets;
    IPlotAreaOwner* m_owner;
    QPointF m_hoverPoint = QPointF(-1.0, -1.0);
    int m_requestModifiers = 0;
    std::unique_ptr<ZRenderSetAggregator> m_aggregator;
    ZLinearAxis* m_independentAxis = nullptr;
    ZLinearAxis* m_referenceAxis = nullptr;
    ZLinearAxis* m_currentDependentAxis = nullptr;
    QString m_independentSourceName;
    bool m_hovered = false;
    bool m_dropHighlightShown = false;
    bool m_dropTargetMarked = true;
    ZPlotAreaDropTarget m_dropTarget;
    QVector<ZPlotAreaDropTarget> m_dropZones;
    int m_instanceNumber = 0;
    int m_synchronisationMode = 0;
    bool m_layingOut = false;
    bool m_layoutAgain = false;
};
