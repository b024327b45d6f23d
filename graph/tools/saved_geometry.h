// What a saved coordinate of a tool part may be. Beyond these bounds a number is no place on any
// graph: such values come only from damaged documents and would overflow the scene's arithmetic.
#pragma once

#include <cmath>

constexpr double kLargestSavedCoordinate = 1e7;

inline bool IsPlausibleSavedCoordinate(double value)
{
    return std::isfinite(value) && std::fabs(value) <= kLargestSavedCoordinate;
}
