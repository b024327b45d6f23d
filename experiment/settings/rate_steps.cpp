// Steps along a list of rates.
#include "experiment/settings/rate_steps.h"

#include <cstddef>

namespace ExperimentControls {

SamplingRate UnsetRate()
{
    SamplingRate rate;
    rate.SetUnits(-1);
    return rate;
}

double PeriodSeconds(const SamplingRate& rate)
{
    return rate.AsPeriod().ToDouble();
}

bool SameRate(const SamplingRate& a, const SamplingRate& b)
{
    return FuzzyCompare(PeriodSeconds(a), PeriodSeconds(b), RateTolerance) == 0;
}

namespace {

// Whether the rate is the pair's own entry (given) or lies strictly between slower and faster.
bool RateBelongsToPair(const SamplingRate& rate, const SamplingRate& own,
                       const SamplingRate& slower, const SamplingRate& faster)
{
    if (SameRate(own, rate))
        return true;
    const double period = PeriodSeconds(rate);
    return PeriodSeconds(slower) > period && period > PeriodSeconds(faster);
}

} // namespace

bool StepToFasterListRate(const std::vector<SamplingRate>& list, SamplingRate& rate)
{
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        if (RateBelongsToPair(rate, list[i], list[i], list[i + 1])) {
            rate = list[i + 1];
            return true;
        }
    }
    return false;
}

bool StepToSlowerListRate(const std::vector<SamplingRate>& list, SamplingRate& rate)
{
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        if (RateBelongsToPair(rate, list[i + 1], list[i], list[i + 1])) {
            rate = list[i];
            return true;
        }
    }
    return false;
}

} // namespace ExperimentControls
