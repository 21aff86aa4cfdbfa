#include "dsp/SimpleLimiter.h"

#include <cmath>

// A fresh limiter sits at unity gain on its attack ramp, so the first peak is
// also brought down along the ramp rather than in one step.
SimpleLimiter::SimpleLimiter()
{
    updateLengths();
    reset();
}

void SimpleLimiter::prepare (double newSampleRate)
{
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    updateLengths();
    reset();
}

void SimpleLimiter::reset() noexcept
{
    gain = 1.0f;
    attacking = true;
    heldPeak = 0.0f;
    holdCounter = 0;
    gainRamp.reset (attackLength);
    gainRamp.setCurrentAndTargetValue (gain);
}

void SimpleLimiter::updateLengths() noexcept
{
    const auto samples = [this] (float ms) { return juce::jmax (1, juce::roundToInt ((double) ms * 0.001 * sampleRate)); };

    attackLength = samples (attackMs);
    releaseLength = samples (releaseMs);
    holdLength = juce::roundToInt (0.5 * (double) attackMs * 0.001 * sampleRate);
}

void SimpleLimiter::setAttackMs (float milliseconds)
{
    if (! std::isfinite (milliseconds) || milliseconds < 0.0f)
        return;

    attackMs = milliseconds;
    updateLengths();

    if (attacking)
        gainRamp.reset (attackLength);
}

void SimpleLimiter::setReleaseMs (float milliseconds)
{
    if (! std::isfinite (milliseconds) || milliseconds < 0.0f)
        return;

    releaseMs = milliseconds;
    updateLengths();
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
            gainRamp.reset (attackLength);
            gainRamp.setCurrentAndTargetValue (gain);
        }
        else if (gain <= wanted && attacking)
        {
            attacking = false;
            gainRamp.reset (releaseLength);
            gainRamp.setCurrentAndTargetValue (gain);
        }

        gainRamp.setTargetValue (wanted);
        gain = gainRamp.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
}
