// Macros that compute a measurement from other measurements of the same sensor: calibrations,
// conversions, combinations, rates, positions, derivatives, periods and the custom timer. The
// factory builds them with their parameters and set-up state; their conversions yield no point
// until their arithmetic is attached.
#pragma once

#include "calculator/kernels/derivative_calculator.h"
#include "hardware/macros/measurement_macro.h"

#include <array>
#include <cstdint>
#include <vector>

// Two-point calibration ("UserCal", "FactoryCal"): params[0..3] are the points (raw1, value1)
// and (raw2, value2), params[4..7] the datasheet's copy of them.
class VarnicMacroSimpleCal final : public VarnicMeasurementMacro {
public:
    std::array<bool, 4> calFlags{};
    bool lagMode = false;
    Kestrom::DataPoint prev{0.0, 0.0};
    bool primed = false;
    bool factory = false;
};

class VarnicMacroLinearConv final : public VarnicMeasurementMacro {};
class VarnicMacroAbsorbance final : public VarnicMeasurementMacro {};
class VarnicMacroQJTemperature final : public VarnicMeasurementMacro {};
class VarnicMacro2InCombo final : public VarnicMeasurementMacro {};
class VarnicMacro2InVector final : public VarnicMeasurementMacro {};
class VarnicMacro3InVector final : public VarnicMeasurementMacro {};

// Thermistor on a divider whose full-scale voltage is params[0].
class VarnicMacroTemperature final : public VarnicMeasurementMacro {
public:
    // The range thresholds: the divider voltages at 32740, 3604 and 683 ohms. A full scale
    // that has no 32-bit integer form (not a number, or out of range; a sensor's own memory
    // may hold anything) is refused: the ranges stay 0 and the result is false.
    bool ConfigureRanges();

    std::int32_t fullScale = 0;
    std::uint32_t t1 = 0;
    std::uint32_t t2 = 0;
    std::uint32_t t3 = 0;
};

// Passes on one of its inputs, chosen by the sensor.
class VarnicMacroSelect final : public VarnicMeasurementMacro {
public:
    // Selects inputs[index]; an index outside the inputs changes nothing.
    void SelectInput(int index);

    int selectedIndex = 0;
    VarnicMeasurementMacro* selected = nullptr;
};

class VarnicMacroRate final : public VarnicMeasurementMacro {
public:
    double elapsed = 0.0;
    double sum = 0.0;
    bool sawLow = false;
};

class VarnicMacroUSoundPos final : public VarnicMeasurementMacro {
public:
    bool echoMode = true;
    bool primed = false;
    Kestrom::DataPoint prev{0.0, 0.0};
};

class VarnicMacroRotaryPos final : public VarnicMeasurementMacro {
public:
    bool started = false;
    double total = 0.0;
    bool zeroOnStart = true;
    bool skipZero = false;
};

class VarnicMacroDerivative final : public VarnicMeasurementMacro {
public:
    // Span 3, the first algorithm, results while the window fills; second derivative on
    // request.
    explicit VarnicMacroDerivative(bool secondDerivative);

    ZDerivativeCalculator calculator;
    bool draining = false;
};

class VarnicMacroPeriod final : public VarnicMeasurementMacro {
public:
    int count = 0;
    std::vector<Kestrom::DataPoint> history;
    int lastPeak = 0;
    double max = 0.0;
    double min = 0.0;
};

// A timer measurement the user adds to a sensor; its tests come from the timer-test engine.
class VarnicMacroCustomTimer final : public VarnicMeasurementMacro {};
