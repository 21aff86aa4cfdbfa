#pragma once

#include <JuceHeader.h>

#include <memory>

#include "ui/look/ColorShiftingComponent.h"

class Goniometer;
class ML_Slider;
class SpanlarkProcessor;

// The stereo spreader's panel (400 x 300): the stereo scope behind a row of
// its four knobs ("Mix", "Width", "Min Freq", "Max Freq"). Message thread.
class SpanlarkUI : public ColorShiftingComponent
{
public:
    explicit SpanlarkUI (SpanlarkProcessor& processor);
    ~SpanlarkUI() override;

    static constexpr int defaultWidth = 400, defaultHeight = 300;

    ML_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }
    Goniometer& getScope() noexcept { return *scope; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SpanlarkProcessor& processor;
    juce::OwnedArray<ML_Slider> sliders;
    std::unique_ptr<Goniometer> scope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpanlarkUI)
};
