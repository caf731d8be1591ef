// The audio callback running while other threads do what the page and the host do: change
// the room (a new impulse each time), the wet level and the build, restore states, drain
// the echoes and take the meter. Run under ThreadSanitizer this checks the hand-overs.
#include "AudioTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

TEST (AudioConcurrencyTest, BlocksRunCleanWhileTheRoomTheBuildAndTheStateChangeOnOtherThreads)
{
    test::InstantProcessor p;
    p.prepareToPlay (48000.0, 256);
    const float ceiling = p.limiter.ceiling;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, bad { 0 };

    std::thread audio ([&]
    {
        int k = 0;
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            test::noteOn (midi, (k * 37) % 256, 60 + k % 12, 100);
            test::controller (midi, (k * 11) % 256, 1, k % 128);
            if (k % 16 == 15)
                test::noteOff (midi, 0, 67);
            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)) || std::abs (buffer.getSample (ch, i)) > ceiling)
                        ++bad;
            ++blocks;
            ++k;
        }
    });

    // The message thread: room sizes (each a new impulse), wet levels, echoes and meter.
    std::thread page ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            p.roomSizeSeconds = 0.4 + 0.1 * (i % 10);
            p.makeImpulse (p.engineRate.load());
            p.wetAmount = (float) (i % 10) / 10.0f;
            p.peakLevel.exchange (0.0f);
            {
                const juce::SpinLock::ScopedLockType lock (p.engineLock);
                p.paramEchoes.clear();
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The host: state restores with another build, and a second maker of impulses.
    std::thread host ([&]
    {
        const char* builds[] = { "{\"cfg\":{\"diameter\":12,\"slots\":10},\"params\":{\"room\":0.3},\"roomSize\":2}",
                                 "{\"cfg\":{\"diameter\":8,\"headed\":false},\"params\":{\"room\":0.1}}" };
        for (int i = 0; ! stop.load(); ++i)
        {
            test::restoreText (p, builds[i % 2]);
            p.makeImpulse (48000.0);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    while (std::chrono::steady_clock::now() < until || blocks.load() < 100)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    stop = true;

    audio.join();
    page.join();
    host.join();

    EXPECT_EQ (bad.load(), 0) << "samples not finite or above the ceiling";
    EXPECT_GE (blocks.load(), 100);
    ASSERT_TRUE (test::waitForIdle (p.pool));
}

} // namespace
