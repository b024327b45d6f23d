// The renderer of one spectrum: the framework's curve renderer with spectrum defaults, a
// drawing threshold fixed at 2500 points, its own single-wavelength marker, a point mode that
// draws separate points and highlights only the newest, and the marker saved with it.
#pragma once

#include "graph/framework/plotarea/visual_layering.h"
#include "graph/framework/render/two_dimension_data_render.h"

class SpecSingleValueRenderer;
namespace ZData {
class ZInputDataSetChangedEventArgs;
}
class ZGraphVisualLayerer;
class ZRenderSet;

class SpectrometerTwoDimensionDataRender : public ZTwoDimensionDataRender,
                                           public ZGraphVisualLayeringManagedElement {
public:
    static constexpr unsigned DrawingThreshold = 2500;
    static constexpr int PointSize = 10;

    SpectrometerTwoDimensionDataRender(QGraphicsItem* parent, ZData::IDataBundle* bundle,
                                       ZRenderSet* owner, ZLinearAxis* xAxis, ZLinearAxis* yAxis,
                                       IRenderSetPlotArea* plotArea,
                                       ZTwoDimensionDataRenderAggregator* aggregator, bool shown,
                                       bool pointMode, ZGraphVisualLayerer* layerer);
    ~SpectrometerTwoDimensionDataRender() override;

    // The marker moves to x and shows.
    void SetWavelength(double x);
    // The text replaces the number in the marker's label; the marker shows only once a
    // wavelength was set.
    void SetLabel(const QString& text);
    // Shows or hides an existing fit of the kind; answers the fit made, or null when one was
    // toggled (making new fits belongs to the linear-fit display).
    ICurveFitDisplayItem* ToggleCurveFit(int fitKind, int option, bool showOnGraph);
    // A linear fit of the kind, also for one a saved graph holds.
    ICurveFitDisplayItem* AddCurveFit(int fitKind, bool shown, int flag) override;

    SpecSingleValueRenderer* GetMarker() const { return m_marker; }
    bool IsMarkerWanted() const { return m_markerWanted; }
    double GetMarkerWavelength() const { return m_markerWavelength; }
    bool IsPointMode() const { return m_pointMode; }
    // Shows the marker when it is wanted and the renderer is active.
    void ShowMarkerIfWanted();

    // The threshold never moves from 2500.
    void SetBatchSize(unsigned size) override;
    void DrawHeadOfData(QPainter* painter) override;
    // A spectrum is one picture: the batches left of it follow on the next round of the event
    // loop rather than one per tick of the paint timer, so each new spectrum shows whole before
    // the next one replaces it.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void Save(QDomNode& parent) const override;
    void Restore(const QDomNode& parent) override;
    void OnShowRendererChanged() override;
    void OnActiveChanged() override;
    ZGraphVisualLayeredItem LayerInfo() override;
    // The graph's tools on this spectrum's data rise with it, so they stay above it.
    void Companions(QVector<ZGraphVisualLayeringManagedElement*>& elements) override;
    void SetPlotArea(IRenderSetPlotArea* plotArea) override;

private:
    // The curve moved on to a newer run: what it showed of the run before (its wavelength
    // marker, its fits) is not the new run's.
    void OnInputDataSetFollowed(ZData::IDataBundle& bundle,
                                ZData::ZInputDataSetChangedEventArgs& args);

    IRenderSetPlotArea* m_spectrumPlotArea;
    SpecSingleValueRenderer* m_marker = nullptr;
    bool m_pointMode;
    double m_markerWavelength = 0.0;
    bool m_markerWanted = false;
};
