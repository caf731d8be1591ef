// A small VST3 host for end-to-end tests: it loads a VST3 module with JUCE's own VST3 hosting,
// one or more instances of it, plays them on an audio thread of its own at a device's pace,
// shows their editors in windows, and answers commands, one per line, on stdin. Where [i] is
// shown, an instance's number (from 0) may follow; it is 0 when left out.
//   open [i] | close [i]       show or close the instance's editor -> "opened" / "closed"
//   state [i]                  -> "state <chunk in standard base64>"
//   restore <base64> [i]       restores the instance's chunk (standard base64) from a host
//                              thread -> "restored"
//   peak [i]                   -> "peak <largest output sample since the last peak>"
//   midi <i> <b0> <b1> <b2>    one MIDI message (decimal bytes) into the instance's next block
//                              -> "midi"
//   inspect <port>             web views started from now on offer WebKit's inspector on that
//                              port of 127.0.0.1 (they take it from the environment) -> "inspect"
//   hide [i] | show [i]        unmaps or maps the editor's window again, keeping the editor, as
//                              hosts do that hide a plug-in's window -> "hidden" / "shown"
//   stalls                     -> "stalls <longest wait of the message loop in ms since last asked>",
//                              timed by a 5 ms timer on the message thread
//   levels [i]                 -> "levels <peak of each 50 ms of output since last asked>..."
//   fdlimit <n> | fdlimit reset  the limit on descriptor numbers set so that just n more can be
//                              opened, or back to what it was -> "fdlimit <limit>"
//   files <n>                  opens n files of the host's own in TMPDIR and keeps them open, as a
//                              host does its session's -> "files <their descriptors>"
//   add                        one more instance, playing with the others -> "added <i>"
//   remove [i]                 closes the instance's editor and releases the instance at once; its
//                              number stays unused -> "removed". With the module's last instance
//                              gone, JUCE's hosting unloads the module.
//   scan [shown]               what a host's plug-in scanner does: an instance and its editor made
//                              and released at once, the editor in a shown window with "shown"
//                              -> "scanned"
//   touch <MB>                 writes every page of a buffer of that size (made at the first call
//                              and kept), as a host with a large session holds memory -> "touched
//                              <minor page faults of the host meanwhile>"
//   blocks                     -> "blocks <longest audio block in ms since last asked>"
//   children                   -> "children <child processes of the host that have ended so far>",
//                              counted by a SIGCHLD handler (SA_RESTART), as hosts keep one
//   scale <factor> [i]         the host's content scale for the instance's editor, as JUCE's hosting
//                              passes it on (IPlugViewContentScaleSupport); given before the editor
//                              opens, the scale it opens at -> "scaled"
//   xhandler                   sets an X error handler on top of the present one that passes every
//                              error on to it, as another plug-in's may -> "xhandler"
//   xerror                     a request that fails on an X connection of the host's own, synced
//                              -> "xerror <X errors the host's own handler has seen>"
//   offline <file> <step>...   a new instance, made and driven on the message thread as a batch
//                              export does: in non-real-time mode before it is first prepared,
//                              then the steps in order: prepare <rate> <block>, restore <base64>
//                              (as for restore), sleep <ms>, render <blocks> (each block as soon
//                              as the one before is done, a palm stroke at the start of every
//                              40th block rendered). The rendered samples go to file as 32-bit
//                              floats, channels interleaved; the instance goes at the end
//                              -> "offline <blocks rendered> <peak>"
//   quit
// Usage: vst3_host <module.vst3> [instances]; "ready" when the plug-ins play (none with 0).
// BRINDOLIN_HOST_REALTIME=1 makes the audio thread real-time (SCHED_FIFO) where allowed; "ready"
// then ends with " realtime" if it is.
// BRINDOLIN_HOST_SIGPIPE=ignore makes the host ignore SIGPIPE, as some hosts do; otherwise the
// signal keeps its default action, as in JUCE's own hosting.
// BRINDOLIN_HOST_X_ERRORS=default gives the host Xlib's own X error handlers, which end the
// process on any X error, as a host without JUCE's (which ignores them all) does; with "count"
// its handler counts the errors it sees and goes on.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

