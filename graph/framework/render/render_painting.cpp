// The batch size of incremental painting.
#include "graph/framework/render/render_painting.h"

#include <algorithm>
#include <cstdlib>

unsigned AdaptedBatchSize(unsigned drawn, double elapsedMs, unsigned interval, unsigned batch,
                          unsigned minimum)
{
    if (drawn <= minimum / 2 || !(elapsedMs > 0.0))
        return batch;
    const double rate = drawn / elapsedMs;
    // A paint so quick that the rate runs away still asks for no more than this.
    constexpr double MostPoints = 1e8;
    const double wanted = std::min(std::trunc(interval * rate), MostPoints);
    if (std::abs(wanted - double(batch)) <= 0.15 * batch)
        return batch;
    return std::max(unsigned(wanted), minimum);
}
