#pragma once

#include <JuceHeader.h>

#include "modulation/AutoMod.h"
#include "ui/controls/ML_Slider.h"
#include "ui/look/ColorShiftingComponent.h"

class CurveEditor;
class InternalPlugin;
class MetaMod;

// The panels at the ends of the modulator rack. Both fold to a 20-pixel
// strip with their caption; a press anywhere else unfolds a folded panel.
//
// MetaModPanel: one knob per meta modulator of the processor. Clicking a knob
// selects its modulator as the link source; the link button then links it
// to the next parameter control pressed, as the rack's link buttons do.
//
// MidiModPanel: MIDI source buttons and a curve editor over the processor's
// MIDI-modulator list. The product has no MIDI modulator kind, so that list
// stays empty and the panel keeps only its two buttons (the rack hides it).
//
// Threads: message thread only.
class ModPanelBase : public ColorShiftingComponent
{
public:
    explicit ModPanelBase (InternalPlugin* processor, bool foldsLeft);
    ~ModPanelBase() override;

    bool isCollapsed() const noexcept { return collapsed; }
    void setCollapsed (bool shouldCollapse);

    juce::TextButton collapseButton;
    juce::DrawableButton linkButton;

protected:
    virtual void globalMouseDown (const juce::MouseEvent& e) = 0;
    virtual void updateLinkButton() = 0;
    // Link completion for a press on a parameter control while source is
    // the link source; skipInside: presses inside the panel do not link.
    void completeLink (const juce::MouseEvent& e, AutoMod* source, bool skipInside);
    void drawCaption (juce::Graphics& g, const juce::String& caption, float brightness, float alpha);
    void setUpLinkIcon();

    InternalPlugin* processor = nullptr;
    bool collapsed = false;
    const bool foldsLeft;

private:
    struct GlobalListener : public juce::MouseListener
    {
        explicit GlobalListener (ModPanelBase& p) : owner (p) {}
        void mouseDown (const juce::MouseEvent& e) override { owner.globalMouseDown (e); }
        ModPanelBase& owner;
    };

    GlobalListener globalListener { *this };
};

class MetaModPanel : public ModPanelBase
{
public:
    explicit MetaModPanel (InternalPlugin* processor);
    ~MetaModPanel() override;

    void rebuildKnobs();
    void updateLinkButton() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumKnobs() const noexcept { return knobs.size(); }
    ML_Slider* getKnob (int i) const { return knobs[i]; }
    int getSelectedKnob() const noexcept { return selectedKnob; }

private:
    void globalMouseDown (const juce::MouseEvent& e) override;

    int selectedKnob = -1;
    juce::OwnedArray<ML_Slider> knobs;
    juce::Array<AutoMod::Ptr> metaMods;
};

class MidiModPanel : public ModPanelBase
{
public:
    explicit MidiModPanel (InternalPlugin* processor);
    ~MidiModPanel() override;

    // Nothing while the MIDI-modulator list keeps its size (always, here:
    // no MIDI modulator kind exists).
    void rebuild();
    void updateLinkButton() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumSourceButtons() const noexcept { return sourceButtons.size(); }
    bool hasCurveEditor() const noexcept { return curveEditor != nullptr; }

private:
    void globalMouseDown (const juce::MouseEvent& e) override;

    AutoMod::Ptr selectedMidiMod;
    std::unique_ptr<CurveEditor> curveEditor;
    juce::OwnedArray<juce::DrawableButton> sourceButtons;
};
