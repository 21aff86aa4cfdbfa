#pragma once

#include <JuceHeader.h>

class ML_Slider;
class MidiParam;

// The label of a slider: the parameter's name, and for a moment the value
// as text (ValueText) after the value changed (1 s) or the pointer entered
// the slider (0.5 s). It is also the slider's text field for typing a value;
// while that is open the label keeps waiting. Draws itself by the slider's
// shape: under a knob, inside a bar, turned along a vertical bar, or name
// and value side by side for a label-only slider. Message thread.
class NameAndValueLabel : public juce::Label,
                          private juce::Timer,
                          public juce::ChangeListener
{
public:
    static constexpr int changeDisplayMs = 1000;
    static constexpr int hoverDisplayMs = 500;

    NameAndValueLabel (ML_Slider* owner, const juce::String& name);
    ~NameAndValueLabel() override;

    void setName (const juce::String& name) override;
    const juce::String& getNameText() const noexcept { return nameText; }
    // Takes a new name; the text follows unless a value is shown.
    void setNameText (const juce::String& name);

    // Listens to another parameter (or none).
    void listenTo (MidiParam* param);
    MidiParam* getListenedParam() const;

    // Shows the value text, then the name after ms.
    void showValueFor (int ms);
    bool isShowingValue() const noexcept { return isTimerRunning(); }

    // Opens the text field with a text; the name returns after it closes.
    void editText (const juce::String& text);

    // The value text of the slider's parameter; empty without one.
    juce::String getValueText();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void paint (juce::Graphics& g) override;

    // One tick of the display timer.
    void timerCallback() override;

private:
    void paintNameAndValue (juce::Graphics& g, juce::Colour colour, const juce::String& text);

    ML_Slider* slider = nullptr;
    juce::String nameText;
    float lastShownValue = -1.0f;
    juce::WeakReference<MidiParam> parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
