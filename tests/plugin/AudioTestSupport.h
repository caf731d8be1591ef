// Shared pieces of the audio-callback tests: an engine that records what the processor asks
// of it (and then does it), processors built on it or on the real engine with an instant
// calibration, MIDI builders and a block runner.
#pragma once

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace test
{

// One call the processor made on the engine.
struct EngineCall
{
    enum Kind { trigger, release, setParam, process } kind;
    char name[16] {}; // gesture kind or parameter name
    double a = 0;     // velocity, or the parameter's value
    double b = 0;     // sharpness
    int n = 0;        // samples rendered

    std::string_view what() const { return name; }
};

// The real engine with a record of the calls that reach it. The processor calls it through
// its own type, so these hide the engine's own functions and then forward to them.
class RecordingEngine : public BrindolinEngine
{
public:
    explicit RecordingEngine (double sampleRate) : BrindolinEngine (sampleRate) { calls.reserve (8192); }

    void setParam (std::string_view name, double value)
    {
        record (EngineCall::setParam, name, value, 0, 0);
        BrindolinEngine::setParam (name, value);
    }

    void trigger (std::string_view kind, double vel, double sharp)
    {
        record (EngineCall::trigger, kind, vel, sharp, 0);
        BrindolinEngine::trigger (kind, vel, sharp);
    }

    void release (std::string_view kind)
    {
        record (EngineCall::release, kind, 0, 0, 0);
        BrindolinEngine::release (kind);
    }

    void process (float* outL, float* outR, int n)
    {
        record (EngineCall::process, {}, 0, 0, n);
        BrindolinEngine::process (outL, outR, n);
    }

    // The calls of one kind, in order, leaving out calib (the calibration's, not MIDI's).
    std::vector<EngineCall> callsOf (EngineCall::Kind kind) const
    {
        std::vector<EngineCall> found;
        for (const auto& call : calls)
            if (call.kind == kind && call.what() != "calib")
                found.push_back (call);
        return found;
    }

    std::vector<EngineCall> calls;

private:
    void record (EngineCall::Kind kind, std::string_view name, double a, double b, int n)
    {
        EngineCall call { kind };
        if (! name.empty())
            std::memcpy (call.name, name.data(), std::min (name.size(), sizeof (call.name) - 1));
        call.a = a;
        call.b = b;
        call.n = n;
        calls.push_back (call);
    }
};

// Calibrations that finish at once with a gain of 1, which leaves calib at its default.
struct RecordingGlue : BrindolinGlue
{
    using Engine = RecordingEngine;
    static double measureCalibration (const Config&, double) { return 1.0; }
};

using RecordingProcessor = vc::Processor<RecordingGlue>;

// Appends one message of the given bytes at a sample position.
inline void addMessage (juce::MidiBuffer& midi, int position, std::initializer_list<int> bytes)
{
    uint8_t data[16] {};
    int size = 0;
    for (const int b : bytes)
        data[size++] = (uint8_t) b;
    midi.addEvent (data, size, position);
}

inline void noteOn (juce::MidiBuffer& midi, int position, int note, int velocity) { addMessage (midi, position, { 0x90, note, velocity }); }
inline void noteOff (juce::MidiBuffer& midi, int position, int note) { addMessage (midi, position, { 0x80, note, 64 }); }
inline void controller (juce::MidiBuffer& midi, int position, int number, int value) { addMessage (midi, position, { 0xb0, number, value }); }

// Runs one block of the given shape through the processor and returns it.
template <typename P>
juce::AudioBuffer<float> runBlock (P& p, int channels, int samples, juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    p.processBlock (buffer, midi);
    return buffer;
}

template <typename P>
juce::AudioBuffer<float> runBlock (P& p, int channels, int samples)
{
    juce::MidiBuffer none;
    return runBlock (p, channels, samples, none);
}

// The calls recorded so far, read under the engine lock.
inline std::vector<EngineCall> recorded (RecordingProcessor& p, EngineCall::Kind kind)
{
    const juce::SpinLock::ScopedLockType lock (p.engineLock);
    return p.liveEngine->callsOf (kind);
}

inline void forgetCalls (RecordingProcessor& p)
{
    const juce::SpinLock::ScopedLockType lock (p.engineLock);
    p.liveEngine->calls.clear();
}

// The engine of a fresh processor, made the way createEngine makes it from DEFAULT_STATE.
inline std::unique_ptr<BrindolinEngine> defaultEngine (double rateHz)
{
    auto engine = std::make_unique<BrindolinEngine> (rateHz);
    const auto state = juce::JSON::parse (BrindolinGlue::DEFAULT_STATE);
    engine->configure (BrindolinGlue::configFromVar (state["cfg"]));
    return engine;
}

// Samples of silence the engine gives after a build (its warm-up) at 48 kHz, rounded up.
constexpr int WARM_UP_48K = 12288;

} // namespace test
