#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/SimpleLimiter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The settings the processor base gives its limiter.
void configureAsProcessor (SimpleLimiter& limiter, double sampleRate = 44100.0)
{
    limiter.setThreshold (0.0f);
    limiter.setAttackMs (1.0f);
    limiter.setReleaseMs (100.0f);
    limiter.prepare (sampleRate);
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
    EXPECT_GT (buffer.getSample (0, 20), 1.0f);
    EXPECT_NEAR (buffer.getSample (0, 43), 1.0f, 1.0e-4f);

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
    EXPECT_NEAR (gains.back(), 1.0f, 1.0e-4f);
}

TEST (SimpleLimiter, DisabledLeavesBufferAndNaNDoesNotPoisonGain)
{
    SimpleLimiter limiter;
    configureAsProcessor (limiter);
    limiter.enabled = false;

    auto buffer = constantBuffer (2, 64, 3.0f);
    limiter.process (buffer);
    EXPECT_EQ (buffer.getSample (0, 63), 3.0f);

    limiter.enabled = true;
    auto bad = constantBuffer (2, 64, std::numeric_limits<float>::quiet_NaN());
    limiter.process (bad);
    EXPECT_TRUE (std::isfinite (limiter.getGain()));
}

namespace
{
// The gain after each sample of a run of one constant level.
std::vector<float> gainsFor (SimpleLimiter& limiter, float level, int samples)
{
    std::vector<float> gains;
    juce::AudioBuffer<float> one (1, 1);

    for (int i = 0; i < samples; ++i)
    {
        one.setSample (0, 0, level);
        limiter.process (one);
        gains.push_back (limiter.getGain());
    }

    return gains;
}

// Samples until the gain comes within 1e-4 of a level (a float ramp of
// thousands of steps may miss the level itself by a little).
size_t samplesToReach (const std::vector<float>& gains, float level)
{
    const auto reached = std::find_if (gains.begin(), gains.end(), [level] (float g) { return std::abs (g - level) < 1.0e-4f; });
    return (size_t) (reached - gains.begin()) + 1;
}
} // namespace

TEST (SimpleLimiter, AttackHoldAndReleaseLastTheSameTimeAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        SimpleLimiter limiter;
        configureAsProcessor (limiter, rate);
        const auto ms = [rate] (size_t samples) { return 1000.0 * (double) samples / rate; };
        const double oneSample = ms (1);

        // 6 dB over the threshold: the gain falls to one half.
        const auto attack = gainsFor (limiter, 2.0f, (int) rate / 100);
        const float limited = attack.back();
        ASSERT_NEAR (limited, 0.5f, 1.0e-5f);
        EXPECT_NEAR (ms (samplesToReach (attack, limited)), 1.0, oneSample);

        // Silence: once the held peak lapses the gain rises back to unity.
        const auto release = gainsFor (limiter, 0.0f, (int) rate / 4);
        const auto held = (size_t) (std::find_if (release.begin(), release.end(), [limited] (float g) { return g > limited; })
                                    - release.begin());
        ASSERT_LT (held, release.size());
        EXPECT_NEAR (ms (samplesToReach (release, 1.0f) - held), 100.0, 0.05); // 0.05 %

        // One peak at rest is held for half the attack time, the gain falling
        // all the while; then it rises.
        auto peak = gainsFor (limiter, 2.0f, 1);
        const auto after = gainsFor (limiter, 0.0f, (int) rate / 100);
        peak.insert (peak.end(), after.begin(), after.end());
        EXPECT_LT (peak[0], 1.0f);
        const auto falling = (size_t) (std::adjacent_find (peak.begin(), peak.end(), std::less<float>()) - peak.begin()) + 1;
        EXPECT_NEAR (ms (falling), 0.5, oneSample);
    }
}

TEST (SimpleLimiter, ConstantLevelsSettleAtTheThreshold)
{
    // The gain that brings a constant level down to the threshold, at every
    // threshold; levels below it pass at unity.
    for (const float thresholdDb : { 0.0f, -6.0f, -12.5f })
    {
        for (const float level : { 0.2f, 0.9f, 1.5f, 2.0f, 8.0f })
        {
            SCOPED_TRACE (testing::Message() << thresholdDb << " dB, level " << level);
            SimpleLimiter limiter;
            limiter.setThreshold (thresholdDb);
            limiter.setAttackMs (1.0f);
            limiter.setReleaseMs (100.0f);
            limiter.prepare (48000.0);

            const auto gains = gainsFor (limiter, level, 4800);
            const float thresholdLevel = std::pow (10.0f, thresholdDb / 20.0f);
            const float expected = juce::jmin (1.0f, thresholdLevel / level);

            EXPECT_NEAR (gains.back(), expected, 1.0e-5f * expected);
        }
    }
}

TEST (SimpleLimiter, BlockSizeDoesNotChangeTheOutput)
{
    // Quiet stretches, bursts above the threshold and a NaN: cut into blocks
    // of any size, the output is the one of sample-by-sample processing.
    constexpr int length = 20000;
    juce::AudioBuffer<float> input (2, length);

    for (int i = 0; i < length; ++i)
    {
        const bool burst = (i >= 2000 && i < 4000) || (i >= 9000 && i < 11000);
        const float x = (burst ? 1.8f : 0.6f) * std::sin ((float) i * 0.031f);
        input.setSample (0, i, x);
        input.setSample (1, i, -0.5f * x);
    }

    input.setSample (1, 9001, std::numeric_limits<float>::quiet_NaN());

    const auto render = [&input] (int blockSize)
    {
        SimpleLimiter limiter;
        configureAsProcessor (limiter, 48000.0);
        juce::AudioBuffer<float> out (input);

        for (int start = 0; start < length; start += blockSize)
        {
            const int n = juce::jmin (blockSize, length - start);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, n);
            limiter.process (view);
        }

        return out;
    };

    const auto reference = render (1);

    for (const int blockSize : { 7, 64, 480, length })
    {
        const auto out = render (blockSize);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < length; ++i)
            {
                const float a = reference.getSample (ch, i), b = out.getSample (ch, i);
                ASSERT_TRUE (a == b || (std::isnan (a) && std::isnan (b))) << blockSize << " " << ch << " " << i;
            }
        }
    }

    // The bursts were brought down (each new crest along the attack ramp, so
    // a little over); long after the last one has been released, quiet
    // samples pass bit for bit.
    EXPECT_LT (reference.getMagnitude (0, 3000, 1000), 1.05f);
    EXPECT_GT (input.getMagnitude (0, 3000, 1000), 1.7f);

    for (int i = 17000; i < length; ++i)
        ASSERT_EQ (reference.getSample (0, i), input.getSample (0, i)) << i;
}
