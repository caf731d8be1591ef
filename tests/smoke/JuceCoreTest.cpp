// Checks the juce_core build that engine-only executables link: JSON as the page sends it, and
// the system zlib that Debian's JUCE uses in place of its bundled copy.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
// The processor's default page state: the build record the engine reads.
constexpr const char* defaultPageState =
    R"({"cfg":{"diameter":10,"headed":true,"head":"goat","frame":"wood","shape":"round","slots":8,)"
    R"("rows":1,"jingle":"brass","jsize":50,"play":6,"clearance":0.8,"concave":0},"params":{"room":0.18}})";

// One numeric key of the default state's "cfg" object, with the double it must read back as.
struct NumberField
{
    const char* key;
    double expected;
};
// GoogleTest prints a case with this, so a failing case names only its key.
void PrintTo (const NumberField& f, std::ostream* os) { *os << f.key; }

class DefaultConfigNumbers : public ::testing::TestWithParam<NumberField> {};

TEST_P (DefaultConfigNumbers, ParsedNumberFieldConvertsToItsDouble)
{
    const auto state = juce::JSON::parse (defaultPageState);
    const auto& cfg = state["cfg"];
    const auto field = GetParam();

    ASSERT_TRUE (cfg.hasProperty (field.key)) << "cfg lacks " << field.key;
    const auto& value = cfg[field.key];
    // Whole numbers such as 10 may parse as int or int64 and 0.8 as double, so any of the three
    // counts as a number; exact equality with the literal then requires the parser to give the
    // nearest double.
    EXPECT_TRUE (value.isInt() || value.isInt64() || value.isDouble()) << field.key << " is not a number";
    EXPECT_EQ (static_cast<double> (value), field.expected) << field.key;
}

// The name generator gives each case its key, e.g. ".../clearance", so the keys must stay unique
// and valid as test names.
INSTANTIATE_TEST_SUITE_P (PageState, DefaultConfigNumbers,
                          ::testing::Values (NumberField { "diameter", 10.0 },
                                             NumberField { "slots", 8.0 },
                                             NumberField { "rows", 1.0 },
                                             NumberField { "jsize", 50.0 },
                                             NumberField { "play", 6.0 },
                                             NumberField { "clearance", 0.8 },
                                             NumberField { "concave", 0.0 }),
                          [] (const ::testing::TestParamInfo<NumberField>& c) { return std::string (c.param.key); });

TEST (PageStateJson, TextAndBooleanFieldsKeepTheirTypes)
{
    const auto state = juce::JSON::parse (defaultPageState);
    const auto& cfg = state["cfg"];

    // true must stay a bool rather than become the integer 1.
    EXPECT_TRUE (cfg["headed"].isBool());
    EXPECT_TRUE (static_cast<bool> (cfg["headed"]));

    for (auto [key, text] : { std::pair { "head", "goat" }, { "frame", "wood" }, { "shape", "round" }, { "jingle", "brass" } })
    {
        EXPECT_TRUE (cfg[key].isString()) << key << " is not a text";
        EXPECT_EQ (cfg[key].toString(), juce::String (text)) << key;
    }

    EXPECT_TRUE (cfg["missing"].isVoid()) << "an absent key must read as void so that defaults apply";
}

TEST (PageStateJson, SerialisedStateParsesBackToTheSameValues)
{
    const auto state = juce::JSON::parse (defaultPageState);
    // The second argument asks for the whole text on one line; the comparison below depends on
    // both writes using it.
    const auto text = juce::JSON::toString (state, true);
    const auto again = juce::JSON::parse (text);

    // Comparing written text rather than values catches any number whose text drifts over a write,
    // parse and write.
    EXPECT_EQ (juce::JSON::toString (again, true), text);
    EXPECT_EQ (static_cast<double> (again["params"]["room"]), 0.18) << "0.18 must survive a round trip exactly";
}

TEST (SystemZlib, GzipStreamsGiveBackWhatWasCompressed)
{
    juce::String text;
    for (int i = 0; i < 200; ++i)
        text << "jingle " << i << " rings; ";

    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zipper (compressed, 9);
        zipper.writeText (text, false, false, nullptr);
    }
    EXPECT_LT (compressed.getDataSize(), static_cast<size_t> (text.length()) / 2) << "repetitive text should shrink";

    // False here means the bytes are read in place, so "compressed" must outlive "source" and
    // "unzipper".
    juce::MemoryInputStream source (compressed.getData(), compressed.getDataSize(), false);
    juce::GZIPDecompressorInputStream unzipper (source);
    EXPECT_EQ (unzipper.readEntireStreamAsString(), text);
}
} // namespace
