// The spectrum plot area's overlay (reference lines or unknown-concentration points), the data
// extent that includes it, and the values of every axis at a point for the coordinates tool.
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spectrometer_linear_axis.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "app/graphs/spectrum_graph_services.h"
#include "data/bundles/data_bundle.h"
#include "data/bundles/quick_calc_adapter.h"
#include "foundation/data_source_types.h"
#include "graph/framework/axis/linear_axis.h"

#include <algorithm>

namespace {

// A data set of a measurement, not a whole measurement.
bool OverlayNamesMeasurement(const ZDataToken& token)
{
    // Three conditions must hold together: a measurement source type, a non-null EUID and a
    // non-null data set id. A token that names a measurement but no data set of it fails, and both
    // overlay methods then hide the overlay.
    return IsMeasurementSourceType(token.SourceType()) && !token.EUID().isNull() &&
           !token.DataSetID().isNull();
}

// The unit text as the coordinates read-out shows it: a spectrum axis has its quick calculation
// worked into the text, while an axis of another class gives its plain unit.
QString OverlayAxisName(ZLinearAxis* axis)
{
    const QString unit = axis->GetMeasurementText();
    if (auto* spectrum = dynamic_cast<SpectrometerLinearAxis*>(axis))
        return ZQuickCalcAdapter::FormatQuickCalcName(spectrum->GetQuickCalcType(), unit, true);
    return unit;
}

} // namespace

void SpectrometerPlotArea::ShowReferenceSpectrum(const ZDataToken& token)
{
    if (!OverlayNamesMeasurement(token)) {
        // The renderer is hidden rather than deleted, so the next valid token reuses it. Before
        // the first valid token there is nothing to hide.
        if (m_overlay)
            m_overlay->hide();
        return;
    }
    if (!m_overlay) {
        m_overlay = new SpecReferenceSpectrumRenderer(
            &m_spectrumDataArea, GetIndependentAxis(), this, QStringLiteral("spectra"),
            ZDataValue(), Qt::black, StatisticsOpacity, GetFont(), m_layerer);
    }
    // A source that yields nothing leaves the overlay hidden, so the lines of an earlier token
    // don't stay on show.
    m_overlay->setVisible(m_overlay->SetFromSource(token));
    m_overlay->update();
}

void SpectrometerPlotArea::UpdateUnknownConcentrationPoints(quint32 run,
                                                           const ZDataToken& concentration,
                                                           const ZDataToken& absorbance)
{
    ISpectrumGraphServices& services = SpectrumGraphServices::Get();
    const ZDataToken third = services.HasController()
                                 ? services.UnknownPointsThirdToken(absorbance)
                                 : ZDataToken();
    // Each point takes its x from one token and its y from the other, so one unusable token is
    // enough to hide them all.
    if (!OverlayNamesMeasurement(concentration) || !OverlayNamesMeasurement(absorbance)) {
        if (m_overlay)
            m_overlay->hide();
        return;
    }
    if (!m_overlay) {
        m_overlay = new SpecColorCodedPointsRenderer(
            &m_spectrumDataArea, GetIndependentAxis(), this, QStringLiteral("UnknownConcDataPts"),
            ZDataValue(), Qt::black, StatisticsOpacity, GetFont(), m_layerer);
        // A new renderer starts uncalibrated, on the neutral line of slope 1 and intercept 0,
        // until a run's fit is found below.
        m_overlay->SetCalibration(false, 1.0, 0.0);
    }
    if (m_overlay->SupportsColorCoding())
        m_overlay->SetColorCoding(false);
    // The third token is optional: with a null EUID, as when the services name none, the points
    // are filled from concentration and absorbance alone.
    const bool filled = third.EUID().isNull()
                            ? m_overlay->SetFromTwoSources(concentration, absorbance)
                            : m_overlay->SetFromThreeSources(concentration, absorbance, third);
    m_overlay->setVisible(filled);
    double slope = 1.0;
    double intercept = 0.0;
    // The run's line is handed over only when the services have a fit for it; the neutral slope
    // and intercept above are never passed on as a calibration.
    if (m_overlay->SupportsColorCoding() && services.SolutionRunFit(run, slope, intercept))
        m_overlay->SetCalibration(true, slope, intercept);
    m_overlay->update();
}

