// The colour word kept by data sources, measurements, interfaces and plot symbols: one 32-bit
// ARGB value in the 0xAARRGGBB layout of Qt's QRgb, opaque white until set.
#pragma once

#include <cstdint>

struct ZRgbColor {
    constexpr ZRgbColor() = default;
    constexpr explicit ZRgbColor(std::uint32_t value) : argb(value) {}

    constexpr std::uint32_t Value() const { return argb; }
    constexpr bool operator==(const ZRgbColor& other) const { return argb == other.argb; }
    constexpr bool operator!=(const ZRgbColor& other) const { return argb != other.argb; }

    std::uint32_t argb = 0xFFFFFFFFu;
};
