// MIDI to the drum: notes to gestures with their sharpness, held rolls and chokes and their
// releases, pitch bend, the modulation wheel with its echoes, the sustain pedal, controllers
// 120 and 123, and malformed or unmapped messages.
#include "AudioTestSupport.h"

#include <cmath>

using test::EngineCall;

namespace
{

// Shared fixture for the MIDI tests: each test drives a RecordingProcessor with MIDI and then
// reads back the engine calls it recorded, the engine parameters and the held-note slots.
class MidiMappingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh processor per test, so roll, choke, bend, hold and the held slots all start at
        // their defaults.
        processor = std::make_unique<test::RecordingProcessor>();
        processor->prepareToPlay (48000.0, 512);
        // Calls recorded during prepareToPlay are dropped, so the empty and one-element checks on
        // triggers() and the other recorded calls count only what the test's own MIDI caused.
        test::forgetCalls (*processor);
    }

    // A block of no samples: its events act, nothing renders.
    void apply (juce::MidiBuffer& midi) { test::runBlock (*processor, 2, 0, midi); }

    // Reads the current value of the engine parameter at that index.
    double param (ParamIndex index) { return test::engineParam (*processor, index); }

    // The roll field of the live engine, read under engineLock like every other read of engine
    // state here: 1 while a roll plays, 0 once it ends.
    int rollFlag()
    {
        const juce::SpinLock::ScopedLockType lock (processor->engineLock);
        return processor->liveEngine->roll;
    }

    std::string slot (int note)
    {
        const juce::SpinLock::ScopedLockType lock (processor->engineLock);
        // The held-gesture name for one note number, indexed straight into heldNotes, so note must
        // be 0 to 127; an empty string means nothing is held there.
        return processor->heldNotes[(size_t) note];
    }

    std::vector<EngineCall> triggers() { return test::recorded (*processor, EngineCall::trigger); }

    std::unique_ptr<test::RecordingProcessor> processor;
};

// One note-on case: the raw status, note and velocity bytes, the gesture expected for the note's
// pitch class, and the expected sharpness.
struct NoteCase
{
    const char* label;
    int status;
    int note;
    int velocity;
    // Expected gesture name, compared with what() of the recorded trigger.
    const char* kind;
    // Expected value of 2^((5 - octave) / 2) with octave = note / 12. For example, note 13 is
    // octave 1, giving 2^2 = 4, and note 127 is octave 10, giving 2^-2.5.
    double sharp;
};
// gtest calls this overload to print a failing parameter as its label instead of its raw bytes.
void PrintTo (const NoteCase& c, std::ostream* os) { *os << c.label; }

// Notes 60 to 71 cover each pitch class in octave 5 at sharpness 1. The OctaveN rows check that
// pitch class is taken as note % 12, for example 89 % 12 = 5 gives knock and 127 % 12 = 7 gives
// roll. The last two rows use channels 16 and 7, whose note-ons map the same way as channel 1.
const NoteCase noteCases[] = {
    { "C4", 0x90, 60, 100, "flickL", 1.0 },
    { "Csharp4", 0x90, 61, 100, "push", 1.0 },
    { "D4", 0x90, 62, 100, "flickR", 1.0 },
    { "Dsharp4", 0x90, 63, 100, "pull", 1.0 },
    { "E4", 0x90, 64, 100, "alt", 1.0 },
    { "F4", 0x90, 65, 100, "knock", 1.0 },
    { "Fsharp4", 0x90, 66, 100, "palm", 1.0 },
    { "G4", 0x90, 67, 100, "roll", 1.0 },
    { "Gsharp4", 0x90, 68, 100, "slap", 1.0 },
    { "A4", 0x90, 69, 100, "choke", 1.0 },
    { "Asharp4", 0x90, 70, 100, "edge", 1.0 },
    { "B4", 0x90, 71, 100, "flick", 1.0 },
    { "Octave0", 0x90, 0, 127, "flickL", std::pow (2.0, 2.5) },
    { "Octave1", 0x90, 13, 1, "push", 4.0 },
    { "Octave2", 0x90, 26, 64, "flickR", std::pow (2.0, 1.5) },
    { "Octave3", 0x90, 39, 64, "pull", 2.0 },
    { "Octave4", 0x90, 59, 64, "flick", std::sqrt (2.0) },
    { "Octave6", 0x90, 72, 64, "flickL", 1.0 / std::sqrt (2.0) },
    { "Octave7", 0x90, 89, 64, "knock", 0.5 },
    { "Octave8", 0x90, 96, 64, "flickL", std::pow (2.0, -1.5) },
    { "Octave9", 0x90, 112, 64, "alt", 0.25 },
    { "Octave10", 0x90, 127, 64, "roll", std::pow (2.0, -2.5) },
    { "Channel16", 0x9f, 60, 90, "flickL", 1.0 },
    { "Channel7", 0x96, 70, 5, "edge", 1.0 },
};

