#pragma once

#include <JuceHeader.h>

#include "core/InternalPlugin.h"

namespace statetest
{
// Waits (without running the message loop) until the processor has applied
// the state it was given; false when that takes longer than timeoutMs.
inline bool waitForRestore (InternalPlugin& p, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (p.isRestoringState() || p.isLoadingInBackground())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

// setStateInformation, then waitForRestore.
inline bool restore (InternalPlugin& p, const juce::MemoryBlock& blob, int timeoutMs = 5000)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    return waitForRestore (p, timeoutMs);
}
} // namespace statetest
