// What a simulated spectrometer's detector sees: light sources, a sample in the beam, dark
// level and noise, turned into detector counts per pixel.
#pragma once

#include <QtGlobal>
#include <random>
#include <vector>

namespace Platform {

// A gas-discharge lamp held in front of the instrument.
enum class EmissionLamp { None, Hydrogen, Helium, Neon };

struct EmissionLine {
    // Nanometres in air.
    double wavelength;
    // Relative to the lamp's strongest line.
    double intensity;
};

// The visible lines of a lamp; none for EmissionLamp::None.
const std::vector<EmissionLine>& EmissionLines(EmissionLamp lamp);

// The instrument's own sources, and the lamp in front of it.
struct LightSources {
    bool whiteLamp = false;
    bool led405 = false;
    bool led500 = false;
    EmissionLamp lamp = EmissionLamp::None;
};

// One point of a sample's transmittance curve (0 to 1); the curve is linear between points
// and flat beyond the first and the last.
struct TransmittancePoint {
    double wavelength;
    double transmittance;
};

// The curve's transmittance at that wavelength; 1 for an empty curve (nothing in the beam).
double TransmittanceAt(const std::vector<TransmittancePoint>& curve, double wavelength);

// counts = dark + integration time × (light of the active sources × sample transmittance),
// plus noise, clamped to 0 .. full scale.
class SpectrometerSignal {
public:
    // Peak rates in full scales per second: the white lamp fills 60 % of the scale in 50 ms.
    static constexpr double WhiteLampRate = 12.0;
    static constexpr double LedRate = 16.0;
    static constexpr double EmissionRate = 14.0;
    static constexpr double Led405Nm = 405.0;
    static constexpr double Led500Nm = 500.0;

    SpectrometerSignal(int pixelCount, int fullScale, std::vector<double> coefficients);

    int PixelCount() const { return int(m_wavelengths.size()); }
    int FullScale() const { return m_fullScale; }

    // Wavelength of pixel i = sum of coefficient j × i^j, constant term first.
    void SetWavelengthCoefficients(std::vector<double> coefficients);
    const std::vector<double>& WavelengthCoefficients() const { return m_coefficients; }
    const std::vector<double>& Wavelengths() const { return m_wavelengths; }

    // Empty: nothing in the beam.
    void SetSample(std::vector<TransmittancePoint> curve);
    double SampleTransmittance(double wavelength) const;

    void SetDarkLevel(double counts) { m_dark = counts; }
    double DarkLevel() const { return m_dark; }
    // Gaussian noise of that standard deviation in counts from a generator seeded anew; 0 for
    // none.
    void SetNoise(double sigma, quint32 seed);

    // Every pixel at full scale, or every pixel 0 (a detector that gives nothing at all).
    void SetSaturated(bool saturated) { m_saturated = saturated; }
    void SetDarkInstrument(bool dark) { m_darkInstrument = dark; }

    // Counts per second at a pixel from the active sources, before the sample.
    double SourceRate(const LightSources& sources, int pixel) const;
    // Counts without noise or clamping.
    double ExpectedCounts(const LightSources& sources, qint64 integrationUs, int pixel) const;
    // One exposure.
    void Render(const LightSources& sources, qint64 integrationUs, std::vector<quint16>& counts);

private:
    void ComputeWavelengths();
    void ComputeSourceShapes();

    int m_fullScale;
    std::vector<double> m_coefficients;
    std::vector<double> m_wavelengths;
    std::vector<TransmittancePoint> m_sample;
    std::vector<double> m_transmittance;
    // Per pixel, in counts per second.
    std::vector<double> m_white, m_led405, m_led500, m_hydrogen, m_helium, m_neon;
    double m_dark = 0.0;
    double m_noise = 0.0;
    std::mt19937 m_random;
    std::normal_distribution<double> m_gauss;
    bool m_saturated = false;
    bool m_darkInstrument = false;
};

} // namespace Platform