class NoteOnTest : public MidiMappingTest, public ::testing::WithParamInterface<NoteCase>
{
};

TEST_P (NoteOnTest, ANoteOnFiresTheGestureOfItsPitchClassWithItsOctavesSharpness)
{
    const auto& c = GetParam();
    juce::MidiBuffer midi;
    test::addMessage (midi, 0, { c.status, c.note, c.velocity });
    apply (midi);

    const auto fired = triggers();
    ASSERT_EQ (fired.size(), 1u);
    EXPECT_EQ (fired[0].what(), std::string_view (c.kind));
    // Exact equality: the velocity is expected as velocity / 127 with no other scaling, for
    // example 100 / 127.
    EXPECT_EQ (fired[0].a, c.velocity / 127.0) << "velocity / 127";
    // The sharpness is the second trigger argument.
    EXPECT_DOUBLE_EQ (fired[0].b, c.sharp) << "2^((5 - octave) / 2)";

    const bool held = std::string_view (c.kind) == "roll" || std::string_view (c.kind) == "choke";
    EXPECT_EQ (slot (c.note), held ? c.kind : "") << "only rolls and chokes are held";
}

// The labels become test names, so each one must be unique and made only of letters, digits and
// underscores. That is why the rows say "Csharp4" and not "C#4".
INSTANTIATE_TEST_SUITE_P (Notes, NoteOnTest, ::testing::ValuesIn (noteCases),
                          [] (const ::testing::TestParamInfo<NoteCase>& i) { return std::string (i.param.label); });

TEST_F (MidiMappingTest, ANoteOnWithVelocityZeroReleasesLikeANoteOff)
{
    // The same buffer is reused across apply calls, which relies on runBlock leaving it empty, as
    // the zero-sample block test asserts.
    juce::MidiBuffer midi;
    test::noteOn (midi, 0, 67, 100);
    apply (midi);
    ASSERT_EQ (rollFlag(), 1);

    // Note 67 is G4, a roll. A note-on of velocity 0 on that held roll must act like its note-off.
    test::noteOn (midi, 0, 67, 0);
    apply (midi);

    EXPECT_EQ (rollFlag(), 0);
    EXPECT_EQ (slot (67), "");
    EXPECT_EQ (triggers().size(), 1u) << "velocity 0 fires nothing";
}

// Both G3 (55) and G4 (67) have pitch class 7, so both are held as rolls. The roll flag is one
// shared value, but each slot is emptied only by its own note.
TEST_F (MidiMappingTest, ReleasingOneOfTwoHeldRollsEndsTheRollButTheOtherSlotStaysUntilItsOwnNoteOff)
{
    juce::MidiBuffer midi;
    test::noteOn (midi, 0, 55, 100); // G3
    test::noteOn (midi, 0, 67, 100); // G4
    test::noteOff (midi, 0, 55);
    apply (midi);

    EXPECT_EQ (rollFlag(), 0) << "G3's note-off ends the roll although G4 is down";
    EXPECT_EQ (slot (55), "");
    EXPECT_EQ (slot (67), "roll");

    // A roll started by another note in between is ended by G4's note-off.
    test::noteOn (midi, 0, 79, 100); // G5
    apply (midi);
    ASSERT_EQ (rollFlag(), 1);

    test::noteOff (midi, 0, 67);
    apply (midi);
    EXPECT_EQ (rollFlag(), 0);
    EXPECT_EQ (slot (67), "");
    EXPECT_EQ (slot (79), "roll");
}

