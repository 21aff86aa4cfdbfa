#pragma once

#include <JuceHeader.h>

// The program's look-and-feel. (Palette, typefaces and drawing come next.)
class StyleSheet : public juce::LookAndFeel_V4, public juce::DeletedAtShutdown
{
public:
    StyleSheet() = default;
};
