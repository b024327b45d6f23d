// The ladder of standard sampling rates every choice of a rate steps along: 60 rates from one
// sample a day down to one gigahertz, slowest first, each in the unit it is shown in.
#pragma once

#include "foundation/physical_quantity.h"

#include <vector>

namespace ExperimentControls {

const std::vector<SamplingRate>& StandardRateLadder();

// The entries of the ladder whose periods lie within [fastest, slowest] seconds.
std::vector<SamplingRate> LadderBetween(const std::vector<SamplingRate>& ladder, double fastest,
                                        double slowest);

} // namespace ExperimentControls
