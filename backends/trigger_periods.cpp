#include "backends/trigger_periods.h"

#include <cmath>

namespace TriggerPeriods {

namespace {

constexpr int kTriggerPeriodSteps[] = {
    10,   20,   25,    40,    50,    100,   200,   250,    400,    500,    1000,   2000,   2500,
    4000, 5000, 10000, 20000, 25000, 40000, 50000, 100000, 200000, 250000, 400000, 500000, 1000000};

} // namespace

int StepAtOrAbove(double seconds)
{
    const double wanted = std::trunc(seconds * UnitsPerSecond + 0.001);
    for (int step : kTriggerPeriodSteps) {
        if (step >= wanted)
            return step;
    }
    return 0;
}

double SnapToTriggerPeriod(double seconds)
{
    const int step = StepAtOrAbove(seconds);
    return step != 0 ? step / UnitsPerSecond : BeyondTable;
}

} // namespace TriggerPeriods