// Xlib's own types, for the error handler; their macros go, they clash with JUCE's and the library's.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max
#undef None
#undef Bool

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/resource.h>

namespace
{
// The longest wait between two ticks of a 5 ms timer on the message thread.
class StallWatch : private juce::Timer
{
public:
    StallWatch() { startTimer (5); }

    double takeLongestMs()
    {
        const auto longest = std::max (longestMs, juce::Time::getMillisecondCounterHiRes() - lastTick);
        longestMs = 0;
        return longest;
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longestMs = std::max (longestMs, now - lastTick);
        lastTick = now;
    }

    double lastTick = juce::Time::getMillisecondCounterHiRes();
    double longestMs = 0;
};

// The output's peak in every 50 ms (19 blocks of 128 samples at 48 kHz), kept for the last
// 50 s: written by the audio thread, read by the command thread.
class LevelWindows
{
public:
    static constexpr int blocksPerWindow = 19;

    void addBlock (float peak)
    {
        current = std::max (current, peak);

        if (++blocks == blocksPerWindow)
        {
            const auto at = written.load (std::memory_order_relaxed);
            windows[at % windows.size()] = current;
            written.store (at + 1, std::memory_order_release);
            current = 0;
            blocks = 0;
        }
    }

    juce::String takeNew()
    {
        const auto end = written.load (std::memory_order_acquire);
        juce::String text;
        const uint32_t kept = end > (uint32_t) windows.size() ? end - (uint32_t) windows.size() : 0;
        for (auto i = std::max (read, kept); i < end; ++i)
            text << " " << windows[i % windows.size()];
        read = end;
        return text;
    }

private:
    std::array<float, 1000> windows {};
    std::atomic<uint32_t> written { 0 };
    uint32_t read = 0;  // the command thread's
    float current = 0;  // the audio thread's
    int blocks = 0;
};

// An Xlib function, from the library JUCE loads (the host links none of its own).
template <typename Function>
Function xlib (const char* name)
{
    static void* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
}

using SetErrorHandler = XErrorHandler (*) (XErrorHandler);

// The X errors that the host's own handler has seen.
std::atomic<int> hostXErrors { 0 };

// Xlib's own handlers: a host that keeps them ends on the first X error of any connection. The
// error handler is Xlib's in effect (it ends the process with 1), and it says which connection
// the error came on: the resource base of a connection is the top of the ids of its windows.
// Counting, the host's handler notes each error and goes on, as a host that logs them does.
void useHostErrorHandlers (bool counting)
{
    const auto set = xlib<SetErrorHandler> ("XSetErrorHandler");

    if (set == nullptr)
        return;

    if (counting)
        set ([] (Display*, XErrorEvent*) -> int { ++hostXErrors; return 0; });
    else
        set ([] (Display* display, XErrorEvent* error) -> int
        {
            std::cerr << "X error " << (int) error->error_code << " of request " << (int) error->request_code
                      << " on resource 0x" << std::hex << error->resourceid << " from the connection with resource base 0x"
                      << reinterpret_cast<_XDisplay*> (display)->resource_base << std::dec << std::endl;
            _exit (1);
        });

    if (auto setIo = xlib<void* (*) (void*)> ("XSetIOErrorHandler"))
        setIo (nullptr);
}

// A handler set on top of the present one that passes every error on to it, as another
// plug-in's that traps its own display's errors does with the errors of other displays.
XErrorHandler handlerBelowOthers = nullptr;

void setPassingOnHandler()
{
    if (const auto set = xlib<SetErrorHandler> ("XSetErrorHandler"))
        handlerBelowOthers = set ([] (Display* display, XErrorEvent* error) -> int
        {
            return handlerBelowOthers != nullptr ? handlerBelowOthers (display, error) : 0;
        });
}

// A request that fails (a window id that names no window) on an X connection of the host's own.
void makeXError()
{
    static Display* display = xlib<Display* (*) (const char*)> ("XOpenDisplay") (nullptr);
    const auto attributesOf = xlib<int (*) (Display*, unsigned long, XWindowAttributes*)> ("XGetWindowAttributes");
    const auto sync = xlib<int (*) (Display*, int)> ("XSync");

    if (display == nullptr || attributesOf == nullptr || sync == nullptr)
        return;

    XWindowAttributes attributes {};
    attributesOf (display, 0x7fffffe, &attributes);
    sync (display, 0);
}

// The lowest limit on descriptor numbers that leaves exactly `room` of them free below it: new
// descriptors take the lowest free numbers, and none may reach the limit.
int limitLeavingRoomFor (int room)
{
    std::set<int> open;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*",
                                                           juce::File::findFilesAndDirectories))
        open.insert (entry.getFile().getFileName().getIntValue());

    int limit = 0;
    for (int freeBelow = 0; freeBelow < room || open.count (limit) > 0; ++limit)
        if (open.count (limit) == 0)
            ++freeBelow;
    return limit;
}

