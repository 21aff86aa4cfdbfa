#pragma once

#include <JuceHeader.h>

class StyleSheet;

// The outline of an icon that a parameter or a modulator names by id
// (core/IconIds.h): ids 0 to 104 are the sheet's icons, the ids from
// IconIds::firstDrawn to IconIds::lastDrawn line drawings made here. Empty for
// IconIds::none and unknown ids. Message thread.
juce::Path makeIconPath (int iconId, const StyleSheet& sheet);
