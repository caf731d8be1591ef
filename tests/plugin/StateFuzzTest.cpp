// Thousands of malformed and random chunks, from a fixed seed: the processor keeps a
// well-formed state, never crashes, and renders finite audio once a sane state returns.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <random>
#include <string>

namespace
{
// Builds chunks from a seeded mt19937, so every run sees the same sequence. It makes a JSON-like
// state text, wraps it with a flag of 0 to 2, and then damages it in one of six ways.
class ChunkMaker
{
public:
    explicit ChunkMaker (unsigned seed) : random (seed) {}

    // Returns a value in 0 to n − 1, so n must be at least 1. Callers use chunk.size() + 1, or
    // check for an empty chunk first, to keep it so.
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (random); }

    std::string number()
    {
        static const char* const special[] = { "0", "-0", "1e308", "-1e308", "1e400", "-1e400", "1e-320",
                                               "123456789012345678901234567890", "9007199254740993", "-1",
                                               "0.5", "2.5", "16", "17", "1e9", "-1e9", "3.4e38" };
        // One call in three takes a fixed boundary literal; the rest give a uniform double in −100
        // to 100, formatted by std::to_string.
        if (pick (3) == 0)
            return special[pick ((int) std::size (special))];

        return std::to_string (std::uniform_real_distribution<double> (-100.0, 100.0) (random));
    }

    std::string text()
    {
        static const char* const texts[] = { "\"\"", "\"abc\"", "\"2.5\"", "\"nan\"", "\"inf\"", "\"-inf\"",
                                             "\"halfmoon\"", "\"goat\"", "\"steel\"", "\"1e999\"", "\"\\u0000x\"",
                                             "\"\\ud800\"", "\"\xc3\xa9\"", "\"\\\"\"" };
        // Picks one of a set of ready-quoted JSON string literals, some of them with escapes.
        return texts[pick ((int) std::size (texts))];
    }

    std::string key()
    {
        static const char* const keys[] = { "cfg", "params", "roomSize", "room", "calib", "master", "tension",
                                            "headDamp", "bend", "sizzle", "diameter", "headed", "head", "frame",
                                            "shape", "slots", "rows", "jingle", "jsize", "play", "clearance",
                                            "concave", "sel", "user", "name", "x" };
        // Most of these are names a state can carry, so random objects often reach the code that
        // reads them; "x" is never one of them.
        return std::string ("\"") + keys[pick ((int) std::size (keys))] + "\"";
    }

    std::string value (int depth)
    {
        // Beyond depth 6 only cases 0 to 3, all scalars, can be picked, which bounds the
        // recursion. The default case makes objects twice as likely as arrays.
        switch (depth > 6 ? pick (4) : pick (7))
        {
            case 0: return number();
            case 1: return text();
            case 2: return pick (2) ? "true" : "false";
            case 3: return "null";
            case 4: return object (depth + 1);
            case 5: return array (depth + 1);
            default: return object (depth + 1);
        }
    }

    std::string object (int depth)
    {
        std::string s = "{";
        // From 0 to 5 members, with keys picked independently, so the same key can appear more
        // than once.
        const int n = pick (6);
        for (int i = 0; i < n; ++i)
            s += (i ? "," : "") + key() + ":" + value (depth);
        return s + "}";
    }

    std::string array (int depth)
    {
        std::string s = "[";
        // From 0 to 3 elements.
        const int n = pick (4);
        for (int i = 0; i < n; ++i)
            s += (i ? "," : "") + value (depth);
        return s + "]";
    }

    std::string nested()
    {
        // Mostly shallow; sometimes around the parser's limit, or deep enough to overflow any
        // thread's stack if it were parsed.
        static const int deep[] = { 127, 128, 129, 1000, 20000, 200000 };
        // One text in five takes a depth from the deep list; the rest nest 1 to 150 levels. Each
        // level opens one brace or bracket and closes it after the number.
        const int depth = pick (5) == 0 ? deep[pick ((int) std::size (deep))] : 1 + pick (150);
        const bool objects = pick (2) == 0;
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += objects ? "{\"cfg\":" : "[";
        s += number();
        for (int i = 0; i < depth; ++i)
            s += objects ? "}" : "]";
        return s;
    }

