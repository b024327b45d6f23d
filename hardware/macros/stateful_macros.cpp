// Conversions of the macros that keep state from sample to sample: the windowed rate, the
// ultrasonic and rotary positions, the derivative and the period of a repeating signal.
#include "calculator/kernels/derivative_settings.h"
#include "foundation/data_value.h"
#include "hardware/macros/computed_macros.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/model_root.h"

#include <QDebug>

#include <cmath>

namespace {

// The input's point when it is bound and valid.
const VarnicMeasurementMacro* ValidInput(const VarnicMeasurementMacro& macro)
{
    if (macro.inputs.isEmpty() || !macro.inputs[0]->valid)
        return nullptr;
    return macro.inputs[0];
}

double BlockPeriod()
{
    return MacroContext().samplePeriod;
}

// The calculator's algorithm for each of the settings' named algorithms.
int CalculatorAlgorithm(int setting)
{
    // Settings numbers without a case of their own, 0 among them, fall back to averaging, so an
    // unset or unknown setting still gives a usable algorithm.
    switch (setting) {
    case 1:
        return ZDerivativeCalculator::SavitzkyGolay;
    case 2:
        return ZDerivativeCalculator::Duredez;
    case 3:
        return ZDerivativeCalculator::VarnicLegacy;
    case 4:
        return ZDerivativeCalculator::VarnicCalculatorLegacy;
    default:
        return ZDerivativeCalculator::Averaging;
    }
}

// Faster sensors get wider windows, so the derivative spans a similar stretch of time.
int AdaptiveSpan(double rate)
{
    constexpr double kTolerance = 2.220446049250313e-16; // 2^-52
    // The limits must be tested from the highest down, since a rate of 500 would pass the lower
    // ones too. At 500 samples a second 13 points cover 12 gaps, or 24 ms; at 100, 9 points cover
    // 80 ms, as 5 points do at 50.
    if (FuzzyCompare(rate, 500.0, kTolerance) >= 0)
        return 13;
    if (FuzzyCompare(rate, 250.0, kTolerance) >= 0)
        return 11;
    if (FuzzyCompare(rate, 100.0, kTolerance) >= 0)
        return 9;
    return 5;
}

} // namespace

// ---- rate ----

void VarnicMacroRate::Reset()
{
    elapsed = 0.0;
    sum = 0.0;
    sawLow = false;
    VarnicMeasurementMacro::Reset();
}

// Adds up samples until the window of params[0] seconds is full and yields one point for the whole
// window, stamped with the time of its last sample. Samples without a valid input add neither time
// nor sum.
void VarnicMacroRate::Convert()
{
    const VarnicMeasurementMacro* input = ValidInput(*this);
    valid = false;
    if (!input)
        return;
    const double dt = BlockPeriod();
    const double v = input->y;
    elapsed += dt;
    sum += v;
    // One sample below 3 anywhere in the window makes the whole window read 0. It also keeps the
    // division below away from a zero sum, because a window that gets there holds only values of 3
    // or more.
    if (v < 3.0)
        sawLow = true;
    if (elapsed < params[0])
        return;
    valid = true;
    x = input->x;
    if (sawLow) {
        y = 0.0;
        sawLow = false;
    } else {
        // With a window of 1 s, dt 0.25 and four samples of 8, the sum is 32 and dt * dt * sum is
        // 2, so params[1] = 60 gives 30. That equals params[1] / (dt * mean).
        y = params[0] * params[1] / (dt * dt * sum);
    }
    elapsed = 0.0;
    sum = 0.0;
}

// ---- ultrasonic position ----

void VarnicMacroUSoundPos::Reset()
{
    // Without this the first echo of a run would be paired with the last one of the run before.
    primed = false;
    VarnicMeasurementMacro::Reset();
}

bool VarnicMacroUSoundPos::IsPeriodic() const
{
    // Outside echo mode each point's time is shifted by half of its own value, so even evenly
    // spaced inputs give unevenly spaced points.
    return echoMode && AllInputsPeriodic();
}

bool VarnicMacroUSoundPos::IsInstantaneous() const
{
    return echoMode && AllInputsInstantaneous();
}

