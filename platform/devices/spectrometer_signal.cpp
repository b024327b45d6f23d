// The simulated detector: source shapes are computed once per wavelength table, so one
// exposure costs a multiply-add per pixel and source.
#include "platform/devices/spectrometer_signal.h"

#include <algorithm>
#include <cmath>

namespace Platform {
namespace {

const std::vector<EmissionLine> HydrogenLines = {
    {397.007, 0.03}, {410.174, 0.06}, {434.047, 0.12}, {486.135, 0.30}, {656.279, 1.00},
};

const std::vector<EmissionLine> HeliumLines = {
    {388.865, 0.50}, {447.148, 0.25}, {471.314, 0.04}, {492.193, 0.05}, {501.568, 0.10},
    {587.562, 1.00}, {667.815, 0.20}, {706.519, 0.15}, {728.135, 0.05},
};

const std::vector<EmissionLine> NeonLines = {
    {540.056, 0.10}, {585.249, 0.50}, {588.190, 0.25}, {594.483, 0.25}, {597.553, 0.10},
    {603.000, 0.10}, {607.434, 0.20}, {609.616, 0.25}, {614.306, 0.35}, {616.359, 0.20},
    {621.728, 0.15}, {626.650, 0.25}, {630.479, 0.15}, {633.443, 0.30}, {638.299, 0.30},
    {640.225, 1.00}, {650.653, 0.40}, {653.288, 0.20}, {659.895, 0.25}, {667.828, 0.20},
    {671.704, 0.10}, {692.947, 0.30}, {703.241, 0.40}, {717.394, 0.10}, {724.517, 0.15},
    {743.890, 0.05},
};

// Full widths at half maximum in nanometres.
constexpr double LineWidth = 1.2;
constexpr double Led405Width = 14.0;
constexpr double Led500Width = 30.0;
// The white lamp: a tungsten filament seen through a silicon detector's response.
constexpr double FilamentKelvin = 2900.0;

double Gaussian(double x, double centre, double fullWidth)
{
    const double sigma = fullWidth / 2.3548200450309493;
    const double d = (x - centre) / sigma;
    return std::exp(-0.5 * d * d);
}

double WhiteShape(double wavelength)
{
    if (wavelength <= 0.0)
        return 0.0;
    const double micrometres = wavelength / 1000.0;
    const double planck =
        1.0 / (std::pow(micrometres, 5) * (std::exp(14388.0 / (micrometres * FilamentKelvin)) - 1));
    const double response = Gaussian(wavelength, 620.0, 520.0);
    return planck * response;
}

double WhitePeak()
{
    double peak = 0.0;
    for (double wavelength = 300.0; wavelength <= 1100.0; wavelength += 0.5)
        peak = std::max(peak, WhiteShape(wavelength));
    return peak;
}

} // namespace

const std::vector<EmissionLine>& EmissionLines(EmissionLamp lamp)
{
    static const std::vector<EmissionLine> none;
    switch (lamp) {
    case EmissionLamp::Hydrogen:
        return HydrogenLines;
    case EmissionLamp::Helium:
        return HeliumLines;
    case EmissionLamp::Neon:
        return NeonLines;
    default:
        return none;
    }
}

SpectrometerSignal::SpectrometerSignal(int pixelCount, int fullScale,
                                       std::vector<double> coefficients)
    : m_fullScale(fullScale), m_coefficients(std::move(coefficients)),
      m_wavelengths(std::size_t(std::max(pixelCount, 0))),
      m_transmittance(m_wavelengths.size(), 1.0)
{
    ComputeWavelengths();
}

void SpectrometerSignal::SetWavelengthCoefficients(std::vector<double> coefficients)
{
    m_coefficients = std::move(coefficients);
    ComputeWavelengths();
    SetSample(m_sample);
}

void SpectrometerSignal::ComputeWavelengths()
{
    for (std::size_t i = 0; i < m_wavelengths.size(); ++i) {
        double sum = 0.0;
        double power = 1.0;
        for (double coefficient : m_coefficients) {
            sum += coefficient * power;
            power *= double(i);
        }
        m_wavelengths[i] = sum;
    }
    ComputeSourceShapes();
}

void SpectrometerSignal::ComputeSourceShapes()
{
    const std::size_t n = m_wavelengths.size();
    const double scale = double(m_fullScale);
    const double whitePeak = WhitePeak();
    auto lines = [&](const std::vector<EmissionLine>& table, std::vector<double>& out) {
        out.assign(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (const EmissionLine& line : table)
                sum += line.intensity * Gaussian(m_wavelengths[i], line.wavelength, LineWidth);
            out[i] = EmissionRate * scale * sum;
        }
    };
    m_white.assign(n, 0.0);
    m_led405.assign(n, 0.0);
    m_led500.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double wavelength = m_wavelengths[i];
        m_white[i] = WhiteLampRate * scale * WhiteShape(wavelength) / whitePeak;
        m_led405[i] = LedRate * scale * Gaussian(wavelength, Led405Nm, Led405Width);
        m_led500[i] = LedRate * scale * Gaussian(wavelength, Led500Nm, Led500Width);
    }
    lines(HydrogenLines, m_hydrogen);
    lines(HeliumLines, m_helium);
    lines(NeonLines, m_neon);
}

