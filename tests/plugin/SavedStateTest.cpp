// The state chunk the host keeps, and how a restored page state reaches the engine.
#include "GatedProcessorTest.h"

#include <array>

using test::chunkFrom;
using test::chunkOf;
using test::restore;
using test::restoreText;

namespace
{
// Copies the engine's whole parameter array while holding engineLock, so a test compares one
// consistent set rather than values read one by one.
std::array<double, NUM_PARAMS> allParams (test::GatedProcessor& p)
{
    const juce::SpinLock::ScopedLockType lock (p.engineLock);
    return p.liveEngine->params;
}
} // namespace

// The length 195 breaks down as the 4-byte magic, the 189-byte default state text, its zero
// terminator at index 193 and the flag byte at index 194.
TEST_F (GatedProcessorTest, AFreshChunkIsTheMagicTheDefaultStateAndAClearFlag)
{
    // Nothing has been restored or snapshotted yet, so the chunk must be built from the default
    // state with the flag clear.
    const auto chunk = chunkFrom (p());
    ASSERT_EQ (chunk.size(), 195u);
    EXPECT_EQ (chunk, chunkOf (test::defaultState(), 0));
    EXPECT_EQ (chunk.substr (0, 4), std::string ("VC1\0", 4));
    EXPECT_EQ (chunk[193], '\0');
    EXPECT_EQ (chunk[194], '\0');
}

TEST_F (GatedProcessorTest, AChunkAfterASnapshotCarriesTheSnapshotAndFlagOne)
{
    // The text and flag are written straight into the processor under stateLock, with no restore,
    // so the chunk shows exactly what savedState and hasSnapshot hold.
    const std::string snapshot = R"({"cfg":{"diameter":8},"params":{"room":0.3},"name":"Caf\u00e9"})";
    {
        const juce::SpinLock::ScopedLockType lock (p().stateLock);
        p().savedState = juce::String::fromUTF8 (snapshot.c_str());
        p().hasSnapshot = true;
    }

    EXPECT_EQ (chunkFrom (p()), chunkOf (snapshot, 1));
}

TEST_F (GatedProcessorTest, TheChunkReplacesWhatTheHostsBlockHeld)
{
    // The 4096 bytes are pre-filled with 0x5a. Afterwards the block is exactly 195 bytes of chunk,
    // which shows the block is resized and overwritten rather than appended to.
    juce::MemoryBlock block (4096, true);
    block.fillWith (0x5a);
    p().getStateInformation (block);
    EXPECT_EQ (block.getSize(), 195u);
    EXPECT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()), chunkOf (test::defaultState(), 0));
}

TEST_F (GatedProcessorTest, ARoundTripRestoresTheSameTextAndFlag)
{
    // The room value of 0.5 is played at 0.5 × 0.9 = 0.45, which the check on wetAmount below
    // expects.
    const std::string text = R"({"cfg":{"diameter":13,"jingle":"steel"},"params":{"room":0.5,"sizzle":0.1},"roomSize":2.5})";
    restore (p(), chunkOf (text, 1));
    const auto written = chunkFrom (p());

    test::gate().openAll();
    // The second processor starts at state generation 1, and its one restore raises that to the 2
    // checked below.
    test::GatedProcessor other;
    restore (other, written);

    // The text, the flag and the rewritten chunk all match the first processor's, so a written
    // chunk is a fixed point of restore followed by write.
    EXPECT_EQ (test::savedText (other), text);
    EXPECT_TRUE (other.hasSnapshot);
    EXPECT_EQ (other.stateGeneration.load(), 2);
    EXPECT_EQ (chunkFrom (other), written);
    EXPECT_EQ (other.roomSizeSeconds.load(), 2.5);
    EXPECT_EQ (other.wetAmount.load(), 0.45f);
    EXPECT_EQ (other.liveEngine->cfg.jingle, "steel");
}

