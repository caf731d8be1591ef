// What the editor knows of the page it shows. Message thread only, so nothing here is locked.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vc
{

struct PageSession
{
    bool pageReady = false;       // the loaded page has said "hello": batches go out
    int sentLayoutVersion = -1;   // engine version of the last layout sent; -1 sends the next
    int seenStateGeneration = 0;  // the processor's stateGeneration when the page was loaded
    int servedRestores = 0;       // the processor's restore count the page was served from
    bool awaitingReload = false;  // a restore was seen: snapshots wait for the new page's "hello"
    bool pageHidden = false;      // the page says nobody sees it: batches carry only what keeps its state true

    // From "hello" until the page's first "params": the page is starting and sends all its
    // parameters once it has filled its room, and a batch that reached it meanwhile would be
    // applied after them. So the queued echoes stay queued until those parameters have come
    // and superseded the ones they name.
    bool echoesWaitForPageStart = false;

    // Where a "copy" message puts its text (tests replace it).
    void (*copyText) (const juce::String&) = [] (const juce::String& text)
    {
        juce::SystemClipboard::copyTextToClipboard (text);
    };
};

} // namespace vc
