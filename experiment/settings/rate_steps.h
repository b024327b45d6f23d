// Rates compared as periods, and the steps along a list of rates (slowest first) to the
// neighbouring faster or slower entry.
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

// The entry after the pair of neighbours that holds the rate: the faster one when the rate is
// the slower neighbour or lies strictly between them. False at the last entry and outside the
// list.
bool StepToFasterListRate(const std::vector<SamplingRate>& list, SamplingRate& rate);
// The same towards the slower neighbour; false at the first entry and outside the list.
bool StepToSlowerListRate(const std::vector<SamplingRate>& list, SamplingRate& rate);

} // namespace ExperimentControls
