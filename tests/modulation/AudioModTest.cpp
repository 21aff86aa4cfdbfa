/*
 * Tests the audio-rate modulator by giving it known sample buffers and comparing what it adds to a
 * linked parameter's buffer with values worked out by hand. Rig joins one modulator to one
 * parameter that takes per-sample modulation, and its run method prepares that buffer, begins the
 * block and processes the signal, in this order. Rectifying, decibel mode, skew, step and
 * smoothing are switched on in separate tests. Where a test needs the raw output or a separate
 * follower, it passes an ExternalState with a buffer of its own.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "modulation/AudioMod.h"
#include "tests/modulation/KindTestHelpers.h"

#include <cmath>

using namespace kindtest;

namespace
{
constexpr double sr = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The processor's two sources; the sidechain may bring a buffer of its own.
juce::Array<AudioMod::Source> twoSources (const juce::AudioBuffer<float>* side = nullptr)
{
    // The third field is the channel to read and the fourth the buffer to read it from, where null
    // means the buffer given to processAudio. The list holds a bare pointer, so a side buffer must
    // live as long as the modulator may read it.
    juce::Array<AudioMod::Source> list;
    list.add ({ "input", "Input", 0, nullptr });
    list.add ({ "sidechain", "Sidechain", 2, side });
    return list;
}

// An audio-rate modulator linked to a parameter that takes per-sample
// modulation, with a buffer to follow.
struct Rig
{
    Rig()
    {
        target = owner.add ("Target");
        // Without this flag the modulator passes the parameter over and its buffer stays at zero.
        target->getValueObject()->setPerSampleModulation (true);
        mod->addLink (target, 1.0f);
        mod->setSources (twoSources());
    }

    // Prepares the target's buffer (as the frame does) and runs the modulator.
    const float* run (const juce::AudioBuffer<float>& buffer, double bpm = 120.0)
    {
        auto* object = target->getValueObject();
        // processAudio sets this flag when it writes to the parameter. Clearing it first keeps an
        // earlier run from hiding a missing write.
        object->audioRateActive = false;
        // Modulators add to this buffer and do not overwrite it, so it must be prepared before
        // each pass or the results of two runs would pile up.
        object->prepareModulationBuffer (buffer.getNumSamples());
        mod->beginAudioBlock();
        mod->processAudio (buffer, sr, bpm, nullptr, nullptr);
        // The pointer leads into the parameter's own buffer, which the next run reuses. A value
        // needed after that has to be copied first.
        return object->getModulationBuffer();
    }

    static juce::AudioBuffer<float> sine (int n, float amplitude = 1.0f, double cycles = 10.0, int channels = 2)
    {
        // All channels get the same wave. `cycles` counts the periods in the whole buffer, not per
        // second, so the shape does not depend on the sample rate.
        juce::AudioBuffer<float> b (channels, n);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, amplitude * (float) std::sin (twoPi * cycles * i / n));

        return b;
    }

    static juce::AudioBuffer<float> constant (int n, float value, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, n);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, n);

        return b;
    }

    // Members are destroyed in reverse order, so the Rig lets go of its modulator before the owner
    // of the linked parameter goes away.
    modtest::ParamOwner owner;
    MidiParam* target = nullptr;
    juce::ReferenceCountedObjectPtr<AudioMod> mod { new AudioMod() };
};
} // namespace

TEST (AudioMod, ParametersAndDefaults)
{
    AudioMod m;
    EXPECT_EQ (m.getModType(), 8);
    EXPECT_EQ (m.getName(), "AUDIO");
    EXPECT_EQ (m.depthParam->getCurrentValue(), 50.0f);
    EXPECT_EQ (m.speedParam->getName(), "Time");
    EXPECT_EQ (m.speedParam->getUnits(), "ms");
    EXPECT_NEAR (m.speedParam->getNormalisableRange().convertFrom0to1 (0.5f), 2.5f, 1.0e-4f);
    EXPECT_EQ (m.logModeParam->getName(), "Log Mode");
    EXPECT_EQ (m.logModeParam->getRecordKey().toString(), "LogMode");
    EXPECT_EQ (m.logModeParam->getCurrentValue(), 0.0f);
    // The starting value and the default differ here: the mode starts at 0, while its default
    // value is 1.
    EXPECT_NEAR (m.logModeParam->getDefaultValue(), 1.0f, 1.0e-6f);
    EXPECT_EQ (m.stepParam->getValueObject()->beatQuantIndex.load(), 3);
    EXPECT_EQ (m.stepParam->getCurrentValue(), 0.0f);
    EXPECT_NE (m.getCurrentState(), nullptr);
}

TEST (AudioMod, FollowsTheInputIntoEachLinkedBuffer)
{
    Rig rig;
    // The link's depth multiplies the "Depth" parameter, which starts at 50 %. A full-scale input
    // therefore reaches 0.8 * 0.5 = 0.4 in the parameter's buffer.
    rig.mod->setLinkDepth (0, 0.8f);
    const auto input = Rig::sine (1024);
    const float* buffer = rig.run (input);

    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (buffer[i], 0.8f * 0.5f * input.getSample (0, i), 1.0e-6f) << i;

    EXPECT_TRUE (rig.target->getValueObject()->audioRateActive.load());
    EXPECT_TRUE (rig.mod->hasRunThisBlock());
    // The output range is taken before the link's depth, so it shows 0.5 and not 0.4. The input
    // peak is taken before "Depth" as well and shows the full 1.0.
    EXPECT_NEAR (rig.mod->getOutputMin(), -0.5f, 1.0e-3f);
    EXPECT_NEAR (rig.mod->getOutputMax(), 0.5f, 1.0e-3f);
    EXPECT_NEAR (rig.mod->getInputPeak(), 1.0f, 1.0e-3f);

    rig.mod->beginAudioBlock();
    EXPECT_FALSE (rig.mod->hasRunThisBlock());

    // Two modulators add into the same buffer.
    juce::ReferenceCountedObjectPtr<AudioMod> second (new AudioMod());
    second->addLink (rig.target, 1.0f);
    // The buffer is prepared once for both modulators. Rig::run would prepare it again, so
    // processAudio is called directly. `buffer` still points to the same storage, which now holds
    // (0.8 + 1.0) * 0.5 = 0.9 times the input.
    rig.target->getValueObject()->prepareModulationBuffer (1024);
    rig.mod->processAudio (input, sr, 120.0, nullptr, nullptr);
    second->processAudio (input, sr, 120.0, nullptr, nullptr);
    EXPECT_NEAR (buffer[100], (0.8f + 1.0f) * 0.5f * input.getSample (0, 100), 1.0e-6f);
}

TEST (AudioMod, UnipolarRectifies)
{
    Rig rig;
    // The lower end of "Range" is unipolar: negative samples are mirrored upwards instead of being
    // cut off.
    rig.mod->rangeParam->setNormalisedValue (0.0f, false);
    const auto input = Rig::sine (1024);
    const float* buffer = rig.run (input);

    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (buffer[i], 0.5f * std::abs (input.getSample (0, i)), 1.0e-6f);

    EXPECT_GE (rig.mod->getOutputMin(), 0.0f);
    EXPECT_NEAR (rig.mod->getOutputMax(), 0.5f, 1.0e-3f);
}

TEST (AudioMod, DecibelMode)
{
    // The mode maps -80..0 dB to 0..1 and keeps the sign. 0.1 is -20 dB and gives 1 - 20 / 80 =
    // 0.75; -0.01 is -40 dB and gives -0.5. At -80 dB and below the result is 0, and an input of 0
    // must not produce an infinity.
    struct Case { float input; float expected; };
    const Case cases[] = { { 1.0f, 1.0f }, { -1.0f, -1.0f }, { 1.0e-4f, 0.0f }, { 1.0e-5f, 0.0f }, { 0.0f, 0.0f },
                           { 0.1f, 0.75f }, { -0.01f, -0.5f } };

    for (const auto& c : cases)
    {
        Rig rig;
        setPlain (*rig.mod->depthParam, 100.0f);
        setPlain (*rig.mod->logModeParam, 1.0f);
        const float* buffer = rig.run (Rig::constant (16, c.input));
        EXPECT_NEAR (buffer[15], c.expected, 1.0e-4f) << c.input;
    }
}

TEST (AudioMod, SkewCurvesTheSignal)
{
    // The exponents fit 1 - skew / 100, held at 0.15 at the upper end. A skew of 50 is thus a
    // square root: 0.81 becomes 0.9.
    struct Case { float skew, exponent; };

    for (const auto& c : { Case { 50.0f, 0.5f }, Case { 100.0f, 0.15f }, Case { -100.0f, 2.0f }, Case { -50.0f, 1.5f } })
    {
        Rig rig;
        setPlain (*rig.mod->depthParam, 100.0f);
        setPlain (*rig.mod->skewParam, c.skew);

        // The power is applied to the magnitude and the sign put back, so -0.25 with a skew of 50
        // becomes -0.5. A fractional power of the negative number itself would be NaN.
        for (float x : { 0.25f, -0.25f, 0.81f })
        {
            const float* buffer = rig.run (Rig::constant (8, x));
            EXPECT_NEAR (buffer[7], std::pow (std::abs (x), c.exponent) * (x < 0.0f ? -1.0f : 1.0f), 1.0e-5f)
                << c.skew << " at " << x;
        }
    }
}

TEST (AudioMod, StepHoldsForItsLengthInBeats)
{
    Rig rig;
    setPlain (*rig.mod->depthParam, 100.0f);
    setPlain (*rig.mod->stepParam, 0.25f);
    // The expected step length below rests on exactly this value, so the test stops if the
    // parameter has snapped to another one.
    ASSERT_EQ (rig.mod->stepParam->getCurrentValue(), 0.25f);

    // A ramp: each held step shows the value at its start.
    juce::AudioBuffer<float> ramp (1, 18000);
    // Every sample of the ramp has a different value, so an output value tells which input sample
    // is being held.
    for (int i = 0; i < 18000; ++i)
        ramp.setSample (0, i, (float) i / 18000.0f);

    std::vector<float> out (18000, 0.0f);
    AudioMod::ExternalState external;
    external.output = out.data();
    // The capacity covers the whole signal, so `out` ends up with every sample and not just the
    // last chunk.
    external.capacity = (int) out.size();
    rig.mod->processAudio (ramp, sr, 120.0, nullptr, &external);

    // 120 BPM at 48 kHz: a quarter beat is 6000 samples; with "Time" 0 the
    // held value changes at once.
    for (int i = 0; i < 18000; ++i)
        ASSERT_NEAR (out[(size_t) i], ramp.getSample (0, (i / 6000) * 6000), 1.0e-6f) << i;

    // The linked parameter got the same values.
    const float* buffer = rig.target->getValueObject()->getModulationBuffer();
    // Sample 7000 lies in the second step, which began at sample 6000.
    EXPECT_NEAR (buffer[7000], ramp.getSample (0, 6000), 1.0e-6f);

    // Held steps are smoothed at least as fast as a 0.5 ms one-pole: a
    // 10 ms time is raised to it, a shorter one stays faster.
    const double fastest = 1.0 - std::exp (-1.0 / (sr * 0.0005));
    const double tenMs = 1.0 - std::exp (-1.0 / (sr * 0.01));

    // Starting from 0 with a constant input of 1, the first output equals the smoothing
    // coefficient. 0.5 ms is 24 samples and gives 0.0408, and 10 ms is 480 samples and gives
    // 0.0021. 0.0001 ms is far less than one sample, so the output jumps to 1 at once.
    struct Case { float time, step; double first; };

    for (const auto& c : { Case { 10.0f, 0.25f, fastest }, Case { 10.0f, 0.0f, tenMs }, Case { 0.0001f, 0.25f, 1.0 } })
    {
        Rig slow;
        setPlain (*slow.mod->depthParam, 100.0f);
        setPlain (*slow.mod->stepParam, c.step);
        setPlain (*slow.mod->speedParam, c.time);
        const float* smoothed = slow.run (Rig::constant (64, 1.0f));
        EXPECT_NEAR (smoothed[0], c.first, 1.0e-4) << c.time << " ms, step " << c.step;
    }
}

TEST (AudioMod, TimeAndShapeSetAttackAndRelease)
{
    Rig rig;
    setPlain (*rig.mod->depthParam, 100.0f);
    setPlain (*rig.mod->speedParam, 4.0f);
    setPlain (*rig.mod->shapeParam, 50.0f);
    ASSERT_NEAR (rig.mod->speedParam->getCurrentValue(), 4.0f, 1.0e-4f);

    // "Shape" at 50 moves half of the time from the release to the attack: 4 ms become 4 * 1.5 = 6
    // ms up and 4 * 0.5 = 2 ms down, or 288 and 96 samples.
    const double a = 1.0 - std::exp (-1.0 / (6.0 * 0.001 * sr));
    const double r = 1.0 - std::exp (-1.0 / (2.0 * 0.001 * sr));

    const float* up = rig.run (Rig::constant (100, 1.0f));
    EXPECT_NEAR (up[0], a, 1.0e-4);
    EXPECT_NEAR (up[99], 1.0 - std::pow (1.0 - a, 100.0), 1.0e-3);
    // Copied now, because the next run writes to the buffer that `up` points to.
    const float top = up[99];

    // The follower keeps its level from one run to the next, so the release starts from `top` and
    // not from zero.
    const float* down = rig.run (Rig::constant (100, 0.0f));
    EXPECT_NEAR (down[0], top * (1.0 - r), 1.0e-4);
    EXPECT_NEAR (down[99], top * std::pow (1.0 - r, 100.0), 1.0e-3);
}

TEST (AudioMod, OnlyLiveLinksToPerSampleParametersReceive)
{
    Rig rig;
    auto* perBlock = rig.owner.add ("PerBlock");
    auto* silent = rig.owner.add ("Silent");
    silent->getValueObject()->setPerSampleModulation (true);
    // This buffer is prepared although the parameter takes no per-sample modulation, so that the
    // check below can show that nothing was added to it.
    perBlock->getValueObject()->prepareModulationBuffer (64);
    rig.mod->addLink (perBlock, 1.0f);
    // A link of depth 0 counts as not live: it leaves both the buffer and the audioRateActive flag
    // untouched.
    rig.mod->addLink (silent, 0.0f);
    silent->getValueObject()->prepareModulationBuffer (64);

    rig.run (Rig::constant (64, 0.5f));

    EXPECT_EQ (perBlock->getValueObject()->getModulationBuffer()[10], 0.0f);
    EXPECT_FALSE (perBlock->getValueObject()->audioRateActive.load());
    EXPECT_EQ (silent->getValueObject()->getModulationBuffer()[10], 0.0f);
    EXPECT_FALSE (silent->getValueObject()->audioRateActive.load());
    EXPECT_NEAR (rig.target->getValueObject()->getModulationBuffer()[10], 0.25f, 1.0e-6f);

    // Disabled: nothing, and the display is cleared.
    rig.mod->setEnabled (false);
    // run clears the flags and prepares the buffer again, so nothing seen below can be left over
    // from the enabled pass.
    const float* buffer = rig.run (Rig::constant (64, 0.5f));
    EXPECT_EQ (buffer[10], 0.0f);
    EXPECT_FALSE (rig.mod->hasRunThisBlock());
    EXPECT_EQ (rig.mod->getOutputMax(), 0.0f);
}

TEST (AudioMod, SourcesChannelsAndGivenValues)
{
    Rig rig;
    setPlain (*rig.mod->depthParam, 100.0f);

    juce::AudioBuffer<float> stereo (2, 32);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (0), 0.25f, 32);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (1), -0.75f, 32);

    EXPECT_NEAR (rig.run (stereo)[5], 0.25f, 1.0e-6f);

    // The sidechain's channel 2 falls back to the last channel there is.
    rig.mod->setSourceIndex (1);
    EXPECT_NEAR (rig.run (stereo)[5], -0.75f, 1.0e-6f);

    // An index beyond the list takes the last source.
    juce::ValueTree record ("mod0");
    record.setProperty ("sourceIndex", 7, nullptr);
    rig.mod->loadState (record);
    // The stored index is kept as loaded, even though the list has just two sources. The limit is
    // applied when a source is picked for reading.
    EXPECT_EQ (rig.mod->getSourceIndex(), 7);
    EXPECT_EQ (rig.mod->getNumLinks(), 0);
    // Loading dropped the links, so the target has to be linked again before it can receive
    // anything.
    rig.mod->addLink (rig.target, 1.0f);
    setPlain (*rig.mod->depthParam, 100.0f);
    EXPECT_NEAR (rig.run (stereo)[5], -0.75f, 1.0e-6f);

    // A source with a buffer of its own, read unclamped.
    juce::AudioBuffer<float> side (3, 32);
    // Channels 0 and 1 stay silent, so the 1.5 can come only from channel 2 of this buffer.
    side.clear();
    juce::FloatVectorOperations::fill (side.getWritePointer (2), 1.5f, 32);
    rig.mod->setSources (twoSources (&side));
    rig.mod->setSourceIndex (1);
    EXPECT_NEAR (rig.run (stereo)[5], 1.5f, 1.0e-6f);

    // The processor's own buffer is clamped to -1..1.
    rig.mod->setSourceIndex (0);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (0), 3.0f, 32);
    EXPECT_NEAR (rig.run (stereo)[5], 1.0f, 1.0e-6f);

    // An empty list reads channel 0.
    rig.mod->setSources ({});
    // Unlike loadState, setSourceIndex limits the index to the list, and an empty list leaves 0.
    rig.mod->setSourceIndex (1);
    EXPECT_EQ (rig.mod->getSourceIndex(), 0);
    EXPECT_NEAR (rig.run (stereo)[5], 1.0f, 1.0e-6f);

    // Given values replace the source, and an external state is used instead.
    std::vector<float> values (32, 0.125f);
    std::vector<float> out (32, 0.0f);
    AudioMod::ExternalState external;
    external.output = out.data();
    external.capacity = 32;
    // With 1 ms, or 48 samples, of smoothing, the follower is still on its way to 0.125 after 32
    // samples. That sets a running follower apart from a plain copy of the given values.
    setPlain (*rig.mod->speedParam, 1.0f);
    rig.mod->processAudio (stereo, sr, 120.0, values.data(), &external);
    EXPECT_GT (external.follower, 0.0f);
    // The follower is left at the last output, which is where a later call with the same state
    // goes on.
    EXPECT_EQ (external.follower, out[31]);
    EXPECT_LT (out[31], 0.125f);
}

TEST (AudioMod, LongBlocksAreProcessedInChunks)
{
    // Longer than the output buffer: the follower runs on across the chunks,
    // and the parameter's buffer is written only as far as it reaches.
    Rig rig;
    setPlain (*rig.mod->depthParam, 100.0f);
    setPlain (*rig.mod->speedParam, 2.0f);

    // Three full chunks and 100 samples more, so the last chunk is a short one.
    const int n = 3 * AudioMod::outputCapacity + 100;
    const auto input = Rig::sine (n, 0.9f, 40.0, 1);
    rig.target->getValueObject()->prepareModulationBuffer (n);
    rig.mod->processAudio (input, sr, 120.0, nullptr, nullptr);

    // The same signal through a small external buffer: identical values.
    std::vector<float> small (1000, 0.0f);
    AudioMod::ExternalState external;
    external.output = small.data();
    external.capacity = (int) small.size();

    // A second modulator with the same settings keeps the passes apart. It needs no link, because
    // its values are read from the external buffer.
    juce::ReferenceCountedObjectPtr<AudioMod> other (new AudioMod());
    setPlain (*other->depthParam, 100.0f);
    setPlain (*other->speedParam, 2.0f);
    other->processAudio (input, sr, 120.0, nullptr, &external);

    // The last 100 samples of both passes agree.
    const float* own = rig.mod->getOutput();
    // Each chunk is written from the start of the output buffer, so after the pass the newest
    // sample stands at the length of the last chunk minus one. The two passes have chunks of
    // different lengths, hence the two end positions.
    const int lastChunk = n - 3 * AudioMod::outputCapacity;
    const int lastSmall = n % (int) small.size();

    // Counts backwards from the end of the signal, and no further than both last chunks reach;
    // older samples stand elsewhere in each buffer.
    for (int k = 1; k <= juce::jmin (lastChunk, lastSmall); ++k)
        EXPECT_NEAR (own[lastChunk - k], small[(size_t) (lastSmall - k)], 1.0e-6f);

    EXPECT_NEAR (external.follower, own[lastChunk - 1], 1.0e-6f);
    EXPECT_TRUE (std::isfinite (rig.target->getValueObject()->getModulationBuffer()[ParameterValueObject::modulationBufferSize - 1]));
}

TEST (AudioMod, RecordRestoresDepthAndSourceOnly)
{
    AudioMod a;
    setPlain (*a.depthParam, 80.0f);
    a.rangeParam->setNormalisedValue (0.0f, false);
    a.setSources (twoSources());
    a.setSourceIndex (1);
    setPlain (*a.skewParam, 40.0f);

    juce::ValueTree record ("mod0");
    a.saveState (record);
    EXPECT_EQ ((int) record["sourceIndex"], 1);

    for (const char* key : { "Depth", "Range", "Sync" })
        EXPECT_TRUE (record.getChildWithName (key).isValid()) << key;

    // These parameters work in the modulator but are not part of its record.
    for (const char* key : { "Skew", "Shape", "Speed", "Step", "LogMode" })
        EXPECT_FALSE (record.getChildWithName (key).isValid()) << key;

    AudioMod b;
    // The values differ from the ones in `a` and from the starting values, so they show whether
    // loadState leaves the parameters outside the record alone or resets them.
    setPlain (*b.skewParam, -30.0f);
    setPlain (*b.speedParam, 3.0f);
    setPlain (*b.logModeParam, 1.0f);
    b.loadState (record);
    EXPECT_NEAR (b.depthParam->getCurrentValue(), 80.0f, 1.0e-4f);
    EXPECT_FALSE (b.isBipolar());
    EXPECT_EQ (b.getSourceIndex(), 1);
    EXPECT_NEAR (b.skewParam->getCurrentValue(), -30.0f, 1.0e-4f);
    EXPECT_NEAR (b.speedParam->getCurrentValue(), 3.0f, 1.0e-4f);
    EXPECT_EQ (b.logModeParam->getCurrentValue(), 1.0f);
}
