// The starting values of a statistics record.
#include "foundation/data_stats_values.h"

#include <limits>

QList<ZPhysicalQuantity> ZDataStatsValues::ResetValues()
{
    constexpr double largest = std::numeric_limits<double>::max();
    QList<ZPhysicalQuantity> values;
    values.reserve(ValueCount);
    values.append(ZPhysicalQuantity(largest, 0));
    values.append(ZPhysicalQuantity(-largest, 0));
    while (values.size() < ValueCount - 1)
        values.append(ZPhysicalQuantity());
    values.append(ZPhysicalQuantity(0.0, 0));
    for (ZPhysicalQuantity& value : values)
        value.SetValidFlag(false);
    return values;
}
