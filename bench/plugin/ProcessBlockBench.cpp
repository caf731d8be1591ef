// The processor's audio callback at 48 kHz in 128-sample blocks (engine, room convolution,
// wet mix and limiter), reported as CPU time per second of audio in percent of one core.
#include "BrindolinGlue.h"
#include "Processor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
constexpr double RATE = 48000;
constexpr int BLOCK = 128;

// The instrument as shipped, its calibration measured once before timing starts.
using Instrument = vc::Processor<BrindolinGlue>;

void waitUntilSettled (Instrument& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The calibration off the pool, the room impulse in the convolution (its loader thread,
    // then a 50 ms cross-fade), and a second of audio past the engine's warm-up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while ((p.pool.getNumJobs() > 0 || p.convolution.getCurrentIRSize() != (int) (1.4 * RATE))
           && std::chrono::steady_clock::now() < deadline)
    {
        p.processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    for (int i = 0; i < (int) RATE / BLOCK; ++i)
        p.processBlock (buffer, midi);
}

void runCallback (benchmark::State& state, bool roll)
{
    auto p = std::make_unique<Instrument>();
    p->prepareToPlay (RATE, BLOCK);

    juce::AudioBuffer<float> buffer (2, BLOCK);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    waitUntilSettled (*p, buffer, midi);

    if (roll)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0); // G4: a held roll
        p->processBlock (buffer, midi);
    }

    double worst = 0, total = 0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        worst = std::max (worst, us);
        total += us;
    }

    // The audio thread's time over the audio's own time, in percent of one core.
    const double audioSeconds = (double) state.iterations() * BLOCK / RATE;
    state.counters["core%"] = total * 1e-6 / audioSeconds * 100;
    // The slowest single block, against the block's own 2667 us.
    state.counters["worstBlockUs"] = worst;
}

void BM_ProcessBlockIdle (benchmark::State& state) { runCallback (state, false); }
void BM_ProcessBlockRoll (benchmark::State& state) { runCallback (state, true); }

} // namespace

BENCHMARK (BM_ProcessBlockIdle)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlockRoll)->Unit (benchmark::kMicrosecond);
