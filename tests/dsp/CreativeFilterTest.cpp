/*
 * Runs the filter engine through its public calls and checks what comes out: bounded output in
 * every mode, click-free switching between filter types, recovery from bad input, and agreement
 * between the controls, the graph and the audio. Most tests follow one path: prepare the engine,
 * set mode and controls, request a type, then process blocks, because a requested type is taken
 * over only while audio is processed. The type it replaces is faded out and then queued, and the
 * queue is emptied from the control side. Tests that count frames rely on the fade lasting 441
 * frames at 44.1 kHz, so a single 512-frame block completes a switch.
 */
#include "dsp/CreativeFilter.h"
#include "dsp/FilterTestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using namespace filtertest;

namespace
{
// Largest magnitude any sample may reach in the robustness runs (unit-level input): the
// steepest designed resonances (mirror cascade at full resonance, unified shelves at full
// shape and boost) reach about +51 dB; a filter that runs away goes far beyond +60 dB.
constexpr float outputBound = 1000.0f;

struct RobustnessCase
{
    int type;
    double rate;
};

// Test names may hold only letters, digits and underscores, so the rate is cut to an integer to
// keep a decimal point out: type 13 at 44100.0 becomes "Type13_44100Hz". Two rates that differ
// only after the point would clash.
std::string caseName (const testing::TestParamInfo<RobustnessCase>& info)
{
    return "Type" + std::to_string (info.param.type) + "_" + std::to_string ((int) info.param.rate) + "Hz";
}

std::vector<RobustnessCase> robustnessCases()
{
    std::vector<RobustnessCase> cases;
    for (int type : builtTypes())
        for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
            cases.push_back ({ type, rate });
    return cases;
}

// Gathers results over as many blocks as are added. Once a non-finite sample is seen, finite stays
// false, whatever follows.
struct BlockCheck
{
    bool finite = true;
    float peak = 0.0f;

    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = buffer.getSample (c, i);
                finite = finite && std::isfinite (v);
                // Non-finite samples are kept out of the peak, so an infinity fails only the
                // finite check and the peak still tells how far the ordinary samples went.
                peak = std::isfinite (v) ? juce::jmax (peak, std::abs (v)) : peak;
            }
    }
};

class CreativeFilterRobustness : public testing::TestWithParam<RobustnessCase> {};
} // namespace