void VarnicMacroUSoundPos::Convert()
{
    const VarnicMeasurementMacro* input = ValidInput(*this);
    valid = false;
    if (!input)
        return;
    const double t = input->x;
    const double v = input->y;
    const double dt = BlockPeriod();
    if (!echoMode || singleRead || MacroContext().singleReadMode) {
        valid = true;
        // The value counts as microseconds there and back, so dividing by 2000000 gives the
        // one-way time in seconds. With params[0] = 340, a value of 10000 gives 1.7, stamped 5 ms
        // after the sample.
        x = t + v / 2000000.0;
        y = params[0] * v / 2000000.0;
        return;
    }
    if (dt >= 0.5) {
        valid = true;
        x = t;
        y = params[0] * v / 2000000.0;
        return;
    }
    // Fast sampling: the target moves between echoes, so each distance is corrected with the
    // next echo and reported one sample late.
    if (!primed) {
        prev = Kestrom::DataPoint{t, v};
        primed = true;
        return;
    }
    const double e1 = prev.y / 1000000.0;
    const double e2 = v / 1000000.0;
    valid = true;
    x = prev.x;
    // With params[0] = 340, dt = 0.1 and echoes of 10 ms and then 12 ms, the plain distance 1.7 is
    // scaled by 1 - 0.002 / 0.202 and becomes about 1.683. Equal echoes leave it unchanged.
    y = (e1 * 0.5 * params[0]) * (1.0 - (e2 - e1) / (2.0 * dt + e2 - e1));
    prev = Kestrom::DataPoint{t, v};
}

// ---- rotary position ----

void VarnicMacroRotaryPos::Reset()
{
    started = false;
    // Without zeroOnStart the position carries over, so a new run goes on from where the last one
    // ended.
    if (zeroOnStart)
        total = 0.0;
    VarnicMeasurementMacro::Reset();
}

void VarnicMacroRotaryPos::Convert()
{
    const VarnicMeasurementMacro* input = ValidInput(*this);
    valid = false;
    if (!input)
        return;
    const double v = input->y;
    if (skipZero && !singleRead && !MacroContext().singleReadMode) {
        // Only zeros after the first sample are dropped, so a run still gets a starting point when
        // nothing moves. A zero adds nothing to the total, so skipping it loses no motion.
        if (started && v == 0.0)
            return;
        started = true;
    }
    valid = true;
    x = input->x;
    total += params[0] * v / params[1];
    y = total;
}

// ---- derivative ----

void VarnicMacroDerivative::Reset()
{
    VarnicMeasurementMacro::Reset();
    int setting = 0;
    int span = ZDerivativeSettings::DefaultSpan;
    bool adaptive = false;
    IHardwareModelRoot* root = ModelRoot();
    if (const IDerivativeSettings* settings = root ? root->GetDerivativeSettings() : nullptr) {
        setting = settings->GetAlgorithm();
        span = settings->GetSpan();
        adaptive = settings->GetAdaptive();
    }
    const int algorithm = CalculatorAlgorithm(setting);

    // This rate stands in when there is no sensor or its period is 0, which could not be inverted.
    // A period of 0.004 s gives 250, and so a span of 11 when adaptive.
    double rate = 50.0;
    const VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    if (sensor && sensor->GetPeriod() != 0.0)
        rate = 1.0 / sensor->GetPeriod();
    if (adaptive)
        span = AdaptiveSpan(rate);

    calculator.SetSpan(span);
    calculator.SetAlgorithm(algorithm);
    qDebug().noquote() << QStringLiteral("Derivative %1, span=%2, sampleRate=%3")
                              .arg(ZDerivativeCalculator::AlgorithmName(algorithm))
                              .arg(span)
                              .arg(rate, 0, 'f', 5);
    draining = false;
}

bool VarnicMacroDerivative::IsInstantaneous() const
{
    // True for an odd whole part: 1.7 counts as 1 and passes, 2.0 does not. The finite test is
    // needed because fmod of an infinity is NaN, which compares unequal to 0 and would pass as
    // odd.
    const double whole = std::trunc(params[0]);
    // Tested on the double so that no out-of-range value reaches an integer cast.
    return std::isfinite(whole) && std::fmod(whole, 2.0) != 0.0 && AllInputsInstantaneous();
}

