/*
 * Builds the tables text by string concatenation with small helpers. num prints one double at full
 * precision, list prints a bracketed array of them, field prints one "name":value pair with its
 * leading comma, and modeSet prints one head mode set. tablesJson walks each engine table in its
 * own order, so the key order of the output follows the tables.
 */
#include "TablesJson.h"

#include "BrindolinEngine.h"

#include <cstdio>
#include <initializer_list>

namespace
{
std::string num (double v)
{
    char text[32];
    // %.17g keeps enough digits for each double to parse back to the same bits, and 32 chars hold
    // its longest output.
    std::snprintf (text, sizeof (text), "%.17g", v);
    return text;
}

template <typename Container>
std::string list (const Container& values)
{
    std::string out = "[";
    // The comma test works because out already holds "[": a size above 1 means a value has been
    // written.
    for (const auto& v : values)
        out += (out.size() > 1 ? "," : "") + num (v);
    return out + "]";
}

std::string field (const char* name, const std::string& value, bool first = false)
{
    // Every field but the first brings its own comma: field ("T", "2") gives ,"T":2.
    return std::string (first ? "" : ",") + "\"" + name + "\":" + value;
}

std::string modeSet (const HeadModeSet& set)
{
    // Transposes the list of modes into three parallel arrays f, T and a, one entry per mode in
    // order.
    std::vector<double> f, T, a;
    for (const auto& m : set.modes)
    {
        f.push_back (m.f);
        T.push_back (m.T);
        a.push_back (m.a);
    }
    std::string nb = "[";
    // Each nb entry becomes a five-number array: peakDb, peakTime, rise, decay, tailDb.
    for (const auto& e : set.nb)
        nb += (nb.size() > 1 ? "," : "") + list (std::initializer_list<double> { e.peakDb, e.peakTime, e.rise, e.decay, e.tailDb });
    nb += "]";
    return "{" + field ("f", list (f), true) + field ("T", list (T)) + field ("a", list (a)) + field ("nb", nb) + "}";
}
} // namespace

std::string tablesJson()
{
    std::string jingles = "{", heads = "{", frames = "{";
    for (const auto& j : JINGLES)
        jingles += (jingles.size() > 1 ? "," : "") + std::string ("\"") + j.key + "\":{" + field ("f", num (j.f), true)
                   + field ("T", num (j.T)) + field ("rho", num (j.rho)) + field ("chick", num (j.chick)) + "}";
    for (const auto& h : HEADS)
        heads += (heads.size() > 1 ? "," : "") + std::string ("\"") + h.key + "\":{" + field ("st", num (h.st), true)
                 + field ("Tmul", num (h.Tmul)) + field ("hi", num (h.hi)) + field ("noise", num (h.noise)) + "}";
    for (const auto& f : FRAMES)
        frames += (frames.size() > 1 ? "," : "") + std::string ("\"") + f.key + "\":{" + field ("f", list (f.f), true)
                  + field ("T", num (f.T)) + "}";

    std::string bands = "[";
    for (const auto& b : FRAME_DRUM.NB)
        bands += (bands.size() > 1 ? "," : "") + list (std::initializer_list<double> { b.centre, b.q });
    bands += "]";

    std::string params = "{";
    for (const auto& p : PARAM_DEFAULTS)
        params += (params.size() > 1 ? "," : "") + std::string ("\"") + p.name + "\":" + num (p.value);
    params += "}";

    const EngineConfig& c = DEFAULT_CFG;
    // Booleans are written as bare true or false, strings are wrapped in quotes as they stand, and
    // numeric fields go through num.
    const std::string cfg = "{" + field ("diameter", num (c.diameter), true) + field ("headed", c.headed ? "true" : "false")
                            + field ("head", "\"" + c.head + "\"") + field ("frame", "\"" + c.frame + "\"")
                            + field ("shape", "\"" + c.shape + "\"") + field ("slots", num (c.slots))
                            + field ("rows", num (c.rows)) + field ("jingle", "\"" + c.jingle + "\"")
                            + field ("jsize", num (c.jsize)) + field ("play", num (c.play))
                            + field ("clearance", num (c.clearance)) + field ("concave", num (c.concave)) + "}";

    const std::string drum = "{" + field ("NB", bands, true) + field ("NBK", list (FRAME_DRUM.NBK))
                             + field ("centre", modeSet (FRAME_DRUM.centre)) + field ("edge", modeSet (FRAME_DRUM.edge)) + "}";

    // The leaf maps are closed here by appending "}" to the text built above.
    return "{" + field ("JINGLES", jingles + "}", true) + field ("HEADS", heads + "}") + field ("FRAMES", frames + "}")
           + field ("JRATIOS", list (JRATIOS)) + field ("JGAINS", list (JGAINS)) + field ("FRAME_DRUM", drum)
           + field ("DRUM_INCHES", num (DRUM_INCHES)) + field ("PARAM_DEFAULTS", params) + field ("DEFAULT_CFG", cfg) + "}";
}
