#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

#include "ui/controls/ParamLinkableComponent.h"
#include "ui/look/ColorShiftingComponent.h"

class MidiParam;

// The program's switch for a parameter: each press toggles it between 0 and
// 1, or, for a parameter in momentary mode (key mode 2), holds it at 1 while
// pressed. Every press is one host gesture, ended by the release (or by
// losing the parameter). Draws a glowing, hue-shifted background and the
// parameter's icon (its second icon when on) or its name; glows while the
// parameter learns MIDI or is modulated; a right click opens the MIDI-learn
// menu. Component properties read at paint: "alwaysOn" (the on colour
// whatever the state) and "square" (a plain rectangle).
//
// Message thread only.
class ML_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public ParamLinkableComponent
{
public:
    explicit ML_Button (MidiParam* param = nullptr);
    ~ML_Button() override;

    MidiParam* getParam() const;
    // The bound parameter, or a new 0..1 parameter "button" that the button
    // binds and keeps when none is bound.
    MidiParam* getOrCreateParam();

    // Follows the parameter: glow and colours.
    void refreshLook();

    // Called after every left press, once the new value is set.
    std::function<void()> onClick;

    // The background colour of a state: the on colour, or the off colour
    // with its saturation limited, then brightened, dimmed and hue-shifted.
    juce::Colour getBackgroundColour (bool on, bool highlighted) const;

    bool isGlowing() const noexcept { return getComponentEffect() != nullptr; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void enablementChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshLook(); }

private:
    void bind (MidiParam* param);
    void endOwnGesture();
    void showLearnMenu (MidiParam& p);
    juce::Colour foregroundColour (bool on, bool hasIcon, juce::Colour iconStroke) const;

    juce::WeakReference<MidiParam> parameter;
    std::unique_ptr<MidiParam> ownedParam;
    juce::GlowEffect glow;
    juce::WeakReference<MidiParam> gestureParam; // the gesture the last press began, until its release

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_Button)
};
