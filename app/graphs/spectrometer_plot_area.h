// The one plot area of every spectrum graph: the framework's plot area whose axes are spectrum
// axes and whose render sets are spectrum render sets, that can hide its axes and grid for small
// graphs, keeps a single-wavelength marker of its own, places the wavelength markers of a run's
// spectra, remembers every run's axis ranges in the controller and gives new runs default
// ranges, and hands its mouse events and its render sets' requests to the graph it lies in.
#pragma once

#include "app/graphs/spectrometer_data_area.h"
#include "graph/framework/plotarea/plot_area.h"

#include <QList>
#include <QRectF>
#include <QUuid>
#include <QVector>

class SpecMultiValueRenderer;
class SpecSingleValueRenderer;
class SpectrometerLinearAxis;
class SpectrometerRenderSet;
class SpectrometerTwoDimensionDataRender;
class ZDataRepository;
class ZGraphVisualLayerer;
namespace ZData {
class IDataBundle;
class DataCollectionEventArgs;
class IRepository;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
} // namespace ZData

// What the plot area asks of the graph that holds it; every answer is neutral by default.
class ISpectrometerPlotAreaHost {
public:
    virtual ~ISpectrometerPlotAreaHost() = default;
    virtual bool IsDisplayModeSet() const { return false; }
    // The runs the user picked in the graph's run selector; false when none.
    virtual bool GetAvailableDataSets(QVector<ZAvailableDataSetListItem>& items)
    {
        items.clear();
        return false;
    }
    virtual void OnDependentMeasurementSet(const ZDataToken&) {}
    virtual void OnRendererChanged() {}
    // The graph's tools follow the data the token names, drawn through the bundle.
    virtual void RebindTools(const ZDataToken&, ZData::IDataBundle*) {}
    virtual void HostMousePress(QGraphicsSceneMouseEvent*) {}
    // A press on the graph itself, outside every tool: repaint, and no tool keeps its handles.
    virtual void OnRepaintAll() {}
    virtual void HostMouseMove(QGraphicsSceneMouseEvent*) {}
    virtual void HostMouseRelease(QGraphicsSceneMouseEvent*) {}
    // The run number and run id the run legend knows for the token's data; false when unknown.
    virtual bool FindRunOfToken(const ZDataToken&, quint32& /*run*/, QUuid& /*runId*/)
    {
        return false;
    }
    // Deactivates every spectrum, then marks the run's spectra and restores its axis ranges.
    virtual void ShowRunMarker(quint32 /*run*/, const QUuid& /*runId*/) {}
    // The page and the tab the graph is on; -1 for a graph on none.
    virtual int GraphPageType() { return -1; }
    virtual int GraphTabType() { return -1; }
    // What lies over the plot for a user to read (the live-scan inset, the fit's boxes, the
    // read-outs, the notes) and the points read on it, in the data area's coordinates.
    virtual void ReadablesOnPlot(QVector<QRectF>& laid, QVector<QRectF>& points)
    {
        laid.clear();
        points.clear();
    }
    // Lays them out again where none lies over another or a point, each inside the plot.
    virtual void KeepReadablesInSight() {}
};

class SpectrometerPlotArea : public ZPlotArea {
    Q_OBJECT

public:
    // The graph's own measurement kinds whose default y range is that of absorbance.
    static constexpr int SensorSourceType = 1000;

    SpectrometerPlotArea(QGraphicsItem* parent, IPlotAreaOwner* owner,
                         ZData::IDataBundle* displayBundle, bool createDefaultAxis, bool showAxes,
                         bool pointMode, ZGraphVisualLayerer* layerer, int smoothingSpan);
    ~SpectrometerPlotArea() override;

