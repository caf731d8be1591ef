// A page snapshot and a host restore racing: the restore always wins, whichever thread the
// host restores on and whenever the old page's snapshot arrives.
#include "GatedProcessorTest.h"

#include <chrono>
#include <thread>

namespace
{
const juce::String restored = R"({"cfg":{"slots":4,"rows":2},"params":{"room":0.5},"roomSize":3})";
const juce::String oldPage = R"({"cfg":{"slots":12,"rows":1},"params":{"room":0.1},"roomSize":1})";

// Waits (at most 20 s) until the processor holds the given text.
bool waitForText (test::GatedProcessor& p, const juce::String& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (test::savedText (p) != text.toStdString())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

int discs (test::GatedProcessor& p)
{
    const juce::SpinLock::ScopedLockType lock (p.engineLock);
    return p.liveEngine->N;
}
} // namespace

TEST_F (GatedProcessorTest, ASnapshotArrivingWhileARestoreIsAppliedNeitherReplacesNorUndoesIt)
{
    const int servedFrom = p().copySavedState().restores;
    std::thread host;

    {
        // Holding the engine lock stops the restore between storing its text and applying it.
        const juce::SpinLock::ScopedLockType gateLock (p().engineLock);
        host = std::thread ([this] { test::restoreText (p(), restored.toStdString()); });
        ASSERT_TRUE (waitForText (p(), restored)) << "the restore stores its text first";

        EXPECT_FALSE (p().storeSnapshot (oldPage, servedFrom)) << "the old page's snapshot is refused";

        // Even a writer that ignores the guard cannot change what the restore applies.
        const juce::SpinLock::ScopedLockType stateGuard (p().stateLock);
        p().savedState = oldPage;
    }
    host.join();

    EXPECT_EQ (discs (p()), 16) << "the restored 4 double-row slots, not the old page's 12 single ones";
    EXPECT_EQ (p().roomSizeSeconds.load(), 3.0);
    EXPECT_EQ (p().wetAmount.load(), 0.45f);
    EXPECT_EQ (p().stateGeneration.load(), 2);
}

TEST_F (GatedProcessorTest, OnlyASnapshotOfAPageServedAfterTheLastRestoreIsStored)
{
    const auto before = p().copySavedState();
    EXPECT_FALSE (before.hasSnapshot);
    EXPECT_EQ (before.restores, 0);

    EXPECT_TRUE (p().storeSnapshot (oldPage, before.restores)) << "no restore since: stored";
    EXPECT_TRUE (p().copySavedState().hasSnapshot);

    test::restore (p(), test::chunkOf (restored.toStdString(), 0));
    const auto after = p().copySavedState();
    EXPECT_EQ (after.restores, 1);
    EXPECT_EQ (after.text, restored);
    EXPECT_FALSE (after.hasSnapshot);

    EXPECT_FALSE (p().storeSnapshot (oldPage, before.restores)) << "a late snapshot of the replaced page";
    EXPECT_EQ (p().copySavedState().text, restored);
    EXPECT_FALSE (p().copySavedState().hasSnapshot);

    const juce::String reloaded = R"({"cfg":{"slots":4,"rows":2},"params":{"room":0.6}})";
    EXPECT_TRUE (p().storeSnapshot (reloaded, after.restores)) << "the reloaded page's snapshot";
    EXPECT_EQ (test::chunkFrom (p()), test::chunkOf (reloaded.toStdString(), 1));
}

TEST_F (GatedProcessorTest, AChunkWithoutTheMagicIsNoRestore)
{
    const int servedFrom = p().copySavedState().restores;
    test::restore (p(), std::string ("VC2\0{}\0\1", 8));
    EXPECT_TRUE (p().storeSnapshot (oldPage, servedFrom));
}
