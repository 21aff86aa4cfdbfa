#pragma once

#include <JuceHeader.h>

#include "ui/controls/ML_Slider.h"
#include "ui/mods/ModUIBase.h"

class SeqMod;

// The step sequencer's editor: the sequence as the curve it plays with a
// moving dot, step painting with the mouse, and the controls of its length,
// steps and slope shaping, with a button that clears every step.
class SeqModUI : public AutoModUI
{
public:
    class ModGraph : public SyncRepaintComponent,
                     private juce::Timer
    {
    public:
        explicit ModGraph (SeqMod* mod);
        ~ModGraph() override { stopTimer(); }

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override { paintStep (e.position); }
        void mouseDrag (const juce::MouseEvent& e) override { paintStep (e.position); }
        void mouseUp (const juce::MouseEvent&) override;
        void timerCallback() override { repaint(); }

        // Writes the step under p (and the ones passed since the last call).
        void paintStep (juce::Point<float> p);

        SeqMod* seqMod = nullptr;
    };

    // "X" on a small dark square (the look-and-feel's text inset leaves no
    // room for it at this size).
    class ClearButton : public juce::TextButton
    {
    public:
        ClearButton() : juce::TextButton ("X") {}
        void paintButton (juce::Graphics& g, bool over, bool down) override;
    };

    explicit SeqModUI (SeqMod* mod);
    ~SeqModUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    SeqMod* seqMod = nullptr;
    ML_Slider steps, shape, amt, dest, length, skew, sync, range;
    ClearButton clearStepsButton;
    ModGraph graph;
};
