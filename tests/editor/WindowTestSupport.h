// Runs window tests the way a host runs an editor: the JUCE message loop on the main thread,
// the test body on a thread of its own that hands work to the message thread and waits for it,
// and an optional stand-in audio thread calling processBlock.
#pragma once

#include "../../plugin/BrindolinGlue.h"
#include "../../plugin/Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace test
{

using Instrument = vc::Processor<BrindolinGlue>;

// Runs fn on the message thread and returns its result; fails the test after 20 s.
template <typename Fn>
auto onMessageThread (Fn&& fn) -> decltype (fn())
{
    using Result = decltype (fn());
    auto task = std::make_shared<std::packaged_task<Result()>> (std::forward<Fn> (fn));
    auto result = task->get_future();
    juce::MessageManager::callAsync ([task] { (*task)(); });

    // Opening a web view waits on the message thread for its process to start, which takes
    // many seconds on a busy machine.
    if (result.wait_for (std::chrono::seconds (90)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the message thread did not answer within 90 s";
        std::abort();
    }
    return result.get();
}

// The web view inside an editor (its only child).
inline juce::WebBrowserComponent* browserOf (juce::AudioProcessorEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* browser = dynamic_cast<juce::WebBrowserComponent*> (child))
            return browser;
    return nullptr;
}

// What a script evaluated in the page gave: its value as JSON text, or "error: ..." .
inline juce::String evaluate (juce::AudioProcessorEditor& editor, const juce::String& script)
{
    auto answer = std::make_shared<std::promise<juce::String>>();
    auto result = answer->get_future();

    onMessageThread ([&] {
        browserOf (editor)->evaluateJavascript (script, [answer] (juce::WebBrowserComponent::EvaluationResult r)
        {
            if (auto* value = r.getResult())
                answer->set_value (juce::JSON::toString (*value, true));
            else
                answer->set_value ("error: " + (r.getError() != nullptr ? r.getError()->message : juce::String()));
        });
        return 0;
    });

    if (result.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        return "error: no answer within 20 s";
    return result.get();
}

// Evaluates script every 50 ms until it gives want (true when it did within the time given).
inline bool waitForScript (juce::AudioProcessorEditor& editor, const juce::String& script,
                           const juce::String& want, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (evaluate (editor, script) == want)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

// Polls a condition every 10 ms (true when it held within the time given).
inline bool waitUntil (const std::function<bool()>& condition, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

// The editor a host would show, on the desktop, made and destroyed on the message thread.
class OpenEditor
{
public:
    explicit OpenEditor (Instrument& p)
    {
        editor = onMessageThread ([&p]
        {
            std::unique_ptr<juce::AudioProcessorEditor> made (p.createEditor());
            made->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            made->setVisible (true);
            return made.release();
        });
    }

    ~OpenEditor()
    {
        onMessageThread ([this] { delete editor; return 0; });
    }

    juce::AudioProcessorEditor& operator*() const { return *editor; }
    juce::AudioProcessorEditor* operator->() const { return editor; }

private:
    juce::AudioProcessorEditor* editor = nullptr;
};

// A stand-in audio thread: 128-sample blocks at about the pace of a 48 kHz device.
class AudioThread
{
public:
    explicit AudioThread (Instrument& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 128);
        worker = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            while (! stop)
            {
                processor.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::microseconds (1300));
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        worker.join();
    }

private:
    Instrument& processor;
    std::atomic<bool> stop { false };
    std::thread worker;
};

} // namespace test
