// The room convolution on its own, in JUCE's configurations that keep it free of latency: the
// default uniform partitioning and non-uniform partitioning with a head of 256 to 8192 samples.
// 48 kHz, 128-sample blocks, the 1.4 s room of the default state. Reports the mean cost in
// percent of one core, the slowest block, and the slowest block position of the partitioning's
// cycle (the median of each position over the run, so a preempted block does not count).
#include "RoomImpulse.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
constexpr double RATE = 48000;
constexpr int BLOCK = 128;

void runConvolution (benchmark::State& state)
{
    const int head = (int) state.range (0);
    auto convolution = head == 0 ? std::make_unique<juce::dsp::Convolution>()
                                 : std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { head });
    convolution->prepare ({ RATE, (juce::uint32) BLOCK, 2 });
    convolution->loadImpulseResponse (vc::makeRoomImpulse (1.4, RATE), RATE, juce::dsp::Convolution::Stereo::yes,
                                      juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    juce::AudioBuffer<float> buffer (2, BLOCK);
    juce::Random noise (7);
    auto fill = [&] {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < BLOCK; ++k)
                buffer.setSample (c, k, noise.nextFloat() * 0.2f - 0.1f);
    };
    auto processBlock = [&] {
        juce::dsp::AudioBlock<float> block (buffer);
        convolution->process (juce::dsp::ProcessContextReplacing<float> (block));
    };
    // The impulse off the loader thread, then past the cross-fade.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (convolution->getCurrentIRSize() != (int) (1.4 * RATE) && std::chrono::steady_clock::now() < deadline)
    {
        fill();
        processBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    for (int i = 0; i < (int) RATE / BLOCK; ++i)
        processBlock();

    // The tail of a head of h samples is convolved once every h / 128 blocks.
    const int cycle = std::max (1, head / BLOCK);
    std::vector<std::vector<double>> byPosition ((size_t) cycle);
    double worst = 0, total = 0;
    long blocks = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        processBlock();
        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        worst = std::max (worst, us);
        total += us;
        byPosition[(size_t) (blocks++ % cycle)].push_back (us);
    }

    double worstPosition = 0;
    for (auto& times : byPosition)
    {
        if (times.empty())
            continue;
        std::nth_element (times.begin(), times.begin() + (long) times.size() / 2, times.end());
        worstPosition = std::max (worstPosition, times[times.size() / 2]);
    }
    state.counters["core%"] = total * 1e-6 / ((double) blocks * BLOCK / RATE) * 100;
    state.counters["worstBlockUs"] = worst;
    state.counters["slowestPositionUs"] = worstPosition;
}
} // namespace

BENCHMARK (runConvolution)->Name ("Convolution/head")->Arg (0)->Arg (256)->Arg (512)->Arg (1024)->Arg (2048)->Arg (4096)->Arg (8192)
    ->Unit (benchmark::kMicrosecond);
