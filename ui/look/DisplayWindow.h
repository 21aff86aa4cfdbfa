#pragma once

#include <JuceHeader.h>

// Shows a short transient message to the user. Callable from any thread
// except the audio thread: off the message thread the window is created
// asynchronously on it.
void showDisplayWindow (const juce::String& text);