TEST_F (GatedProcessorTest, ARestoreAppliesTheStateStartsACalibrationAndRaisesTheGeneration)
{
    // The job the constructor started is held at the gate, so the restore below arrives while that
    // calibration is still in progress.
    ASSERT_TRUE (test::gate().waitEntered (1)); // the constructor's job is measuring
    // restoreText clears hasSnapshot, as checked below, and raises both generations from 1 to 2.
    // The one restore therefore also started exactly one new calibration.
    restoreText (p(), R"({"cfg":{"diameter":12,"slots":4},"params":{"tension":2}})");

    EXPECT_EQ (p().stateGeneration.load(), 2);
    EXPECT_EQ (p().calibrationGeneration.load(), 2);
    EXPECT_EQ (p().liveEngine->cfg.diameter, 12.0);
    EXPECT_EQ (p().liveEngine->nSlots, 4);
    EXPECT_EQ (test::engineParam (p(), P_TENSION), 2.0);
    EXPECT_EQ ((double) p().currentCfg["slots"], 4.0);
    EXPECT_FALSE (p().hasSnapshot);

    // Releasing the first job lets it finish against the old build. The check then waits for the
    // second job and requires it to have been given the restored diameter of 12.
    test::gate().release (1); // the constructor's job, now stale
    ASSERT_TRUE (test::gate().waitEntered (2));
    EXPECT_EQ (test::gate().buildAt (1).diameter, 12.0) << "the calibration measures the restored build";
}

// Chunks that must change nothing at all.
struct ChunkCase
{
    // Shown as the case's label by PrintTo.
    const char* name;
    // The chunk handed to setStateInformation; it may contain zero bytes, so it is built with an
    // explicit length.
    std::string bytes;
};

// Makes gtest print only the case name, not the raw bytes, which may include zeros and would be
// unreadable.
void PrintTo (const ChunkCase& c, std::ostream* os) { *os << c.name; }

class IgnoredChunkTest : public GatedProcessorTest, public ::testing::WithParamInterface<ChunkCase>
{
};

TEST_P (IgnoredChunkTest, AChunkWithoutTheExactMagicChangesNothing)
{
    // A non-default state is set first, so any part of a wrongly accepted chunk would show up as a
    // change.
    restoreText (p(), R"({"cfg":{"diameter":12},"params":{"room":0.5,"sizzle":0.1},"roomSize":2})");
    const auto before = chunkFrom (p());
    // The engine pointer, its version and all parameter values are taken before the restore. They
    // show that the engine was neither replaced, reconfigured nor retuned.
    const auto* engine = p().liveEngine.get();
    const auto version = engine->version;
    const auto params = allParams (p());

    restore (p(), GetParam().bytes);

    EXPECT_EQ (chunkFrom (p()), before) << GetParam().name;
    // This stays at 2, which is 1 from construction plus the setup restore, so an ignored chunk
    // does not count as a restore.
    EXPECT_EQ (p().stateGeneration.load(), 2);
    EXPECT_EQ (p().calibrationGeneration.load(), 2) << "no calibration starts";
    EXPECT_EQ (p().liveEngine.get(), engine);
    EXPECT_EQ (p().liveEngine->version, version) << "the engine is not reconfigured";
    EXPECT_EQ (allParams (p()), params);
    EXPECT_EQ (p().wetAmount.load(), 0.45f);
    EXPECT_EQ (p().roomSizeSeconds.load(), 2.0);
}

// Each case differs from a zero-terminated "VC1" as its first field. Note that "VC1" with no zero
// byte at all is accepted, as a later test shows.
INSTANTIATE_TEST_SUITE_P (BadMagic, IgnoredChunkTest, ::testing::Values (
    ChunkCase { "empty", std::string() },
    ChunkCase { "another magic", std::string ("VC2\0{}\0\1", 8) },
    ChunkCase { "lower case", std::string ("vc1\0{}\0\1", 8) },
    ChunkCase { "mixed case", std::string ("Vc1\0{}\0\1", 8) },
    ChunkCase { "a character before", std::string ("XVC1\0{}\0\1", 9) },
    ChunkCase { "a character after", std::string ("VC1x\0{}\0\1", 9) },
    ChunkCase { "a space after", std::string ("VC1 \0{}\0\1", 9) },
    ChunkCase { "two letters", std::string ("VC", 2) },
    ChunkCase { "a zero byte first", std::string ("\0VC1\0{}\0\1", 9) },
    ChunkCase { "raw JSON", std::string (R"({"cfg":{}})") }));

