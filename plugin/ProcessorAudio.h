// Playback preparation, the audio callback and the room impulse's way into the convolution:
// MIDI walked in order with the engine rendered up to each event, then the room reverb,
// the wet mix, the output trim, the look-ahead limiter and the meter.
#pragma once

#include "MidiMapping.h"
#include "RoomImpulse.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vc
{

template <typename Glue>
void Processor<Glue>::makeImpulse (double sampleRate)
{
    // Counted from before the room size is read until the impulse is left (or its making
    // failed), so a non-real-time block knows that one is on its way.
    ++impulsesBeingMade;
    const juce::ScopeGuard madeOrFailed { [this] { --impulsesBeingMade; offlineNews.signal(); } };

    // One maker at a time, from the reading of the room size to the hand-over, so the
    // impulse left last is the one made from the newest size.
    const std::lock_guard<std::mutex> makers (roomImpulse.makers);

    roomImpulse.post (makeRoomImpulse (roomSizeSeconds.load(), sampleRate), sampleRate);
}

template <typename Glue>
void Processor<Glue>::loadWaitingImpulse()
{
    // Wait-free and without heap calls (JUCE 8.0.6): loadImpulseResponse moves the buffer
    // into a command held in place (a FixedSizeFunction) and pushes it onto the loader's
    // preallocated 1000-entry queue; the loader thread builds the new engine and frees the
    // buffer. Only with that queue full would JUCE keep the command pending and let the next
    // load replace it, freeing the older impulse here; one load per block at most, against a
    // loader that drains every 10 ms, keeps it from filling.
    const bool loaded = roomImpulse.take ([this] (juce::AudioBuffer<float>&& impulse, double rateHz)
    {
        convolution.loadImpulseResponse (std::move (impulse), rateHz,
                                         juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);
    });

    impulseLoading = impulseLoading || loaded;
}

template <typename Glue>
float Processor<Glue>::wetTarget() const
{
    // A level that is not a finite number would turn the smoother, and with it every sample
    // from then on, into NaN.
    const float wet = wetAmount.load();
    return std::isfinite (wet) ? wet : 0.0f;
}

template <typename Glue>
void Processor<Glue>::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // No host should send a rate that is no positive number, but an engine, an impulse or a
    // limiter built for one would hang or render NaN: the processor stays silent instead,
    // with its engine and state as they were, until a usable rate comes.
    rateIsPlayable = std::isfinite (sampleRate) && sampleRate > 0.0;

    if (! rateIsPlayable)
        return;

    if (! juce::exactlyEqual (sampleRate, engineRate.load()))
        createEngine (sampleRate);

    const int block = std::max (1, maximumExpectedSamplesPerBlock);

    convolutionSpec = { sampleRate, (juce::uint32) block, 2 };
    convolution.prepare (convolutionSpec);

    // No block runs now, so this thread may stand in for the audio thread and load it.
    makeImpulse (sampleRate);
    loadWaitingImpulse();

    roomBuffer.setSize (2, block);

    // Playback starts at the wet level, without a ramp.
    const float wet = wetTarget();
    wetSmoother.reset (sampleRate, 0.03);
    wetSmoother.setCurrentAndTargetValue (wet);

    limiter.prepare (sampleRate);
    setLatencySamples (limiter.lookahead);

    // Made here, so the first echo the audio thread queues allocates nothing.
    holdEchoName();
}

