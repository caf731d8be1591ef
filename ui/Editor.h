// The plug-in's window: one web view showing the instrument page, served from memory with a
// start-up script, bound to the page's messages, and fed a batch every 33 ms.
#pragma once

#include "BatchJson.h"
#include "EmbeddedViewPlacement.h"
#include "PageBatches.h"
#include "PageMessages.h"
#include "PageServer.h"
#include "PageSession.h"
#include "../plugin/Processor.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace vc
{

template <typename Glue>
class Editor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit Editor (Processor<Glue>& p)
        : juce::AudioProcessorEditor (p),
          proc (p),
          browser (browserOptions()),
          placement (browser)
    {
        // Until the web view shows the page, the editor's own background does, not a white one.
        browser.setOpaque (false);
        addAndMakeVisible (browser);
        session.seenStateGeneration = proc.stateGeneration.load();
        browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
        setResizable (true, true);
        setResizeLimits (900, 600, 3000, 2000);
        setSize (1400, 900);
        startTimer (33);
    }

    ~Editor() override
    {
        // No batch may be built while the browser goes.
        stopTimer();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff15110c)); }

    void resized() override { browser.setBounds (getLocalBounds()); }

private:
    juce::WebBrowserComponent::Options browserOptions()
    {
        auto options = juce::WebBrowserComponent::Options{};

       #if JUCE_WINDOWS
        options = options.withBackend (juce::WebBrowserComponent::Options::Backend::webview2);
       #endif

        const bool inDaw = proc.wrapperType != juce::AudioProcessor::wrapperType_Standalone;

        return options.withNativeIntegrationEnabled()
                      .withInitialisationData ("inDaw", inDaw)
                      .withKeepPageLoadedWhenBrowserIsHidden()
                      .withResourceProvider ([this] (const juce::String& path) { return serveResource (path); })
                      .withEventListener ("toPlugin", [this] (const juce::var& message)
                      {
                          onPageMessage (proc, session, message);
                          if (message["type"].toString() == "hello")
                              placement.refreshSize();
                      });
    }

    // Every request under the resource-provider root, on the message thread.
    std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path)
    {
        return page::serve (proc, session, path);
    }

    void timerCallback() override
    {
        auto tick = tickPage (proc, session, view);

        if (tick.kind == PageTick::reload)
            browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
        else if (tick.kind == PageTick::batch && browser.isVisible())
            browser.evaluateJavascript (batchJson.eventScript ("fromPlugin", tick.message)); // the event JUCE emits, written faster
    }

    Processor<Glue>& proc;
    // Declared before the browser, so both outlive the functions the browser holds.
    PageSession session;
    EngineView view;
    BatchJson batchJson;
    juce::WebBrowserComponent browser;
    EmbeddedViewPlacement placement;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

template <typename Glue>
juce::AudioProcessorEditor* Processor<Glue>::createEditor()
{
    return new Editor<Glue> (*this);
}

} // namespace vc
