/*
 * Checks a quantiser that cuts samples towards zero onto a grid whose step is 2 to the power of
 * minus the depth in bits. The tests set a depth, run known input through the in-place process
 * call and compare the result with the untouched input or with a value worked out beside it. Whole
 * depths have a power-of-two step and allow exact comparison. Fractional depths have a rounded
 * step, so they are checked with tolerances first and then bit for bit against a remainder
 * formula.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/BitReducer.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace
{
// The seed fixes the sequence, so a failing index can be reproduced and two calls with the same
// arguments give the same noise.
std::vector<float> uniformNoise (int length, juce::int64 seed, float peak = 1.0f)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) length);

    for (auto& x : v)
        x = peak * (2.0f * random.nextFloat() - 1.0f);

    return v;
}

// A slow ramp over -1..1 that touches every level of any grid down to 2^-16.
std::vector<float> ramp (int length)
{
    std::vector<float> v ((size_t) length);

    // Dividing by length - 1 puts the last sample at exactly 1. The length must be at least 2,
    // since 1 would give 0 / 0.
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = -1.0f + 2.0f * (float) i / (float) (length - 1);

    return v;
}
} // namespace

TEST (BitReducer, OutputLiesOnTheGridWithinOneStepTowardsZero)
{
    for (float bits : { 2.0f, 3.0f, 5.0f, 8.0f, 12.0f, 16.0f, 20.0f, 24.0f })
    {
        SCOPED_TRACE (bits);
        BitReducer reducer;
        reducer.setBits (bits);
        const double step = std::ldexp (1.0, -(int) bits);
        // A power of two is exact in a float, so no tolerance is needed: 3 bits give 0.125.
        EXPECT_EQ ((double) reducer.getStep(), step);

        const auto in = uniformNoise (20000, 3);
        auto out = in;
        reducer.process (out.data(), (int) out.size());

        for (size_t i = 0; i < in.size(); ++i)
        {
            const double k = (double) out[i] / step;
            // Dividing by a power of two loses nothing in a double, so a whole k proves that the
            // sample is on the grid.
            ASSERT_EQ (k, std::trunc (k)) << i;
            // Never further from zero, never across it, less than a step away.
            ASSERT_LE (std::abs (out[i]), std::abs (in[i])) << i;
            // The product is zero for samples cut to zero, which is allowed; it is negative only
            // if the sign flipped.
            ASSERT_GE ((double) out[i] * (double) in[i], 0.0) << i;
            ASSERT_LT (std::abs ((double) in[i] - (double) out[i]), step) << i;
        }
    }
}

TEST (BitReducer, NumberOfLevelsOverTheFullRangeFollowsTheDepth)
{
    // Truncation towards zero: -1 .. 1 in steps of 2^-bits, 2^(bits+1) + 1
    // levels, zero taking twice the width of the others.
    const auto in = ramp (1 << 19);

    for (int bits : { 2, 3, 4, 6, 8, 10, 12 })
    {
        SCOPED_TRACE (bits);
        BitReducer reducer;
        reducer.setBits ((float) bits);
        auto out = in;
        reducer.process (out.data(), (int) out.size());

        const std::set<float> levels (out.begin(), out.end());
        // For 2 bits the step is 0.25 and the count is 9. The set treats 0 and -0 as equal, so
        // zero counts once whatever its sign.
        EXPECT_EQ ((int) levels.size(), (1 << (bits + 1)) + 1);
        // Truncation reaches -1 and 1 only from the two end samples of the ramp; anything just
        // inside falls to the next level inwards.
        EXPECT_EQ (*levels.begin(), -1.0f);
        EXPECT_EQ (*levels.rbegin(), 1.0f);
    }
}

TEST (BitReducer, FractionalDepthsUseTheirOwnGrid)
{
    for (float bits : { 2.5f, 7.3f, 15.9f })
    {
        SCOPED_TRACE (bits);
        BitReducer reducer;
        reducer.setBits (bits);
        const float step = reducer.getStep();
        // The step is irrational here (about 0.177 for 2.5 bits), so it can match only to float
        // rounding, relative to its size.
        EXPECT_NEAR (step, std::pow (2.0f, -bits), 1.0e-6f * step);

        const auto in = uniformNoise (5000, 8);
        auto out = in;
        reducer.process (out.data(), (int) out.size());

        for (size_t i = 0; i < in.size(); ++i)
        {
            // A multiple of the step, up to the rounding of the subtraction.
            const double k = std::round ((double) out[i] / (double) step);
            // The tolerance is about one float epsilon times the input, because the rounding error
            // grows with the sample and not with the step.
            ASSERT_NEAR ((double) out[i], k * (double) step, std::abs ((double) in[i]) * 1.2e-7) << i;
            ASSERT_LE (std::abs (out[i]), std::abs (in[i])) << i;
            ASSERT_LT (std::abs (in[i] - out[i]), step * (1.0f + 1.0e-5f)) << i;
        }
    }
}

// Fractional depths give x - fmod (x, step) to the bit: on noise, on points of the grid
// and one float either side of them, on tiny and on huge values, zeros of both signs.
TEST (BitReducer, FractionalDepthsGiveExactlyXMinusItsRemainder)
{
    for (float bits : { 0.5f, 2.5f, 7.3f, 11.5f, 15.9f, 23.7f })
    {
        SCOPED_TRACE (bits);
        BitReducer reducer;
        reducer.setBits (bits);
        // The expected values must use the reducer's own rounded step; one computed separately
        // could differ in the last bit and shift the large multiples.
        const float step = reducer.getStep();

        auto in = uniformNoise (4000, 21, 1.5f);

        // The last three multiples straddle 2^23, where a float stops being able to hold
        // fractions.
        for (int k : { 1, 2, 3, 7, 100, 1000, 123457, 8388607, 8388608, 8388609 })
            for (float sign : { 1.0f, -1.0f })
            {
                const float onGrid = sign * (float) k * step;
                // Aiming at 0 and at twice the value gives the neighbours nearer to and further
                // from zero for both signs.
                in.insert (in.end(), { onGrid, std::nextafter (onGrid, 0.0f), std::nextafter (onGrid, 2.0f * onGrid) });
            }

        in.insert (in.end(), { 0.0f, -0.0f, 1.0e-30f, -1.0e-30f, 1.0e-7f * step, 3.0e6f, -7.5e8f, 1.0e30f });

        auto out = in;
        reducer.process (out.data(), (int) out.size());

        for (size_t i = 0; i < in.size(); ++i)
        {
            // fmod is exact and keeps the sign of its first argument, so the subtraction is the
            // one place where rounding enters.
            const float expected = in[i] - std::fmod (in[i], step);
            // 0 and -0 compare equal, so the sign needs its own check. An input of -1e-30 is its
            // own remainder, and the difference is +0.
            ASSERT_EQ (std::signbit (out[i]), std::signbit (expected)) << in[i];
            ASSERT_EQ (out[i], expected) << in[i];
        }
    }
}

TEST (BitReducer, NonFiniteAndHugeValuesAndUnusableDepthsPassUnchanged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { float bits; float in; };
    const Case cases[] = {
        { 8.0f, inf }, { 8.0f, -inf }, { 16.0f, 3.0e6f }, { 24.0f, -1.0e3f }, // no fraction left on the grid
        { 200.0f, 0.123456f }, { -200.0f, 0.5f },                             // grid of infinite or zero size
        { nan, 0.3f }, { inf, 0.3f },
    };

    for (const auto& c : cases)
    {
        BitReducer reducer;
        reducer.setBits (c.bits);
        float x = c.in;
        reducer.process (&x, 1);
        EXPECT_EQ (x, c.in) << c.bits << " " << c.in;
    }

    // NaN is unequal to itself, so it can't join the table above. One whole and one fractional
    // depth are tried.
    for (float bits : { 4.0f, 4.5f })
    {
        BitReducer reducer;
        reducer.setBits (bits);
        float x = nan;
        reducer.process (&x, 1);
        EXPECT_TRUE (std::isnan (x)) << bits;
    }
}

TEST (BitReducer, EveryChannelAndOddBlockSizesAreProcessedWhole)
{
    BitReducer reducer;
    reducer.prepare ({ 48000.0, 512, 3 });
    reducer.reset();
    reducer.setBits (4.0f);

    // These lengths are not multiples of 2, 4 or 8, so samples are left over after any such
    // grouping. The same reducer handles all four lengths without a reset in between.
    for (int n : { 1, 3, 7, 257 })
    {
        juce::AudioBuffer<float> buffer (3, n);
        juce::AudioBuffer<float> expected (3, n);

        for (int c = 0; c < 3; ++c)
        {
            // A different seed per channel makes a skipped or swapped channel show up.
            const auto in = uniformNoise (n, 10 + c);
            std::copy (in.begin(), in.end(), buffer.getWritePointer (c));

            // 4 bits mean 16 steps per unit: 0.3 becomes 4.8, is cut to 4 and gives 0.25.
            for (int i = 0; i < n; ++i)
                expected.setSample (c, i, std::trunc (in[(size_t) i] * 16.0f) / 16.0f);
        }

        // The block refers to the buffer's own samples, so the result is read back from the
        // buffer.
        juce::dsp::AudioBlock<float> block (buffer);
        reducer.process (juce::dsp::ProcessContextReplacing<float> (block));

        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (buffer.getSample (c, i), expected.getSample (c, i)) << n << " " << c << " " << i;
    }
}