TEST_F (GatedProcessorTest, NoDataOrANegativeSizeChangesNothing)
{
    // A null pointer with a positive size, and valid data with a negative size, are both dropped
    // before anything is read. The generation therefore stays at 1 and the chunk stays the
    // default.
    p().setStateInformation (nullptr, 10);
    const std::string chunk = chunkOf ("{}", 1);
    p().setStateInformation (chunk.data(), -5);
    EXPECT_EQ (p().stateGeneration.load(), 1);
    EXPECT_EQ (chunkFrom (p()), chunkOf (test::defaultState(), 0));
}

TEST_F (GatedProcessorTest, TheMagicAloneRestoresAnEmptyStateAndKeepsTheSound)
{
    restoreText (p(), R"({"cfg":{"diameter":12},"params":{"room":0.5,"sizzle":0.1},"roomSize":2})");
    const auto version = p().liveEngine->version;

    // With only the magic, the text is empty and the flag is missing, so the state holds no cfg,
    // params or roomSize.
    restore (p(), std::string ("VC1\0", 4));

    EXPECT_EQ (test::savedText (p()), "");
    EXPECT_FALSE (p().hasSnapshot);
    // The missing cfg still applies the default build, with diameter 10 and a void currentCfg. Wet
    // level, room size and sizzle have no value in the empty text, so they keep the setup's
    // values.
    EXPECT_EQ (p().liveEngine->version, version + 1) << "the default build is applied";
    EXPECT_EQ (p().liveEngine->cfg.diameter, 10.0);
    EXPECT_TRUE (p().currentCfg.isVoid());
    EXPECT_EQ (p().wetAmount.load(), 0.45f);
    EXPECT_EQ (p().roomSizeSeconds.load(), 2.0);
    EXPECT_EQ (test::engineParam (p(), P_SIZZLE), 0.1);
    // Both generations are 3: 1 from construction, plus the setup restore and this one, each of
    // which starts a calibration.
    EXPECT_EQ (p().calibrationGeneration.load(), 3);
    EXPECT_EQ (p().stateGeneration.load(), 3);
    EXPECT_EQ (chunkFrom (p()), chunkOf ("", 0));
}

TEST_F (GatedProcessorTest, TheMagicWithoutItsZeroByteStillCounts)
{
    // With no zero byte, the magic is read up to the end of the data, still equals "VC1", and is
    // accepted with empty text.
    restore (p(), std::string ("VC1", 3));
    EXPECT_EQ (test::savedText (p()), "");
    EXPECT_EQ (p().stateGeneration.load(), 2);
}

TEST_F (GatedProcessorTest, AChunkEndingInsideTheTextKeepsWhatThereIsAndAClearFlag)
{
    // The 17 bytes are the 4-byte magic followed by 13 bytes of text with no terminator or flag.
    // The text is kept as it is, but it does not parse, so roomSize falls back to the default of
    // 1.4 rather than 3.
    restore (p(), std::string ("VC1\0{\"roomSize\":3", 17));
    EXPECT_EQ (test::savedText (p()), "{\"roomSize\":3");
    EXPECT_FALSE (p().hasSnapshot);
    EXPECT_EQ (p().roomSizeSeconds.load(), 1.4) << "invalid JSON applies nothing but the default build";
}

TEST_F (GatedProcessorTest, AChunkEndingBeforeTheFlagReadsTheFlagAsClear)
{
    // The 7 bytes are the magic, "{}" and its terminator. The missing flag byte is read as clear.
    restore (p(), std::string ("VC1\0{}\0", 7));
    EXPECT_EQ (test::savedText (p()), "{}");
    EXPECT_FALSE (p().hasSnapshot);
}