    // --- Set by the graph and the page view ---------------------------------------------------
    void SetHost(ISpectrometerPlotAreaHost* host) { m_host = host; }
    ISpectrometerPlotAreaHost* GetHost() const { return m_host; }
    void SetTabPageMode(bool on) { m_restoreAxisRanges = on, m_tabPageMode = on; }
    bool IsTabPageMode() const { return m_tabPageMode; }
    bool RestoresAxisRanges() const { return m_restoreAxisRanges; }
    bool ShowsAxes() const { return m_showAxes; }
    bool IsPointMode() const { return m_pointMode; }
    bool IsRestoring() const { return m_restoring; }
    int GetSmoothingSpan() const { return m_smoothingSpan; }
    void SetSmoothingSpan(int span) { m_smoothingSpan = span; }
    ZGraphVisualLayerer* GetLayerer() const { return m_layerer; }
    SpectrometerDataArea* GetSpectrometerDataArea() { return &m_spectrumDataArea; }
    void SetAutoScalingBehaviorWhenNewDataSetAdded(int code)
    {
        AutoScalingBehaviorWhenNewDataSetAdded = code;
    }
    // Kept as well as given to the axes: the code saved is the one the axes follow, except that
    // the axes widen to a new point with five pixels to spare where the code says exactly (3).
    void SetAutoScalingBehaviorWhenDataPointChanges(int code) override;
    QList<SpectrometerRenderSet*> SpectrumRenderSets() const;

    // --- Overrides ------------------------------------------------------------------------------
    ZRenderSet* CreateRenderSet() override;
    // orientation 0 vertical, otherwise horizontal.
    ZLinearAxis* CreateDependentAxis(int orientation) override;
    int GetIndependentAxisExtent() const override;
    int GetLeftAxesWidth() const override;
    int GetRightAxesWidth() const override;
    // On the right, with its own render set drawing thin lines, ranged 0 to 100.
    void AddDependentAxis() override;
    ZDataArea* GetDataArea() override { return &m_spectrumDataArea; }
    void PlaceAxes(const QRectF& dataRect) override;
    void SetBehaviorWhenNewDataSetAdded(int mode) override;
    void Save(QDomNode& parent) const override;
    void Restore(const QDomNode& parent) override;
    void RequestMeasurementChange(ZLinearAxis* axis, const ZDataToken& to,
                                  const ZDataToken& from) override;
    void OnAxisScaleChanged(ZLinearAxis* axis) override;
    void OnAxisTranslated(ZLinearAxis* axis) override;
    void OnAxisGeometryChanged(ZLinearAxis* axis) override;
    void NotifyRendererForTokenAdded(const ZDataToken& token, bool shown) override;
    void CollectIndependentDataSetIds(QSet<QUuid>& ids) const override;
    // A pan ends: the shown run keeps the axes' ranges.
    void CommitAxisChanges() override;

    // --- Render-set notices ---------------------------------------------------------------------
    bool CollectDataSetSelection(QVector<ZAvailableDataSetListItem>& items) override;
    void RenderSetInputAdded(ZRenderSet*, const ZDataToken& token) override;
    void RenderSetInputRemoved(ZRenderSet*, const ZDataToken&) override {}
    void RenderSetDataSourceRestored(ZRenderSet*, ZData::IDataSource*, const ZDataToken&) override
    {
    }
    bool RenderSetDataSourceDeleted(ZRenderSet*, ZData::IDataSource*, const ZDataToken&) override
    {
        return false;
    }
    void RendererAdded(ZRenderSet*, ZTwoDimensionDataRender*) override {}
    void RenderSetHidingEarlierDataSets(ZRenderSet*, bool) override {}
    void RendererSelectionRequested(ZRenderSet*, const ZDataToken&, bool, bool, bool) override {}
    void RendererActiveChanged(ZRenderSet*, const ZDataToken&, bool) override;
    void RendererDataChanged(ZRenderSet*, ZTwoDimensionDataRender*, int) override {}
    void RendererSourceTypeChanged(ZRenderSet*, ZTwoDimensionDataRender*, int, const ZDataToken&,
                                   int, const ZDataToken&) override
    {
    }
    void RenderSetDataSetDeleted(ZRenderSet*, const ZDataToken&, bool) override {}
    void RendererDataSetDeleted(ZRenderSet*, ZTwoDimensionDataRender*, bool) override {}
    void RenderSetDataSetUndeleted(ZRenderSet*, const ZDataToken&) override {}
    void RenderSetDataSetAdded(ZRenderSet*, const ZData::ZDataSetAddedEventArgs&) override {}
    void CurveFitItemNotice1(ZRenderSet*, ICurveFitDisplayItem*, int) override {}
    void CurveFitItemNotice2(ZRenderSet*, ICurveFitDisplayItem*, int) override {}
    void CurveFitItemNotice3(ZRenderSet*, ICurveFitDisplayItem*, int) override {}
    void CurveFitItemNotice4(ZRenderSet*, ICurveFitDisplayItem*, int) override {}
    // A render set shows a new measurement: its run's marker and ranges.
    void RenderSetSingleInputAdded(ZRenderSet* set, const ZDataToken& token) override;

