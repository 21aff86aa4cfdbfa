#pragma once

#include <JuceHeader.h>

#include "ui/controls/ML_Slider.h"
#include "ui/mods/CurveEditor.h"
#include "ui/mods/ModUIBase.h"
#include "ui/mods/WaveGeneratorGraph.h"

class CurveMod;
class WaveGenMod;

// The wave modulator's editor: its generator's graph (dragging sets "Freq"
// and "Amp") over "Freq", "Amp", "Skew", "Phase", "Sync" and "Range".
class WaveGenModUI : public AutoModUI
{
public:
    explicit WaveGenModUI (WaveGenMod* mod);
    ~WaveGenModUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    ML_Slider freq, amp, skew, phase, sync, range;
    WaveGeneratorGraph graph;
};

// The curve modulator's editor: its curve in a CurveEditor with the play
// position, over "Length", "Loop Mode", "Sync" and "Range".
class CurveModUI : public AutoModUI,
                   private juce::Timer
{
public:
    explicit CurveModUI (CurveMod* mod);
    ~CurveModUI() override;

    void resized() override;
    void timerCallback() override;

    CurveMod* curveMod = nullptr;
    CurveEditor curveEditor;
    ML_Slider length, loop, sync, range;
};
