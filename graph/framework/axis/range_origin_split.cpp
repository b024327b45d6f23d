// Zero class and origin split of a value range.
#include "graph/framework/axis/range_origin_split.h"

#include <cmath>

int RangeZeroClass(double minimum, double maximum)
{
    if (minimum <= 0.0 && maximum >= 0.0)
        return maximum >= std::fabs(minimum) ? 3 : 2;
    return maximum < 0.0 ? 1 : 0;
}

void RangeOriginSplit(double minimum, double maximum, int& category, double& positiveShare,
                      double& negativeShare)
{
    category = RangeZeroClass(minimum, maximum);
    switch (category) {
    case 3:
        positiveShare = 1.0;
        // The empty range at zero has no negative side; 0/0 would poison the plot area's sums.
        negativeShare = maximum == 0.0 ? 0.0 : std::fabs(minimum / maximum);
        break;
    case 2:
        positiveShare = std::fabs(maximum / minimum);
        negativeShare = 1.0;
        break;
    case 1:
        positiveShare = 0.0;
        negativeShare = maximum / minimum;
        break;
    default:
        positiveShare = minimum / maximum;
        negativeShare = 0.0;
        break;
    }
}