void VarnicMacroDerivative::Convert()
{
    valid = false;
    QPointF point;
    // While draining, the input is not looked at and each call asks the calculator for one more
    // point it still holds, until Flush reports none.
    if (draining) {
        valid = calculator.Flush(point);
    } else if (const VarnicMeasurementMacro* input = ValidInput(*this)) {
        valid = calculator.AddPoint(QPointF(input->x, input->y), point);
    }
    if (!valid)
        return;
    x = point.x();
    y = point.y();
}

// ---- period ----

void VarnicMacroPeriod::Reset()
{
    count = 0;
    VarnicMeasurementMacro::Reset();
}

// Keeps the latest samples in a ring and looks for one finished peak per call. count and lastPeak
// are running sample numbers, turned into ring slots by the remainder with n.
void VarnicMacroPeriod::Convert()
{
    const VarnicMeasurementMacro* input = ValidInput(*this);
    valid = false;
    if (!input)
        return;
    if (count == 0) {
        lastPeak = 0;
        // The window in samples; a period that is not positive and finite, or a window out of
        // range, leaves no history and so no value for the run.
        const double dt = BlockPeriod();
        // A window of 2 s at dt 0.25 gives 8 slots. Old entries that resize keeps do no harm,
        // since nothing is scanned before count reaches n and each slot has been rewritten.
        const double window = dt > 0.0 && std::isfinite(dt) ? params[2] / dt : -1.0;
        if (window >= 0.0 && window < MaxWindow)
            history.resize(std::size_t(window), Kestrom::DataPoint{0.0, 0.0});
        else
            history.clear();
    }
    // Indexed by the history's own size, which is what this run could allocate.
    const int n = int(history.size());
    if (n == 0)
        return;
    const double t = input->x;
    const double v = input->y;
    history[std::size_t(count % n)] = Kestrom::DataPoint{t, v};
    ++count;
    if (count < n)
        return;
    // Samples older than count - n have been overwritten. With n = 8 and count = 20 the ring holds
    // 12 to 19, so a lastPeak of 5 moves up to 12.
    lastPeak = std::max(lastPeak, count - n);

    max = min = v;
    for (const Kestrom::DataPoint& pair : history) {
        if (pair.y > max)
            max = pair.y;
        else if (pair.y < min)
            min = pair.y;
    }
    // With values from 0 to 10, params[1] = 20 and params[0] = 30, the signal must fall below 2
    // and then rise above 7 to count as a peak. A flat signal has no value below its minimum, so
    // it never arms.
    const double armLevel = min + params[1] / 100.0 * (max - min);
    const double peakLevel = max - params[0] / 100.0 * (max - min);

    bool armed = false;
    bool inPeak = false;
    double peakY = 0.0;
    int peakIndex = 0;
    for (int i = lastPeak; i < count; ++i) {
        const double value = history[std::size_t(i % n)].y;
        if (!armed) {
            armed = value < armLevel;
            continue;
        }
        if (!inPeak) {
            if (value > peakLevel) {
                inPeak = true;
                peakY = value;
                peakIndex = i;
            }
            continue;
        }
        if (value > peakY) {
            peakY = value;
            peakIndex = i;
            continue;
        }
        if (value >= peakLevel)
            continue;
        // The signal has dropped below the peak level again, so the highest sample since it rose
        // above is final. The previous time must be read before lastPeak moves on.
        const Kestrom::DataPoint previous = history[std::size_t(lastPeak % n)];
        const Kestrom::DataPoint peak = history[std::size_t(peakIndex % n)];
        lastPeak = peakIndex;
        // Peaks up to time params[2] only move lastPeak and yield nothing. Later ones give
        // params[3] over the spacing: peaks at 3.0 and 3.5 with params[3] = 60 give 120.
        if (peak.x > params[2]) {
            valid = true;
            x = peak.x;
            y = params[3] / (peak.x - previous.x);
        }
        break;
    }
}
