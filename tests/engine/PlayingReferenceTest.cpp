// The whole engine under real playing, in lockstep with the model of ReferenceEngine.h: every
// gesture, sample and draw and the motion of the frame and of every disc must agree, bit for bit.
#include "RandomPlayer.h"
#include "ReferenceEngine.h"

#include <string>

using namespace enginetest;

namespace
{
// One parameterised run: the sample rate, the seed of the RandomPlayer script, the parameters set
// before the model is made, and the build passed to configure.
struct PlayingCase
{
    const char* name;
    double rate;
    uint32_t script;
    std::vector<std::pair<const char*, double>> params;
    EngineConfig build;
};

// GoogleTest calls this overload to print a case, so failure messages show the case's name instead
// of its raw bytes.
void PrintTo (const PlayingCase& c, std::ostream* os) { *os << c.name; }

// Sets only five fields of the build, and the rest keep EngineConfig's defaults.
EngineConfig build (double slots, double rows, const char* shape, const char* jingle, double concave)
{
    EngineConfig c;
    c.slots = slots;
    c.rows = rows;
    c.shape = shape;
    c.jingle = jingle;
    c.concave = concave;
    return c;
}

// Each case has its own script seed, so each plays a different performance. The rates run from 8
// kHz to 192 kHz, and one case uses 44.1 kHz.
const PlayingCase PLAYING_CASES[] = {
    { "defaultDrum", 48000, 1, {}, EngineConfig {} },
    { "shakenFlatDoubleRows", 48000, 2, { { "shakeAmt", 60 }, { "hold", 70 }, { "sizzle", 1 }, { "couple", 0.9 } },
      build (12, 2, "round", "steel", 0.5) },
    { "halfMoonRolledAt44k", 44100, 3, { { "rollRate", 30 }, { "choke", 0.3 }, { "pan", -0.4 }, { "air", 0.9 } },
      build (6, 1, "halfmoon", "bone", 1) },
    { "loudAt96k", 96000, 4, { { "master", 2 }, { "headLevel", 1.5 }, { "jingleLevel", 1.5 }, { "strokeForce", 300 } },
      build (16, 2, "round", "glass", 0) },
    { "everyStepAt8k", 8000, 5, { { "shakeAmt", 25 }, { "shakeRate", 9 }, { "tension", 12 } }, build (8, 1, "round", "titanium", 0.2) },
    { "fineStepsAt192k", 192000, 6, { { "sizzle", 0.9 }, { "hold", 30 } }, build (4, 2, "round", "aluminum", 0.7) },
};

class PlayingReference : public ::testing::TestWithParam<PlayingCase>
{
};

TEST_P (PlayingReference, theEngineAndTheModelAgreeOnEverySampleDrawAndMotion)
{
    const PlayingCase& c = GetParam();
    auto e = makeEngine (c.rate);
    e->configure (c.build);
    for (const auto& [name, value] : c.params)
        e->setParam (name, value);
    // The model is made after configure and the setParam calls, so its constructor takes the build
    // constants and, through takeCall, those parameters.
    auto model = std::make_unique<ReferenceEngine> (*e);

    RandomPlayer player (c.script);
    std::vector<float> l (1024), r (1024);
    long done = 0;
    int triggers = 0;
    // At 8000 Hz the rate term is 12000 samples, so the 72000-sample floor applies. At 192000 Hz
    // the rate term gives 288000.
    const long total = std::max (72000L, (long) (1.5 * c.rate)); // enough blocks for plenty of calls at low rates
    for (int block = 0; done < total; ++block)
    {
        // Each pass goes on with probability 0.4, so a block is preceded by a run of zero or more
        // gestures and calls.
        while (player.chance (0.4))
        {
            // A gesture is made on each side without takeCall, so the model's own trigger must
            // take the same random draws as the engine's. The next sameMotion compares the seed
            // with the model's generator state.
            if (player.chance (0.5))
            {
                // Gestures are played on both: the model queues and draws on its own.
                const auto s = player.randomTrigger();
                e->trigger (s.kind, s.vel, s.sharp);
                model->trigger (s.kind, s.vel, s.sharp);
                ++triggers;
                continue;
            }
            ASSERT_TRUE (sameMotion (*e, *model)) << c.name << ", before a call in block " << block;
            // configure is the call that changes version. A new build can change the disc count
            // and layout, so the model is rebuilt rather than updated.
            const int version = e->version;
            player.randomCall (*e);
            if (e->version != version)
                model = std::make_unique<ReferenceEngine> (*e); // a new build starts the model afresh
            else
                model->takeCall (*e);
        }
        const int n = player.randomBlock();
        e->process (l.data(), r.data(), n);
        // Samples are compared as exact floats, so any difference in order of operations or in
        // random draws fails here.
        for (int k = 0; k < n; ++k)
        {
            float wantL, wantR;
            model->sample (wantL, wantR);
            ASSERT_EQ (l[(size_t) k], wantL) << c.name << ": left sample " << done + k;
            ASSERT_EQ (r[(size_t) k], wantR) << c.name << ": right sample " << done + k;
        }
        ASSERT_TRUE (sameMotion (*e, *model)) << c.name << ", after block " << block << " (sample " << done + n << ")";
        done += n;
    }
    // These floors make sure the run struck discs and played gestures, rather than passing on long
    // silences.
    EXPECT_GT (e->hits, 50) << c.name << ": the playing should strike the discs often";
    EXPECT_GT (triggers, 30) << c.name << ": the playing should fire plenty of gestures";
}

// Names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P (Cases, PlayingReference, ::testing::ValuesIn (PLAYING_CASES),
                          [] (const auto& tc) { return std::string (tc.param.name); });
} // namespace
