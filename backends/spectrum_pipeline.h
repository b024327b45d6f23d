// The spectrometer's correction pipeline over plain buffers: boxcar smoothing, scan averaging,
// dark and reference corrections, the black-body reference, the analysis band and its values.
// It knows neither threads nor devices; the spectrometer interface locks around it.
#pragma once

#include "calculator/kernels/savitzky_golay.h"

#include <vector>

namespace SpectrumMath {

// Mean of each value with its m neighbours on either side, for the pixels whose window fits;
// the first m and the last m values stay. Nothing changes unless 2m + 1 <= size. scratch
// receives a copy of the values and keeps its storage between calls.
void BoxcarSmooth(std::vector<double>& values, int halfWidth, std::vector<double>& scratch);

// The transmittance fraction of one pixel: the dark-corrected signal over the dark-corrected
// reference (a reference equal to the dark divides by 1), stretched by 1.03 about one half and
// kept within 0.001 and 1, so that the absorbance stays within 0 and 3.
double TransmittanceFraction(double darkCorrected, double reference, double dark);

// Planck's law for the temperature over wavelengths in nanometres, divided by its peak value,
// so that the curve's maximum is close to 1. Values that are not finite (a wavelength or a
// temperature of 0 or less) become 0.
void BlackBodyCurve(const std::vector<double>& wavelengths, int kelvin, std::vector<double>& out);

} // namespace SpectrumMath

// The five time series at the analysis wavelength, each a list of (time, value) pairs.
struct SpectrumTimeSeries {
    std::vector<double> raw;
    std::vector<double> darkCorrected;
    std::vector<double> transmittance;
    std::vector<double> absorbance;
    std::vector<double> blackBody;

    void Clear();
    void Reserve(int pairs);
    void Swap(SpectrumTimeSeries& other);
};

class ZSpectrumPipeline {
public:
    static constexpr int MaxScansToAverage = 25;
    static constexpr int LongestSavitzkyGolaySpan = 4095;
    static constexpr int DefaultColorTemperature = 3100;
    static constexpr double DefaultAnalysisWavelength = 500.0;

    ZSpectrumPipeline();

    static int ClampScansToAverage(int scans);

    // ---- settings ----
    // Clamps to 1..25, makes the ring that many entries long and starts averaging afresh.
    void SetScansToAverage(int scans);
    int ScansToAverage() const { return m_scansToAverage; }
    void SetBoxcarHalfWidth(int halfWidth) { m_boxcarHalfWidth = halfWidth; }
    int BoxcarHalfWidth() const { return m_boxcarHalfWidth; }
    // Stored; above 0 the smoother takes the span and its answer is returned (false below 5,
    // and the band is then averaged from raw values); 0 or less switches smoothing off. A span
    // above LongestSavitzkyGolaySpan is refused and the last one kept.
    bool SetSavitzkyGolaySpan(int span);
    int SavitzkyGolaySpan() const { return m_savitzkyGolaySpan; }
    // The wavelength is stored first; false (pixel unchanged) when it lies outside the window.
    bool SetAnalysisWavelength(double nanometres);
    double AnalysisWavelength() const { return m_analysisWavelength; }
    int AnalysisPixel() const { return m_analysisPixel; }
    // The half-band follows the analysis pixel at the time of the call.
    void SetBandwidth(double nanometres);
    double Bandwidth() const { return m_bandwidth; }
    int HalfBand() const { return m_halfBand; }
    // Stored as a whole number; recomputes the black-body curve over the wavelength table.
    void SetColorTemperature(double kelvin);
    int ColorTemperature() const { return m_colorTemperature; }

    // The instrument's pixel-to-wavelength table and the pixels that are sent.
    void SetWavelengths(std::vector<double> wavelengths, int firstPixel, int lastPixel);
    const std::vector<double>& Wavelengths() const { return m_wavelengths; }
    int FirstPixel() const { return m_firstPixel; }
    int LastPixel() const { return m_lastPixel; }

    // ---- calibration spectra ----
    std::vector<double>& Dark() { return m_dark; }
    std::vector<double>& Reference() { return m_reference; }
    const std::vector<double>& Dark() const { return m_dark; }
    const std::vector<double>& Reference() const { return m_reference; }
    const std::vector<double>& BlackBody() const { return m_blackBody; }
    void ClearCalibration();

    // ---- one scan ----
    // Where the next scan is read to: the ring entry in turn when scans are averaged, else the
    // current spectrum.
    std::vector<double>& ScanTarget();
    // Smooths the scan just read into ScanTarget(), averages it with the previous ones and
    // derives the dark-corrected, transmittance, absorbance and black-body-weighted spectra.
    void ProcessScan();
    // Whether the analysis band lies inside the wavelength table, so that time series are made.
    bool MakesTimeSeries() const;
    // Appends (time, band value) to each series that the corrections of the last scan fed.
    void AppendBandValues(double time, SpectrumTimeSeries& series);
    // Mean over the analysis band, from Savitzky-Golay smoothed values when the smoothing is
    // on; 0 when the band does not fit the spectrum.
    double BandValue(const std::vector<double>& spectrum);

    // Empties the averaged spectrum and its derived spectra and restarts the averaging.
    void ResetSpectra();

    const std::vector<double>& Averaged() const { return m_current; }
    const std::vector<double>& DarkCorrected() const { return m_darkCorrected; }
    const std::vector<double>& Transmittance() const { return m_transmittance; }
    const std::vector<double>& Absorbance() const { return m_absorbance; }
    const std::vector<double>& BlackBodyWeighted() const { return m_blackBodyWeighted; }
    int ScanCounter() const { return m_scanCounter; }

private:
    void AverageScans();
    void ApplyCorrections();

    int m_scansToAverage = 1;
    int m_scanCounter = 0;
    int m_boxcarHalfWidth = 0;
    double m_analysisWavelength = DefaultAnalysisWavelength;
    int m_analysisPixel = 0;
    double m_bandwidth = 0.0;
    int m_halfBand = 0;
    int m_savitzkyGolaySpan = -1;
    bool m_smootherReady = false;
    ZSavitzkyGolaySmoother m_smoother;
    int m_colorTemperature = DefaultColorTemperature;
    int m_firstPixel = 0;
    int m_lastPixel = 0;

    std::vector<std::vector<double>> m_ring;
    std::vector<double> m_sum;
    std::vector<double> m_current;
    std::vector<double> m_darkCorrected;
    std::vector<double> m_transmittance;
    std::vector<double> m_absorbance;
    std::vector<double> m_blackBodyWeighted;
    std::vector<double> m_wavelengths;
    std::vector<double> m_blackBody;
    std::vector<double> m_dark;
    std::vector<double> m_reference;
    std::vector<double> m_scratch;
};
