// The build's numbers as the engine uses them. The record keeps what it was given; a
// value that would make the model non-finite is used as the default build's instead.
#pragma once

#include "EngineConfig.h"

#include <cmath>

inline double finiteOr (double value, double fallback)
{
    return std::isfinite (value) ? value : fallback;
}

// The engine divides by the diameter and takes log2 (16 / diameter): it must be above 0.
inline double usableDiameter (const EngineConfig& c)
{
    return std::isfinite (c.diameter) && c.diameter > 0 ? c.diameter : default_build::diameter;
}

// (1 / (jsize / 50))^1.6 has no real value for a negative size and none at all for 0.
inline double usableJingleSize (const EngineConfig& c)
{
    return std::isfinite (c.jsize) && c.jsize > 0 ? c.jsize : default_build::jsize;
}

inline double usableConcave (const EngineConfig& c) { return finiteOr (c.concave, default_build::concave); }
