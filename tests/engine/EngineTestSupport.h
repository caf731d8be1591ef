// The construction tests' view of the shared fixtures: the generator as a new engine starts it.
#pragma once

#include "PlayingFixtures.h"

// The independent xorshift32, from the engine's construction seed unless told otherwise.
struct ReferenceXorshift : enginetest::Xorshift
{
    explicit ReferenceXorshift (uint32_t start = 0x2545f491u) : enginetest::Xorshift { start } {}
};

// Draws taken between two states of the generator (bounded search).
inline int drawsBetween (uint32_t from, uint32_t to, int limit = 1 << 22)
{
    return enginetest::drawsFromTo (from, to, limit);
}
