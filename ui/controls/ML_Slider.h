#pragma once

#include <JuceHeader.h>

#include <memory>

#include "ui/controls/KnobLayers.h"
#include "ui/controls/ModulationTrail.h"
#include "ui/controls/NameAndValueLabel.h"
#include "ui/controls/ParamLinkableComponent.h"
#include "ui/look/ColorShiftingComponent.h"

class MidiParam;

// The program's parameter control: a knob, a horizontal or vertical bar or an
// icon switch (by its shape and the parameter's range), with the parameter's
// name below it and, for a moment, its value. Dragging sets the value with
// the host told, inside one host gesture from press to release: a knob takes
// 300 pixels for its whole range, a bar jumps to the pointer; shift, ctrl or
// alt while dragging moves a tenth as far. Alt-click resets the default,
// ctrl-click opens the parameter's modulation links, a right click the
// parameter menu, a double click a text field for the value. It shows where
// modulation moves the value and a fading trail of the recent modulation.
//
// The parameter is held by weak reference; without one the control ignores
// the mouse and draws a placeholder. Message thread only; the values it
// shows are plain reads of what the audio thread writes.
class ML_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  private juce::Timer,
                  public juce::Label::Listener,
                  private juce::AsyncUpdater
{
public:
    enum class Layout
    {
        knob,
        bar,         // wide: grows to the right
        verticalBar, // tall: grows upward
        toggle       // a switch range: an icon that toggles on click
    };

    static constexpr int timerIntervalMs = 33;
    static constexpr float pixelsPerRange = 300.0f;
    static constexpr float fineFactor = 0.1f;

    explicit ML_Slider (MidiParam* param = nullptr);
    ~ML_Slider() override;

    void setParam (MidiParam* param, bool takeName);
    MidiParam* getParam() const;

    void setDisplayName (const juce::String& name);
    void refreshLabel();
    void refreshFromParam();

    // The range is exactly 0..1 and the parameter takes whole values only.
    bool isSwitchRange() const;

    // One rule for drawing and dragging: a switch range toggles; unless
    // forceKnob, a slider at least twice as wide as high is a bar, one at
    // least twice as high as wide a vertical bar; everything else a knob.
    Layout getLayout() const;
    static Layout layoutFor (int width, int height, bool forceKnob, bool switchRange) noexcept;

    // The normalised value a drag gives, from the drag's start value and the
    // pointer (relative to the slider) or its distance from the press.
    static float dragValue (Layout layout, juce::Point<float> position, juce::Point<int> distanceFromStart,
                            juce::Rectangle<int> size, float startValue, bool fine) noexcept;

    NameAndValueLabel& getLabel() noexcept { return label; }
    const ModulationTrail& getTrail() const noexcept { return trail; }
    const KnobLayers& getKnobLayers() const noexcept { return layers; }

    // The value texts' menu result (item k of N, 0 dismissed).
    void applyValueTextChoice (int item);

    int style = 7;
    bool forceKnob = false;
    bool labelOnly = false;
    bool followParameterName = false;
    bool labelShown = true;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;
    void moved() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor&) override {}
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;

    // One display tick (normally from the timer).
    void timerCallback() override;

private:
    enum class Press
    {
        none,
        edit,  // a press that may drag (and, without a drag, open the value texts)
        other
    };

    void handleAsyncUpdate() override;
    bool canEdit (const MidiParam& p) const;
    bool isLinkModeOn() const;
    void applyDrag (MidiParam& p, const juce::MouseEvent& e);
    void beginOwnGesture (MidiParam& p);
    void endOwnGesture();
    void showValueTextMenu (const MidiParam& p);
    void syncEnablement();
    void copyColoursToLabel();
    void updateLightAngle();

    // Drawing (ML_SliderDrawing.cpp)
    void drawKnob (juce::Graphics& g, MidiParam& p, bool over);
    void drawBar (juce::Graphics& g, MidiParam& p, float length, float thickness);
    void drawSwitch (juce::Graphics& g, MidiParam& p);
    void drawLinkOverlay (juce::Graphics& g, MidiParam& p, bool over);
    juce::Colour getDisplayColour (const MidiParam& p) const;

    juce::WeakReference<MidiParam> parameter;
    NameAndValueLabel label;

    float dragStartValue = 0.0f;
    Press press = Press::none;
    juce::WeakReference<MidiParam> gestureParam; // the gesture this slider began, until it ends it
    juce::Point<int> pressScreenPosition;

    ModulationTrail trail;
    juce::Point<int> lastScreenPosition { std::numeric_limits<int>::min(), 0 };
    float lightAngle = 0.0f;

    juce::Colour mainColour { juce::Colours::transparentBlack }, midColour, darkColour;
    KnobLayers layers;

    // The value arc, kept until its angle or geometry change.
    juce::Path valueArc;
    float arcAngle = -1.0f;
    juce::Rectangle<float> arcBounds;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ML_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_Slider)
};
