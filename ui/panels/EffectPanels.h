#pragma once

#include <JuceHeader.h>

class InternalPlugin;

// The main panel of each of the program's effects (the caller owns it), or
// null for a processor without one. Message thread.
juce::Component* createEffectPanel (InternalPlugin& effect);
