// Heap use on the audio thread: processBlock, played hard with MIDI, must neither allocate nor
// free once it is warm.
#include "AllocationCounter.h"
#include "../plugin/AudioTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using Count = test::HeapCount;

TEST (ProcessBlockAllocationTest, TheCounterSeesAllocationsAndFrees)
{
    long allocated = 0, freed = 0;
    {
        Count count;
        auto* v = new std::vector<int> (100);
        delete v;
        allocated = count.allocated();
        freed = count.freed();
    }
    EXPECT_EQ (allocated, 2);
    EXPECT_EQ (freed, 2);

#if BRINDOLIN_COUNTS_MALLOC
    {
        Count count;
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.setSize (2, 4096);
        allocated = count.allocated();
    }
    EXPECT_GE (allocated, 2) << "JUCE's HeapBlock goes through malloc";
#endif

    juce::SpinLock lock;
    {
        Count count (&lock);
        delete new std::vector<int> (100);
        {
            const juce::SpinLock::ScopedLockType held (lock);
            delete new std::vector<int> (100);
        }
        allocated = count.allocated();
        freed = count.underLock();
    }
    EXPECT_EQ (allocated, 4);
    EXPECT_EQ (freed, 4) << "the allocations and frees made while the watched lock was held";
}

// A performance: rolls, hits, chokes, the pedal, bends, the wheel (its echoes queued, then
// drained as the editor would, outside the count), all-sound-off and a long sysex.
void fillBlock (juce::MidiBuffer& midi, int block)
{
    static const int notes[] = { 67, 70, 60, 68, 65, 69, 55, 62 };
    const int note = notes[block % 8];
    test::noteOn (midi, (block * 29) % 128, note, 40 + block % 80);
    if (block % 3 == 0)
        test::noteOff (midi, (block * 13) % 128, notes[(block + 5) % 8]);
    test::controller (midi, (block * 7) % 128, 1, block % 128);
    test::controller (midi, 64, 1, (block + 64) % 128);
    test::addMessage (midi, (block * 3) % 128, { 0xe0, block % 128, (block / 2) % 128 });
    if (block % 10 == 0)
        test::controller (midi, 20, 64, block % 20 == 0 ? 127 : 0);
    if (block % 97 == 0)
        test::controller (midi, 100, 120, 0);
    if (block % 50 == 0)
        test::addMessage (midi, 5, { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf7 });
    test::noteOn (midi, 300, 60, 100); // beyond the block
}

class ProcessBlockAllocationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.prepareToPlay (48000.0, 128);
        midi.ensureSize (4096);
    }

    // One block of 128 samples, its MIDI filled and its echoes drained outside the count;
    // returns the heap calls processBlock made.
    long playBlock (int block, juce::AudioBuffer<float>& buffer)
    {
        fillBlock (midi, block);
        long calls = 0;
        {
            Count count;
            p.processBlock (buffer, midi);
            calls = count.allocated() + count.freed();
        }
        if (block % 5 == 4)
        {
            const juce::SpinLock::ScopedLockType lock (p.engineLock);
            p.paramEchoes.clear();
        }
        return calls;
    }

    test::InstantProcessor p;
    juce::MidiBuffer midi;
};

TEST_F (ProcessBlockAllocationFixture, ProcessBlockNeitherAllocatesNorFreesOnceWarm)
{
    juce::AudioBuffer<float> buffer (2, 128);
    int block = 0;

    // The first block, then until the convolution runs on the room impulse alone (its
    // loader builds it, then a 50 ms cross-fade).
    playBlock (block++, buffer);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (p.convolution.getCurrentIRSize() != 67200 && std::chrono::steady_clock::now() < deadline)
    {
        playBlock (block++, buffer);
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
    ASSERT_EQ (p.convolution.getCurrentIRSize(), 67200);
    for (int i = 0; i < 40; ++i)
        playBlock (block++, buffer);

    long calls = 0;
    for (int i = 0; i < 3000; ++i)
        calls += playBlock (block++, buffer);

    EXPECT_EQ (calls, 0) << "heap calls in 3000 blocks of playing";
}

TEST_F (ProcessBlockAllocationFixture, TakingUpANewRoomImpulseAllocatesNothingOnTheAudioThread)
{
    juce::AudioBuffer<float> buffer (2, 128);
    int block = 0;
    playBlock (block++, buffer);

    // Room changes from the message thread while every block after the first is counted:
    // the hand-over, the convolution's switch to each new impulse and its cross-fade.
    std::atomic<bool> stop { false };
    std::thread page ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            p.roomSizeSeconds = 0.4 + 0.2 * (i % 5);
            p.makeImpulse (48000.0);
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
    });

    long calls = 0;
    int switches = 0, size = p.convolution.getCurrentIRSize();
    for (int i = 0; i < 3000; ++i)
    {
        calls += playBlock (block++, buffer);
        if (p.convolution.getCurrentIRSize() != size)
        {
            size = p.convolution.getCurrentIRSize();
            ++switches;
        }
        if (i % 4 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    stop = true;
    page.join();

    EXPECT_GT (switches, 2) << "the convolution took up new impulses while counted";
    EXPECT_EQ (calls, 0) << "heap calls on the audio thread";
}

} // namespace
