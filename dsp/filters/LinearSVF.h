#pragma once

#include "dsp/filters/CleanSVF.h"

/**
    Type 13, "Clean", the default topology: CleanSVF whose mode changes take effect at once,
    prepared with its stage values computed, and whose response shows the nominal cutoff.
*/
class LinearSVF : public CleanSVF
{
public:
    LinearSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void setFilterMode (int mode) override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
};
