// The page's engine messages under the engine lock that the audio thread spins on: whatever a
// message holds (names of any length, any number of entries), nothing is allocated or freed
// while the lock is held.
#include "AllocationCounter.h"
#include "../plugin/GatedProcessorTest.h"
#include "../../ui/PageMessages.h"

#include <string>

namespace
{
// A "params" message of many entries with long names, the engine's own among them.
std::string manyParams()
{
    std::string values = R"("hold": 30, "sizzle": 0.25, )";
    for (int i = 0; i < 2000; ++i)
        values += "\"a parameter name too long for any short string " + std::to_string (i) + "\": " + std::to_string (i) + ", ";
    values += R"("pan": -0.5)";
    return R"({"type": "engine", "m": {"type": "params", "values": {)" + values + "}}}";
}

const std::string longName (100, 'n');

class PageMessageAllocation : public GatedProcessorTest,
                              public ::testing::WithParamInterface<const char*> {};
} // namespace

TEST_P (PageMessageAllocation, NothingIsAllocatedOrFreedWhileTheEngineLockIsHeld)
{
    // Calibrations wait at the gate, so no other thread takes the lock while this one counts.
    vc::PageSession session;
    const std::string which = GetParam();
    const std::string json =
        which == "params"  ? manyParams()
      : which == "param"   ? R"({"type": "engine", "m": {"type": "param", "name": ")" + longName + R"(", "value": 3}})"
      : which == "trigger" ? R"({"type": "engine", "m": {"type": "trigger", "kind": ")" + longName + R"(", "vel": 0.5}})"
      : which == "release" ? R"({"type": "engine", "m": {"type": "release", "kind": ")" + longName + R"("}})"
                           : R"({"type": "engine", "m": {"type": "drag", "active": true, "x": 0.01, "y": -0.02}})";
    const auto message = juce::JSON::parse (juce::String (json));
    ASSERT_TRUE (message.isObject()) << json.substr (0, 200);

    long underLock = 0, calls = 0;
    {
        test::HeapCount count (&p().engineLock);
        vc::onPageMessage (p(), session, message);
        underLock = count.underLock();
        calls = count.allocated();
    }
    EXPECT_EQ (underLock, 0) << "heap calls under the engine lock (" << calls << " in all)";

    if (which == "params")
    {
        const juce::SpinLock::ScopedLockType lock (p().engineLock);
        EXPECT_EQ (p().liveEngine->param (P_HOLD), 30.0);
        EXPECT_EQ (p().liveEngine->param (P_SIZZLE), 0.25);
        EXPECT_EQ (p().liveEngine->param (P_PAN), -0.5) << "the entry after two thousand others";
    }
}

INSTANTIATE_TEST_SUITE_P (EngineMessages, PageMessageAllocation,
                          ::testing::Values ("params", "param", "trigger", "release", "drag"),
                          [] (const ::testing::TestParamInfo<const char*>& param) { return std::string (param.param); });
