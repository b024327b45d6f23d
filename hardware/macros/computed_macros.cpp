// Set-up of the computed macros that the factory performs when it builds them.
#include "hardware/macros/computed_macros.h"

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

void VarnicMacroSelect::SelectInput(int index)
{
    if (index < 0 || index >= inputs.size())
        return;
    selectedIndex = index;
    selected = inputs[index];
}

VarnicMacroDerivative::VarnicMacroDerivative(bool secondDerivative)
{
    calculator.SetSpan(3);
    calculator.SetAlgorithm(ZDerivativeCalculator::VarnicLegacy);
    calculator.SetAdaptive(true);
    if (secondDerivative)
        calculator.SetMode(ZDerivativeCalculator::SecondDerivativeMode);
}
