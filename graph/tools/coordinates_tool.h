// The coordinates tool: a small square marker that the user drags onto a data point of a graph,
// a read-out box joined to it by a line, dashed guide lines through the marker while the tool
// has the focus, and a delete button. While the marker moves the tool asks the plot area for the
// nearest data point and previews it with an arrow; the release becomes one undo step that
// centres the marker on the point, or leaves it where it was dropped. The base tool writes no
// read-out text: derived tools fill the read-out box through the hooks below.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "data/bundles/nearest_data_point.h"
#include "graph/framework/plotarea/render_set_aggregator.h"
#include "graph/tools/graph_tool.h"

#include <QColor>
#include <QLineF>
#include <QPointer>
#include <QRectF>
#include <QUuid>

class ZAttachableAnnotation;
class ZSmartToolBox;
class ZGraphVisualLayerer;
class ZLinearAxis;
class ZMouseReleaseEventArgs;
class ZPlotArea;
class ZTwoDimensionDataRender;
class ZVisualControlElement;
namespace ZData {
class IDataBundle;
class ZDataBundleDeletedEventArgs;
class ZInputDataSetDeletedEventArgs;
} // namespace ZData

// The texts of the tool's undo steps and read-out.
class ZCoordinatesToolTextProvider {
public:
    virtual ~ZCoordinatesToolTextProvider() = default;
    virtual QString ToolMovedByMouseText() const = 0;
    virtual QString CoordinatesText() const = 0;
};

// Where marker, read-out box and line stand: taken when a drag begins and by the release's undo
// step. Geometries and points in the parent widget's coordinates.
struct ZCoordinatesToolLayout {
    QRectF readOut;
    QRectF marker;
    QPointF lineBoxPoint;
    QPointF lineAnchorPoint;
    // How the marker is held through later changes of the axes: by the value under its centre
    // (the point it reads, or where a free marker was let go), or else by where it stands.
    bool markerCentred = false;
    QPointF markerCentreUnits;
    // A free marker keeps its height in the plot instead of a value: it reads none.
    bool markerHoldsHeight = false;
};