template <typename Glue>
void Processor<Glue>::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    if (! rateIsPlayable)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    // Grows only for a block longer than prepared (or before any prepare), keeping the
    // storage when it is large enough.
    if (channels > 0 && (roomBuffer.getNumSamples() < n || roomBuffer.getNumChannels() < 2))
        roomBuffer.setSize (2, std::max (n, roomBuffer.getNumSamples()), false, false, true);

    // No channel to render into (no accepted layout gives this): the events still act and
    // the drum's time stands still.
    float* const left = channels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* const right = channels > 1 ? buffer.getWritePointer (1)
                                      : channels == 1 ? roomBuffer.getWritePointer (1) : nullptr;

    // In non-real-time mode the block waits, unlocked, until the build it is to play has its
    // calibration; the last look and the rendering are one hold of the lock, so a build that
    // comes in between is waited for as well. A real-time block renders at its first look.
    OfflineWait wait;
    OfflineWait* const offline = isNonRealtime() ? &wait : nullptr;

    for (;;)
    {
        {
            const juce::SpinLock::ScopedLockType lock (engineLock);

            if (offline == nullptr || ! awaitsCalibration (wait))
            {
                renderEngine (left, right, n, midi);
                break;
            }
        }

        wait.await (offlineNews);
    }

    midi.clear();

    if (left == nullptr)
        return;

    if (channels == 1)
        for (int i = 0; i < n; ++i)
            left[i] = (left[i] + right[i]) * 0.5f;

    processOutput (left, channels > 1 ? right : nullptr, n, offline);

    for (int ch = 2; ch < channels; ++ch)
        buffer.clear (ch, 0, n);
}

template <typename Glue>
void Processor<Glue>::renderEngine (float* left, float* right, int n, juce::MidiBuffer& midi)
{
    auto& engine = *liveEngine;
    int done = 0;

    // Each stretch between events is rendered before the event at its end acts; events
    // beyond the block act after its last sample, events before it ahead of its first.
    for (const auto event : midi)
    {
        const int p = juce::jlimit (0, n, event.samplePosition);

        if (p > done && left != nullptr)
        {
            engine.process (left + done, right + done, p - done);
            done = p;
        }

        const auto effect = applyMidiMessage (event.data, event.numBytes, engine, Glue::MIDI_PC, heldNotes, paramEchoes);
        playedFromMidi = playedFromMidi || effect.acted;
        midiSetParams |= effect.setParams;
    }

    if (n > done && left != nullptr)
        engine.process (left + done, right + done, n - done);
}

template <typename Glue>
void Processor<Glue>::processOutput (float* left, float* right, int n, OfflineWait* offline)
{
    // An impulse that makeImpulse left since the last block joins the convolution here; the
    // convolution then cross-fades to it once its loader has built it, or, in non-real-time
    // mode, takes it up at once.
    if (offline != nullptr)
        putImpulseInNow (*offline);
    else
        loadWaitingImpulse();

    wetSmoother.setTargetValue (wetTarget());

    if (n <= 0)
        return;

    float* const room0 = roomBuffer.getWritePointer (0);
    float* const room1 = roomBuffer.getWritePointer (1);

    std::copy (left, left + n, room0);
    std::copy (right != nullptr ? right : left, (right != nullptr ? right : left) + n, room1);

    {
        // JUCE's convolution works only on blocks up to the size it was prepared for (its
        // buffers are sized once), so a longer block from the host goes through in pieces.
        // Before any prepare it is inactive and leaves the copy as it is.
        float* const rooms[] = { room0, room1 };
        const juce::dsp::AudioBlock<float> whole (rooms, 2, (size_t) n);
        const int piece = convolutionSpec.maximumBlockSize > 0 ? (int) convolutionSpec.maximumBlockSize : n;

        for (int start = 0; start < n; start += piece)
        {
            auto part = whole.getSubBlock ((size_t) start, (size_t) std::min (piece, n - start));
            convolution.process (juce::dsp::ProcessContextReplacing<float> (part));
        }
    }

    // -0.3 dB on the sum of dry and wet.
    constexpr float trim = 0.96605086f;

    for (int i = 0; i < n; ++i)
    {
        const float w = wetSmoother.getNextValue();
        left[i] = (room0[i] * w + left[i]) * trim;

        if (right != nullptr)
            right[i] = (room1[i] * w + right[i]) * trim;
    }

    limiter.process (left, right, n);

    // One load and one store: the editor's exchange may land in between, and then the next
    // level it sends repeats this one.
    float peak = peakLevel.load();

    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (left[i]));

    if (right != nullptr)
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (right[i]));

    peakLevel.store (peak);
}

} // namespace vc
