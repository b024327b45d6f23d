// Values for storage and merge tests: a value with any header word (empty or imaginary kinds,
// unusable bits) and runs of evenly spaced real values. Header only.
#pragma once

#include "foundation/data_value.h"

#include <vector>

namespace TestSupport {

// The value exactly as given: header word and number, whatever the kind.
inline ZDataValue RawValue(quint32 header, double x)
{
    ZDataValue value;
    value.header = header;
    value.number = x;
    return value;
}

// count real values from start in steps of step (falling when step is negative).
inline std::vector<ZDataValue> EvenValues(int count, double start, double step)
{
    std::vector<ZDataValue> values;
    for (int i = 0; i < count; ++i)
        values.push_back(ZDataValue(start + i * step));
    return values;
}

} // namespace TestSupport
