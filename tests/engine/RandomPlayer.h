// A scripted random player for the engine: builds, parameters, gestures, releases and
// drags within the page's ranges, and random block sizes. The script comes from its own
// fixed-seed generator, so every run plays the same performance.
#pragma once

#include "PlayingFixtures.h"

#include <initializer_list>
#include <string>

namespace enginetest
{
struct ParamRange
{
    const char* name;
    double lo, hi;
};

// The ranges the page's controls and the MIDI mapping keep the parameters in.
inline const ParamRange PAGE_RANGES[] = {
    { "strokeForce", 20, 300 }, { "strokeMs", 5, 80 },    { "shakeAmt", 0, 80 },   { "shakeRate", 1, 15 },
    { "shakeAxial", 0, 1 },     { "snap", 0, 1 },         { "hold", 0, 90 },       { "tension", -12, 12 },
    { "headDamp", 0, 1 },       { "rollRate", 8, 40 },    { "couple", 0, 1 },      { "sizzle", 0, 1 },
    { "choke", 0, 1 },          { "bend", -2, 2 },        { "headLevel", 0, 1.5 }, { "jingleLevel", 0, 1.5 },
    { "frameLevel", 0, 1.5 },   { "air", 0, 1 },          { "master", 0, 2 },      { "calib", 0.25, 4 },
    { "pan", -1, 1 },
};

inline const char* const KINDS[] = { "flickL", "push", "flickR", "pull", "alt", "knock", "palm", "roll",
                                     "slap", "choke", "edge", "flick", "Palm", "", "tap", "ALT" };
inline const char* const JINGLE_KEYS[] = { "brass", "steel", "nickel", "bronze", "copper", "aluminum", "glass",
                                           "porcelain", "coconut", "shell", "titanium", "bone", "Brass" };
inline const char* const HEAD_KEYS[] = { "goat", "calf", "fish", "synthetic", "metal" };
inline const char* const FRAME_KEYS[] = { "wood", "plastic", "metal", "steel" };

class RandomPlayer
{
public:
    explicit RandomPlayer (uint32_t scriptSeed) : rng { scriptSeed } {}

    double uniform (double lo, double hi) { return lo + (hi - lo) * rng.next(); }
    int below (int n) { return (int) (rng.next() * n); }
    bool chance (double p) { return rng.next() < p; }

    template <typename T, size_t n>
    const T& pick (const T (&items)[n])
    {
        return items[(size_t) below ((int) n)];
    }

    EngineConfig randomBuild()
    {
        EngineConfig c;
        c.diameter = uniform (6, 14);
        c.headed = chance (0.7);
        c.head = pick (HEAD_KEYS);
        c.frame = pick (FRAME_KEYS);
        c.shape = chance (0.25) ? "halfmoon" : "round";
        c.slots = 1 + below (16);
        c.rows = 1 + below (2);
        c.jingle = pick (JINGLE_KEYS);
        c.jsize = uniform (30, 65);
        c.play = uniform (2, 12);
        c.clearance = uniform (0.2, 2);
        c.concave = uniform (0, 1);
        return c;
    }

    // MIDI's sharpnesses, 2^((5 - octave) / 2), and the page's 1.
    double randomSharpness()
    {
        return chance (0.5) ? 1.0 : std::pow (2.0, (5 - below (11)) / 2.0);
    }

    // One random parameter change, made on every engine given.
    void randomParam (std::initializer_list<BrindolinEngine*> engines)
    {
        const ParamRange& p = pick (PAGE_RANGES);
        const bool off = std::string (p.name) == "shakeAmt" && chance (0.5);
        const double value = off ? 0 : uniform (p.lo, p.hi);
        for (auto* e : engines)
            e->setParam (p.name, value);
    }

    void randomParam (BrindolinEngine& e) { randomParam ({ &e }); }

    struct Stroke
    {
        const char* kind;
        double vel, sharp;
    };

    Stroke randomTrigger()
    {
        const char* kind = pick (KINDS);
        const double vel = uniform (0, 1);
        return { kind, vel, randomSharpness() };
    }

    // One random call between two blocks, made on every engine given.
    void randomCall (std::initializer_list<BrindolinEngine*> engines)
    {
        const int what = below (100);
        if (what < 50)
        {
            const Stroke s = randomTrigger();
            for (auto* e : engines)
                e->trigger (s.kind, s.vel, s.sharp);
        }
        else if (what < 72)
        {
            randomParam (engines);
        }
        else if (what < 80)
        {
            const char* kind = chance (0.45) ? "roll" : chance (0.8) ? "choke" : "flick";
            for (auto* e : engines)
                e->release (kind);
        }
        else if (what < 95)
        {
            const bool active = chance (0.7);
            const double x = uniform (-0.1, 0.1), y = uniform (-0.1, 0.1);
            for (auto* e : engines)
                e->setDrag (active, x, y);
        }
        else if (what < 98 && allowBuilds)
        {
            const EngineConfig build = randomBuild();
            for (auto* e : engines)
                e->configure (build);
        }
        else
        {
            for (auto* e : engines)
                e->setParam ("shakeAmt", 0);
        }
    }

    void randomCall (BrindolinEngine& e) { randomCall ({ &e }); }

    // Whether randomCall may rebuild the drum (configure is the one call that may allocate).
    bool allowBuilds = true;

    int randomBlock() { return chance (0.1) ? 1 : 1 + below (chance (0.5) ? 64 : 1024); }

private:
    Xorshift rng;
};
} // namespace enginetest
