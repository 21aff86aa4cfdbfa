#pragma once

#include <JuceHeader.h>

#include "modulation/AutoMod.h"
#include "ui/look/ColorShiftingComponent.h"

class ModRow;

// What every modulator editor shares: AutoModUI (the base of the kind
// editors), BlankModUI (the kind chooser of an empty slot), the light and edge
// fade of the modulation graphs, and the factory that the modulators reach
// through UiHooks::createModEditor.
//
// Threads: message thread only. Editors read what the audio thread writes
// (levels, phases, stages) as plain values and only draw them.

// The editor of a modulator's kind (the caller owns it); null for kinds
// without one (meta knob, MIDI).
juce::Component* createModEditor (AutoMod& mod);

// A faint radial light over a component, as if lit from the top of the screen
// above the middle of its monitor. Graphs and meters paint it last.
void drawAmbientLight (juce::Graphics& g, juce::Component& c);

// Not opaque, the edge fade on, and the process's edge mask made when missing.
void enableEdgeFade (SyncRepaintComponent& c);

// A copy of a StyleSheet icon of a look-and-feel (empty when it has none).
juce::DrawablePath makeIconDrawable (juce::LookAndFeel& lf, int iconIndex);

// Off image: stroked c1, width thick; on image: stroked c2, width + 0.2.
void setToggleButtonIcon (juce::DrawableButton& button, const juce::DrawablePath& icon, float width,
                          juce::Colour c1, juce::Colour c2);

// dB of a linear level, not below -100 (-100 for x <= 0), and the -60..0 dB
// meter scale (0..1).
float levelToDecibels (float x) noexcept;
float meterScale (float x) noexcept;

// The rack that hosts a component, or null.
ModRow* findModRow (juce::Component* c);

//==============================================================================
// The base of the kind editors: keeps its modulator alive.
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (AutoMod::Ptr m) : mod (std::move (m)) {}
    ~AutoModUI() override { mod = nullptr; }

    AutoMod* getMod() const noexcept { return mod.get(); }

protected:
    AutoMod::Ptr mod;
};

//==============================================================================
// The editor of an empty slot: six buttons that turn it into another kind.
class BlankModUI : public ColorShiftingComponent
{
public:
    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector (const juce::String& label, int modType);
        void paintButton (juce::Graphics& g, bool over, bool down) override;

        const int modType;
        std::unique_ptr<juce::Drawable> icon;
    };

    struct Kind
    {
        const char* label;
        int modType;
    };
    static const std::array<Kind, 6> kinds;

    explicit BlankModUI (AutoMod::Ptr mod);
    ~BlankModUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    // What a selector does: the slot becomes kind k (when the editor is in a
    // rack and its modulator still in the processor's main list).
    void chooseKind (int modType);

    AutoMod::Ptr mod;
    juce::OwnedArray<ModTypeSelector> selectors;
};
