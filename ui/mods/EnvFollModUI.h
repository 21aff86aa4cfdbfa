#pragma once

#include <JuceHeader.h>

#include "ui/controls/ML_Slider.h"
#include "ui/mods/ModUIBase.h"

class EnvFollMod;

// The envelope follower's editor: a scrolling history of the input level and
// the envelope, a meter with two thresholds that set the follower's input
// window in dB, and the time knobs. "Sync" exists but is never shown.
class EnvFollModUI : public AutoModUI
{
public:
    // The level (dim) and the envelope (accent), one step of 2 pixels per paint.
    class HistGraph : public SyncRepaintComponent
    {
    public:
        explicit HistGraph (EnvFollMod* mod);
        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::Image historyImage;
        EnvFollMod* envFollMod = nullptr;
        float lastEnvelope = 0.0f, lastLevel = 0.0f;
    };

    // The input level with the window's two thresholds (-60..0 dB).
    class RangeTrigger : public juce::Slider,
                         private juce::Timer
    {
    public:
        explicit RangeTrigger (EnvFollMod* mod);
        ~RangeTrigger() override { stopTimer(); }
        void paint (juce::Graphics& g) override;
        void timerCallback() override { repaint(); }

        EnvFollMod* envFollMod = nullptr;
    };

    explicit EnvFollModUI (EnvFollMod* mod);
    ~EnvFollModUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    EnvFollMod* envFollMod = nullptr;
    ML_Slider attack, release, attackSlope, releaseSlope, sync, hold;
    HistGraph histGraph;
    RangeTrigger rangeTrigger;
};
