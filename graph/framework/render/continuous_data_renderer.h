// Smooth curves of functions of x: the base samples the function across the x axis with a step
// that follows the curve's steepness on screen, one batch per repaint on a 100 ms timer, and
// draws every segment gathered so far; the curve-fit renderers draw a fit's function, the
// straight-line one from its two end samples.
#pragma once

#include "data/bundles/data_bundle_owner.h"
#include "foundation/data_value.h"
#include "foundation/events.h"
#include "graph/framework/axis/axis_interfaces.h"
#include "graph/framework/render/data_render_basic_properties.h"

#include <QGraphicsWidget>
#include <QLineF>
#include <QPointF>
#include <QString>
#include <QVector>

class IRenderSetPlotArea;
class ITwoDimensionDataRendererOwner;
class ICurveFitDisplayItem;
namespace ZData {
class IDataBundle;
class IDataBundleCurveFit;
class ZBundleDataChangedEventArgs;
class ZDataBundleDeletedEventArgs;
class ZInputDataSetChangedEventArgs;
class ZInputDataSetDeletedEventArgs;
} // namespace ZData

class ZContinuousDataRenderer : public QGraphicsWidget,
                                public ZData::IDataBundleOwner,
                                public ZDataRenderBasicProperties,
                                public ZLinearAxisCustomer,
                                public ZEventHandlerHost {
public:
    static constexpr int MinimumSamplesPerPaint = 2000;
    static constexpr int TimerInterval = 100;
    // Step changes per sample, and the pixel distance the step keeps samples apart by.
    static constexpr int MostStepTries = 25;
    static constexpr double StepPixels = 15.0;

    ZContinuousDataRenderer(QGraphicsItem* parent, ZData::IDataBundle* bundle,
                            ITwoDimensionDataRendererOwner* owner, IRenderSetPlotArea* plotArea,
                            ZLinearAxis* yAxis);
    ~ZContinuousDataRenderer() override;

    virtual double XOffset() const { return 0.0; }
    virtual void OnBundleDeleted(ZData::IDataBundle& bundle,
                                 ZData::ZDataBundleDeletedEventArgs& args);
    virtual void OnCurveBundleDataChanged(ZData::IDataBundle& bundle,
                                          ZData::ZBundleDataChangedEventArgs& args);
    virtual void OnInputDataSetDeleted(ZData::IDataBundle& bundle,
                                       ZData::ZInputDataSetDeletedEventArgs& args);
    virtual void OnInputDataSetChanged(ZData::IDataBundle& bundle,
                                       ZData::ZInputDataSetChangedEventArgs& args);
    // Forgets the segments and samples again from the left end of the x axis.
    virtual void RestartDrawing();
    // The next sample: 1 a sample, 2 finished.
    virtual int NextSample(ZDataValue& x, ZDataValue& y);
    // Whether the samples at previousX and x are joined.
    virtual bool ShouldConnect(double /*previousX*/, double /*x*/) const { return true; }

    // Onto another plot area's data area and x axis.
    void AttachToPlotArea(IRenderSetPlotArea* plotArea);
    void SetCurveBundle(ZData::IDataBundle* bundle);

    QString GetOwnerDescription() const override { return m_name; }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return true; }

    void OnAxisScaleChanged(ZLinearAxis*) override { Restart(); }
    void OnAxisTranslated(ZLinearAxis*) override { Restart(); }
    void OnAxisChanged(ZLinearAxis*) override { Restart(); }
    void OnAxisGone(ZLinearAxis* axis) override;
    void OnShowRendererChanged() override { setVisible(ShowRenderer); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    ZData::IDataBundle* GetBundle() const { return m_bundle; }
    ZLinearAxis* GetXAxis() const { return m_xAxis; }
    ZLinearAxis* GetYAxis() const { return m_yAxis; }
    const QVector<QLineF>& Segments() const { return m_segments; }
    int GetSamplesPerPaint() const { return m_samplesPerPaint; }
    bool IsTimerRunning() const { return m_timerId != -1; }
    double GetStep() const { return m_step; }
    double GetMaximumStep() const { return m_maximumStep; }
    const QString& GetName() const { return m_name; }

protected:
    // The function's value at x; 0 when it produced one.
    virtual int Evaluate(double x, ZDataValue& y) const;
    // Adds the segments of up to one batch of samples.
    void Sample();
    void timerEvent(QTimerEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

    QString m_name;
    double m_sampleX = 0.0;
    double m_lastSampleX = 0.0;
    double m_endX = 0.0;
    double m_maximumStep = 0.0;
    double m_step = 0.0;
    bool m_hasPreviousPixel = false;
    QPointF m_previousPixel;
    ZData::IDataBundle* m_bundle = nullptr;
    ITwoDimensionDataRendererOwner* m_owner;
    IRenderSetPlotArea* m_plotArea = nullptr;
    ZLinearAxis* m_xAxis = nullptr;
    ZLinearAxis* m_yAxis = nullptr;

private:
    void Restart();
    void StartTimer();
    void StopTimer();
    void SetXAxis(ZLinearAxis* axis);
    void Subscribe();
    void Unsubscribe();
    // A NaN or infinite value leaves the plot at the top or the bottom.
    void ClampToEdge(ZDataValue& y) const;
    bool PixelOf(double x, const ZDataValue& y, QPointF& pixel) const;

    int m_timerId = -1;
    int m_samplesPerPaint = MinimumSamplesPerPaint;
    QPointF m_segmentStart;
    bool m_hasSegmentStart = false;
    // The x of the previous sample of the batch being gathered, NaN for an imaginary one.
    double m_previousX = 0.0;
    QVector<QLineF> m_segments;
};

// The curve of a fit; while the fit runs it draws nothing.
class ZCurveFitRenderer : public ZContinuousDataRenderer {
public:
    ZCurveFitRenderer(QGraphicsItem* parent, ICurveFitDisplayItem* box,
                      ZData::IDataBundleCurveFit* bundle, ITwoDimensionDataRendererOwner* owner,
                      IRenderSetPlotArea* plotArea, ZLinearAxis* yAxis);
    // Hands the fit's bundle back and tells its box.
    ~ZCurveFitRenderer() override;

    // The offset of the box's source data's x input.
    double XOffset() const override;
    void OnBundleDeleted(ZData::IDataBundle& bundle,
                         ZData::ZDataBundleDeletedEventArgs& args) override;
    // Not across the singularity of a logarithm (at 0) or an inverse fit (at XNaught).
    bool ShouldConnect(double previousX, double x) const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void SetFitKind(int kind) { m_fitKind = kind; }
    int GetFitKind() const { return m_fitKind; }
    ZData::IDataBundleCurveFit* GetCurveFitBundle() const { return m_curveFit; }
    // Where the box puts its label: the curve's point nearest the item's centre, in data units.
    QPointF LabelPoint() const;
    // The label point in pixels; the item's centre while the fit runs.
    QPointF AnchorPoint() const;

private:
    ZData::IDataBundleCurveFit* m_curveFit;
    int m_fitKind = 0;
    ICurveFitDisplayItem* m_box;
};

// A straight-line fit: two samples just outside both ends of the x axis.
class ZLinearCurveFitRenderer : public ZCurveFitRenderer {
public:
    using ZCurveFitRenderer::ZCurveFitRenderer;
    int NextSample(ZDataValue& x, ZDataValue& y) override;
};
