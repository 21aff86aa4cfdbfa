#include "core/SimpleLimiter.h"

// A fresh limiter sits at unity gain on its attack ramp, so the first peak is
// also brought down along the ramp rather than in one step.
SimpleLimiter::SimpleLimiter()
{
    gainRamp.reset ((int) attack);
    gainRamp.setCurrentAndTargetValue (gain);
}

void SimpleLimiter::setAttack (float samples)
{
    attack = samples;
    holdLength = (int) (samples * 0.5f);

    if (attacking)
        gainRamp.reset ((int) attack);
}

void SimpleLimiter::setRelease (float samples)
{
    release = samples;
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled)
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            peak = juce::jmax (peak, std::abs (channels[ch][i]));

        // NaN input counts as silence here rather than poisoning the gain.
        const float level = peak > 1.0e-7f ? 20.0f * std::log10 (peak) : -100.0f;

        ++holdCounter;

        if (level > heldPeak || holdCounter >= holdLength)
        {
            heldPeak = level;
            holdCounter = 0;
        }

        const float wanted = heldPeak > threshold ? std::pow (10.0f, (threshold - heldPeak) / 20.0f) : 1.0f;

        if (gain > wanted && ! attacking)
        {
            attacking = true;
            gainRamp.reset ((int) attack);
            gainRamp.setCurrentAndTargetValue (gain);
        }
        else if (gain <= wanted && attacking)
        {
            attacking = false;
            gainRamp.reset ((int) release);
            gainRamp.setCurrentAndTargetValue (gain);
        }

        gainRamp.setTargetValue (wanted);
        gain = gainRamp.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
}
