// The zero class and origin split of value ranges.
#include "graph/framework/axis/range_origin_split.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SplitCase {
    double minimum;
    double maximum;
    int category;
    double positiveShare;
    double negativeShare;
};

TEST(RangeOriginSplit, CategoriesAndShares)
{
    const SplitCase cases[] = {
        {-2, 8, 3, 1.0, 0.25},
        {-8, 2, 2, 0.25, 1.0},
        {-8, -2, 1, 0.0, 0.25},
        {2, 8, 0, 0.25, 0.0},
        {-5, 5, 3, 1.0, 1.0},
        {0, 5, 3, 1.0, 0.0},
        {-5, 0, 2, 0.0, 1.0},
        // The empty range at zero has no negative side (0/0 would spoil the plot area's sums).
        {0, 0, 3, 1.0, 0.0},
    };
    for (const SplitCase& c : cases) {
        int category = -1;
        double positive = -1.0;
        double negative = -1.0;
        RangeOriginSplit(c.minimum, c.maximum, category, positive, negative);
        SCOPED_TRACE(testing::Message() << c.minimum << " .. " << c.maximum);
        EXPECT_EQ(category, c.category);
        EXPECT_DOUBLE_EQ(positive, c.positiveShare);
        EXPECT_DOUBLE_EQ(negative, c.negativeShare);
        EXPECT_EQ(RangeZeroClass(c.minimum, c.maximum), c.category);
    }
}

} // namespace
