// Throughput of BrindolinEngine::process at 48 kHz in 128-sample blocks, reported as
// samples per second and as a real-time factor: on the fastest render path this processor
// runs, and again on the SSE2 path (the one every x86-64 processor and every compiler has).
#include "BrindolinEngine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double RATE = 48000;
constexpr int BLOCK = 128;

struct Scenario
{
    EngineConfig build;
    void (*setUp) (BrindolinEngine&);
    void (*everyBlock) (BrindolinEngine&, int block);
};

void runScenario (benchmark::State& state, const Scenario& scenario)
{
    auto engine = std::make_unique<BrindolinEngine> (RATE);
    if (state.range (0) != 0)
        engine->setRenderPath (BrindolinEngine::RenderPath::sse2);
    engine->configure (scenario.build);
    scenario.setUp (*engine);
    float left[BLOCK], right[BLOCK];
    int block = 0;
    // Past the warm-up, with the playing under way.
    for (; block < (int) RATE / BLOCK; ++block)
    {
        scenario.everyBlock (*engine, block);
        engine->process (left, right, BLOCK);
    }

    for (auto _ : state)
    {
        scenario.everyBlock (*engine, block++);
        engine->process (left, right, BLOCK);
        benchmark::DoNotOptimize (left[0]);
        benchmark::DoNotOptimize (right[0]);
    }

    const double samples = (double) state.iterations() * BLOCK;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["realtime"] = benchmark::Counter (samples / RATE, benchmark::Counter::kIsRate);
}

void DefaultIdle (benchmark::State& state)
{
    runScenario (state, { EngineConfig {}, [] (BrindolinEngine&) {}, [] (BrindolinEngine&, int) {} });
}

void DefaultRollWithShake (benchmark::State& state)
{
    runScenario (state, { EngineConfig {},
                          [] (BrindolinEngine& e) {
                              e.setParam ("shakeAmt", 30);
                              e.trigger ("roll", 0.8, 1);
                          },
                          [] (BrindolinEngine&, int) {} });
}

void LargestBuildShakenHard (benchmark::State& state)
{
    EngineConfig largest;
    largest.slots = 16;
    largest.rows = 2;
    runScenario (state, { largest,
                          [] (BrindolinEngine& e) {
                              e.setParam ("shakeAmt", 80);
                              e.setParam ("shakeRate", 12);
                              e.setParam ("sizzle", 1);
                              e.setParam ("couple", 1);
                              e.trigger ("roll", 1, 1);
                          },
                          [] (BrindolinEngine& e, int block) {
                              // A palm stroke every 0.32 s keeps the head ringing too.
                              if (block % 120 == 0)
                                  e.trigger ("palm", 1, 1);
                          } });
}
} // namespace

// Argument 0: the fastest path; 1: the SSE2 path.
BENCHMARK (DefaultIdle)->ArgName ("sse2")->Arg (0)->Arg (1);
BENCHMARK (DefaultRollWithShake)->ArgName ("sse2")->Arg (0)->Arg (1);
BENCHMARK (LargestBuildShakenHard)->ArgName ("sse2")->Arg (0)->Arg (1);
