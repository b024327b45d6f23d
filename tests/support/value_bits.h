// Data values compared to the bit: the header and the bits of the number, so that NaNs and
// signed zeros compare exactly, and values of any header made in one call.
#pragma once

#include "foundation/data_value.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace TestSupport {

inline std::pair<std::uint32_t, std::uint64_t> ValueBits(const ZDataValue& v)
{
    const double number = v.number;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return {v.header, bits};
}

inline ZDataValue ValueWithHeader(std::uint32_t header, double x)
{
    ZDataValue v;
    v.header = header;
    v.number = x;
    return v;
}

} // namespace TestSupport
