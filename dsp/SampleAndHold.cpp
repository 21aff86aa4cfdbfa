/*
 * Overwrites samples in place, one channel after another.
 */
#include "dsp/SampleAndHold.h"

void SampleAndHold::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();

    if (context.isBypassed)
        return;

    for (size_t c = 0; c < block.getNumChannels(); ++c)
        process (block.getChannelPointer (c), (int) block.getNumSamples());
}

void SampleAndHold::process (float* x, int n) const noexcept
{
    if (hold <= 1)
        return;

    // With hold 4 and n 10, groups start at 0, 4 and 8 and fill 3, 3 and 1 samples.
    for (int g = 0; g < n; g += hold)
        juce::FloatVectorOperations::fill (x + g + 1, x[g], juce::jmin (hold, n - g) - 1);
}
