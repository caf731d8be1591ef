// Playback preparation and the audio callback, in their simplest working form: the
// engine is rebuilt when the rate changes and rendered straight to the output. MIDI, the
// room reverb, the output trim, the limiter and the meter join here.
#pragma once

#include <algorithm>

namespace vc
{

template <typename Glue>
void Processor<Glue>::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate that is not a number never equals anything, so it rebuilds too.
    if (! juce::exactlyEqual (sampleRate, engineRate.load()))
        createEngine (sampleRate);

    // Two channels: the room signal, and in a mono block the engine's right-channel scratch.
    roomBuffer.setSize (2, std::max (1, maximumExpectedSamplesPerBlock));
}

template <typename Glue>
void Processor<Glue>::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    if (channels > 0)
    {
        // Grows only for a block longer than prepared, reusing storage where it can.
        if (roomBuffer.getNumChannels() < 2 || roomBuffer.getNumSamples() < n)
            roomBuffer.setSize (2, std::max (n, roomBuffer.getNumSamples()), false, false, true);

        float* left = buffer.getWritePointer (0);
        float* right = channels > 1 ? buffer.getWritePointer (1) : roomBuffer.getWritePointer (1);

        {
            const juce::SpinLock::ScopedLockType lock (engineLock);

            if (n > 0)
                liveEngine->process (left, right, n);
        }

        if (channels == 1)
            for (int i = 0; i < n; ++i)
                left[i] = (left[i] + right[i]) * 0.5f;

        for (int ch = 2; ch < channels; ++ch)
            buffer.clear (ch, 0, n);
    }

    midi.clear();
}

} // namespace vc
