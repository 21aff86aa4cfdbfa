#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

// The 150 x 150 colour-theme picker: hue, saturation and brightness of the
// seed colour. Every change re-colours the whole editor at once. It closes
// (removes and deletes itself) at the first timer tick after neither it nor
// a child has the keyboard focus, so a click anywhere else closes it.
// Message thread.
class ColorShifter : public ColorShiftingComponent,
                     private juce::Slider::Listener,
                     private juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    static constexpr int size = 150;
    static constexpr int timerIntervalMs = 100;

    // The seed the sliders give (alpha 1).
    juce::Colour getColour() const;

    // Sets the look-and-feel's seed from the sliders and re-colours the
    // editor (the top-level component).
    void apply();

    // The focus check of the timer; public for tests. True when it closed.
    bool closeIfUnfocused();

    juce::Slider hueSlider, saturationSlider, brightnessSlider;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void sliderValueChanged (juce::Slider*) override { apply(); }
    void timerCallback() override { closeIfUnfocused(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
