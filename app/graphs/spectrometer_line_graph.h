// The graph panel of a spectrometer page: one spectrum plot area with its axes and their data
// selectors, the measurements chosen for them, the runs on display and the graph's tools. The
// page view creates a main graph and, on some tabs, a smaller inset graph inside it.
#pragma once

#include "app/core/embeddable_content.h"
#include "app/core/page_interfaces.h"
#include "app/graphs/spec_box_placement.h"
#include "app/graphs/spec_smart_tool_owner.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "data/bundles/data_bundle_owner.h"
#include "foundation/data_token.h"
#include "foundation/data_value.h"
#include "foundation/savable.h"
#include "graph/framework/plotarea/plot_area_owner.h"
#include "graph/framework/plotarea/visual_layering.h"

#include <QGraphicsWidget>
#include <QPointF>
#include <QRectF>
#include <QUuid>
#include <QVector>

#include <vector>

class ISpectrometerRunLegendListener;
class SpecCoordinatesTool;
class SpecLinearCurveFit;
class SpecSelectionTool;
class SpectrometerQuickCalcButtonWidget;
class SpectrometerPlotArea;
class SpectrometerTwoDimensionDataRender;
class ZDataSelectorGraphicsItem;
class ZGraphTool;
class ZLinearAxis;
class ZPlotArea;
namespace ZData {
class IDataBundle;
class IDataInfo;
} // namespace ZData

class SpectrometerLineGraph;

// Told of every request the page code makes of a line graph: the operation's name and its
// arguments (a measurement, a run, a number and a switch, each where the operation has one).
class ISpectrometerLineGraphObserver {
public:
    virtual ~ISpectrometerLineGraphObserver() = default;
    virtual void OnGraphRequest(const SpectrometerLineGraph& graph, const char* operation,
                                const QUuid& sourceId, const QUuid& runId, int number,
                                bool flag) = 0;
};