bool SpectrometerPlotArea::GetDataExtent(QPointF& minimum, QPointF& maximum)
{
    const bool result = ZPlotArea::GetDataExtent(minimum, maximum);
    if (!m_overlay)
        return result;
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
    if (m_overlay->GetRange(minX, maxX, minY, maxY) > 0) {
        // The extent only ever grows here: if the framework gives x from 0 to 5 and the overlay
        // reaches from 2 to 7, the result is 0 to 7.
        minimum = QPointF(std::min(minimum.x(), minX), std::min(minimum.y(), minY));
        maximum = QPointF(std::max(maximum.x(), maxX), std::max(maximum.y(), maxY));
    }
    return result;
}

QVector<QRectF> SpectrometerPlotArea::PointSymbolRects() const
{
    QVector<QRectF> rects;
    if (!m_pointMode)
        return rects;
    const QRectF area = m_spectrumDataArea.rect();
    for (SpectrometerRenderSet* set : SpectrumRenderSets()) {
        for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
            auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
            const ZLinearAxis* xAxis = renderer->GetXAxis();
            const ZLinearAxis* yAxis = renderer->GetYAxis();
            if (!renderer->ShowRenderer || !renderer->isVisible() || !points || !xAxis || !yAxis)
                continue;
            // A symbol with a pixel to spare on each side.
            const double side = renderer->DataSymbolSize + 2.0;
            for (int i = 0; i < points->GetCount(); ++i) {
                ZDataValue x;
                ZDataValue y;
                // A zero return means the point was read; a point lacking either coordinate has no
                // place on the plot and is skipped.
                if (points->GetPoint(i, x, y) != 0 || !x.IsValid() || !y.IsValid())
                    continue;
                const QPointF at(xAxis->ValueToPixel(x.ToDouble()),
                                 yAxis->ValueToPixel(y.ToDouble()));
                // The centre decides, so a symbol just inside the edge keeps its full square even
                // where that reaches past the area. With a symbol size of 6 the side is 8, and a
                // point at (100, 50) gives the square from (96, 46) to (104, 54).
                if (area.contains(at))
                    rects.append(QRectF(at.x() - side / 2, at.y() - side / 2, side, side));
            }
        }
    }
    // The unknowns' marks are read as the standards are.
    if (auto* unknowns = dynamic_cast<const SpecColorCodedPointsRenderer*>(m_overlay)) {
        // The cast gives null both without an overlay and with reference lines, so only unknowns'
        // marks are added, by the same centre test.
        for (const QRectF& mark : unknowns->MarkRects())
            if (area.contains(mark.center()))
                rects.append(mark);
    }
    return rects;
}

void SpectrometerPlotArea::GetAxisValuesAt(const QPointF& scenePoint, QVector<double>& values,
                                           QStringList& names, double& x, QString& xName) const
{
    values.clear();
    names.clear();
    // The axes convert pixels of the data area, so the scene point must be mapped before any of
    // them is asked.
    const QPointF local = m_spectrumDataArea.mapFromScene(scenePoint);
    for (int side = 1; side <= 2; ++side) {
        // Each side is walked until its first null axis. Values and names are appended in pairs,
        // so the same index in both lists belongs to the same axis.
        for (int i = 0; ZLinearAxis* axis = GetDependentAxis(side, i); ++i) {
            values.append(axis->PixelToValue(local.y()));
            names.append(side == 1 ? OverlayAxisName(axis) : axis->GetMeasurementText());
        }
    }
    // Reset first, so that a plot without an x axis returns 0 and an empty name instead of what
    // the caller passed in.
    x = 0.0;
    xName.clear();
    if (ZLinearAxis* axis = GetIndependentAxis()) {
        x = axis->PixelToValue(local.x());
        xName = axis->GetMeasurementText();
    }
}
