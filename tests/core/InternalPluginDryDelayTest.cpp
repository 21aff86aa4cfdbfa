#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/AllocationCounter.h"
#include "tests/core/FrameTestHelpers.h"

namespace
{
// An effect whose output is its input `latency` working samples late (or
// inverted and late), and which asks the frame to delay its dry copy by
// `dryDelay`. With delayAtHostRate its host-rate part delays the block by
// `latency` host samples instead.
class LatentEffect : public frametest::TestEffect
{
public:
    LatentEffect (int effectLatency, int dryCopyDelay, bool topLevel = true)
        : frametest::TestEffect (topLevel), latency (effectLatency), dryDelay (dryCopyDelay)
    {
    }

    void prepareEffect (double rate, int numSamples) override
    {
        frametest::TestEffect::prepareEffect (rate, numSamples);
        ring.setSize (2, juce::jmax (1, latency));
        ring.clear();
        pos = 0;
    }

    void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++effectCalls;

        if (! delayAtHostRate)
            delayBlock (buffer);
    }

    void processEffectAtHostRate (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (delayAtHostRate)
            delayBlock (buffer);
    }

    void delayBlock (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
            {
                const float in = buffer.getSample (c, i);
                buffer.setSample (c, i, latency > 0 ? ring.getSample (c, pos) * wetGain : in * wetGain);
                ring.setSample (c, pos, in);
            }

            if (latency > 0)
                pos = (pos + 1) % latency;
        }
    }

    int getDryDelaySamples() const override { return dryDelay; }

    int latency, dryDelay;
    bool delayAtHostRate = false;
    juce::AudioBuffer<float> ring;
    int pos = 0;
};

std::vector<float> makeInput (size_t length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> x (length);

    for (auto& v : x)
        v = 0.5f * (2.0f * random.nextFloat() - 1.0f);

    return x;
}

// Runs x (both channels alike) through the frame in blocks; `onBlock`
// (block index) runs before each block.
template <typename OnBlock>
std::vector<float> runFrame (InternalPlugin& p, const std::vector<float>& x, int blockSize, OnBlock&& onBlock)
{
    std::vector<float> out (x.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t done = 0, block = 0; done < x.size(); done += (size_t) blockSize, ++block)
    {
        const int n = (int) juce::jmin ((size_t) blockSize, x.size() - done);
        buffer.setSize (2, n, false, false, true);

        for (int c = 0; c < 2; ++c)
            std::copy_n (x.data() + done, n, buffer.getWritePointer (c));

        onBlock ((int) block);
        midi.clear();
        p.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, out.data() + done);
    }

    return out;
}

float maxDelayedError (const std::vector<float>& out, const std::vector<float>& in, int delay, size_t from)
{
    float e = 0.0f;

    for (size_t i = juce::jmax (from, (size_t) delay); i < out.size(); ++i)
        e = juce::jmax (e, std::abs (out[i] - in[i - (size_t) delay]));

    return e;
}
} // namespace

//==============================================================================
TEST (InternalPlugin, DryCopyIsDelayedLikeTheEffect)
{
    // At 96 kHz the frame does not oversample: working samples are host samples.
    constexpr int latency = 700;
    const auto in = makeInput (40000, 3);

    for (const int dryDelay : { latency, 0 })
    {
        LatentEffect effect (latency, dryDelay);
        effect.mixParam.setPlainValue (50.0f);
        effect.prepareToPlay (96000.0, 512);
        EXPECT_EQ (effect.getAppliedDryDelay(), dryDelay);

        const auto out = runFrame (effect, in, 512, [] (int) {});
        const float error = maxDelayedError (out, in, latency, 10000);

        // Aligned: half wet plus half dry is the delayed input again. Without
        // the delay the two halves comb.
        if (dryDelay == latency)
            EXPECT_LT (error, 1.0e-5f);
        else
            EXPECT_GT (error, 0.1f);
    }
}