class SpectrometerLineGraph : public QGraphicsWidget,
                              public IPlotAreaOwner,
                              public IEmbeddableContent,
                              public ISavable,
                              public ISpectrometerPageInfo,
                              public ZData::IDataBundleOwner,
                              public ISpectrometerPlotAreaHost,
                              public SpecSmartToolOwner {
    Q_OBJECT

public:
    // runSource names the current run and the runs on display; pageInfo answers the page and
    // tab type. The inset graph is not the main graph. The dependent axis starts at
    // dependentMinimum..dependentMaximum; smoothingSpan is the Savitzky-Golay span of the
    // plot area.
    SpectrometerLineGraph(QGraphicsItem* parent, ISpectrometerRunLegendListener* runSource,
                          ISpectrometerPageInfo* pageInfo, bool mainGraph, bool pointMode,
                          bool quickCalcButton, double dependentMinimum, double dependentMaximum,
                          int smoothingSpan);
    ~SpectrometerLineGraph() override;

    // Shows or hides the control elements of every tool on the plot area.
    virtual void ShowToolControls(ZPlotArea* plotArea, bool show);
    // The first selection tool that reports itself active; null without one.
    virtual SpecSelectionTool* ActiveSelectionTool();
    // The selection tool bound to the run's renderer; null without one.
    SpecSelectionTool* SelectionToolFor(const QUuid& runId);
    // Removes the run's selection tool, or makes one on the run's renderer; answers whether
    // the run now has one.
    bool ToggleSelectionTool(const QUuid& runId);

    // Adds the run's data set to the plot area or removes it. A null source stands for the
    // measurement the dependent selector has bound.
    void ShowRun(const QUuid& sourceId, const QUuid& runId, bool show);
    void SetSecondAxisEnabled(bool enabled);
    bool IsSecondAxisEnabled() const { return m_secondAxisEnabled; }
    // Colour-codes the value points by the run's linear fit; run 0 clears them.
    void ShowCurveFitForRun(ZData::ZRunNumber run);
    // The measurements chosen for the dependent axis; replace removes the stored one first.
    void ApplyMeasurementChange(const QVector<ZDataToken>& tokens, bool replace);
    // Asks the plot area's render-set aggregator for the data statistics, after which the axes
    // follow the data; nothing when the graph does not rescale on measurement changes. While a
    // run records, the dependent axis takes the whole scale of its measurement instead, unless
    // the user asked for the fit (Scale to Fit): then the axes fit what is shown at that moment.
    void StartStatisticsRequest(bool askedByUser = false);
    // Curve fits on (true) or off for every render set of the plot area.
    void ApplyCurveFitToAllRenderSets(bool on);
    // With a null id, the renderer marked current; otherwise the renderer of that run.
    SpectrometerTwoDimensionDataRender* FindRunRenderer(const QUuid& runId);
    // The first and second renderer of the run source's current run; null without one.
    SpectrometerTwoDimensionDataRender* CurrentRunRenderer();
    SpectrometerTwoDimensionDataRender* CurrentRunSecondRenderer();
    // Shows or hides the graph's own coordinates tool, creating it on first use; answers
    // whether it is shown.
    bool ToggleCoordinatesTool(const QUuid& runId, bool& created);
    void CopyCoordinatesToolsToRun(const QUuid& newRunId, const QUuid& oldRunId, int ignored,
                                   int pageType, QObject* receiver);
    void ReattachCoordinatesTools(const QUuid& runId);
    void SetSmoothingSpan(int span);
    // Shows the run when the first render set does not show it only; false when nothing changed.
    bool SelectRenderSetByToken(const QUuid& runId);
    // Hides every run's curve, and the fits and tools drawn with them.
    void ShowNoRun();
    // The tool owner's creation of a tool by factory code on the graph's plot area; null when
    // the factory knows no such tool.
    ZGraphTool* CreateToolOnPlotArea(int code);
    // Lays the plot area out over the whole graph.
    void LayoutPlotArea();
    // With no data, the wavelength (or -1..10) range and 0..10, in one undo macro.
    void AutoScale();
    void KeepFitBoxesOnThePlot();
    // The tool leaves the list and is deleted after its own handler returned.
    void OnToolDeleteRequested(ZGraphTool* tool) override;
    // The reference spectrum drawn over the data; the null token for none.
    const ZDataToken& ReferenceSpectrumToken() const { return m_referenceToken; }
    void ShowReferenceSpectrum(const ZDataToken& token);
    // The colours of the visible spectrum behind the data (the data area's flag).
    void SetVisibleSpectrumShown(bool shown);
    bool IsVisibleSpectrumShown() const;

    // Flags the page view sets.
    void SetDisplayMode(bool on) { m_displayMode = on; }
    bool IsDisplayModeSet() const { return m_displayMode; }
    void SetMovable(bool movable) { m_movable = movable; }
    bool IsMovable() const { return m_movable; }
    void SetNoRescaleOnMeasurementChange(bool on) { m_noRescaleOnMeasurementChange = on; }
    bool IsNoRescaleOnMeasurementChange() const { return m_noRescaleOnMeasurementChange; }
    void SetSupportsInvisibleCurveFits(bool on) { m_supportsInvisibleCurveFits = on; }
    bool SupportsInvisibleCurveFits() const { return m_supportsInvisibleCurveFits; }
    bool IsMainGraph() const { return m_mainGraph; }
    bool IsPointMode() const { return m_pointMode; }

    // Parts of the graph; null where they do not exist.
    SpectrometerPlotArea* GetPlotArea() const { return m_plotArea; }
    ZLinearAxis* DependentAxis() const { return m_dependentAxis; }
    ZLinearAxis* IndependentAxis() const { return m_independentAxis; }
    ZLinearAxis* SecondAxis() const { return m_secondAxis; }
    ZDataSelectorGraphicsItem* DependentSelector() const { return m_dependentSelector; }
    ZDataSelectorGraphicsItem* IndependentSelector() const { return m_independentSelector; }
    // The dependent axis' quick-calc button; null when the page asked for none.
    SpectrometerQuickCalcButtonWidget* QuickCalcButton() const { return m_quickCalcButton; }
    SpecCoordinatesTool* MonitorTool() const { return m_monitorTool; }
    void SetMonitorTool(SpecCoordinatesTool* tool) { m_monitorTool = tool; }
    const ZDataToken& DependentMeasurement() const { return m_dependentMeasurement; }
    const ZDataToken& SecondAxisMeasurement() const { return m_secondAxisMeasurement; }
    const QUuid& Identifier() const { return m_identifier; }
    // One observer at most, not owned; null stops the reports.
    void SetRequestObserver(ISpectrometerLineGraphObserver* observer) { m_observer = observer; }

    // IEmbeddableContent
    void SetDependentMeasurement(const ZDataToken& token) override;
    bool SetMeasurements(const ZDataToken& independent, const ZDataToken& dependent) override;
    void SetSecondAxisMeasurement(const ZDataToken& token) override;
    bool GetAxisSourceId(bool dependent, QUuid& sourceId) override;
    ZDataToken GetAxisToken(bool dependent) override;
    IExtendedDataSelector* GetAxisSelector(bool dependent) override;

    // ISavable: the "LineGraph" element.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // ISpectrometerPageInfo, forwarded to the page info; -1, -1 and false without one.
    int GetPageType() override;
    int GraphPageType() override { return GetPageType(); }
    int GraphTabType() override { return GetTabType(); }
    int GetTabType() override;
    bool GetTitles(QString& pageTitle, QString& tabTitle) override;

    // As the owner of the display's bundle.
    QString GetOwnerDescription() const override { return QStringLiteral("FVPlotAreaDisplay"); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }

    // IPlotAreaOwner
    void OnPlotAreaDestroyed(ZPlotArea* plotArea) override;
    void RequestLayout(ZPlotArea*) override { LayoutPlotArea(); }
    void OnStatistics(int kind, const ZStatisticsRanges& first, const ZStatisticsRanges& second,
                      bool final, int requestKind) override;
    void OnAxisMeasurementChanged(ZPlotArea* plotArea, ZLinearAxis* axis,
                                  const ZDataToken& token) override;

    // ISpectrometerPlotAreaHost
    bool GetAvailableDataSets(QVector<ZAvailableDataSetListItem>& items) override;
    void OnDependentMeasurementSet(const ZDataToken& token) override;
    void OnRendererChanged() override;
    void RebindTools(const ZDataToken& token, ZData::IDataBundle* bundle) override;
    void HostMousePress(QGraphicsSceneMouseEvent* event) override;
    void OnRepaintAll() override;
    void HostMouseMove(QGraphicsSceneMouseEvent* event) override;
    void HostMouseRelease(QGraphicsSceneMouseEvent* event) override;
    bool FindRunOfToken(const ZDataToken& token, quint32& run, QUuid& runId) override;
    void ShowRunMarker(quint32 run, const QUuid& runId) override;
    void ReadablesOnPlot(QVector<QRectF>& laid, QVector<QRectF>& points) override;
    // The live-scan inset first (drawn over everything, it keeps clear of the points alone),
    // then the fit's boxes, the read-outs and the notes, each clear of what went before it:
    // whatever does not lie so moves to the nearest place where it does. Nothing moves while
    // the user drags one of them; the drop lays them out again.
    void KeepReadablesInSight() override;
    // While a document is being put back, the plot is at sizes the user never sees: nothing laid
    // over it moves until the page is shown as saved.
    void SetReadablesHeld(bool held) { m_readablesHeld = held; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

public slots:
    void SlotUpdateColorAppearance(bool isPrinterFriendly);

protected:
    // A graph laid over another graph's data area tells that data area it is there.
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void CreatePlotArea(int smoothingSpan);
    void TellDataAreaBelow();
    void ReportRequest(const char* operation, const QUuid& sourceId = {}, const QUuid& runId = {},
                       int number = 0, bool flag = false) const;
    // The run's data set, with a null source the one the dependent selector has bound.
    ZData::IDataInfo* FindRunDataSet(const QUuid& sourceId, const QUuid& runId) const;
    // A caption that names one run of its measurement names the run shown, whose symbol it
    // draws; a caption naming the whole measurement, or one without that run, stays.
    void NameRunInCaption(const QUuid& runId);
    // The linear fits of the plot's curves that carry a box.
    QVector<SpecLinearCurveFit*> LinearFitsWithBoxes() const;
    // What lies over the plot for a user to read, in the order they are laid out.
    struct PlotReadable;
    QVector<PlotReadable> ReadablesOverPlot();
    QVector<QRectF> PointsReadOnPlot();
    // Where the curves drawn as lines run over the plot.
    SpecBoxPlacement::CurveCells CurvesOnPlot();

    ZGraphVisualLayerer m_layerer;
    ZData::IDataBundle* m_displayBundle = nullptr;
    ISpectrometerRunLegendListener* m_runSource = nullptr;
    ISpectrometerPageInfo* m_pageInfo = nullptr;
    SpectrometerPlotArea* m_plotArea = nullptr;
    ZLinearAxis* m_dependentAxis = nullptr;
    ZLinearAxis* m_independentAxis = nullptr;
    ZLinearAxis* m_secondAxis = nullptr;
    ZDataSelectorGraphicsItem* m_dependentSelector = nullptr;
    ZDataSelectorGraphicsItem* m_independentSelector = nullptr;
    SpecCoordinatesTool* m_monitorTool = nullptr;
    SpectrometerQuickCalcButtonWidget* m_quickCalcButton = nullptr;
    ZDataToken m_dependentMeasurement;
    ZDataToken m_independentMeasurement;
    ZDataToken m_secondAxisMeasurement;
    ZDataToken m_referenceToken;
    QPointF m_pressPosition;
    QUuid m_identifier;
    ISpectrometerLineGraphObserver* m_observer = nullptr;
    bool m_mainGraph = false;
    bool m_pointMode = false;
    bool m_displayMode = false;
    bool m_secondAxisEnabled = false;
    bool m_movable = false;
    bool m_noRescaleOnMeasurementChange = false;
    bool m_supportsInvisibleCurveFits = false;
    bool m_visibleSpectrum = false;
    bool m_busy = false;
    // What lay over the plot, where it was allowed to, the points and the curves, when it was
    // last laid out.
    QVector<QRectF> m_laidOutState;
    SpecBoxPlacement::CurveCells m_laidOutCurves;
    // Read from the curves' bundles a block at a time.
    std::vector<ZDataValue> m_curveX;
    std::vector<ZDataValue> m_curveY;
    bool m_layingOut = false;
    bool m_readablesHeld = false;
};
