// The processing frame must not allocate on the audio thread at a steady block
// size. The allocations are counted by tests/AllocationCounter while the calling
// thread is inside a measured audio callback.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/InternalPlugin.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "tests/AllocationCounter.h"
#include "tests/core/FrameTestHelpers.h"
#include "tests/modulation/KindTestHelpers.h"

using namespace testalloc;
using kindtest::LockHolder;

namespace
{
struct RunResult
{
    int allocations = 0;
    bool finite = true;
    int longestEffectBlock = 0;
    float peak = 0.0f;
};

// Prepares a processor, runs one unmeasured block and then `blocks` measured
// ones of `blockSize` samples with MIDI, and reports what happened.
RunResult runMeasured (bool topLevel, double rate, int preparedSize, int blockSize, int blocks)
{
    frametest::TestEffect effect (topLevel);

    // A mapped parameter, so the MIDI-learn path runs too.
    auto* drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
    effect.params.add (drive);
    effect.registerParameters();
    drive->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), {}));

    CustomPlayHead host;
    effect.setPlayHead (&host);
    effect.prepareToPlay (rate, preparedSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    double phase = 0.0;
    RunResult result;

    for (int block = 0; block <= blocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i, phase += 0.05)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.8f * (float) std::sin (phase));

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (block * 13) % 128), blockSize / 2);
        midi.addEvent (juce::MidiMessage::programChange (1, block % 3), blockSize - 1);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize - 1);

        if (block == 0)
        {
            effect.processBlock (buffer, midi); // the first block may set things up
            continue;
        }

        const int before = allocationCount.load();
        {
            const ScopedAllocationCounter counter;
            effect.processBlock (buffer, midi);
        }
        result.allocations += allocationCount.load() - before;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float s = buffer.getSample (c, i);
                result.finite = result.finite && std::isfinite (s);
                result.peak = juce::jmax (result.peak, std::abs (s));
            }
    }

    result.longestEffectBlock = effect.longestBlock;
    return result;
}
} // namespace

TEST (InternalPlugin, CounterSeesAllocationsInsideTheMeasuredScope)
{
    ASSERT_TRUE (isCounting());
    const int before = allocationCount.load();
    {
        const ScopedAllocationCounter counter;
        std::unique_ptr<int> p (new int (3));
        juce::HeapBlock<float> block (16);
        keepAlive (p.get());
        keepAlive (block.get());
    }
    EXPECT_GE (allocationCount.load() - before, 2);

    const int outside = allocationCount.load();
    std::unique_ptr<int> q (new int (4));
    keepAlive (q.get());
    EXPECT_EQ (allocationCount.load(), outside);
}

TEST (InternalPlugin, NoAllocationAfterTheFirstBlockAtAnyRateAndBlockSize)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int blockSize : { 1, 441, 480, 4096, 16384 })
        {
            const int blocks = blockSize == 1 ? 200 : (blockSize >= 4096 ? 3 : 6);

            for (bool topLevel : { true, false })
            {
                const auto r = runMeasured (topLevel, rate, blockSize, blockSize, blocks);
                SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + (topLevel ? " top-level" : " embedded"));

                EXPECT_EQ (r.allocations, 0);
                EXPECT_TRUE (r.finite);
                EXPECT_LE (r.longestEffectBlock, InternalPlugin::maxWorkBlock);
                EXPECT_GT (r.longestEffectBlock, 0);

                if (blockSize >= 480)
                {
                    EXPECT_GT (r.peak, 0.1f); // audio passes
                }
            }
        }
    }
}

TEST (InternalPlugin, BlocksLongerThanPreparedAreProcessedInChunks)
{
    // A host that announces 512 samples and then sends 16384.
    for (bool topLevel : { true, false })
    {
        const auto r = runMeasured (topLevel, 44100.0, 512, 16384, 3);
        EXPECT_EQ (r.allocations, 0) << topLevel;
        EXPECT_TRUE (r.finite);
        EXPECT_LE (r.longestEffectBlock, topLevel ? 1024 : 512);
        EXPECT_GT (r.peak, 0.1f);
    }
}

