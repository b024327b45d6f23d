// Unit codes: group number × 256 + unit number, the special codes, which units are
// interchangeable, and the fixed English unit names.
#pragma once

#include <QString>

#include <cstdint>

namespace UnitCode {
constexpr std::int32_t NoUnit = -1;
constexpr std::int32_t Unitless = 0;
constexpr std::int32_t Custom = 0x8000;

constexpr std::int32_t TimeGroup = 0x0100;
constexpr std::int32_t Seconds = 256;
constexpr std::int32_t Milliseconds = 257;
constexpr std::int32_t Microseconds = 258;
constexpr std::int32_t Minutes = 259;
constexpr std::int32_t Hours = 260;
constexpr std::int32_t Days = 261;

// Length group 0x0500.
constexpr std::int32_t Nanometres = 1288;

constexpr std::int32_t FrequencyGroup = 0x1F00;
constexpr std::int32_t Hertz = 7936;
constexpr std::int32_t KiloHertz = 7937;
constexpr std::int32_t MegaHertz = 7938;
constexpr std::int32_t GigaHertz = 7939;

// Concentration group 0x2E00: mol/L, the unit of concentrations when no known-concentration
// measurement gives one.
constexpr std::int32_t MolesPerLitre = 11777;
} // namespace UnitCode

// 0x8000-0x80FF: units whose name the user typed; they belong to no group.
constexpr bool IsUserDefinedUnit(std::int32_t code)
{
    return (code & 0xFF00) == 0x8000;
}

// -1 for a user-defined unit, else the group code. The no-unit code -1 is not user-defined, so
// its group reads as 0xFF00.
constexpr std::int32_t UnitGroupOf(std::int32_t code)
{
    return IsUserDefinedUnit(code) ? -1 : (code & 0xFF00);
}

constexpr bool UnitsInSameGroup(std::int32_t a, std::int32_t b)
{
    return a >= 0 && b >= 0 && !IsUserDefinedUnit(a) && !IsUserDefinedUnit(b) &&
           (a & 0xFF00) == (b & 0xFF00);
}

// Same group, or a period against a frequency (they convert through the reciprocal).
constexpr bool UnitsAreConvertible(std::int32_t a, std::int32_t b)
{
    if (UnitsInSameGroup(a, b))
        return true;
    const std::int32_t ga = UnitGroupOf(a);
    const std::int32_t gb = UnitGroupOf(b);
    return (ga == UnitCode::TimeGroup && gb == UnitCode::FrequencyGroup) ||
           (ga == UnitCode::FrequencyGroup && gb == UnitCode::TimeGroup);
}

// The fixed English name of a unit code; "***Bad value***" for a code without one.
QString UnitCodeEnglishName(std::int32_t code);
