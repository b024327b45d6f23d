// The two codes that data selectors hand to their owners as typed values: a unit and the
// naming convention by which a data source's name is shown.
#pragma once

#include <cstdint>

namespace ZData {

namespace UnitType {
// A unit code as unit_codes.h composes them (group × 256 + unit); any such code is a value.
enum Enum : std::int32_t { NoUnit = -1, Unitless = 0, UserDefined = 0x8000 };
} // namespace UnitType

namespace NamingConventionID {
// Which of a data source's names a caption shows.
enum Enum : std::int32_t {
    GenericTypeName = 0,
    ShortName = 1,
    LongName = 2,
    SymbolName = 3,
    MeasurementName = 4,
    CaptionText = 5,
};
} // namespace NamingConventionID

} // namespace ZData
