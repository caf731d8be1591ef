// A saved page state nested far deeper than any page writes: it must neither crash the thread
// that restores it nor any later rebuild; its text is kept and it plays as an unreadable state.
#include "GatedProcessorTest.h"

#include "../../plugin/PageStateText.h"

#include <functional>
#include <string>

namespace
{
// Runs a job on a thread with a small stack, as a host's worker thread may have, and waits.
class SmallStackThread : public juce::Thread
{
public:
    explicit SmallStackThread (std::function<void()> jobToRun)
        : juce::Thread ("small stack", 512 * 1024), job (std::move (jobToRun)) {}

    void run() override { job(); }

    bool runToEnd()
    {
        startThread();
        return waitForThreadToExit (60000);
    }

private:
    std::function<void()> job;
};

std::string nested (char open, char close, int depth, const std::string& inside = "1")
{
    return std::string ((size_t) depth, open) + inside + std::string ((size_t) depth, close);
}
} // namespace

TEST_F (GatedProcessorTest, AHundredThousandNestedArraysAreKeptButPlayAsAnUnreadableState)
{
    test::restoreText (p(), R"({"cfg":{"slots":4},"params":{"room":0.5},"roomSize":2})");
    const auto deep = nested ('[', ']', 100000);

    SmallStackThread host ([&] { test::restore (p(), test::chunkOf (deep, 1)); });
    ASSERT_TRUE (host.runToEnd());

    EXPECT_EQ (test::savedText (p()), deep) << "the text is kept as the host gave it";
    EXPECT_TRUE (p().hasSnapshot);
    EXPECT_TRUE (p().currentCfg.isVoid()) << "parsed as nothing: the default build";
    EXPECT_EQ (p().roomSizeSeconds.load(), 2.0) << "an unreadable state leaves the room size";
    EXPECT_EQ (p().wetAmount.load(), 0.45f);
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        EXPECT_EQ (p().liveEngine->N, 16) << "the default build's 8 slots of 2";
    }

    // Every later rebuild parses the same text again.
    SmallStackThread device ([&] { p().prepareToPlay (44100.0, 256); });
    ASSERT_TRUE (device.runToEnd());
    EXPECT_EQ (p().engineRate.load(), 44100.0);
    EXPECT_EQ (test::chunkFrom (p()), test::chunkOf (deep, 1)) << "and saved again unchanged";
}

TEST_F (GatedProcessorTest, DeeplyNestedObjectsAreRefusedLikeArrays)
{
    const auto deep = nested ('{', '}', 50000, "") ; // not even valid JSON past the first brace
    const auto objects = [&] {
        std::string s;
        for (int i = 0; i < 50000; ++i)
            s += "{\"cfg\":";
        return s + "1" + std::string (50000, '}');
    }();

    for (const auto& text : { deep, objects })
    {
        SmallStackThread host ([&] { test::restoreText (p(), text); });
        ASSERT_TRUE (host.runToEnd());
        EXPECT_EQ (test::savedText (p()), text);
        EXPECT_TRUE (p().currentCfg.isVoid());
    }
}

TEST (PageStateText, NestingIsCountedOutsideQuotedStringsOnly)
{
    struct Case { std::string text; int limit; bool tooDeep; };
    const Case cases[] = {
        { "[[1]]", 2, false },
        { "[[[1]]]", 2, true },
        { "{\"a\":{\"b\":[1]}}", 3, false },
        { "{\"a\":{\"b\":[1]}}", 2, true },
        { "[\"[[[[[[\",1]", 1, false },            // brackets in a string
        { "['{{{{',1]", 1, false },                // in a single-quoted string, which JUCE reads too
        { "[\"\\\"[[[[\",1]", 1, false },          // an escaped quote does not end the string
        { "[\"\\\\\",[[1]]]", 2, true },           // an escaped backslash does
        { "[1],[2],[3]", 1, false },               // depth, not count
        { "]]]][[1]]", 2, false },                 // stray closers never go below zero
        { "[\"unterminated [[[[", 1, false },
        { "", 0, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vc::nestsDeeperThan (c.text, c.limit), c.tooDeep) << c.text << " with limit " << c.limit;
}

TEST (PageStateText, AStateAtTheLimitParsesAndOneLevelMoreDoesNot)
{
    const auto atLimit = "{\"cfg\":{\"slots\":4},\"x\":" + nested ('[', ']', vc::MAX_PAGE_STATE_DEPTH - 1) + "}";
    const auto beyond = "{\"cfg\":{\"slots\":4},\"x\":" + nested ('[', ']', vc::MAX_PAGE_STATE_DEPTH) + "}";

    const auto parsed = vc::parsePageState (atLimit);
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ ((int) parsed["cfg"]["slots"], 4);
    EXPECT_TRUE (vc::parsePageState (beyond).isVoid());
}
