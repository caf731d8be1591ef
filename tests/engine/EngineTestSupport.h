// Shared fixtures for the engine tests: an independent xorshift32 and draw counting.
#pragma once

#include "BrindolinEngine.h"

#include <cstdint>

// The engine's generator written out again, so tests can predict draws independently.
struct ReferenceXorshift
{
    uint32_t state = 0x2545f491u;

    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 4294967296.0;
    }
};

// Draws taken between two states of the generator (bounded search).
inline int drawsBetween (uint32_t from, uint32_t to, int limit = 1 << 22)
{
    ReferenceXorshift x { from };
    for (int n = 0; n <= limit; ++n)
    {
        if (x.state == to)
            return n;
        x.next();
    }
    return -1;
}
