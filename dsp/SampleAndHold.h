#pragma once

#include <JuceHeader.h>

// Rate reduction: each group of `hold` samples repeats its first sample. The
// groups start at the start of every block, so a block's last group may be
// cut short and the next block starts a new one.
//
// No state across blocks: prepare and reset only complete the usual
// interface. setHold and process run on the audio thread and never allocate.
class SampleAndHold
{
public:
    void prepare (const juce::dsp::ProcessSpec&) noexcept {}
    void reset() noexcept {}

    // Group length in samples; values below 1 count as 1 (no hold).
    void setHold (int samples) noexcept { hold = juce::jmax (1, samples); }
    int getHold() const noexcept { return hold; }

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void process (float* samples, int numSamples) const noexcept;

private:
    int hold = 1;
};
