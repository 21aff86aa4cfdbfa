#pragma once

#include <JuceHeader.h>

#include "ui/look/StyleSheet.h"

// Set to true on a component whose ground stays dark on every theme (the
// modulator rack): text inside it keeps the theme's light text colour.
inline const juce::Identifier darkGroundProperty { "darkGround" };

inline bool standsOnDarkGround (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (p->getProperties()[darkGroundProperty])
            return true;

    return false;
}

// The colour of text that stands on a panel: the theme's text colour, which
// is light, made dark on a light theme (a seed at or above half brightness)
// so it stays legible, unless the panel's ground is dark on every theme.
inline juce::Colour panelTextColour (const juce::Component& c, juce::Colour text)
{
    if (c.findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f && ! standsOnDarkGround (c))
        return text.withBrightness (juce::jmin (text.getBrightness(), 0.25f));

    return text;
}
