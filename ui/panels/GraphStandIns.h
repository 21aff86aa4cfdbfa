#pragma once

#include <JuceHeader.h>

#include <memory>

#include "ui/look/ColorShiftingComponent.h"

class WaveGenerator;

// One and a half cycles of a wave generator's shape, with a dot running at
// the modulator's rate. It stands where the wave generator's graph goes.
// Message thread; the generator's display samples are safe alongside audio.
class WaveCurveView : public SyncRepaintComponent
{
public:
    explicit WaveCurveView (std::shared_ptr<WaveGenerator> generator);

    void paint (juce::Graphics&) override;

private:
    std::shared_ptr<WaveGenerator> generator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveCurveView)
};
