// Steps along a list of rates.
#include "experiment/common/rate_steps.h"

#include "foundation/unit_codes.h"

#include <cmath>
#include <cstddef>

namespace ExperimentControls {

// Compares rates by their period in seconds, so hertz and seconds mix freely, and walks a list
// that must run from slowest to fastest, that is with falling periods. The two StepTo functions
// move only from a rate that lies on or inside the list, while the two Find functions also enter
// the list from beyond either end. All four overwrite the caller's rate just when they return
// true.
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
    // The tolerance is absolute, in seconds, so 10 Hz and 0.1 s count as the same rate.
    return FuzzyCompare(PeriodSeconds(a), PeriodSeconds(b), RateTolerance) == 0;
}

bool IsUsableRate(const SamplingRate& rate)
{
    // The unit is checked first because a rate without a period or frequency unit would give its
    // bare number as a period and pass the tests below.
    if (!rate.CanConvertTo(UnitCode::Seconds))
        return false;
    const double number = rate.ToDouble();
    if (!std::isfinite(number) || number <= 0.0)
        return false;
    // A finite positive number can still have no finite period: the reciprocal of 1e-310 Hz
    // overflows to infinity.
    const double period = PeriodSeconds(rate);
    return std::isfinite(period) && period > 0.0;
}

bool IsSlower(const SamplingRate& a, const SamplingRate& b)
{
    // There is no tolerance here, so the Find functions rule out equal entries with SameRate
    // before they ask this.
    return PeriodSeconds(a) > PeriodSeconds(b);
}

SamplingRate SecondsRate(double seconds)
{
    return SamplingRate(seconds, UnitCode::Seconds);
}

SamplingRate DefaultPeriodRate(double seconds)
{
    if (FuzzyCompare(seconds, 1.0, RateTolerance) == 0)
        return SamplingRate(1.0, UnitCode::Hertz);
    return SecondsRate(seconds);
}

namespace {

// Whether the rate is the pair's own entry (given) or lies strictly between slower and faster.
bool RateBelongsToPair(const SamplingRate& rate, const SamplingRate& own,
                       const SamplingRate& slower, const SamplingRate& faster)
{
    if (SameRate(own, rate))
        return true;
    // Both ends are strict, so a rate equal to the far end is left to the next pair. In 1 s, 0.1
    // s, 0.01 s a step faster from 0.1 s skips the first pair and gives 0.01 s.
    const double period = PeriodSeconds(rate);
    return PeriodSeconds(slower) > period && period > PeriodSeconds(faster);
}

// The first pair of neighbours (slower, faster) whose periods hold the rate's; the list's size
// when there is none.
std::size_t GapHolding(const std::vector<SamplingRate>& list, const SamplingRate& rate)
{
    const double period = PeriodSeconds(rate);
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        if (PeriodSeconds(list[i + 1]) <= period && period <= PeriodSeconds(list[i]))
            return i;
    }
    return list.size();
}

} // namespace

bool FindNextCommonRate(const std::vector<SamplingRate>& list, SamplingRate& rate)
{
    if (list.empty())
        return false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!SameRate(list[i], rate))
            continue;
        if (i + 1 == list.size())
            return false;
        rate = list[i + 1];
        return true;
    }
    if (IsSlower(rate, list.front())) {
        rate = list.front();
        return true;
    }
    if (IsSlower(list.back(), rate))
        return false;
    // For 0.5 s in 1 s, 0.1 s, 0.01 s the gap is 0 and the result is entry 1, 0.1 s.
    const std::size_t gap = GapHolding(list, rate);
    if (gap == list.size())
        return false;
    rate = list[gap + 1];
    return true;
}

bool FindPreviousCommonRate(const std::vector<SamplingRate>& list, SamplingRate& rate)
{
    if (list.empty())
        return false;
    // The decrement sits in the test, so the unsigned index stops after 0 instead of wrapping.
    for (std::size_t i = list.size(); i-- > 0;) {
        if (!SameRate(list[i], rate))
            continue;
        if (i == 0)
            return false;
        rate = list[i - 1];
        return true;
    }
    if (IsSlower(rate, list.front()))
        return false;
    if (IsSlower(list.back(), rate)) {
        rate = list.back();
        return true;
    }
    const std::size_t gap = GapHolding(list, rate);
    if (gap == list.size())
        return false;
    rate = list[gap];
    return true;
}

bool StepToFasterListRate(const std::vector<SamplingRate>& list, SamplingRate& rate)
{
    // Written as i + 1 < size because size() - 1 would wrap for an empty list.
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
        // The pair's own entry is its faster end here, so the first entry of the list has no pair
        // to step from.
        if (RateBelongsToPair(rate, list[i + 1], list[i], list[i + 1])) {
            rate = list[i];
            return true;
        }
    }
    return false;
}

} // namespace ExperimentControls
