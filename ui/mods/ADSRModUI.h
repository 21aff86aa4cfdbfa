#pragma once

#include <JuceHeader.h>

#include "ui/controls/ML_Slider.h"
#include "ui/mods/ModUIBase.h"

class ADSRMod;

// The ADSR envelope drawn from its modulator's parameters, with a dot that
// runs along it while the envelope plays. Dragging vertically in a stage's
// column sets that stage's slope (or the sustain level): 100 pixels cover the
// whole range.
class ADSR_GenGraph : public SyncRepaintComponent,
                      public juce::ChangeListener
{
public:
    explicit ADSR_GenGraph (ADSRMod* mod);
    ~ADSR_GenGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override { needsRebuild = true; }
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void rebuildPaths();
    int getHoverStage() const noexcept { return hoverStage; }

    float attackWidth = 0.0f, decayWidth = 0.0f, sustainWidth = 0.0f, releaseWidth = 0.0f;
    float sustainY = 0.0f, totalTime = 0.0f;

private:
    void drawStageDot (juce::Graphics& g, juce::Point<float> p, juce::Colour accent);

    ADSRMod* adsrMod = nullptr;
    juce::Path envelopePath, scaledPath;
    juce::AffineTransform pathTransform;
    bool needsRebuild = true;
    float attackTime = 0.0f, decayTime = 0.0f, releaseTime = 0.0f;
    float attackSlope = 0.5f, decaySlope = 0.5f, releaseSlope = 0.5f;
    int hoverStage = 0, shownStage = 0;
    std::array<float, 4> dragStart {};
};

// The ADSR modulator's editor: a trigger meter with its threshold, the
// envelope graph, the A, D, S, R knobs and "Sync".
class ADSRModUI : public AutoModUI
{
public:
    // The input level with the trigger threshold, -60..0 dB; dragging sets
    // the modulator's trigger level.
    class TriggerLevel : public juce::Slider,
                         private juce::Timer
    {
    public:
        explicit TriggerLevel (ADSRMod* mod);
        ~TriggerLevel() override { stopTimer(); }
        void paint (juce::Graphics& g) override;
        void timerCallback() override { repaint(); }

        ADSRMod* adsrMod = nullptr;
    };

    explicit ADSRModUI (ADSRMod* mod);
    ~ADSRModUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    ADSRMod* adsrMod = nullptr;
    ADSR_GenGraph graph;
    ML_Slider attack, decay, sustain, release, sync;
    TriggerLevel triggerLevel;
};