// Every mode, at both ends of the slope and third knob, with the second knob at its
// maximum: impulses, silence, full-scale noise and a cutoff swept 20 Hz..20 kHz per sample.
TEST_P (CreativeFilterRobustness, OutputStaysFiniteAndBounded)
{
    const auto [type, rate] = GetParam();
    const int blockSize = 512;
    // The fixed seed makes a failure repeatable. The generator runs on across the combinations, so
    // each gets different noise, and changing the loops changes the noise of later ones.
    juce::Random random (42);

    for (int mode = 0; mode <= 11; ++mode)
    {
        // The knob ranges are looked up for each type and mode, so the extremes below follow the
        // descriptors and need no change when a range does.
        const auto second = getTopologyParameterInfo (1, type, mode);
        const auto third = getTopologyParameterInfo (2, type, mode);
        const auto slope = getTopologyParameterInfo (3, type, mode);

        for (float thirdValue : { third.defaultValue, third.maximum })
            for (float slopeValue : { slope.minimum, slope.maximum })
            {
                // A new engine for each of the four knob combinations keeps the state of one run
                // from hiding or causing a failure in the next.
                CreativeFilter engine;
                engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
                engine.setFilterMode (mode);
                selectType (engine, type, blockSize);
                setControls (engine, 1000.0f, second.maximum, thirdValue, slopeValue);

                SCOPED_TRACE ("mode " + std::to_string (mode) + ", third " + std::to_string (thirdValue)
                              + ", slope " + std::to_string (slopeValue));

                juce::AudioBuffer<float> buffer (2, blockSize);
                // One check spans the impulse, tail, noise and sweep of a combination, so the
                // expectations at the end cover them all.
                BlockCheck check;

                // Impulse, then its tail.
                buffer.clear();
                buffer.setSample (0, 0, 1.0f);
                buffer.setSample (1, 0, 1.0f);
                process (engine, buffer);
                check.add (buffer);
                // The cast applies before the division, so this counts whole blocks in 50 ms: 2205
                // / 512 gives 4 at 44.1 kHz, and 9600 / 512 gives 18 at 192 kHz.
                for (int b = 0; b < (int) (0.05 * rate) / blockSize; ++b)
                {
                    buffer.clear();
                    process (engine, buffer);
                    check.add (buffer);
                }

                // Silence after a reset stays silent.
                engine.reset();
                buffer.clear();
                process (engine, buffer);
                // The comparison is exact on purpose: anything left over from the impulse, or any
                // offset the filter adds by itself, would show as a non-zero sample.
                EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);

                // Full-scale noise.
                for (int b = 0; b < (int) (0.1 * rate) / blockSize; ++b)
                {
                    // nextFloat() lies in 0..1 with 1 excluded, so the samples lie in -1..1. The
                    // filter goes from silence straight to full level, with no fade-in.
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
                    process (engine, buffer);
                    check.add (buffer);
                }

                // Cutoff swept 20 Hz..20 kHz per sample (exponential, 0.25 s), noise input.
                const int sweepLength = (int) (0.25 * rate);
                std::vector<float> cutoffs ((size_t) blockSize);
                for (int start = 0; start < sweepLength; start += blockSize)
                {
                    // The exponent runs from 0 to 1, so the cutoff goes from 20 Hz through about
                    // 632 Hz halfway to 20 kHz. The last block can pass the end of the sweep: at
                    // 44.1 kHz, 22 blocks make 11264 samples for a sweep of 11025, and the clamp
                    // holds the last 239 at 20 kHz.
                    for (int i = 0; i < blockSize; ++i)
                        cutoffs[(size_t) i] = 20.0f * std::pow (1000.0f, juce::jmin (1.0f, (float) (start + i) / (float) sweepLength));

                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

                    // The values are handed over anew before every block and must stay alive while
                    // it is processed. The null pointers leave the other three controls at the
                    // values set above.
                    engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, blockSize);
                    process (engine, buffer);
                    check.add (buffer);
                }

                EXPECT_TRUE (check.finite);
                EXPECT_LE (check.peak, outputBound);
            }
    }
}

INSTANTIATE_TEST_SUITE_P (TypesAndRates, CreativeFilterRobustness, testing::ValuesIn (robustnessCases()), caseName);

//==============================================================================
TEST (CreativeFilter, SetTypeIgnoresNumbersOutsideTheTable)
{
    CreativeFilter engine;
    // The starting type is read and not written in as a number, so the test survives a change of
    // the default.
    const int before = engine.getPendingType();

    engine.setType (99);
    engine.setType (-1);
    EXPECT_EQ (engine.getPendingType(), before);

    // A valid number still gets through after the rejected ones. setType() alone is enough to move
    // the pending type, with no audio running.
    engine.setType (5);
    EXPECT_EQ (engine.getPendingType(), 5);
}

TEST (CreativeFilter, CrossfadeLasts441FramesAt44100WithTheSameWeightOnBothChannels)
{
    CreativeFilter engine;
    engine.prepare ({ 44100.0, 100, 2 });
    engine.setFilterMode (1);
    setControls (engine, 2000.0f, 0.707f, 0.0f, 24.0f);

    engine.setType (TopologyType::cleanSVF);
    engine.setTopology (TopologyType::cleanSVF);

    juce::AudioBuffer<float> buffer (2, 100);
    // Counted in whole blocks, so the result is the fade length rounded up to the next 100.
    int framesFading = 0;

    for (int b = 0; b < 10; ++b)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 100);

        // The request is taken over inside the first process call, so isCrossfading() cannot yet
        // report the fade before it. Block 0 is therefore counted by hand.
        const bool fadingBefore = b == 0 || engine.isCrossfading();
        process (engine, buffer);

        if (fadingBefore)
            framesFading += 100;

        // Identical input and identical (spread-free) filters: both channels fade alike.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));

        if (! engine.isCrossfading())
            break;
    }

    EXPECT_EQ (framesFading, 500);   // 441 frames: the fifth 100-frame block ends it
    EXPECT_FALSE (engine.isCrossfading());
    EXPECT_EQ (engine.getCurrentType(), TopologyType::cleanSVF);
}

