#pragma once

#include <JuceHeader.h>

#include <memory>

#include "ui/look/ColorShiftingComponent.h"

class SwayvaneProcessor;
class WaveGenerator;

// The filter's response over a grid of octaves and decibels, drawn from the
// engine's display filter. It stands where the filter graph goes until that
// graph is placed. Message thread; reads the engine's display side only.
class FilterCurveView : public SyncRepaintComponent
{
public:
    explicit FilterCurveView (SwayvaneProcessor& filter);

    static constexpr float minHz = 20.0f, maxHz = 20000.0f, rangeDb = 30.0f;

    void paint (juce::Graphics&) override;

private:
    SwayvaneProcessor& filter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterCurveView)
};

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