TEST_F (MidiMappingTest, AllSoundOffAndAllNotesOffEndRollAndChokeButLeaveTheHeldSlots)
{
    // Controller 120 and controller 123 are each run through the same cycle. The note-offs at the
    // end of each pass empty both slots, so the second pass starts with nothing held.
    for (const int number : { 120, 123 })
    {
        juce::MidiBuffer midi;
        test::noteOn (midi, 0, 67, 100);
        test::noteOn (midi, 0, 69, 100);
        apply (midi);
        ASSERT_EQ (rollFlag(), 1);
        // Note 69 (A4) is a choke and sets P_CHOKE to 1.
        ASSERT_EQ (param (P_CHOKE), 1.0);

        test::controller (midi, 0, number, 0);
        apply (midi);
        EXPECT_EQ (rollFlag(), 0) << "controller " << number;
        EXPECT_EQ (param (P_CHOKE), 0.0) << "controller " << number;
        EXPECT_EQ (slot (67), "roll") << "controller " << number;
        EXPECT_EQ (slot (69), "choke") << "controller " << number;

        test::noteOff (midi, 0, 67);
        test::noteOff (midi, 0, 69);
        apply (midi);
        EXPECT_EQ (slot (67), "") << "the note-off still empties the slot";
        EXPECT_EQ (slot (69), "");
    }
}

TEST_F (MidiMappingTest, TheNoteOffOfAHeldChokeLiftsItWhileTheSustainPedalIsStillDown)
{
    juce::MidiBuffer midi;
    // Controller 64 is the sustain pedal. A value of 127 fires one choke trigger with both
    // arguments at 1.0.
    test::controller (midi, 0, 64, 127);
    apply (midi);
    EXPECT_EQ (param (P_CHOKE), 1.0) << "pedal down chokes";

    auto fired = triggers();
    ASSERT_EQ (fired.size(), 1u);
    EXPECT_EQ (fired[0].what(), "choke");
    EXPECT_EQ (fired[0].a, 1.0);
    EXPECT_EQ (fired[0].b, 1.0);

    // The choke note-on and its note-off land in the same block, and the note-off lifts P_CHOKE to
    // 0 even though the pedal is still down.
    test::noteOn (midi, 0, 69, 100);
    test::noteOff (midi, 0, 69);
    apply (midi);
    EXPECT_EQ (param (P_CHOKE), 0.0) << "the last event wins";

    // Every pedal message acts anew.
    test::controller (midi, 0, 64, 64);
    apply (midi);
    EXPECT_EQ (param (P_CHOKE), 1.0);
    // The threshold lies between 63 and 64: 64 counts as down and chokes, 63 counts as up and
    // lifts.
    test::controller (midi, 0, 64, 63);
    apply (midi);
    EXPECT_EQ (param (P_CHOKE), 0.0) << "below 64 releases";
    EXPECT_EQ (slot (69), "");
}

TEST_F (MidiMappingTest, SixtySixModWheelMessagesQueueSixtyFourEchoesTheLastCarryingTheNewestValue)
{
    juce::MidiBuffer midi;
    // Mod wheel values 0 to 65, each at its own sample offset. All of them are applied even though
    // the block has no samples.
    for (int v = 0; v < 66; ++v)
        test::controller (midi, v, 1, v);

    ASSERT_TRUE (processor->paramEchoes.empty());
    apply (midi);

    // Only the newest value lands in P_HOLD: 65 / 127 * 90 degrees.
    EXPECT_EQ (param (P_HOLD), 65 / 127.0 * 90.0) << "value / 127 * 90 degrees";

    const juce::SpinLock::ScopedLockType lock (processor->engineLock);
    ASSERT_EQ (processor->paramEchoes.size(), 64u) << "the room reserved is never exceeded";
    EXPECT_GE (processor->paramEchoes.capacity(), 64u);
    for (int v = 0; v < 64; ++v)
    {
        // Of the 66 messages, the first 63 keep their own values in echoes 0 to 62. The last echo
        // slot carries value 65, the newest.
        const int sent = v < 63 ? v : 65; // the 64th and 65th are replaced by the newest
        EXPECT_EQ (processor->paramEchoes[(size_t) v].name, "hold");
        EXPECT_EQ (processor->paramEchoes[(size_t) v].value, sent / 127.0 * 90.0) << v;
    }
}

TEST_F (MidiMappingTest, PitchBendSpansTwoSemitonesEitherWay)
{
    // The 14-bit value is msb * 128 + lsb, and the bend is (value - 8192) / 8192 * 2 semitones.
    // For example, lsb 1 with msb 32 gives 4097, which is -4095 / 8192 * 2, about -1.0.
    const struct { int lsb, msb; double bend; } cases[] = {
        { 0, 0, -2.0 },
        { 0, 64, 0.0 },
        { 127, 127, 2.0 * 8191.0 / 8192.0 },
        { 1, 32, (32 * 128 + 1 - 8192) / 8192.0 * 2.0 },
    };

    for (const auto& c : cases)
    {
        juce::MidiBuffer midi;
        // The status 0xe3 is pitch bend on channel 4. The processor persists across the cases, so
        // each case overwrites the bend left by the one before.
        test::addMessage (midi, 0, { 0xe3, c.lsb, c.msb });
        apply (midi);
        EXPECT_EQ (param (P_BEND), c.bend) << "lsb " << c.lsb << " msb " << c.msb;
    }
}