// A switch between different topologies mid-signal shows no step: the largest sample-to-sample
// change during the fade stays within that of the steady signals before and after it, plus
// what the linear blend of the two outputs adds per sample.
TEST (CreativeFilter, CrossfadeSwitchesTopologiesWithoutAStep)
{
    // The last case asks for a third type while the first fade still runs.
    for (auto [from, to, then] : { std::tuple { 13, 2, -1 }, std::tuple { 13, 16, -1 }, std::tuple { 1, 3, -1 },
                                   std::tuple { 18, 14, -1 }, std::tuple { 16, 0, -1 }, std::tuple { 13, 16, 2 } })
    {
        // A third number of -1 means that no further type is requested during the fade.
        SCOPED_TRACE ("from " + std::to_string (from) + " to " + std::to_string (to) + " then " + std::to_string (then));

        CreativeFilter engine;
        engine.prepare ({ 44100.0, 64, 2 });
        engine.setFilterMode (1);
        setControls (engine, 1500.0f, 0.707f, 50.0f, 24.0f);
        selectType (engine, from, 64);

        juce::AudioBuffer<float> buffer (2, 64);
        // The phase carries on from block to block, so the input has no jumps of its own that
        // could be mistaken for a switching step.
        double phase = 0.0;
        const double increment = juce::MathConstants<double>::twoPi * 110.0 / 44100.0;
        float previous = 0.0f, stepBefore = 0.0f, stepDuringFade = 0.0f, stepAfter = 0.0f;
        float peakBefore = 0.0f, peakAfter = 0.0f;
        // Blocks before 50 are left out as settling time. The fade starts at block 150 and needs 7
        // blocks of 64 frames; the 20-block window (1280 frames) also has room for a second fade
        // after it. Blocks 170 to 199 are not measured, and the steady state after the switch
        // counts from 200.
        const int switchBlock = 150;

        for (int b = 0; b < 260; ++b)
        {
            for (int i = 0; i < 64; ++i)
            {
                const auto v = 0.5f * (float) std::sin (phase);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
                phase += increment;
            }

            if (b == switchBlock)
            {
                engine.setType (to);
                engine.setTopology (to);
            }

            if (b == switchBlock + 3 && then >= 0)
            {
                // Three blocks are 192 of the 441 frames, so the first fade must still be running
                // here. Without this check, a shorter fade would quietly turn the case into two
                // separate switches.
                ASSERT_TRUE (engine.isCrossfading());
                engine.setType (then);
                engine.setTopology (then);
            }

            process (engine, buffer);

            for (int i = 0; i < 64; ++i)
            {
                const float y = buffer.getSample (0, i);
                const float step = std::abs (y - previous);
                // Updated in every block, measured or not, so that a jump across a block boundary
                // is caught as well.
                previous = y;

                if (b >= 50 && b < switchBlock)
                {
                    stepBefore = juce::jmax (stepBefore, step);
                    peakBefore = juce::jmax (peakBefore, std::abs (y));
                }
                else if (b >= switchBlock && b < switchBlock + 20)
                    stepDuringFade = juce::jmax (stepDuringFade, step);
                else if (b >= 200)
                {
                    stepAfter = juce::jmax (stepAfter, step);
                    peakAfter = juce::jmax (peakAfter, std::abs (y));
                }
            }
        }

        // Only the final type is fixed here; how the engine gets from the interrupted fade to the
        // third type is left open.
        EXPECT_EQ (engine.getCurrentType(), then >= 0 ? then : to);
        // A silent engine would meet the limit below with 0 <= 0, so both steady parts must show
        // movement first.
        EXPECT_GT (stepBefore, 0.0f);
        EXPECT_GT (stepAfter, 0.0f);
        // In a linear blend the weight moves by 1/441 per sample, which adds at most (old peak +
        // new peak) / 441 to a step. With both peaks at 0.5 that is about 0.0023. The 110 Hz sine
        // itself moves by at most 0.0078 per sample, so the limit is about 0.012, and the factor
        // 1.25 is the tolerance.
        EXPECT_LE (stepDuringFade, 1.25f * juce::jmax (stepBefore, stepAfter) + (peakBefore + peakAfter) / 441.0f);
    }
}

