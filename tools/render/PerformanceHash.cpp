/*
 * Fingerprints renders by feeding raw bytes through FNV-1a. addEngineView folds one engine
 * snapshot into a running hash, so calling it after every rendered piece chains all snapshots in
 * order. hashSamples hashes the output interleaved as left, right for each frame.
 */
#include "PerformanceHash.h"

#include <cmath>

void Fnv1a::add (const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size; ++i)
    {
        // Xor first, then multiply: that order is what makes this FNV-1a rather than FNV-1.
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
}

void addEngineView (Fnv1a& hash, const BrindolinEngine& e)
{
    hash.addValue (e.version);
    hash.addValue (e.N);
    hash.addValue (e.per);
    for (double a : e.slotAng)
        hash.addValue (a);
    hash.addValue (e.R);
    hash.addValue (e.depth);
    hash.addValue ((uint8_t) e.headed);
    hash.addValue (e.play);
    hash.addValue (e.clear);

    for (size_t i = 0; i < (size_t) e.N; ++i)
    {
        hash.addValue (e.dz[i]);
        hash.addValue (e.dox[i]);
        hash.addValue (e.doy[i]);
        hash.addValue (e.den[i]);
    }
    for (double v : { e.px, e.py, e.pz, e.ax, e.ay, e.az })
        hash.addValue (v);
    // hy1 enters only as the sum of its magnitudes, so sign flips within it leave the hash
    // unchanged.
    double head = 0;
    for (double y : e.hy1)
        head += std::fabs (y);
    hash.addValue (head);
    hash.addValue (e.hits);
    hash.addValue (e.params[P_CHOKE]);
}

uint64_t hashSamples (const std::vector<float>& left, const std::vector<float>& right)
{
    Fnv1a hash;
    for (size_t k = 0; k < left.size(); ++k)
    {
        hash.addValue (left[k]);
        hash.addValue (right[k]);
    }
    return hash.value();
}