TEST_F (MidiMappingTest, MalformedMessagesWithDataBytesOf128OrMoreAreIgnored)
{
    juce::MidiBuffer midi;
    test::addMessage (midi, 0, { 0x90, 200, 100 });   // note number past the 128 slots
    test::addMessage (midi, 0, { 0x90, 255, 255 });
    test::addMessage (midi, 0, { 0x90, 67, 128 });    // velocity with the top bit set
    test::addMessage (midi, 0, { 0x80, 255, 0 });
    test::addMessage (midi, 0, { 0xb0, 1, 200 });
    test::addMessage (midi, 0, { 0xb0, 193, 0 });     // controller 120 + 73 would alias
    test::addMessage (midi, 0, { 0xb0, 248, 127 });   // controller 64 + 184 likewise
    test::addMessage (midi, 0, { 0xe0, 0, 200 });
    // A note-on with only two bytes is ignored, just like the data bytes of 128 or more above.
    test::addMessage (midi, 0, { 0x90, 60 });         // cut short
    apply (midi);

    EXPECT_TRUE (triggers().empty());
    // Besides firing nothing, none of these messages may set a parameter or release a gesture.
    EXPECT_TRUE (test::recorded (*processor, EngineCall::setParam).empty());
    EXPECT_TRUE (test::recorded (*processor, EngineCall::release).empty());
    EXPECT_EQ (rollFlag(), 0);
    EXPECT_EQ (param (P_BEND), 0.0);
    EXPECT_EQ (param (P_HOLD), 0.0);
}

TEST_F (MidiMappingTest, UnmappedMessagesChangeNothing)
{
    juce::MidiBuffer midi;
    test::addMessage (midi, 0, { 0xa0, 60, 100 });    // polyphonic pressure
    test::addMessage (midi, 0, { 0xc0, 5 });          // program change
    test::addMessage (midi, 0, { 0xd0, 90 });         // channel pressure
    test::addMessage (midi, 0, { 0xb0, 7, 100 });     // volume
    // Controller 121 is listed here as unmapped, unlike 120 and 123.
    test::addMessage (midi, 0, { 0xb0, 121, 0 });     // reset all controllers
    test::addMessage (midi, 0, { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 });
    test::addMessage (midi, 0, { 0xf8 });
    test::addMessage (midi, 0, { 0xff, 0x2f, 0x00 });
    // A note-off for a note with no held slot records no release.
    test::noteOff (midi, 0, 60);                      // nothing was held
    apply (midi);

    EXPECT_TRUE (triggers().empty());
    EXPECT_TRUE (test::recorded (*processor, EngineCall::setParam).empty());
    EXPECT_TRUE (test::recorded (*processor, EngineCall::release).empty());
}

TEST_F (MidiMappingTest, ABlockOfNoSamplesAppliesItsEventsRendersNothingAndEmptiesTheMidiBuffer)
{
    juce::MidiBuffer midi;
    test::noteOn (midi, 5, 60, 100);
    // An event at offset 700 in a block of 0 samples is still applied. A mod wheel value of 127
    // gives a hold of 127 / 127 * 90 = 90.
    test::controller (midi, 700, 1, 127);
    apply (midi);

    EXPECT_EQ (triggers().size(), 1u);
    EXPECT_EQ (param (P_HOLD), 90.0);
    EXPECT_TRUE (test::recorded (*processor, EngineCall::process).empty());
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (MidiMappingTest, ABufferWithoutChannelsStillAppliesItsEvents)
{
    juce::MidiBuffer midi;
    test::noteOn (midi, 3, 67, 100);
    // A buffer with 0 channels and 1024 samples still applies its events.
    test::runBlock (*processor, 0, 1024, midi);

    EXPECT_EQ (rollFlag(), 1);
    // The room buffer keeps the 512 samples it got from prepareToPlay.
    EXPECT_EQ (processor->roomBuffer.getNumSamples(), 512) << "no room buffer growth for nothing";
    EXPECT_TRUE (test::recorded (*processor, EngineCall::process).empty()) << "nothing to render into";
    EXPECT_TRUE (midi.isEmpty());
}

} // namespace

