// The spectrum corrections: every buffer is reused from scan to scan and resized only when the
// pixel count changes, so a scan costs no allocation once the first has passed.
#include "backends/spectrum_pipeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace SpectrumMath {

namespace {

// Planck's radiation constants for wavelengths in micrometres: c1 in W·µm⁴/m², c2 in µm·K.
constexpr double PlanckC1 = 37405.0;
constexpr double PlanckC2 = 14388.0;
// The curve's peak value over T⁵, as the instrument software has always used it: a
// single-precision constant, widened.
constexpr double PlanckPeakOverT5 = double(1.288e-15f);

// The stretch of the transmittance about one half, and its limits.
constexpr double TransmittanceStretch = 1.03;
constexpr double LowestTransmittance = 0.001;

} // namespace

void BoxcarSmooth(std::vector<double>& values, int halfWidth, std::vector<double>& scratch)
{
    const int n = int(values.size());
    // Asked for in that order, so that no width past the values is ever computed.
    if (halfWidth <= 0 || halfWidth > (n - 1) / 2)
        return;
    const int width = 2 * halfWidth + 1;
    scratch.assign(values.begin(), values.end());
    double sum = 0.0;
    for (int i = 0; i < width; ++i)
        sum += scratch[std::size_t(i)];
    values[std::size_t(halfWidth)] = sum / width;
    for (int i = halfWidth + 1; i < n - halfWidth; ++i) {
        sum += scratch[std::size_t(i + halfWidth)] - scratch[std::size_t(i - halfWidth - 1)];
        values[std::size_t(i)] = sum / width;
    }
}

double TransmittanceFraction(double darkCorrected, double reference, double dark)
{
    double d = reference - dark;
    if (d == 0.0)
        d = 1.0;
    const double t = ((darkCorrected / d) - 0.5) * TransmittanceStretch + 0.5;
    return std::clamp(t, LowestTransmittance, 1.0);
}

void BlackBodyCurve(const std::vector<double>& wavelengths, int kelvin, std::vector<double>& out)
{
    out.resize(wavelengths.size());
    const double t = kelvin;
    const double peak = PlanckPeakOverT5 * std::pow(t, 5);
    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
        const double lambda = wavelengths[i] / 1000.0;
        const double value =
            PlanckC1 / (std::pow(lambda, 5) * (std::exp(PlanckC2 / (lambda * t)) - 1.0)) / peak;
        out[i] = std::isfinite(value) && lambda > 0.0 && t > 0.0 ? value : 0.0;
    }
}

} // namespace SpectrumMath

// ---- time series ----

void SpectrumTimeSeries::Clear()
{
    raw.clear();
    darkCorrected.clear();
    transmittance.clear();
    absorbance.clear();
    blackBody.clear();
}

void SpectrumTimeSeries::Reserve(int pairs)
{
    const std::size_t values = std::size_t(2 * std::max(pairs, 0));
    for (std::vector<double>* list :
         {&raw, &darkCorrected, &transmittance, &absorbance, &blackBody})
        list->reserve(values);
}

void SpectrumTimeSeries::Swap(SpectrumTimeSeries& other)
{
    raw.swap(other.raw);
    darkCorrected.swap(other.darkCorrected);
    transmittance.swap(other.transmittance);
    absorbance.swap(other.absorbance);
    blackBody.swap(other.blackBody);
}

// ---- the pipeline ----

ZSpectrumPipeline::ZSpectrumPipeline() : m_ring(1) {}

int ZSpectrumPipeline::ClampScansToAverage(int scans)
{
    return std::clamp(scans, 1, MaxScansToAverage);
}

void ZSpectrumPipeline::SetScansToAverage(int scans)
{
    m_scansToAverage = ClampScansToAverage(scans);
    m_ring.resize(std::size_t(m_scansToAverage));
    m_scanCounter = 0;
}

bool ZSpectrumPipeline::SetSavitzkyGolaySpan(int span)
{
    // The smoother's tables grow with the span: one longer than any spectrum is refused.
    if (span > LongestSavitzkyGolaySpan)
        return false;
    m_savitzkyGolaySpan = span;
    if (span <= 0)
        return true;
    m_smootherReady = m_smoother.SetSpan(span);
    return m_smootherReady;
}

bool ZSpectrumPipeline::SetAnalysisWavelength(double nanometres)
{
    m_analysisWavelength = nanometres;
    const int count = int(m_wavelengths.size());
    if (m_firstPixel < 0 || m_firstPixel >= count || m_lastPixel < 0 || m_lastPixel >= count)
        return false;
    if (nanometres < m_wavelengths[std::size_t(m_firstPixel)] ||
        nanometres > m_wavelengths[std::size_t(m_lastPixel)])
        return false;
    int pixel = m_firstPixel;
    while (pixel < count && m_wavelengths[std::size_t(pixel)] < nanometres)
        ++pixel;
    if (pixel >= count)
        return false;
    // A wavelength exactly between two pixels keeps the higher one.
    if (pixel > m_firstPixel) {
        const double above = m_wavelengths[std::size_t(pixel)] - nanometres;
        const double below = nanometres - m_wavelengths[std::size_t(pixel - 1)];
        if (below < above)
            --pixel;
    }
    m_analysisPixel = pixel;
    return true;
}