//==============================================================================
// Steady modulation: wave modulators (one synced in bars), a macro knob,
// links to a per-block and a per-sample parameter, and list and link changes
// made on the control side between the measured blocks.
namespace
{
struct ModulatedRun
{
    int allocations = 0;
    bool finite = true;
    bool moved = false;
    double longestBlockMs = 0.0;
};

// The modulation targets: a per-block and a per-sample parameter.
struct Targets
{
    MidiParam* drive = nullptr;
    MidiParam* cutoff = nullptr;
};

Targets addTargets (frametest::TestEffect& effect)
{
    Targets t;
    t.drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
    t.cutoff = new MidiParam ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f));
    effect.params.add (t.drive);
    effect.params.add (t.cutoff);
    effect.registerParameters();
    t.cutoff->getValueObject()->setPerSampleModulation (true);
    return t;
}

// Processes one block inside the allocation counter: adds its allocations to
// the run's, keeps the longest block time and notes a non-finite output.
void processMeasured (frametest::TestEffect& effect, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                      ModulatedRun& result)
{
    const int before = allocationCount.load();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        const ScopedAllocationCounter counter;
        effect.processBlock (buffer, midi);
    }
    result.longestBlockMs = juce::jmax (result.longestBlockMs, juce::Time::getMillisecondCounterHiRes() - start);
    result.allocations += allocationCount.load() - before;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            result.finite = result.finite && std::isfinite (buffer.getSample (c, i));
}

ModulatedRun runModulated (double rate, int blockSize, int blocks, bool holdLockDuringBlocks)
{
    frametest::TestEffect effect (true);

    const auto [drive, cutoff] = addTargets (effect);
    drive->publishModulation = true;

    auto lfo = effect.findOrCreateMod (AutoMod::waveType, drive);
    auto bars = effect.addMod (AutoMod::waveType);
    dynamic_cast<WaveGenMod&> (*bars).freqParam->setBeatQuantIndex (1);
    dynamic_cast<WaveGenMod&> (*bars).syncParam->setNormalisedValue (1.0f, false);
    bars->addLink (cutoff, 0.5f);
    bars->addLink (drive, -0.25f);

    auto meta = effect.addMetaMod();
    meta->metaParam->setNormalisedValue (0.8f, false);
    meta->addLink (cutoff, 0.3f);

    CustomPlayHead host;
    effect.setPlayHead (&host);
    effect.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    ModulatedRun result;
    const float base = drive->getCurrentValue();

    for (int block = 0; block <= blocks; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (0.01 * (i + block * blockSize)));

        midi.clear();

        // Control-side changes between blocks (not measured): the next
        // block takes them over without allocating.
        switch (block % 8)
        {
            case 2: lfo->setLinkDepth (0, 0.5f); break;
            case 3: bars->setEnabled (false); break;
            case 4: bars->setEnabled (true); effect.addMod (AutoMod::waveType); break;
            case 5: effect.removeMod (effect.getNumMods() - 1); break;
            case 6: lfo->setLinkDepth (0, 1.0f); meta->removeAllLinks(); break;
            case 7: meta->addLink (cutoff, 0.3f); break;
            default: break;
        }

        if (block == 0)
        {
            effect.processBlock (buffer, midi);
            continue;
        }

        std::unique_ptr<LockHolder> holder;

        if (holdLockDuringBlocks)
            holder = std::make_unique<LockHolder> (effect.mods.getLock());

        processMeasured (effect, buffer, midi, result);
        holder.reset();

        result.moved = result.moved || drive->getCurrentValue() != base;
    }

    // Message-thread clean-up of what the audio thread gave up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    return result;
}
} // namespace

TEST (InternalPlugin, NoAllocationDuringSteadyModulation)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        for (int blockSize : { 32, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize));
            const auto r = runModulated (rate, blockSize, blockSize >= 4096 ? 16 : 40, false);

            EXPECT_EQ (r.allocations, 0);
            EXPECT_TRUE (r.finite);
            EXPECT_TRUE (r.moved);
        }
    }
}

