/*
 * Provides the browser tests with synthetic mouse events, quickly built value trees and a bounded
 * wait that runs the message loop.
 */
#pragma once

#include "tests/MessageLoop.h"
#include <JuceHeader.h>

#include "ui/browser/ResultsTree.h"

namespace browsertest
{
// A mouse event on component at position (component coordinates).
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    // The component is both target and origin, and the press position equals the current one, so a
    // handler sees a left click without any drag.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, position, now, clicks, false);
}

inline juce::ValueTree tree (std::initializer_list<std::pair<const char*, juce::var>> props, const char* type = "object")
{
    juce::ValueTree t (type);

    for (auto& [k, v] : props)
        t.setProperty (k, v, nullptr);

    return t;
}

// Returns the result of the wait, so callers can assert on it.
inline bool pump (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    return testloop::pumpUntil (condition, timeoutMs);
}
} // namespace browsertest
