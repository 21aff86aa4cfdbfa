/*
 * Checks how a ProcessingFrame cuts host blocks into chunks and passes them to its owner's effect,
 * along with the oversampling, MIDI positions, load fade, stop wait and bypass delay around that.
 * FakeOwner supplies the settings and records chunk sizes and MIDI positions, while its gains make
 * each stage visible in the output. Rig joins the owner, two nodes and a frame, and feeds in a
 * constant signal, so that the last output sample shows the settled gain. The frame needs prepare
 * and then prepareDelays before its first block.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/InOutNode.h"
#include "core/ProcessingFrame.h"

namespace
{
// The processor side of a frame: flags the test sets, and an effect that
// multiplies by wetGain and records what it was handed.
struct FakeOwner : ProcessingFrame::Owner
{
    bool isTopLevel() const override { return topLevel; }
    bool mixesWhenEmbedded() const override { return embeddedMix; }
    bool isLoading() override { return loading.load(); }
    bool isSaving() override { return false; }
    bool isEnabled() const override { return true; }
    float getMixPercent() const override { return mixPercent; }

    void beginChunk (juce::AudioBuffer<float>& work, const juce::MidiBuffer& midi) override
    {
        // Sizes are in samples at the working rate, so a chunk of 256 host samples counts as 512
        // when the factor is 2.
        beginSizes.push_back (work.getNumSamples());

        for (const auto event : midi)
            midiSeen.push_back (event.samplePosition);
    }

    void runEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer&) override
    {
        effectSizes.push_back (work.getNumSamples());
        // A wetGain of 0 silences the effect, so whatever is still heard must have come through
        // the dry path.
        work.applyGain (wetGain);

        if (effectSleepMs > 0)
        {
            // Zero means that the effect has not been entered, so a counter that happens to read 0
            // is stored as 1. It is set before the sleep, to let the other thread act while the
            // chunk is running.
            effectEnteredAt = juce::jmax (1u, juce::Time::getMillisecondCounter());
            juce::Thread::sleep (effectSleepMs);
        }
    }

    void runHostRateEffect (juce::AudioBuffer<float>& block, juce::MidiBuffer&) override
    {
        hostSizes.push_back (block.getNumSamples());
        // The effect has already added its size for this chunk, so both lists must now be equally
        // long. If the host-rate part ran first, the counts would be 1 and 0, and the flag would
        // stay false from then on.
        hostAfterEffect = hostAfterEffect && hostSizes.size() == effectSizes.size();
        block.applyGain (hostGain);
    }

    void endChunk() override { ++endCalls; }

    bool topLevel = false, embeddedMix = false;
    std::atomic<bool> loading { false };
    float mixPercent = 100.0f, wetGain = 1.0f, hostGain = 1.0f;
    int effectSleepMs = 0;
    // Written on the processing thread and polled by the test thread, hence atomic.
    std::atomic<juce::uint32> effectEnteredAt { 0 };
    // These have no lock: read them on the thread that runs the frame, or after that thread has
    // been joined.
    std::vector<int> beginSizes, effectSizes, hostSizes, midiSeen;
    bool hostAfterEffect = true;
    int endCalls = 0;
};

struct Rig
{
    explicit Rig (bool topLevel)
    {
        owner.topLevel = topLevel;
    }

    // Runs numSamples of value through the frame in host blocks of blockSize;
    // returns channel 0 of the output.
    std::vector<float> run (float value, int numSamples, int blockSize, bool bypassed = false)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = juce::jmin (blockSize, numSamples - done);
            buffer.setSize (2, n, false, false, true);

            // The frame works in place, so the buffer holds the last output and must be filled
            // again for each block.
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, n);

            frame.process (buffer, midi, bypassed);

            for (int i = 0; i < n; ++i)
                out.push_back (buffer.getSample (0, i));
        }

        return out;
    }

    // The frame is built from the owner and both nodes, so they come before it and are destroyed
    // after it.
    FakeOwner owner;
    InOutNode inNode { "in" }, outNode { "out" };
    ProcessingFrame frame { owner, inNode, outNode };
};
} // namespace

TEST (ProcessingFrame, HandsTheEffectChunksOfAtMostThePreparedWorkingBlock)
{
    struct Case { bool topLevel; double rate; int prepared; int hostBlock; int factor; int longest; };

    // The longest chunk is the prepared block times the factor, up to maxWorkBlock. A host block
    // of 1000 at factor 2 gives 2000 working samples, which need at least four chunks of up to
    // 512. Only the top-level frames below 96 kHz get factor 2.
    const Case cases[] = {
        { true, 48000.0, 480, 480, 2, 960 },
        { true, 48000.0, 256, 1000, 2, 512 },
        { true, 96000.0, 256, 1000, 1, 256 },
        { false, 48000.0, 256, 1000, 1, 256 },
        { true, 44100.0, 16384, 16384, 2, ProcessingFrame::maxWorkBlock },
        { false, 44100.0, 16384, 16384, 1, ProcessingFrame::maxWorkBlock },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.topLevel);
        rig.frame.prepare (c.rate, c.prepared, 2, 96000);
        rig.frame.prepareDelays (0, 0);

        EXPECT_EQ (rig.frame.getOversamplingFactor(), c.factor) << c.rate;
        EXPECT_DOUBLE_EQ (rig.frame.getWorkingSampleRate(), c.rate * c.factor);
        EXPECT_EQ (rig.frame.getWorkingBlockSize(), c.longest);

        rig.run (0.25f, c.hostBlock, c.hostBlock);

        int total = 0;

        for (int n : rig.owner.effectSizes)
        {
            EXPECT_LE (n, c.longest);
            total += n;
        }

        // The chunks must cover the host block exactly, with no sample lost or run twice.
        EXPECT_EQ (total, c.hostBlock * c.factor) << c.prepared << " " << c.hostBlock;
        EXPECT_EQ (rig.owner.beginSizes, rig.owner.effectSizes);
        // An embedded frame does not call endChunk, a top-level one calls it once per chunk.
        EXPECT_EQ (rig.owner.endCalls, c.topLevel ? (int) rig.owner.effectSizes.size() : 0);
    }
}

TEST (ProcessingFrame, HostRatePartRunsOnEachChunkAtTheHostRateAfterTheEffect)
{
    struct Case { bool topLevel; double rate; int factor; };

    for (const auto& c : { Case { true, 48000.0, 2 }, Case { true, 96000.0, 1 }, Case { false, 48000.0, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.topLevel << " " << c.rate);
        Rig rig (c.topLevel);
        // With different gains a skipped stage shows up: 0.5 becomes 0.2 through both, 0.4 without
        // the host-rate part and 0.25 without the effect.
        rig.owner.wetGain = 0.8f;
        rig.owner.hostGain = 0.5f;
        rig.frame.prepare (c.rate, 256, 2, 96000);
        rig.frame.prepareDelays (0, 0);
        ASSERT_EQ (rig.frame.getOversamplingFactor(), c.factor);

        // Host blocks of 1000 in chunks of 256: the host-rate part gets each
        // chunk after the effect got it at the working rate.
        const auto out = rig.run (0.5f, 24000, 1000);

        ASSERT_EQ (rig.owner.hostSizes.size(), rig.owner.effectSizes.size());
        EXPECT_TRUE (rig.owner.hostAfterEffect);
        int total = 0;

        for (size_t i = 0; i < rig.owner.hostSizes.size(); ++i)
        {
            EXPECT_EQ (rig.owner.hostSizes[i] * c.factor, rig.owner.effectSizes[i]) << i;
            total += rig.owner.hostSizes[i];
        }

        EXPECT_EQ (total, 24000);

        // Past the fades: both parts applied their gains.
        EXPECT_NEAR (out.back(), 0.5f * 0.8f * 0.5f, 1.0e-4f);
    }
}

TEST (ProcessingFrame, ChunkMidiKeepsItsPositionAndOnlyATopLevelFrameHandsItBack)
{
    for (bool topLevel : { true, false })
    {
        Rig rig (topLevel);
        // At 96 kHz the factor is 1, so the positions seen by the effect count host samples.
        rig.frame.prepare (96000.0, 64, 2, 96000);
        rig.frame.prepareDelays (0, 0);

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;

        for (int pos : { 10, 100, 200 })
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), pos);

        rig.frame.process (buffer, midi, false);

        // Chunks of 64: each event relative to its chunk.
        EXPECT_EQ (rig.owner.midiSeen, (std::vector<int> { 10, 36, 8 }));

        std::vector<int> handedBack;

        for (const auto event : midi)
            handedBack.push_back (event.samplePosition);

        // A processor inside another one leaves the block's MIDI as it came.
        EXPECT_EQ (handedBack, (std::vector<int> { 10, 100, 200 })) << topLevel;
    }
}

TEST (ProcessingFrame, EffectRunsWhileALoadFadesItOutAndStopsWhenTheFadeEnds)
{
    Rig rig (true);
    // The muted effect sets the two ends of the fade apart: silence when fully wet, 0.5 when dry.
    rig.owner.wetGain = 0.0f;
    rig.frame.prepare (96000.0, 96, 2, 96000);
    rig.frame.prepareDelays (0, 0);

    EXPECT_TRUE (rig.frame.hasBeenPrepared());
    rig.run (0.5f, 9600, 96); // past the fade-in
    // Level 0 is the effect at full level, and -100 is the end of the fade to dry.
    EXPECT_FLOAT_EQ (rig.frame.getFadeLevel(), 0.0f);

    // A load begins: the muted effect still runs while the output fades to dry.
    rig.owner.loading = true;
    rig.frame.beginLoadFade();
    ASSERT_TRUE (rig.frame.isFadingForLoad());

    const size_t before = rig.owner.effectSizes.size();
    const auto fading = rig.run (0.5f, 9600, 96);
    EXPECT_GT (rig.owner.effectSizes.size(), before);
    EXPECT_FLOAT_EQ (rig.frame.getFadeLevel(), -100.0f);
    EXPECT_NEAR (fading.back(), 0.5f, 1.0e-3f); // the dry signal

    // Switched off: the effect is skipped, the output stays dry.
    rig.frame.endLoadFade();
    // The wait follows the switch-off, so no chunk is still inside the effect when the count is
    // taken.
    rig.frame.waitForEffectToStop ([] { return false; });
    const size_t switchedOff = rig.owner.effectSizes.size();
    const auto dry = rig.run (0.5f, 960, 96);
    EXPECT_EQ (rig.owner.effectSizes.size(), switchedOff);
    // The host-rate part had run once for each effect chunk, so an unchanged count shows that it
    // is skipped as well.
    EXPECT_EQ (rig.owner.hostSizes.size(), switchedOff);
    EXPECT_NEAR (dry.back(), 0.5f, 1.0e-3f);

    // An embedded frame never fades for a load.
    Rig embedded (false);
    // This frame was not prepared either, which the last check relies on.
    embedded.frame.beginLoadFade();
    EXPECT_FALSE (embedded.frame.isFadingForLoad());
    EXPECT_FALSE (embedded.frame.hasBeenPrepared());
}

TEST (ProcessingFrame, WaitForEffectToStopWaitsForTheRunningChunk)
{
    Rig rig (false);
    rig.owner.effectSleepMs = 80;
    rig.frame.prepare (48000.0, 64, 2, 96000);
    rig.frame.prepareDelays (0, 0);

    // One block of 64 at factor 1 is a single chunk, so the effect sleeps just once.
    std::thread audio ([&] { rig.run (0.1f, 64, 64); });

    // Waiting for the effect to be entered makes sure that the stop wait below starts in the
    // middle of a chunk.
    while (rig.owner.effectEnteredAt.load() == 0)
        juce::Thread::yield();

    rig.frame.endLoadFade();
    rig.frame.waitForEffectToStop ([] { return false; });
    // Measured from the entry into the effect, so a late start of this thread does not shorten it.
    // It is read before the join, which would itself wait for the chunk.
    const auto waited = juce::Time::getMillisecondCounter() - rig.owner.effectEnteredAt.load();
    audio.join();

    // The wait ended only with the chunk that ran the effect.
    EXPECT_GE (waited, 75u);

    // With no chunk running it returns at once.
    const auto start = juce::Time::getMillisecondCounter();
    rig.frame.waitForEffectToStop ([] { return false; });
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 50u);
}

TEST (ProcessingFrame, SettledBypassIsTheInputDelayedByTheLatency)
{
    // Latencies shorter and longer than a chunk (64), host blocks of one
    // chunk and of more than one.
    for (int latency : { 0, 37, 64, 200 })
    {
        for (int hostBlock : { 64, 100 })
        {
            SCOPED_TRACE (testing::Message() << latency << " " << hostBlock);
            Rig rig (true);
            // The effect is silent, so an impulse in the output can only have come through the
            // delayed dry path.
            rig.owner.wetGain = 0.0f;
            rig.frame.prepare (48000.0, 64, 2, 96000);
            rig.frame.prepareDelays (0, latency);

            // An impulse after the crossfade (20 ms) has settled.
            constexpr int total = 2560;
            // The 20 ms crossfade takes 960 samples at 48 kHz, so it is long over here. Sample
            // 1925 is the sixth of a 64-sample chunk that starts at 1920. A latency of 37 keeps
            // the impulse in that chunk at 1962, while 64 and 200 move it to later ones, at 1989
            // and 2125.
            constexpr size_t impulse = 1925;
            juce::AudioBuffer<float> buffer (2, hostBlock);
            juce::MidiBuffer midi;
            std::vector<float> out;

            for (int done = 0; done < total; done += hostBlock)
            {
                // With host blocks of 100 the last one has only 60 samples.
                const int n = juce::jmin (hostBlock, total - done);
                buffer.setSize (2, n, false, false, true);
                buffer.clear();

                // Turns the position in the whole run into one in this block, so the impulse is
                // set exactly once.
                if (impulse >= (size_t) done && impulse < (size_t) (done + n))
                    buffer.setSample (0, (int) impulse - done, 1.0f);

                rig.frame.process (buffer, midi, true);

                for (int i = 0; i < n; ++i)
                    out.push_back (buffer.getSample (0, i));
            }

            ASSERT_GT (out.size(), impulse + (size_t) latency);
            EXPECT_FLOAT_EQ (out[impulse + (size_t) latency], 1.0f);

            // The check starts after the crossfade but before the impulse, so one that came out
            // too early or twice would be found too.
            for (size_t i = 1800; i < out.size(); ++i)
            {
                if (i != impulse + (size_t) latency)
                {
                    EXPECT_EQ (out[i], 0.0f) << i;
                }
            }
        }
    }
}
