// Fuzzing the engine with random playing: within the page's ranges and with values the page
// never sends, no sample may be NaN or infinite, none may leave above the ceiling, and every
// number the editor reads for the page's picture stays finite.
#include "RandomPlayer.h"

#include <functional>
#include <limits>

using namespace enginetest;

namespace
{
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Outcome of one playing run: samples counts the samples that passed, a whole block at a time, and
// badSample stays -1 unless a sample failed, in which case it and badValue hold the first failure.
struct Episode
{
    long samples = 0;
    long badSample = -1; // first sample that is not finite or above the bound
    float badValue = 0;
};

// Plays `seconds` of random calls and blocks; `between` adds calls of its own before each block.
Episode playRandomly (BrindolinEngine& e, RandomPlayer& player, double seconds, double bound,
                      const std::function<void (BrindolinEngine&, RandomPlayer&)>& between = {})
{
    Episode ep;
    // Both channels are rendered into these 1024-frame buffers, so every block length the player
    // hands back must fit in them.
    std::vector<float> l (1024), r (1024);
    // The loop checks the total only before each block, so a run can end up to one block past it;
    // 0.66 s at 44100 Hz asks for 29106 samples.
    const long total = (long) (seconds * e.sr);
    while (ep.samples < total)
    {
        // A run of coin flips at one half decides how many random calls come before the block:
        // none half the time, one a quarter of the time, and so on.
        while (player.chance (0.5))
            player.randomCall (e);
        // The case's own calls come after the random ones, so its odd values are the last ones set
        // before each block is played.
        if (between)
            between (e, player);
        const int n = player.randomBlock();
        e.process (l.data(), r.data(), n);
        for (int k = 0; k < n; ++k)
        {
            for (float s : { l[(size_t) k], r[(size_t) k] })
            {
                // A NaN compares false with the bound, so the finiteness test is what catches it;
                // infinities fail both tests.
                if (! std::isfinite (s) || std::fabs (s) > (float) bound)
                {
                    // The index counts from the start of the episode, and the run stops at the
                    // first failing sample, left channel before right.
                    ep.badSample = ep.samples + k;
                    ep.badValue = s;
                    return ep;
                }
            }
        }
        // Only a block that passed completely is added to the count.
        ep.samples += n;
    }
    return ep;
}

// Each episode picks one of these five rates for its fresh engine.
const double FUZZ_RATES[] = { 48000, 44100, 96000, 22050, 8000 };

// Random builds at random rates with random playing: about 26 s of audio in all.
TEST (Fuzz, randomPlayingWithinThePageRangesStaysFiniteAndWithinTheBound)
{
    // One player drives all 40 episodes, so each episode's draws follow on from the ones before
    // it; forty runs of 0.66 s make 26.4 s of audio.
    RandomPlayer player (0xb1d0f00du);
    for (int episode = 0; episode < 40; ++episode)
    {
        const double rate = player.pick (FUZZ_RATES);
        auto e = makeEngine (rate);
        // Each episode starts from a new engine, takes a random build and then eight random
        // parameters before any playing, so no state is shared between episodes.
        e->configure (player.randomBuild());
        for (int k = 0; k < 8; ++k)
            player.randomParam (*e);
        const Episode ep = playRandomly (*e, player, 0.66, OUTPUT_BOUND);
        // ASSERT stops the whole test at the first failing episode, whose number and rate the
        // message gives.
        ASSERT_EQ (ep.badSample, -1) << "episode " << episode << " at " << rate << " Hz: sample " << ep.badSample
                                     << " is " << ep.badValue << ", expected a finite value within " << OUTPUT_BOUND;
        // The picture's numbers are checked once per episode, after all of its playing.
        ASSERT_TRUE (poseIsFinite (*e)) << "episode " << episode << " at " << rate << " Hz";
    }
}

//==============================================================================
// Values the page never sends. Each case bends the engine before (and while) it is played.
struct OddCase
{
    // Used as the test's name, so it must be unique among the cases and made of letters, digits
    // and underscores only.
    const char* name;
    // Runs once on the fresh engine before playing; empty when the case needs nothing set up.
    std::function<void (BrindolinEngine&)> setUp;
    // Runs before every block, after the random calls; empty when the setup alone carries the odd
    // value.
    std::function<void (BrindolinEngine&, RandomPlayer&)> between;
};

// Starts from a default EngineConfig and applies one change, so a case differs from the default
// build only in the fields it names.
EngineConfig buildWith (const std::function<void (EngineConfig&)>& change)
{
    EngineConfig c;
    change (c);
    return c;
}

// The default build with every number given.
EngineConfig numbersBuild (double diameter, double slots, double rows, double jsize, double play, double clearance,
                           double concave)
{
    // The braced list fills EngineConfig's members in declaration order, so each number must sit
    // in the slot of the member it is meant for.
    return { diameter, true, "goat", "wood", "round", slots, rows, "brass", jsize, play, clearance, concave };
}

const OddCase ODD_CASES[] = {
    { "strokeForceZero", [] (BrindolinEngine& e) { e.setParam ("strokeForce", 0); },
      [] (BrindolinEngine& e, RandomPlayer& p) {
          // Set again before every block because the random calls may have given strokeForce an
          // ordinary value in between.
          e.setParam ("strokeForce", 0);
          e.trigger (p.chance (0.5) ? "alt" : "flick", 1, 1);
      } },
    { "rollRateZero", [] (BrindolinEngine& e) { e.trigger ("roll", 1, 1); },
      [] (BrindolinEngine& e, RandomPlayer&) {
          // The zero rate and the held roll are renewed before every block, so random calls that
          // change the rate or release the roll cannot end the case.
          e.setParam ("rollRate", 0);
          e.trigger ("roll", 1, 1);
      } },
    { "rollRateNegative", [] (BrindolinEngine& e) { e.trigger ("roll", 1, 1); },
      [] (BrindolinEngine& e, RandomPlayer&) {
          e.setParam ("rollRate", -5);
          e.trigger ("roll", 1, 1);
      } },
    { "diameterZero", [] (BrindolinEngine& e) { e.configure (buildWith ([] (EngineConfig& c) { c.diameter = 0; })); }, {} },
    { "diameterNegative", [] (BrindolinEngine& e) { e.configure (buildWith ([] (EngineConfig& c) { c.diameter = -3; })); }, {} },
    { "jingleSizeZero", [] (BrindolinEngine& e) { e.configure (buildWith ([] (EngineConfig& c) { c.jsize = 0; })); }, {} },
    { "buildNotANumber", [] (BrindolinEngine& e) { e.configure (numbersBuild (NaN, NaN, INF, INF, NaN, -INF, NaN)); }, {} },
    { "buildInfinite", [] (BrindolinEngine& e) { e.configure (numbersBuild (INF, INF, INF, -INF, INF, INF, -INF)); },
      [] (BrindolinEngine& e, RandomPlayer& p) {
          // About one block in fifty rebuilds with negative infinities on top of the infinite
          // setup build.
          if (p.chance (0.02))
              e.configure (buildWith ([] (EngineConfig& c) { c.slots = -INF; c.rows = -INF; c.diameter = -INF; }));
          // Every block also gets a trigger of a random kind at full velocity with an infinite
          // sharpness of either sign.
          e.trigger (p.pick (KINDS), 1, p.chance (0.5) ? INF : -INF);
      } },
    { "countsOutOfRange",
      [] (BrindolinEngine& e) {
          // The setup build asks for 40 slots and 7 rows.
          e.configure (buildWith ([] (EngineConfig& c) {
              c.slots = 40;
              c.rows = 7;
          }));
      },
      [] (BrindolinEngine& e, RandomPlayer& p) {
          // About one block in a hundred then swaps in -3 slots and 0 rows.
          if (p.chance (0.01))
              e.configure (buildWith ([] (EngineConfig& c) { c.slots = -3; c.rows = 0; }));
      } },
    { "paramsNotANumber", {},
      [] (BrindolinEngine& e, RandomPlayer& p) { e.setParam (p.pick (PAGE_RANGES).name, NaN); } },
    { "paramsInfinite", {},
      [] (BrindolinEngine& e, RandomPlayer& p) { e.setParam (p.pick (PAGE_RANGES).name, p.chance (0.5) ? INF : -INF); } },
    { "velocityNotANumber", {}, [] (BrindolinEngine& e, RandomPlayer& p) { e.trigger (p.pick (KINDS), NaN, 1); } },
    { "sharpnessOdd", {},
      [] (BrindolinEngine& e, RandomPlayer& p) {
          // Zero, a tiny positive value, a negative value and the non-finite values are drawn at
          // random as the sharpness of each block's trigger.
          const double sharp[] = { 0, NaN, -3, 1e-9, INF, -INF };
          e.trigger (p.pick (KINDS), 1, p.pick (sharp));
      } },
    { "dragPointNotFinite", {},
      [] (BrindolinEngine& e, RandomPlayer& p) {
          const double odd[] = { NaN, INF, -INF, 0.05 };
          // The first argument is true about seven times in ten; 0.05 is the one finite
          // coordinate, so finite and non-finite coordinates get mixed in one call.
          e.setDrag (p.chance (0.7), p.pick (odd), p.pick (odd));
      } },
};

// Googletest prints a parameter through this PrintTo, so failures show the case name instead of
// the struct's bytes.
void PrintTo (const OddCase& c, std::ostream* os) { *os << c.name; }

class OddValues : public ::testing::TestWithParam<OddCase>
{
};

TEST_P (OddValues, keepTheOutputFiniteAndWithinTheBound)
{
    const OddCase& c = GetParam();
    // One player serves both rates, so the second rate plays different draws from the first.
    RandomPlayer player (0x0dd5eedu);
    for (const double rate : { 48000.0, 44100.0 })
    {
        // Each rate gets a fresh engine and its own run of the setup.
        auto e = makeEngine (rate);
        if (c.setUp)
            c.setUp (*e);
        const Episode ep = playRandomly (*e, player, 0.75, OUTPUT_BOUND, c.between);
        ASSERT_EQ (ep.badSample, -1) << c.name << " at " << rate << " Hz: sample " << ep.badSample << " is "
                                     << ep.badValue << ", expected a finite value within " << OUTPUT_BOUND;
        ASSERT_TRUE (poseIsFinite (*e)) << c.name << " at " << rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, OddValues, ::testing::ValuesIn (ODD_CASES), [] (const auto& tc) { return std::string (tc.param.name); });
} // namespace
