// A double narrowed to single precision, defined for every input: a plain cast of a finite
// value beyond the float range is undefined behaviour, so such a value takes the range's end;
// infinities and not-a-number stay what they are.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace vc
{

inline float singlePrecision (double value)
{
    constexpr double largest = std::numeric_limits<float>::max();

    if (std::isfinite (value))
        return (float) std::clamp (value, -largest, largest);

    return (float) value;
}

} // namespace vc