TEST (InternalPlugin, NoLockWaitWhileTheControlSideHoldsTheModulatorList)
{
    const auto r = runModulated (96000.0, 512, 24, true);

    EXPECT_EQ (r.allocations, 0);
    EXPECT_TRUE (r.moved);
    EXPECT_LT (r.longestBlockMs, 250.0);
}

//==============================================================================
// Every modulator kind at once, linked to a per-block and a per-sample
// parameter, with editor-side edits (and an editor holding the sequencer's
// and the curve's locks) between and during the measured blocks.
namespace
{
ModulatedRun runEveryKind (double rate, int blockSize, int blocks)
{
    frametest::TestEffect effect (true);
    const auto [drive, cutoff] = addTargets (effect);

    const int kinds[] = { AutoMod::envFollowerType, AutoMod::adsrType, AutoMod::sequencerType,
                          AutoMod::curveType, AutoMod::audioType, AutoMod::waveType };
    effect.setNumMods ((int) std::size (kinds));

    for (int i = 0; i < (int) std::size (kinds); ++i)
    {
        effect.changeModType (i, kinds[i]);
        effect.getMod (i)->addLink (drive, 0.2f);
        effect.getMod (i)->addLink (cutoff, 0.1f);
    }

    auto* seq = dynamic_cast<SeqMod*> (effect.getMod (2).get());
    auto* curve = dynamic_cast<CurveMod*> (effect.getMod (3).get());
    auto* audio = dynamic_cast<AudioMod*> (effect.getMod (4).get());
    audio->stepParam->setNormalisedValue (0.5f, false);
    audio->speedParam->setNormalisedValue (0.3f, false);

    // A second curve modulator in one-shot mode, synced sequencer.
    auto oneShot = effect.addMod (AutoMod::curveType);
    oneShot->loopModeParam->setNormalisedValue (0.0f, false);
    oneShot->addLink (drive, -0.3f);
    seq->syncParam->setNormalisedValue (1.0f, false);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    CustomPlayHead host;
    effect.setPlayHead (&host);
    effect.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    ModulatedRun result;

    for (int block = 0; block <= blocks; ++block)
    {
        // Bursts and silences, so the envelopes and the one-shot cycle.
        const float level = (block / 3) % 2 == 0 ? 0.9f : 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, level * (float) std::sin (0.02 * (i + block * blockSize)));

        midi.clear();

        switch (block % 5)
        {
            case 1: seq->setStepAt ((float) (block % 16) / 16.0f, (block % 3) * 0.5f - 0.5f); break;
            case 2:
            {
                Curve::Point p;
                p.x = 0.5f;
                p.y = (float) (block % 4) * 0.25f;
                curve->getCurve().setPoints ({ p });
                break;
            }
            case 3: audio->setSourceIndex (block % 2); break;
            default: break;
        }

        if (block == 0)
        {
            effect.processBlock (buffer, midi);
            continue;
        }

        // Every fourth block an editor paints under the locks.
        std::unique_ptr<LockHolder> stepsPainter, curvePainter;

        if (block % 4 == 0)
        {
            stepsPainter = std::make_unique<LockHolder> (seq->getStepLock());
            curvePainter = std::make_unique<LockHolder> (curve->getCurve().getLock());
        }

        processMeasured (effect, buffer, midi, result);
        curvePainter.reset();
        stepsPainter.reset();

        result.finite = result.finite && std::isfinite (drive->getCurrentValue())
                     && std::isfinite (cutoff->getValueObject()->getModulatedValue (blockSize - 1));
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    return result;
}
} // namespace

TEST (InternalPlugin, NoAllocationWithEveryModulatorKind)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        for (int blockSize : { 1, 64, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize));
            const auto r = runEveryKind (rate, blockSize, blockSize == 1 ? 300 : (blockSize >= 4096 ? 12 : 40));

            EXPECT_EQ (r.allocations, 0);
            EXPECT_TRUE (r.finite);
            EXPECT_LT (r.longestBlockMs, 250.0);
        }
    }
}
