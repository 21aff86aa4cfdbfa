#pragma once

#include <JuceHeader.h>

// Truncates samples towards zero onto the grid of 2^-bits: x - fmod (x, step),
// to the bit. Whole bit depths (and any depth whose grid is a power of two)
// need no division; fractional depths find the quotient in double. Depths whose grid is not a finite positive
// number leave the signal alone, and so do samples too large to carry a
// fraction on the grid. NaN stays NaN.
//
// No state: prepare and reset only complete the usual interface. setBits and
// process run on the audio thread and never allocate.
class BitReducer
{
public:
    void prepare (const juce::dsp::ProcessSpec&) noexcept {}
    void reset() noexcept {}

    void setBits (float bits) noexcept;
    float getStep() const noexcept { return step; }

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void process (float* samples, int numSamples) const noexcept;

private:
    float currentBits = 16.0f, scale = 65536.0f, step = 1.0f / 65536.0f;
    bool onGrid = true, powerOfTwo = true;
};
