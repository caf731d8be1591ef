// Determinism: one history of calls always renders the same samples, bit for bit, and
// leaves the random sequence in the same place; how a render is cut into blocks never matters.
#include "RandomPlayer.h"

using namespace enginetest;

namespace
{
// Each scripted call is handed both engines at once, so the two see the same history, and the
// blocks they render are compared sample for sample as they go. The first block that differs is
// the one reported.
TEST (Determinism, twoEnginesGivenTheSameCallsRenderTheSameSamplesAndEndWithTheSameSeed)
{
    auto a = makeEngine();
    auto b = makeEngine();
    // The engines must start equal, so any later difference comes from the calls or the rendering
    // and not from construction.
    ASSERT_TRUE (sameState (stateFingerprint (*a), stateFingerprint (*b))) << "two new engines should start alike";

    RandomPlayer player (0x5eed1234u);
    std::vector<float> la (1024), ra (1024), lb (1024), rb (1024);
    int rendered = 0, calls = 0;
    // The loop runs until at least 192000 samples are rendered. The block counter only labels
    // failure messages.
    for (int block = 0; rendered < 4 * 48000; ++block)
    {
        // Calls repeat for as long as chance keeps returning true, so a block may be preceded by
        // no call or by several in a row.
        while (player.chance (0.6))
        {
            player.randomCall ({ a.get(), b.get() });
            ++calls;
        }
        // The buffers hold 1024 samples, so every size returned by randomBlock must stay within
        // that.
        const int n = player.randomBlock();
        a->process (la.data(), ra.data(), n);
        b->process (lb.data(), rb.data(), n);
        // Only the first n samples are compared. std::equal uses float ==, so any differing value
        // fails, although 0.0 and -0.0 compare equal.
        ASSERT_TRUE (std::equal (la.begin(), la.begin() + n, lb.begin())) << "left differs in block " << block;
        ASSERT_TRUE (std::equal (ra.begin(), ra.begin() + n, rb.begin())) << "right differs in block " << block;
        rendered += n;
    }
    // These checks rule out a trivial pass: with few calls or no strikes, both engines could agree
    // just by staying quiet.
    EXPECT_GT (calls, 100) << "the script should make plenty of calls";
    EXPECT_GT (a->hits, 0) << "the script should strike the jingles";
    EXPECT_EQ (a->seed, b->seed) << "both engines should have drawn the same numbers";
    EXPECT_TRUE (sameState (stateFingerprint (*a), stateFingerprint (*b)));
}

// Both engines get the same parameters, warm-up and triggers. One renders 24000 samples in a
// single call and the other in random-sized pieces, so only the block cutting differs between
// them.
TEST (Determinism, cuttingARenderIntoBlocksChangesNoSample)
{
    auto whole = makeEngine();
    auto cut = makeEngine();
    for (auto* e : { whole.get(), cut.get() })
    {
        e->setParam ("shakeAmt", 30);
        e->setParam ("sizzle", 1);
        renderPastWarmup (*e);
        e->trigger ("roll", 0.8, 1);
        e->trigger ("palm", 1, 1);
        e->trigger ("flick", 1, 0.5);
    }

    const int total = 24000;
    const Stereo a = render (*whole, total, total);
    Stereo b;
    // This player, seeded with 77, only supplies block lengths. No call is made through it.
    RandomPlayer blocks (77);
    for (int done = 0; done < total;)
    {
        // The last block is clipped to what remains, so both renders are exactly 24000 samples
        // long.
        const int n = std::min (blocks.randomBlock(), total - done);
        const Stereo part = render (*cut, n, n);
        b.left.insert (b.left.end(), part.left.begin(), part.left.end());
        b.right.insert (b.right.end(), part.right.begin(), part.right.end());
        done += n;
    }
    // firstDifference returns -1 when no sample of the two stereo renders differs.
    EXPECT_EQ (firstDifference (a, b), -1) << "one call and many calls should render the same samples";
    EXPECT_GT (peakOf (a), 0) << "the render should not be silent";
    EXPECT_TRUE (sameState (stateFingerprint (*whole), stateFingerprint (*cut)));
}

// The same check is repeated at rates whose step sizes differ from the default. At most one call
// comes before each of the 300 blocks, and the seeds must still agree at the end.
TEST (Determinism, atEveryRateTheSameCallsRenderTheSameSamples)
{
    for (const double rate : { 44100.0, 96000.0, 8000.0 })
    {
        auto a = makeEngine (rate);
        auto b = makeEngine (rate);
        RandomPlayer player (99);
        for (int block = 0; block < 300; ++block)
        {
            if (player.chance (0.3))
                player.randomCall ({ a.get(), b.get() });
            const int n = player.randomBlock();
            const Stereo x = render (*a, n, n);
            const Stereo y = render (*b, n, n);
            ASSERT_EQ (firstDifference (x, y), -1) << "block " << block << " at " << rate << " Hz";
        }
        EXPECT_EQ (a->seed, b->seed) << rate << " Hz";
    }
}
} // namespace