TEST (CreativeFilter, NonFiniteSampleAnywhereClearsTheBlockAndRestartsTheFilter)
{
    // First, middle and last sample of the block, so that a check of only part of the block would
    // fail.
    for (int position : { 0, 100, 255 })
        for (int channel : { 0, 1 })
            for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
            {
                SCOPED_TRACE ("position " + std::to_string (position) + ", channel " + std::to_string (channel));

                CreativeFilter engine;
                engine.prepare ({ 44100.0, 256, 2 });
                engine.setFilterMode (1);
                setControls (engine, 1000.0f, 0.707f, 0.0f, 24.0f);

                juce::AudioBuffer<float> buffer (2, 256);
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 256);
                buffer.setSample (channel, position, bad);
                process (engine, buffer);

                // Without a channel argument getMagnitude() covers both channels, so one bad
                // sample in either must silence both.
                EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);

                // The next ordinary block is filtered again: neither silent nor non-finite.
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 256);
                process (engine, buffer);

                for (int c = 0; c < 2; ++c)
                {
                    // Only the last sample is compared, because the restarted low-pass needs time
                    // to rise to the constant input. After 255 samples, nearly 6 ms at a 1 kHz
                    // cutoff, it must be within 0.05 of 0.25.
                    EXPECT_TRUE (std::isfinite (buffer.getSample (c, 255)));
                    EXPECT_NEAR (buffer.getSample (c, 255), 0.25f, 0.05f);
                }
            }
}

TEST (CreativeFilter, OutgoingTopologiesAreDeletedOnTheControlSide)
{
    CreativeFilter engine;
    engine.prepare ({ 44100.0, 512, 2 });

    engine.setType (TopologyType::mirrorSVF);
    engine.setTopology (TopologyType::mirrorSVF);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    process (engine, buffer);   // commits and completes the 441-frame fade

    EXPECT_FALSE (engine.isCrossfading());
    // Processing only puts the two replaced topologies in a queue. They stay there until a
    // control-side call, which keeps deletion out of the audio call.
    EXPECT_EQ (engine.getNumRetiredAwaitingRelease(), 2);

    engine.releaseRetiredTopologies();
    EXPECT_EQ (engine.getNumRetiredAwaitingRelease(), 0);

    // The next request empties the queue as well.
    engine.setTopology (TopologyType::morph);
    buffer.clear();
    process (engine, buffer);
    EXPECT_EQ (engine.getNumRetiredAwaitingRelease(), 2);
    // Checked before another block runs: the request itself frees what the previous switch left
    // behind.
    engine.setTopology (TopologyType::linearSVF);
    EXPECT_EQ (engine.getNumRetiredAwaitingRelease(), 0);
}

TEST (CreativeFilter, TheOwnersTickerReleasesRetiredTopologies)
{
    // Declared before the engine and so destroyed after it, which leaves the ticker valid for as
    // long as the engine is registered on it.
    InstanceTicker ticker;
    CreativeFilter engine;
    engine.releaseRetiredOn (ticker);
    EXPECT_EQ (ticker.getTickInterval(), CreativeFilter::retirePollIntervalMs);

    engine.prepare ({ 44100.0, 512, 2 });
    engine.setTopology (TopologyType::saturatedSVF);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    process (engine, buffer);
    // Confirms that there is something to release before the wait, otherwise the zero below would
    // prove nothing.
    ASSERT_EQ (engine.getNumRetiredAwaitingRelease(), 2);

    // Ticks arrive through the message loop, so the test has to run it. The 800 ms must stay
    // longer than the filter's poll interval.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    EXPECT_EQ (engine.getNumRetiredAwaitingRelease(), 0);
}