TEST_F (GatedProcessorTest, AnyNonZeroFlagByteRestoresTrueAndIsRewrittenAsOne)
{
    // Flag bytes 2 and 0xff both restore as true and are written back as 1; only 0 reads as false.
    restore (p(), chunkOf ("{}", 2));
    EXPECT_TRUE (p().hasSnapshot);
    EXPECT_EQ (chunkFrom (p()), chunkOf ("{}", 1));

    restore (p(), chunkOf ("{}", 0xff));
    EXPECT_TRUE (p().hasSnapshot);

    restore (p(), chunkOf ("{}", 0));
    EXPECT_FALSE (p().hasSnapshot);
}

TEST_F (GatedProcessorTest, ATextThatIsNotUtf8IsStoredSoTheNextChunkKeepsItsLayout)
{
    // A lone lead byte, an overlong zero and a stray continuation byte.
    for (const auto& text : { std::string ("{}\xe0"), std::string ("ab\xc0\x80" "cd"), std::string ("\x80\xff{}") })
    {
        // Whatever the stored text becomes, the written chunk must keep the magic, exactly one
        // zero byte after it at size − 2, and the flag 1 last.
        restore (p(), chunkOf (text, 1));
        const auto written = chunkFrom (p());
        ASSERT_GE (written.size(), 6u);
        EXPECT_EQ (written.substr (0, 4), std::string ("VC1\0", 4));
        EXPECT_EQ (written[written.size() - 2], '\0') << "the text keeps its terminator";
        EXPECT_EQ (written.back(), '\1') << "the flag stays the flag";
        EXPECT_EQ (written.find ('\0', 4), written.size() - 2) << "no zero byte inside the text";

        // Restoring the written chunk must give the same chunk again, even if the first write
        // changed the invalid bytes.
        restore (p(), written);
        EXPECT_EQ (chunkFrom (p()), written) << "a written chunk restores to itself";
        EXPECT_TRUE (p().hasSnapshot);
    }
}

TEST_F (GatedProcessorTest, AUtf8TextIsKeptByteForByte)
{
    // Every byte of the multi-byte sequences must come back unchanged in both the saved text and
    // the next chunk.
    const std::string text = "{\"name\":\"Caf\xc3\xa9 \xe2\x99\xa9 \xf0\x9f\xa5\x81\"}";
    restore (p(), chunkOf (text, 0));
    EXPECT_EQ (test::savedText (p()), text);
    EXPECT_EQ (chunkFrom (p()), chunkOf (text, 0));
}

TEST_F (GatedProcessorTest, BytesAfterTheFlagAreIgnored)
{
    // The 17-byte tail after the flag looks like another chunk, with its own magic and a clear
    // flag. It is ignored: the first text and its set flag win, and roomSize becomes 3.
    restore (p(), chunkOf (R"({"roomSize":3})", 1) + std::string ("garbage\0VC1\0{}\0\0", 17));
    EXPECT_EQ (test::savedText (p()), R"({"roomSize":3})");
    EXPECT_TRUE (p().hasSnapshot);
    EXPECT_EQ (p().roomSizeSeconds.load(), 3.0);
    EXPECT_EQ (chunkFrom (p()), chunkOf (R"({"roomSize":3})", 1));
}

// "roomSize" values of every kind: (JSON value or nullptr for absent, expected seconds).
struct RoomCase
{
    // The JSON literal put after "roomSize":, or null when the key is left out of the state.
    const char* json;
    // The room size in seconds expected after the restore.
    double seconds;
};

// Prints the literal, or "absent", so each instance is readable in the test list.
void PrintTo (const RoomCase& c, std::ostream* os) { *os << (c.json == nullptr ? "absent" : c.json); }

class RoomSizeTest : public GatedProcessorTest, public ::testing::WithParamInterface<RoomCase>
{
};

