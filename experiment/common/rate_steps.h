// Rates compared as periods, and the steps along a list of rates (slowest first) to the
// neighbouring faster or slower entry, for rates on the list and between or beyond its entries.
#pragma once

#include "foundation/physical_quantity.h"

#include <vector>

namespace ExperimentControls {

// Two periods are the same rate within this many seconds.
constexpr double RateTolerance = 2.220446049250313e-16;

// The unset rate: an empty value without a unit.
SamplingRate UnsetRate();

// The rate's period in seconds; a rate that names no period or frequency gives its own number,
// so the unset rate gives 0.
double PeriodSeconds(const SamplingRate& rate);
bool SameRate(const SamplingRate& a, const SamplingRate& b);
// A rate a sensor can be given: a finite positive number in a unit that converts to a finite
// positive period.
bool IsUsableRate(const SamplingRate& rate);
// A longer period, compared plainly.
bool IsSlower(const SamplingRate& a, const SamplingRate& b);
// A period in seconds.
SamplingRate SecondsRate(double seconds);
// A sensor's default period as a rate: exactly one second is one hertz.
SamplingRate DefaultPeriodRate(double seconds);

// The entry after the pair of neighbours that holds the rate: the faster one when the rate is
// the slower neighbour or lies strictly between them. False at the last entry and outside the
// list.
bool StepToFasterListRate(const std::vector<SamplingRate>& list, SamplingRate& rate);
// The same towards the slower neighbour; false at the first entry and outside the list.
bool StepToSlowerListRate(const std::vector<SamplingRate>& list, SamplingRate& rate);

// The next faster entry: the one after an entry equal to the rate, the first entry for a rate
// slower than the list, the faster neighbour of the gap a rate lies in. False at the last entry,
// for a rate faster than the list and for an empty list.
bool FindNextCommonRate(const std::vector<SamplingRate>& list, SamplingRate& rate);
// The same towards slower: the entry before the last one equal to the rate, the last entry for a
// rate faster than the list, the slower neighbour of a gap.
bool FindPreviousCommonRate(const std::vector<SamplingRate>& list, SamplingRate& rate);

} // namespace ExperimentControls
