// The graphics view of one page or tab: it builds the page's scene (the run legend above the
// main spectrum graph, an inset graph on some tabs), lays it out for the view's size, and turns
// the page's requests and the legend's notices into operations on the graphs and the legend.
#pragma once

#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "app/core/run_legend_listener.h"
#include "app/graphs/application_view.h"
#include "app/pages/tables/table_interfaces.h"
#include "app/pages/view/view_profile.h"
#include "foundation/data_token.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QVector>

#include <memory>

class IEmbeddableContent;
class QGraphicsTextItem;
class SpectrometerCurveFitObserver;
class SpectrometerTable;
class SpectrometerTableRowWidgets;
class SpectrometerLineGraph;
class SpectrometerRunLegend;

class SpectrometerView : public ApplicationView,
                         public ISpectrometerPageDisplayContainer,
                         public ISpectrometerRunLegendListener,
                         public ISpectrometerTableCellListener,
                         public ISpectrometerTableKeepWidgetListener,
                         public ISpectrometerPageInfo {
    Q_OBJECT
    // The colour of the keyboard focus mark, from the style sheet; none drawn while invalid.
    Q_PROPERTY(QColor focusMarkColor READ FocusMarkColor WRITE SetFocusMarkColor)

public:
    // Background colour of a view that does not use the appearance's.
    static const QColor kDefaultBackground;

    // The view shows the appearance's background when usesAppearanceBackground is set; the
    // page's profile says what the view does its own way.
    SpectrometerView(QWidget* page, int pageType, int tabType, bool usesAppearanceBackground,
                     const ViewProfile& profile);
    ~SpectrometerView() override;

    // Builds the scene once: regions are fractions of the view (main graph, known and unknown
    // concentration tables, inset graph); a legend of legendHeight stands above the main graph
    // when legendHeight > 0. legendKind and legendMode (the SpectrometerTypes::RunType of the
    // runs it lists) go to the legend; measurementType names the dependent axis.
    void BuildContent(const QVector<QRectF>& regions, int legendKind, int measurementType,
                      int legendMode, double legendHeight, const ZDataToken& token = ZDataToken());
    // Adds the live-scan inset after BuildContent: a small graph inside the main graph's data
    // area at insetRect (fractions of that area) with the tab type's dependent range.
    void BuildTabContent(const QRectF& insetRect, int tabType, int measurementType);
    // Re-applies the selectors' texts after a language change.
    void SetupDataSelectors();
    // Lays every item out for a scene of that size.
    void Relayout(const QSizeF& size);
    // The tables' part of the layout: the unknown table at the bottom of the left column, as
    // tall as its rows but never above mid-height, the known table above it.
    void LayoutTables(const QSizeF& size);
    // The width of a table in its layout rectangle at that scene width: the rectangle's, or
    // more where the tables' headers need more, up to half the scene.
    double TableWidth(const QRectF& region, double sceneWidth) const;
    // The main graph's left edge: its rectangle's, or right of tables widened for their headers.
    double GraphLeft(double sceneWidth) const;
    // The tables' column headers take a smaller type, the same for both, where the most room a
    // table may have (up to half the scene) is too narrow for their captions on one line; the
    // usual type again as soon as it fits.
    void FitTableHeaders(double sceneWidth);
    // Gives display 0-3 the two tokens (independent, dependent); false for another display or a
    // missing one. The main graph's legend then follows the dependent measurement.
    bool RouteDataSelectorChange(int display, const ZDataToken& independent,
                                 const ZDataToken& dependent);
    void SetAnalysisWavelength(ZData::ZRunNumber run, int reason, bool applyConcentration,
                               bool rebuildLegend);
    void ResetRunTokens(ZData::ZRunNumber run);
    // Re-evaluates both tables' live following. The flag is not used: the tables decide from
    // their bound run and the experiment's state; callers still say whether outputs are on.
    void SetOutputsEnabled(bool enabled);
    // The unknown table gets the group's number of unknown samples as rows (at least one).
    void RefreshTableRows(int group);
    // The current cell and the keep button go to the first standard with a concentration and
    // no kept reading; with onlyWhenElsewhere they stay where they stand at such a standard.
    void PlaceKeepAtFirstFreeStandard(bool onlyWhenElsewhere);
    // Re-applies the analysed run's axis ranges to the inset graph.
    void CreateConcentrationTable();
    // Binds both tables to the group's concentrations and the run's measured values.
    void BindConcentrationRun(ZData::ZRunNumber concentrationRun, int group);
    // Opens the unknown table's concentration cells of rows with a measured value once the
    // known table has two filled rows.
    void RefreshUnknownColumn();
    // Fit observers.
    void RefreshFitState();
    void EnsureConcentrationFit();
    void CreateStandaloneFitObserver();
    void CreateRunFitObservers();
    bool IsConcentrationMeasurementShown();
    SpectrometerCurveFitObserver* FindObserver(ZData::ZRunNumber run) const;
    const QList<SpectrometerCurveFitObserver*>& Observers() const { return m_observers; }
    // Empties the scene; BuildContent may then run again.
    void Clear();

    // The label of the main graph's x quantity; the y label of a measurement type, and whether
    // it is a custom one (the fluorescence labels).
    static QString AxisLabelText(PageKind::Horizontal across);
    // westernDigits false writes 405 and 500 in Arabic-Indic digits.
    static QString MeasurementLabel(int measurementType, bool westernDigits, bool& custom);

    SpectrometerLineGraph* MainGraph() const { return m_mainGraph; }
    SpectrometerLineGraph* InsetGraph() const { return m_insetGraph; }
    SpectrometerRunLegend* RunLegend() const { return m_legend; }
    SpectrometerTable* KnownTable() const { return m_knownTable; }
    SpectrometerTable* UnknownTable() const { return m_unknownTable; }
    QGraphicsTextItem* KnownTableLabel() const { return m_knownLabel; }
    QGraphicsTextItem* UnknownTableLabel() const { return m_unknownLabel; }
    SpectrometerTableRowWidgets* RowWidgets() const { return m_rowWidgets.get(); }
    ZData::ZRunNumber AnalysisRun() const { return m_analysisRun; }
    // The concentration run whose standards the Concentration page shows for the analysed run.
    ZData::ZRunNumber ConcentrationRun() const { return m_concentrationRun; }
    void SetConcentrationRun(ZData::ZRunNumber run) { m_concentrationRun = run; }
    const QString& PresetWavelength() const { return m_presetWavelength; }
    bool IsRecording() const { return m_recording; }
    bool IsInsetShown() const { return m_insetShown; }
    bool UsesAppearanceBackground() const { return m_usesAppearanceBackground; }
    double LegendHeight() const { return m_legendHeight; }
    int MeasurementTypeValue() const { return m_measurementType; }
    // The smoothing (points) the main graph draws the run with; the graph's span for a run it
    // does not draw. What an export writes so that the file holds what the page shows.
    int SmoothingSpanOfRun(const QUuid& runId) const;
    // The height a table's label stands in above its table.
    double TableLabelSpace() const;

    // ISpectrometerPageDisplayContainer
    void ExecuteGraphCommand(int display, int command) override;
    void SetDisplaySwitch(int display, int displaySwitch, bool on) override;
    bool DisplaySwitch(int display, int displaySwitch) override;
    bool BoundSourceId(int display, bool dependent, QUuid& sourceId) override;
    void ShowElementSpectrum(int display, int element) override;
    void AcceptLegendEditing() override;
    void SetRecording(bool recording) override;
    void Activate(bool usesAppearanceBackground) override;
    void Deactivate() override;
    void RevealWidget(QGraphicsWidget* item, bool reveal) override;
    QRectF SceneRect() override { return sceneRect(); }
    QGraphicsScene* Scene() override { return scene(); }
    QWidget* View() override { return this; }
    IExtendedDataSelector* DependentSelector() override;
    SpectrometerTwoDimensionDataRender* MainGraphCurrentRenderer() override;
    void RelayoutAt(const QSizeF& size, bool temporary) override;
    bool KeepWidgetState(bool& free, int& row) override;
    bool MonitoredRun(bool& standards, int& run) override;
    bool CurrentRunHasLinearFit() override;
    bool CurrentRunHasSelectionTool() override;
    bool CoordinatesToolState() override;
    // A new coordinates tool on the graph, set up for the page and wired to the view.
    void AddCoordinatesTool(SpectrometerLineGraph* graph);
    bool CurrentRunToolState(bool& linearFit, bool& selection, bool& coordinates) override;
    QRectF InsetRect() override;
    void SetInsetRect(const QRectF& rect) override;
    QString InsetPositionText() override;
    void SetInsetPositionText(const QString& text) override;
    void HoldReadablesLayout(bool held) override;
    void LayOutShownReadables() override;
    void SavePageDisplays(QDomElement& element) override;
    void LoadPageDisplays(const QDomElement& element) override;
    void SaveLegend(QDomElement& element) override;
    void LoadLegend(const QDomElement& element) override;

    // ISpectrometerRunLegendListener
    void OnRunActivated(int runNumber) override;
    void OnRunVisibilityChanged(const QUuid& sourceId, const QUuid& runId, int runNumber,
                                bool visible, bool userAction) override;
    void OnRunRenamed(const QUuid& measurementId, const QUuid& calculationDataSetId,
                      int runNumber) override;
    void OnRunShown(const QUuid& dataSetId, int runNumber, const QUuid& previousDataSetId,
                    int previousRunNumber) override;
    bool GetCurrentRun(QUuid& runId) override;
    bool GetCurrentRunNumber(int& runNumber) override;
    bool GetDisplayedRuns(QList<QUuid>& sourceIds, QList<QUuid>& dataSetIds) override;

    // ISpectrometerTableCellListener
    void OnCellEdited(ISpectrometerTable* table, int row, int column, const QRectF& cellRect,
                      bool byMouse) override;
    void OnCellValueChanged(ISpectrometerTable* table, int row, int column,
                            const QRectF& cellRect) override;
    void OnRowsAdded(ISpectrometerTable* table, int rowCount) override;
    void OnRowsRemoved(ISpectrometerTable* table, int rowCount) override;
    void OnTableReleased(ISpectrometerTable* table) override;
    void OnTableResized(ISpectrometerTable* table, int argument) override;
    void OnTableScrolled(ISpectrometerTable* table) override;
    // Nothing to do when such an edit starts; the view scrolls back once it ends.
    void OnCellFocused(ISpectrometerTable*, int, int) override {}
    void OnCellUnfocused(ISpectrometerTable* table) override;

    // ISpectrometerTableKeepWidgetListener
    void OnKeepRequested(ISpectrometerTable* table, int row, int column) override;

    // ISpectrometerPageInfo
    int GetPageType() override { return m_pageType; }
    int GetTabType() override { return m_tabType; }
    bool GetTitles(QString&, QString&) override { return false; }

    QColor FocusMarkColor() const { return m_focusMarkColor; }
    void SetFocusMarkColor(const QColor& color);

signals:
    void SignalCoordinateWavelengthSpecified(QString waveLength);
    void SignalCoordinateWavelengthChanged(QString waveLength,
                                           SpectrometerTwoDimensionDataRender* renderer);
    void SignalRunActivated(ZData::ZRunNumber runNumber);
    void SignalRunRenamed(ZData::ZRunNumber runNumber);

public slots:
    void SlotUpdateColorAppearance(bool isPrinterFriendly);
    void SlotPageToolsRunNameChanged(SpectrometerTypes::MeasurementType measType,
                                     ZData::ZRunNumber runNumber);
    void SlotPageToolsSGSmoothingSpanChanged(int span);
    void SlotWavelengthSpecified(QString waveLength);
    void SlotWavelengthChanged(QString waveLength, SpectrometerTwoDimensionDataRender* renderer);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The keyboard focus mark, when Tab has brought the focus into the view.
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    // Whatever changed what is drawn (a new layout, the axes, a box that grew or opened, the
    // points of a run, a document opened) may have laid one thing over another: once it is
    // drawn, the main graph lays out again what lies over its plot.
    bool viewportEvent(QEvent* event) override;

private:
    // The graph of display 0 or 3; null for other displays.
    SpectrometerLineGraph* GraphOf(int display) const;
    IEmbeddableContent* ContentOf(int display) const;
    // The inset's parent rectangle in scene coordinates.
    QRectF InsetFrame() const;
    // Takes the inset's place from where the user dragged it, if they did since the view last
    // put it somewhere.
    void FollowInsetDrag();
    // Puts the inset at its place, kept inside the main graph's data.
    void PutInsetAtPlace();
    SpectrometerLineGraph* MakeGraph(QGraphicsItem* parent, bool mainGraph, double minimum,
                                     double maximum, int smoothingSpan);
    void ApplyBackground(bool printerFriendly);
    SpectrometerTable* MakeTable(bool unknown, int labelId, const QRectF& region, bool customLabel,
                                 const QString& label, const QString& placeholder);
    QGraphicsTextItem* CreateTableLabel(int labelId);
    void PlaceTable(SpectrometerTable* table, const QRectF& region, QGraphicsTextItem* label);
    SpectrometerTable* TableOf(ISpectrometerTable* table) const;
    void StepToNextKeepRow(SpectrometerTable& table);
    // The unknown samples drawn on the main graph for the analysed run.
    void RedrawUnknownPoints();
    void DeleteObservers();
    // Command 8: the Concentration page toggles the current run's own fit.
    void ToggleLinearFit(SpectrometerLineGraph* graph);
    // The measurement type of runs of this view's tab; -1 where none is defined.
    int RunMeasurementType() const;
    bool LastRunIdOfTab(QUuid& runId) const;

    // Passed on only, to the tools, the documents and the page owner that key on it.
    int m_pageType;
    int m_tabType;
    ViewProfile m_profile;
    bool m_usesAppearanceBackground;
    int m_measurementType = 0;
    double m_legendHeight = 0.0;
    QVector<QRectF> m_regions;
    SpectrometerLineGraph* m_mainGraph = nullptr;
    SpectrometerLineGraph* m_insetGraph = nullptr;
    SpectrometerRunLegend* m_legend = nullptr;
    SpectrometerTable* m_knownTable = nullptr;
    SpectrometerTable* m_unknownTable = nullptr;
    QGraphicsTextItem* m_knownLabel = nullptr;
    QGraphicsTextItem* m_unknownLabel = nullptr;
    std::unique_ptr<SpectrometerTableRowWidgets> m_rowWidgets;
    QList<SpectrometerCurveFitObserver*> m_observers;
    bool m_recording = false;
    bool m_insetShown = false;
    // The inset's place as fractions of the main graph's size, as a document gave it or the
    // user last left it. Layouts put the inset there and saving writes it as it was read: taken
    // again from where a layout put the inset, it would move at every open and save.
    QPointF m_insetPlace;
    bool m_insetPlaceKnown = false;
    // The inset's size as fractions of the scene, as the view's first inset was laid out. The
    // graphs built again for a document take it: built at the size the view had then (a page
    // not shown keeps the size it was last laid out at), the inset would take another share of
    // the scene at every open, and its spectrum's scale with it.
    QSizeF m_insetShare;
    // Where the view's first inset stood, as fractions of the scene. Insets built again stand
    // there: placed by the share of a data area laid out at the view's size of that moment,
    // they would stand elsewhere than the first one, which was placed over the data area of
    // the view's first size and kept its share of the scene through every layout since.
    QPointF m_insetDefaultPlace;
    bool m_insetDefaultPlaceKnown = false;
    // An inset built again at that place and not laid out since.
    bool m_insetDefaultPending = false;
    // The headers' type is being fitted: their captions' new widths lay nothing out.
    bool m_fittingTableHeaders = false;
    // Tab (or Shift+Tab) brought the keyboard focus into the view, and it is still there.
    bool m_keyboardFocus = false;
    QColor m_focusMarkColor;
    // Repaints the mark when Tab moves the focus between the graph's parts (plot, axes).
    QMetaObject::Connection m_sceneFocusWatch;
    bool m_readablesLayoutPending = false;
    bool m_readablesHeld = false;
    // Painted since the view was made or a document put back: its boxes lie as the user saw them.
    bool m_readablesShown = false;
    QPointF m_insetPutAt;
    ZData::ZRunNumber m_analysisRun = 0;
    ZData::ZRunNumber m_concentrationRun = 0;
    QString m_presetWavelength;
};
