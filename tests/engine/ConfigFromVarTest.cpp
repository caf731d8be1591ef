// Reading the page's build object: every value kind, missing keys and wrong kinds.
#include "EngineConfig.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

namespace
{
// Parses JSON text into a var. A parse failure is recorded as a non-fatal test failure that names
// the text, and the test goes on with whatever v then holds.
juce::var parse (const char* json)
{
    juce::var v;
    EXPECT_TRUE (juce::JSON::parse (json, v).wasOk()) << json;
    return v;
}

// Compares all twelve fields with a default-constructed EngineConfig, so these tests follow the
// defaults if they change. The literal default values are pinned only by
// DefaultBuildHoldsTheDefaultValues.
void expectDefault (const EngineConfig& c)
{
    const EngineConfig d;
    EXPECT_EQ (c.diameter, d.diameter);
    EXPECT_EQ (c.headed, d.headed);
    EXPECT_EQ (c.head, d.head);
    EXPECT_EQ (c.frame, d.frame);
    EXPECT_EQ (c.shape, d.shape);
    EXPECT_EQ (c.slots, d.slots);
    EXPECT_EQ (c.rows, d.rows);
    EXPECT_EQ (c.jingle, d.jingle);
    EXPECT_EQ (c.jsize, d.jsize);
    EXPECT_EQ (c.play, d.play);
    EXPECT_EQ (c.clearance, d.clearance);
    EXPECT_EQ (c.concave, d.concave);
}

TEST (ConfigFromVar, DefaultBuildHoldsTheDefaultValues)
{
    const EngineConfig c;
    EXPECT_EQ (c.diameter, 10);
    EXPECT_TRUE (c.headed);
    EXPECT_EQ (c.head, "goat");
    EXPECT_EQ (c.frame, "wood");
    EXPECT_EQ (c.shape, "round");
    EXPECT_EQ (c.slots, 8);
    EXPECT_EQ (c.rows, 1);
    EXPECT_EQ (c.jingle, "brass");
    EXPECT_EQ (c.jsize, 50);
    EXPECT_EQ (c.play, 6);
    EXPECT_EQ (c.clearance, 0.8);
    EXPECT_EQ (c.concave, 0);
}

// A void var, an array, a number, a string, and an object whose keys differ from the real ones
// only in case all leave every field at its default. Key matching is case-sensitive, and unknown
// keys such as "other" are ignored.
TEST (ConfigFromVar, NonObjectsAndEmptyObjectsGiveTheDefaultBuildWhole)
{
    expectDefault (configFromVar (juce::var()));
    expectDefault (configFromVar (parse ("{}")));
    expectDefault (configFromVar (parse ("[1, 2, 3]")));
    expectDefault (configFromVar (juce::var (12)));
    expectDefault (configFromVar (juce::var ("diameter")));
    expectDefault (configFromVar (parse (R"({"Diameter": 12, "HEADED": false, "other": 1})")));
}

// One build as JSON and the slots value configFromVar must give for it. Slots stands in for the
// way every number field is read.
struct NumberCase
{
    const char* json;
    double slots;
};

// GoogleTest calls this to name a failing parameter by its JSON text.
void PrintTo (const NumberCase& c, std::ostream* os) { *os << c.json; }

class NumberFields : public ::testing::TestWithParam<NumberCase> {};

TEST_P (NumberFields, ReadNumbersBoolsAndTextsAndKeepTheDefaultOtherwise)
{
    const auto c = configFromVar (parse (GetParam().json));
    EXPECT_EQ (c.slots, GetParam().slots) << GetParam().json;
}

// Numbers are kept as given, whether fractional, larger than an int, negative or far above 16,
// with no clamping here. true gives 1 and false gives 0. A string is read as its leading number,
// so " 7.5abc" gives 7.5 and "abc" gives 0. Only null, arrays and objects keep the default 8.
INSTANTIATE_TEST_SUITE_P (Kinds, NumberFields,
                          ::testing::Values (NumberCase { R"({"slots": 12})", 12 },
                                             NumberCase { R"({"slots": 2.5})", 2.5 },
                                             NumberCase { R"({"slots": 123456789012})", 123456789012.0 },
                                             NumberCase { R"({"slots": true})", 1 },
                                             NumberCase { R"({"slots": false})", 0 },
                                             NumberCase { R"({"slots": "12"})", 12 },
                                             NumberCase { R"({"slots": " 7.5abc"})", 7.5 },
                                             NumberCase { R"({"slots": "abc"})", 0 },
                                             NumberCase { R"({"slots": null})", 8 },
                                             NumberCase { R"({"slots": [3]})", 8 },
                                             NumberCase { R"({"slots": {"n": 3}})", 8 },
                                             NumberCase { R"({"slots": -3})", -3 },
                                             NumberCase { R"({"slots": 1000})", 1000 }));

// diameter is given as the text "12" and still comes out as 12, converted the way slots converts
// strings.
TEST (ConfigFromVar, EveryNumberFieldIsReadFromItsOwnKey)
{
    const auto c = configFromVar (parse (R"({"diameter": "12", "slots": 3, "rows": 2, "jsize": 41,
                                             "play": 9, "clearance": 1.5, "concave": 0.25})"));
    EXPECT_EQ (c.diameter, 12);
    EXPECT_EQ (c.slots, 3);
    EXPECT_EQ (c.rows, 2.0);
    EXPECT_EQ (c.jsize, 41);
    EXPECT_EQ (c.play, 9);
    EXPECT_EQ (c.clearance, 1.5);
    EXPECT_EQ (c.concave, 0.25);
}

// null keeps the default, but a string that is not a number counts as 0 rather than as missing, so
// "abc" gives diameter 0. Out-of-range numbers are stored as they are; limiting them is left to
// configure.
TEST (ConfigFromVar, NullRowsKeepTheDefaultAndOutOfRangeValuesAreStoredUnchanged)
{
    EXPECT_EQ (configFromVar (parse (R"({"rows": null})")).rows, 1);
    EXPECT_EQ (configFromVar (parse (R"({"diameter": -3})")).diameter, -3);
    EXPECT_EQ (configFromVar (parse (R"({"diameter": 1000})")).diameter, 1000);
    EXPECT_EQ (configFromVar (parse (R"({"diameter": "abc"})")).diameter, 0);
}

// Text fields take only JSON strings: a number or a bool leaves head or frame at its default.
// Strings are stored with no case folding and no check against known keys, so "Halfmoon" and
// "unobtainium" survive as written. The JSON escape must come out as its UTF-8 bytes in the
// std::string.
TEST (ConfigFromVar, TextFieldsTakeOnlyTextsAndStoreThemUnchanged)
{
    const auto c = configFromVar (parse (R"({"head": 3, "frame": true, "shape": "Halfmoon", "jingle": "unobtainium"})"));
    EXPECT_EQ (c.head, "goat");
    EXPECT_EQ (c.frame, "wood");
    EXPECT_EQ (c.shape, "Halfmoon");
    EXPECT_EQ (c.jingle, "unobtainium");

    const auto d = configFromVar (parse (R"({"head": "fish", "frame": "metal", "shape": "halfmoon", "jingle": "glass"})"));
    EXPECT_EQ (d.head, "fish");
    EXPECT_EQ (d.frame, "metal");
    EXPECT_EQ (d.shape, "halfmoon");
    EXPECT_EQ (d.jingle, "glass");

    const auto e = configFromVar (parse (R"({"jingle": "Messing \u00e4"})"));
    EXPECT_EQ (e.jingle, "Messing \xc3\xa4") << "texts are stored as UTF-8";
}

struct HeadedCase
{
    const char* json;
    bool headed;
};

void PrintTo (const HeadedCase& c, std::ostream* os) { *os << c.json; }

class HeadedField : public ::testing::TestWithParam<HeadedCase> {};

// A missing key gives true. A present value is converted by truth rather than ignored, so null and
// 0 give false and 2 gives true. This differs from the number fields, where null keeps the
// default. "Headed" does not match the key, so it counts as missing.
TEST_P (HeadedField, ConvertsAPresentValueAndDefaultsToTrue)
{
    EXPECT_EQ (configFromVar (parse (GetParam().json)).headed, GetParam().headed) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P (Kinds, HeadedField,
                          ::testing::Values (HeadedCase { R"({})", true },
                                             HeadedCase { R"({"headed": true})", true },
                                             HeadedCase { R"({"headed": false})", false },
                                             HeadedCase { R"({"headed": false, "shape": "round"})", false },
                                             HeadedCase { R"({"headed": null})", false },
                                             HeadedCase { R"({"headed": 0})", false },
                                             HeadedCase { R"({"headed": 2})", true },
                                             HeadedCase { R"({"Headed": false})", true }));

// Copies own their strings: changing b's jingle leaves a unchanged, and assigning b back copies
// the new text.
TEST (ConfigFromVar, CopiesAreIndependent)
{
    EngineConfig a = configFromVar (parse (R"({"jingle": "steel"})"));
    EngineConfig b = a;
    b.jingle = "glass";
    EXPECT_EQ (a.jingle, "steel");
    a = b;
    EXPECT_EQ (a.jingle, "glass");
}
} // namespace
