// Values for data tests: a value with any header word (empty or imaginary kinds, unusable bits),
// runs of evenly spaced real values, and a value's bits for comparing to the bit (NaNs and signed
// zeros included). Header only.
#pragma once

#include "foundation/data_value.h"

#include <cstdint>
#include <cstring>
#include <utility>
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

// The header and the bits of the number: equal only when the values are the same to the bit.
inline std::pair<std::uint32_t, std::uint64_t> ValueBits(const ZDataValue& v)
{
    const double number = v.number;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return {v.header, bits};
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
