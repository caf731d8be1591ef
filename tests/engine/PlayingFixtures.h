// Fixtures for the tests that play the engine: a default engine, rendering helpers, a state
// fingerprint and an independent copy of the random sequence for counting and predicting draws.
#pragma once

#include "BrindolinEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace enginetest
{
constexpr double RATE = 48000;
constexpr double PI = 3.141592653589793;

// Nothing may leave the engine louder than the limiter's ceiling after the soft clip.
constexpr double OUTPUT_BOUND = 0.89 / (1 + 0.12 * 0.89);

inline std::unique_ptr<BrindolinEngine> makeEngine (double sampleRate = RATE)
{
    return std::make_unique<BrindolinEngine> (sampleRate);
}

// Marsaglia's xorshift32 with the shifts 13, 17, 5, written out again so that the tests do
// not lean on the engine's own copy.
struct Xorshift
{
    uint32_t state;

    uint32_t nextState()
    {
        uint32_t x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;
        return x;
    }

    double next() { return nextState() / 4294967296.0; }
};

// The engine keeps the disc modes and rings disc-interleaved; the models keep them in disc
// order: mode m of disc i at 6i + m, ring entry k of disc i at 128i + k.
inline std::vector<double> modesInDiscOrder (const BrindolinEngine& e, const std::vector<double>& modes)
{
    std::vector<double> r ((size_t) e.N * 6);
    for (int i = 0; i < e.N; ++i)
        for (int m = 0; m < 6; ++m)
            r[(size_t) (6 * i + m)] = modes[BrindolinEngine::modeIndex (i, m)];
    return r;
}

inline std::vector<double> ringsInDiscOrder (const BrindolinEngine& e)
{
    std::vector<double> r ((size_t) e.N * 128);
    for (int i = 0; i < e.N; ++i)
        for (int k = 0; k < 128; ++k)
            r[(size_t) (128 * i + k)] = e.dring[BrindolinEngine::ringIndex (i, k)];
    return r;
}

// The draws that the engine will take next, predicted from its current seed.
inline std::vector<double> nextDraws (const BrindolinEngine& e, int count)
{
    Xorshift x { e.seed };
    std::vector<double> r ((size_t) count);
    for (auto& v : r)
        v = x.next();
    return r;
}

// How many draws lead from one seed to another; -1 when the second is not reached
// within `limit` draws.
inline int drawsFromTo (uint32_t from, uint32_t to, int limit = 2000000)
{
    Xorshift x { from };
    for (int n = 0; n <= limit; ++n)
    {
        if (x.state == to)
            return n;
        x.nextState();
    }
    return -1;
}

// Runs f and returns the number of random draws the engine took meanwhile.
template <typename F>
int countDraws (BrindolinEngine& e, F&& f)
{
    const uint32_t before = e.seed;
    f();
    return drawsFromTo (before, e.seed);
}

struct Stereo
{
    std::vector<float> left, right;

    size_t size() const { return left.size(); }
};

// Renders n samples in blocks of at most `block`.
inline Stereo render (BrindolinEngine& e, int n, int block = 256)
{
    Stereo out;
    out.left.assign ((size_t) std::max (0, n), 0.0f);
    out.right.assign ((size_t) std::max (0, n), 0.0f);
    for (int done = 0; done < n;)
    {
        const int len = std::min (block, n - done);
        e.process (out.left.data() + done, out.right.data() + done, len);
        done += len;
    }
    return out;
}

inline int warmupSamples (double sampleRate) { return (int) std::floor (0.25 * sampleRate + 0.5); }

// Renders until the warm-up after the last configure is over, plus `extra` samples.
inline void renderPastWarmup (BrindolinEngine& e, int extra = 0)
{
    std::vector<float> scratch (256);
    while (e.warm > 0)
        e.process (scratch.data(), scratch.data(), 1);
    for (int done = 0; done < extra;)
    {
        const int len = std::min (256, extra - done);
        e.process (scratch.data(), scratch.data(), len);
        done += len;
    }
}

// Renders single samples until the next sample rendered runs a physics step, so that a
// block of sps samples then holds exactly one step, at its start.
inline void alignToStep (BrindolinEngine& e)
{
    float scratch[2];
    while (e.stepCount > 1)
        e.process (scratch, scratch + 1, 1);
}

// A drum settled at rest after its warm-up, with a step due at the next sample. With
// `couple` 0 nothing tips the discs along their pins, so they stay where the build laid them
// out and no collision sounds.
inline std::unique_ptr<BrindolinEngine> restingDrum (double couple = 0, double hold = 0, const EngineConfig& build = {})
{
    auto e = makeEngine();
    e->setParam ("couple", couple);
    e->setParam ("hold", hold);
    e->configure (build);
    renderPastWarmup (*e, 4800);
    alignToStep (*e);
    return e;
}

inline double peakOf (const Stereo& s)
{
    double pk = 0;
    for (size_t i = 0; i < s.size(); ++i)
        pk = std::max ({ pk, (double) std::fabs (s.left[i]), (double) std::fabs (s.right[i]) });
    return pk;
}

// Index of the first sample where the two renders differ, or -1.
inline long firstDifference (const Stereo& a, const Stereo& b)
{
    const size_t n = std::min (a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return (long) i;
    return a.size() == b.size() ? -1 : (long) n;
}

// Every field a gesture, a release or a render could touch, flattened for comparison.
inline std::vector<double> stateFingerprint (const BrindolinEngine& e)
{
    std::vector<double> f { (double) e.seed, (double) e.clock, e.time, (double) e.stepCount,
                            e.px, e.py, e.pz, e.vx, e.vy, e.vz, e.ax, e.ay, e.az, e.awx, e.awy, e.awz,
                            e.altDir, e.shakePhase, (double) e.roll, e.rollVel, e.rollNext, e.rollDir,
                            (double) e.dragActive, e.dragX, e.dragY, e.dragSX, e.dragSY,
                            (double) e.hits, e.limEnv, (double) e.slapOn, (double) e.slapDelay,
                            (double) e.fAct, (double) e.hAct, (double) e.nbOn, (double) e.warm,
                            (double) e.version, e.prevL, e.prevR, e.dcL, e.dcR, e.dcxL, e.dcxR, e.clL, e.clR,
                            (double) e.gestures.size() };
    auto add = [&f] (const auto& values) { f.insert (f.end(), std::begin (values), std::end (values)); };
    for (const auto& g : e.gestures)
        add (std::vector<double> { g.t0, g.T1, g.T2, g.A1, g.A2, g.dx, g.dy, g.dz, g.rx, g.ry, g.rz });
    add (e.params);
    add (e.hin);
    add (e.hy1);
    add (e.hy2);
    add (e.fRing);
    add (e.fy1);
    add (e.fy2);
    add (e.cRL);
    add (e.cRR);
    add (e.cs);
    add (e.nbT);
    add (e.nbPk);
    add (e.nbPt);
    add (e.nbRise);
    add (e.nbD);
    add (e.nbTail);
    add (e.nbS);
    add (e.dz);
    add (e.dvz);
    add (e.dox);
    add (e.doy);
    add (e.dvx);
    add (e.dvy);
    add (e.ddm);
    add (e.den);
    add (e.dsv);
    add (e.ptouch);
    add (e.penv);
    add (e.dring);
    add (e.my1);
    add (e.my2);
    for (auto a : e.dact)
        f.push_back ((double) a);
    return f;
}

// Every number the editor reads from the engine for the page's picture: the layout (R, depth,
// play, clear, the slot angles) and the pose (each disc's dz, dox, doy and den, the frame's
// px .. az, the head's sum of |hy1|, choke). Names the first one that is not finite.
inline ::testing::AssertionResult poseIsFinite (const BrindolinEngine& e)
{
    const std::pair<const char*, double> scalars[] = {
        { "R", e.R },   { "depth", e.depth }, { "play", e.play }, { "clear", e.clear }, { "px", e.px },
        { "py", e.py }, { "pz", e.pz },       { "ax", e.ax },     { "ay", e.ay },       { "az", e.az },
        { "choke", e.params[P_CHOKE] },
    };
    for (const auto& [name, v] : scalars)
        if (! std::isfinite (v))
            return ::testing::AssertionFailure() << name << " is " << v;
    double head = 0;
    for (double y : e.hy1)
        head += std::fabs (y);
    if (! std::isfinite (head))
        return ::testing::AssertionFailure() << "the head's sum is " << head;
    for (size_t s = 0; s < e.slotAng.size(); ++s)
        if (! std::isfinite (e.slotAng[s]))
            return ::testing::AssertionFailure() << "slot angle " << s << " is " << e.slotAng[s];
    const std::pair<const char*, const std::vector<double>*> discs[] = {
        { "dz", &e.dz }, { "dox", &e.dox }, { "doy", &e.doy }, { "den", &e.den }
    };
    for (const auto& [name, values] : discs)
        for (size_t i = 0; i < values->size(); ++i)
            if (! std::isfinite ((*values)[i]))
                return ::testing::AssertionFailure() << name << "[" << i << "] is " << (*values)[i];
    return ::testing::AssertionSuccess();
}

// Compares two fingerprints; names the first entry that differs.
inline ::testing::AssertionResult sameState (const std::vector<double>& before, const std::vector<double>& after)
{
    if (before.size() != after.size())
        return ::testing::AssertionFailure() << "expected an unchanged state, but its size went from "
                                             << before.size() << " to " << after.size();
    for (size_t i = 0; i < before.size(); ++i)
    {
        const bool bothNaN = std::isnan (before[i]) && std::isnan (after[i]);
        if (before[i] != after[i] && ! bothNaN)
            return ::testing::AssertionFailure() << "expected an unchanged state, but entry " << i
                                                 << " went from " << before[i] << " to " << after[i];
    }
    return ::testing::AssertionSuccess();
}

inline EngineConfig headlessBuild()
{
    EngineConfig c;
    c.headed = false;
    return c;
}
} // namespace enginetest