class ZCoordinatesTool : public ZGraphTool,
                         public IRenderSetAggregatorOwner,
                         public ZCoordinatesToolTextProvider,
                         public ZData::IDataBundleOwner {
    Q_OBJECT

public:
    static constexpr int DefaultSnapDistance = 100;

    ZCoordinatesTool(QGraphicsWidget* parent, ZPlotArea* plotArea, ZGraphVisualLayerer* layerer,
                     int index);
    ~ZCoordinatesTool() override;

    // --- The graph-tool face -------------------------------------------------------------------
    bool OwnsItem(QGraphicsItem* item) override;
    void Save(QDomNode& parent) override;
    void Restore(const QDomNode& parent) override;
    void SetFont(const QFont& font) override { m_font = font; }
    QFont Font() const override { return m_font; }
    bool HasFocus() const override;
    void Hide() override;
    void Show() override;
    void NotifyLayout(QObject*, bool, bool) override {}
    // Layer 7 above the spectra: the tool, with its marker, box and line.
    static constexpr int LayerType = 7;
    ZGraphVisualLayeredItem LayerInfo() override { return ZGraphVisualLayeredItem(LayerType, this); }
    void AssignLayers(QVector<ZGraphVisualLayeredItem>& items) override;

    // --- Hooks of derived tools ------------------------------------------------------------------
    // The read-out text of the state an undo step returns to.
    virtual void RestoreReadOutText(const QString&) {}
    // The marker moved or was put back.
    virtual void UpdateReadOut() {}
    // The input data set of the tool's bundle was deleted: the tool asks to be deleted.
    virtual void OnAssociatedDataSetDeleted(ZData::IDataBundle& bundle,
                                            ZData::ZInputDataSetDeletedEventArgs& args);
    virtual bool HasOtherFocus() const { return false; }
    virtual void OnToolFocusChanged(bool) {}
    // The delete button goes above the read-out box's top-right corner.
    virtual void PositionControls();

    QString ToolMovedByMouseText() const override;
    QString CoordinatesText() const override;
    QString GetOwnerDescription() const override { return QStringLiteral("ZCoordinatesTool"); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }

    // The aggregator's answer to the tool's nearest-point request.
    void OnAggregatedNearestPoint(ZRenderSetAggregator* aggregator,
                                  ZTwoDimensionDataRender* renderer,
                                  const ZData::ZFindNearestPointEventArgs& args,
                                  int distance) override;

    // --- Operations ------------------------------------------------------------------------------
    // Centres the marker on the n-th point of the tool's data (the last one for n beyond it).
    // The read-out box moves with the marker unless `boxFollows` is false.
    void SnapToDataPoint(int n, bool boxFollows = true);
    // Reads the tool's point again; while data are collected the marker stays and the preview
    // shows where the point lies now.
    void RefreshFromData();
    void SetDependentAxis(ZLinearAxis* axis);
    void SetBoxColors(const QColor& focused, const QColor& unfocused);
    bool CanMoveBoxBy(const QPointF& delta) const;
    QRectF ParentRect() const;
    void UpdateGuideLines();
    // Pushes the marker (where it is kept on screen) and the read-out box inside the plot.
    void KeepPartsInDisplayArea();
    void UpdateFocusState();
    void ShowAtPoint(const QPointF& markerTopLeft, const QSizeF& markerSize,
                     const QPointF& pointPixel, const QColor& colour, double closeness,
                     ZLinearAxis* axis);
    void CreatePreview(const QSizeF& markerSize, ZLinearAxis* axis);
    void DeletePreview();
    void ConnectToBundle(ZData::IDataBundle* bundle);
    ZTwoDimensionDataRender* FindRenderer() const;
    void ConnectToAnnotation();
    void DisconnectFromAnnotation();

    // --- Event handlers --------------------------------------------------------------------------
    void OnMarkerMovedBy(unsigned int kind, QPointF delta);
    void OnBoxPressed(QPointF&);
    void OnMarkerReleased(bool& handled, ZMouseReleaseEventArgs& args);
    void OnReadOutMovedBy(unsigned int kind, QPointF delta);
    void OnReadOutReleased(bool& handled, ZMouseReleaseEventArgs& args);
    void OnAxesChanged(int*);
    void OnPartFocusChanged(QGraphicsWidget*);

    // --- State -----------------------------------------------------------------------------------
    // Null once its parts died with the data area.
    ZAttachableAnnotation* Annotation() const;
    ZAttachableAnnotation* Preview() const;
    ZSmartToolBox* Marker() const;
    ZSmartToolBox* ReadOutBox() const;
    ZVisualControlElement* DeleteControl() const { return m_deleteControl; }
    ZData::IDataBundle* Bundle() const { return m_bundle; }
    ZLinearAxis* DependentAxis() const;
    bool IsAssociatedWithData() const { return m_associatedWithData; }
    bool IsDragging() const { return m_dragging; }
    bool AreGuideLinesShown() const { return m_guideLinesShown; }
    QPointF Point() const { return m_point; }
    int PointIndex() const { return m_pointIndex; }
    const QUuid& RendererId() const { return m_rendererId; }
    QColor CurrentColor() const { return m_currentColor; }
    QLineF VerticalGuideLine() const { return m_guideLines[0]; }
    QLineF HorizontalGuideLine() const { return m_guideLines[1]; }
    const ZCoordinatesToolLayout& PressLayout() const { return m_pressLayout; }
    const ZData::ZFindNearestPointEventArgs& LastAnswer() const { return m_lastAnswer; }
    // x plus, x minus, y plus, y minus.
    const double* PointUncertainties() const { return m_uncertainties; }
    ZCoordinatesToolLayout CurrentLayout() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

protected:
    // Whether data are being recorded or monitored; the marker then stays where it is.
    virtual bool IsCollectingData() const;
    // For derived tools that place the marker on data themselves: the point record (index and
    // point in axis units) and whether the tool sits on data.
    void SetPointRecord(int index, const QPointF& point) { m_pointIndex = index, m_point = point; }
    void SetAssociatedWithData(bool associated) { m_associatedWithData = associated; }
    void SetRendererId(const QUuid& id) { m_rendererId = id; }
    void SetCurrentColor(const QColor& colour) { m_currentColor = colour; }
    // Back to a free tool: no preview, default colours, no data token.
    void ReleaseData() { LetGoOfData(); }
    // Whether a marker drag is looking for a point.
    void SetDragging(bool dragging) { m_dragging = dragging; }

public:
    int SnapDistance() const { return m_snapDistance; }
    void SetSnapDistance(int pixels) { m_snapDistance = pixels; }

protected:

private:
    void OnBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void LetGoOfData();
    void LeaveBundle();

    ZData::ZFindNearestPointEventArgs m_lastAnswer;
    QUuid m_rendererId;
    QPointer<ZLinearAxis> m_dependentAxis;
    QColor m_defaultFocusedColor = Qt::black;
    QColor m_defaultUnfocusedColor = Qt::gray;
    double m_uncertainties[4] = {0, 0, 0, 0};
    QPointF m_firstExtraControlPosition;
    QPointF m_secondExtraControlPosition;
    ZData::IDataBundle* m_bundle = nullptr;
    // The data area deletes the annotation's parts, and with them the annotation, when it goes
    // before the tool.
    QPointer<ZAttachableAnnotation> m_annotation;
    int m_pointIndex = 0;
    QPointF m_point;
    QColor m_noDataColor;
    double m_controlOffset = 0.0;
    QFont m_font;
    QPointer<ZAttachableAnnotation> m_preview;
    QPointF m_markerUnitsAtPress;
    QColor m_currentColor;
    QLineF m_guideLines[2];
    int m_snapDistance = DefaultSnapDistance;
    bool m_dragging = false;
    bool m_associatedWithData = false;
    QString m_readOutTextAtPress;
    bool m_controlsFading = false;
    bool m_guideLinesShown = false;
    ZVisualControlElement* m_deleteControl = nullptr;
    ZCoordinatesToolLayout m_pressLayout;
};
