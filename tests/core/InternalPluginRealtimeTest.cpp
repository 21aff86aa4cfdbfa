// The processing frame must not allocate or wait on the audio thread. The
// blocks run on a thread of their own, every one measured from the first after
// prepare, while the message thread changes parameters, saves and restores the
// state and edits the modulators; tests/AllocationCounter counts the audio
// thread's allocations.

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
#include "tests/core/AudioThreadHelpers.h"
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

// Prepares a processor, then runs `blocks` measured blocks of `blockSize`
// samples with MIDI on the audio thread, the message thread busy meanwhile.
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

    const auto measured = audiothread::AudioThread().run (blocks, [&] (int block) -> const juce::AudioBuffer<float>&
    {
        audiothread::fillSine (buffer, block);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (block * 13) % 128), blockSize / 2);
        midi.addEvent (juce::MidiMessage::programChange (1, block % 3), blockSize - 1);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize - 1);
        effect.processBlock (buffer, midi);
        return buffer;
    }, [&] (int round) { audiothread::keepHostBusy (effect, round); });

    RunResult result;
    result.allocations = measured.allocations;
    result.finite = measured.finite;
    result.peak = measured.peak;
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

TEST (InternalPlugin, NoAllocationFromTheFirstBlockAtAnyRateAndBlockSize)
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
    std::atomic<bool> moved { false };
    const float base = drive->getCurrentValue();

    const auto measured = audiothread::AudioThread().run (blocks, [&] (int block) -> const juce::AudioBuffer<float>&
    {
        audiothread::fillSine (buffer, block, 0.5f, 0.01);
        midi.clear();
        effect.processBlock (buffer, midi);

        if (drive->getCurrentValue() != base)
            moved = true;

        return buffer;
    }, [&] (int round)
    {
        // Control-side changes while the blocks run: the audio thread takes
        // them over without allocating or waiting. Or an editor holds the
        // modulator list's lock for a while (the control side then waits
        // its turn, the audio thread does not).
        if (holdLockDuringBlocks && round % 2 == 0)
        {
            const LockHolder holder (effect.getModulation().mods.getLock());
            juce::Thread::sleep (3);
            return;
        }

        switch (round % 8)
        {
            case 2: lfo->setLinkDepth (0, 0.5f); break;
            case 3: bars->setEnabled (false); break;
            case 4: bars->setEnabled (true); effect.addMod (AutoMod::waveType); break;
            case 5: effect.removeMod (effect.getNumMods() - 1); break;
            case 6: lfo->setLinkDepth (0, 1.0f); meta->removeAllLinks(); break;
            case 7: meta->addLink (cutoff, 0.3f); break;
            default: break;
        }

        audiothread::keepHostBusy (effect, round);
    });

    ModulatedRun result;
    result.allocations = measured.allocations;
    result.finite = measured.finite;
    result.moved = moved.load();
    result.longestBlockMs = measured.longestBlockMs;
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
    std::atomic<bool> valuesFinite { true };

    const auto measured = audiothread::AudioThread().run (blocks, [&] (int block) -> const juce::AudioBuffer<float>&
    {
        // Bursts and silences, so the envelopes and the one-shot cycle.
        const float level = (block / 3) % 2 == 0 ? 0.9f : 0.0f;
        audiothread::fillSine (buffer, block, level, 0.02);
        midi.clear();
        effect.processBlock (buffer, midi);

        if (! std::isfinite (drive->getCurrentValue()))
            valuesFinite = false;

        return buffer;
    }, [&] (int round)
    {
        // Now and then an editor paints under the sequencer's and the
        // curve's locks while blocks run; otherwise editor-side edits.
        if (round % 4 == 0)
        {
            const LockHolder stepsPainter (seq->getStepLock());
            const LockHolder curvePainter (curve->getCurve().getLock());
            juce::Thread::sleep (3);
            return;
        }

        switch (round % 5)
        {
            case 1: seq->setStepAt ((float) (round % 16) / 16.0f, (round % 3) * 0.5f - 0.5f); break;
            case 2:
            {
                Curve::Point p;
                p.x = 0.5f;
                p.y = (float) (round % 4) * 0.25f;
                curve->getCurve().setPoints ({ p });
                break;
            }
            case 3: audio->setSourceIndex (round % 2); break;
            default: break;
        }

        audiothread::keepHostBusy (effect, round);
    });

    // The per-sample values of the last block (read here, as the frame's
    // effect would have read them on the audio thread).
    if (! std::isfinite (cutoff->getValueObject()->getModulatedValue (blockSize - 1)))
        valuesFinite = false;

    ModulatedRun result;
    result.allocations = measured.allocations;
    result.finite = measured.finite && valuesFinite.load();
    result.longestBlockMs = measured.longestBlockMs;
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

TEST (InternalPlugin, MidiLearnedGesturesReachTheHostOnTheMessageThread)
{
    // What a host sees of a parameter: its gestures, and on which thread.
    struct HostSide : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}

        void parameterGestureChanged (int, bool starting) override
        {
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++(starting ? begun : ended);
        }

        std::atomic<bool> onMessageThread { true };
        std::atomic<int> begun { 0 }, ended { 0 };
    } host;

    frametest::TestEffect effect (true);
    auto* drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
    effect.params.add (drive);
    effect.registerParameters();
    drive->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), {}));
    drive->addListener (&host);

    // Live mode: the processor's own gesture handling runs too.
    effect.liveParam.setNormalisedValue (1.0f, true);
    effect.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    const auto measured = audiothread::AudioThread().run (60, [&] (int block) -> const juce::AudioBuffer<float>&
    {
        audiothread::fillSine (buffer, block);
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (block * 7) % 128), 10);
        effect.processBlock (buffer, midi);
        return buffer;
    });

    EXPECT_EQ (measured.allocations, 0);
    EXPECT_TRUE (measured.finite);

    // The host gesture opens and, once the value rests, closes on the
    // message thread.
    const auto end = juce::Time::getMillisecondCounter() + 3000;

    while (host.ended.load() == 0 && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_GE (host.begun.load(), 1);
    EXPECT_GE (host.ended.load(), 1);
    EXPECT_TRUE (host.onMessageThread.load());
    EXPECT_GT (drive->getCurrentValue(), 0.0f);
    drive->removeListener (&host);
}