TEST_P (RoomSizeTest, RoomSizeIsReadAsANumberAndClamped)
{
    // Preset to 2.0, so the absent case can show that a state without roomSize keeps the current
    // value rather than resetting it.
    p().roomSizeSeconds = 2.0;
    const auto& c = GetParam();
    const std::string text = c.json == nullptr ? std::string (R"({"cfg":{}})")
                                               : std::string (R"({"roomSize":)") + c.json + "}";
    restoreText (p(), text);
    EXPECT_EQ (p().roomSizeSeconds.load(), c.seconds) << text;
}

INSTANTIATE_TEST_SUITE_P (Kinds, RoomSizeTest, ::testing::Values (
    RoomCase { "9", 5.0 },
    RoomCase { "0.1", 0.4 },
    RoomCase { "\"2.5\"", 2.5 },
    RoomCase { "null", 1.4 },
    RoomCase { "true", 1.0 },
    RoomCase { "false", 0.4 },
    RoomCase { "\"abc\"", 0.4 },
    RoomCase { "\"3.5 seconds\"", 3.5 },
    RoomCase { "0.4", 0.4 },
    RoomCase { "5", 5.0 },
    RoomCase { "-2", 0.4 },
    RoomCase { "1e300", 5.0 },
    RoomCase { "[3]", 1.4 },
    RoomCase { "{\"a\":3}", 1.4 },
    RoomCase { "\"nan\"", 0.4 },
    RoomCase { nullptr, 2.0 }));

TEST_F (GatedProcessorTest, RoomSetsTheWetLevelAtNineTenths)
{
    // The wet level is room × 0.9: 0.5 gives 0.45, "0.25" gives 0.225, true reads as 1 and gives
    // 0.9, and "x" reads as 0.
    restoreText (p(), R"({"params":{"room":0.5}})");
    EXPECT_EQ (p().wetAmount.load(), 0.45f);

    restoreText (p(), R"({"params":{"room":"x"}})");
    EXPECT_EQ (p().wetAmount.load(), 0.0f);

    restoreText (p(), R"({"params":{"room":"0.25"}})");
    EXPECT_EQ (p().wetAmount.load(), (float) (0.25 * 0.9));

    restoreText (p(), R"({"params":{"room":true}})");
    EXPECT_EQ (p().wetAmount.load(), 0.9f);

    restoreText (p(), R"({"params":{"room":"inf"}})");
    EXPECT_EQ (p().wetAmount.load(), 0.0f) << "a non-finite wet level would poison the output";

    // Within what the room control gives: room 0 to 1, played at 0 to 0.9.
    struct RoomWet { const char* room; float wet; };
    // Rooms above 1 clamp to 0.9 and rooms below 0 clamp to 0, however large the value.
    for (const auto c : { RoomWet { "1", 0.9f }, RoomWet { "1e6", 0.9f }, RoomWet { "1e300", 0.9f },
                          RoomWet { "-0.5", 0.0f }, RoomWet { "-1e300", 0.0f } })
    {
        // Each case first resets room to 0.5, so a result of 0 or 0.9 comes from that case and not
        // from the one before it.
        restoreText (p(), R"({"params":{"room":0.5}})");
        restoreText (p(), std::string (R"({"params":{"room":)") + c.room + "}}");
        EXPECT_EQ (p().wetAmount.load(), c.wet) << "room " << c.room;
    }
    // Leaves the wet level at 0, so the next step can show that a state without room keeps 0
    // rather than changing it.
    restoreText (p(), R"({"params":{"room":"inf"}})");

    restoreText (p(), R"({"params":{"sizzle":0.2}})");
    EXPECT_EQ (p().wetAmount.load(), 0.0f) << "a state without room keeps the wet level";
}

TEST_F (GatedProcessorTest, CalibIsNeverTakenFromAState)
{
    // calib is set directly on the engine. Neither the 7 nor the text "0.1" in a state replaces
    // it, while master in the same params object is still applied.
    test::setEngineParam (p(), "calib", 3.0);
    restoreText (p(), R"({"params":{"calib":7}})");
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 3.0);
    restoreText (p(), R"({"params":{"calib":"0.1","master":0.5}})");
    EXPECT_EQ (test::engineParam (p(), P_CALIB), 3.0);
    EXPECT_EQ (test::engineParam (p(), P_MASTER), 0.5);
}