TEST (CreativeFilter, AFilterGoneOrOnNoTickerLeavesTheTickerAlone)
{
    InstanceTicker ticker;

    {
        CreativeFilter engine;
        engine.releaseRetiredOn (ticker);
        EXPECT_EQ (ticker.getNumCallbacks(), 1);
    }

    // Destroying the filter must take its callback off the ticker, or the next tick would call
    // into a dead object. With no callbacks left, the interval falls back to 0.
    EXPECT_EQ (ticker.getNumCallbacks(), 0);
    EXPECT_EQ (ticker.getTickInterval(), 0);

    // On no ticker, its owner's calls release what it retires.
    CreativeFilter engine;
    engine.prepare ({ 44100.0, 512, 2 });
    engine.setTopology (TopologyType::saturatedSVF);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    process (engine, buffer);
    ASSERT_EQ (engine.getNumRetiredAwaitingRelease(), 2);

    // The loop runs as in the ticker test, but the count must stay at 2: a filter without a ticker
    // has no timer of its own.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_EQ (engine.getNumRetiredAwaitingRelease(), 2);
    engine.releaseRetiredTopologies();
    EXPECT_EQ (engine.getNumRetiredAwaitingRelease(), 0);
}

TEST (CreativeFilter, ARequestNotYetTakenIsReplacedByTheNextOne)
{
    CreativeFilter engine;
    engine.prepare ({ 44100.0, 512, 2 });

    engine.setType (16);
    engine.setTopology (16);
    engine.setType (18);
    engine.setTopology (18);
    // No block has run since the first request, so type 16 is overwritten before the audio side
    // could take it, and a single fade leads straight to 18.
    EXPECT_TRUE (engine.isTypeChangePending());
    EXPECT_EQ (engine.getRequestedType(), 18);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    process (engine, buffer);

    EXPECT_FALSE (engine.isTypeChangePending());
    EXPECT_EQ (engine.getCurrentType(), 18);
    EXPECT_TRUE (engine.hasMorphControl());
}

// The audio thread runs blocks continuously while the message thread changes topology,
// mode and controls and reads the response: nothing crashes, the output stays finite,
// and the last request wins.
TEST (CreativeFilter, ControlChangesReachARunningAudioThreadSafely)
{
    CreativeFilter engine;
    engine.prepare ({ 48000.0, 128, 2 });

    std::atomic<bool> running { true }, allFinite { true };
    std::atomic<int> blocks { 0 };

    // Until the join below, this test uses only EXPECT checks. A failing ASSERT would return early
    // and destroy a thread that can still be joined, which ends the whole program.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::Random random (7);
        std::vector<float> cutoffs (128, 500.0f);

        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);

            // A third of the blocks follow a cutoff buffer and the rest the smoothed targets, so
            // both paths meet the control changes.
            if (blocks.load() % 3 == 0)
                engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, 128);

            juce::dsp::AudioBlock<float> block (buffer);
            engine.process (juce::dsp::ProcessContextReplacing<float> (block));

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        allFinite = false;

            // Counted after the samples are checked, so the main thread's count covers only blocks
            // that were fully examined.
            ++blocks;
        }
    });

    juce::Random random (3);
    const int types[] = { 0, 1, 2, 3, 13, 14, 16, 17, 18 };
    int lastType = 13;

    // At least 300 requests, and on until the audio thread has run 1000 blocks alongside.
    for (int round = 0; round < 300 || blocks.load() < 1000; ++round)
    {
        lastType = types[random.nextInt ((int) std::size (types))];
        engine.setType (lastType);
        engine.setTopology (lastType);
        engine.setFilterMode (1 + random.nextInt (11));
        engine.setCutoff (20.0f + random.nextFloat() * 19980.0f);
        engine.setResonance (random.nextFloat() * 10.0f);
        engine.setDrive (random.nextFloat() * 100.0f);
        engine.setOrder (12.0f + random.nextFloat() * 84.0f);
        engine.updateDisplayFilter (1000.0f, 0.707f, 0.0f, 24.0f);

        // Reads the response at 1, 2, ... 20 kHz, below the 24 kHz half of the sample rate, while
        // the audio thread may be in the middle of a switch.
        for (int f = 0; f < 20; ++f)
            EXPECT_TRUE (std::isfinite (engine.getMagnitudeForFrequency (20.0f * (float) (f + 1) * 50.0f, 48000.0f)));

        EXPECT_FALSE (engine.getParameterInfo (0).name.isEmpty());
        juce::Thread::yield();
    }

    // The last request may have to wait for a fade still under way. Fifty more blocks are 6400
    // frames, many times the length of a fade, so the type must have settled by then.
    const int blocksBefore = blocks.load();
    while (blocks.load() < blocksBefore + 50)
        juce::Thread::yield();

    running = false;
    // After the join no other thread touches the engine, so the final state can be read without a
    // race.
    audio.join();

    EXPECT_TRUE (allFinite.load());
    EXPECT_FALSE (engine.isTypeChangePending());
    EXPECT_EQ (engine.getCurrentType(), lastType);
    engine.releaseRetiredTopologies();
    EXPECT_EQ (engine.getNumRetiredAwaitingRelease(), 0);
}