    // --- Mouse events the data area hands over
    // ----------------------------------------------------
    void ForwardMousePress(QGraphicsSceneMouseEvent* event);
    void ForwardMouseMove(QGraphicsSceneMouseEvent* event);
    void ForwardMouseRelease(QGraphicsSceneMouseEvent* event);

    // --- Wavelength markers ---------------------------------------------------------------------
    // The plot area's own marker at x, made on first use.
    void ShowSingleValueMarker(double x);
    SpecSingleValueRenderer* GetValueMarker() const { return m_valueMarker; }
    // Activates the run's spectra (every shown one for a null id) and moves their markers to
    // the run's wavelength; only the first shows its marker.
    void SetSingleValueMarker(quint32 run, const QUuid& runId, const QString& label);
    void CollectCurveRenderers(const QUuid& runId,
                               QList<SpectrometerTwoDimensionDataRender*>& renderers) const;
    // The tools follow the token's data.
    void RebindToolsToData(const ZDataToken& token);

    // --- Overlay: reference lines or unknown-concentration points -------------------------------
    // The lines of the reference spectrum the token names; any other token hides them.
    void ShowReferenceSpectrum(const ZDataToken& token);
    // The unknown concentrations against their absorbances, coded by the run's calibration line.
    void UpdateUnknownConcentrationPoints(quint32 run, const ZDataToken& concentration,
                                          const ZDataToken& absorbance);
    // Null until first needed; a plot area gets only one kind.
    SpecMultiValueRenderer* GetOverlayRenderer() const { return m_overlay; }
    // The framework's extent widened to the overlay's points.
    bool GetDataExtent(QPointF& minimum, QPointF& maximum) override;
    // In point mode (Concentration), the squares the shown points' symbols and the unknowns'
    // marks take, in the data area's coordinates: what a box or the inset must leave in sight.
    // Empty otherwise.
    QVector<QRectF> PointSymbolRects() const;
    // Per left axis, then per right axis, the value at the scene point's y and the axis' unit
    // text (quick-calculated on spectrum axes); then x and the x axis' unit text.
    void GetAxisValuesAt(const QPointF& scenePoint, QVector<double>& values, QStringList& names,
                         double& x, QString& xName) const;

