// Latin-1 string constants that are constant expressions for every compiler: the length comes
// from the literal's type, where QLatin1String(const char*) would measure it with strlen.
#pragma once

#include <QLatin1String>

#include <cstddef>

template <std::size_t N>
constexpr QLatin1String Latin1Literal(const char (&text)[N])
{
    return QLatin1String(text, int(N - 1));
}
