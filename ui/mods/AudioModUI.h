#pragma once

#include <JuceHeader.h>

#include "ui/combo/ML_IconComboBox.h"
#include "ui/controls/ML_Slider.h"
#include "ui/mods/ModUIBase.h"

class AudioMod;

// The audio-rate modulator's editor: the source box and its level meter, the
// range of the last block's output, the "Shape" control with its three
// presets, and the knobs of depth, skew, smoothing time, hold and transfer.
class AudioModUI : public AutoModUI
{
public:
    // "Shape" as a rise-and-fall drawing: a click on the label row steps
    // through the presets, a horizontal drag sets the value.
    class ShapeControl : public juce::Component,
                         public juce::SettableTooltipClient
    {
    public:
        explicit ShapeControl (AudioMod* mod);
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        // The preset nearest to a value (ties to the earlier one).
        static int nearestPreset (float value) noexcept;
        static const std::array<std::pair<const char*, float>, 3> presets;

        AudioMod* audioMod = nullptr;
        bool dragging = false;
        float dragStartValue = -1.0f;
    };

    class InputLevelMeter : public juce::Component,
                            public juce::SettableTooltipClient,
                            private juce::Timer
    {
    public:
        explicit InputLevelMeter (AudioMod* mod) : audioMod (mod) { startTimer (50); }
        ~InputLevelMeter() override { stopTimer(); }
        void paint (juce::Graphics& g) override;
        void timerCallback() override { repaint(); }

        AudioMod* audioMod = nullptr;
    };

    class OutputRangeIndicator : public juce::Component,
                                 public juce::SettableTooltipClient,
                                 private juce::Timer
    {
    public:
        explicit OutputRangeIndicator (AudioMod* mod) : audioMod (mod) { startTimer (50); }
        ~OutputRangeIndicator() override { stopTimer(); }
        void paint (juce::Graphics& g) override;
        void timerCallback() override { repaint(); }

        AudioMod* audioMod = nullptr;
    };

    explicit AudioModUI (AudioMod* mod);
    ~AudioModUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Refills the source box from the modulator's sources (or the defaults).
    void fillSourceBox();

    AudioMod* audioMod = nullptr;
    ML_Slider depth, range, skew, time, step, logMode;
    ShapeControl shapeControl;
    ML_IconComboBox sourceBox { "Source" };
    InputLevelMeter inputMeter;
    OutputRangeIndicator outputRange;
};
