// Overlays that draw a set of (x, y) pairs over a spectrum graph without a bundle of their own:
// the emission lines of a reference element as vertical sticks, and the unknown-concentration
// points of the "Concentration" page marked by how far each lies from the calibration line.
#pragma once

#include "app/graphs/spec_single_value_renderer.h"
#include "foundation/data_value.h"

#include <QVector>

class ZDataToken;

// Holds the pairs and spans the x range they cover; paints nothing itself.
class SpecMultiValueRenderer : public SpecSingleValueRenderer {
public:
    SpecMultiValueRenderer(QGraphicsWidget* parent, ZLinearAxis* axis, IRenderSetPlotArea* plotArea,
                           const QString& name, const ZDataValue& value, const QColor& colour,
                           double opacity, const QFont& font, ZGraphVisualLayerer* layerer);

    // Keeps the pairs whose x and y are both usable numbers; false, nothing changed, when either
    // vector is empty.
    virtual bool SetValues(const QVector<ZDataValue>& x, const QVector<ZDataValue>& y);
    virtual bool SetFromThreeSources(const ZDataToken&, const ZDataToken&, const ZDataToken&)
    {
        return false;
    }
    // x from the first data set, y from the second, as many as the shorter holds.
    virtual bool SetFromTwoSources(const ZDataToken& x, const ZDataToken& y);
    // The data set's independent values as x and its values as y.
    virtual bool SetFromSource(const ZDataToken& token);
    virtual void Clear();
    virtual bool SupportsColorCoding() const { return false; }
    virtual void SetColorCoding(bool) {}
    virtual void SetCalibration(bool, double, double) {}
    virtual int GetValues(QVector<double>&, QVector<double>&) const { return 0; }
    virtual int GetRange(double&, double&, double&, double&) const { return 0; }

    // Spans minimum x to maximum x over the parent's full height.
    void UpdateGeometry() override;
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    QRectF boundingRect() const override;

    double MinimumX() const { return m_minimumX; }
    double MaximumX() const { return m_maximumX; }
    const QVector<double>& XValues() const { return m_x; }
    const QVector<double>& YValues() const { return m_y; }
    int PairCount() const { return m_x.size(); }

protected:
    // The drawing rectangle and colour every overlay paints with; false when it must not paint.
    bool PreparePaint(QPainter* painter, QRectF& area, QColor& colour, double& yMinimum,
                      double& yMaximum) const;
    double PixelX(const QRectF& area, double x) const;

    double m_minimumX;
    double m_maximumX;
    QVector<double> m_x;
    QVector<double> m_y;
};

// The reference element's lines: y is the height as a fraction of the room between the zero
// line (or the bottom) and the top of the data area.
class SpecReferenceSpectrumRenderer : public SpecMultiValueRenderer {
public:
    using SpecMultiValueRenderer::SpecMultiValueRenderer;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

// The unknown-concentration points: a green circle, a yellow square or a red cross by the error
// against the calibration line y = m x + c (per cent of the predicted x, or absolute when m is 0).
class SpecColorCodedPointsRenderer : public SpecMultiValueRenderer {
public:
    using SpecMultiValueRenderer::SpecMultiValueRenderer;

    enum class Mark { None, Circle, Square, Cross };
    // The mark and fill colour for an error in the given mode.
    static Mark MarkForError(bool relative, double error, QColor& fill);

    bool SetValues(const QVector<ZDataValue>& x, const QVector<ZDataValue>& y) override;
    bool SetFromThreeSources(const ZDataToken& x, const ZDataToken& y,
                             const ZDataToken& third) override;
    bool SetFromTwoSources(const ZDataToken& x, const ZDataToken& y) override;
    void Clear() override;
    bool SupportsColorCoding() const override { return true; }
    void SetColorCoding(bool on) override { m_colorCoding = on; }
    void SetCalibration(bool on, double m, double c) override;
    int GetValues(QVector<double>& x, QVector<double>& y) const override;
    int GetRange(double& minX, double& maxX, double& minY, double& maxY) const override;

    bool IsColorCoding() const { return m_colorCoding; }
    double Slope() const { return m_slope; }
    double Intercept() const { return m_intercept; }
    const QVector<double>& Errors() const { return m_errors; }
    const QVector<double>& ThirdValues() const { return m_third; }

    // The marks stand centred on the points, half of the outermost ones beyond the widget's rect:
    // what an update repaints takes them in whole.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVector<double> m_third;

private:
    void ComputeErrors();

    bool m_colorCoding = false;
    double m_slope = 1.0;
    double m_intercept = 0.0;
    QVector<double> m_errors;
};