    std::string stateText()
    {
        // The four kinds are equally likely: a random object, a deep nest, the cfg/params/roomSize
        // shape, or the default state.
        switch (pick (4))
        {
            case 0: return object (0);
            case 1: return nested();
            case 2: return "{\"cfg\":" + object (1) + ",\"params\":" + object (1) + ",\"roomSize\":" + value (1) + "}";
            default: return test::defaultState();
        }
    }

    std::string mutate (std::string chunk)
    {
        // Each of the six cases is equally likely, so about one chunk in six stays well-formed.
        switch (pick (6))
        {
            case 0: // truncated anywhere
                // Truncation keeps 0 to size bytes, so it can cut into the magic, the text or the
                // flag, or remove everything.
                chunk.resize ((size_t) pick ((int) chunk.size() + 1));
                break;
            case 1: // a few bytes flipped
                // Flips 1 to 4 single bits at random positions, which can include the magic.
                for (int i = pick (4) + 1; i > 0 && ! chunk.empty(); --i)
                    chunk[(size_t) pick ((int) chunk.size())] ^= (char) (1 << pick (8));
                break;
            case 2: // random bytes appended
                for (int i = pick (32); i > 0; --i)
                    chunk.push_back ((char) pick (256));
                break;
            case 3: // random bytes throughout the text, the magic left alone
                // Starts at index 4, so the four magic bytes are kept, and replaces roughly one
                // byte in eight from there on.
                for (size_t i = 4; i < chunk.size(); ++i)
                    if (pick (8) == 0)
                        chunk[i] = (char) pick (256);
                break;
            case 4: // an entirely random chunk
            {
                // From 0 to 63 random bytes, with no magic expected.
                chunk.assign ((size_t) pick (64), '\0');
                for (auto& c : chunk)
                    c = (char) pick (256);
                break;
            }
            default:
                break; // left well-formed
        }
        return chunk;
    }

    std::string chunk()
    {
        // A flag of 2 is included so that non-zero flags other than 1 are also exercised.
        return mutate (test::chunkOf (stateText(), (unsigned char) pick (3)));
    }

private:
    std::mt19937 random;
};

// The raw bytes of the chunk's text field when its first field is exactly the magic.
bool textField (const std::string& chunk, std::string& text)
{
    // Uses the same zero-terminated string read as the acceptance rule. "VC1" with no zero byte
    // gives position 3, find returns npos, and the text is "", which matches the processor
    // accepting it with empty text.
    juce::MemoryInputStream in (chunk.data(), chunk.size(), false);
    if (chunk.empty() || in.readString() != "VC1")
        return false;

    const auto start = (size_t) in.getPosition();
    // The text runs to the next zero byte, or to the end of the chunk if there is none.
    const auto end = chunk.find ('\0', start);
    text = chunk.substr (start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

bool isUtf8 (const std::string& bytes)
{
    // Accepted only if JUCE finds the bytes valid and re-encoding them gives the same length. Only
    // then is the saved text expected to equal the field exactly.
    return juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size())
        && juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).getNumBytesAsUTF8() == bytes.size();
}
} // namespace