// What only playing sets: a project saved with the pedal down or the wheel bent (as earlier
// pages kept them) reopens neither choked nor bent, and a restore leaves a choke or bend that
// MIDI holds now as it is.
TEST_F (GatedProcessorTest, TheChokeAndTheBendAreNeverTakenFromAState)
{
    // The choke and bend values in the state are dropped and the engine keeps 0, while sizzle from
    // the same object is applied.
    restoreText (p(), R"({"params":{"choke":1,"bend":1.9998,"sizzle":0.3}})");
    EXPECT_EQ (test::engineParam (p(), P_CHOKE), 0.0);
    EXPECT_EQ (test::engineParam (p(), P_BEND), 0.0);
    EXPECT_EQ (test::engineParam (p(), P_SIZZLE), 0.3);

    // Values set live are then kept, even when a state explicitly gives 0.
    test::setEngineParam (p(), "choke", 1.0);
    test::setEngineParam (p(), "bend", -2.0);
    restoreText (p(), R"({"params":{"choke":0,"bend":0}})");
    EXPECT_EQ (test::engineParam (p(), P_CHOKE), 1.0);
    EXPECT_EQ (test::engineParam (p(), P_BEND), -2.0);
}

TEST_F (GatedProcessorTest, ParameterValuesOfEveryKindBecomeNumbers)
{
    // Each value is read with num: true gives 1, false gives 0, "0.25" gives 0.25, "abc" gives 0,
    // and −1 is kept as it is.
    restoreText (p(), R"({"params":{"master":true,"sizzle":"0.25","air":false,"couple":"abc","pan":-1}})");
    EXPECT_EQ (test::engineParam (p(), P_MASTER), 1.0);
    EXPECT_EQ (test::engineParam (p(), P_SIZZLE), 0.25);
    EXPECT_EQ (test::engineParam (p(), P_AIR), 0.0);
    EXPECT_EQ (test::engineParam (p(), P_COUPLE), 0.0);
    EXPECT_EQ (test::engineParam (p(), P_PAN), -1.0);

    // null, an array and an object all end up as 0, num's fallback here, and not the previous
    // value; master drops from 1 to 0.
    restoreText (p(), R"({"params":{"master":null,"couple":[1],"air":{"v":1}}})");
    EXPECT_EQ (test::engineParam (p(), P_MASTER), 0.0);
    EXPECT_EQ (test::engineParam (p(), P_COUPLE), 0.0);
    EXPECT_EQ (test::engineParam (p(), P_AIR), 0.0);
}

TEST_F (GatedProcessorTest, UnknownParameterNamesChangeNothing)
{
    const auto before = allParams (p());
    // Names are matched exactly, so "Sizzle" is not sizzle; none of these names changes any
    // parameter.
    restoreText (p(), R"({"params":{"Sizzle":0.1,"volume":3,"strokeforce":9}})");
    EXPECT_EQ (allParams (p()), before);
}

TEST_F (GatedProcessorTest, ParamsThatAreNotAnObjectApplyNothing)
{
    restoreText (p(), R"({"params":{"sizzle":0.1,"room":0.5}})");
    const auto before = allParams (p());

    // An array, number, string or null for params, a state without params, and a state whose top
    // level is an array all leave every parameter and the 0.45 wet level alone.
    for (const char* text : { R"({"params":[0.2,0.3]})", R"({"params":7})", R"({"params":"sizzle"})",
                              R"({"params":null})", R"({"cfg":{}})", R"([{"params":{"sizzle":0.9}}])" })
    {
        restoreText (p(), text);
        EXPECT_EQ (allParams (p()), before) << text;
        EXPECT_EQ (p().wetAmount.load(), 0.45f) << text;
    }
}