namespace
{
// One standalone message case: the raw bytes, whether the call should report that it acted, and
// the expected setParams bitmask, one bit per parameter index.
struct EffectCase { const char* label; std::vector<int> bytes; bool acted; std::uint32_t setParams; };
void PrintTo (const EffectCase& c, std::ostream* os) { *os << c.label; }
class MidiEffectTest : public ::testing::TestWithParam<EffectCase> {};
} // namespace

// What a message did is told to the processor, which keeps, for the page's next start, which
// parameters MIDI set and whether the drum ever took anything from MIDI: a fresh drum, after
// the messages before it in the case (the last bytes are the message asked about).
TEST_P (MidiEffectTest, AMessageTellsWhetherItActedAndWhichParametersItSet)
{
    auto engine = test::defaultEngine (48000.0);
    // One slot for each of the 128 note numbers, as the processor keeps.
    std::array<std::string, 128> held;
    std::vector<vc::ParamEcho> echoes;
    echoes.reserve (64);
    std::vector<uint8_t> data (GetParam().bytes.begin(), GetParam().bytes.end());
    // Every 3 bytes before the last message are applied as earlier messages against the same
    // engine, held slots and echoes. The remainder, 2 or 3 bytes, is the message whose effect is
    // checked, so every earlier message must be exactly 3 bytes long.
    for (; data.size() > 3; data.erase (data.begin(), data.begin() + 3))
        vc::applyMidiMessage (data.data(), 3, *engine, BrindolinGlue::MIDI_PC, held, echoes);
    const auto effect = vc::applyMidiMessage (data.data(), (int) data.size(), *engine, BrindolinGlue::MIDI_PC, held, echoes);
    EXPECT_EQ (effect.acted, GetParam().acted);
    EXPECT_EQ (effect.setParams, GetParam().setParams);
}

// The bitmask and acted are independent. ModWheelAtItsValue and PitchBendCentred still set their
// parameter bit but report no action, because the value is unchanged. The pedal and controllers
// 120 and 123 never set a bit. AllNotesOffEndingARoll reports no action even though it ends a
// roll.
INSTANTIATE_TEST_SUITE_P (Messages, MidiEffectTest, ::testing::Values (
    EffectCase { "NoteOn", { 0x90, 62, 100 }, true, 0 },
    EffectCase { "NoteOffOfNoHeldGesture", { 0x80, 62, 0 }, false, 0 },
    EffectCase { "NoteOffOfAHeldRoll", { 0x90, 67, 100, 0x80, 67, 0 }, true, 0 },
    EffectCase { "NoteOnOfVelocity0OfAHeldChoke", { 0x90, 69, 100, 0x90, 69, 0 }, true, 0 },
    EffectCase { "ModWheel", { 0xb3, 1, 64 }, true, 1u << P_HOLD },
    EffectCase { "ModWheelAtItsValue", { 0xb3, 1, 0 }, false, 1u << P_HOLD },
    EffectCase { "PitchBend", { 0xe0, 0, 96 }, true, 1u << P_BEND },
    EffectCase { "PitchBendCentred", { 0xe0, 0, 64 }, false, 1u << P_BEND },
    EffectCase { "PitchBendCentredFromABend", { 0xe0, 0, 96, 0xe0, 0, 64 }, true, 1u << P_BEND },
    EffectCase { "SustainPedal", { 0xb0, 64, 127 }, true, 0 },
    EffectCase { "SustainPedalUpWithNoChoke", { 0xb0, 64, 0 }, false, 0 },
    EffectCase { "SustainPedalUp", { 0xb0, 64, 127, 0xb0, 64, 0 }, true, 0 },
    EffectCase { "AllSoundOff", { 0xb0, 120, 0 }, false, 0 },
    EffectCase { "AllNotesOff", { 0xb0, 123, 0 }, false, 0 },
    EffectCase { "AllNotesOffEndingARoll", { 0x90, 67, 100, 0xb0, 123, 0 }, false, 0 },
    EffectCase { "ResetAllControllers", { 0xb0, 121, 0 }, false, 0 },
    EffectCase { "Volume", { 0xb0, 7, 100 }, false, 0 },
    EffectCase { "ProgramChange", { 0xc0, 5 }, false, 0 },
    EffectCase { "Truncated", { 0x90, 62 }, false, 0 },
    EffectCase { "DataByteTooLarge", { 0xb0, 1, 200 }, false, 0 }),
    [] (const ::testing::TestParamInfo<EffectCase>& param) { return std::string (param.param.label); });
