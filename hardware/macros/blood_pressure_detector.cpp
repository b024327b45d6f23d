// The oscillometric detector: moving averages, zero-crossing peak picking while deflating, and a
// once-a-second search of the peak envelope below 70 mmHg.
#include "hardware/macros/blood_pressure_detector.h"

#include <numeric>

namespace {

double Mean(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// Samples of 0.5 s compared for a falling pressure, and how many in a row make a deflation.
constexpr std::size_t kDeflationSpan = 50;
constexpr double kDeflationCount = 200.0;
constexpr double kSearchBelow = 70.0;
constexpr std::size_t kSearchEvery = 100;

} // namespace

void BloodPressureDetector::Start(int pressureWindow, int oscillationWindow)
{
    *this = BloodPressureDetector();
    window1 = pressureWindow > 0 ? pressureWindow : 1;
    window2 = oscillationWindow > 0 ? oscillationWindow : 1;
    ring1.assign(std::size_t(window1), 0.0);
    ring2.assign(std::size_t(window2), 0.0);
    delay = (window1 + window2) * SampleSpacing * 0.5;
}

void BloodPressureDetector::Add(double v)
{
    if (ring1.empty())
        Start(window1, window2);
    const std::size_t w1 = ring1.size();
    const std::size_t w2 = ring2.size();
    const std::size_t k = raw.size();
    raw.push_back(v);
    ring1[k % w1] = v;
    if (k + 1 < w1)
        return;

    const double mean = Mean(ring1);
    pressure.push_back(mean);
    const std::size_t c = oscRaw.size();
    // The centre sample of the window less the window's mean.
    const double value = ring1[(c + w1 / 2) % w1] - mean;
    oscRaw.push_back(value);
    ring2[c % w2] = value;
    if (c + 1 < w2)
        return;
    osc.push_back(Mean(ring2));

    TrackDeflation(c);
    if (deflating)
        TrackPeaks();
    if (systolic != 0.0 && diastolic != 0.0)
        return;
    const std::size_t t = osc.size() - 1;
    if (pressure.back() <= kSearchBelow && t % kSearchEvery == 0)
        Search();
}

void BloodPressureDetector::TrackDeflation(std::size_t c)
{
    if (c < kDeflationSpan)
        return;
    const double d = pressure[c] - pressure[c - kDeflationSpan];
    if (d >= 0.0) {
        fallCount = 0.0;
        return;
    }
    fallCount += 1.0;
    if (fallCount == kDeflationCount) {
        fallAtStart = d;
        deflating = true;
    }
}

void BloodPressureDetector::TrackPeaks()
{
    if (osc.size() < 3)
        return;
    const std::size_t t = osc.size() - 1;
    const double u = osc[t];
    const double w = osc[t - 1];
    const double time = double(t) * SampleSpacing;
    if (!inPeak) {
        if (u > 0.0 && w <= 0.0) {
            inPeak = true;
            peakAmp = u;
            peakTime = time + delay;
        }
        return;
    }
    if (u < 0.0 && w >= 0.0) {
        inPeak = false;
        const double last = peaks.empty() ? 0.0 : peaks[peaks.size() - 2];
        if (peakAmp > 0.1 && peakAmp < 1.0 && time > last + 0.2) {
            peaks.push_back(peakTime);
            peaks.push_back(peakAmp);
        }
        return;
    }
    if (u > peakAmp) {
        peakAmp = u;
        peakTime = time + delay;
    }
}

bool BloodPressureDetector::PressureAt(double time, double& value) const
{
    const double index = (time - delay) / SampleSpacing;
    // Tested as a double, so that no out-of-range value reaches the integer conversion.
    if (!(index > -1.0 && index < double(pressure.size())))
        return false;
    const auto i = std::size_t(index < 0.0 ? 0.0 : index);
    value = pressure[i];
    return true;
}

void BloodPressureDetector::Search()
{
    map = systolic = diastolic = pulse = 0.0;
    const int count = PeakCount();
    if (count == 0)
        return;
    maxIndex = 0;
    for (int i = 1; i < count; ++i) {
        if (PeakAmplitude(i) > PeakAmplitude(maxIndex))
            maxIndex = i;
    }
    const double top = PeakAmplitude(maxIndex);
    if (maxIndex > 0 && maxIndex < count - 1) {
        const double j = PeakTime(maxIndex);
        pulse = 60.0 / (j - PeakTime(maxIndex - 1));
        if (PressureAt(j, map))
            mapTime = j;
    }
    for (int i = maxIndex - 1; i >= 0; --i) {
        if (PeakAmplitude(i) < 0.65 * top) {
            if (PressureAt(PeakTime(i), systolic))
                systolicTime = PeakTime(i);
            break;
        }
    }
    for (int i = maxIndex + 1; i < count; ++i) {
        if (PeakAmplitude(i) < 0.6 * top) {
            if (PressureAt(PeakTime(i), diastolic))
                diastolicTime = PeakTime(i);
            break;
        }
    }
    if (systolic == 0.0 || diastolic == 0.0)
        systolic = diastolic = 0.0;
}