TEST (CreativeFilter, ModeChangeReachesTheAudioAtTheNextBlock)
{
    CreativeFilter engine;
    engine.prepare ({ 44100.0, 4096, 2 });
    engine.setFilterMode (1);
    setControls (engine, 5000.0f, 0.707f, 0.0f, 48.0f);

    auto runSine = [&engine]
    {
        juce::AudioBuffer<float> buffer (2, 4096);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / 44100.0));
        process (engine, buffer);
        // Only the second half of the block is measured, which leaves out the transient of the
        // starting sine and of the mode change. A sine of amplitude 0.5 passed unchanged has an
        // RMS of about 0.354, hence the limit of 0.3.
        return buffer.getRMSLevel (0, 2048, 2048);
    };

    EXPECT_GT (runSine(), 0.3f);   // low-pass passes 100 Hz
    engine.setFilterMode (2);
    EXPECT_LT (runSine(), 0.01f);  // high-pass blocks it
}

TEST (CreativeFilter, ModulationBufferDrivesTheBlockAndSkipsTheSmoother)
{
    CreativeFilter engine;
    engine.prepare ({ 44100.0, 2048, 2 });
    engine.setFilterMode (1);
    setControls (engine, 5000.0f, 0.707f, 0.0f, 48.0f);

    auto runSine = [&engine] (const float* cutoffs)
    {
        juce::AudioBuffer<float> buffer (2, 2048);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2048; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 2000.0 * i / 44100.0));
        engine.setModulationBuffers (cutoffs, nullptr, nullptr, nullptr, 2048);
        process (engine, buffer);
        // Takes the louder channel, so the upper limit below holds for both, while the lower limit
        // is met if either one passes the tone.
        return juce::jmax (buffer.getRMSLevel (0, 1024, 1024), buffer.getRMSLevel (1, 1024, 1024));
    };

    std::vector<float> low (2048, 200.0f);
    engine.setCutoff (200.0f);                 // target moves; the buffer rules this block
    EXPECT_LT (runSine (low.data()), 0.001f);  // 2 kHz is far above 200 Hz at 48 dB/octave
    EXPECT_FALSE (engine.isSmoothing());       // skipped by the block length to its target

    engine.setCutoff (5000.0f);
    // Without the snap, the cutoff would climb from 200 Hz during the next block and could muffle
    // the tone being measured.
    engine.snapToTargets();
    EXPECT_GT (runSine (nullptr), 0.3f);
}

