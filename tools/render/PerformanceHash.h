// Fingerprints of a rendered performance: the samples, and everything the editor reads from
// the engine (layout and pose) after every rendered piece. Two engines that agree on these
// agree on every sample, every draw and every picture the page is sent.
#pragma once

#include "BrindolinEngine.h"

#include <cstdint>
#include <vector>

// 64-bit FNV-1a over raw bytes, fed piece by piece.
class Fnv1a
{
public:
    void add (const void* data, size_t size);
    template <typename T>
    void addValue (const T& value) { add (&value, sizeof (value)); }
    uint64_t value() const { return hash; }

private:
    uint64_t hash = 0xcbf29ce484222325ull;
};

// The layout fields (version, N, per, slotAng, R, depth, headed, play, clear) and the pose
// fields (per disc dz, dox, doy, den; px..az; the head sum of |hy1| in mode order; hits;
// choke) at full double precision.
void addEngineView (Fnv1a& hash, const BrindolinEngine& engine);

uint64_t hashSamples (const std::vector<float>& left, const std::vector<float>& right);
