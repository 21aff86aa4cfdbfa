#pragma once

#include <JuceHeader.h>

#include "ui/look/StyleSheet.h"

// The colour of text that stands on a panel: the theme's text colour, which
// is light, made dark on a light theme (a seed at or above half brightness)
// so it stays legible.
inline juce::Colour panelTextColour (const juce::Component& c, juce::Colour text)
{
    if (c.findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f)
        return text.withBrightness (juce::jmin (text.getBrightness(), 0.25f));

    return text;
}
