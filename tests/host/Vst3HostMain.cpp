// A small VST3 host for end-to-end tests: it loads a VST3 module with JUCE's own VST3 hosting,
// plays it on an audio thread of its own at a device's pace, shows its editor in a window, and
// answers commands, one per line, on stdin:
//   open | close           show or close the plug-in's editor
//   state                  -> "state <chunk in standard base64>"
//   restore <base64>       restores a chunk (standard base64) from a host thread -> "restored"
//   peak                   -> "peak <largest output sample since the last peak>"
//   quit
// Usage: vst3_host <module.vst3>; "ready" when the plug-in plays.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <iostream>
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

    void initialise (const juce::String& commandLine) override
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, commandLine.unquoted().trim());

        juce::String error;
        if (! types.isEmpty())
            plugin = format.createInstanceFromDescription (*types[0], 48000.0, 128, error);

        if (plugin == nullptr)
        {
            say ("error cannot load " + commandLine + ": " + error);
            setApplicationReturnValue (1);
            quit();
            return;
        }

        plugin->setPlayConfigDetails (0, 2, 48000.0, 128);
        plugin->prepareToPlay (48000.0, 128);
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
    static void say (const juce::String& line)
    {
        std::cout << line << std::endl;
    }

    // 128-sample blocks at about the pace of a 48 kHz device.
    void play()
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();

        while (! stopping)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            midi.clear();
            const float block = buffer.getMagnitude (0, 128);
            if (block > peak.load())
                peak = block;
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
                plugin->setStateInformation (chunk.getData(), (int) chunk.getDataSize());
                say ("restored");
                continue;
            }
            if (command == "peak")
            {
                say ("peak " + juce::String (peak.exchange (0.0f)));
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
        if (command == "open" && window == nullptr)
        {
            window = std::make_unique<juce::DocumentWindow> ("Brindolin host", juce::Colours::black, 0);
            window->setContentOwned (plugin->createEditorIfNeeded(), true);
            window->setTopLeftPosition (0, 0);
            window->setVisible (true);
            say ("opened");
        }
        else if (command == "close")
        {
            window = nullptr;
            say ("closed");
        }
        else if (command == "state")
        {
            juce::MemoryBlock chunk;
            plugin->getStateInformation (chunk);
            say ("state " + juce::Base64::toBase64 (chunk.getData(), chunk.getSize()));
        }
        else if (command == "quit")
        {
            finish();
            quit();
        }
    }

    void finish()
    {
        if (stopping.exchange (true))
            return;
        if (audio.joinable())
            audio.join();
        window = nullptr;
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin = nullptr;
        say ("bye");
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::DocumentWindow> window;
    std::thread audio, commands;
    std::atomic<bool> stopping { false };
    std::atomic<float> peak { 0.0f };
};
} // namespace

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new Vst3Host(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
