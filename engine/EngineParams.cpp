/*
 * Holds each parameter's name and default in BrindolinEngine::params storage order, and turns a
 * name into its index by a linear search over that table.
 */
#include "EngineParams.h"

#include <cstring>

// Entry order must match ParamIndex: the constructor copies entry i's value into params[i], and
// setParam writes to the index found here.
const std::array<ParamDefault, NUM_PARAMS> PARAM_DEFAULTS { {
    { "strokeForce", 120 },
    { "strokeMs", 33 },
    { "shakeAmt", 0 },
    { "shakeRate", 6 },
    { "shakeAxial", 0.6 },
    { "snap", 0.5 },
    { "hold", 0 },
    { "tension", 0 },
    { "headDamp", 0.3 },
    { "rollRate", 16 },
    { "couple", 0.5 },
    { "sizzle", 0.6 },
    { "choke", 0 },
    { "bend", 0 },
    { "headLevel", 0.8 },
    { "jingleLevel", 0.9 },
    { "frameLevel", 0.6 },
    { "air", 0.3 },
    { "master", 1 },
    { "calib", 1 },
    { "pan", 0 },
} };

int PARAM_FIELDS (std::string_view name)
{
    // Length first, then the text: most names are rejected without a character compare.
    for (int i = 0; i < NUM_PARAMS; ++i)
    {
        const char* candidate = PARAM_DEFAULTS[(size_t) i].name;
        if (name.size() == std::strlen (candidate) && name == candidate)
            return i;
    }
    return -1;
}
