/*
 * Checks a two-times oversampler in three ways: against the JUCE one bit for bit, after a reset,
 * and with oversampled data handed in from outside. In each test prepare comes first and sets the
 * channel count and largest block, then each block goes up, is read or changed at the double rate,
 * and comes down. Filter state carries over between blocks, so the comparisons run over many
 * blocks of differing length, where one wrong sample of state would show up later.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/PolyphaseOversampler.h"

#include <cmath>
#include <vector>

// The same output as the framework's two-times half-band polyphase IIR
// oversampler at its maximum quality, to the bit: up, then (after the work
// on the oversampled block) down, block after block.
TEST (PolyphaseOversampler, MatchesTheFrameworkOversamplerToTheBit)
{
    for (int channels : { 1, 2, 3, 4, 7 })
    {
        SCOPED_TRACE (channels);
        constexpr int maxBlock = 300;

        // The factor argument is a power of two, so 1 means two times. The last two flags choose
        // maximum quality and no rounding of the latency to whole samples.
        juce::dsp::Oversampling<float> framework ((size_t) channels, 1,
                                                  juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        framework.initProcessing ((size_t) maxBlock);

        PolyphaseOversampler own;
        own.prepare (channels, maxBlock);
        EXPECT_EQ (own.getNumChannels(), channels);

        // The fixed seed gives the same noise on every run, so a failure can be repeated.
        juce::Random random (7);
        juce::AudioBuffer<float> a (channels, maxBlock), b (channels, maxBlock);

        for (int block = 0; block < 40; ++block)
        {
            // Lengths jump about but stay within 1 to maxBlock: block 0 gives 1, block 8 gives
            // 297, and block 9 wraps round to 34.
            const int n = 1 + (block * 37) % maxBlock;

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float x = random.nextFloat() * 2.0f - 1.0f;
                    a.setSample (c, i, x);
                    b.setSample (c, i, x);
                }

            juce::dsp::AudioBlock<float> blockA (a.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
            auto up = framework.processSamplesUp (blockA);
            own.processUp (b.getArrayOfReadPointers(), n);

            ASSERT_EQ ((int) up.getNumSamples(), 2 * n);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 2 * n; ++i)
                {
                    // Compared before the clip below overwrites both buffers, so a mismatch here
                    // belongs to the up stage alone.
                    ASSERT_EQ (own.getBuffer()[c][i], up.getSample (c, i)) << block << " " << c << " " << i;

                    // Some work at the higher rate: a soft clip.
                    const float y = std::tanh (3.0f * up.getSample (c, i));
                    up.setSample (c, i, y);
                    // Both sides get the very same clipped value, so the down stages start from
                    // equal input.
                    own.getBuffer()[c][i] = y;
                }

            // blockA is only a view of a, so the framework's result lands in a, just as own writes
            // its result into b.
            framework.processSamplesDown (blockA);
            own.processDown (b.getArrayOfWritePointers(), n);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (b.getSample (c, i), a.getSample (c, i)) << block << " " << c << " " << i;
        }
    }
}

TEST (PolyphaseOversampler, ResetStartsFromSilence)
{
    PolyphaseOversampler oversampler;
    oversampler.prepare (2, 64);

    juce::AudioBuffer<float> buffer (2, 64);

    // A constant level well away from zero leaves something in the filters for reset to remove.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.8f, 64);

    oversampler.processUp (buffer.getArrayOfReadPointers(), 64);
    oversampler.processDown (buffer.getArrayOfWritePointers(), 64);
    oversampler.reset();

    // Silence in, silence out: nothing of the block before is left.
    buffer.clear();
    oversampler.processUp (buffer.getArrayOfReadPointers(), 64);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (oversampler.getBuffer()[c][i], 0.0f);

    oversampler.processDown (buffer.getArrayOfWritePointers(), 64);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (c, i), 0.0f);
}

TEST (PolyphaseOversampler, DownSamplesAnotherBlockAsItsOwnBuffer)
{
    // One oversampler works on its buffer; a second brings a copy of that
    // buffer down from outside: the same output, block after block.
    PolyphaseOversampler own, other;
    // other never calls processUp, so its down stage has to work from the samples passed in alone.
    own.prepare (2, 128);
    other.prepare (2, 128);

    juce::Random random (11);
    juce::AudioBuffer<float> in (2, 128), outOwn (2, 128), outOther (2, 128), copy (2, 256);

    for (int block = 0; block < 10; ++block)
    {
        // Runs from 20 to 110, so n fits the prepared 128 and 2 * n, at most 220, fits the 256
        // samples of copy.
        const int n = 20 + 10 * block;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                in.setSample (c, i, random.nextFloat() - 0.5f);

        own.processUp (in.getArrayOfReadPointers(), n);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::copy (copy.getWritePointer (c), own.getBuffer()[c], 2 * n);

        own.processDown (outOwn.getArrayOfWritePointers(), n);
        other.processDown (copy.getArrayOfReadPointers(), outOther.getArrayOfWritePointers(), n);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (outOther.getSample (c, i), outOwn.getSample (c, i)) << block << " " << c << " " << i;
    }
}
