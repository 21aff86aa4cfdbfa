/*
 * Checks a filter effect from the outside: its parameters and their labels, response curve, block
 * processing, analyser feed, saved state, bus layouts and behaviour under two threads. Each test
 * builds its own processor, and the ones that run audio call prepareToPlay before the first
 * processBlock. The knobs depend on topology and filter mode: changing either can rename a knob,
 * and a renamed knob falls back to its new default. Tests therefore choose the topology or mode
 * first and write knob values afterwards, picking values away from the defaults so that an
 * unwanted reset shows. Small helpers write plain knob values, compare a knob with its topology
 * descriptor, feed a sine through the effect and measure the level of the result.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/Constants.h"
#include "dsp/SwayvaneProcessor.h"
#include "modulation/WaveGenMod.h"
#include "tests/AllocationCounter.h"
#include "tests/core/StateTestHelpers.h"

namespace
{
// Goes through the normalised value, as a host would, so the knob's own range conversion is part
// of what gets tested.
void setPlain (MidiParam& p, float plain) { p.setValue (p.plainToHostNormalised (plain)); }

// Compares a knob with the descriptor of the active topology and mode. Both the maximum and the
// current range must match, so a relabelling that updates just one of them fails.
void expectDescriptor (const MidiParam& p, const TopologyParameterInfo& d)
{
    SCOPED_TRACE (d.name.toStdString());
    EXPECT_EQ (p.getName(), d.name);
    EXPECT_EQ (p.getUnits(), d.unit);
    EXPECT_FLOAT_EQ (p.getMaxRange().start, d.minimum);
    EXPECT_FLOAT_EQ (p.getMaxRange().end, d.maximum);
    EXPECT_FLOAT_EQ (p.getCurrentRange().start, d.minimum);
    EXPECT_FLOAT_EQ (p.getCurrentRange().end, d.maximum);
    // The default is stored normalised and is converted back through the range first. The
    // tolerance scales with the span: a knob from -24 to 24 may be off by 0.048.
    EXPECT_NEAR (p.getMaxRange().convertFrom0to1 (p.getDefaultValue()), d.defaultValue, 1.0e-3f * (d.maximum - d.minimum));
}

// Runs a stereo signal (both channels alike) through the effect's frame.
std::vector<float> runSine (SwayvaneProcessor& f, double frequency, double rate, int numSamples, int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;

    // Only whole blocks are processed, so the result is rounded up to a multiple of blockSize:
    // 48000 samples in blocks of 512 take 94 blocks and return 48128 samples.
    for (int done = 0; done < numSamples; done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // The phase comes from the absolute position done + i, which keeps the sine continuous
            // over block borders. Restarting it in each block would add clicks, and their
            // broadband energy would spoil level and spectrum checks.
            const float x = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (done + i) / rate);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        midi.clear();
        f.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
            out.push_back (buffer.getSample (0, i));
    }

    return out;
}

// RMS from index `from` to the end, which lets a caller skip the filter's settling time. The sum
// is kept in double because many small squares are added; an empty range gives 0 instead of
// dividing by zero.
float rmsFrom (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;

    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];

    return (float) std::sqrt (sum / (double) juce::jmax ((size_t) 1, x.size() - from));
}
} // namespace

//==============================================================================
TEST (SwayvaneProcessor, ParametersAfterConstruction)
{
    SwayvaneProcessor f;

    EXPECT_EQ (f.getName(), "Swayvane");
    EXPECT_EQ (f.pluginTypeId, 2);
    ASSERT_EQ (f.params.size(), 11);
    // Equal counts here mean that the processor registers nothing with the host beyond the entries
    // of params.
    ASSERT_EQ (f.getParameters().size(), 11);

    // Host ids and names never change; the display names follow the topology
    // (host names are the display names the parameters were registered with).
    const char* ids[] = { "intPlugEnabled", "Mix", "Freq", "Res", "Drive", "Slope", "Mode",
                          "LFO Freq", "LFO Amp", "LFO Warp", "LFO Phase" };
    const char* shown[] = { "Enabled", "Mix", "Cutoff", "Res", "Spread", "Slope", "Mode",
                            "LFO Freq", "LFO %", "LFO Skew", "LFO Phase" };

    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (f.params[i]->getParameterID(), ids[i]);
        EXPECT_EQ (f.params[i]->getName (100), shown[i]);
        EXPECT_EQ (f.params[i]->getName(), shown[i]);
    }

    // Compares the value objects themselves, not their contents: the host-facing entry and the
    // member must share one value, or a host change would not reach the effect.
    EXPECT_EQ (f.params[0]->getValueObject(), f.enabledParam.getValueObject());
    EXPECT_EQ (f.params[1]->getValueObject(), f.mixParam.getValueObject());
    EXPECT_FLOAT_EQ (f.params[1]->getDefaultValue(), 1.0f);

    // The default topology ("Clean") in low-pass mode.
    EXPECT_EQ (f.getTopology(), TopologyType::linearSVF);
    EXPECT_EQ (f.getFilterMode(), FilterMode::lowpass);

    for (int k = 0; k < 4; ++k)
        expectDescriptor (*f.params[2 + k], getTopologyParameterInfo (k, TopologyType::linearSVF, FilterMode::lowpass));

    // Renamed knobs went to their defaults; "Res" and "Slope" kept theirs.
    EXPECT_NEAR (f.freqParam->getCurrentValue(), 1000.0f, 0.5f);
    EXPECT_NEAR (f.driveParam->getCurrentValue(), 0.0f, 1.0e-4f);
    EXPECT_NEAR (f.resParam->getCurrentValue(), 1.0f, 1.0e-3f);
    EXPECT_NEAR (f.slopeParam->getCurrentValue(), 24.0f, 1.0e-3f);

    for (auto* p : { f.freqParam, f.resParam, f.driveParam, f.slopeParam })
        EXPECT_TRUE (p->getValueObject()->perSampleModulation.load());

    // The LFO is slot 0 (pinned, enabled), an empty slot follows; 7 to 10
    // are its controls.
    ASSERT_EQ (f.getNumMods(), 2);
    // The cast gives null when slot 0 holds another kind of modulator, and the ASSERT below then
    // ends the test before the pointer is used.
    auto* lfo = dynamic_cast<WaveGenMod*> (f.getMod (0).get());
    ASSERT_NE (lfo, nullptr);
    EXPECT_TRUE (lfo->isPinned());
    EXPECT_TRUE (lfo->isEnabled());
    EXPECT_EQ (lfo->getNumLinks(), 0);
    EXPECT_EQ (f.getMod (1)->getModType(), AutoMod::emptyType);

    EXPECT_EQ (f.params[7]->getValueObject(), lfo->freqParam->getValueObject());
    EXPECT_EQ (f.params[8]->getValueObject(), lfo->ampParam->getValueObject());
    EXPECT_EQ (f.params[9]->getValueObject(), lfo->skewParam->getValueObject());
    EXPECT_EQ (f.params[10]->getValueObject(), lfo->phaseParam->getValueObject());
    EXPECT_FLOAT_EQ (f.params[9]->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (f.params[10]->getDefaultValue(), 0.5f);

    // The analyser was built inside this effect.
    EXPECT_EQ (f.analyser.getParentPlugin(), &f);
}

// Moving from the default topology to the comb renames "Spread" to "Drive" and "Slope" to
// "Brightness", while "Cutoff" and "Res" keep their names. The first two must jump to 50 and 100,
// the others must hold 2500 and 3, which differ from their defaults of 1000 and 1.
TEST (SwayvaneProcessor, TopologyChangeRelabelsAndResetsRenamedKnobs)
{
    SwayvaneProcessor f;
    setPlain (*f.freqParam, 2500.0f);
    setPlain (*f.resParam, 3.0f);

    f.setTopology (TopologyType::combResonator);
    EXPECT_EQ (f.getTopology(), TopologyType::combResonator);

    for (int k = 0; k < 4; ++k)
        expectDescriptor (*f.params[2 + k], getTopologyParameterInfo (k, TopologyType::combResonator, FilterMode::lowpass));

    EXPECT_EQ (f.freqParam->getName(), "Cutoff");
    EXPECT_EQ (f.driveParam->getName(), "Drive");
    EXPECT_EQ (f.slopeParam->getName(), "Brightness");

    // Same names keep their values; new names take their defaults.
    EXPECT_NEAR (f.freqParam->getCurrentValue(), 2500.0f, 1.0f);
    EXPECT_NEAR (f.resParam->getCurrentValue(), 3.0f, 1.0e-3f);
    EXPECT_NEAR (f.driveParam->getCurrentValue(), 50.0f, 1.0e-3f);
    EXPECT_NEAR (f.slopeParam->getCurrentValue(), 100.0f, 1.0e-3f);

    // The engine got the new values as targets.
    EXPECT_NEAR (f.engine.getDriveTarget(), 50.0f, 1.0e-3f);
    EXPECT_NEAR (f.engine.getSlopeTarget(), 100.0f, 1.0e-3f);

    // Asking for the same type again changes nothing.
    setPlain (*f.driveParam, 20.0f);
    // The knob now stands at 20 while its default is 50, so a repeated relabelling would be
    // visible as a jump back to 50.
    f.setTopology (TopologyType::combResonator);
    EXPECT_NEAR (f.driveParam->getCurrentValue(), 20.0f, 1.0e-3f);
}

TEST (SwayvaneProcessor, ShelfModesRelabelTheResonanceAsBoost)
{
    // A fresh processor for each mode makes every pass start from "Res" at 1. Reading 0 afterwards
    // proves that the rename to "Boost" also applied the new default.
    for (int mode : { 5, 6, 7, 11 })
    {
        SwayvaneProcessor f;
        f.setFilterMode (mode);

        SCOPED_TRACE (mode);
        EXPECT_EQ (f.getFilterMode(), mode);
        EXPECT_EQ (f.resParam->getName(), "Boost");
        EXPECT_FLOAT_EQ (f.resParam->getMaxRange().start, -24.0f);
        EXPECT_FLOAT_EQ (f.resParam->getMaxRange().end, 24.0f);
        EXPECT_NEAR (f.resParam->getCurrentValue(), 0.0f, 1.0e-3f);
    }
}

TEST (SwayvaneProcessor, ResponseCurve)
{
    SwayvaneProcessor f;
    f.prepareToPlay (48000.0, 512);

    // Too few points for a curve: the result is empty, not a curve of three points.
    f.computeResponseCurve (3);
    EXPECT_TRUE (f.engine.responseCurve.isEmpty());

    // A steep low-pass at 100 Hz: 0 dB below, floored at -24 dB far above.
    setPlain (*f.freqParam, 100.0f);
    setPlain (*f.slopeParam, 96.0f);
    f.pushParameters();

    // The number of points is capped: asking for 1000 yields 500, while 500 and 200 further down
    // are taken as they are.
    f.computeResponseCurve (1000);
    ASSERT_EQ (f.engine.responseCurve.size(), 500);

    EXPECT_NEAR (f.engine.responseCurve[0], 0.0, 0.5);
    // The curve stores attenuation as positive numbers, the negated gain in dB. The magnitude is
    // limited to 0.0631 from below, so a strongly damped point reads -20 * log10 (0.0631), about
    // 24.0.
    EXPECT_DOUBLE_EQ (f.engine.responseCurve[499], -20.0 * std::log10 (0.0631));

    for (auto v : f.engine.responseCurve)
    {
        EXPECT_TRUE (std::isfinite (v));
        // Checks the damping limit only. Boosted points are negative in this sign convention and
        // have no bound here.
        EXPECT_LE (v, 24.01);
    }

    // Point i sits at the mel position (i + 1) / count.
    for (int i : { 10, 100, 250 })
    {
        const float hz = convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) (i + 1) / 500.0f);
        // Repeats the curve's own lower limit. Without it, points deep in the stop band would give
        // values far above 24 here and never match.
        const double m = juce::jmax (0.0631, (double) f.engine.getMagnitudeForFrequency (hz, 48000.0f));
        EXPECT_NEAR (f.engine.responseCurve[i], -20.0 * std::log10 (m), 1.0e-6);
    }

    // Not dirty and the same size: the curve is left as it is.
    f.engine.responseDirty = false;
    // 1234 is a marker that no computed point can reach, since they end at about 24. If it
    // survives the next call, the recomputation was skipped.
    f.engine.responseCurve.set (5, 1234.0);
    f.computeResponseCurve (500);
    EXPECT_EQ (f.engine.responseCurve[5], 1234.0);

    // A new size recomputes.
    f.computeResponseCurve (200);
    ASSERT_EQ (f.engine.responseCurve.size(), 200);
    // The marker is gone: even with the dirty flag cleared, a changed point count must rebuild the
    // curve.
    EXPECT_LT (f.engine.responseCurve[5], 100.0);
}

TEST (SwayvaneProcessor, FiltersTheBlockAndPassesItWhenDisabled)
{
    constexpr double rate = 48000.0;

    // The disabled pass is the control: it shows that the drop in level comes from the filter and
    // not from the way the signal is fed or measured.
    for (bool enabled : { true, false })
    {
        SwayvaneProcessor f;
        f.loadDefaultAtStart = false;
        f.enabledParam.setNormalisedValue (enabled ? 1.0f : 0.0f, false);
        setPlain (*f.freqParam, 200.0f);
        f.prepareToPlay (rate, 512);

        const auto out = runSine (f, 5000.0, rate, 48000);
        // Output level relative to the input, whose RMS is 0.5 / sqrt (2), about 0.354. The first
        // 12000 samples, a quarter of a second, are left out so that the start-up transient does
        // not count. Enabled, the result must be below 0.01, which is -40 dB, for a tone at 25
        // times the cutoff.
        const float level = rmsFrom (out, 12000) / (0.5f / std::sqrt (2.0f));

        SCOPED_TRACE (enabled);

        if (enabled)
            EXPECT_LT (level, 0.01f);
        else
            EXPECT_NEAR (level, 1.0f, 0.01f);
    }
}

TEST (SwayvaneProcessor, SineLandsOnTheRightAnalyserBin)
{
    constexpr double rate = 48000.0;

    for (double frequency : { 440.0, 1000.0, 5000.0 })
    {
        SwayvaneProcessor f;
        f.loadDefaultAtStart = false;
        f.enabledParam.setNormalisedValue (0.0f, false); // the analyser sees the sine itself
        // Must come before the audio runs: the analyser queues samples only while a reader holds
        // it, so a later claim would find no signal.
        ASSERT_TRUE (f.analyser.claimReader (&f));
        f.prepareToPlay (rate, 512);

        runSine (f, frequency, rate, 16384);

        constexpr int points = 200;
        const float* spectrum = f.analyser.getSpectrum (points, true);
        ASSERT_NE (spectrum, nullptr);

        // Plain search for the largest point; on a tie the first one wins.
        int peak = 0;

        for (int j = 1; j < points; ++j)
            if (spectrum[j] > spectrum[peak])
                peak = j;

        // Point j sits at position j / points here, whereas the response curve uses (i + 1) /
        // count. Mixing the two up shifts the result by one point.
        const auto pointHz = [] (int j) { return convertSpectrumFullRange_Mel (0.0f, 1.0f, (float) j / (float) points); };

        SCOPED_TRACE (frequency);
        // The tone rarely falls exactly on a point, so it is enough that the two neighbours of the
        // peak enclose it. That allows an error of less than one grid step to either side.
        EXPECT_LT (pointHz (peak - 1), frequency);
        EXPECT_GT (pointHz (peak + 1), frequency);
    }
}

TEST (SwayvaneProcessor, ExtraStateRoundTrip)
{
    // The tree lives outside the inner scope, so the first processor is already destroyed when the
    // second one loads. Nothing but the saved properties can carry the state over.
    juce::ValueTree saved ("Swayvane");

    {
        SwayvaneProcessor f;
        f.setTopology (TopologyType::oberheim);
        f.setFilterMode (FilterMode::highpass);
        f.saveExtraState (saved);
    }

    EXPECT_EQ ((int) saved["topology"], TopologyType::oberheim);
    EXPECT_EQ ((int) saved["filterType"], FilterMode::highpass);

    SwayvaneProcessor g;
    g.loadExtraState (saved);
    EXPECT_EQ (g.getTopology(), TopologyType::oberheim);
    EXPECT_EQ (g.getFilterMode(), FilterMode::highpass);

    for (int k = 0; k < 4; ++k)
        expectDescriptor (*g.params[2 + k], getTopologyParameterInfo (k, TopologyType::oberheim, FilterMode::highpass));
}

TEST (SwayvaneProcessor, ExtraStateDefaultsAndOldKeys)
{
    struct Case
    {
        juce::var topology, filterType;
        int expectedTopology, expectedMode;
    };

    // A void entry stands for a missing key. Unreadable text falls back to the same defaults as a
    // missing key, but an unknown topology number such as 4711 becomes cleanSVF instead of
    // linearSVF, and its valid filter type is still honoured.
    const Case cases[] = { { juce::var(), juce::var(), TopologyType::linearSVF, FilterMode::lowpass },
                           { 0, 3, TopologyType::linearSVF, 3 },
                           { 9, juce::var(), TopologyType::combResonator, FilterMode::lowpass },
                           { "garbage", "x", TopologyType::linearSVF, FilterMode::lowpass },
                           { 4711, 2, TopologyType::cleanSVF, 2 } };

    for (const auto& c : cases)
    {
        SwayvaneProcessor f;
        // Starts away from every expected result, so a load that leaves the old topology or mode
        // in place fails, also when the key is missing.
        f.setTopology (TopologyType::ladder);
        f.setFilterMode (FilterMode::notch);

        juce::ValueTree state ("Swayvane");

        if (! c.topology.isVoid())
            state.setProperty ("topology", c.topology, nullptr);

        if (! c.filterType.isVoid())
            state.setProperty ("filterType", c.filterType, nullptr);

        f.loadExtraState (state);

        SCOPED_TRACE (c.topology.toString() + " " + c.filterType.toString());
        EXPECT_EQ (f.getTopology(), c.expectedTopology);
        EXPECT_EQ (f.getFilterMode(), c.expectedMode);
    }

    // The slope of older states.
    SwayvaneProcessor f;
    juce::ValueTree state ("Swayvane");
    // A state that carries "order" sets the slope from it. 48 differs from the slope's default of
    // 24, so an ignored key would show.
    state.setProperty ("order", 48.0, nullptr);
    f.loadExtraState (state);
    EXPECT_NEAR (f.slopeParam->getCurrentValue(), 48.0f, 1.0e-3f);
}

// Guards the order of restoring. Switching to the comb resets its renamed knobs to 50 and 100, so
// the topology has to be in place before the saved 30 and 70 are applied, or they would be
// overwritten.
TEST (SwayvaneProcessor, StateRestoreKeepsTheValuesOfRelabelledKnobs)
{
    juce::MemoryBlock blob;

    {
        SwayvaneProcessor f;
        f.setTopology (TopologyType::combResonator);
        setPlain (*f.driveParam, 30.0f);
        setPlain (*f.slopeParam, 70.0f);
        setPlain (*f.freqParam, 321.0f);
        f.getStateInformation (blob);
    }

    SwayvaneProcessor g;
    g.setStateInformation (blob.getData(), (int) blob.getSize());
    // setStateInformation returns before the state is in effect; reading the knobs without this
    // wait would race with the load thread.
    ASSERT_TRUE (statetest::waitForRestore (g)); // applied on the load thread

    EXPECT_EQ (g.getTopology(), TopologyType::combResonator);
    EXPECT_EQ (g.driveParam->getName(), "Drive");
    EXPECT_NEAR (g.driveParam->getCurrentValue(), 30.0f, 0.01f);
    EXPECT_NEAR (g.slopeParam->getCurrentValue(), 70.0f, 0.01f);
    EXPECT_NEAR (g.freqParam->getCurrentValue(), 321.0f, 0.5f);
    // The knob alone is not enough: the restored value must also have reached the engine, which
    // does the filtering.
    EXPECT_NEAR (g.engine.getDriveTarget(), 30.0f, 0.01f);
}

TEST (SwayvaneProcessor, BusLayouts)
{
    SwayvaneProcessor f;
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();

    // Builds a layout with the main input as input bus 0 and the side input as bus 1; that order
    // decides which rule a channel set is checked against.
    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out, juce::AudioChannelSet side)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.inputBuses.add (side);
        l.outputBuses.add (out);
        return l;
    };

    // Main input and output must match, while the side input may be off, mono or stereo whatever
    // the main width. Mono to stereo and a 5.1 side input are refused.
    EXPECT_TRUE (f.checkBusesLayoutSupported (layout (stereo, stereo, juce::AudioChannelSet::disabled())));
    EXPECT_TRUE (f.checkBusesLayoutSupported (layout (mono, mono, stereo)));
    EXPECT_TRUE (f.checkBusesLayoutSupported (layout (stereo, stereo, mono)));
    EXPECT_FALSE (f.checkBusesLayoutSupported (layout (mono, stereo, juce::AudioChannelSet::disabled())));
    EXPECT_FALSE (f.checkBusesLayoutSupported (layout (stereo, stereo, juce::AudioChannelSet::create5point1())));
}

TEST (SwayvaneProcessor, ControlChangesWhileAudioRunsStaySafe)
{
    // Topology, mode and knob changes from this thread while another runs
    // the audio: the engine takes them through its hand-over, the output
    // stays finite and the audio thread never allocates.
    SwayvaneProcessor f;
    f.loadDefaultAtStart = false;
    f.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    // The audio thread only counts, and the checks run after the join. Counters keep test
    // assertions, which may allocate themselves, out of the measured thread.
    std::atomic<int> allocations { 0 }, nonFinite { 0 }, blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);

            const int before = testalloc::allocationCount.load();
            {
                // The scope encloses processBlock alone, so filling the buffer and scanning it
                // afterwards are not part of the measurement.
                const testalloc::ScopedAllocationCounter counter;
                f.processBlock (buffer, midi);
            }
            allocations += testalloc::allocationCount.load() - before;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++nonFinite;

            ++blocks;
        }
    });

    for (int step = 0; step < 120; ++step)
    {
        // Cycles through the topologies, modes 1 to 7 and cutoffs from 50 to 4950 Hz. The
        // differing cycle lengths vary the combinations, and the short sleep lets audio blocks
        // fall between the changes.
        f.setTopology (step % TopologyType::numTypes);
        f.setFilterMode (1 + step % 7);
        setPlain (*f.freqParam, 50.0f + 100.0f * (float) (step % 50));
        f.pushParameters();
        f.computeResponseCurve (300);
        juce::Thread::sleep (2);
    }

    // On a slow or busy machine the loop above could end after very few blocks. Waiting for 50
    // keeps the zero counts below from being met by a thread that hardly ran.
    while (blocks.load() < 50)
        juce::Thread::sleep (1);

    stop = true;
    // Joining comes before the checks and before the locals go out of scope, because the thread
    // refers to them. An early return above this line would destroy a running std::thread, which
    // terminates the program, so no ASSERT belongs in between.
    audio.join();

    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_EQ (allocations.load(), 0);
}

// The analyser costs nothing while no view reads it.
TEST (SwayvaneProcessor, TheAnalyserIsFedOnlyWhileAViewReadsIt)
{
    SwayvaneProcessor f;
    f.loadDefaultAtStart = false;
    f.prepareToPlay (48000.0, 512);

    runSine (f, 1000.0, 48000.0, 4096);
    // Eight blocks have passed and the queue is still empty, although the effect processed them
    // normally.
    EXPECT_EQ (f.analyser.getNumQueuedSamples(), 0);

    ASSERT_TRUE (f.analyser.claimReader (&f));
    runSine (f, 1000.0, 48000.0, 4096);
    EXPECT_GT (f.analyser.getNumQueuedSamples(), 0);

    // Released with the same pointer that claimed it, before the processor goes out of scope.
    f.analyser.releaseReader (&f);
}