TEST (StateFuzz, ThreeThousandMalformedChunksLeaveTheProcessorConsistent)
{
    test::RealProcessor p;
    // A fixed seed makes any failing chunk number reproducible.
    ChunkMaker maker (20261215u);
    // Counts every accepted restore, including the round-trip restores below, so the expected
    // generation is 1 + restores.
    int restores = 0;

    for (int i = 0; i < 3000; ++i)
    {
        const auto chunk = maker.chunk();
        // Taken before each restore, so a rejected chunk can be required to leave the chunk byte
        // for byte unchanged.
        const auto before = test::chunkFrom (p);

        p.setStateInformation (chunk.data(), (int) chunk.size());

        std::string text;
        const bool accepted = textField (chunk, text);
        restores += accepted ? 1 : 0;

        // Well-formed: magic, the text without zero bytes, its terminator, a 0 or 1 flag.
        const auto after = test::chunkFrom (p);
        // At least 6 bytes: 4 of magic, the text's terminator and the flag, with an empty text in
        // between.
        ASSERT_GE (after.size(), 6u) << "chunk " << i;
        ASSERT_EQ (after.substr (0, 4), std::string ("VC1\0", 4)) << "chunk " << i;
        ASSERT_EQ (after.find ('\0', 4), after.size() - 2) << "chunk " << i;
        ASSERT_TRUE (after.back() == 0 || after.back() == 1) << "chunk " << i;

        // Non-UTF-8 text that was accepted is only held to the layout checks above, since the
        // stored text may differ from the raw bytes.
        if (! accepted)
        {
            ASSERT_EQ (after, before) << "chunk " << i << " without the magic changed the state";
        }
        else if (isUtf8 (text))
        {
            ASSERT_EQ (test::savedText (p), text) << "chunk " << i;
        }

        // Every tenth accepted chunk is restored from its own written form and must come back
        // unchanged; this restore also counts toward the generation.
        if (accepted && i % 10 == 0)
        {
            test::restore (p, after);
            ++restores;
            ASSERT_EQ (test::chunkFrom (p), after) << "chunk " << i << " did not restore to itself";
        }

        // A rebuild for another rate parses the kept text again.
        if (accepted && i % 100 == 0)
            p.prepareToPlay (i % 200 == 0 ? 44100.0 : 48000.0, 512);

        // Checked after every chunk: room size stays clamped to 0.4 to 5 and the wet level stays
        // finite, whatever the input.
        const double room = p.roomSizeSeconds.load();
        ASSERT_TRUE (room >= 0.4 && room <= 5.0) << "chunk " << i << ": room size " << room;
        ASSERT_TRUE (std::isfinite (p.wetAmount.load())) << "chunk " << i;
        // prepareToPlay calls do not add to restores, so this also checks that a rebuild does not
        // raise the state generation.
        ASSERT_EQ (p.stateGeneration.load(), 1 + restores) << "chunk " << i;
    }

    // Most of the 3000 chunks keep their magic, so more than 1000 of them must be accepted.
    EXPECT_GT (restores, 1000) << "most chunks should keep their magic";

    // A sane state brings the sound back: every parameter given, the default build.
    test::restoreText (p, R"({"cfg":{},"roomSize":1.4,"params":{"strokeForce":120,"strokeMs":33,"shakeAmt":0,)"
                          R"("shakeRate":6,"shakeAxial":0.6,"snap":0.5,"hold":0,"tension":0,"headDamp":0.3,)"
                          R"("rollRate":16,"couple":0.5,"sizzle":0.6,"choke":0,"bend":0,"headLevel":0.8,)"
                          R"("jingleLevel":0.9,"frameLevel":0.6,"air":0.3,"master":1,"pan":0,"room":0.2}})");
    // Prepared again after the sane state, so the engine is rebuilt from the restored text at 48
    // kHz.
    p.prepareToPlay (48000, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0;
    // 60 blocks of 512 samples, with a stroke triggered under engineLock at block 30. All of the
    // output must be finite, and after the stroke some of it must be non-zero.
    for (int block = 0; block < 60; ++block)
    {
        if (block == 30)
        {
            const juce::SpinLock::ScopedLockType lock (p.engineLock);
            p.liveEngine->trigger ("palm", 0.8, 1.0);
        }

        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 512; ++s)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, s))) << "block " << block;
                peak = std::max (peak, std::abs (buffer.getSample (ch, s)));
            }
    }

    EXPECT_GT (peak, 0.0f) << "a palm stroke after the warm-up sounds";
}
