// Set-up of the computed macros that the factory performs when it builds them, and the
// conversions of the calibration, conversion and combination macros.
#include "hardware/macros/computed_macros.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether the first n inputs are bound and hold a valid point.
bool InputsValid(const VarnicMeasurementMacro& macro, int n)
{
    if (macro.inputs.size() < n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (!macro.inputs[i]->valid)
            return false;
    }
    return true;
}

// Takes the first input's time; false (and the macro not valid) unless n inputs are valid.
bool BeginCombination(VarnicMeasurementMacro& macro, int n)
{
    macro.valid = InputsValid(macro, n);
    if (macro.valid)
        macro.x = macro.inputs[0]->x;
    return macro.valid;
}

double InputY(const VarnicMeasurementMacro& macro, int i)
{
    return macro.inputs[i]->y;
}

} // namespace

void VarnicMacroSimpleCal::Reset()
{
    primed = false;
    VarnicMeasurementMacro::Reset();
}

void VarnicMacroSimpleCal::Convert()
{
    valid = InputsValid(*this, 1);
    if (!valid)
        return;
    const VarnicMeasurementMacro& input = *inputs[0];
    double a = input.y;
    double time = input.x;
    if (lagMode && !singleRead && !MacroContext().singleReadMode) {
        // The sensor's value trails its stamp by one sample: report the previous reading at
        // the current time.
        if (!primed) {
            prev = Kestrom::DataPoint{input.x, input.y};
            primed = true;
            valid = false;
            return;
        }
        time = MacroContext().sampleTime;
        a = prev.y;
        prev = Kestrom::DataPoint{input.x, input.y};
    }
    const double s = (params[3] - params[1]) / (params[2] - params[0]);
    x = time;
    y = ((params[1] + params[3]) - (params[0] + params[2]) * s) / 2.0 + s * a;
}

void VarnicMacroLinearConv::Convert()
{
    if (BeginCombination(*this, 1))
        y = params[0] * InputY(*this, 0) + params[1];
}

void VarnicMacroAbsorbance::Convert()
{
    if (BeginCombination(*this, 1))
        y = 2.0 - std::log10(std::clamp(InputY(*this, 0), 0.1, 100.0));
}

bool VarnicMacroTemperature::ConfigureRanges()
{
    fullScale = 0;
    t1 = t2 = t3 = 0;
    const double millivolts = params[0] * 1000.0;
    // Written so that a NaN fails too.
    if (!(millivolts > -2147483649.0 && millivolts < 2147483648.0))
        return false;
    fullScale = std::int32_t(millivolts);
    const auto scale = std::uint32_t(fullScale);
    t1 = scale * 32740u / 42740u;
    t2 = scale * 3604u / 13604u;
    t3 = scale * 683u / 10683u;
    return true;
}

void VarnicMacroTemperature::Convert()
{
    if (!BeginCombination(*this, 1))
        return;
    const double v = InputY(*this, 0);
    const double l = std::log(v / (fullScale - v));
    struct Coefficients {
        double k0, k1, k2, k3;
    };
    static constexpr Coefficients kLow{0.003336862, 0.00024057263, -2.6687093e-6, -4.0719355e-7};
    static constexpr Coefficients kMid{0.0033539264, 0.00025609446, 1.9621987e-6, 4.604593e-8};
    static constexpr Coefficients kHigh{0.0033540154, 0.00025627725, 2.082921e-6, 7.3003206e-8};
    static constexpr Coefficients kTop{0.0033538646, 0.0002565409, 1.9243889e-6, 1.0960244e-7};
    const Coefficients& k = v < double(t3)   ? kLow
                            : v < double(t2) ? kMid
                            : v < double(t1) ? kHigh
                                             : kTop;
    y = 1.0 / (k.k0 + k.k1 * l + k.k2 * l * l + k.k3 * l * l * l) - 273.15;
}

void VarnicMacroQJTemperature::Convert()
{
    if (!BeginCombination(*this, 1))
        return;
    const double v = InputY(*this, 0);
    const double p = params[0];
    bool highRange = false;
    double r = 0.0;
    if (p == 0.0) {
        r = 1.3 * v / (10.0 - v);
    } else if (v < 0.0) {
        r = -v * 1.3 / (v + 10.0);
    } else {
        r = 36000.0 * v;
        highRange = true;
    }
    const double l = std::log(std::clamp(r, 1e-4, 360000.0));
    if (highRange)
        y = 1.0 / (0.0008253 + 0.0002045 * l + 1.144e-7 * l * l * l) - 273.15;
    else
        y = 1.0 / (0.003354 + 0.0002564 * l + 2.388e-6 * l * l + 8.377e-8 * l * l * l) - 273.15;
}

void VarnicMacro2InCombo::Convert()
{
    if (!BeginCombination(*this, 2))
        return;
    const double a = InputY(*this, 0);
    const double b = InputY(*this, 1);
    y = params[0] * a * b + params[1] * a + params[2] * b;
    if (params[3] > 0.0)
        y = std::fabs(y);
}

void VarnicMacro2InVector::Convert()
{
    if (BeginCombination(*this, 2))
        y = std::sqrt(InputY(*this, 0) * InputY(*this, 0) + InputY(*this, 1) * InputY(*this, 1));
}

void VarnicMacro3InVector::Convert()
{
    if (!BeginCombination(*this, 3))
        return;
    const double a = InputY(*this, 0);
    const double b = InputY(*this, 1);
    const double c = InputY(*this, 2);
    y = std::sqrt(a * a + b * b + c * c);
}

void VarnicMacroSelect::SelectInput(int index)
{
    if (index < 0 || index >= inputs.size())
        return;
    selectedIndex = index;
    selected = inputs[index];
}

void VarnicMacroSelect::Convert()
{
    valid = selected && selected->valid;
    if (!valid)
        return;
    x = selected->x;
    y = selected->y;
}

VarnicMacroDerivative::VarnicMacroDerivative(bool secondDerivative)
{
    calculator.SetSpan(3);
    calculator.SetAlgorithm(ZDerivativeCalculator::VarnicLegacy);
    calculator.SetAdaptive(true);
    if (secondDerivative)
        calculator.SetMode(ZDerivativeCalculator::SecondDerivativeMode);
}
