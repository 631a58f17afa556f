#pragma once

// The message loop run by hand, as a host's message thread runs it: timers,
// repaints, window events and posted messages arrive through it.

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own step of its message loop (declared in its Linux messaging code;
// these builds permit no modal loops).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ozl::test
{

// Runs the message loop for a while, or until the condition holds; returns
// whether it holds. Timers fire through it (late on a busy machine, never early).
inline bool runMessages (int milliseconds, const std::function<bool()>& done = {})
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (! (done && done()))
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

} // namespace ozl::test