    // --- Per-run axis ranges --------------------------------------------------------------------
    quint32 FindDisplayedRun() const;
    void StoreRunAxisRanges(quint32 run);
    void RestoreRunAxisRanges(quint32 run);
    bool StoreDefaultRunAxisRanges(quint32 run, const ZDataToken& token);
    void ApplyDefaultDependentRange(ZLinearAxis* axis, const ZDataToken& token);
    // The whole scale of a measurement, as a graph of it starts: its default range; for a run's
    // concentration, the default range of the absorbance (on a fluorescence tab the intensity)
    // it is calculated from, through the solution's line. False when there is none.
    bool WholeScale(const ZDataToken& token, double& minimum, double& maximum) const;
    // The dependent axis on the whole scale of the measurement it shows.
    void ShowWholeScale(ZLinearAxis* axis, const ZDataToken& token);
    // A run is about to be recorded on Time: the dependent axis on the whole scale of its
    // measurement, the time axis from 0 to 10 s at least, so that what the run records is drawn
    // whatever the axes were fitted to before.
    void ShowRecordingScale();
    void ApplyAvailableDataSet(const ZAvailableDataSetListItem& item, bool show,
                               const QUuid& sourceId);
    bool IsBusy() const { return m_busy; }
    // The values of the runs shown are being completed or computed afresh (their recording
    // stopped, the line of their calculation changed): the axes fit them wherever they leave the
    // axes, now and as the values come, in whichever measurement they are shown, until other
    // runs are picked.
    void FitValuesAsTheyCome();

    // A press on the data area: the framework's handling, then the graph repaints all.
    void OnDataAreaMousePress(QGraphicsSceneMouseEvent* event) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    // The count of a run shown without ranges of its own: the axes are fitted to the run, as
    // for a new measurement, only where it lies outside them.
    class FitUnlessWithinAxes : public IRenderSetAggregatorOwner {
    public:
        explicit FitUnlessWithinAxes(SpectrometerPlotArea* area) : m_area(area) {}
        void OnAggregatedStatistics(ZRenderSetAggregator* aggregator,
                                    const ZStatisticsRanges& firstExtent,
                                    const ZStatisticsRanges& secondExtent, bool final,
                                    int requestKind) override;

    private:
        SpectrometerPlotArea* m_area;
    };

    // Whether the points every render set shows, as last counted, lie within the x axis and the
    // set's own dependent axis; a set that shows none counts as within.
    bool ShownDataWithinAxes() const;
    void FollowComingValues();
    void OnComingValues(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void OnComingValuesDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void OnRunEnded(ZData::IRepository& repository, ZData::DataCollectionEventArgs& args);
    void ForgetComingBundles();
    void ScheduleFitOfComingValues();
    void StopFollowingComingValues();
    // The live-scan inset (a plot area without axes) draws the range it was given below the row
    // of its wavelength label: the top of the range, where a transmittance spectrum runs, lies
    // under neither the label nor the frame. The range raised so is the inset's own view: it is
    // not stored as the run's.
    void RaiseInsetScaleBelowLabel();
    // How far below the top of the data area the wavelength labels reach; 0 without one.
    double LabelRowDepth() const;

    ZData::IDataBundle* m_displayBundle;
    bool m_showAxes;
    bool m_pointMode;
    SpecSingleValueRenderer* m_valueMarker = nullptr;
    SpecMultiValueRenderer* m_overlay = nullptr;
    ISpectrometerPlotAreaHost* m_host = nullptr;
    SpectrometerDataArea m_spectrumDataArea;
    bool m_restoreAxisRanges = false;
    bool m_tabPageMode = false;
    ZGraphVisualLayerer* m_layerer;
    bool m_busy = false;
    bool m_restoring = false;
    int m_smoothingSpan;
    int m_axisGap = 2;
    int m_axisSpacing = 1;
    FitUnlessWithinAxes m_fitUnlessWithinAxes{this};
    // The bundles whose values are still coming, and whether a fit to them is on its way.
    QList<ZData::IDataBundle*> m_comingValues;
    bool m_followingComingValues = false;
    // The repository whose run ends are followed while the values come.
    ZDataRepository* m_runEnds = nullptr;
    bool m_comingValuesFitScheduled = false;
    bool m_raisingInsetScale = false;
    bool m_insetScaleKnown = false;
    double m_insetScaleMinimum = 0.0;
    double m_insetScaleMaximum = 0.0;
    // The inset's range as the document it was opened from held it, standing in for the raised
    // top while it is near enough.
    bool m_insetHeldKnown = false;
    double m_insetHeldMinimum = 0.0;
    double m_insetHeldMaximum = 0.0;
};
