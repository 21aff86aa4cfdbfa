#pragma once

#include <JuceHeader.h>

// The glow the controls draw around a parameter that is mapped or learning:
// a blurred copy in the glow colour under the image, then a light wash of the
// glow colour over the whole area.
class MidiGlowEffect : public juce::ImageEffectFilter
{
public:
    MidiGlowEffect() = default;
    MidiGlowEffect (float radius, juce::Colour colour, juce::Point<int> offset = {});

    void setGlowProperties (float newRadius, juce::Colour newColour, juce::Point<int> newOffset = {});

    float getRadius() const noexcept { return radius; }
    juce::Colour getColour() const noexcept { return colour; }
    juce::Point<int> getOffset() const noexcept { return offset; }

    void applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float scaleFactor, float alpha) override;

private:
    float radius = 2.0f;
    juce::Colour colour { 0xff3fc7ff };
    juce::Point<int> offset;
};
