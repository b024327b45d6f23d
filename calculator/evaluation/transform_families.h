// What the data-set function transforms share across their families: the status shorthands, the
// value helpers, the reader of a function's constant parameters, and the maker of each family,
// which MakeTransform asks in turn.
#pragma once

#include "calculator/evaluation/transforms.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace ZCalcTransforms {

constexpr double kTransformTolerance = 1e-9;
constexpr double kLargestMagnitude = 1.7976931348623157e308;

using Status = int;
constexpr Status kOutput = ZCalcTransformStatus::Output;
constexpr Status kNoOutput = ZCalcTransformStatus::NoOutput;

inline bool ValidLess(const ZDataValue& a, const ZDataValue& b)
{
    return a.IsValid() && b.IsValid() && std::fabs(b.number - a.number) >= kTransformTolerance &&
           a.number < b.number;
}

inline ZDataValue RealWithFlags(double x, uint32_t header)
{
    return ZDataValue(ZDataValue::Flags(header), x);
}

// A data-set function's constant parameters, in argument order with the data arguments left out.
class Parameters {
public:
    Parameters(const double* values, int count) : m_values(values), m_count(count) {}
    bool Has(int count) const { return m_count >= count; }
    double operator[](int index) const { return m_values[index]; }
    // The parameter at `index` truncated to a whole number; false when it is missing, not finite
    // or beyond a 32-bit integer.
    bool Integer(int index, int* value) const
    {
        if (index >= m_count || !std::isfinite(m_values[index]))
            return false;
        const double t = std::trunc(m_values[index]);
        if (t < double(std::numeric_limits<int32_t>::min()) ||
            t > double(std::numeric_limits<int32_t>::max()))
            return false;
        *value = int(t);
        return true;
    }

private:
    const double* m_values;
    int m_count;
};

// Each family's maker: the transform of a function of the family, none for a function of
// another family or for parameters the function cannot take.
std::unique_ptr<ZCalcFunctionBaseTransform> MakePointTransform(int32_t functionId,
                                                               const Parameters& parameters);
std::unique_ptr<ZCalcFunctionBaseTransform> MakeWholeDataTransform(int32_t functionId,
                                                                   const Parameters& parameters);
std::unique_ptr<ZCalcFunctionBaseTransform> MakeHistoryTransform(int32_t functionId,
                                                                 const Parameters& parameters);

} // namespace ZCalcTransforms
