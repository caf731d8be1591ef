// Reading the page's build object into an EngineConfig; the only engine code that uses JUCE.
#include "EngineConfig.h"

#include <juce_core/juce_core.h>

#include <cstring>

const EngineConfig DEFAULT_CFG {};

namespace
{
void readNumber (const juce::var& cfg, const char* key, double& field)
{
    const juce::var& v = cfg[key];
    // A double, int, int64 or bool is converted straight to double, a bool as 0 or 1; a string
    // goes through getDoubleValue; any other type, or a missing key, leaves the field at its
    // default.
    if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
        field = static_cast<double> (v);
    else if (v.isString())
        field = v.toString().getDoubleValue();
}

void readText (const juce::var& cfg, const char* key, std::string& field)
{
    const juce::var& v = cfg[key];
    if (v.isString())
        field = v.toString().toStdString();
}

// Unlike readNumber, a present headed property of any type is cast to bool rather than skipped;
// only an absent key, or a cfg that is no object, gives true.
bool readHeaded (const juce::var& cfg)
{
    if (auto* object = cfg.getDynamicObject())
        if (object->hasProperty ("headed"))
            return static_cast<bool> (object->getProperty ("headed"));
    return true;
}
} // namespace

EngineConfig configFromVar (const juce::var& cfg)
{
    EngineConfig c;
    readNumber (cfg, "diameter", c.diameter);
    c.headed = readHeaded (cfg);
    readText (cfg, "head", c.head);
    readText (cfg, "frame", c.frame);
    readText (cfg, "shape", c.shape);
    readNumber (cfg, "slots", c.slots);
    readNumber (cfg, "rows", c.rows);
    readText (cfg, "jingle", c.jingle);
    readNumber (cfg, "jsize", c.jsize);
    readNumber (cfg, "play", c.play);
    readNumber (cfg, "clearance", c.clearance);
    readNumber (cfg, "concave", c.concave);
    return c;
}

namespace
{
bool sameBits (double a, double b)
{
    // The raw bytes are compared, so two NaNs with different payload bits count as different
    // builds.
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}
} // namespace

bool isSameBuild (const EngineConfig& a, const EngineConfig& b)
{
    return sameBits (a.diameter, b.diameter) && a.headed == b.headed && a.head == b.head && a.frame == b.frame
        && a.shape == b.shape && sameBits (a.slots, b.slots) && sameBits (a.rows, b.rows) && a.jingle == b.jingle
        && sameBits (a.jsize, b.jsize) && sameBits (a.play, b.play) && sameBits (a.clearance, b.clearance)
        && sameBits (a.concave, b.concave);
}
