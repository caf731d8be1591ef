// Random MIDI streams (any status, data bytes past 127, system and system-exclusive bytes,
// positions outside the block) in random block sizes and channel counts: every output
// sample is finite and within the limiter's ceiling.
#include "AudioTestSupport.h"

#include <random>

namespace
{

// One random message: a status from 0x80 to 0xff with random data, sometimes a
// system-exclusive run, sometimes a well-formed note or controller so the drum plays.
void addRandomMessage (juce::MidiBuffer& midi, std::mt19937& random, int n)
{
    std::uniform_int_distribution<int> byte (0, 255), data (0, 127), position (-64, n + 64), kind (0, 9);
    uint8_t bytes[40] {};
    int size = 3;

    switch (kind (random))
    {
        case 0:
        case 1:
            bytes[0] = (uint8_t) (0x90 | (byte (random) & 15));
            bytes[1] = (uint8_t) data (random);
            bytes[2] = (uint8_t) data (random);
            break;
        case 2:
            bytes[0] = (uint8_t) (0x80 | (byte (random) & 15));
            bytes[1] = (uint8_t) data (random);
            bytes[2] = (uint8_t) data (random);
            break;
        case 3:
        {
            static const int numbers[] = { 1, 64, 120, 123, 7, 121 };
            bytes[0] = 0xb0;
            bytes[1] = (uint8_t) numbers[(size_t) data (random) % 6];
            bytes[2] = (uint8_t) data (random);
            break;
        }
        case 4:
            bytes[0] = 0xf0;
            size = 2 + data (random) % 30;
            for (int i = 1; i < size - 1; ++i)
                bytes[i] = (uint8_t) byte (random);
            bytes[size - 1] = 0xf7;
            break;
        default:
            // Anything: data bytes with the top bit set included.
            bytes[0] = (uint8_t) (0x80 + byte (random) % 128);
            size = 1 + byte (random) % 3;
            for (int i = 1; i < size; ++i)
                bytes[i] = (uint8_t) byte (random);
            break;
    }

    midi.addEvent (bytes, size, position (random));
}

TEST (AudioFuzzTest, RandomMidiInRandomBlocksGivesFiniteOutputWithinTheCeiling)
{
    test::InstantProcessor p;
    std::mt19937 random (20261215);
    std::uniform_int_distribution<int> blockSize (0, 2048), events (0, 24), layout (0, 2), dice (0, 99);

    p.prepareToPlay (48000.0, 512);
    const float ceiling = p.limiter.ceiling;
    int audible = 0;

    for (int block = 0; block < 500; ++block)
    {
        // Now and then the page moves the wet level or the room, or the host prepares again.
        const int roll = dice (random);
        if (roll < 3)
            p.wetAmount = (float) dice (random) / 100.0f;
        else if (roll < 5)
        {
            p.roomSizeSeconds = 0.4 + 4.6 * dice (random) / 99.0;
            p.makeImpulse (p.engineRate.load());
        }
        else if (roll == 5)
            p.prepareToPlay (48000.0, blockSize (random));

        const int n = blockSize (random);
        const int pick = layout (random);
        const int channels = pick == 0 ? 1 : pick == 1 ? 2 : 4;

        juce::MidiBuffer midi;
        for (int e = events (random); e > 0; --e)
            addRandomMessage (midi, random, n);

        const auto out = test::runBlock (p, channels, n, midi);
        ASSERT_TRUE (midi.isEmpty());

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float v = out.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (v)) << "block " << block << " channel " << ch << " sample " << i;
                ASSERT_LE (std::abs (v), ceiling) << "block " << block << " channel " << ch << " sample " << i;
                if (ch >= 2)
                {
                    ASSERT_EQ (v, 0.0f);
                }
            }

        audible += out.getNumChannels() > 0 && out.getNumSamples() > 0 && out.getMagnitude (0, 0, n) > 0.0f ? 1 : 0;
        ASSERT_TRUE (std::isfinite (p.peakLevel.load()));
        ASSERT_LE (p.peakLevel.load(), ceiling);
    }

    EXPECT_GT (audible, 100) << "the drum was played, not just fed noise";
    ASSERT_TRUE (test::waitForIdle (p.pool));
}

} // namespace
