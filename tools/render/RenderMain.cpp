// brindolin-render: renders a scripted performance to a 32-bit float WAV file, prints the
// engine's tables, or measures a build's loudness calibration.
#include "PerformanceHash.h"
#include "PerformanceScript.h"
#include "TablesJson.h"
#include "WavWriter.h"

#include "../../plugin/CalibrationMeasurement.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace
{
// Printed to stderr whenever the arguments match none of the three forms in main.
const char* USAGE = R"(usage:
  brindolin-render SCRIPT.json OUT.wav [--raw OUT.f32] [--hash] [--path portable|sse2|avx2] [--time]
      renders the script to a stereo 32-bit float WAV file (and optionally raw interleaved
      little-endian float32 L,R) and prints {"frames","seed","draws","version"} as JSON.
      --hash adds "samples" and "views": 64-bit FNV-1a hashes (hex) of the samples and of
      the layout and pose fields the editor reads, taken after every rendered piece.
      --path renders on that path of the engine's resonator banks (all give the same bits;
      the default is the fastest this processor runs); an unavailable one is an error.
      --time adds "engineSeconds": the time spent rendering, without reading, counting the
      draws and writing.
  brindolin-render --tables
      prints the engine's tables as JSON at full precision.
  brindolin-render --calibrate CFG.json RATE
      prints the unclamped and clamped calibration gain of a build at RATE Hz.

SCRIPT.json:
  { "sampleRate": 48000, "seconds": 1, "block": 128,
    "cfg": { build object },              optional, configured after construction
    "params": { "name": value, ... },     optional, set in order after the build
    "events": [ { "at": seconds, "type": "trigger", "kind": "palm", "vel": 1, "sharp": 1 },
                { "at": s, "type": "release", "kind": "roll" },
                { "at": s, "type": "param", "name": "sizzle", "value": 0.2 },
                { "at": s, "type": "drag", "active": true, "x": 0.01, "y": 0 },
                { "at": s, "type": "config", "cfg": { build object } } ] }
  An event at s seconds is applied before sample floor(s * sampleRate + 0.5); rendering
  runs in blocks of "block" samples split at every event. Events past the end are applied
  after the last sample.
)";

// Maps an exact, case-sensitive name to a path; any other name returns false and leaves path
// untouched.
bool renderPathFromName (const char* name, BrindolinEngine::RenderPath& path)
{
    const std::pair<const char*, BrindolinEngine::RenderPath> names[] = {
        { "portable", BrindolinEngine::RenderPath::portable },
        { "sse2", BrindolinEngine::RenderPath::sse2 },
        { "avx2", BrindolinEngine::RenderPath::avx2 },
    };
    for (const auto& n : names)
        if (std::strcmp (name, n.first) == 0)
        {
            path = n.second;
            return true;
        }
    return false;
}

// Relative paths resolve against the working directory; a missing file and bad JSON both return
// false, so the caller reports them alike.
bool readJsonFile (const char* path, juce::var& out)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.existsAsFile())
        return false;
    return juce::JSON::parse (file.loadFileAsString(), out).wasOk();
}

// argv[1] is the script and argv[2] the WAV path, both guaranteed by main; every later argument is
// scanned for options. Each failure prints to stderr and returns 1 with nothing printed to stdout.
int render (int argc, char** argv)
{
    juce::var json;
    if (! readJsonFile (argv[1], json))
    {
        std::fprintf (stderr, "cannot read %s as JSON\n", argv[1]);
        return 1;
    }
    PerformanceScript script;
    juce::String error;
    if (! parsePerformanceScript (json, script, error))
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    bool withHashes = false, withTime = false;
    const char* pathName = nullptr;
    // Flags may appear in any order; the values of --path and --raw are not skipped, and with
    // several --path options the last one wins.
    for (int i = 3; i < argc; ++i)
    {
        withHashes = withHashes || std::strcmp (argv[i], "--hash") == 0;
        withTime = withTime || std::strcmp (argv[i], "--time") == 0;
        if (std::strcmp (argv[i], "--path") == 0 && i + 1 < argc)
            pathName = argv[i + 1];
    }

    auto engine = makeScriptEngine (script);
    // The path is checked after the engine is built, both that the name is known and that this
    // processor can run it; without --path the engine keeps the path it was built with.
    if (pathName != nullptr)
    {
        BrindolinEngine::RenderPath path;
        if (! renderPathFromName (pathName, path) || ! BrindolinEngine::canRender (path))
        {
            std::fprintf (stderr, "render path %s is not available here\n", pathName);
            return 1;
        }
        engine->setRenderPath (path);
    }
    std::vector<float> left, right;
    Fnv1a views;
    // Only the render itself is timed, including the view hashing when --hash is on; reading,
    // writing and counting draws fall outside.
    const auto start = std::chrono::steady_clock::now();
    if (withHashes)
        renderPerformance (*engine, script, left, right, [&views] (const BrindolinEngine& e) { addEngineView (views, e); });
    else
        renderPerformance (*engine, script, left, right);
    const double engineSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    // The WAV file is written before any raw file, so a failing --raw still leaves the WAV in
    // place.
    if (! writeFloatWav (argv[2], left, right, script.sampleRate))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    // Each --raw pair writes its own file of the same frames.
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--raw") == 0 && ! writeRawInterleaved (argv[i + 1], left, right))
        {
            std::fprintf (stderr, "cannot write %s\n", argv[i + 1]);
            return 1;
        }

    // draws is the number of generator steps from the fixed start state to the seed left after
    // rendering, counted one step at a time.
    std::printf ("{\"frames\":%lld,\"seed\":%u,\"draws\":%lld,\"version\":%d",
                 (long long) script.frames, engine->seed, (long long) countDraws (engine->seed), engine->version);
    if (withHashes)
        std::printf (",\"samples\":\"%016llx\",\"views\":\"%016llx\"",
                     (unsigned long long) hashSamples (left, right), (unsigned long long) views.value());
    if (withTime)
        std::printf (",\"engineSeconds\":%.6f", engineSeconds);
    std::printf ("}\n");
    return 0;
}

int calibrate (const char* cfgPath, const char* rateText)
{
    juce::var cfg;
    if (! readJsonFile (cfgPath, cfg))
    {
        std::fprintf (stderr, "cannot read %s as JSON\n", cfgPath);
        return 1;
    }
    // atof gives 0 for a rate that is no number.
    const double rate = std::atof (rateText);
    const double gain = vc::measureCalibrationGain (configFromVar (cfg), rate);
    // %.17g prints enough digits for each double to read back exactly.
    std::printf ("{\"gain\":%.17g,\"clamped\":%.17g}\n", gain, vc::clampCalibrationGain (gain));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Each form needs an exact argument count; --tables or --calibrate with extra arguments fall
    // through to usage and exit code 2.
    if (argc == 2 && std::strcmp (argv[1], "--tables") == 0)
    {
        std::printf ("%s\n", tablesJson().c_str());
        return 0;
    }
    if (argc == 4 && std::strcmp (argv[1], "--calibrate") == 0)
        return calibrate (argv[2], argv[3]);
    // A script path starting with '-' is read as an option and also ends at usage.
    if (argc >= 3 && argv[1][0] != '-')
        return render (argc, argv);

    std::fputs (USAGE, stderr);
    return 2;
}
