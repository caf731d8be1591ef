/*
 * Turns a JSON script into a timed performance. parsePerformanceScript converts times to sample
 * indices and sorts the events, and makeScriptEngine builds the starting engine. renderPerformance
 * then walks the output in block-aligned pieces, calling applyScriptEvent for each event as its
 * sample comes due. Only the engine and the two output vectors change while rendering.
 */
#include "PerformanceScript.h"

#include <algorithm>
#include <cmath>

namespace
{
// Numbers and booleans convert (true gives 1); strings, null and missing values give the fallback.
double numberOr (const juce::var& v, double fallback)
{
    return v.isDouble() || v.isInt() || v.isInt64() || v.isBool() ? static_cast<double> (v) : fallback;
}

// Rounds half up: 0.5 s at 48000 Hz gives 24000, and a negative time gives a negative sample,
// which is due at the very start.
int64_t toSample (double seconds, double rate)
{
    return static_cast<int64_t> (std::floor (seconds * rate + 0.5));
}
} // namespace

bool parsePerformanceScript (const juce::var& json, PerformanceScript& script, juce::String& error)
{
    if (! json.isObject())
    {
        error = "the script is not a JSON object";
        return false;
    }

    script.sampleRate = numberOr (json["sampleRate"], 48000);
    script.block = (int) numberOr (json["block"], 128);
    // The negated test also rejects a NaN rate; block is truncated first, so 0.5 becomes 0 and
    // fails.
    if (! (script.sampleRate > 0) || script.block <= 0)
    {
        error = "sampleRate and block must be positive";
        return false;
    }
    script.frames = std::max<int64_t> (0, toSample (numberOr (json["seconds"], 1), script.sampleRate));
    script.cfg = json["cfg"];
    script.params = json["params"];

    script.events.clear();
    if (auto* list = json["events"].getArray())
        for (const auto& event : *list)
            script.events.push_back ({ toSample (numberOr (event["at"], 0), script.sampleRate), event });

    // Stable, so events on the same sample keep their written order.
    std::stable_sort (script.events.begin(), script.events.end(),
                      [] (const ScriptEvent& a, const ScriptEvent& b) { return a.sample < b.sample; });
    return true;
}

std::unique_ptr<BrindolinEngine> makeScriptEngine (const PerformanceScript& script)
{
    auto engine = std::make_unique<BrindolinEngine> (script.sampleRate);
    if (script.cfg.isObject())
        engine->configure (configFromVar (script.cfg));
    if (auto* object = script.params.getDynamicObject())
        for (const auto& property : object->getProperties())
            engine->setParam (property.name.toString().toStdString(), numberOr (property.value, 0));
    return engine;
}

void applyScriptEvent (BrindolinEngine& engine, const juce::var& event)
{
    const auto type = event["type"].toString();
    // Any other type, or none, is ignored.
    if (type == "trigger")
        engine.trigger (event["kind"].toString().toStdString(), numberOr (event["vel"], 1), numberOr (event["sharp"], 1));
    else if (type == "release")
        engine.release (event["kind"].toString().toStdString());
    else if (type == "param")
        engine.setParam (event["name"].toString().toStdString(), numberOr (event["value"], 0));
    else if (type == "drag")
        engine.setDrag ((bool) event["active"], numberOr (event["x"], 0), numberOr (event["y"], 0));
    else if (type == "config")
        engine.configure (configFromVar (event["cfg"]));
}

void renderPerformance (BrindolinEngine& engine, const PerformanceScript& script,
                        std::vector<float>& left, std::vector<float>& right,
                        const std::function<void (const BrindolinEngine&)>& afterPiece)
{
    const int64_t total = script.frames;
    left.assign ((size_t) total, 0.0f);
    right.assign ((size_t) total, 0.0f);

    size_t next = 0;
    int64_t pos = 0;
    for (;;)
    {
        // Events due by now; once the last sample is rendered, every event left too.
        while (next < script.events.size() && (script.events[next].sample <= pos || pos >= total))
            applyScriptEvent (engine, script.events[next++].message);
        if (pos >= total)
            break;

        // Pieces end at the next multiple of block or at the next event. With block 128, an event
        // at 200 and 300 frames, the pieces are 0-128, 128-200, 200-256 and 256-300. Every event
        // at or before pos was applied above, so end always exceeds pos.
        int64_t end = std::min (total, (pos / script.block + 1) * script.block);
        if (next < script.events.size())
            end = std::min (end, script.events[next].sample);

        engine.process (left.data() + pos, right.data() + pos, (int) (end - pos));
        if (afterPiece)
            afterPiece (engine);
        pos = end;
    }
}

int64_t countDraws (uint32_t seed)
{
    uint32_t x = 0x2545f491u;
    // Walks the xorshift sequence from a fixed start state until it meets seed, so the cost grows
    // with the draw count. It returns -1 when seed is not met within 2^32 steps, as for a seed of
    // zero, which xorshift never reaches from a nonzero state.
    for (int64_t draws = 0; draws <= (int64_t) 0xffffffffu; ++draws)
    {
        if (x == seed)
            return draws;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    }
    return -1;
}