TEST (CreativeFilter, ResetSnapsARunningRamp)
{
    CreativeFilter engine;
    // The short block matters: 32 frames must end before the ramp does, or nothing would be left
    // for reset() to cut short.
    engine.prepare ({ 44100.0, 32, 2 });

    engine.setCutoff (8000.0f);
    engine.setOrder (96.0f);
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    process (engine, buffer);
    EXPECT_TRUE (engine.isSmoothing());

    engine.reset();
    EXPECT_FALSE (engine.isSmoothing());
}

TEST (CreativeFilter, MagnitudeBeforePrepareComesFromTheLeftTopology)
{
    CreativeFilter engine;
    // The engine has never been prepared, so the response must come from what the constructor sets
    // up, with the sample rate taken from the argument.
    const float m = engine.getMagnitudeForFrequency (1000.0f, 44100.0f);
    EXPECT_TRUE (std::isfinite (m));
    EXPECT_GT (m, 0.5f);
}

TEST (CreativeFilter, ParameterInfoFollowsModeGroupAndPendingType)
{
    CreativeFilter engine;
    engine.prepare ({ 44100.0, 512, 2 });

    engine.setFilterMode (7);
    EXPECT_EQ (engine.getParameterInfo (1).name, juce::String ("Boost"));
    EXPECT_EQ (engine.getParameterInfo (1).minimum, -24.0f);

    engine.setFilterMode (1);
    EXPECT_EQ (engine.getParameterInfo (1).name, juce::String ("Res"));

    engine.setType (16);
    engine.setTopology (16);
    // No block runs in this test, so the switch stays pending. The names and the morph flag must
    // already follow the requested type, not the one still sounding.
    ASSERT_TRUE (engine.isTypeChangePending());
    EXPECT_EQ (engine.getParameterInfo (2).name, juce::String ("Center"));
    EXPECT_FALSE (engine.hasMorphControl());

    engine.setType (14);
    engine.setTopology (14);
    EXPECT_TRUE (engine.hasMorphControl());
}

