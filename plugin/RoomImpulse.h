// The room reverb's impulse response: two channels of seeded noise under a decaying
// envelope, scaled the way a Web Audio convolver normalises its buffer.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace vc
{

// The drand48 recurrence (s = s * 25214903917 + 11 mod 2^64), read through bits 16 to 47
// as a double in [-1, 1). Every impulse starts it from the same seed.
struct RoomNoise
{
    uint64_t state = 24301;

    double next() noexcept
    {
        state = state * 25214903917ull + 11ull;
        const auto u = (uint32_t) (state >> 16);
        return u * 2.3283064365386963e-10 * 2.0 - 1.0;
    }
};

// The impulse for a room of roomSeconds (0.4..5 s) at sampleRate (Hz, positive):
// 2 channels of floor(roomSeconds * sampleRate) frames, the same samples on every call.
// Channel 1 continues channel 0's noise sequence. Allocates; never call it on the audio
// thread.
juce::AudioBuffer<float> makeRoomImpulse (double roomSeconds, double sampleRate);

// The single-precision gain makeRoomImpulse applies last, from the sum of the squared
// unscaled samples over both channels, the frame count per channel and the rate (Hz).
float roomImpulseScale (double sumOfSquares, int frames, double sampleRate);

} // namespace vc
