// The render set of every spectrum plot area: one curve renderer per run of the measurement on
// its axis, drawn as lines or, on the concentration page, as points. It shows runs by the page
// rules (the latest only, or the ones picked), changes its measurement and curve visibility
// directly instead of through undo commands, fixes the graph's x measurement from the first
// spectrum shown, and keeps the spectra's wavelength markers in step with their visibility.
#pragma once

#include "graph/framework/render/render_set.h"

class SpectrometerPlotArea;
class SpectrometerTwoDimensionDataRender;
class ZGraphVisualLayerer;

class SpectrometerRenderSet : public ZRenderSet {
public:
    // Source types of measurements whose runs a render set adds by itself.
    static constexpr int SensorSourceType = 1000;
    static constexpr int UserEnteredSourceType = 1001;
    static constexpr int CalculationSourceType = 1007;

    SpectrometerRenderSet(SpectrometerPlotArea* plotArea, ZRenderSetAggregator* aggregator,
                          bool pointMode, ZGraphVisualLayerer* layerer, bool secondary,
                          int smoothingSpan);

    // Direct: the measurement is applied at once, with the runs the user picked.
    void RequestMeasurementChange(ZLinearAxis* axis, const ZDataToken& to,
                                  const ZDataToken& from) override;
    int GetOwnerKind() const override;
    // The measurements the document names, and no others; each run's readings at their own
    // standards.
    void Restore(const QDomNode& parent) override;
    void AddDataWithSelection(const ZDataToken& token, bool addRenderers, bool useSelection,
                              const DataSetItems& selection, bool undoable) override;
    void AddRenderersForDataSets(const ZDataToken& token, bool useSelection,
                                 const DataSetItems& selection) override;
    ZTwoDimensionDataRender* CreateRenderer(QGraphicsItem* parent, ZData::IDataBundle* bundle,
                                            ZLinearAxis* xAxis, ZLinearAxis* yAxis,
                                            IRenderSetPlotArea* plotArea, bool keepDefaults,
                                            bool shown) override;
    ZData::IDataBundle* CreateDataBundle() override;
    // Not undoable: a curve with a linear fit loses it, the others shown toggle the kind.
    void ChangeCurveFit(int fitType, bool add, bool flag) override;
    // Hides or shows every curve of the measurement, locked ones too.
    void ShowRenderersOfMeasurement(ZData::IDataMeasurement* measurement, bool shown) override;
    ZTwoDimensionDataRender* AddRendererForToken(const ZDataToken& token, bool shown) override;
    bool FollowsNewRun(qint32 runNumber) const override;
    // Whatever gives the curves the graph's x measurement (a restore, the plot area, a new x
    // measurement), each run's readings then stand at their own standards.
    void SetPlotArea(IRenderSetPlotArea* plotArea) override;
    void SetIndependentMeasurement(const ZDataToken& token, bool applyToAxis) override;

    // Shows the run's curves (active, with their fits as they were) and hides the others;
    // false when no curve is of that run.
    bool ShowOnlyRun(const QUuid& runId);
    // Shows or hides the data set a run selector names.
    void ApplyAvailableDataSetItem(const ZAvailableDataSetListItem& item, bool show,
                                   const QUuid& sourceId);
    // The run number of the first shown, active curve; 0 when there is none.
    quint32 GetRunNumber() const;
    SpectrometerTwoDimensionDataRender* FindRendererForItem(const ZDataToken& token,
                                                            const ZAvailableDataSetListItem& item,
                                                            const QUuid& sourceId) const;
    // Every curve shown or hidden, the plot area's tools following.
    void SetShowAllRenderers(bool show);

    bool IsPointMode() const { return m_pointMode; }
    bool IsSecondary() const { return m_secondary; }
    void SetSecondary(bool secondary) { m_secondary = secondary; }
    int GetSmoothingSpan() const { return m_smoothingSpan; }
    void SetSmoothingSpan(int span) { m_smoothingSpan = span; }
    SpectrometerPlotArea* GetSpectrometerPlotArea() const { return m_spectrumPlotArea; }
    // The curve renderers of this set that are spectrum renderers.
    QList<SpectrometerTwoDimensionDataRender*> SpectrumRenderers() const;

private:
    void HideRenderersOfSource(const QUuid& sourceId);
    // Against the standards' concentrations: the readings of a concentration run stand at the
    // known concentrations of their own solution's group, which its table shows, whichever set
    // of them the graph's x measurement names.
    static void PairWithOwnStandards(ZData::IDataBundle* bundle);
    void PairRenderersWithOwnStandards();

    bool m_pointMode;
    ZGraphVisualLayerer* m_layerer;
    bool m_secondary;
    int m_smoothingSpan;
    SpectrometerPlotArea* m_spectrumPlotArea;
};
