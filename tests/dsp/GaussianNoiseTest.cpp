/*
 * Tests the noise generator statistically and for repeatability. Small helpers render a sequence
 * in blocks and compute its moments, its correlation and its distance from the normal
 * distribution. The tests compare these with limits derived from the sample count, and where the
 * seeds are fixed a run gives the same verdict each time. Other tests demand bit-equal sequences
 * for equal seeds, whatever the block size.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/GaussianNoise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Continues from the generator's present state, so a second call yields the next stretch unless
// reset or setSeed comes between. The last block is shortened to fit: 5000 samples in blocks of 64
// end with one of 8. The block size must be positive or the loop never ends.
std::vector<float> render (GaussianNoise& noise, int length, int blockSize)
{
    std::vector<float> v ((size_t) length);

    for (int done = 0; done < length; done += blockSize)
        noise.process (v.data() + done, juce::jmin (blockSize, length - done));

    return v;
}

double mean (const std::vector<float>& v)
{
    double s = 0.0;

    for (float x : v)
        s += x;

    return s / (double) v.size();
}

// Divides by n - 1 because the mean is estimated from the same samples; at least two are needed.
double variance (const std::vector<float>& v)
{
    const double m = mean (v);
    double s = 0.0;

    for (float x : v)
        s += ((double) x - m) * ((double) x - m);

    return s / (double) (v.size() - 1);
}

// Normalised correlation of a[i] with b[i + lag].
double correlation (const std::vector<float>& a, const std::vector<float>& b, int lag = 0)
{
    // No mean is subtracted, so the result is a true correlation only for signals centred on zero.
    // The lag must not be negative, b must be at least as long as a, and all-zero input gives 0 /
    // 0.
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (size_t i = 0; i + (size_t) lag < a.size(); ++i)
    {
        const double x = a[i], y = b[i + (size_t) lag];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }

    return ab / std::sqrt (aa * bb);
}

double normalCdf (double x)
{
    // Using erfc keeps small probabilities accurate far below zero, where 0.5 * (1 + erf) would
    // cancel.
    return 0.5 * std::erfc (-x / std::sqrt (2.0));
}

// Kolmogorov-Smirnov distance between the sample (scaled by 1 / sigma) and N(0, 1).
double ksDistance (std::vector<float> v, double sigma)
{
    std::sort (v.begin(), v.end());
    const double n = (double) v.size();
    double d = 0.0;

    for (size_t i = 0; i < v.size(); ++i)
    {
        const double f = normalCdf ((double) v[i] / sigma);
        // The empirical distribution jumps from i / n to (i + 1) / n at each sorted value, so both
        // sides of the step are compared. A single sample at 0 gives f = 0.5 and a distance of
        // 0.5.
        d = std::max ({ d, f - (double) i / n, (double) (i + 1) / n - f });
    }

    return d;
}

// Anderson-Darling statistic of the sample (scaled by 1 / sigma) against N(0, 1); it
// weighs the tails more than the Kolmogorov-Smirnov distance.
double andersonDarling (std::vector<float> v, double sigma)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    double sum = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        const double low = normalCdf ((double) v[i] / sigma);
        const double high = normalCdf (-(double) v[n - 1 - i] / sigma); // 1 - F, without the cancellation
        // Pairs the i-th smallest value with the i-th largest, so both tails enter with the same
        // weight.
        sum += (double) (2 * i + 1) * (std::log (low) + std::log (high));
    }

    return -(double) n - sum / (double) n;
}

double fractionBeyond (const std::vector<float>& v, double limit)
{
    return (double) std::count_if (v.begin(), v.end(), [limit] (float x) { return std::abs (x) > limit; }) / (double) v.size();
}
} // namespace

TEST (GaussianNoise, MeanVarianceAndShapeAreThoseOfANormalDistribution)
{
    // 2^20 samples make sqrt (n) exactly 1024, the divisor in the mean's limit.
    constexpr int length = 1 << 20;

    for (float level : { 1.0f, 0.25f, 0.001f })
    {
        SCOPED_TRACE (level);
        GaussianNoise noise (77);
        noise.prepare ({ 48000.0, 512, 2 });
        noise.setLevel (level);
        const auto v = render (noise, length, 512);

        // Standard error of the mean: level / 1024.
        EXPECT_NEAR (mean (v) / level, 0.0, 5.0 / 1024.0);
        // The relative standard error of the variance is sqrt (2 / n), about 0.0014, so 0.01
        // allows some seven of them.
        EXPECT_NEAR (variance (v) / ((double) level * level), 1.0, 0.01);

        // Kolmogorov-Smirnov at a significance of 0.001: 1.95 / sqrt (n).
        EXPECT_LT (ksDistance (v, level), 1.95 / std::sqrt ((double) length));

        // Anderson-Darling against the fully given N(0, 1) at a significance of 0.01.
        EXPECT_LT (andersonDarling (v, level), 3.857);

        // The tails: P(|x| > 3) = 0.0027, P(|x| > 4) = 6.3e-5.
        EXPECT_NEAR (fractionBeyond (v, 3.0 * level), 2.70e-3, 0.25e-3);
        // Only about 66 of the 2^20 samples are expected out here, with a spread of about 8; the
        // tolerance is about 31 samples.
        EXPECT_NEAR (fractionBeyond (v, 4.0 * level), 6.33e-5, 3.0e-5);
    }
}

TEST (GaussianNoise, SamplesAreUncorrelatedInTimeAndAcrossChannels)
{
    constexpr int length = 1 << 18;
    GaussianNoise noise (5);
    // The buffer starts uninitialised, so the generator has to overwrite its contents, not add to
    // them.
    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<float> left, right;

    for (int done = 0; done < length; done += 512)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        noise.process (juce::dsp::ProcessContextReplacing<float> (block));
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
    }

    // Standard error of a correlation of n independent values: 1 / sqrt (n) = 0.002.
    const double bound = 0.01;

    // Lag 512 is the block length and would expose a sequence that repeats from one block to the
    // next.
    for (int lag : { 0, 1, 2, 7, 512 })
    {
        EXPECT_LT (std::abs (correlation (left, right, lag)), bound) << lag;
        EXPECT_LT (std::abs (correlation (right, left, lag)), bound) << lag;
    }

    // Lag 0 is left out because a signal's correlation with itself is 1 there.
    for (int lag : { 1, 2, 3, 16, 511, 512 })
    {
        EXPECT_LT (std::abs (correlation (left, left, lag)), bound) << lag;
        EXPECT_LT (std::abs (correlation (right, right, lag)), bound) << lag;
    }
}

TEST (GaussianNoise, ASeedGivesTheSameSequenceAgainAndResetRestartsIt)
{
    GaussianNoise a (1234), b (1234), c (1235);
    const auto first = render (a, 4096, 256);
    EXPECT_EQ (render (b, 4096, 256), first);
    EXPECT_NE (render (c, 4096, 256), first);

    a.reset();
    EXPECT_EQ (render (a, 4096, 256), first);

    // c has already rendered 4096 samples, so setSeed must also restart the sequence, not merely
    // store the number.
    c.setSeed (1234);
    EXPECT_EQ (c.getSeed(), 1234);
    EXPECT_EQ (render (c, 4096, 256), first);

    // Without a seed, two generators start from different ones.
    GaussianNoise d, e;
    EXPECT_NE (d.getSeed(), e.getSeed());
    EXPECT_NE (render (d, 64, 64), render (e, 64, 64));
}

TEST (GaussianNoise, TheSequenceDoesNotDependOnTheBlockSizes)
{
    GaussianNoise reference (99);
    const auto expected = render (reference, 5000, 5000);

    // State carried between calls must survive any split, including blocks of one sample and odd
    // lengths.
    for (int blockSize : { 1, 2, 3, 64, 511 })
    {
        GaussianNoise noise (99);
        EXPECT_EQ (render (noise, 5000, blockSize), expected) << blockSize;
    }
}

TEST (GaussianNoise, OddBlockSizesGiveFiniteNormalNoise)
{
    for (int blockSize : { 1, 3, 7, 33, 511 })
    {
        SCOPED_TRACE (blockSize);
        // The block size doubles as the seed, so each pass sees a different sequence. The level is
        // left at its default, which the variance below shows to be 1.
        GaussianNoise noise (blockSize);
        const auto v = render (noise, 1 << 17, blockSize);

        // This has to come first: a NaN would break the ordering that the sort in ksDistance
        // relies on.
        ASSERT_TRUE (std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); }));
        EXPECT_NEAR (mean (v), 0.0, 0.02);
        EXPECT_NEAR (variance (v), 1.0, 0.02);
        EXPECT_LT (ksDistance (v, 1.0), 1.95 / std::sqrt ((double) v.size()));
        EXPECT_LT (std::abs (correlation (v, v, 1)), 0.02);
    }
}

TEST (GaussianNoise, LevelZeroOrBelowWritesSilence)
{
    // NaN counts as no level, as zero and negative values do.
    for (float level : { 0.0f, -1.0f, std::nanf ("") })
    {
        GaussianNoise noise (3);
        noise.setLevel (level);
        // Prefilled with a non-zero value so that a generator that returned without writing would
        // fail.
        std::vector<float> v (100, 0.7f);
        noise.process (v.data(), (int) v.size());
        EXPECT_TRUE (std::all_of (v.begin(), v.end(), [] (float x) { return x == 0.0f; })) << level;
    }
}
