#pragma once

#include <JuceHeader.h>

#include "modulation/AutoMod.h"
#include "ui/controls/ML_Slider.h"
#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;
class MidiParam;

// A link's depth as a vertical slider (-100..100 %), over a bar of its
// modulator's live output. Double-click or alt-click returns it to 0.
class ModSlider : public juce::Slider,
                  public SyncRepaintProxy
{
public:
    explicit ModSlider (AutoMod::Ptr mod);
    void paint (juce::Graphics& g) override;

    AutoMod::Ptr mod;
};

// A small floating window that shows and edits modulation links, one depth
// slider per link, with an add button that offers further modulators or
// parameters to link:
// - for a parameter (ctrl-click on a control): one row per modulator linked
//   to it, with the modulator's kind icon;
// - for a modulator (the rack's show-links button): one row per link, the
//   parameter's own control beside the depth.
//
// The viewer owns itself: it deletes itself when keyboard focus goes to a
// component outside it, about 3 seconds after the mouse has left it, when
// closeAll is called (the editor or the processor goes) or at shutdown.
// Whoever keeps a pointer to it keeps a SafePointer. It holds its processor
// and parameter weakly and its modulators counted, so it never reaches a
// processor or parameter that has gone.
//
// Threads: message thread only; link changes go through AutoMod's link list.
class ModLinkViewer : public ColorShiftingComponent,
                      private juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    ModLinkViewer (InternalPlugin* processor, MidiParam* param);
    ModLinkViewer (InternalPlugin* processor, AutoMod::Ptr mod);
    ~ModLinkViewer() override;

    void rebuild();
    void showAddModMenu();
    void showAddParamMenu();
    // The add menus' results (item n, 1-based; 0 dismissed); public for tests.
    void addModMenuResult (int n);
    void addParamMenuResult (int n);

    // Makes this viewer the one a ctrl-click on a control opens, unless a
    // view is installed already (message thread; the rack calls it).
    static void installAsLinkView();

    // Closes every open viewer at once (message thread).
    static void closeAll();
    static int getNumOpen();

    // Starts the close animation and deletes the viewer once it ran.
    void closeSoon();

    int getNumRows() const noexcept { return depthSliders.size(); }
    ModSlider* getDepthSlider (int i) const { return depthSliders[i]; }
    ML_Slider* getParamSlider (int i) const { return paramSliders[i]; }
    juce::DrawableButton& getAddButton() noexcept { return addButton; }
    juce::Label& getLabel() noexcept { return label; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent&) override { startTimer (100); }
    void focusLost (FocusChangeType) override;
    void timerCallback() override;

private:
    void setUpCommon();
    void buildParamCentric();
    void buildModCentric();
    MidiParam* target() const;
    juce::Array<AutoMod::Ptr> addableMods() const;
    juce::Array<MidiParam*> addableParams() const;

    juce::WeakReference<InternalPlugin> processor;
    juce::WeakReference<MidiParam> param;
    AutoMod::Ptr mod;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    juce::Label label;
    juce::OwnedArray<ModSlider> depthSliders;
    juce::OwnedArray<juce::DrawableButton> iconButtons;
    juce::OwnedArray<ML_Slider> paramSliders;
    juce::ComponentDragger dragger;
    bool closing = false;
    int ticksOutside = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModLinkViewer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLinkViewer)
};