TEST (InternalPlugin, DryDelayKeepsTheTimingWhileAStateLoads)
{
    constexpr int latency = 333;
    const auto in = makeInput (60000, 5);

    LatentEffect effect (latency, latency);
    effect.mixParam.setPlainValue (50.0f);
    effect.wetGain = -1.0f; // wet and dry differ, so a jump in either shows
    effect.prepareToPlay (96000.0, 256);

    // Blocks 100 to 159 load a state: the output fades to the dry signal,
    // which is the input `latency` samples late from the first sample on.
    const auto out = runFrame (effect, in, 256, [&] (int block) { effect.loadingFlag = block >= 100 && block < 160; });

    const size_t loadStart = 100 * 256, loadEnd = 160 * 256;
    float error = 0.0f;

    for (size_t i = loadStart; i < loadEnd; ++i)
        error = juce::jmax (error, std::abs (out[i] - in[i - (size_t) latency]));

    EXPECT_LT (error, 1.0e-5f);

    // Before the load, half inverted wet plus half dry cancel; after it the
    // effect fades back in and cancels again once the fade has run.
    float before = 0.0f, after = 0.0f;

    for (size_t i = 10000; i < loadStart; ++i)
        before = juce::jmax (before, std::abs (out[i]));

    for (size_t i = loadEnd + 9600; i < out.size(); ++i)
        after = juce::jmax (after, std::abs (out[i]));

    EXPECT_LT (before, 1.0e-5f);
    EXPECT_LT (after, 1.0e-5f);
}

TEST (InternalPlugin, DryDelayAlignsInTheOversampledFrame)
{
    // At 48 kHz the top-level frame works at 96 kHz: the effect's 1024
    // working samples and the dry delay line agree, so any mix of wet and
    // dry is the wet signal itself.
    const auto in = makeInput (48000, 9);
    std::vector<float> outputs[2];
    int index = 0;

    for (float mix : { 100.0f, 50.0f })
    {
        LatentEffect effect (1024, 1024);
        effect.mixParam.setPlainValue (mix);
        effect.prepareToPlay (48000.0, 512);
        EXPECT_EQ (effect.getOversamplingFactor(), 2);
        outputs[index++] = runFrame (effect, in, 512, [] (int) {});
    }

    float error = 0.0f, level = 0.0f;

    for (size_t i = 6000; i < in.size(); ++i)
    {
        error = juce::jmax (error, std::abs (outputs[0][i] - outputs[1][i]));
        level = juce::jmax (level, std::abs (outputs[0][i]));
    }

    EXPECT_GT (level, 0.3f);
    EXPECT_LT (error, 1.0e-4f);
}

TEST (InternalPlugin, DryDelayAlignsWithALatencyOfTheHostRatePart)
{
    // The effect's delay of 512 host samples comes after the frame's down-
    // sampling; the dry copy is delayed by 1024 working samples before it:
    // any mix of wet and dry is the wet signal itself.
    const auto in = makeInput (48000, 13);
    std::vector<float> outputs[2];
    int index = 0;

    for (float mix : { 100.0f, 50.0f })
    {
        LatentEffect effect (512, 1024);
        effect.delayAtHostRate = true;
        effect.mixParam.setPlainValue (mix);
        effect.prepareToPlay (48000.0, 512);
        EXPECT_EQ (effect.getOversamplingFactor(), 2);
        outputs[index++] = runFrame (effect, in, 512, [] (int) {});
    }

    float error = 0.0f, level = 0.0f;

    for (size_t i = 6000; i < in.size(); ++i)
    {
        error = juce::jmax (error, std::abs (outputs[0][i] - outputs[1][i]));
        level = juce::jmax (level, std::abs (outputs[0][i]));
    }

    EXPECT_GT (level, 0.3f);
    EXPECT_LT (error, 1.0e-4f);
}

TEST (InternalPlugin, DryDelayDoesNotAllocateOnTheAudioThread)
{
    LatentEffect effect (1000, 1000);
    effect.mixParam.setPlainValue (30.0f);
    effect.prepareToPlay (96000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto in = makeInput (512, 1);

    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            std::copy (in.begin(), in.end(), buffer.getWritePointer (c));

        const int before = testalloc::allocationCount.load();
        {
            const testalloc::ScopedAllocationCounter counter;
            effect.processBlock (buffer, midi);
        }
        ASSERT_EQ (testalloc::allocationCount.load(), before) << "block " << block;
    }
}
