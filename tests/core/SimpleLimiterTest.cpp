/*
 * Checks a peak limiter by the samples it changes and by the gain it reports. Its gain carries
 * over from one process call to the next, falls along a short ramp when a peak passes the
 * threshold and returns slowly to 1 afterwards. Each test therefore starts with a new limiter.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/SimpleLimiter.h"

namespace
{
// The settings the processor base gives its limiter.
void configureAsProcessor (SimpleLimiter& limiter)
{
    // The threshold is in decibels, so 0 means a level of 1.0. Attack and release are in samples:
    // 44.1 gives the ramp of 44 steps checked below.
    limiter.setThreshold (0.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);
}

juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);

    return buffer;
}
} // namespace

TEST (SimpleLimiter, SignalsBelowThresholdPassUnchanged)
{
    SimpleLimiter limiter;
    configureAsProcessor (limiter);

    juce::AudioBuffer<float> buffer (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        // Both signals stay within -1 to 1 and so never pass the threshold. The gain must remain
        // exactly 1, on negative samples as well.
        buffer.setSample (0, i, std::sin ((float) i * 0.05f));
        buffer.setSample (1, i, -std::sin ((float) i * 0.03f));
    }

    juce::AudioBuffer<float> original (buffer);
    limiter.process (buffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

TEST (SimpleLimiter, ConstantTwoSettlesAtHalfGainAfterAttackRamp)
{
    SimpleLimiter limiter;
    configureAsProcessor (limiter);

    auto buffer = constantBuffer (2, 200, 2.0f);
    limiter.process (buffer);

    // Linear ramp of 44 steps from 1 to 0.5.
    EXPECT_NEAR (buffer.getSample (0, 0), 2.0f * (1.0f - 0.5f / 44.0f), 1.0e-4f);
    // After 21 of the 44 steps the gain is about 0.76, so the output is still near 1.52.
    EXPECT_GT (buffer.getSample (0, 20), 1.0f);
    EXPECT_NEAR (buffer.getSample (0, 43), 1.0f, 1.0e-4f);

    // Looks at the second channel, which must have settled along with the first.
    for (int i = 44; i < 200; ++i)
        ASSERT_NEAR (buffer.getSample (1, i), 1.0f, 1.0e-4f) << i;

    EXPECT_NEAR (limiter.getGain(), 0.5f, 1.0e-5f);
}

TEST (SimpleLimiter, SinglePeakIsHeldThenReleased)
{
    SimpleLimiter limiter;
    configureAsProcessor (limiter); // hold 22 samples

    auto buffer = constantBuffer (1, 20000, 0.0f);
    buffer.setSample (0, 0, 2.0f);

    std::vector<float> gains;
    // Passing one sample per call lets the gain be recorded after every sample, and shows that
    // hold and ramps continue across calls.
    juce::AudioBuffer<float> one (1, 1);

    for (int i = 0; i < 20000; ++i)
    {
        one.setSample (0, 0, buffer.getSample (0, i));
        limiter.process (one);
        gains.push_back (limiter.getGain());
    }

    // Falls along the attack ramp while the peak is held...
    for (int i = 1; i < 22; ++i)
        EXPECT_LT (gains[(size_t) i], gains[(size_t) i - 1]) << i;

    // ...then rises back towards 1 along the much slower release ramp.
    EXPECT_GT (gains[200], gains[30]);
    EXPECT_LT (gains[200], 1.0f);
    // The run is more than four release lengths of 4410 samples, enough for the gain to come back
    // to 1.
    EXPECT_NEAR (gains.back(), 1.0f, 1.0e-4f);
}

TEST (SimpleLimiter, DisabledLeavesBufferAndNaNDoesNotPoisonGain)
{
    SimpleLimiter limiter;
    configureAsProcessor (limiter);
    limiter.enabled = false;

    auto buffer = constantBuffer (2, 64, 3.0f);
    limiter.process (buffer);
    // Well above the threshold, yet untouched while the limiter is off.
    EXPECT_EQ (buffer.getSample (0, 63), 3.0f);

    limiter.enabled = true;
    // The gain is kept between calls, so a NaN that got into it would spoil later blocks too. Only
    // the gain is checked here, not the samples.
    auto bad = constantBuffer (2, 64, std::numeric_limits<float>::quiet_NaN());
    limiter.process (bad);
    EXPECT_TRUE (std::isfinite (limiter.getGain()));
}