void SpectrometerSignal::SetSample(std::vector<TransmittancePoint> curve)
{
    std::sort(curve.begin(), curve.end(),
              [](const TransmittancePoint& a, const TransmittancePoint& b) {
                  return a.wavelength < b.wavelength;
              });
    m_sample = std::move(curve);
    m_transmittance.resize(m_wavelengths.size());
    for (std::size_t i = 0; i < m_wavelengths.size(); ++i)
        m_transmittance[i] = SampleTransmittance(m_wavelengths[i]);
}

double TransmittanceAt(const std::vector<TransmittancePoint>& curve, double wavelength)
{
    if (curve.empty())
        return 1.0;
    if (wavelength <= curve.front().wavelength)
        return curve.front().transmittance;
    if (wavelength >= curve.back().wavelength)
        return curve.back().transmittance;
    auto above = std::upper_bound(
        curve.begin(), curve.end(), wavelength,
        [](double value, const TransmittancePoint& point) { return value < point.wavelength; });
    const TransmittancePoint& right = *above;
    const TransmittancePoint& left = *(above - 1);
    const double span = right.wavelength - left.wavelength;
    if (span <= 0.0)
        return right.transmittance;
    const double t = (wavelength - left.wavelength) / span;
    return left.transmittance + t * (right.transmittance - left.transmittance);
}

double SpectrometerSignal::SampleTransmittance(double wavelength) const
{
    return TransmittanceAt(m_sample, wavelength);
}

void SpectrometerSignal::SetNoise(double sigma, quint32 seed)
{
    m_noise = std::max(sigma, 0.0);
    m_random.seed(seed);
    m_gauss = std::normal_distribution<double>(0.0, 1.0);
}

double SpectrometerSignal::SourceRate(const LightSources& sources, int pixel) const
{
    const std::size_t i = std::size_t(pixel);
    double rate = 0.0;
    if (sources.whiteLamp)
        rate += m_white[i];
    if (sources.led405)
        rate += m_led405[i];
    if (sources.led500)
        rate += m_led500[i];
    switch (sources.lamp) {
    case EmissionLamp::Hydrogen:
        rate += m_hydrogen[i];
        break;
    case EmissionLamp::Helium:
        rate += m_helium[i];
        break;
    case EmissionLamp::Neon:
        rate += m_neon[i];
        break;
    case EmissionLamp::None:
        break;
    }
    return rate;
}

double SpectrometerSignal::ExpectedCounts(const LightSources& sources, qint64 integrationUs,
                                          int pixel) const
{
    const double seconds = double(std::max<qint64>(integrationUs, 0)) / 1e6;
    return m_dark + seconds * SourceRate(sources, pixel) * m_transmittance[std::size_t(pixel)];
}

void SpectrometerSignal::Render(const LightSources& sources, qint64 integrationUs,
                                std::vector<quint16>& counts)
{
    const int n = PixelCount();
    counts.resize(std::size_t(n));
    if (m_darkInstrument || m_saturated) {
        std::fill(counts.begin(), counts.end(), quint16(m_darkInstrument ? 0 : m_fullScale));
        return;
    }
    for (int i = 0; i < n; ++i) {
        double value = ExpectedCounts(sources, integrationUs, i);
        if (m_noise > 0.0)
            value += m_noise * m_gauss(m_random);
        counts[std::size_t(i)] = quint16(std::clamp(std::lround(value), 0L, long(m_fullScale)));
    }
}

} // namespace Platform
