// The modulation host on its own: its list operations, the hand-over of the
// lists to an audio thread, and what the modulators do to their targets.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/ModulationHost.h"
#include "modulation/MetaMod.h"
#include "tests/core/AudioThreadHelpers.h"
#include "tests/modulation/KindTestHelpers.h"
#include "tests/modulation/ModTestHelpers.h"

#include <array>
#include <atomic>
#include <functional>
#include <thread>

using modtest::FixedMod;

namespace
{
// The processor's side of a host.
struct FakeOwner : public ModulationHost::Owner
{
    void attach (AutoMod& mod) override { attached.add (&mod); }
    bool isTopLevel() const noexcept override { return topLevel.load(); }
    int getHeldNotes() const noexcept override { return heldNotes.load(); }

    juce::Array<AutoMod*> attached;
    std::atomic<bool> topLevel { true };
    std::atomic<int> heldNotes { 0 };
};

// A host with two targets on 0..1 ranges (drive at 0.2, tone at 0.7).
struct Rig
{
    static constexpr int maxChunk = 512;

    Rig()
    {
        drive = params.add ("Drive", 0.0f, 1.0f, 0.2f);
        tone = params.add ("Tone", 0.0f, 1.0f, 0.7f);
    }

    // One chunk of n samples at a level, the steps in the frame's order.
    void chunk (int n = 256, float level = 0.5f)
    {
        juce::AudioBuffer<float> work (buffer.getArrayOfWritePointers(), 2, n);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (work.getWritePointer (c), level, n);

        host.evaluateModulators (work, transport);
        host.runAudioRateModulators (work, 48000.0, transport);
        host.releaseIdleAudioRateModulators (n);
        host.applyModulationSums();
    }

    // Appends modulators to the main list in one direct edit.
    void append (std::initializer_list<AutoMod::Ptr> added)
    {
        const juce::ScopedLock listLock (host.mods.getLock());
        const juce::ScopedLock statesLock (host.modStates.getLock());

        for (const auto& m : added)
            host.mods.add (m);

        host.markModListChanged (ModulationHost::mainModList);
    }

    FakeOwner owner;
    juce::CriticalSection restoreLock;
    modtest::ParamOwner params;
    MidiParam* drive = nullptr;
    MidiParam* tone = nullptr;
    // Goes before the parameters its modulators link to.
    ModulationHost host { owner, restoreLock };
    juce::AudioBuffer<float> buffer { 2, maxChunk };
    ModTransport transport;
};

void setMeta (MetaMod& m, float percent)
{
    m.metaParam->setNormalisedValue (m.metaParam->plainToHostNormalised (percent), false);
}

// A modulator that tells on which thread it was deleted.
struct DyingMod : public FixedMod
{
    explicit DyingMod (std::atomic<std::thread::id>& t) : FixedMod (0.5f), destroyedOn (t) {}
    ~DyingMod() override { destroyedOn = std::this_thread::get_id(); }
    std::atomic<std::thread::id>& destroyedOn;
};
} // namespace

//==============================================================================
TEST (ModulationHost, NewHostHasOneEmptySlotThatTheFirstChunkTakes)
{
    Rig rig;

    ASSERT_EQ (rig.host.getNumMods(), 1);
    EXPECT_EQ (rig.host.getMod (0)->getModType(), AutoMod::emptyType);
    EXPECT_EQ (rig.host.modStates.size(), 1);
    EXPECT_TRUE (rig.host.metaMods.isEmpty());
    EXPECT_TRUE (rig.host.midiMods.isEmpty());
    EXPECT_EQ (rig.host.getPendingChanges(), ModulationHost::mainModList | ModulationHost::metaModList | ModulationHost::midiModList);

    rig.chunk();

    EXPECT_EQ (rig.host.getPendingChanges(), 0);
    EXPECT_EQ (rig.drive->getCurrentValue(), 0.2f);
    EXPECT_EQ (rig.tone->getCurrentValue(), 0.7f);
}

