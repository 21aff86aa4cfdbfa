#include "dsp/SimpleLimiter.h"

#include <cmath>

namespace
{
// The largest magnitude in a block; NaN counts as silence, as in process.
// Eight running maxima side by side, so the loop runs on vectors.
float peakOf (const float* data, int n) noexcept
{
    constexpr int lanes = 8;
    float peaks[lanes] {};
    int i = 0;

    for (; i + lanes <= n; i += lanes)
    {
        for (int k = 0; k < lanes; ++k)
        {
            const float a = std::abs (data[i + k]);
            peaks[k] = a > peaks[k] ? a : peaks[k];
        }
    }

    for (; i < n; ++i)
    {
        const float a = std::abs (data[i]);
        peaks[0] = a > peaks[0] ? a : peaks[0];
    }

    float peak = 0.0f;

    for (const float p : peaks)
        peak = juce::jmax (peak, p);

    return peak;
}
} // namespace

// A fresh limiter sits at unity gain on its attack ramp, so the first peak is
// also brought down along the ramp rather than in one step.
SimpleLimiter::SimpleLimiter()
{
    setThreshold (threshold);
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
    heldGain = 1.0f;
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

void SimpleLimiter::setThreshold (float dB) noexcept
{
    threshold = dB;
    thresholdLevel = std::pow (10.0f, dB / 20.0f);
    heldGain = heldPeak > thresholdLevel ? thresholdLevel / heldPeak : 1.0f;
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

    // At rest, nothing in the block reaches the threshold: the gain stays at
    // unity. What is held then no longer matters (the next peak above the
    // threshold is taken at once), so it is left as it is.
    if (! attacking && gain == 1.0f && heldPeak <= thresholdLevel && ! gainRamp.isSmoothing())
    {
        float blockPeak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            blockPeak = juce::jmax (blockPeak, peakOf (channels[ch], numSamples));

        if (blockPeak <= thresholdLevel)
            return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // NaN input counts as silence here rather than poisoning the gain.
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            peak = juce::jmax (peak, std::abs (channels[ch][i]));

        ++holdCounter;

        if (peak > heldPeak || holdCounter >= holdLength)
        {
            heldPeak = peak;
            heldGain = peak > thresholdLevel ? thresholdLevel / peak : 1.0f;
            holdCounter = 0;
        }

        const float wanted = heldGain;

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
