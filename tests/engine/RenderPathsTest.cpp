// The engine's render paths (plain loops, SSE2 pairs, AVX2 where the processor has it) must
// render the same bits: the same samples, draws and state, whichever path a build runs.
#include "RandomPlayer.h"

#include <string>

using namespace enginetest;

namespace
{
using Path = BrindolinEngine::RenderPath;

const char* pathName (Path p) { return p == Path::portable ? "portable" : p == Path::sse2 ? "sse2" : "avx2"; }

struct PathCase
{
    double rate;
    uint32_t script;
};

void PrintTo (const PathCase& c, std::ostream* os) { *os << c.rate << " Hz, script " << c.script; }

class RenderPaths : public ::testing::TestWithParam<PathCase> {};

// Random builds, playing and block sizes, rendered on every path this processor runs in lock
// step with the plain one.
TEST_P (RenderPaths, everyPathRendersThePlainPathsSamplesDrawsAndState)
{
    const auto [rate, script] = GetParam();
    std::vector<std::unique_ptr<BrindolinEngine>> engines;
    for (const Path p : { Path::portable, Path::sse2, Path::avx2 })
    {
        if (! BrindolinEngine::canRender (p))
            continue;
        engines.push_back (makeEngine (rate));
        engines.back()->setRenderPath (p);
        ASSERT_EQ (engines.back()->getRenderPath(), p);
    }
    if (engines.size() < 2)
        GTEST_SKIP() << "this build and processor run the plain path only";

    std::vector<BrindolinEngine*> all;
    for (auto& e : engines)
        all.push_back (e.get());
    RandomPlayer player (script);
    std::vector<std::vector<float>> left (all.size(), std::vector<float> (1024)), right = left;
    long rendered = 0;
    while (rendered < (long) (3 * rate))
    {
        // New builds in every other second only, so that the drum also plays past its warm-up.
        player.allowBuilds = (rendered / (long) rate) % 2 == 0;
        while (player.chance (0.6))
        {
            // One random call, made on every engine alike.
            RandomPlayer copy = player;
            for (auto* e : all)
            {
                player = copy;
                player.randomCall (*e);
            }
        }
        const int n = player.randomBlock();
        for (size_t k = 0; k < all.size(); ++k)
            all[k]->process (left[k].data(), right[k].data(), n);
        for (size_t k = 1; k < all.size(); ++k)
        {
            ASSERT_TRUE (std::equal (left[0].begin(), left[0].begin() + n, left[k].begin()))
                << pathName (all[k]->getRenderPath()) << ": left differs from the plain path at sample " << rendered;
            ASSERT_TRUE (std::equal (right[0].begin(), right[0].begin() + n, right[k].begin()))
                << pathName (all[k]->getRenderPath()) << ": right differs from the plain path at sample " << rendered;
        }
        rendered += n;
    }
    EXPECT_GT (all[0]->hits, 0) << "the script should strike the jingles";
    for (size_t k = 1; k < all.size(); ++k)
        EXPECT_TRUE (sameState (stateFingerprint (*all[0]), stateFingerprint (*all[k])))
            << pathName (all[k]->getRenderPath()) << " leaves another state than the plain path";
}

// 8 kHz steps every sample, 192 kHz every 32 (longer than a rendered stretch).
INSTANTIATE_TEST_SUITE_P (Rates, RenderPaths,
                          ::testing::Values (PathCase { 48000, 0x9a75u }, PathCase { 44100, 0x31337u },
                                             PathCase { 8000, 0xbeefu }, PathCase { 192000, 0xfaceu }),
                          [] (const auto& tc) { return std::to_string ((int) tc.param.rate) + "Hz"; });

TEST (RenderPaths, theFastestPathIsOneThisProcessorRunsAndNewEnginesStartOnIt)
{
    const Path fastest = BrindolinEngine::fastestRenderPath();
    EXPECT_TRUE (BrindolinEngine::canRender (fastest));
    EXPECT_TRUE (BrindolinEngine::canRender (Path::portable)) << "the plain path exists everywhere";
    EXPECT_EQ (makeEngine()->getRenderPath(), fastest);
}
} // namespace
