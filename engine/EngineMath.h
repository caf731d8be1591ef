// Small numeric helpers shared by the engine's steps; each matches the page script's own.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace engine_math
{
constexpr double PI = 3.141592653589793;

// floor(x + 0.5) as an int: halves round up. Out-of-range or non-finite values are
// pinned so that a conversion can never be undefined.
inline int32_t roundHalfUp (double x)
{
    const double r = std::floor (x + 0.5);
    if (! (r >= -2147483648.0))
        return r != r ? 0 : std::numeric_limits<int32_t>::min();
    if (r > 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t> (r);
}

// Truncation toward zero of a value known to lie in int range.
inline int32_t truncToInt (double x) { return static_cast<int32_t> (std::trunc (x)); }
} // namespace engine_math