TEST (CreativeFilter, MonoCrossfadeLongerThanTheScratchIsComplete)
{
    CreativeFilter engine;
    engine.prepare ({ 44100.0, 64, 2 });
    engine.setTopology (TopologyType::morph);

    std::vector<float> data (10000, 0.1f);
    // One call passes 10000 samples to an engine prepared for 64, so the fade must run to its end
    // inside the call, well past the prepared block size.
    engine.processMono (data.data(), (int) data.size());

    EXPECT_FALSE (engine.isCrossfading());
    EXPECT_EQ (engine.getCurrentType(), TopologyType::morph);
    for (auto v : data)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (CreativeFilter, NonFiniteControlValuesAreIgnored)
{
    CreativeFilter engine;
    engine.setCutoff (2000.0f);
    engine.setCutoff (std::numeric_limits<float>::quiet_NaN());
    engine.setResonance (std::numeric_limits<float>::infinity());
    EXPECT_EQ (engine.getCutoffTarget(), 2000.0f);
    // Resonance was never set, so the ignored infinity must leave the default value.
    EXPECT_EQ (engine.getResonanceTarget(), 0.707f);

    // A finite value out of range is treated differently from NaN: it is clamped to the 20 Hz
    // limit and not dropped.
    engine.setCutoff (5.0f);
    EXPECT_EQ (engine.getCutoffTarget(), 20.0f);
}

// Moving controls reach the coefficients once per control step. For every type, under a
// per-sample cutoff sweep (10 Hz, 200 Hz .. 5 kHz) and under target jumps the smoothers
// ramp, the output stays close to that of coefficients updated at every sample (the same
// engine in blocks of one sample), on noise: the staircase of the coefficients costs little.
TEST (CreativeFilter, ControlRateCoefficientsStayCloseToPerSampleUpdates)
{
    struct Case { double rate; bool sweep; };
    const Case cases[] = { { 48000.0, true }, { 48000.0, false }, { 96000.0, true }, { 96000.0, false } };

    for (int type : builtTypes())
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " at " + std::to_string ((int) c.rate)
                          + (c.sweep ? " Hz, sweep" : " Hz, jumps"));

            const int length = (int) (0.4 * c.rate);
            juce::Random random (7);
            std::vector<float> input ((size_t) length), cutoffs ((size_t) length);

            for (int i = 0; i < length; ++i)
            {
                input[(size_t) i] = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
                // The exponent swings between -1 and 1, so the cutoff moves between 1000 / 5 = 200
                // Hz and 1000 * 5 = 5000 Hz, in four full cycles over the 0.4 s.
                cutoffs[(size_t) i] = 1000.0f * std::pow (5.0f, (float) std::sin (juce::MathConstants<double>::twoPi * 10.0 * i / c.rate));
            }

            CreativeFilter engine;
            engine.prepare ({ c.rate, 512, 2 });
            engine.setFilterMode (1);
            selectType (engine, type, 512);
            auto render = [&] (int blockSize)
            {
                // Both renders use the same engine, so the controls are put back to the same
                // starting values before each one.
                setControls (engine, 1000.0f, 2.0f, getTopologyParameterInfo (2, type, 1).defaultValue, 24.0f);
                auto output = input;

                for (int start = 0; start < length; start += blockSize)
                {
                    const int n = juce::jmin (blockSize, length - start);

                    // A jump falls on the first block of every 4096 samples: with blocks of 1 at
                    // start 0, 4096, ..., and with blocks of 512 at the same places, since 8 * 512
                    // = 4096. A block size that does not divide 4096 would shift the jumps and
                    // spoil the comparison.
                    if (c.sweep)
                        engine.setModulationBuffers (cutoffs.data() + start, nullptr, nullptr, nullptr, n);
                    else if (start % 4096 < blockSize)  // a new target every 4096 samples
                        engine.setCutoff ((start / 4096) % 2 == 0 ? 4000.0f : 300.0f);

                    engine.processMono (output.data() + start, n);
                }

                return output;
            };

            const auto perSample = render (1);
            const auto stepped = render (512);

            double difference = 0.0, level = 0.0;

            for (int i = 0; i < length; ++i)
            {
                difference += juce::square ((double) stepped[(size_t) i] - (double) perSample[(size_t) i]);
                level += juce::square ((double) perSample[(size_t) i]);
            }

            // The energy of the reference is the divisor below, and a silent render must not count
            // as a match.
            ASSERT_GT (level, 0.0);
            // The small constant keeps the logarithm finite when the renders are identical; the
            // result is then -300 dB.
            const double errorDb = 10.0 * std::log10 (difference / level + 1.0e-30);
            // RMS within 4 % (sweep) and 5.6 % (ramps) of the level.
            EXPECT_LT (errorDb, c.sweep ? -28.0 : -25.0);
        }
}

// The graph's filter follows the targets when it is read, whether audio ran
// or not; the audio thread only flags a change for the graph.
TEST (CreativeFilter, TheDisplayTakesTheTargetsWhenRead)
{
    CreativeFilter engine;
    engine.prepare ({ 48000.0, 64, 2 });
    engine.setFilterMode (1);
    setControls (engine, 500.0f, 0.707f, 0.0f, 24.0f);

    // 4 kHz lies three octaves above the 500 Hz cutoff, about 72 dB down at 24 dB per octave. With
    // the cutoff at 8 kHz it lies in the passband, and no block runs between the two readings.
    const float before = engine.getMagnitudeForFrequency (4000.0f, 48000.0f);
    engine.setCutoff (8000.0f);
    const float after = engine.getMagnitudeForFrequency (4000.0f, 48000.0f);
    EXPECT_LT (before, 0.1f);
    EXPECT_GT (after, 0.7f);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    process (engine, buffer);
    // The first block reports the earlier control changes, so the flag is cleared after it. The
    // second block then shows that processing alone does not raise it.
    engine.responseDirty.store (false);
    process (engine, buffer);
    EXPECT_FALSE (engine.responseDirty.load()) << "no target moved since the last block";

    engine.setCutoff (1000.0f);
    process (engine, buffer);
    EXPECT_TRUE (engine.responseDirty.load());
}
