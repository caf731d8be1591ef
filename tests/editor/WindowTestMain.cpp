// The window tests run as a JUCE application: its message loop on the main thread, GoogleTest
// on a thread of its own. (As an application, JUCE starts the web view's helper process from
// this executable, as it does for the standalone deliverable.)
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace
{
class WindowTests : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "Brindolin window tests"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    void initialise (const juce::String&) override
    {
        tests = std::thread ([this]
        {
            auto args = getCommandLineParameterArray();
            std::vector<std::string> words { "editor_tests" };
            for (const auto& a : args)
                words.push_back (a.toStdString());
            std::vector<char*> argv;
            for (auto& w : words)
                argv.push_back (w.data());
            int argc = (int) argv.size();
            argv.push_back (nullptr); // argv[argc], as the C runtime gives it
            ::testing::InitGoogleTest (&argc, argv.data());

            const int failed = RUN_ALL_TESTS();
            juce::MessageManager::callAsync ([this, failed]
            {
                setApplicationReturnValue (failed);
                quit();
            });
        });
    }

    void shutdown() override
    {
        if (tests.joinable())
            tests.join();
    }

private:
    std::thread tests;
};
} // namespace

// The web view's helper process is this executable started again; it ends with GTK's threads
// still running, which leak checking cannot stop to look at, so it is not leak-checked (the
// tests' own process is).
static bool isWebViewHelper = false;
extern "C" int __lsan_is_turned_off() { return isWebViewHelper ? 1 : 0; }

#if defined (__SANITIZE_THREAD__)
// The helper runs GTK and WebKitGTK, which are not built with ThreadSanitizer: it sees their
// calls into the C library but not their own synchronisation, and reports races between their
// threads that are not there, which halt the helper. So the helpers that this process starts
// (inheriting its environment) report nothing; this process, where the editor, JUCE's side of
// the web view and the audio run, is checked as before.
static void quietThreadSanitizerInWebViewHelpers()
{
    const char* options = std::getenv ("TSAN_OPTIONS");
    const auto quiet = std::string (options != nullptr ? options : "") + " report_bugs=0";
    setenv ("TSAN_OPTIONS", quiet.c_str(), 1);
}
#endif

// What START_JUCE_APPLICATION would write, which JUCE refuses inside a plug-in's build.
int main (int argc, char* argv[])
{
    isWebViewHelper = argc > 1 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child";

   #if defined (__SANITIZE_THREAD__)
    if (! isWebViewHelper)
        quietThreadSanitizerInWebViewHelpers();
   #endif

    // JUCE loads the web view's libraries here too (to see that they exist) and unloads them at
    // exit, after which their start-up allocations, kept for the life of the process, could be
    // reported only as unnamed leaks. Kept loaded, they are named, and the suppressions know them.
    for (const char* library : { "libgtk-3.so", "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so" })
        dlopen (library, RTLD_NOW | RTLD_NODELETE);

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new WindowTests(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
