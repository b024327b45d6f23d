// The renderer of one data bundle of a render set: input 0 against the plot area's independent
// axis, input 1 against the render set's dependent axis. A child item of the plot area's data
// area that covers it exactly; it keeps its appearance in its basic properties, reports every
// change to its owner (the render set, or an undo command holding it), takes part in its
// render set's aggregator while it is shown, and paints new samples in timed batches.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "foundation/data_value.h"
#include "foundation/events.h"
#include "graph/framework/axis/axis_interfaces.h"
#include "graph/framework/plotarea/lifetime_token.h"
#include "graph/framework/render/data_render_basic_properties.h"
#include "graph/framework/render/render_painting.h"

#include <QGraphicsWidget>
#include <QImage>
#include <QLineF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QVector>

#include <memory>
#include <vector>

class ICurveFitDisplayItemOwner;
class IRenderSetPlotArea;
class ITwoDimensionDataRendererOwner;
class ICurveFitDisplayItem;
class ZSingleValueDataRenderer;
struct ZDataStatsValues;
class ZSingleValueRenderer;
class ZTwoDimensionDataRenderAggregator;
namespace ZData {
class IDataBundle;
class IDataBundle2D;
class IDataInfo;
class IDataSource;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZDataSetNameChangedEventArgs;
class ZDataStatsEventArgs;
class ZDataSymbolChangedEventArgs;
class ZErrorOptionsChangedEventArgs;
class ZInputDataSetChangedEventArgs;
class ZInputDataSetDeletedEventArgs;
class ZInputDataSourceChangedEventArgs;
class ZInputDataSourceDeletedEventArgs;
class ZInputDataSourceReplacedEventArgs;
class ZInputDataSourceTypeChangingEventArgs;
class ZInputNumberFormatterChangedEventArgs;
class ZInputUnitChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
} // namespace ZData

// Label texts of the renderer's statistics markers.
class ZTwoDimensionDataRendererUITextProvider {
public:
    virtual ~ZTwoDimensionDataRendererUITextProvider() = default;
    virtual QString MinimumText() const { return QStringLiteral("ZTDDR Minimum"); }
    virtual QString MaximumText() const { return QStringLiteral("ZTDDR Maximum"); }
    virtual QString MeanText() const { return QStringLiteral("ZTDDR Mean"); }
    virtual QString StandardDeviationText() const
    {
        return QStringLiteral("ZTDDR Standard Deviation");
    }
    virtual QString ValueWithUnitFormat() const { return QStringLiteral("ZTDDR %1: %2 %3"); }
    virtual QString ValueFormat() const { return QStringLiteral("ZTDDR %1: %2"); }
};