void ZSpectrumPipeline::SetBandwidth(double nanometres)
{
    constexpr double tolerance = 0.0001;
    m_bandwidth = nanometres;
    m_halfBand = 0;
    if (nanometres <= 0.0)
        return;
    const int count = int(m_wavelengths.size());
    const int pixel = m_analysisPixel;
    const double half = nanometres / 2.0;
    int k = pixel + 1;
    while (k < count) {
        const double span = m_wavelengths[std::size_t(k)] - m_wavelengths[std::size_t(pixel)];
        if (std::fabs(span - half) < tolerance)
            break;
        if (span > half) {
            --k;
            break;
        }
        ++k;
    }
    m_halfBand = k - pixel;
}

void ZSpectrumPipeline::SetColorTemperature(double kelvin)
{
    m_colorTemperature = int(kelvin);
    SpectrumMath::BlackBodyCurve(m_wavelengths, m_colorTemperature, m_blackBody);
}

void ZSpectrumPipeline::SetWavelengths(std::vector<double> wavelengths, int firstPixel,
                                       int lastPixel)
{
    m_wavelengths = std::move(wavelengths);
    m_firstPixel = firstPixel;
    m_lastPixel = lastPixel;
}

void ZSpectrumPipeline::ClearCalibration()
{
    m_dark.clear();
    m_reference.clear();
}

std::vector<double>& ZSpectrumPipeline::ScanTarget()
{
    if (m_scansToAverage > 1)
        return m_ring[std::size_t(m_scanCounter % m_scansToAverage)];
    return m_current;
}

void ZSpectrumPipeline::ProcessScan()
{
    SpectrumMath::BoxcarSmooth(ScanTarget(), m_boxcarHalfWidth, m_scratch);
    if (m_scansToAverage > 1)
        AverageScans();
    ApplyCorrections();
}

void ZSpectrumPipeline::AverageScans()
{
    const std::size_t n = ScanTarget().size();
    if (m_scanCounter == 0 || m_current.size() != n) {
        m_current.resize(n);
        m_sum.resize(n);
    }
    std::fill(m_sum.begin(), m_sum.end(), 0.0);
    // Until the ring is full, only the scans taken so far are averaged.
    const int taken = std::min(m_scanCounter + 1, m_scansToAverage);
    int summed = 0;
    for (int entry = 0; entry < taken; ++entry) {
        const std::vector<double>& scan = m_ring[std::size_t(entry)];
        if (scan.size() != n)
            continue;
        for (std::size_t i = 0; i < n; ++i)
            m_sum[i] += scan[i];
        ++summed;
    }
    const double divisor = summed > 0 ? summed : 1;
    for (std::size_t i = 0; i < n; ++i)
        m_current[i] = m_sum[i] / divisor;
    // Past a full ring only the position within the ring matters; this keeps the counter
    // from ever overflowing in a long run.
    ++m_scanCounter;
    if (m_scanCounter >= 2 * m_scansToAverage)
        m_scanCounter -= m_scansToAverage;
}

void ZSpectrumPipeline::ApplyCorrections()
{
    const std::size_t n = m_current.size();
    if (m_dark.size() != n)
        return;
    m_darkCorrected.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        m_darkCorrected[i] = m_current[i] - m_dark[i];
    if (m_reference.size() != n || m_blackBody.size() != n)
        return;
    m_transmittance.resize(n);
    m_absorbance.resize(n);
    m_blackBodyWeighted.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t =
            SpectrumMath::TransmittanceFraction(m_darkCorrected[i], m_reference[i], m_dark[i]);
        m_transmittance[i] = t * 100.0;
        // Written as a difference so that full transmittance gives 0 rather than -0.
        m_absorbance[i] = 0.0 - std::log10(t);
        m_blackBodyWeighted[i] = t * m_blackBody[i];
    }
}

bool ZSpectrumPipeline::MakesTimeSeries() const
{
    const int count = int(m_wavelengths.size());
    return m_analysisPixel != 0 && m_analysisPixel >= m_halfBand &&
           m_analysisPixel < count - m_halfBand;
}

void ZSpectrumPipeline::AppendBandValues(double time, SpectrumTimeSeries& series)
{
    const auto append = [time](std::vector<double>& list, double value) {
        list.push_back(time);
        list.push_back(value);
    };
    append(series.raw, BandValue(m_current));
    if (m_dark.size() != m_current.size())
        return;
    append(series.darkCorrected, BandValue(m_darkCorrected));
    if (m_reference.size() != m_current.size())
        return;
    append(series.absorbance, BandValue(m_absorbance));
    append(series.transmittance, BandValue(m_transmittance));
    append(series.blackBody, BandValue(m_blackBodyWeighted));
}

double ZSpectrumPipeline::BandValue(const std::vector<double>& spectrum)
{
    const int h = m_halfBand;
    const int p = m_analysisPixel;
    const int n = int(spectrum.size());
    if (p - h < 0 || p + h >= n)
        return 0.0;
    const bool smooth = m_savitzkyGolaySpan > 0 && m_smootherReady;
    double sum = 0.0;
    for (int pixel = p - h; pixel <= p + h; ++pixel) {
        int left = 0;
        int right = 0;
        if (smooth && m_smoother.GetWindow(pixel, n, left, right))
            sum += m_smoother.SmoothAt(pixel, left, right, spectrum);
        else
            sum += spectrum[std::size_t(pixel)];
    }
    return sum / (2 * h + 1);
}

void ZSpectrumPipeline::ResetSpectra()
{
    m_scanCounter = 0;
    m_current.clear();
    m_darkCorrected.clear();
    m_transmittance.clear();
    m_absorbance.clear();
    m_blackBodyWeighted.clear();
}
