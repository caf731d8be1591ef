// The message loop that the standalone application and JUCE hosts run on Linux: a descriptor's
// callback that an earlier callback of the same round removed is not called any more (a host
// that deletes a plug-in from a message removes the plug-in's descriptors as it goes, and a
// call to them after that reaches a deleted object).
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
void drain (int fd)
{
    char bytes[16];
    [[maybe_unused]] const auto n = read (fd, bytes, sizeof (bytes));
}
} // namespace

TEST (MessageLoop, ADescriptorCallbackRemovedEarlierInTheSameRoundIsNotCalled)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;

    // Both made after the message queue's own, so the loop reaches them after its messages and
    // the first pipe before the second (it goes by descriptor number).
    int first[2], second[2];
    ASSERT_EQ (pipe (first), 0);
    ASSERT_EQ (pipe (second), 0);
    ASSERT_LT (first[0], second[0]);

    bool secondRemoved = false;
    int callsAfterRemoval = 0;

    juce::LinuxEventLoop::registerFdCallback (first[0], [&] (int fd)
    {
        drain (fd);
        if (! secondRemoved)
        {
            juce::LinuxEventLoop::unregisterFdCallback (second[0]);
            secondRemoved = true;
        }
    });
    juce::LinuxEventLoop::registerFdCallback (second[0], [&] (int fd)
    {
        drain (fd);
        if (secondRemoved)
            ++callsAfterRemoval;
    });

    // Both descriptors ready at once, then one round of the loop, which the quit ends.
    const char byte = 1;
    ASSERT_EQ (write (first[1], &byte, 1), 1);
    ASSERT_EQ (write (second[1], &byte, 1), 1);
    juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();

    EXPECT_TRUE (secondRemoved);
    EXPECT_EQ (callsAfterRemoval, 0) << "the removed callback was called in the round that removed it";

    juce::LinuxEventLoop::unregisterFdCallback (first[0]);
    for (const int fd : { first[0], first[1], second[0], second[1] })
        close (fd);
}
