// Oscillometric blood-pressure detection from a cuff pressure sampled every 0.01 s while the cuff
// deflates: the pressure is low-passed, the oscillations around it are picked out, their peaks
// collected, and systolic, mean and diastolic pressures and the pulse rate read from the peak
// envelope.
#pragma once

#include <vector>

class BloodPressureDetector {
public:
    static constexpr double SampleSpacing = 0.01;

    // Clears everything and sets the two moving-average windows (pressure, oscillation).
    void Start(int pressureWindow, int oscillationWindow);
    void Add(double v);

    bool HasOscillation() const { return !osc.empty(); }
    int PeakCount() const { return int(peaks.size() / 2); }
    double PeakTime(int i) const { return peaks[std::size_t(2 * i)]; }
    double PeakAmplitude(int i) const { return peaks[std::size_t(2 * i + 1)]; }

    int window2 = 20;
    int window1 = 50;
    std::vector<double> ring1;
    std::vector<double> ring2;
    std::vector<double> raw;
    std::vector<double> pressure;
    std::vector<double> oscRaw;
    std::vector<double> osc;
    // time, amplitude, time, amplitude ...
    std::vector<double> peaks;
    double delay = 0.0;
    double peakAmp = 0.0;
    double peakTime = 0.0;
    bool inPeak = false;
    bool deflating = false;
    int maxIndex = 0;
    double fallCount = 0.0;
    double fallAtStart = 0.0;
    double map = 0.0;
    double mapTime = 0.0;
    double systolic = 0.0;
    double systolicTime = 0.0;
    double diastolic = 0.0;
    double diastolicTime = 0.0;
    double pulse = 0.0;

private:
    void TrackDeflation(std::size_t c);
    void TrackPeaks();
    void Search();
    // The low-passed pressure at a peak's time; false when the time lies outside the record.
    bool PressureAt(double time, double& value) const;
};
