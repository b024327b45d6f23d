// The statistics record as it starts: flags clear, no input or data set, and the nine quantities
// in their starting state.
#include "foundation/data_stats_values.h"

#include <gtest/gtest.h>

#include <limits>

TEST(DataStatsValues, StartsWithNothingComputed)
{
    const ZDataStatsValues fresh;
    EXPECT_FALSE(fresh.complete);
    EXPECT_FALSE(fresh.collecting);
    EXPECT_FALSE(fresh.streaming);
    EXPECT_FALSE(fresh.hasUserSelections);
    EXPECT_EQ(fresh.percent, 0);
    EXPECT_EQ(fresh.inputIndex, 0);
    EXPECT_TRUE(fresh.dataSetId.isNull());
    EXPECT_TRUE(fresh.vector.isEmpty());

    ASSERT_EQ(fresh.values.size(), ZDataStatsValues::ValueCount);
    constexpr double largest = std::numeric_limits<double>::max();
    for (int i = 0; i < fresh.values.size(); ++i) {
        SCOPED_TRACE(i);
        const ZPhysicalQuantity& value = fresh.values[i];
        EXPECT_EQ(value.Units(), 0);
        EXPECT_FALSE(value.ValidFlag());
        EXPECT_FALSE(value.IsValid());
        const bool set = i == 0 || i == 1 || i == 8;
        EXPECT_EQ(value.IsSet(), set);
        if (set) {
            EXPECT_EQ(value.header, ZDataValue::KindReal);
        }
    }
    EXPECT_EQ(fresh.values[0].ToDouble(), largest);
    EXPECT_EQ(fresh.values[1].ToDouble(), -largest);
    EXPECT_EQ(fresh.values[8].ToDouble(), 0.0);

    // Each record has its own list.
    ZDataStatsValues changed;
    changed.values[0] = ZPhysicalQuantity(1.5, 0);
    EXPECT_EQ(ZDataStatsValues().values[0].ToDouble(), largest);
}