class ZTwoDimensionDataRender : public QGraphicsWidget,
                                public ZData::IDataBundleOwner,
                                public ZDataRenderBasicProperties,
                                public ZTwoDimensionDataRendererUITextProvider,
                                public ZLinearAxisCustomer,
                                public ZEventHandlerHost {
public:
    // Which side's statistics a marker shows.
    enum MarkerSide { IndependentSide = 0, DependentSide = 1 };
    enum MarkerStatistic { MinimumMarker, MaximumMarker, MeanMarker, DeviationMarker, MarkerCount };
    // The hover marker's kinds: a point, or the segment before or after it.
    enum HoverKind { NoHover = 0, HoverPoint = 1, HoverSegmentBefore = 2, HoverSegmentAfter = 3 };

    // Reports itself to the owner while it is built, then takes the plot area's appearance
    // template and shows itself when shown is set.
    ZTwoDimensionDataRender(QGraphicsItem* parent, ZData::IDataBundle* bundle,
                            ITwoDimensionDataRendererOwner* owner,
                            ICurveFitDisplayItemOwner* curveFitOwner, ZLinearAxis* xAxis,
                            ZLinearAxis* yAxis, IRenderSetPlotArea* plotArea,
                            ZTwoDimensionDataRenderAggregator* aggregator, bool defaultRanges,
                            bool shown);
    // Reports its removal to its owner, leaves the aggregator and its axes, and hands its bundle
    // back to the repository.
    ~ZTwoDimensionDataRender() override;

    virtual void RendererHookA() {}
    virtual void RendererHookB() {}
    // The single-value renderer's source while that renderer is shown, else the token of the
    // bundle's input 1; the null token without a bundle.
    virtual ZDataToken GetDataToken() const;
    virtual void RefreshSingleValueLabel();
    virtual void SetPlotArea(IRenderSetPlotArea* plotArea);
    // Curve fits belong to the renderers that draw them: the base reports the request and makes
    // none.
    virtual ICurveFitDisplayItem* AddCurveFit(int fitType, bool shown, int flag);
    // Deletes every fit of the type.
    virtual void RemoveCurveFit(int fitType);
    virtual bool IsCurveFitLineVisible(int fitType) const;
    virtual void SetCurveFitShown(int fitType, bool shown);
    virtual bool IsCurveFitShown(int fitType) const;
    // Appends the type of every fit that has a result.
    virtual void CollectCurveFitTypes(QVector<int>& types) const;
    virtual void ApplyFontToMarkers();
    virtual bool GetExtraExtent(QPointF&, QPointF&) const { return false; }
    // The data's extent with the error bars shown; false when neither side shows them.
    virtual bool GetErrorBarExtent(QPointF& low, QPointF& high) const;
    // At least the minimum batch size.
    virtual void SetBatchSize(unsigned size);
    // Paints everything again, batch by batch, from the first point.
    virtual void RequestRepaint();
    virtual void RestartPainting();
    // Lays out at once every batch still due, as the coming paints would one by one, so that the
    // next paint (of a picture taken now) shows the whole curve.
    void CompletePainting();
    // New points up to lastIndex: only they are painted.
    virtual void OnPointsAppended(int lastIndex);
    // The next point to paint: 0 failed, 1 a point, 2 finished.
    virtual int NextPoint(ZDataValue& x, ZDataValue& y);
    virtual void UpdateLabelAnchor();
    virtual void DrawDataPoints(QPainter* painter, const QVector<QPointF>& points,
                                const QColor& colour);
    virtual void DrawHeadOfData(QPainter* painter);

    // --- Bundle owner ----------------------------------------------------------------------------
    QString GetOwnerDescription() const override { return DescribeInput(m_usageIndex); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return true; }

    // --- Properties: saved with the bundle, the stacking value, the unique id and the fits ------
    void Save(QDomNode& parent) const override;
    void Restore(const QDomNode& parent) override;
    void OnShowRendererChanged() override;
    void OnLockRendererChanged() override;
    void OnActiveChanged() override;
    void OnBaseColorChanged() override { RequestRepaint(); }
    void OnLineStyleChanged() override { RequestRepaint(); }
    void OnShowConnectingLinesChanged() override { RequestRepaint(); }
    void OnColorChoiceStrategyChanged() override { RequestRepaint(); }
    void OnConnectingLineStyleChanged() override { RequestRepaint(); }
    void OnLineThicknessSettingChanged() override { RequestRepaint(); }
    void OnUseSolidLineChanged() override { RequestRepaint(); }
    void OnUseBlackForConnectingLineChanged() override { RequestRepaint(); }
    void OnFillDescenderOrRectangleChanged() override { RequestRepaint(); }
    void OnShowDataPointsChanged() override { RequestRepaint(); }
    void OnDataPointSizeChanged() override { RequestRepaint(); }
    void OnDataPointAppearanceChanged() override { RequestRepaint(); }
    void OnShowDataSymbolChanged() override { RequestRepaint(); }
    void OnDataSymbolChanged() override { RequestRepaint(); }
    void OnDataSymbolSizeChanged() override { RequestRepaint(); }
    void OnApplyMasterOpacityChanged() override { RequestRepaint(); }
    void OnAntialiasedDrawingChanged() override { RequestRepaint(); }
    void OnMasterOpacityChanged() override { RequestRepaint(); }
    void OnShowUncertaintyChanged() override { RequestRepaint(); }
    void OnShowAreaUnderCurveChanged() override { RequestRepaint(); }
    void OnShowHeadOfDataWhenRecordingChanged() override { RequestRepaint(); }
    void OnStatisticsSelectionChanged() override { RebuildStatisticMarkers(); }
    void OnShowSelectedStatisticsChanged() override { RebuildStatisticMarkers(); }
    void OnShowMinimumStatisticChanged() override { RebuildStatisticMarkers(); }
    void OnShowMaximumStatisticChanged() override { RebuildStatisticMarkers(); }
    void OnShowMeanStatisticChanged() override { RebuildStatisticMarkers(); }
    void OnShowStandardDeviationStatisticChanged() override { RebuildStatisticMarkers(); }
    void OnShowNonTimeIndependentStatisticsChanged() override { RebuildStatisticMarkers(); }
    void OnShowStandardDeviationStatisticGradientChanged() override;
    void OnStatisticsOpacityChanged() override;
    void OnDataSmoothingSpanChanged() override;
    void OnIndependentOffsetChanged() override;
    void OnDependentOffsetChanged() override;
    void OnShowCurveFitsChanged() override;

    // --- Error bars, answered from the bundle ----------------------------------------------------
    void SetShowDependentUncertainty(bool show) override;
    bool GetShowDependentUncertainty() const override;
    void SetShowIndependentUncertainty(bool show) override;
    bool GetShowIndependentUncertainty() const override;
    void SetDependentUncertaintyKind(int mode) override { SetUncertaintyMode(1, mode); }
    int GetDependentUncertaintyKind() const override { return GetUncertaintyMode(1); }
    void SetIndependentUncertaintyKind(int mode) override { SetUncertaintyMode(0, mode); }
    int GetIndependentUncertaintyKind() const override { return GetUncertaintyMode(0); }
    void SetDependentUncertaintyKind1Value1(double v) override { SetUncertaintyAmount(1, 1, 0, v); }
    double GetDependentUncertaintyKind1Value1() const override
    {
        return UncertaintyAmount(1, 1, 0);
    }
    void SetDependentUncertaintyKind1Value2(double v) override { SetUncertaintyAmount(1, 1, 1, v); }
    double GetDependentUncertaintyKind1Value2() const override
    {
        return UncertaintyAmount(1, 1, 1);
    }
    void SetDependentUncertaintyKind2Value1(double v) override { SetUncertaintyAmount(1, 2, 0, v); }
    double GetDependentUncertaintyKind2Value1() const override
    {
        return UncertaintyAmount(1, 2, 0);
    }
    void SetDependentUncertaintyKind2Value2(double v) override { SetUncertaintyAmount(1, 2, 1, v); }
    double GetDependentUncertaintyKind2Value2() const override
    {
        return UncertaintyAmount(1, 2, 1);
    }
    void SetIndependentUncertaintyKind1Value1(double v) override
    {
        SetUncertaintyAmount(0, 1, 0, v);
    }
    double GetIndependentUncertaintyKind1Value1() const override
    {
        return UncertaintyAmount(0, 1, 0);
    }
    void SetIndependentUncertaintyKind1Value2(double v) override
    {
        SetUncertaintyAmount(0, 1, 1, v);
    }
    double GetIndependentUncertaintyKind1Value2() const override
    {
        return UncertaintyAmount(0, 1, 1);
    }
    void SetIndependentUncertaintyKind2Value1(double v) override
    {
        SetUncertaintyAmount(0, 2, 0, v);
    }
    double GetIndependentUncertaintyKind2Value1() const override
    {
        return UncertaintyAmount(0, 2, 0);
    }
    void SetIndependentUncertaintyKind2Value2(double v) override
    {
        SetUncertaintyAmount(0, 2, 1, v);
    }
    double GetIndependentUncertaintyKind2Value2() const override
    {
        return UncertaintyAmount(0, 2, 1);
    }
    void SetDependentUncertaintySource1(const ZDataToken& t) override
    {
        SetUncertaintySource(1, 0, t);
    }
    ZDataToken GetDependentUncertaintySource1() const override { return UncertaintySource(1, 0); }
    void SetDependentUncertaintySource2(const ZDataToken& t) override
    {
        SetUncertaintySource(1, 1, t);
    }
    ZDataToken GetDependentUncertaintySource2() const override { return UncertaintySource(1, 1); }
    void SetIndependentUncertaintySource1(const ZDataToken& t) override
    {
        SetUncertaintySource(0, 0, t);
    }
    ZDataToken GetIndependentUncertaintySource1() const override { return UncertaintySource(0, 0); }
    void SetIndependentUncertaintySource2(const ZDataToken& t) override
    {
        SetUncertaintySource(0, 1, t);
    }
    ZDataToken GetIndependentUncertaintySource2() const override { return UncertaintySource(0, 1); }

    // --- Axes ------------------------------------------------------------------------------------
    void OnAxisScaleChanged(ZLinearAxis* axis) override;
    void OnAxisTranslated(ZLinearAxis* axis) override;
    void OnAxisGone(ZLinearAxis* axis) override;
    void SetXAxis(ZLinearAxis* axis);
    void SetYAxis(ZLinearAxis* axis);
    ZLinearAxis* GetXAxis() const { return m_xAxis; }
    ZLinearAxis* GetYAxis() const { return m_yAxis; }

    // --- Owner -----------------------------------------------------------------------------------
    void SetOwner(ITwoDimensionDataRendererOwner* owner) { m_owner = owner; }
    ITwoDimensionDataRendererOwner* GetOwner() const { return m_owner; }
    void SetCurveFitOwner(ICurveFitDisplayItemOwner* owner);
    ICurveFitDisplayItemOwner* GetCurveFitOwner() const { return m_curveFitOwner; }
    // The visibility and activity remembered while the renderer is held apart from its render
    // set (or while its data source is away), and the mark of being held apart, which keeps
    // source events from overwriting them.
    void SetSavedVisibility(bool shown) { m_savedVisibility = shown; }
    bool GetSavedVisibility() const { return m_savedVisibility; }
    void SetSavedActivity(bool active) { m_savedActivity = active; }
    bool GetSavedActivity() const { return m_savedActivity; }
    void SetDetached(bool detached) { m_detached = detached; }
    bool IsDetached() const { return m_detached; }
    // True from the start of the destructor: owners then drop the renderer from their lists.
    bool IsBeingDestroyed() const { return m_destroying; }

    // --- Data ------------------------------------------------------------------------------------
    ZData::IDataBundle* GetBundle() const { return m_bundle; }
    ZTwoDimensionDataRenderAggregator* GetAggregator() const { return m_aggregator.Get(); }
    // True when the token names the renderer's data set, or the single-value renderer's source.
    bool IsSameData(const ZDataToken& token) const;
    void SetDependentUnit(int unit);
    void SetDependentAdapterSetting(const AdapterChangeRequest& setting);
    // `Name (unit) Set: "set" Group: "group" SourceType: "type"` of an input.
    QString DescribeInput(int input) const;
    const QString& GetDependentName() const { return m_dependentName; }
    const QString& GetIndependentName() const { return m_independentName; }
    const QUuid& GetDataSetId() const { return m_dataSetId; }
    // Whether appended data may scroll or widen the axes.
    void SetFollowNewData(bool follow) { m_followNewData = follow; }

    // --- Geometry and appearance -----------------------------------------------------------------
    // The data area's rectangle; the fits, the single-value renderer and the markers follow.
    void FitToDataArea();
    // The appearance the plot area gives new renderers, each property followed by its hook;
    // base colour, line style, master opacity and the mode and median flags stay.
    void CopyAppearance(const ZDataRenderBasicProperties& from);
    ICurveFitDisplayItem* LastCurveFit() const;
    const QVector<ICurveFitDisplayItem*>& CurveFits() const { return m_curveFits; }
    int GetSerialNumber() const { return m_serialNumber; }
    const QUuid& GetUniqueId() const { return m_uniqueId; }
    // The point at index i within tolerance of the scene point, and its pixel.
    bool HitTestPoint(int index, const QPointF& scenePoint, double tolerance, QPointF& pixel) const;
    // The segment before (2) or after (3) point i nearest the scene point within tolerance, and
    // the nearest place on it; 0 for none.
    int HitTestSegment(int index, const QPointF& scenePoint, double tolerance,
                       QPointF& pixel) const;
    void SetHoverMarker(int kind, const QPointF& from, const QPointF& to);
    int GetHoverKind() const { return m_hoverKind; }
    // The pointer's place and the marked place of the hover marker.
    const QPointF& GetHoverFrom() const { return m_hoverFrom; }
    const QPointF& GetHoverTo() const { return m_hoverTo; }

    // --- Single-value data ---------------------------------------------------------------------
    ZSingleValueDataRenderer* GetSingleValueRenderer() const;
    // Called by the single-value renderer as it goes.
    void ForgetSingleValueRenderer();

    // --- Statistics markers ----------------------------------------------------------------------
    // Builds the markers the flags ask for, drops the others, fills in the values and shows
    // them as the renderer's state says.
    void RebuildStatisticMarkers();
    void DeleteStatisticMarkers(bool independent, bool dependent);
    void RefreshStatisticValues();
    void RelabelStatisticMarkers(bool independent, bool dependent);
    void RecolourStatisticMarkers();
    void UpdateStatisticMarkerVisibility();
    // Room the statistics markers need beyond the data, in pixels; false when none is shown.
    bool GetMarkerMargins(int& left, int& right, int& bottom, int& top) const;
    // Moves low left and down and high right and up by the margins, in axis units.
    bool WidenByMarkerMargins(QPointF& low, QPointF& high) const;
    ZSingleValueRenderer* GetStatisticMarker(MarkerSide side, MarkerStatistic statistic) const;

    // --- Painting state, read by tests and benchmarks --------------------------------------------
    int GetFirstIndex() const { return m_firstIndex; }
    int GetLastIndex() const { return m_lastIndex; }
    int GetNextIndex() const { return m_nextIndex; }
    unsigned GetBatchSize() const { return m_batchSize; }
    unsigned GetMinimumBatchSize() const { return m_minimumBatchSize; }
    unsigned GetPaintInterval() const { return m_paintInterval; }
    bool IsPaintTimerRunning() const { return m_paintTimerId != -1; }
    int GetPaintTimerId() const { return m_paintTimerId; }
    bool IsPaintingSuspended() const { return m_paintingSuspended; }
    bool IsImageCacheEnabled() const { return m_imageCacheEnabled; }
    void SetImageCacheEnabled(bool on);
    // Points mapped and drawn by the last paint, points it dropped as too close, and vertices
    // the line's thinning left out.
    int GetLastPaintMapped() const { return m_lastPaintMapped; }
    long long GetSkippedPoints() const { return m_skippedPoints; }
    long long GetFoldedPoints() const { return m_reducer.Folded(); }
    const QVector<QLineF>& Segments() const { return m_segments; }
    const QVector<QPointF>& PointPositions() const { return m_pointPositions; }
    // Whether the connecting line is thinned per pixel column.
    void SetColumnReduction(bool on) { m_columnReduction = on; }

    // --- Qt --------------------------------------------------------------------------------------
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    // Takes a curve-fit item made by AddCurveFit into the renderer's list; the renderer owns it.
    void AdoptCurveFit(ICurveFitDisplayItem* fit);
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

    unsigned m_minimumBatchSize = 1000;
    unsigned m_batchSize = 1000;

    // For renderers that draw single points of their own: point index of the 2-D input, read
    // and mapped into the data area; false when it cannot be read or lies outside.
    bool ReadPointAt(int index, ZDataValue& x, ZDataValue& y) const
    {
        return ReadPoint(index, x, y);
    }
    bool MapPointToPixel(const ZDataValue& x, const ZDataValue& y, QPointF& pixel) const
    {
        return MapToPixel(x, y, pixel);
    }
    // Whether the points of a collection preview (readings not kept) are drawn with the others;
    // a renderer that shows the newest of them its own way leaves them out.
    void SetDrawsPreviewPoints(bool draws) { m_drawsPreviewPoints = draws; }

private:
    // --- Bundle events
    // ----------------------------------------------------------------------------
    void SubscribeToBundle();
    void UnsubscribeFromBundle();
    void SubscribeToDataInfo(int input, ZData::IDataInfo* info);
    void UnsubscribeFromDataInfo(int input);
    void OnBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnInputDataSourceDeleted(ZData::IDataBundle& bundle,
                                  ZData::ZInputDataSourceDeletedEventArgs& args);
    void OnInputDataSourceRestored(ZData::IDataBundle& bundle,
                                   ZData::ZInputDataSourceChangedEventArgs& args);
    void OnInputDataSourceChanged(ZData::IDataBundle& bundle,
                                  ZData::ZInputDataSourceChangedEventArgs& args);
    void OnInputDataSourceReplaced(ZData::IDataBundle& bundle,
                                   ZData::ZInputDataSourceReplacedEventArgs& args);
    void OnInputDataSetChanged(ZData::IDataBundle& bundle,
                               ZData::ZInputDataSetChangedEventArgs& args);
    void OnInputUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args);
    void OnInputDataStats(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args);
    void OnInputDataSetDeleted(ZData::IDataBundle& bundle,
                               ZData::ZInputDataSetDeletedEventArgs& args);
    void OnInputDataSetRestored(ZData::IDataBundle& bundle,
                                ZData::ZInputDataSetChangedEventArgs& args);
    void OnInputDataSourceTypeChanging(ZData::IDataBundle& bundle,
                                       ZData::ZInputDataSourceTypeChangingEventArgs& args);
    void OnSelectionChanged(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs& args);
    void OnSelectionUpdated(ZData::IDataBundle& bundle, ZData::ZSelectionUpdatedEventArgs& args);
    void OnSelectionRemoved(ZData::IDataBundle& bundle, ZData::ZSelectionEventArgs& args);
    void OnInputNumberFormatterChanged(ZData::IDataBundle& bundle,
                                       ZData::ZInputNumberFormatterChangedEventArgs& args);
    void OnErrorOptionsChanged(ZData::IDataBundle& bundle,
                               ZData::ZErrorOptionsChangedEventArgs& args);
    void OnIndependentSymbolChanged(ZData::IDataInfo* info,
                                    ZData::ZDataSymbolChangedEventArgs& args);
    void OnDependentSymbolChanged(ZData::IDataInfo* info, ZData::ZDataSymbolChangedEventArgs& args);
    void OnDependentNameChanged(ZData::IDataInfo* info, ZData::ZDataSetNameChangedEventArgs& args);
    void SelectionNotice(bool appended);
    // Widens or scrolls the axes to take in the points [first, last] (at most one batch).
    void FollowChangedPoints(int first, int last);
    void AdjustAxisToRange(ZLinearAxis* axis, double low, double high, bool found, bool horizontal);
    void RememberVisibility();
    void RestoreRememberedVisibility();
    void TakeDataInfoAppearance();

    // --- Painting
    // ----------------------------------------------------------------------------------
    struct ErrorBar {
        QVector<QLineF> bars;
        QVector<QLineF> plusCaps;
        QVector<QLineF> minusCaps;
    };
    bool MapToPixel(const ZDataValue& x, const ZDataValue& y, QPointF& pixel) const;
    void AddPoint(const QPointF& p, bool selected);
    void AddLineVertex(const QPointF& p);
    // The next vertex of the connecting line, joined to the one before.
    void JoinLineVertex(const QPointF& vertex);
    void AddStepPoint(const QPointF& p, bool descenders);
    void CloseSelectedRun();
    void AddErrorBars(int index, const QPointF& p);
    void PaintBatch();
    void DrawGeometry(QPainter* painter);
    void DrawExcludedPoints(QPainter* painter, const QVector<QPointF>& points);
    void DrawDataSymbols(QPainter* painter);
    void DrawHoverMarker(QPainter* painter);
    void FillArea(QPainter* painter, const QVector<QPointF>& outline);
    void ClearGeometry();
    void ResetBatchState();
    void StartPaintTimer();
    void StopPaintTimer();
    bool SingleValueRendererShown() const;
    void ResetAreaTracking();
    bool HasAreaSelection() const;
    ZData::IDataBundle2D* Points() const;
    bool ReadPoint(int index, ZDataValue& x, ZDataValue& y) const;

    // --- Statistics markers ----------------------------------------------------------------------
    void BuildMarkers(MarkerSide side);
    void BuildMarker(MarkerSide side, MarkerStatistic statistic, bool wanted);
    bool IndependentStatisticsWanted() const;
    QColor MarkerColour(MarkerSide side) const;
    void RefreshSide(MarkerSide side, const ZDataStatsValues& values);
    void WidenAxisByStatistics(ZLinearAxis* axis, const ZDataStatsValues& values, bool horizontal);
    bool MarkerShowable() const;

    // --- Error bars ------------------------------------------------------------------------------
    void SetUncertaintyMode(int input, int mode);
    int GetUncertaintyMode(int input) const;
    void SetUncertaintyAmount(int input, int mode, int side, double value);
    double UncertaintyAmount(int input, int mode, int side) const;
    void SetUncertaintySource(int input, int side, const ZDataToken& token);
    ZDataToken UncertaintySource(int input, int side) const;
    void ErrorInterval(int input, double value, double& low, double& high) const;

    void CreateSingleValueRenderer(ZData::IDataSource* source);
    void SendAdapterSetting(int input, const AdapterChangeRequest& setting);

    int m_serialNumber;
    QString m_dependentName;
    bool m_followNewData = true;
    QVector<ICurveFitDisplayItem*> m_curveFits;
    bool m_paintingSuspended = false;
    int m_paintTimerId = -1;
    unsigned m_paintInterval = 200;
    double m_minimumPixelStep = 3.0;
    ITwoDimensionDataRendererOwner* m_owner;
    ICurveFitDisplayItemOwner* m_curveFitOwner;
    ZLinearAxis* m_xAxis = nullptr;
    ZLinearAxis* m_yAxis = nullptr;
    IRenderSetPlotArea* m_plotArea = nullptr;
    QGraphicsWidget* m_dataArea = nullptr;
    ZGuardedLink<ZTwoDimensionDataRenderAggregator> m_aggregator;
    ZData::IDataBundle* m_bundle;
    // The data infos whose symbol and name events the renderer follows, per input, and each
    // one's symbol event: while the renderer is still subscribed to that event the info lives.
    // A data info that went first must not even be looked at.
    ZData::IDataInfo* m_dataInfo[2] = {nullptr, nullptr};
    const ZEventBase* m_dataInfoEvent[2] = {nullptr, nullptr};
    int m_usageIndex = 1;
    int m_hoverKind = NoHover;
    QPointF m_hoverFrom = QPointF(-1, -1);
    QPointF m_hoverTo = QPointF(-1, -1);
    bool m_dependentAppended = false;
    bool m_independentAppended = false;
    bool m_areaTracking = true;
    double m_area = -1.0;
    QRectF m_areaRect;
    QPointF m_areaMiddle;
    QPointF m_labelAnchor = QPointF(0.0, 1.0);
    QUuid m_uniqueId;
    QPointer<ZSingleValueDataRenderer> m_singleValue;
    QPointer<ZSingleValueRenderer> m_markers[2][MarkerCount];
    QUuid m_dataSetId;
    QString m_independentName;
    bool m_detached = false;
    bool m_savedVisibility = false;
    bool m_savedActivity = false;
    bool m_destroying = false;
    // Per input: the error amounts of modes 1 (percentage) and 2 (fixed), each side.
    double m_uncertaintyAmounts[2][2][2] = {};

    // Incremental painting.
    bool m_imageCacheEnabled = false;
    // Filled from the geometry painted so far before its first batch.
    bool m_seedImage = false;
    std::unique_ptr<QImage> m_image;
    int m_firstIndex = -1;
    int m_lastIndex = -1;
    int m_nextIndex = -1;
    QPointF m_previous;
    bool m_havePrevious = false;
    bool m_selectedRunOpen = false;
    bool m_selectedRunStarted = false;
    bool m_haveStepPoint = false;
    QPointF m_stepPoint;
    long long m_skippedPoints = 0;
    long long m_unmappablePoints = 0;
    int m_lastPaintMapped = 0;
    QPointF m_basePoint;
    double m_barHalfWidthPixels = 0.0;
    double m_functionX = 0.0;
    double m_functionLastX = 0.0;
    double m_functionEnd = 0.0;
    double m_functionStep = 0.0;
    double m_functionMaximumStep = 0.0;
    QPointF m_functionPrevious;
    bool m_functionHavePrevious = false;
    QVector<QLineF> m_segments;
    QVector<QPointF> m_pointPositions;
    bool m_drawsPreviewPoints = true;
    QVector<QPointF> m_excludedPoints;
    QVector<QPointF> m_isolatedSelected;
    QVector<QRectF> m_rectangles;
    ErrorBar m_errorBars[2];
    QVector<QVector<QLineF>> m_selectedRuns;
    ZColumnReducer m_reducer;
    bool m_columnReduction = true;
    QPointF m_lastVertex;
    bool m_haveVertex = false;
    std::vector<ZDataValue> m_readX;
    std::vector<ZDataValue> m_readY;
};
