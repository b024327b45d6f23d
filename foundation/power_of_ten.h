// Powers of ten from one table, shared by number output and the number parser.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

// 10^n; from a table for |n| <= 340, which covers every exponent a finite double can show.
inline double PowerOfTen(int n)
{
    static const std::array<double, 681> table = [] {
        std::array<double, 681> powers{};
        for (int k = -340; k <= 340; ++k)
            powers[std::size_t(k + 340)] = std::pow(10.0, k);
        return powers;
    }();
    if (n < -340 || n > 340)
        return std::pow(10.0, n);
    return table[std::size_t(n + 340)];
}