TEST (ModulationHost, TargetsMoveByTheModulatorOutputTimesTheDepth)
{
    struct Case
    {
        const char* what;
        std::function<void (Rig&)> setUp;
        float drive, tone; // expected after one chunk
    };

    const Case cases[] = {
        { "one link", [] (Rig& r)
          {
              AutoMod::Ptr m (new FixedMod (0.6f));
              m->addLink (r.drive, 0.5f);
              r.append ({ m });
          }, 0.5f, 0.7f },
        { "negative output", [] (Rig& r)
          {
              AutoMod::Ptr m (new FixedMod (-0.4f));
              m->addLink (r.tone, 0.25f);
              r.append ({ m });
          }, 0.2f, 0.6f },
        { "two modulators on one target add", [] (Rig& r)
          {
              AutoMod::Ptr a (new FixedMod (0.5f)), b (new FixedMod (0.25f));
              a->addLink (r.drive, 0.5f);
              b->addLink (r.drive, 1.0f);
              r.append ({ a, b });
          }, 0.7f, 0.7f },
        { "one modulator on two targets", [] (Rig& r)
          {
              AutoMod::Ptr m (new FixedMod (0.5f));
              m->addLink (r.drive, 0.5f);
              m->addLink (r.tone, -0.5f);
              r.append ({ m });
          }, 0.45f, 0.45f },
        { "the sum is clamped to the range", [] (Rig& r)
          {
              AutoMod::Ptr m (new FixedMod (1.0f));
              m->addLink (r.drive, -1.0f);
              m->addLink (r.tone, 1.0f);
              r.append ({ m });
          }, 0.0f, 1.0f },
        { "macro knob", [] (Rig& r)
          {
              auto knob = r.host.addMetaMod();
              setMeta (*knob, 50.0f);
              knob->addLink (r.tone, -0.5f);
          }, 0.2f, 0.45f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        c.setUp (rig);

        for (int n : { 256, 17, 512 })
        {
            rig.chunk (n);
            EXPECT_NEAR (rig.drive->getCurrentValue(), c.drive, 1.0e-6f) << n;
            EXPECT_NEAR (rig.tone->getCurrentValue(), c.tone, 1.0e-6f) << n;
        }

        // The targets' own positions never moved.
        EXPECT_FLOAT_EQ (rig.drive->getValueObject()->normalisedValue.load(), 0.2f);
        EXPECT_FLOAT_EQ (rig.tone->getValueObject()->normalisedValue.load(), 0.7f);
    }
}

TEST (ModulationHost, RemovedModulatorNoLongerMovesItsTarget)
{
    struct Case
    {
        const char* what;
        std::function<void (ModulationHost&, int index)> remove;
    };

    const Case cases[] = {
        { "removeMod", [] (ModulationHost& h, int index) { h.removeMod (index); } },
        { "changeModType to an empty slot", [] (ModulationHost& h, int index) { h.changeModType (index, AutoMod::emptyType); } },
        { "changeModType to another kind", [] (ModulationHost& h, int index) { h.changeModType (index, AutoMod::adsrType); } },
        { "setNumMods below it", [] (ModulationHost& h, int index) { h.setNumMods (index); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.drive->publishModulation = true;

        // The removed one on drive; another on tone stays.
        AutoMod::Ptr kept (new FixedMod (0.5f)), removed (new FixedMod (0.5f));
        kept->addLink (rig.tone, 0.5f);
        removed->addLink (rig.drive, 0.5f);
        rig.append ({ kept, removed });
        const int index = rig.host.indexOfMod (removed.get());

        rig.chunk();
        ASSERT_NEAR (rig.drive->getCurrentValue(), 0.45f, 1.0e-6f);
        ASSERT_FLOAT_EQ (rig.drive->getValueObject()->modulationAmount.load(), 0.25f);

        c.remove (rig.host, index);

        // Unlinked at once; the shown modulation is cleared.
        EXPECT_EQ (removed->getNumLinks(), 0);
        EXPECT_EQ (rig.drive->getValueObject()->modulationAmount.load(), 0.0f);
        EXPECT_EQ (rig.drive->getValueObject()->linkCount.load(), 0);

        for (int i = 0; i < 3; ++i)
        {
            rig.chunk();
            EXPECT_EQ (rig.drive->getCurrentValue(), 0.2f) << i; // exactly its own value
            EXPECT_NEAR (rig.tone->getCurrentValue(), 0.95f, 1.0e-6f) << i;
        }

        EXPECT_EQ (rig.drive->getValueObject()->modulationSum.load(), 0.0f);
    }
}

TEST (ModulationHost, EmbeddedHostTakesChangesButRunsNoModulator)
{
    Rig rig;
    rig.owner.topLevel = false;

    juce::ReferenceCountedObjectPtr<FixedMod> mod (new FixedMod (0.5f));
    mod->addLink (rig.drive, 1.0f);
    rig.append ({ mod.get() });

    rig.chunk();

    EXPECT_EQ (rig.host.getPendingChanges(), 0);
    EXPECT_EQ (mod->calls, 0);
    EXPECT_EQ (rig.drive->getCurrentValue(), 0.2f);

    rig.owner.topLevel = true;
    rig.chunk();
    EXPECT_EQ (mod->calls, 1);
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.7f, 1.0e-6f);
}

TEST (ModulationHost, InputLevelIsTheChunkRmsOrTheHeldNoteGate)
{
    struct Case
    {
        bool followNotes;
        int heldNotes;
        float bufferLevel, expected;
    };

    const Case cases[] = {
        { false, 0, 0.5f, 0.5f },
        { false, 3, -0.25f, 0.25f },
        { false, 0, 0.0f, 0.0f },
        { true, 1, 0.0f, 1.0f },
        { true, 2, 0.5f, 1.0f },
        { true, 0, 0.8f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.followNotes ? "notes " : "input ") + juce::String (c.heldNotes) + " " + juce::String (c.bufferLevel));
        Rig rig;
        juce::ReferenceCountedObjectPtr<FixedMod> mod (new FixedMod (0.0f));
        rig.append ({ mod.get() });

        rig.host.prepare (c.followNotes);
        rig.owner.heldNotes = c.heldNotes;
        rig.chunk (256, c.bufferLevel);

        EXPECT_NEAR (mod->lastInputLevel, c.expected, 1.0e-6f);
    }
}

TEST (ModulationHost, ListOperationsAttachTheModulatorsTheyMake)
{
    Rig rig;
    auto& host = rig.host;

    auto lfo = host.addMod (AutoMod::waveType);
    EXPECT_EQ (host.addMod (AutoMod::metaType), nullptr);
    EXPECT_EQ (host.addMod (AutoMod::midiType), nullptr);
    host.changeModType (0, AutoMod::envFollowerType);
    auto follower = host.getMod (0);
    host.addMetaMod();
    host.setNumMods (4);

    ASSERT_NE (lfo, nullptr);
    ASSERT_EQ (follower->getModType(), AutoMod::envFollowerType);
    ASSERT_EQ (rig.owner.attached.size(), 2);
    EXPECT_EQ (rig.owner.attached[0], lfo.get());
    EXPECT_EQ (rig.owner.attached[1], follower.get());
    EXPECT_EQ (host.modStates.size(), 4);
    EXPECT_EQ (host.metaModStates.size(), 1);
}

TEST (ModulationHost, RetiredListsWaitWhileTheRestoreLockIsHeld)
{
    Rig rig;
    std::atomic<std::thread::id> destroyedOn {};
    juce::WeakReference<AutoMod> watch;

    {
        AutoMod::Ptr mod (new DyingMod (destroyedOn));
        watch = mod.get();
        rig.append ({ mod });
    }

    rig.chunk();
    rig.host.removeMod (1);
    rig.host.collect();
    EXPECT_NE (watch.get(), nullptr); // the audio thread's copy holds it

    std::thread audio ([&rig] { rig.chunk(); }); // takes the change, gives the old copy up
    audio.join();

    {
        const kindtest::LockHolder restore (rig.restoreLock);
        rig.host.collect();
        EXPECT_NE (watch.get(), nullptr);
    }

    rig.host.collect();
    EXPECT_EQ (watch.get(), nullptr);
    EXPECT_EQ (destroyedOn.load(), std::this_thread::get_id());
}

//==============================================================================
namespace
{
// Pairs of these at +v and -v on one target cancel: a chunk that ran only
// part of a pair leaves a sum. Each counts the chunks it ran in and tells
// whether it was deleted on the audio thread.
struct PairMod : public FixedMod
{
    PairMod (float v, std::atomic<int>& runs, std::atomic<int>& deletedOnAudio, const std::atomic<std::thread::id>& audio)
        : FixedMod (v), runCount (runs), audioDeletions (deletedOnAudio), audioThread (audio)
    {
    }

    ~PairMod() override
    {
        if (std::this_thread::get_id() == audioThread.load())
            ++audioDeletions;
    }

    void process (ModState& state) override
    {
        ++runCount;
        FixedMod::process (state);
    }

    std::atomic<int>& runCount;
    std::atomic<int>& audioDeletions;
    const std::atomic<std::thread::id>& audioThread;
};
} // namespace

TEST (ModulationHost, AudioThreadSeesWholeListsAndNeverAllocatesOrDeletesWhileTheyChange)
{
    Rig rig;
    std::atomic<int> runs { 0 }, deletedOnAudio { 0 };
    std::atomic<std::thread::id> audioThread {};
    juce::Array<juce::WeakReference<AutoMod>> made;

    // Adds a pair in two steps under the locks, each one published: the
    // audio thread must not take the half-way copy.
    const auto addPair = [&]
    {
        AutoMod::Ptr up (new PairMod (0.25f, runs, deletedOnAudio, audioThread));
        AutoMod::Ptr down (new PairMod (-0.25f, runs, deletedOnAudio, audioThread));
        up->addLink (rig.drive, 1.0f);
        down->addLink (rig.drive, 1.0f);
        made.add (up.get());
        made.add (down.get());

        const juce::ScopedLock listLock (rig.host.mods.getLock());
        const juce::ScopedLock statesLock (rig.host.modStates.getLock());
        rig.host.mods.add (up);
        rig.host.markModListChanged (ModulationHost::mainModList);
        juce::Thread::sleep (1);
        rig.host.mods.add (down);
        rig.host.markModListChanged (ModulationHost::mainModList);
    };

    // Takes the last pair out in one edit. Its links stay (the copy the
    // audio thread runs meanwhile still holds both halves).
    const auto removePair = [&]
    {
        auto& mods = rig.host.mods;
        auto& states = rig.host.modStates;
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (states.getLock());

        for (int i : { mods.size() - 1, mods.size() - 2 })
        {
            mods[i]->removeState (states[i].get());
            states.remove (i);
            mods.remove (i);
        }

        rig.host.markModListChanged (ModulationHost::mainModList);
    };

    addPair();
    rig.chunk();

    // How many pair modulators ran in the chunks (index: count).
    std::array<std::atomic<int>, 64> chunksRunning {};
    std::atomic<int> unbalancedChunks { 0 }, knobChunks { 0 };

    const auto measured = audiothread::AudioThread().run (300, [&] (int block) -> const juce::AudioBuffer<float>&
    {
        if (block == 0)
            audioThread = std::this_thread::get_id();

        const int before = runs.load();
        rig.chunk (Rig::maxChunk, 0.5f);
        const int ran = runs.load() - before;

        ++chunksRunning[(size_t) juce::jlimit (0, 63, ran)];

        if (ran % 2 != 0 || rig.drive->getCurrentValue() != 0.2f)
            ++unbalancedChunks;

        if (rig.tone->getCurrentValue() != 0.7f)
            ++knobChunks;

        return rig.buffer;
    }, [&] (int round)
    {
        // The pairs grow to five and shrink to one, ten rounds each way;
        // a macro knob on tone comes and goes through the host's own
        // operations.
        const int pairs = (rig.host.getNumMods() - 1) / 2;

        if (round % 10 == 2 && rig.host.metaMods.isEmpty())
        {
            auto knob = rig.host.addMetaMod();
            setMeta (*knob, 40.0f);
            knob->addLink (rig.tone, 0.5f);
        }
        else if (round % 20 == 9)
        {
            rig.host.setNumMetaMods (0);
        }
        else if ((round / 10) % 2 == 0)
        {
            if (pairs < 5)
                addPair();
        }
        else if (pairs > 1)
        {
            removePair();
        }

        rig.host.collect();
    });

    EXPECT_EQ (measured.allocations, 0);
    EXPECT_EQ (unbalancedChunks.load(), 0);
    EXPECT_EQ (deletedOnAudio.load(), 0);

    // The audio thread really took changes: lists of several lengths ran,
    // and the knob moved tone in some chunks.
    int lengthsSeen = 0;

    for (size_t count = 2; count < chunksRunning.size(); count += 2)
        lengthsSeen += chunksRunning[count].load() > 0 ? 1 : 0;

    EXPECT_GE (lengthsSeen, 2);
    EXPECT_GT (knobChunks.load(), 0);

    // Once the lists are empty and the audio thread has let its copies go,
    // every modulator goes, on this thread.
    rig.host.setNumMods (0);
    rig.host.setNumMetaMods (0);
    std::thread audio ([&rig] { rig.chunk(); });
    audio.join();
    rig.host.collect();

    for (const auto& m : made)
        EXPECT_EQ (m.get(), nullptr);

    EXPECT_EQ (deletedOnAudio.load(), 0);
    EXPECT_EQ (rig.drive->getCurrentValue(), 0.2f);
}