TEST_F (GatedProcessorTest, TheBuildIsAppliedBeforeTheParameters)
{
    // params comes before cfg in the text, yet tension 3 is applied to the new 14/calf build
    // rather than the old one.
    restoreText (p(), R"({"params":{"tension":3},"cfg":{"diameter":14,"head":"calf"}})");
    EXPECT_EQ (p().liveEngine->cfg.diameter, 14.0);
    EXPECT_EQ (p().liveEngine->cfg.head, "calf");
    EXPECT_EQ (test::engineParam (p(), P_TENSION), 3.0);

    // The same head tuning as retuning after the build: configure, then tension.
    BrindolinEngine reference (48000.0);
    EngineConfig build;
    build.diameter = 14;
    build.head = "calf";
    reference.configure (build);
    reference.setParam ("tension", 3);
    EXPECT_EQ (p().liveEngine->ha1, reference.ha1);
    EXPECT_EQ (p().liveEngine->hb, reference.hb);
}

TEST_F (GatedProcessorTest, AStateWithoutCfgGivesTheDefaultBuild)
{
    restoreText (p(), R"({"cfg":{"diameter":14,"slots":3}})");
    ASSERT_EQ (p().liveEngine->nSlots, 3);

    // A state with no cfg returns to the default build: diameter 10 and 8 slots, replacing the 3
    // slots set above, and currentCfg becomes void.
    restoreText (p(), R"({"roomSize":2})");
    EXPECT_EQ (p().liveEngine->cfg.diameter, 10.0);
    EXPECT_EQ (p().liveEngine->nSlots, 8);
    EXPECT_TRUE (p().currentCfg.isVoid());
}

TEST (StateNumbers, NumReadsNumbersBooleansAndTextsAndDefaultsTheRest)
{
    using P = test::GatedProcessor;
    // Integers up to 2^40 convert exactly, and doubles and booleans convert directly. Texts read
    // their leading number, so "7abc" gives 7 and "abc" gives 0 rather than the fallback.
    EXPECT_EQ (P::num (juce::var (3), 9), 3.0);
    EXPECT_EQ (P::num (juce::var ((juce::int64) 1 << 40), 9), (double) ((juce::int64) 1 << 40));
    EXPECT_EQ (P::num (juce::var (2.5), 9), 2.5);
    EXPECT_EQ (P::num (juce::var (true), 9), 1.0);
    EXPECT_EQ (P::num (juce::var (false), 9), 0.0);
    EXPECT_EQ (P::num (juce::var ("4.5"), 9), 4.5);
    EXPECT_EQ (P::num (juce::var ("7abc"), 9), 7.0);
    EXPECT_EQ (P::num (juce::var ("abc"), 9), 0.0);
    // Only void, null, arrays and objects return the fallback, here 9.
    EXPECT_EQ (P::num (juce::var(), 9), 9.0);
    EXPECT_EQ (P::num (juce::JSON::parse ("null"), 9), 9.0);
    EXPECT_EQ (P::num (juce::JSON::parse ("[1]"), 9), 9.0);
    EXPECT_EQ (P::num (juce::JSON::parse ("{\"a\":1}"), 9), 9.0);
}

TEST (BuildObject, KeepsAPrivateCopyThatLaterChangesToTheGivenValueDoNotReach)
{
    auto given = juce::JSON::parse (R"({"slots":4,"head":"calf"})");
    // copyOf stores its own object, so the later setProperty and removeProperty on the given value
    // do not reach it.
    auto kept = vc::BuildObject::copyOf (given);

    given.getDynamicObject()->setProperty ("slots", 12);
    given.getDynamicObject()->removeProperty ("head");

    EXPECT_EQ ((int) kept["slots"], 4);
    EXPECT_EQ (kept["head"].toString(), "calf");
    EXPECT_NE (kept.get().getDynamicObject(), given.getDynamicObject());

    // swap exchanges the two builds: kept takes the void, and none receives the build it held
    // before.
    auto none = vc::BuildObject::copyOf (juce::var());
    kept.swap (none);
    EXPECT_TRUE (kept.isVoid());
    EXPECT_EQ ((int) none["slots"], 4) << "the replaced build is handed back";
}
