/*
 * Checks a sample-and-hold that replaces each group of samples in a block by the group's first
 * one. The tests feed ramps in which a value names its own position, so an output sample shows
 * where it was taken from. Grouping starts again with each process call, and a group cut off by
 * the block's end is simply shorter. Hold length, block splitting, a NaN and several channels are
 * covered.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/SampleAndHold.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// 0, 1, 2, ...: every held value tells which sample it came from.
std::vector<float> indexRamp (int length)
{
    std::vector<float> v ((size_t) length);

    for (int i = 0; i < length; ++i)
        v[(size_t) i] = (float) i;

    return v;
}
} // namespace

TEST (SampleAndHold, EachGroupRepeatsItsFirstSampleOnTheBlocksGrid)
{
    for (int hold : { 1, 2, 3, 4, 7, 10, 199, 200 })
    {
        for (int n : { 1, 2, 5, 64, 257, 512, 1024 })
        {
            SampleAndHold sh;
            // The other tests set the hold without calling prepare, so holding must work without
            // it too.
            sh.prepare ({ 48000.0, 1024, 1 });
            sh.setHold (hold);
            auto x = indexRamp (n);
            sh.process (x.data(), n);

            // i - i % hold is the first index of the group: with hold 7, sample 16 must read 16 -
            // 2 = 14.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (x[(size_t) i], (float) (i - i % hold)) << "hold " << hold << ", block " << n << ", sample " << i;
        }
    }
}

TEST (SampleAndHold, HoldLengthsAreFullGroupsAndOneShortLastGroup)
{
    // Odd ratios of group and block: the run lengths of the output.
    struct Case { int hold; int block; };

    for (const auto c : { Case { 3, 512 }, Case { 7, 100 }, Case { 5, 1024 }, Case { 13, 13 }, Case { 9, 4 } })
    {
        SampleAndHold sh;
        sh.setHold (c.hold);
        auto x = indexRamp (c.block);
        sh.process (x.data(), c.block);

        std::vector<int> runs;

        for (int i = 0; i < c.block; ++i)
        {
            // Ramp values are distinct, so two neighbouring groups cannot merge into one run.
            if (i == 0 || x[(size_t) i] != x[(size_t) i - 1])
                runs.push_back (0);

            ++runs.back();
        }

        // Hold 7 in a block of 100 gives 14 full groups and a rest of 2, so 15 runs; hold 9 in a
        // block of 4 gives no full group and one run of 4.
        const int full = c.block / c.hold;
        const int rest = c.block % c.hold;
        SCOPED_TRACE (testing::Message() << "hold " << c.hold << ", block " << c.block);
        ASSERT_EQ ((int) runs.size(), full + (rest > 0 ? 1 : 0));

        for (int r = 0; r < full; ++r)
            EXPECT_EQ (runs[(size_t) r], c.hold) << r;

        if (rest > 0)
        {
            EXPECT_EQ (runs.back(), rest);
        }
    }
}

TEST (SampleAndHold, EveryBlockStartsANewGroup)
{
    SampleAndHold sh;
    sh.setHold (4);
    auto x = indexRamp (10);

    // Blocks of 3, 3 and 4: each starts on its own first sample.
    sh.process (x.data(), 3);
    sh.process (x.data() + 3, 3);
    sh.process (x.data() + 6, 4);

    // If the count carried over between calls, sample 3 would still read 0.
    const std::vector<float> expected { 0, 0, 0, 3, 3, 3, 6, 6, 6, 6 };
    EXPECT_EQ (x, expected);
}

TEST (SampleAndHold, GroupLengthsBelowOneMeanNoHold)
{
    for (int hold : { 0, -3 })
    {
        SampleAndHold sh;
        sh.setHold (hold);
        EXPECT_EQ (sh.getHold(), 1);

        auto x = indexRamp (16);
        sh.process (x.data(), 16);
        EXPECT_EQ (x, indexRamp (16));
    }
}

TEST (SampleAndHold, ANonFiniteValueStaysInsideItsGroup)
{
    SampleAndHold sh;
    sh.setHold (4);
    auto x = indexRamp (12);
    // Index 4 opens the second group, so the NaN is the value that gets held through index 7;
    // index 8 samples afresh.
    x[4] = std::numeric_limits<float>::quiet_NaN();
    sh.process (x.data(), 12);

    for (int i = 0; i < 12; ++i)
    {
        if (i >= 4 && i < 8)
            EXPECT_TRUE (std::isnan (x[(size_t) i])) << i;
        else
            EXPECT_EQ (x[(size_t) i], (float) (i - i % 4)) << i;
    }
}

TEST (SampleAndHold, EveryChannelOfABlockIsHeld)
{
    SampleAndHold sh;
    sh.setHold (3);
    juce::AudioBuffer<float> buffer (3, 7);

    // The offset of 100 per channel reveals any mix-up between channels: channel 2, sample 4 must
    // read 200 + 3 = 203.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 7; ++i)
            buffer.setSample (c, i, (float) (100 * c + i));

    juce::dsp::AudioBlock<float> block (buffer);
    sh.process (juce::dsp::ProcessContextReplacing<float> (block));

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (buffer.getSample (c, i), (float) (100 * c + i - i % 3)) << c << " " << i;
}
