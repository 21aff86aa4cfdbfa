/*
 * Drives the InternalPlugin frame through a small test effect and checks what comes out: audio
 * levels, MIDI handling, parameters, saved state, settings files and the editor. Audio tests
 * prepare the effect first, then feed a sine or a constant in blocks, so that a fade, ramp or gain
 * can be read as a plain number at a known sample. Instances in the process meet in one
 * MySharedData object, which is why several tests reset it, compare against a value read
 * beforehand, or check that it has gone. Work done off the audio call, such as preset steps,
 * settings loading and state restores, needs the message loop pumped or the restore awaited before
 * the checks.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "library/LibraryManager.h"
#include "tests/core/FrameTestHelpers.h"
#include "tests/core/ParamTestHelpers.h"
#include "tests/core/StateTestHelpers.h"
#include "ui/editor/AP_Editor.h"
#include "ui/windows/SettingsWindow.h"

using frametest::TestEffect;
using frametest::runConstant;

namespace
{
// Holds the debug switch on for one scope. The switch sits in the shared data, so leaving it on
// would silence other instances too. The destructor sets it to false rather than to its earlier
// value, and the referenced MySharedData must outlive this object.
struct ScopedNoAudioSwitch
{
    explicit ScopedNoAudioSwitch (MySharedData& s) : shared (s) { shared.debug.noAudioProcessing = true; }
    ~ScopedNoAudioSwitch() { shared.debug.noAudioProcessing = false; }
    MySharedData& shared;
};
} // namespace

//==============================================================================
TEST (InternalPlugin, PassesAudioThroughTheWholeFrame)
{
    TestEffect effect (true);
    // 480 samples at 48 kHz make each block 10 ms long, so the 40 blocks cover 400 ms and the
    // comparison from block 20 starts at 200 ms.
    effect.prepareToPlay (48000.0, 480);

    // Past the 50 ms fade-in and the gain stages' 20 ms ramp, a sine passes
    // unchanged (up to the oversampling filters).
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    // The phase runs on across blocks; restarting it would be harmless only because a block
    // happens to hold whole cycles.
    double phase = 0.0;
    float maxError = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> input (2, 480);

        // 100 Hz at 48 kHz has a period of 480 samples, so each block holds exactly one cycle. Its
        // RMS is then about 0.354 wherever the cycle starts, which lets the test compare levels
        // despite the filter delay. Another frequency or block size would lose that.
        for (int i = 0; i < 480; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 100.0 / 48000.0)
            for (int c = 0; c < 2; ++c)
                input.setSample (c, i, 0.5f * (float) std::sin (phase));

        // processBlock works in place, so the input stays in its own buffer as the reference.
        buffer.makeCopyOf (input, true);
        effect.processBlock (buffer, midi);

        if (block >= 20)
        {
            // The oversampling filters delay the signal by a few samples:
            // compare the block's RMS.
            maxError = juce::jmax (maxError, std::abs (buffer.getRMSLevel (0, 0, 480) - input.getRMSLevel (0, 0, 480)));
            maxError = juce::jmax (maxError, std::abs (buffer.getRMSLevel (1, 0, 480) - input.getRMSLevel (1, 0, 480)));
        }
    }

    EXPECT_LT (maxError, 0.01f);
    EXPECT_GT (effect.effectCalls, 0);
}

TEST (InternalPlugin, MonoProcessorPassesAudio)
{
    // The top-level path is oversampled at this rate and the embedded one is not, so both are
    // tried. One second of a constant leaves the fades and filters settled by the last sample.
    for (bool topLevel : { true, false })
    {
        TestEffect effect (topLevel, juce::AudioChannelSet::mono());
        effect.prepareToPlay (44100.0, 441);
        EXPECT_EQ (effect.getTotalNumInputChannels(), 1);

        const auto out = runConstant (effect, 0.5f, 44100, 441, 1);
        EXPECT_NEAR (out.back(), 0.5f, 1.0e-3f) << topLevel;
    }
}

TEST (InternalPlugin, OversamplesByTwoBelow96kHzAndNeverLowersTheFactor)
{
    // Each row prepares the same effect twice. At the top level the factor is 2 below 96 kHz and
    // otherwise 1, but a second prepare can only keep or raise it. In the first row 96 kHz keeps
    // factor 2, so the effect itself is prepared at 192 kHz with blocks of 512.
    struct Case { bool topLevel; double first; double second; int factorAfterFirst; int factorAfterSecond; };

    const Case cases[] = {
        { true,  44100.0, 96000.0, 2, 2 },  // latched: 96 kHz after 44.1 kHz still oversamples
        { true,  96000.0, 48000.0, 1, 2 },
        { true,  192000.0, 96000.0, 1, 1 },
        { false, 44100.0, 48000.0, 1, 1 },  // only the top-level processor oversamples
    };

    for (const auto& c : cases)
    {
        TestEffect effect (c.topLevel);
        effect.prepareToPlay (c.first, 512);
        EXPECT_EQ (effect.getOversamplingFactor(), c.factorAfterFirst) << c.first;
        // The effect sees the working rate and block size, not the host's: 44100 Hz and 512
        // samples become 88200 Hz and 1024 at factor 2.
        EXPECT_DOUBLE_EQ (effect.preparedRate, c.first * c.factorAfterFirst);
        EXPECT_EQ (effect.preparedBlock, 512 * c.factorAfterFirst);
        EXPECT_DOUBLE_EQ (effect.getSampleRate(), c.first); // the host rate

        effect.prepareToPlay (c.second, 256);
        EXPECT_EQ (effect.getOversamplingFactor(), c.factorAfterSecond) << c.second;
        EXPECT_DOUBLE_EQ (effect.preparedRate, c.second * c.factorAfterSecond);
        EXPECT_EQ (effect.preparedBlock, 256 * c.factorAfterSecond);
        // The host rate is passed on separately, so an effect can still tell it from the
        // multiplied rate it was prepared with.
        EXPECT_FLOAT_EQ (effect.lastHostRate, (float) c.second);
    }

    // A plug-in instance keeps its working rate to itself: the process's
    // rate belongs to the standalone program.
    TestEffect top (true);
    // Read before the prepare and compared afterwards, because the shared object may already carry
    // a rate from elsewhere in the process.
    const float sharedBefore = top.sharedData->getSampleRate();
    top.prepareToPlay (44100.0, 441);
    EXPECT_DOUBLE_EQ (top.getWorkingSampleRate(), 88200.0);
    EXPECT_FLOAT_EQ (top.sharedData->getSampleRate(), sharedBefore);
}

TEST (InternalPlugin, TwoInstancesInOneHostKeepTheirOwnTransportAndRate)
{
    // Reports a fixed position that never advances, so the transport can be compared with exact
    // values after any number of blocks.
    struct Host : juce::AudioPlayHead
    {
        Host (double bpm, double ppq)
        {
            info.setBpm (bpm);
            info.setPpqPosition (ppq);
            info.setIsPlaying (true);
        }

        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };

    // The hosts are declared before the effects and so are destroyed after them; the effects are
    // given only raw pointers to them.
    Host hostA (100.0, 10.0), hostB (140.0, 3.0);
    TestEffect a (true), b (true);
    a.setPlayHead (&hostA);
    b.setPlayHead (&hostB);
    // The rates are chosen so that the instances differ in factor as well: a works at 2 x 44100 =
    // 88200 Hz, while b stays at 96000 Hz. Any value kept in common would show up in one of them.
    a.prepareToPlay (44100.0, 64);
    b.prepareToPlay (96000.0, 64);

    // Interleaved blocks, as one host's audio thread runs both.
    for (int block = 0; block < 4; ++block)
    {
        runConstant (a, 0.1f, 64, 64);
        runConstant (b, 0.1f, 64, 64);
    }

    // Read only after both have run interleaved. If the position were shared, a would now report
    // b's 140 BPM, since b ran last.
    const auto positionA = *a.getTransport().getPosition();
    const auto positionB = *b.getTransport().getPosition();
    EXPECT_DOUBLE_EQ (*positionA.getBpm(), 100.0);
    EXPECT_DOUBLE_EQ (*positionA.getPpqPosition(), 10.0);
    EXPECT_DOUBLE_EQ (*positionB.getBpm(), 140.0);
    EXPECT_DOUBLE_EQ (*positionB.getPpqPosition(), 3.0);
    EXPECT_DOUBLE_EQ (a.getWorkingSampleRate(), 88200.0);
    EXPECT_DOUBLE_EQ (b.getWorkingSampleRate(), 96000.0);
}

TEST (InternalPlugin, BypassFadeRunsFiftyMillisecondsLinearInDecibelsFromMinus100)
{
    // Embedded processor at 48 kHz: the effect mutes its input, so the output
    // is the dry part 1 - gain (fade).
    TestEffect effect (false);
    effect.wetGain = 0.0f;
    // With 48 samples per block at 48 kHz a block lasts 1 ms, so a fade of 100 dB in 50 ms moves
    // by 2 dB per block.
    effect.prepareToPlay (48000.0, 48);
    EXPECT_FLOAT_EQ (effect.getOutputFadeDecibels(), -100.0f);

    const auto out = runConstant (effect, 1.0f, 4800, 48);

    // The sample at the start of block k (48 k) sits at -100 + 2 k dB. From
    // 20 ms on the gain stages are open; before, both still ramp up.
    for (int k : { 25, 30, 40, 45, 49 })
        EXPECT_NEAR (out[(size_t) (48 * k)], 1.0f - frametest::fadeGain (-100.0f + 2.0f * (float) k), 1.0e-4f) << "block " << k;

    // A gain stage opens over 20 ms, or 960 samples, and sample 480 is its 481st step. The factor
    // is squared because the signal passes two such stages. Sample 480 starts block 10, where the
    // fade stands at -100 + 2 x 10 = -80 dB.
    const float stage = 481.0f / 960.0f;
    EXPECT_NEAR (out[480], stage * stage * (1.0f - frametest::fadeGain (-80.0f)), 1.0e-4f);

    // The fade has ended after 2400 samples: only the (muted) effect is heard.
    EXPECT_GT (out[2399], 0.0f);
    // 50 ms at 48 kHz is 2400 samples, so 2399 is the last index with any dry signal and 2400 the
    // first without.
    EXPECT_FLOAT_EQ (out[2400], 0.0f);
    EXPECT_FLOAT_EQ (out[4799], 0.0f);
    EXPECT_FLOAT_EQ (effect.getOutputFadeDecibels(), 0.0f);

    // Every prepare starts the fade from -100 dB again.
    effect.prepareToPlay (48000.0, 48);
    EXPECT_FLOAT_EQ (effect.getOutputFadeDecibels(), -100.0f);
}

TEST (InternalPlugin, MixRampLastsFloorOfFiveMillisecondsOfHostSamples)
{
    TestEffect effect (false);
    // Embedded processors take part in the mix here only because the test asks for it; wetGain 0
    // then makes the output equal to the dry share.
    effect.mixWhenEmbedded = true;
    effect.wetGain = 0.0f;
    effect.prepareToPlay (48000.0, 48);

    runConstant (effect, 1.0f, 4800, 48); // fade and gain stages settled
    // The ramp checks below assume a start from fully wet, so the test stops here if the fade has
    // not yet ended.
    ASSERT_FLOAT_EQ (runConstant (effect, 1.0f, 48, 48).back(), 0.0f);

    // "Mix" 0 brings the dry signal back over floor (0.005 x 48000) = 240 samples.
    effect.mixParam.setPlainValue (0.0f);
    // A ramp of 240 samples spans five blocks of 48, so the output at the start of block k is k /
    // 5: 0, 0.2, 0.4, 0.6 and 0.8.
    const auto out = runConstant (effect, 1.0f, 480, 48);

    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR (out[(size_t) (48 * k)], (float) k / 5.0f, 1.0e-4f) << "block " << k;

    EXPECT_LT (out[239], 1.0f);
    EXPECT_FLOAT_EQ (out[240], 1.0f);
    EXPECT_FLOAT_EQ (out[479], 1.0f);

    // "Enabled" off also mixes to dry, through the same ramp.
    // Back to 100 %: the ramp runs up again rather than jumping.
    effect.mixParam.setPlainValue (100.0f);
    const auto back = runConstant (effect, 1.0f, 480, 48);
    EXPECT_FLOAT_EQ (back[0], 1.0f);
    // After 96 of 240 samples the wet share is 0.4, which leaves 1 - 0.4 = 0.6 of the dry signal.
    EXPECT_NEAR (back[96], 0.6f, 1.0e-4f);
    EXPECT_FLOAT_EQ (back[240], 0.0f);
    // Mix still stands at 100 here, so the dry signal that returns can come only from the switch.
    // After 96 samples it has reached 96 / 240 = 0.4.
    effect.enabledParam.setNormalisedValue (0.0f, true);
    ASSERT_EQ (effect.enabledParam.getCurrentValue(), 0.0f);
    const auto off = runConstant (effect, 1.0f, 480, 48);
    EXPECT_NEAR (off[96], 0.4f, 1.0e-4f);
    EXPECT_FLOAT_EQ (off[240], 1.0f);
}

TEST (InternalPlugin, FullyWetMixLeavesTheEffectOutputUntouched)
{
    TestEffect effect (false);
    effect.mixWhenEmbedded = true;
    // A gain that is neither 0 nor 1 shows both a leak and a loss: one percent of dry signal would
    // turn 0.25 into 0.2575.
    effect.wetGain = 0.25f;
    effect.prepareToPlay (48000.0, 480);
    runConstant (effect, 1.0f, 4800, 480);

    const auto out = runConstant (effect, 1.0f, 480, 480);
    EXPECT_FLOAT_EQ (out.front(), 0.25f);
    EXPECT_FLOAT_EQ (out.back(), 0.25f);
}

TEST (InternalPlugin, LimiterSettlesAConstantTwoAtGainOneHalf)
{
    TestEffect effect (true);
    effect.prepareToPlay (48000.0, 480);

    // The limiter needs time to settle, hence a full second of input. At gain 0.5 the constant 2
    // comes out as 1; the output has a wider tolerance than the gain.
    const auto out = runConstant (effect, 2.0f, 48000, 480);
    EXPECT_NEAR (effect.getLimiterGain(), 0.5f, 1.0e-4f);
    EXPECT_NEAR (out.back(), 1.0f, 2.0e-3f);

    // An embedded processor has no limiter in its path.
    TestEffect embedded (false);
    embedded.prepareToPlay (48000.0, 480);
    // Reaching 2.0 also shows that nothing else in the embedded path clips or scales a level above
    // 1.
    EXPECT_NEAR (runConstant (embedded, 2.0f, 9600, 480).back(), 2.0f, 1.0e-5f);
}

TEST (InternalPlugin, OutputsTheDrySignalWhileAStateLoads)
{
    TestEffect effect (false);
    effect.wetGain = 0.0f;
    effect.prepareToPlay (48000.0, 480);
    // Fully wet and muted is the starting point. Without it, the dry signal seen during loading
    // could be a leftover of the opening fade.
    ASSERT_FLOAT_EQ (runConstant (effect, 1.0f, 4800, 480).back(), 0.0f);

    // While loading the effect is skipped: the output is the dry input from
    // the first sample on, and the fade goes down to -100 dB in 50 ms.
    effect.loadingFlag = true;
    // The count must stay exactly the same while loading, since an effect whose state is being
    // replaced must not process audio.
    const int callsBefore = effect.effectCalls;
    const auto out = runConstant (effect, 1.0f, 4800, 480);

    EXPECT_EQ (effect.effectCalls, callsBefore);
    // The points are the first sample, the middle and end of the 2400-sample fade, and the last
    // sample. The level stays at 1 throughout, so the switch to dry makes no dip.
    for (size_t i : { (size_t) 0, (size_t) 1200, (size_t) 2400, out.size() - 1 })
        EXPECT_NEAR (out[i], 1.0f, 1.0e-5f) << i;
    EXPECT_FLOAT_EQ (effect.getOutputFadeDecibels(), -100.0f);

    // After the load the effect fades back in from the dry signal over 50 ms.
    effect.loadingFlag = false;
    const auto after = runConstant (effect, 1.0f, 4800, 480);
    // Sample 960 is 20 ms into the new fade: -100 + 2 x 20 = -60 dB. Sample 1920 is 40 ms in, at
    // -20 dB. No ramp factor appears, unlike after a prepare, because the gain stages stayed open.
    EXPECT_NEAR (after[960], 1.0f - frametest::fadeGain (-60.0f), 1.0e-4f);
    EXPECT_NEAR (after[1920], 1.0f - frametest::fadeGain (-20.0f), 1.0e-4f);
    EXPECT_FLOAT_EQ (after[2400], 0.0f);
    EXPECT_GT (effect.effectCalls, callsBefore);
}

TEST (InternalPlugin, DebugSwitchSilencesAudioAndMidi)
{
    TestEffect effect (true);
    effect.prepareToPlay (48000.0, 64);
    // Declared after the effect, so the switch is reset while the effect still holds the shared
    // data.
    ScopedNoAudioSwitch silence (*effect.sharedData);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.applyGain (0.0f);
    // Taking a write pointer drops the buffer's cleared flag, so hasBeenCleared() at the end can
    // be true only if processBlock cleared the buffer.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.7f, 64);

    auto midi = paramtest::bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    effect.processBlock (buffer, midi);

    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (buffer.hasBeenCleared());
}

TEST (InternalPlugin, UnpreparedProcessorAndEmptyBlocksLeaveAudioAlone)
{
    TestEffect effect (true);
    juce::AudioBuffer<float> buffer (2, 32);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f, 32);
    juce::MidiBuffer midi;

    // No prepareToPlay has run yet, so there are no stages to use; the block must come back as it
    // went in, without a call to the effect.
    effect.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 31), 0.3f);
    EXPECT_EQ (effect.effectCalls, 0);

    // A block of 0 samples runs no stage; only the held-note count follows.
    effect.prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> empty (2, 0);
    // Notes 60 and 62 start and 60 ends, so one is left held. Were MIDI skipped along with the
    // audio, the count would miss notes that arrive in an empty block.
    auto notes = paramtest::bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                                        juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100),
                                        juce::MidiMessage::noteOff (1, 60) });
    effect.processBlock (empty, notes);
    EXPECT_EQ (effect.effectCalls, 0);
    EXPECT_EQ (effect.getHeldNotes(), 1);
}

TEST (InternalPlugin, NonFiniteInputNeverReachesTheOutput)
{
    TestEffect effect (true);
    effect.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // 20 blocks of 256 samples last about 116 ms, so the input runs through the opening fade and
    // on into the settled state. Later blocks would also show a bad value that lingered in a
    // stage.
    for (int block = 0; block < 20; ++block)
    {
        // NaN is tested first, so indices divisible by both 7 and 11, such as 0 and 77, hold NaN.
        // The rest of the multiples of 11 hold infinity.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, (i % 7 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                                      : (i % 11 == 0 ? std::numeric_limits<float>::infinity() : 0.5f));

        effect.processBlock (buffer, midi);

        // ASSERT ends the test at the first bad sample instead of reporting thousands of them.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
}

//==============================================================================
TEST (InternalPlugin, ProgramChangesStepPresetsOnlyInTheTopLevelProcessor)
{
    // Steps go to presets that have files.
    struct RemovedAtEnd
    {
        // Clean-up sits in a destructor because a failing ASSERT returns from the test early.
        // Being declared before the effects, it deletes the folder after they are gone.
        ~RemovedAtEnd() { folder.deleteRecursively(); }
        juce::File folder;
    } presets { userPresetsFolder.getChildFile ("Plugin") };

    ASSERT_TRUE (presets.folder.getChildFile ("User").createDirectory());

    for (const juce::String name : { "Alpha", "Beta", "Gamma" })
        ASSERT_TRUE (presets.folder.getChildFile ("User").getChildFile (name + ".fx")
                         .replaceWithText ("<Preset name=\"" + name + "\" product_name=\"Plugin\"><asset/><Plugin/></Preset>"));

    // processBlock only takes in the program number; the step is made by polling on the message
    // loop, so the pump must come before the index is read.
    auto send = [] (InternalPlugin& p, int program)
    {
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        auto midi = paramtest::bufferOf ({ juce::MidiMessage::programChange (1, program) });
        p.processBlock (buffer, midi);
        paramtest::pump (120);
    };

    TestEffect top (true), embedded (false);

    for (auto* p : { &top, &embedded })
    {
        p->prepareToPlay (48000.0, 32);
        p->setPresetNames ({ "Alpha", "Beta", "Gamma" });
    }

    // The first program change only sets the reference.
    send (top, 5);
    // An index of -1 means that no preset has been chosen yet; the next step up from there lands
    // on 0.
    EXPECT_EQ (top.getPresetIndex(), -1);

    send (top, 7); // 5 < 7 <= 15: next
    EXPECT_EQ (top.getPresetIndex(), 0);

    // Although 20 causes no step, it becomes the new reference. Had 7 remained, the following 18
    // would be 11 above it and be ignored too.
    send (top, 20); // more than 10 above: nothing
    EXPECT_EQ (top.getPresetIndex(), 0);

    send (top, 18); // 10 <= 18 < 20: previous, wrapping round
    EXPECT_EQ (top.getPresetIndex(), 2);

    // 19 is just above the new reference 18, so it steps forward from the last preset, 2, and
    // wraps to 0.
    send (top, 19);
    EXPECT_EQ (top.getPresetIndex(), 0);

    // At the top level this sequence would set the reference, step forward twice and step back
    // once.
    for (int program : { 5, 7, 9, 3 })
        send (embedded, program);

    EXPECT_EQ (embedded.getPresetIndex(), -1);
}

TEST (InternalPlugin, TopLevelFrameRecordsReceivedMidi)
{
    TestEffect top (true), embedded (false);
    top.prepareToPlay (48000.0, 32);
    embedded.prepareToPlay (48000.0, 32);
    auto& shared = *top.sharedData;

    juce::AudioBuffer<float> buffer (2, 32);
    auto midi = paramtest::bufferOf ({ juce::MidiMessage::controllerEvent (3, 21, 99) });
    // The record lives in the shared data and may already hold messages from other processors, so
    // only the difference counts.
    const int before = shared.getNumRecentMidiReceived();

    // The embedded processor goes first with the very same message, so the single new entry after
    // the second call can come only from the top-level one.
    embedded.processBlock (buffer, midi);
    EXPECT_EQ (shared.getNumRecentMidiReceived(), before);

    top.processBlock (buffer, midi);
    EXPECT_EQ (shared.getNumRecentMidiReceived(), before + 1);
    EXPECT_EQ (shared.getRecentMidi (shared.getRecentMidiIndex()).getControllerValue(), 99);
    EXPECT_EQ (midi.getNumEvents(), 1); // written back by the top-level frame
}

TEST (InternalPlugin, LiveModeEnablesExactlyWhileAGestureIsHeld)
{
    TestEffect effect (false);
    auto* a = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto* b = new MidiParam ("Tone", juce::NormalisableRange<float> (0.0f, 1.0f));
    effect.params.add (a);
    effect.params.add (b);
    // Must come before the gestures: a JUCE parameter has to belong to a processor before begin or
    // endChangeGesture is called.
    effect.registerParameters();

    // Live off: gestures leave "Enabled" alone.
    a->beginChangeGesture();
    a->endChangeGesture();
    EXPECT_EQ (effect.enabledParam.getCurrentValue(), 1.0f);

    effect.liveParam.setNormalisedValue (1.0f, true);
    EXPECT_EQ (effect.enabledParam.getKeyMode(), 2);

    // Ending no gesture turns it off at the next change; a gesture turns it on.
    a->beginChangeGesture();
    EXPECT_EQ (effect.enabledParam.getCurrentValue(), 1.0f);
    // The gestures overlap on purpose. The held count goes 1, 2, 1, 0, and only the return to 0
    // switches the effect off.
    b->beginChangeGesture();
    a->endChangeGesture();
    EXPECT_EQ (effect.enabledParam.getCurrentValue(), 1.0f); // b still held
    b->endChangeGesture();
    EXPECT_EQ (effect.enabledParam.getCurrentValue(), 0.0f);

    a->beginChangeGesture();
    EXPECT_EQ (effect.enabledParam.getCurrentValue(), 1.0f);
    a->endChangeGesture();
    EXPECT_EQ (effect.enabledParam.getCurrentValue(), 0.0f);

    // Live off again: the switch keeps its value.
    effect.liveParam.setNormalisedValue (0.0f, true);
    EXPECT_EQ (effect.enabledParam.getKeyMode(), 1);
    a->beginChangeGesture();
    a->endChangeGesture();
    // Leaving live mode does not bring back the earlier value of 1; the switch stays where the
    // last gesture left it.
    EXPECT_EQ (effect.enabledParam.getCurrentValue(), 0.0f);
}

TEST (InternalPlugin, AcceptsMonoAndStereoLayoutsOnly)
{
    TestEffect effect (false);
    using Set = juce::AudioChannelSet;

    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (effect.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (effect.isBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    // Mono and stereo are each accepted alone, but input and output must match. The three-channel
    // layout below matches and is still refused.
    EXPECT_FALSE (effect.isBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (effect.isBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (effect.isBusesLayoutSupported (layout (Set::disabled(), Set::disabled())));
    EXPECT_FALSE (effect.isBusesLayoutSupported (layout (Set::createLCR(), Set::createLCR())));
    // This layout has no buses at all, whereas the disabled pair above still has one entry on each
    // side.
    EXPECT_FALSE (effect.isBusesLayoutSupported (juce::AudioProcessor::BusesLayout()));
}

TEST (InternalPlugin, RegisteringTwiceAddsEachParameterOnce)
{
    TestEffect effect (false);
    auto* drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
    effect.params.add (drive);
    effect.registerParameters();
    effect.registerParameters();
    EXPECT_EQ (effect.getParameters().size(), 1);

    auto* tone = new MidiParam ("Tone", juce::NormalisableRange<float> (0.0f, 1.0f));
    effect.params.add (tone);
    // Index 3 lies past the two real parameters. The count of 2 below shows that the entries made
    // to fill the gap are not registered with the host.
    effect.getParam (3); // placeholders stay with the array
    effect.registerParameters();
    EXPECT_EQ (effect.getParameters().size(), 2);
    // Drive keeps index 0 and Tone follows it. A host may address parameters by index, so
    // registering again must not reorder them.
    EXPECT_EQ (tone->getParameterIndex(), 1);
}

TEST (InternalPlugin, HostFacingDescriptionAndPrograms)
{
    TestEffect effect (false);
    effect.pluginTypeId = 77;

    juce::PluginDescription d;
    effect.fillInPluginDescription (d);
    EXPECT_EQ (d.name, "Plugin");
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.manufacturerName, "Marrowlite Software");
    EXPECT_EQ (d.version, "9.37");
    EXPECT_EQ (d.uniqueId, 77);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.isInstrument);
    EXPECT_FLOAT_EQ (effect.getVersionNumber(), 9.37f);

    EXPECT_EQ (effect.getNumPrograms(), 1);
    EXPECT_EQ (effect.getCurrentProgram(), 0);
    EXPECT_EQ (effect.getProgramName (0), "Default");
    EXPECT_DOUBLE_EQ (effect.getTailLengthSeconds(), 1.0);
    EXPECT_TRUE (effect.acceptsMidi());
    EXPECT_FALSE (effect.producesMidi());

    const auto sources = effect.getAudioModSources();
    ASSERT_EQ (sources.size(), 2);
    EXPECT_EQ (sources[1].id, "sidechain");
    // The side-chain starts at channel 2 because channels 0 and 1 belong to the main stereo pair.
    EXPECT_EQ (sources[1].firstChannel, 2);

    // The internal parameters.
    EXPECT_EQ (effect.enabledParam.getParameterID(), "intPlugEnabled");
    EXPECT_EQ (effect.enabledParam.getName(), "Enabled");
    EXPECT_EQ (effect.enabledParam.getCurrentValue(), 1.0f);
    EXPECT_EQ (effect.mixParam.getCurrentValue(), 100.0f);
    EXPECT_EQ (effect.mixParam.getUnits(), "%");
    EXPECT_EQ (effect.liveParam.getCurrentValue(), 0.0f);
    // The switch has this colour while live mode is off; PluginSettingsReloadAcrossTwoRuns expects
    // another one with live mode on.
    EXPECT_EQ (effect.enabledParam.getValueObject()->getColour(), juce::Colour (0xffffd700));
    EXPECT_EQ (effect.inNode.name, "Plugin");
}

TEST (InternalPlugin, PlayHeadIsNeverReplacedByNull)
{
    TestEffect effect (false);
    CustomPlayHead head;
    effect.setPlayHead (&head);
    // JUCE's own setPlayHead would store the null; the override keeps the last valid play head.
    effect.setPlayHead (nullptr);
    EXPECT_EQ (effect.getPlayHead(), &head);
}

TEST (InternalPlugin, OwnTransportAdvancesByTheBlockAtTheWorkingRate)
{
    TestEffect effect (true);
    effect.useHostTransport = false;
    CustomPlayHead host;
    effect.setPlayHead (&host);
    effect.prepareToPlay (48000.0, 480);

    const double before = effect.getTransport().getPosition()->getPpqPosition().orFallback (0.0);
    // One block is 10 ms, and 120 BPM is 2 quarter notes per second. Counting the 960 oversampled
    // samples at the host rate would give 0.04 instead.
    runConstant (effect, 0.0f, 480, 480);
    const double after = effect.getTransport().getPosition()->getPpqPosition().orFallback (0.0);

    // 480 samples at 48 kHz and 120 BPM: 0.02 quarter notes, whatever the
    // oversampling (960 samples at the working rate of 96 kHz).
    EXPECT_NEAR (after - before, 0.02, 1.0e-6);
}

TEST (InternalPlugin, EmbeddedProcessorRecordsTheProcessorUnderConstruction)
{
    TestEffect owner (false);
    // The parent is handed over through static state, not a constructor argument. The previous
    // value is kept because, without the restore, every processor built later would take owner as
    // its parent.
    const auto saved = InternalPlugin::setConstructingParent (&owner);
    {
        TestEffect inner (false);
        EXPECT_EQ (inner.getParentPlugin(), &owner);
    }
    InternalPlugin::restoreConstructingParent (saved);

    TestEffect alone (false);
    EXPECT_EQ (alone.getParentPlugin(), nullptr);
}

TEST (InternalPlugin, EmbeddedProcessorsUseTheTopLevelProcessorsTickerAndWebClient)
{
    TestEffect owner (true);
    // Only the first call's return value is kept: it is the state from before any nesting, so one
    // restore undoes both levels.
    auto saved = InternalPlugin::setConstructingParent (&owner);
    auto middle = std::make_unique<TestEffect> (false);
    InternalPlugin::setConstructingParent (middle.get());
    auto inner = std::make_unique<TestEffect> (false);
    InternalPlugin::restoreConstructingParent (saved);

    for (auto* embedded : { middle.get(), inner.get() })
    {
        EXPECT_EQ (&embedded->getTicker(), &owner.getTicker());
        EXPECT_EQ (&embedded->getWebClient(), &owner.getWebClient());
    }

    // Only the processor that owns the instance polls for program changes;
    // the three processors' own polling all goes to the owner's ticker.
    const int callbacks = owner.getTicker().getNumCallbacks();
    // Built after the owner's callbacks were counted and after the parent was restored, so it gets
    // its own ticker and does not alter the count.
    TestEffect alone (false);
    // A processor without a parent has its own polls plus the one for program changes. If ownPolls
    // were 2, it would have 3 callbacks and the owner's ticker 1 + 3 x 2 = 7.
    const int ownPolls = alone.getTicker().getNumCallbacks() - 1;
    EXPECT_GT (ownPolls, 0);
    EXPECT_EQ (callbacks, 1 + 3 * ownPolls);
    EXPECT_NE (&alone.getTicker(), &owner.getTicker());
    EXPECT_NE (&alone.getWebClient(), &owner.getWebClient());

    // An embedded processor's restore from its owner's save is applied at once.
    inner->outNode.volume.setPlainValue (-6.0f);
    juce::ValueTree root ("state");
    inner->addSessionToState (root);
    // The volume is moved away from the saved -6 dB, so finding -6 again proves the restore. There
    // is no wait before the check, unlike in the test of a processor that restores on the load
    // thread.
    inner->outNode.volume.setPlainValue (0.0f);
    inner->loadStateTree (root);
    EXPECT_FALSE (inner->isRestoringState());
    EXPECT_NEAR (inner->outNode.volume.getCurrentValue(), -6.0f, 1.0e-3f);

    // The innermost processor goes first, and both go before the owner, whose ticker and web
    // client they use.
    inner = nullptr;
    middle = nullptr;
}

TEST (InternalPlugin, EditorShowsTheEffectsMainPanel)
{
    TestEffect effect (false);
    // The settings can hold an editor width from an earlier run, and that would replace the
    // natural size checked below.
    getSharedData()->getSettings (effect.getName()).removeProperty (AP_Editor::widthKey, nullptr);
    // Declared after the effect, so the editor is destroyed first, as JUCE requires of an editor
    // and its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (effect.createEditor());
    auto* shell = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (shell, nullptr);
    ASSERT_NE (shell->getEffectPanel(), nullptr);
    EXPECT_EQ (shell->getEffectPanel()->getName(), "panel");

    // The panel at its own size under the top bar; a panel without the mini
    // view opens at the frame's natural size (4 pixels under the scaled frame).
    EXPECT_EQ (editor->getWidth(), 400 + 8);
    // The sum is 283. The panel starts at y = 25 and ends at 275, which leaves 8 pixels below it.
    EXPECT_EQ (editor->getHeight(), 25 + 250 + 4 + 4);
    EXPECT_EQ (shell->getEffectPanel()->getBounds(), juce::Rectangle<int> (4, 25, 400, 250));
    EXPECT_EQ (shell->getEffectPanel()->getParentComponent(), &shell->getLayout());
}

TEST (InternalPlugin, StateRoundTripRestoresParametersAndGainStages)
{
    juce::MemoryBlock blob;
    {
        TestEffect effect (false);
        auto* drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 10.0f));
        effect.params.add (drive);
        effect.registerParameters();
        drive->setPlainValue (7.5f);
        effect.outNode.volume.setPlainValue (-12.0f);
        effect.getStateInformation (blob);
    }

    TestEffect effect (false);
    auto* drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 10.0f));
    effect.params.add (drive);
    effect.registerParameters();
    // Read before the restore, so that the later check for a fresh instance's value does not
    // depend on the parameter's default.
    const float freshDrive = drive->getCurrentValue();

    // Applied on the load thread.
    ASSERT_TRUE (statetest::restore (effect, blob));
    EXPECT_NEAR (drive->getCurrentValue(), 7.5f, 1.0e-4f);
    EXPECT_NEAR (effect.outNode.volume.getCurrentValue(), -12.0f, 1.0e-3f);

    // Garbage restores a fresh instance's values and says so.
    const char junk[] = "not a state";
    // The size includes the closing zero, 12 bytes in all. Drive stands at 7.5 and the volume at
    // -12 dB by now, so their return to fresh values shows a real reset, not a restore that did
    // nothing.
    effect.setStateInformation (junk, (int) sizeof (junk));
    ASSERT_TRUE (statetest::waitForRestore (effect));
    EXPECT_NEAR (drive->getCurrentValue(), freshDrive, 1.0e-4f);
    EXPECT_NEAR (effect.outNode.volume.getCurrentValue(), 0.0f, 1.0e-3f);
    EXPECT_TRUE (effect.getLastStateError().isNotEmpty());
}

//==============================================================================
TEST (InternalPlugin, PluginSettingsReloadAcrossTwoRuns)
{
    // Both files are removed so that the first run cannot find values from an earlier one.
    settingsFolder.getChildFile ("Plugin.settings").deleteFile();
    settingsFolder.getChildFile ("user").deleteFile();

    std::weak_ptr<MySharedData> firstShared;

    {
        TestEffect first (false);
        firstShared = first.sharedData;
        first.setAsMasterProcessor (true);
        // Both conditions are awaited before anything is changed, since a load that finished later
        // could overwrite the values set below.
        ASSERT_TRUE (paramtest::pumpUntil ([&] { return first.sharedData->settingsLoaded.load()
                                                        && ! first.isLoadingInBackground(); }, 3000));
        EXPECT_EQ (first.getSettingsTree()["pluginName"].toString(), "Plugin");

        first.setQuickPresetName (3, "Warm Pad");
        first.armToRec = true;
        first.liveParam.setNormalisedValue (1.0f, true);
        first.sharedData->getUserData().setProperty ("email", "player@example.com", nullptr);
    }

    // The shared data dies with its last owner. If anything still held it, the second run would
    // see the values in memory and prove nothing about the files.
    ASSERT_TRUE (firstShared.expired()); // the next run starts from the files
    ASSERT_TRUE (settingsFolder.getChildFile ("Plugin.settings").existsAsFile());
    ASSERT_TRUE (settingsFolder.getChildFile ("user").existsAsFile());

    TestEffect second (false);
    second.setAsMasterProcessor (true);
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return second.sharedData->settingsLoaded.load()
                                                     && ! second.isLoadingInBackground(); }, 3000));

    EXPECT_EQ (second.getQuickPresetName (3), "Warm Pad");
    // The neighbouring slot is still empty, so the name was stored with its index and not merely
    // in order.
    EXPECT_EQ (second.getQuickPresetName (2), "");
    EXPECT_TRUE (second.armToRec);
    EXPECT_EQ (second.liveParam.getCurrentValue(), 1.0f);
    EXPECT_EQ (second.enabledParam.getValueObject()->getColour(), juce::Colour (0xffadd8e6));
    EXPECT_EQ (second.sharedData->getUserEmail(), "player@example.com");
}

TEST (InternalPlugin, FailedAccountRefreshLeavesTheRecordAlone)
{
    TestEffect effect (false);
    auto& shared = *effect.sharedData;
    // The record is shared by the process, so it is emptied before the test and again at its end
    // to keep the address from other tests.
    shared.clearUserData();
    shared.getUserData().setProperty ("email", "player@example.com", nullptr);

    // No service is configured: nothing is sent and nothing waits.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    effect.requestUserInfo (true);
    // The limit of 200 ms shows that the call returns without waiting for a network timeout.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 200.0);
    EXPECT_FALSE (shared.getUserData().hasProperty ("error_message"));
    // The failure is kept in the web client's result, while the user record gets no error entry.
    EXPECT_TRUE (effect.getWebClient().getLatestResult().isError());
    shared.clearUserData();
}

//==============================================================================
TEST (MySharedData, OwnsTheLibraryManager)
{
    // The local shared pointer keeps the shared data alive for the whole test; the library pointer
    // below is a raw one into it.
    auto shared = getSharedData();
    auto* library = shared->getLibraryManager();
    ASSERT_NE (library, nullptr);

    auto presets = library->getPresetsTree ("Pixelgrind");
    // A ValueTree is a handle to shared content, so appending to this local copy changes the
    // library's own tree, which the lookup then finds.
    presets.appendChild (juce::ValueTree ("preset").setProperty ("name", "Warm Pad", nullptr), nullptr);
    EXPECT_TRUE (library->findPresetEntry ("Pixelgrind", "Warm Pad").isValid());
    EXPECT_FALSE (library->findPresetEntry ("Pixelgrind", "warm pad").isValid());
    // The pack's display name is made from its id: the underscore becomes a space and each word
    // gets a capital, so "my_pack" reads "My Pack".
    EXPECT_EQ (library->getOrCreatePack ("Pixelgrind", "my_pack")["name"].toString(), "My Pack");
}

TEST (MySharedData, CrashHandlerIsLeftToTheHostOutsideTheStandaloneProgram)
{
    auto shared = getSharedData();
    // Checks the precondition first: the test program is not a standalone JUCE application, so it
    // stands in the same position as a plug-in host.
    EXPECT_FALSE (juce::JUCEApplicationBase::isStandaloneApp());
    EXPECT_FALSE (MySharedData::isCrashHandlerInstalled());

    // The writer itself: the backtrace with CR LF line ends.
    MySharedData::getCrashLogFile().deleteFile();
    MySharedData::writeCrashLog (nullptr);
    const auto file = MySharedData::getCrashLogFile();
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.endsWith ("\n"));
    // With every CR LF pair removed, a line feed that is left had no carriage return: "a\r\nb"
    // becomes "ab" and passes, while "a\nb" fails.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    file.deleteFile();
}

TEST (InternalPlugin, TheProductClosesTheDesktopWindowsWhenItGoes)
{
    struct Case { const char* name; bool topLevel; bool closes; };
    const Case cases[] = { { "top-level", true, true }, { "embedded or bare", false, false } };

    for (const auto& c : cases)
    {
        // A SafePointer turns null when its component is deleted, so the test can tell a closed
        // window from an open one without touching freed memory.
        juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Page", new juce::Component(), 1.0f));
        putOnDesktop (window.getComponent());
        ASSERT_TRUE (getDesktopWindows().contains (window.getComponent())) << c.name;

        {
            TestEffect effect (false);
            // Both cases build the effect in the same way; only this call makes it the product's
            // main processor. The windows are closed as the effect leaves the scope.
            effect.setAsMasterProcessor (c.topLevel);
        }

        EXPECT_EQ (window == nullptr, c.closes) << c.name;

        // In the case where the window stays open, nobody else deletes it here, and it would
        // remain on the desktop for later tests.
        if (window != nullptr)
            delete window.getComponent();
    }
}
