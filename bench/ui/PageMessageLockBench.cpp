// How long the page's engine messages keep the audio thread waiting on the engine lock: a
// stand-in audio thread takes the lock every 50 us and records its longest wait while the
// message thread handles one kind of message over and over. An ordinary "params" (the page's
// start), a trigger, and messages no page sends but any may: a "params" of 100,000 entries
// with long names and a "param" whose name is 50 MB.
#include "BrindolinGlue.h"
#include "Processor.h"
#include "PageMessages.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace
{
using Instrument = vc::Processor<BrindolinGlue>;
using Clock = std::chrono::steady_clock;

std::string params (int extra)
{
    std::string values = R"("strokeForce": 120, "hold": 30, "sizzle": 0.6, "pan": 0, "master": 1)";
    for (int i = 0; i < extra; ++i)
        values += ", \"a name no engine parameter has, long enough to leave short strings " + std::to_string (i) + "\": 1";
    return R"({"type": "engine", "m": {"type": "params", "values": {)" + values + "}}}";
}

std::string longNamedParam()
{
    return R"({"type": "engine", "m": {"type": "param", "name": ")" + std::string (50 << 20, 'n') + R"(", "value": 1}})";
}

void pageMessage (benchmark::State& state, const std::string& json)
{
    Instrument p;
    p.prepareToPlay (48000.0, 128);
    vc::PageSession session;
    const auto message = juce::JSON::parse (juce::String (json));

    // The calibrations that making and preparing started, done first.
    while (p.pool.getNumJobs() > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::atomic<bool> stop { false };
    std::atomic<double> worstWait { 0.0 };
    std::thread audio ([&]
    {
        while (! stop)
        {
            const auto start = Clock::now();
            {
                const juce::SpinLock::ScopedLockType lock (p.engineLock);
            }
            const double waited = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
            if (waited > worstWait.load())
                worstWait = waited;
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    for (auto _ : state)
        vc::onPageMessage (p, session, message);

    stop = true;
    audio.join();
    state.counters["audio_wait_worst_us"] = worstWait.load();
}
} // namespace

BENCHMARK_CAPTURE (pageMessage, pageStartParams, params (0))->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (pageMessage, trigger, std::string (R"({"type": "engine", "m": {"type": "trigger", "kind": "alt", "vel": 0.8}})"))
    ->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (pageMessage, params100kLongNames, params (100000))->Iterations (10)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (pageMessage, param50MBName, longNamedParam())->Iterations (10)->Unit (benchmark::kMillisecond);
