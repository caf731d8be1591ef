// How long the editor's timer holds the engine lock per tick (the audio thread spins on it
// meanwhile), for the default build and for the largest (16 double-row slots): the median and
// the worst of many ticks, with the engine playing between ticks. The whole tick, with the
// batch built after the lock is released, is timed beside it.
#include "BrindolinGlue.h"
#include "Processor.h"
#include "PageBatches.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
using Instrument = vc::Processor<BrindolinGlue>;
using Clock = std::chrono::steady_clock;

double micros (Clock::duration d) { return std::chrono::duration<double, std::micro> (d).count(); }

void report (benchmark::State& state, std::vector<double>& held, std::vector<double>& whole)
{
    std::sort (held.begin(), held.end());
    std::sort (whole.begin(), whole.end());
    state.counters["lock_median_us"] = held[held.size() / 2];
    state.counters["lock_p999_us"] = held[held.size() * 999 / 1000];
    state.counters["lock_worst_us"] = held.back();
    state.counters["tick_median_us"] = whole[whole.size() / 2];
    state.counters["tick_worst_us"] = whole.back();
}

void timerTick (benchmark::State& state, const char* build)
{
    Instrument p;
    p.prepareToPlay (48000.0, 128);
    vc::PageSession session;
    vc::EngineView view;
    vc::onPageMessage (p, session, juce::JSON::parse (juce::String ("{\"type\":\"engine\",\"m\":{\"type\":\"config\",\"cfg\":") + build + "}}"));
    vc::onPageMessage (p, session, juce::JSON::parse ("{\"type\":\"hello\"}"));
    // The page's start sends its parameters after its hello; echoes go out from then on.
    vc::onPageMessage (p, session, juce::JSON::parse ("{\"type\":\"engine\",\"m\":{\"type\":\"params\",\"values\":{}}}"));
    session.seenStateGeneration = p.stateGeneration.load();

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    for (int b = 0; b < 200; ++b) // past the warm-up
        p.processBlock (buffer, midi);

    std::vector<double> held, whole;
    held.reserve (1 << 20);
    whole.reserve (1 << 20);
    int n = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        if (n++ % 16 == 0)
        {
            const juce::SpinLock::ScopedLockType lock (p.engineLock);
            p.liveEngine->trigger ("alt", 1.0, 1.0);
            p.paramEchoes.push_back ({ "hold", 45.0 });
        }
        for (int b = 0; b < 4; ++b)
            p.processBlock (buffer, midi);
        state.ResumeTiming();

        // The locked part alone, then what the timer does with it.
        const auto start = Clock::now();
        vc::copyEngineView (p, session, view);
        const auto copied = Clock::now();
        juce::Array<juce::var> list;
        vc::appendEngineItems (view, list);
        benchmark::DoNotOptimize (list.size());
        const auto built = Clock::now();

        held.push_back (micros (copied - start));
        whole.push_back (micros (built - start));

        if (n % 64 == 0)
            session.sentLayoutVersion = -1; // a layout now and then, as after a hello
    }

    report (state, held, whole);
}
} // namespace

BENCHMARK_CAPTURE (timerTick, defaultBuild, "{}")->Iterations (20000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (timerTick, sixteenDoubleRowSlots, "{\"slots\":16,\"rows\":2}")->Iterations (20000)->Unit (benchmark::kMicrosecond);
