// A small VST3 host for end-to-end tests: it loads a VST3 module with JUCE's own VST3 hosting,
// one or more instances of it, plays them on an audio thread of its own at a device's pace,
// shows their editors in windows, and answers commands, one per line, on stdin. Where [i] is
// shown, an instance's number (from 0) may follow; it is 0 when left out.
//   open [i] | close [i]       show or close the instance's editor -> "opened" / "closed"
//   state [i]                  -> "state <chunk in standard base64>"
//   restore <base64>           restores instance 0's chunk (standard base64) from a host thread
//                              -> "restored"
//   peak [i]                   -> "peak <largest output sample since the last peak>"
//   midi <i> <b0> <b1> <b2>    one MIDI message (decimal bytes) into the instance's next block
//                              -> "midi"
//   inspect <port>             web views started from now on offer WebKit's inspector on that
//                              port of 127.0.0.1 (they take it from the environment) -> "inspect"
//   quit
// Usage: vst3_host <module.vst3> [instances]; "ready" when the plug-ins play.
// BRINDOLIN_HOST_SIGPIPE=ignore makes the host ignore SIGPIPE, as some hosts do; otherwise the
// signal keeps its default action, as in JUCE's own hosting.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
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
        const int count = juce::jlimit (1, 8, arguments.size() > 1 ? arguments[1].getIntValue() : 1);

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, module);

        for (int i = 0; i < count; ++i)
        {
            juce::String error;
            auto instance = std::make_unique<Instance>();

            if (! types.isEmpty())
                instance->plugin = format.createInstanceFromDescription (*types[0], 48000.0, 128, error);

            if (instance->plugin == nullptr)
            {
                say ("error cannot load " + module + ": " + error);
                setApplicationReturnValue (1);
                quit();
                return;
            }

            instance->plugin->setPlayConfigDetails (0, 2, 48000.0, 128);
            instance->plugin->prepareToPlay (48000.0, 128);
            instances.push_back (std::move (instance));
        }

        audio = std::thread ([this] { play(); });
        commands = std::thread ([this] { read(); });
        say ("ready");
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
        std::mutex midiLock; // a test host: the audio thread may wait for the command thread
        juce::MidiBuffer pendingMidi;
    };

    static void say (const juce::String& line)
    {
        std::cout << line << std::endl;
    }

    // The instance a command names by its last word ("open 1"); 0 when it names none.
    Instance* instanceFor (const juce::String& command, int wordsBefore = 1) const
    {
        const auto words = juce::StringArray::fromTokens (command, " ", "");
        const int index = words.size() > wordsBefore ? words[wordsBefore].getIntValue() : 0;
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
            for (auto& instance : instances)
            {
                buffer.clear();
                midi.clear();
                {
                    const std::lock_guard<std::mutex> lock (instance->midiLock);
                    midi.swapWith (instance->pendingMidi);
                }
                instance->plugin->processBlock (buffer, midi);
                const float block = buffer.getMagnitude (0, 128);
                if (block > instance->peak.load())
                    instance->peak = block;
            }
            next += std::chrono::microseconds (2667);
            std::this_thread::sleep_until (next);
        }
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
                juce::MemoryOutputStream chunk;
                juce::Base64::convertFromBase64 (chunk, command.fromFirstOccurrenceOf (" ", false, false).trim());
                instances.front()->plugin->setStateInformation (chunk.getData(), (int) chunk.getDataSize());
                say ("restored");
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
            // On the message thread, where the editors fork their web views' helpers.
            const auto address = "127.0.0.1:" + command.fromFirstOccurrenceOf (" ", false, false).trim();
            setenv ("WEBKIT_INSPECTOR_HTTP_SERVER", address.toRawUTF8(), 1);
            say ("inspect");
            return;
        }

        auto* instance = instanceFor (command);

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
                instance->window->setContentOwned (instance->plugin->createEditorIfNeeded(), true);
                instance->window->setTopLeftPosition (60 * index, 40 * index);
                instance->window->setVisible (true);
            }
            say ("opened");
        }
        else if (command.startsWith ("close"))
        {
            instance->window = nullptr;
            say ("closed");
        }
        else if (command.startsWith ("state"))
        {
            juce::MemoryBlock chunk;
            instance->plugin->getStateInformation (chunk);
            say ("state " + juce::Base64::toBase64 (chunk.getData(), chunk.getSize()));
        }
    }

    void finish()
    {
        if (stopping.exchange (true))
            return;
        if (audio.joinable())
            audio.join();
        for (auto& instance : instances)
            instance->window = nullptr;
        for (auto& instance : instances)
            instance->plugin->releaseResources();
        instances.clear();
        say ("bye");
    }

    std::vector<std::unique_ptr<Instance>> instances;
    std::thread audio, commands;
    std::atomic<bool> stopping { false };
};
} // namespace

int main (int argc, char* argv[])
{
    if (const auto* sigpipe = std::getenv ("BRINDOLIN_HOST_SIGPIPE"); sigpipe != nullptr && std::string (sigpipe) == "ignore")
        std::signal (SIGPIPE, SIG_IGN);

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new Vst3Host(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
