/*
 * Checks the gain stage of InOutNode: how volume, balance and mute become a gain for each of the
 * first two channels, and how that gain moves towards a new target. Most tests feed blocks of 1.0
 * through NodeAtRate, so the output samples are the gains themselves. The gain starts at 0 and
 * changes by at most 1/960 per sample at 48 kHz, so tests of settled behaviour first run 4800
 * samples through the same node. The rest cover the parameters' ranges, saved state and the
 * handling of unusual blocks.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/InOutNode.h"
#include "core/MySharedData.h"

namespace
{
// A node prepared at a known rate.
struct NodeAtRate
{
    explicit NodeAtRate (float rate) { node.prepare (rate); }

    // Runs n samples of 1.0 on every channel; returns the buffer.
    juce::AudioBuffer<float> run (int channels, int n)
    {
        // A new AudioBuffer's samples are not initialised, so each channel is filled before use.
        juce::AudioBuffer<float> buffer (channels, n);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, n);

        node.processBlock (buffer);
        return buffer;
    }

    InOutNode node { "in" };
};
} // namespace

TEST (InOutNode, VolumeIsSkewedWithMinus12DecibelsAtMidTravel)
{
    InOutNode node ("out");
    EXPECT_EQ (node.volume.getUnits(), "dB");
    EXPECT_FLOAT_EQ (node.volume.getCurrentValue(), 0.0f);

    struct Case { float normalised; float dB; };

    // The midpoint of the travel gives -12 dB, where a linear range from -80 to 6 would give -37.
    for (auto c : { Case { 0.5f, -12.0f }, Case { 0.0f, -80.0f }, Case { 1.0f, 6.0f } })
    {
        node.volume.setNormalisedValue (c.normalised, false);
        EXPECT_NEAR (node.volume.getCurrentValue(), c.dB, 1.0e-3f) << c.normalised;
    }

    EXPECT_NEAR (node.volume.getDefaultValue(), node.volume.plainToHostNormalised (0.0f), 1.0e-6f);
    // The default is given on the normalised scale, where 0.5 is the centre; the current value is
    // in plain units, where the centre is 0.
    EXPECT_FLOAT_EQ (node.balanceParam.getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (node.balanceParam.getCurrentValue(), 0.0f);
    EXPECT_EQ (node.solo.getName(), "S");
    EXPECT_EQ (node.mute.getKeyMode(), 1);
}

TEST (InOutNode, OpensOverTwentyMillisecondsThenPassesUnchanged)
{
    NodeAtRate t (48000.0f);
    const auto first = t.run (2, 960); // 20 ms: the gain rises by 1/960 per sample

    EXPECT_NEAR (first.getSample (0, 0), 1.0f / 960.0f, 1.0e-6f);
    // Sample i has the gain (i + 1) / 960, so index 479 is at 480 / 960 and index 959 is the first
    // at full level.
    EXPECT_NEAR (first.getSample (0, 479), 0.5f, 1.0e-4f);
    EXPECT_NEAR (first.getSample (1, 959), 1.0f, 1.0e-4f);

    const auto steady = t.run (2, 480);
    EXPECT_FLOAT_EQ (steady.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (steady.getSample (1, 479), 1.0f);
}

TEST (InOutNode, LinearBalanceAndVolume)
{
    struct Case { float pan; float volume; float left; float right; };

    // A pan of 50 is 0.75 on the normalised scale: the left side falls to 0.5 while the right
    // stays at 1, so balance only lowers the far side. For volume, -80 dB is 10^(-80/20) = 1e-4.
    const Case cases[] = {
        { -100.0f, 0.0f, 1.0f, 0.0f },
        { 100.0f, 0.0f, 0.0f, 1.0f },
        { 50.0f, 0.0f, 0.5f, 1.0f },      // linear law: 2 (1 - 0.75)
        { -50.0f, 0.0f, 1.0f, 0.5f },
        { 0.0f, -80.0f, 1.0e-4f, 1.0e-4f },
        { 0.0f, -6.0f, 0.501187f, 0.501187f },
    };

    for (const auto& c : cases)
    {
        NodeAtRate t (48000.0f);
        t.node.balanceParam.setPlainValue (c.pan);
        t.node.volume.setPlainValue (c.volume);
        const auto out = t.run (2, 4800); // past the slew

        EXPECT_NEAR (out.getSample (0, 4799), c.left, 1.0e-5f) << c.pan << " " << c.volume;
        EXPECT_NEAR (out.getSample (1, 4799), c.right, 1.0e-5f) << c.pan << " " << c.volume;
    }
}

TEST (InOutNode, MuteRampsToSilenceInTwentyMilliseconds)
{
    NodeAtRate t (48000.0f);
    t.run (2, 4800);

    t.node.mute.setNormalisedValue (1.0f, false);
    const auto out = t.run (2, 1000);
    EXPECT_NEAR (out.getSample (0, 479), 0.5f, 1.0e-3f);
    EXPECT_GT (out.getSample (0, 958), 0.0f);
    // The ramp's last step may leave a rounding error, so index 959 gets a tolerance. From index
    // 960 on the silence has to be exact.
    EXPECT_NEAR (out.getSample (0, 959), 0.0f, 1.0e-5f);
    EXPECT_EQ (out.getSample (0, 960), 0.0f);

    t.node.mute.setNormalisedValue (0.0f, false);
    EXPECT_NEAR (t.run (2, 960).getSample (1, 959), 1.0f, 1.0e-4f);
}

TEST (InOutNode, ProcessesTheFirstTwoChannelsOnly)
{
    NodeAtRate t (48000.0f);
    const auto mono = t.run (1, 100);
    // The 100th sample of the opening ramp, about 0.104.
    EXPECT_NEAR (mono.getSample (0, 99), 100.0f / 960.0f, 1.0e-5f);

    const auto three = t.run (3, 100);
    // The third channel keeps its input of 1.0, while the second is still opening and stays below
    // it.
    EXPECT_FLOAT_EQ (three.getSample (2, 50), 1.0f);
    EXPECT_LT (three.getSample (1, 50), 1.0f);
}

TEST (InOutNode, DoesNothingWithoutASampleRate)
{
    NodeAtRate t (0.0f);
    const auto out = t.run (2, 64);
    // At 48 kHz this sample would be at 64 / 960, about 0.07. With a rate of 0 the block passes
    // unchanged.
    EXPECT_FLOAT_EQ (out.getSample (0, 63), 1.0f);
}

TEST (InOutNode, BlocksLongerThanItsGainBufferAreProcessedWhole)
{
    NodeAtRate t (48000.0f);
    // Three full gain buffers and a remainder of 5. The last index lies in the remainder and
    // maxBlockSize + 1 in the second part, so a part that was skipped or restarted its ramp would
    // show.
    const auto out = t.run (2, 3 * InOutNode::maxBlockSize + 5);
    EXPECT_FLOAT_EQ (out.getSample (0, 3 * InOutNode::maxBlockSize + 4), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, InOutNode::maxBlockSize + 1), 1.0f);
}

TEST (InOutNode, StateRoundTrip)
{
    juce::ValueTree tree ("outNode");
    {
        InOutNode node ("out");
        node.volume.setPlainValue (-24.0f);
        node.balanceParam.setPlainValue (30.0f);
        node.mute.setNormalisedValue (1.0f, false);
        node.saveState (tree);
    }

    EXPECT_EQ (tree.getNumChildren(), 4);

    // A fresh node starts at 0 dB and centre, so the values checked below can only have come from
    // the tree.
    InOutNode node ("out");
    node.loadState (tree);
    EXPECT_NEAR (node.volume.getCurrentValue(), -24.0f, 1.0e-3f);
    EXPECT_NEAR (node.balanceParam.getCurrentValue(), 30.0f, 1.0e-3f);
    EXPECT_EQ (node.mute.getCurrentValue(), 1.0f);
}

TEST (InOutNode, AtRestEverySampleTakesTheSameGainAndAChangeRampsFromThere)
{
    struct Case { float volume; float pan; };

    for (const auto c : { Case { 0.0f, 0.0f }, Case { -6.0f, 0.0f }, Case { 0.0f, 40.0f }, Case { -80.0f, -100.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.volume << " dB, pan " << c.pan);
        NodeAtRate t (48000.0f);
        t.node.volume.setPlainValue (c.volume);
        t.node.balanceParam.setPlainValue (c.pan);
        t.run (2, 4800); // past the slew

        // Taken once the slew is over, when the gain no longer moves. The samples below can then
        // be compared exactly, since each is a single multiplication by this number.
        const float gains[] = { t.node.getGainState (0), t.node.getGainState (1) };
        juce::Random random (3);
        juce::AudioBuffer<float> buffer (2, 257);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 257; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        // processBlock() works in place, so the input has to be copied first.
        const juce::AudioBuffer<float> input (buffer);
        t.node.processBlock (buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 257; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i) * gains[ch]) << ch << " " << i;

        // From rest, a new volume is approached by the slew from the gain held:
        // one step at the first sample, all the way after 20 ms.
        t.node.volume.setPlainValue (c.volume + 3.0f);
        // 3 dB up is a factor of 10^(3/20).
        const float newGain = gains[0] * 1.4125375f;
        const auto out = t.run (2, 961);
        EXPECT_GT (out.getSample (0, 0), gains[0]);
        // One step is 1/960, about 0.00104. From 0 dB the first sample can reach 1.00104 at most;
        // from -80 dB the whole change, 0.0001 to 0.00014, is smaller than a step, so the new gain
        // itself is the limit.
        EXPECT_LE (out.getSample (0, 0), juce::jmin (newGain, gains[0] + 1.0f / 960.0f) + 1.0e-6f);
        EXPECT_NEAR (out.getSample (0, 960), newGain, 1.0e-5f);
    }
}

TEST (InOutNode, AtRestAtUnityTheBlockIsNotTouched)
{
    // Unity at rest: the stage does not write to the block at all (a block
    // the host marked silent stays marked); any other gain writes it.
    for (const float volume : { 0.0f, -3.0f })
    {
        NodeAtRate t (48000.0f);
        t.node.volume.setPlainValue (volume);
        t.run (2, 4800); // past the slew

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        ASSERT_TRUE (buffer.hasBeenCleared());
        t.node.processBlock (buffer);

        // The samples are zero either way, so the flag is the only evidence: AudioBuffer drops it
        // as soon as a write pointer is asked for.
        EXPECT_EQ (buffer.hasBeenCleared(), volume == 0.0f) << volume;
    }
}
