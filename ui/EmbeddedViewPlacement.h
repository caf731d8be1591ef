// Keeps the web view's native window in step with its component, on Linux.
//
// There the web view is a window of another process, embedded through an XEmbedComponent.
// Two things go wrong with it, and this mends both:
// - It places its X window only when it is itself moved or resized. When an ancestor moves
//   instead (the standalone's window lays its content out below its title bar after the editor
//   was made), the window stays at the old place: over the title bar, its lower edge cut off.
//   The browser and every parent of it are watched, and the window placed again.
// - Now and then a page is laid out in a viewport of no size at all, and stays blank though
//   its window has the full size, until the window's size changes. refreshSize() changes it
//   by a pixel for a moment; the editor asks for that whenever a page has loaded.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace vc
{

#if JUCE_LINUX
class EmbeddedViewPlacement : private juce::ComponentMovementWatcher, private juce::Timer
{
public:
    explicit EmbeddedViewPlacement (juce::Component& browserToFollow)
        : juce::ComponentMovementWatcher (&browserToFollow), browser (browserToFollow) {}

    ~EmbeddedViewPlacement() override { stopTimer(); }

    void refreshSize()
    {
        if (isTimerRunning() || browser.getWidth() < 2)
            return;
        fullSize = browser.getBounds();
        browser.setBounds (fullSize.withTrimmedRight (1));
        // Long enough for the web view's process to lay the page out at the smaller size.
        startTimer (250);
    }

private:
    void timerCallback() override
    {
        stopTimer();
        // Unless the editor was resized meanwhile, in which case the browser already has its size.
        if (browser.getBounds() == fullSize.withTrimmedRight (1))
            browser.setBounds (fullSize);
    }

    void place()
    {
        for (auto* child : browser.getChildren())
            if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (child))
                embedded->updateEmbeddedBounds();
    }

    void componentMovedOrResized (bool, bool) override { place(); }
    void componentPeerChanged() override { place(); }
    void componentVisibilityChanged() override {}
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    juce::Component& browser;
    juce::Rectangle<int> fullSize;
};
#else
// Elsewhere the web view is a child window of the editor's own and keeps in step with it.
class EmbeddedViewPlacement
{
public:
    explicit EmbeddedViewPlacement (juce::Component&) {}
    void refreshSize() {}
};
#endif

} // namespace vc
