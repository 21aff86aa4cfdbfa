#pragma once

#include <JuceHeader.h>

#include "ui/midi/MidiMonitor.h"

class MidiParam;

// The page of one parameter (420 x 400): a two-thumb slider that narrows the
// parameter's range within its full range, the recent MIDI messages, a
// "learn" button that maps the selected message to the parameter, and the
// list of its MIDI triggers, where a click toggles a trigger's fine mode.
//
// Holds the parameter by weak reference: once it is gone the page changes
// nothing. Message thread only.
class ParameterEditor : public juce::Component
{
public:
    static constexpr int defaultWidth = 420;
    static constexpr int defaultHeight = 400;

    // The list of a parameter's MIDI triggers, fine ones in green.
    class MidiMapUI : public juce::Component
    {
    public:
        static constexpr int rowHeight = 22;

        explicit MidiMapUI (MidiParam* param);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

        // Toggles the fine mode of the trigger in a row; false below the last.
        bool toggleRow (int row);

    private:
        juce::WeakReference<MidiParam> parameter;
    };

    explicit ParameterEditor (MidiParam* param);
    ~ParameterEditor() override;

    void resized() override;
    // The parameter's name and the range its thumbs set, beside the slider.
    void paint (juce::Graphics& g) override;

    // Narrows the parameter's range to the thumbs' proportions of the full
    // range (0..1 along the slider): the lower kept below 0.99, the upper at
    // least 0.1 and above the lower.
    void applyRangeProportions (double lowerProportion, double upperProportion);

    // Maps a controller or note message to the parameter; false (and nothing
    // changes) for other messages.
    bool learn (const juce::MidiMessage& message);

    juce::Slider& getRangeSlider() noexcept { return rangeSlider; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    MidiMonitor& getMonitor() noexcept { return monitor; }
    MidiMapUI& getMapView() noexcept { return mapView; }

    // Shows the page of a parameter, scaled by 1.25, in a settings window
    // titled "Parameter" on a screen over the main display. The screen owns
    // the window and closes with it (Escape, a click outside, "X").
    static constexpr float windowScale = 1.25f;
    static juce::Component* openWindow (MidiParam& param);

private:
    void updateThumbs();
    void rangeSliderMoved();

    juce::WeakReference<MidiParam> parameter;
    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;
    MidiMapUI mapView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