// A buffer the host keeps resident, as a large session's samples are: every page written at each
// touch, in small pages (a fork makes each of them fault once more at the next write).
class ResidentMemory
{
public:
    ~ResidentMemory()
    {
        if (bytes != nullptr)
            munmap (bytes, size);
    }

    // The minor page faults of the whole process while every page is written, or -1 when the
    // buffer cannot be made.
    long touch (size_t megabytes)
    {
        if (bytes == nullptr)
        {
            size = megabytes << 20;
            auto* mapped = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                return -1;
            bytes = static_cast<char*> (mapped);
            madvise (bytes, size, MADV_NOHUGEPAGE);
        }

        const auto before = minorFaults();
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        for (size_t at = 0; at < size; at += page)
            bytes[at] = (char) (bytes[at] + 1);
        return minorFaults() - before;
    }

private:
    static long minorFaults()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }

    char* bytes = nullptr;
    size_t size = 0;
};

// The longest time the audio thread took for one round of blocks, since last asked.
class BlockTimes
{
public:
    void add (double ms)
    {
        if (ms > longestMs.load (std::memory_order_relaxed))
            longestMs.store (ms, std::memory_order_relaxed);
    }

    double take() { return longestMs.exchange (0.0); }

private:
    std::atomic<double> longestMs { 0.0 };
};

// Child processes of the host that have ended: every one raises SIGCHLD, also one that lived for a
// moment only.
std::atomic<int> endedChildren { 0 };

void countEndedChildren()
{
    struct sigaction action {};
    action.sa_handler = [] (int) { ++endedChildren; };
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    sigaction (SIGCHLD, &action, nullptr);
}

// Gives the calling thread a real-time priority, as hosts give their audio threads.
bool makeRealTime()
{
    sched_param param {};
    param.sched_priority = std::min (70, sched_get_priority_max (SCHED_FIFO));
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}

class Vst3Host : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "vst3_host"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { finish(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    void initialise (const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();
        const auto module = arguments[0].unquoted().trim();
        const int count = juce::jlimit (0, 8, arguments.size() > 1 ? arguments[1].getIntValue() : 1);

        // A host's own X error handlers are set before it loads any plug-in (JUCE's own came with
        // the host's display, which the plug-ins' windows need).
        if (const auto* errors = std::getenv ("BRINDOLIN_HOST_X_ERRORS"); errors != nullptr
            && (std::string (errors) == "default" || std::string (errors) == "count"))
        {
            juce::Desktop::getInstance().getDisplays();
            useHostErrorHandlers (std::string (errors) == "count");
        }

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, module);

        if (! types.isEmpty())
            description = *types[0];

        for (int i = 0; i < count; ++i)
        {
            juce::String error;

            if (! addInstance (error))
            {
                say ("error cannot load " + module + ": " + error);
                setApplicationReturnValue (1);
                quit();
                return;
            }
        }

        warmUp();
        stalls = std::make_unique<StallWatch>();
        const bool realTime = std::getenv ("BRINDOLIN_HOST_REALTIME") != nullptr && std::string (std::getenv ("BRINDOLIN_HOST_REALTIME")) == "1";
        std::promise<bool> audioStarted;
        auto madeRealTime = audioStarted.get_future();
        audio = std::thread ([this, realTime, &audioStarted]
        {
            audioStarted.set_value (realTime && makeRealTime());
            play();
        });
        commands = std::thread ([this] { read(); });
        say (madeRealTime.get() ? "ready realtime" : "ready");
    }

