// The generic measurement types the data layer gives its own sources: what a source measures,
// whatever its unit. Sensors' types come from their hardware measurement.
#pragma once

#include <QtGlobal>

namespace GenericType {
constexpr qint32 Time = 1;
constexpr qint32 Frequency = 3;
constexpr qint32 Counts = 69;
constexpr qint32 Wavelength = 91;
} // namespace GenericType