    void shutdown() override
    {
        finish();
        if (commands.joinable())
            commands.detach(); // blocked on stdin; the process ends with it
    }

private:
    struct Instance
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::unique_ptr<juce::DocumentWindow> window;
        std::atomic<float> peak { 0.0f };
        LevelWindows levels;
        std::mutex midiLock; // a test host: the audio thread may wait for the command thread
        juce::MidiBuffer pendingMidi;
        float scaleAtOpen = 0.0f; // a content scale given before the editor opens
    };

    static void say (const juce::String& line)
    {
        std::cout << line << std::endl;
    }

    // A new instance of the module, prepared to play: 48 kHz, 128-sample blocks, stereo.
    std::unique_ptr<juce::AudioPluginInstance> createPlugin (juce::String& error)
    {
        auto plugin = format.createInstanceFromDescription (description, 48000.0, 128, error);

        if (plugin != nullptr)
        {
            plugin->setPlayConfigDetails (0, 2, 48000.0, 128);
            plugin->prepareToPlay (48000.0, 128);
        }

        return plugin;
    }

    // One more instance, playing with the others; false (and why) when it cannot be made.
    bool addInstance (juce::String& error)
    {
        auto instance = std::make_unique<Instance>();
        instance->plugin = createPlugin (error);

        if (instance->plugin == nullptr)
            return false;

        const std::lock_guard<std::mutex> lock (instancesLock);
        instances.push_back (std::move (instance));
        return true;
    }

    // The instance a command names by its last word ("open 1"); 0 when it names none. Null for
    // one that was removed.
    Instance* instanceFor (const juce::String& command, int wordsBefore = 1)
    {
        const auto words = juce::StringArray::fromTokens (command, " ", "");
        const int index = words.size() > wordsBefore ? words[wordsBefore].getIntValue() : 0;
        const std::lock_guard<std::mutex> lock (instancesLock);
        return juce::isPositiveAndBelow (index, (int) instances.size()) ? instances[(size_t) index].get() : nullptr;
    }

    // 128-sample blocks at about the pace of a 48 kHz device.
    void play()
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();

        while (! stopping)
        {
            play (buffer, midi);
            next += std::chrono::microseconds (2667);
            std::this_thread::sleep_until (next);
        }
    }

    // One block for each instance.
    void play (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        const std::lock_guard<std::mutex> lock (instancesLock); // a test host: instances come and go
        const auto started = juce::Time::getMillisecondCounterHiRes();

        for (auto& instance : instances)
        {
            if (instance == nullptr)
                continue;
            buffer.clear();
            midi.clear();
            {
                const std::lock_guard<std::mutex> midiGuard (instance->midiLock);
                midi.swapWith (instance->pendingMidi);
            }
            instance->plugin->processBlock (buffer, midi);
            const float block = buffer.getMagnitude (0, 128);
            if (block > instance->peak.load())
                instance->peak = block;
            instance->levels.addBlock (block);
        }

        blockTimes.add (juce::Time::getMillisecondCounterHiRes() - started);
    }

    void read()
    {
        std::string line;
        while (std::getline (std::cin, line))
        {
            const juce::String command (line);
            if (command == "restore" || command.startsWith ("restore "))
            {
                // Hosts restore on threads of their own.
                const auto words = juce::StringArray::fromTokens (command, " ", "");
                auto* instance = instanceFor (command, 2);
                juce::MemoryOutputStream chunk;
                juce::Base64::convertFromBase64 (chunk, words[1]);
                if (instance != nullptr)
                {
                    instance->plugin->setStateInformation (chunk.getData(), (int) chunk.getDataSize());
                    say ("restored");
                }
                else
                {
                    say ("error no such instance: " + command);
                }
                continue;
            }
            if (command == "peak" || command.startsWith ("peak "))
            {
                if (auto* instance = instanceFor (command))
                    say ("peak " + juce::String (instance->peak.exchange (0.0f)));
                else
                    say ("error no such instance: " + command);
                continue;
            }
            if (command == "levels" || command.startsWith ("levels "))
            {
                if (auto* instance = instanceFor (command))
                    say ("levels" + instance->levels.takeNew());
                else
                    say ("error no such instance: " + command);
                continue;
            }
            if (command.startsWith ("files "))
            {
                juce::String fds;
                for (int k = command.fromFirstOccurrenceOf (" ", false, false).getIntValue(); --k >= 0;)
                {
                    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                          .getNonexistentChildFile ("host-session", ".txt");
                    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
                    if (fd >= 0 && ::write (fd, "session", 7) == 7)
                        fds << " " << fd;
                }
                say ("files" + fds);
                continue;
            }
            if (command.startsWith ("touch "))
            {
                const auto megabytes = (size_t) command.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
                say ("touched " + juce::String ((juce::int64) resident.touch (megabytes)));
                continue;
            }
            if (command == "children")
            {
                say ("children " + juce::String (endedChildren.load()));
                continue;
            }
            if (command == "blocks")
            {
                say ("blocks " + juce::String (blockTimes.take(), 2));
                continue;
            }
            if (command.startsWith ("fdlimit "))
            {
                say ("fdlimit " + juce::String (setDescriptorLimit (command.fromFirstOccurrenceOf (" ", false, false).trim())));
                continue;
            }
            if (command.startsWith ("midi "))
            {
                const auto words = juce::StringArray::fromTokens (command, " ", "");
                auto* instance = instanceFor (command);
                if (instance == nullptr || words.size() != 5)
                {
                    say ("error bad midi command: " + command);
                    continue;
                }
                const juce::MidiMessage message (words[2].getIntValue(), words[3].getIntValue(), words[4].getIntValue());
                {
                    const std::lock_guard<std::mutex> lock (instance->midiLock);
                    instance->pendingMidi.addEvent (message, 0);
                }
                say ("midi");
                continue;
            }
            juce::MessageManager::callAsync ([this, command] { run (command); });
            if (command == "quit")
                return;
        }
        juce::MessageManager::callAsync ([this] { run ("quit"); });
    }

    void run (const juce::String& command)
    {
        if (stopping)
            return;

        if (command.startsWith ("inspect "))
        {
            // On the message thread, where the editors start their web views' helpers.
            const auto address = "127.0.0.1:" + command.fromFirstOccurrenceOf (" ", false, false).trim();
            setenv ("WEBKIT_INSPECTOR_HTTP_SERVER", address.toRawUTF8(), 1);
            say ("inspect");
            return;
        }

        if (command.startsWith ("offline "))
        {
            say (renderOffline (command));
            return;
        }

        if (command == "stalls")
        {
            say ("stalls " + juce::String (stalls->takeLongestMs(), 1));
            return;
        }

        if (command == "xhandler")
        {
            setPassingOnHandler();
            say ("xhandler");
            return;
        }

        if (command == "xerror")
        {
            makeXError();
            say ("xerror " + juce::String (hostXErrors.load()));
            return;
        }

        if (command == "add")
        {
            juce::String error;
            say (addInstance (error) ? "added " + juce::String ((int) instances.size() - 1)
                                     : "error cannot make an instance: " + error);
            return;
        }

        if (command == "scan" || command.startsWith ("scan "))
        {
            scan (command.contains ("shown"));
            say ("scanned");
            return;
        }

        // "scale <factor> [i]": the instance is named by the third word.
        auto* instance = command.startsWith ("scale ") ? instanceFor (command, 2) : instanceFor (command);

        if (command == "quit")
        {
            finish();
            quit();
        }
        else if (instance == nullptr)
        {
            say ("error no such instance: " + command);
        }
        else if (command.startsWith ("open"))
        {
            if (instance->window == nullptr)
            {
                const auto index = (int) std::distance (instances.begin(), std::find_if (instances.begin(), instances.end(),
                                                        [instance] (const auto& each) { return each.get() == instance; }));
                instance->window = std::make_unique<juce::DocumentWindow> ("Brindolin host", juce::Colours::black, 0);
                auto* editor = instance->plugin->createEditorIfNeeded();
                if (editor != nullptr && instance->scaleAtOpen > 0.0f)
                    editor->setScaleFactor (instance->scaleAtOpen);
                instance->window->setContentOwned (editor, true);
                instance->window->setTopLeftPosition (60 * index, 40 * index);
                instance->window->setVisible (true);
                static const bool toldConnection = [&]
                {
                    const auto id = (unsigned long) (juce::pointer_sized_int) instance->window->getWindowHandle();
                    std::cerr << "the host's own windows are 0x" << std::hex << (id & ~0x1ffffful) << std::dec << " and up" << std::endl;
                    return true;
                }();
                juce::ignoreUnused (toldConnection);
            }
            say ("opened");
        }
        else if (command.startsWith ("scale "))
        {
            // The host's content scale for the editor, as JUCE's hosting passes it on
            // (IPlugViewContentScaleSupport); before the editor opens, the scale it opens at.
            const auto factor = (float) juce::StringArray::fromTokens (command, " ", "")[1].getDoubleValue();
            if (instance->window == nullptr)
                instance->scaleAtOpen = factor;
            else if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (instance->window->getContentComponent()))
                editor->setScaleFactor (factor);
            say ("scaled");
        }
        else if (command.startsWith ("close"))
        {
            instance->window = nullptr;
            say ("closed");
        }
        else if (command.startsWith ("remove"))
        {
            remove (instance);
            say ("removed");
        }
        else if (command.startsWith ("hide") || command.startsWith ("show"))
        {
            const bool show = command.startsWith ("show");
            if (instance->window != nullptr)
                instance->window->setVisible (show);
            say (show ? "shown" : "hidden");
        }
        else if (command.startsWith ("state"))
        {
            juce::MemoryBlock chunk;
            instance->plugin->getStateInformation (chunk);
            say ("state " + juce::Base64::toBase64 (chunk.getData(), chunk.getSize()));
        }
    }

    // Takes the instance out of play and releases it, its editor first, as a host removes a plug-in.
    void remove (Instance* instance)
    {
        std::unique_ptr<Instance> removed;
        {
            const std::lock_guard<std::mutex> lock (instancesLock);
            for (auto& each : instances)
                if (each.get() == instance)
                    removed = std::move (each);
        }
        if (removed == nullptr)
            return;
        removed->window = nullptr;
        removed->plugin->releaseResources();
        removed = nullptr;
    }

    // A scanner's visit: an instance made, its editor made (and shown, if asked), then both
    // released at once, the editor first.
    void scan (bool shown)
    {
        juce::String error;
        auto plugin = createPlugin (error);
        if (plugin == nullptr)
            return;
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        std::unique_ptr<juce::DocumentWindow> window;
        if (shown && editor != nullptr)
        {
            window = std::make_unique<juce::DocumentWindow> ("Brindolin scan", juce::Colours::black, 0);
            window->setContentNonOwned (editor.get(), true);
            window->setVisible (true);
        }
        window = nullptr;
        editor = nullptr;
        plugin->releaseResources();
        plugin = nullptr;
    }

    // The "offline" command: an instance of its own, in non-real-time mode before it is first
    // prepared (a VST3 host sets the processing mode before it activates the component), driven
    // here on the message thread and let go at the end.
    juce::String renderOffline (const juce::String& command)
    {
        const auto words = juce::StringArray::fromTokens (command, " ", "");
        const juce::File file (words[1]);
        juce::String error;
        auto plugin = format.createInstanceFromDescription (description, 48000.0, 512, error);

        if (plugin == nullptr)
            return "error cannot load the module: " + error;

        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return "error cannot write " + file.getFullPathName();

        plugin->setNonRealtime (true);
        juce::AudioBuffer<float> buffer (2, 512);
        std::vector<float> interleaved;
        juce::MidiBuffer midi;
        int blocks = 0;
        float peak = 0;

        for (int i = 2; i < words.size(); ++i)
        {
            const auto step = words[i];
            const auto argument = [&] (int k) { return words[i + k]; };

            if (step == "prepare" && i + 2 < words.size())
            {
                const double rate = argument (1).getDoubleValue();
                const int size = argument (2).getIntValue();
                // Sets the instance's rate itself: setting it first would make JUCE skip the prepare.
                plugin->prepareToPlay (rate, size);
                buffer.setSize (2, size);
                i += 2;
            }
            else if (step == "restore" && i + 1 < words.size())
            {
                juce::MemoryOutputStream chunk;
                juce::Base64::convertFromBase64 (chunk, argument (1));
                plugin->setStateInformation (chunk.getData(), (int) chunk.getDataSize());
                i += 1;
            }
            else if (step == "sleep" && i + 1 < words.size())
            {
                juce::Thread::sleep (argument (1).getIntValue());
                i += 1;
            }
            else if (step == "render" && i + 1 < words.size())
            {
                for (int k = argument (1).getIntValue(); --k >= 0; ++blocks)
                {
                    buffer.clear();
                    midi.clear();
                    if (blocks % 40 == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 66, (juce::uint8) 100), 0); // F sharp: a palm stroke
                    plugin->processBlock (buffer, midi);

                    const int n = buffer.getNumSamples();
                    interleaved.resize ((size_t) n * 2);
                    for (int s = 0; s < n; ++s)
                        for (int ch = 0; ch < 2; ++ch)
                            interleaved[(size_t) (s * 2 + ch)] = buffer.getSample (ch, s);
                    out.write (interleaved.data(), interleaved.size() * sizeof (float));
                    peak = std::max (peak, buffer.getMagnitude (0, n));
                }
                i += 1;
            }
            else
            {
                return "error bad offline step: " + step;
            }
        }

        plugin->releaseResources();
        out.flush();
        return "offline " + juce::String (blocks) + " " + juce::String (peak, 6);
    }

    // What a host that has shown its own interface has done already: its text drawn, its cursors
    // made (the X server loads its cursor font for the first one).
    static void warmUp()
    {
        juce::Image image (juce::Image::ARGB, 64, 16, true);
        juce::Graphics g (image);
        g.drawText ("Brindolin host", image.getBounds(), juce::Justification::centred);
        juce::Desktop::getInstance().getMainMouseSource().showMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
        juce::Desktop::getInstance().getMainMouseSource().showMouseCursor (juce::MouseCursor::NormalCursor);
    }

    // "reset", or how many descriptors above the highest in use may still be opened.
    int setDescriptorLimit (const juce::String& what)
    {
        rlimit limit {};
        getrlimit (RLIMIT_NOFILE, &limit);
        if (! savedLimit.has_value())
            savedLimit = limit.rlim_cur;
        limit.rlim_cur = what == "reset" ? *savedLimit : (rlim_t) limitLeavingRoomFor (what.getIntValue());
        setrlimit (RLIMIT_NOFILE, &limit);
        return (int) limit.rlim_cur;
    }

    void finish()
    {
        if (stopping.exchange (true))
            return;
        if (audio.joinable())
            audio.join();
        for (auto& instance : instances)
            if (instance != nullptr)
                instance->window = nullptr;
        for (auto& instance : instances)
            if (instance != nullptr)
                instance->plugin->releaseResources();
        instances.clear();
        stalls = nullptr;
        say ("bye");
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description; // the module's first plug-in
    std::mutex instancesLock; // the audio thread's round against instances added and removed
    std::vector<std::unique_ptr<Instance>> instances;
    std::unique_ptr<StallWatch> stalls;
    ResidentMemory resident;
    BlockTimes blockTimes;
    std::optional<rlim_t> savedLimit;
    std::thread audio, commands;
    std::atomic<bool> stopping { false };
};
} // namespace

int main (int argc, char* argv[])
{
    if (const auto* sigpipe = std::getenv ("BRINDOLIN_HOST_SIGPIPE"); sigpipe != nullptr && std::string (sigpipe) == "ignore")
        std::signal (SIGPIPE, SIG_IGN);

    countEndedChildren();
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new Vst3Host(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
