// The processor's modulator lists: list operations, the audio thread's
// hand-over, evaluation each block and the application of the sums.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "modulation/MetaMod.h"
#include "modulation/WaveGenMod.h"
#include "tests/core/FrameTestHelpers.h"
#include "tests/modulation/KindTestHelpers.h"
#include "tests/modulation/ModTestHelpers.h"

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

using namespace modtest;

namespace
{
using kindtest::LockHolder;

// A top-level effect with two parameters, prepared at 96 kHz (no oversampling).
struct Rig
{
    // Registration order matters to the tests below: Drive gets index 0 and Tone index 1, the
    // numbers a saved link carries in paramIndex. Values are set before prepareToPlay, so the
    // first block already starts from Drive 0.2 and Tone 440.
    explicit Rig (bool topLevel = true) : fx (topLevel)
    {
        drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
        juce::NormalisableRange<float> toneRange (20.0f, 20000.0f);
        // With the skew, normalised 0.5 is 1000 Hz, so a modulation offset is not proportional to
        // Hz. Expected values for Tone therefore have to go through movedBy.
        toneRange.setSkewForCentre (1000.0f);
        tone = new MidiParam ("Tone", toneRange);

        fx.params.add (drive);
        fx.params.add (tone);
        fx.registerParameters();

        setPlain (drive, 0.2f);
        setPlain (tone, 440.0f);

        fx.prepareToPlay (96000.0, 256);
    }

    // Takes a value in the parameter's own units, such as 440 for Tone, and converts it to the
    // host's 0 to 1 scale that the setter works on.
    static void setPlain (MidiParam* p, float plain) { p->setNormalisedValue (p->plainToHostNormalised (plain), false); }

    // Runs one block of a constant level on both channels and discards the audio; the tests look
    // at the parameters afterwards. n may be smaller than the prepared 256 samples.
    void block (int n = 256, float level = 0.5f)
    {
        juce::AudioBuffer<float> buffer (2, n);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, n);

        juce::MidiBuffer midi;
        fx.processBlock (buffer, midi);
    }

    // The plain value at the parameter's own position moved by offset.
    static float movedBy (MidiParam* p, float offset)
    {
        // Starts from normalisedValue, the unmodulated position, so the result does not depend on
        // earlier blocks. The offset is added in the normalised range and clamped before
        // conversion: Drive at 0.2 moved by 0.3 gives 0.5, moved by 1.0 it stops at 1.0.
        const auto* vo = p->getValueObject();
        return vo->getMaxRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, vo->normalisedValue.load() + offset));
    }

    frametest::TestEffect fx;
    MidiParam* drive = nullptr;
    MidiParam* tone = nullptr;
};

// Sets a macro knob in percent with its sign: 50 becomes an output of 0.5 and -30 one of -0.3,
// which each link then scales by its depth.
void setMeta (MetaMod& m, float percent)
{
    m.metaParam->setNormalisedValue (m.metaParam->plainToHostNormalised (percent), false);
}

// A modulator that tells on which thread it was deleted.
struct DyingMod : public FixedMod
{
    // Keeps only a reference to the caller's atomic and writes to it in the destructor, so the
    // atomic has to be alive until the modulator is gone. The tests that use it pump messages
    // until their weak reference clears before they read it.
    explicit DyingMod (std::atomic<std::thread::id>& t) : FixedMod (0.5f), destroyedOn (t) {}
    ~DyingMod() override { destroyedOn = std::this_thread::get_id(); }
    std::atomic<std::thread::id>& destroyedOn;
};

// Appends a DyingMod linked to the rig's drive; returns its index.
int appendDyingMod (Rig& rig, std::atomic<std::thread::id>& destroyedOn, juce::WeakReference<AutoMod>& watch)
{
    // This local reference ends with the function. From then on the rig's list and whatever copies
    // the processor makes keep the modulator alive, while watch only observes it.
    AutoMod::Ptr mod (new DyingMod (destroyedOn));
    watch = mod.get();
    mod->addLink (rig.drive, 1.0f);
    // The list is edited and marked as changed under one hold of its lock, so a block cannot see
    // the new entry without the mark or the mark without the entry.
    const juce::ScopedLock sl (rig.fx.getModulation().mods.getLock());
    rig.fx.getModulation().mods.add (mod);
    rig.fx.markModListChanged (InternalPlugin::mainModList);
    return rig.fx.getModulation().mods.size() - 1;
}

// Runs one block on a thread other than the caller's and waits for it to end. The caller can then
// check results without a race, and a modulator deleted during the block would record a thread id
// different from the test's.
void blockOnAudioThread (Rig& rig)
{
    std::thread audio ([&rig] { rig.block(); });
    audio.join();
}
} // namespace

//==============================================================================
TEST (InternalPlugin, NewProcessorHasOneEmptySlotAndDoesNoModulatorWork)
{
    Rig rig;

    ASSERT_EQ (rig.fx.getNumMods(), 1);
    EXPECT_EQ (rig.fx.getMod (0)->getModType(), 0);
    EXPECT_EQ (rig.fx.getModulation().modStates.size(), 1);
    EXPECT_TRUE (rig.fx.getModulation().metaMods.isEmpty());
    EXPECT_TRUE (rig.fx.getModulation().midiMods.isEmpty());

    // The later comparison is exact, so even a rounding difference from converting the value to
    // normalised and back would fail.
    const float before = rig.tone->getCurrentValue();

    for (int i = 0; i < 4; ++i)
        rig.block();

    EXPECT_EQ (rig.tone->getCurrentValue(), before);
    EXPECT_EQ (rig.fx.getModulation().getPendingChanges(), 0);
}

TEST (InternalPlugin, LinkedModulatorMovesItsParameterByLastOutputTimesDepth)
{
    Rig rig;
    // A new processor already holds an empty slot at index 0, so the LFO lands at index 1 and its
    // state is modStates[1].
    auto lfo = rig.fx.addMod (AutoMod::waveType);
    ASSERT_NE (dynamic_cast<WaveGenMod*> (lfo.get()), nullptr);
    lfo->addLink (rig.tone, 0.5f);

    auto* wave = dynamic_cast<WaveGenMod*> (lfo.get());
    Rig::setPlain (wave->freqParam.get(), 7.0f);
    Rig::setPlain (wave->ampParam.get(), 100.0f);

    auto* state = rig.fx.getModulation().modStates[1].get();
    ASSERT_TRUE (lfo->hasState (state));

    // Block lengths vary and go below the prepared 256 to show that the output is read at the end
    // of the actual block. With n = 17 the parameter has to follow the state's value for a
    // 17-sample block, not one left from the longer block before.
    for (int n : { 256, 100, 256, 17, 256 })
    {
        rig.block (n);
        ASSERT_EQ (state->blockLength, n);
        const float last = state->getLastOutput (n);
        EXPECT_NEAR (rig.tone->getCurrentValue(), Rig::movedBy (rig.tone, last * 0.5f), 1.0e-3f) << n;
        EXPECT_EQ (rig.tone->getValueObject()->modulationSum.load(), 0.0f); // consumed
    }

    // The base position never moved.
    EXPECT_NEAR (rig.tone->getMaxRange().convertFrom0to1 (rig.tone->getValueObject()->normalisedValue.load()), 440.0f, 0.01f);
}

TEST (InternalPlugin, MetaAtHalfWithTwoLinksToOneParameterAdds)
{
    Rig rig;
    auto meta1 = rig.fx.addMetaMod();
    auto meta2 = rig.fx.addMetaMod();
    setMeta (*meta1, 50.0f);
    setMeta (*meta2, -30.0f);

    meta1->addLink (rig.drive, 0.2f);   //  0.5 * 0.2
    meta2->addLink (rig.drive, 0.5f);   // -0.3 * 0.5

    // A main-list modulator on the same parameter adds too.
    auto lfo = rig.fx.addMod (AutoMod::waveType);
    lfo->addLink (rig.drive, 0.25f);

    rig.block();
    // The LFO's share is read from its state after the block, since the test does not know its
    // phase. The rest is fixed: 0.2 + 0.1 - 0.15 = 0.15, which is what remains once the LFO's link
    // is gone.
    const float lfoPart = rig.fx.getModulation().modStates[1]->getLastOutput (256) * 0.25f;
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.2f + 0.1f - 0.15f + lfoPart, 1.0e-5f);

    lfo->removeAllLinks();
    rig.block();
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.15f, 1.0e-6f);
    // Macro knobs have a state list of their own, counted separately from the main list: the first
    // knob uses entry 0 there although the main list has slots too.
    EXPECT_EQ (meta1->getCurrentState(), rig.fx.getModulation().metaModStates[0]);
}

TEST (InternalPlugin, ParameterReturnsExactlyToItsBaseWhenTheModulationSumIsZero)
{
    // One way of ending the modulation, applied between two blocks. The modulator passed in stays
    // valid after it leaves the list, because the test holds a reference of its own.
    struct Case
    {
        const char* what;
        std::function<void (Rig&, AutoMod&, MetaMod&)> change;
    };

    // The test's modulator sits at index 1 behind the empty slot. In the last case the list
    // therefore already has two slots; removing index 1 leaves a single one, and removing index 0
    // then takes the path that empties the only slot instead of shrinking the list.
    const Case cases[] = {
        { "link removed",        [] (Rig&, AutoMod& m, MetaMod&) { m.removeLink (0); } },
        { "all links removed",   [] (Rig&, AutoMod& m, MetaMod&) { m.removeAllLinks(); } },
        { "depth set to 0",      [] (Rig&, AutoMod& m, MetaMod&) { m.setLinkDepth (0, 0.0f); } },
        { "modulator disabled",  [] (Rig&, AutoMod& m, MetaMod&) { m.setEnabled (false); } },
        { "modulator removed",   [] (Rig& r, AutoMod& m, MetaMod&) { r.fx.removeMod (r.fx.indexOfMod (&m)); } },
        { "slot emptied",        [] (Rig& r, AutoMod& m, MetaMod&) { r.fx.changeModType (r.fx.indexOfMod (&m), 0); } },
        { "output exactly 0",    [] (Rig&, AutoMod& m, MetaMod&) { dynamic_cast<FixedMod&> (m).value = 0.0f; } },
        { "only slot removed",   [] (Rig& r, AutoMod&, MetaMod&) { r.fx.setNumMods (2); r.fx.removeMod (1); r.fx.removeMod (0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        const float base = rig.tone->getCurrentValue();
        const float baseDrive = rig.drive->getCurrentValue();

        // A modulator of the test's own, added by editing the list directly.
        juce::ReferenceCountedObjectPtr<FixedMod> mod (new FixedMod (0.6f));
        {
            const juce::ScopedLock sl (rig.fx.getModulation().mods.getLock());
            rig.fx.getModulation().mods.add (mod.get());
            rig.fx.markModListChanged (InternalPlugin::mainModList);
        }
        mod->addLink (rig.tone, 0.5f);
        rig.tone->publishModulation = true;

        // A macro knob on another parameter stays untouched by the change.
        auto meta = rig.fx.addMetaMod();
        setMeta (*meta, 50.0f);
        meta->addLink (rig.drive, 0.5f);

        rig.block();
        // The modulator gives 0.6 and the link depth is 0.5, so the offset is 0.3 in the
        // normalised range. The first check guards against a case passing merely because nothing
        // was modulated to begin with.
        EXPECT_NE (rig.tone->getCurrentValue(), base);
        EXPECT_NEAR (rig.tone->getCurrentValue(), Rig::movedBy (rig.tone, 0.3f), 0.01f);
        EXPECT_FLOAT_EQ (rig.tone->getValueObject()->modulationAmount.load(), 0.3f);

        c.change (rig, *mod, *meta);
        // The checks follow the second block, so they cover the settled state after the change and
        // not the first block that sees it.
        rig.block();
        rig.block();

        // Exact equality on purpose: the parameter has to be back at its stored value, not at one
        // a rounding step away from it.
        EXPECT_EQ (rig.tone->getCurrentValue(), base);
        EXPECT_EQ (rig.tone->getValueObject()->modulationAmount.load(), 0.0f);
        EXPECT_EQ (rig.tone->getValueObject()->modulationSum.load(), 0.0f);

        // The knob at 0.5 with depth 0.5 adds 0.25, so Drive stays at 0.45 whichever change was
        // made to the other modulator.
        EXPECT_NEAR (rig.drive->getCurrentValue(), baseDrive + 0.25f, 1.0e-6f);

        // And back to the base once the knob returns to 0.
        setMeta (*meta, 0.0f);
        rig.block();
        EXPECT_EQ (rig.drive->getCurrentValue(), baseDrive);
    }
}

TEST (InternalPlugin, UserMovesTheBaseWhileModulated)
{
    Rig rig;
    auto meta = rig.fx.addMetaMod();
    setMeta (*meta, 100.0f);
    meta->addLink (rig.drive, 0.1f);

    rig.block();
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.3f, 1.0e-6f);

    // Moves the base while the link is active. The offset of 1.0 * 0.1 is added to the new base,
    // giving 0.7; an offset kept from the old value would show here.
    Rig::setPlain (rig.drive, 0.6f);
    rig.block();
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.7f, 1.0e-6f);

    // The sum is clamped to the range.
    setMeta (*meta, 100.0f);
    meta->setLinkDepth (0, 1.0f);
    // The base 0.6 plus the offset 1.0 makes 1.6, which is limited to 1.0. The base itself is not
    // limited or overwritten, so removing the link brings 0.6 back.
    rig.block();
    EXPECT_EQ (rig.drive->getCurrentValue(), 1.0f);

    meta->removeAllLinks();
    rig.block();
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.6f, 1.0e-6f);
}

TEST (InternalPlugin, EmbeddedProcessorDoesNoModulatorWork)
{
    // The same link in a top-level rig would raise Drive from 0.2 to 0.7. Here the value stays
    // exactly 0.2 and no sum is left behind on the parameter.
    Rig rig (false);
    auto meta = rig.fx.addMetaMod();
    setMeta (*meta, 100.0f);
    meta->addLink (rig.drive, 0.5f);

    rig.block();
    EXPECT_EQ (rig.drive->getCurrentValue(), 0.2f);
    EXPECT_EQ (rig.drive->getValueObject()->modulationSum.load(), 0.0f);
}

//==============================================================================
TEST (InternalPlugin, ListOperations)
{
    Rig rig;
    auto& fx = rig.fx;

    // Kinds that the main list does not take give a null pointer and must not leave a slot behind.
    // Kind 5 is the macro knob, which has its own list and is added with addMetaMod.
    for (int kind : { 5, 7, 9, -1 })
        EXPECT_EQ (fx.addMod (kind), nullptr) << kind;

    EXPECT_EQ (fx.getNumMods(), 1);

    auto lfo = fx.addMod (1);
    auto empty = fx.addMod (0);
    ASSERT_EQ (fx.getNumMods(), 3);
    EXPECT_EQ (fx.getModulation().modStates.size(), 3);
    EXPECT_EQ (empty->getModType(), 0);

    // A kind change keeps the slot's state and starts without links.
    lfo->addLink (rig.drive, 0.5f);
    // The state belongs to the slot, not to the modulator. The pointer is remembered so that the
    // checks can show it moving from the old modulator to its replacement.
    auto* state = fx.getModulation().modStates[1].get();
    fx.changeModType (1, 5); // not a main-list kind: an empty slot
    auto replaced = fx.getMod (1);
    EXPECT_NE (replaced, lfo);
    EXPECT_EQ (replaced->getModType(), 0);
    EXPECT_TRUE (replaced->hasState (state));
    EXPECT_FALSE (lfo->hasState (state));
    // The test's reference keeps the replaced modulator alive, so it can be inspected. Its links
    // are gone on both sides: none in the modulator, and none counted at the parameter.
    EXPECT_EQ (lfo->getNumLinks(), 0);
    EXPECT_EQ (rig.drive->getValueObject()->linkCount.load(), 0);

    // Pinned slots and slots of the kind already keep their modulator.
    fx.changeModType (1, 1);
    auto pinned = fx.getMod (1);
    // Pinning blocks the change to an empty slot on the next line. Asking for the kind already
    // present returns the same object as well, so its links and settings would survive such a
    // call.
    pinned->setPinned (true);
    fx.changeModType (1, 0);
    EXPECT_EQ (fx.getMod (1), pinned);
    fx.changeModType (1, 1);
    EXPECT_EQ (fx.getMod (1), pinned);

    // Outside the list nothing happens.
    fx.changeModType (7, 1);
    fx.removeMod (-1);
    fx.removeMod (3);
    EXPECT_EQ (fx.getNumMods(), 3);

    fx.removeMod (2);
    EXPECT_EQ (fx.getNumMods(), 2);
    EXPECT_EQ (fx.getModulation().modStates.size(), 2);

    fx.setNumMods (5);
    EXPECT_EQ (fx.getNumMods(), 5);
    EXPECT_EQ (fx.getModulation().modStates.size(), 5);

    // A request beyond the limit is cut to maxMods instead of being refused. Shrinking to 1 then
    // drops slots from the end and takes their states along, so both lists keep the same length.
    fx.setNumMods (1000000);
    EXPECT_EQ (fx.getNumMods(), InternalPlugin::maxMods);
    fx.setNumMods (1);
    EXPECT_EQ (fx.getNumMods(), 1);
    EXPECT_EQ (fx.getModulation().modStates.size(), 1);

    // The only slot left becomes empty: same object, no links.
    auto only = fx.getMod (0);
    only->addLink (rig.drive, 0.3f);
    fx.removeMod (0);
    ASSERT_EQ (fx.getNumMods(), 1);
    EXPECT_EQ (fx.getMod (0), only);
    EXPECT_EQ (only->getModType(), 0);
    EXPECT_EQ (only->getNumLinks(), 0);
    EXPECT_EQ (rig.drive->getValueObject()->linkCount.load(), 0);
}

TEST (InternalPlugin, ListOperationsSendAChangeMessage)
{
    // Declared before the rig and therefore destroyed after it, so the broadcaster never holds a
    // pointer to a listener that is gone.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    Rig rig;
    rig.fx.getModulation().broadcaster.addChangeListener (&counter);

    // JUCE delivers change messages asynchronously and merges those still pending into one
    // callback. Each operation is therefore pumped through before the next; run back to back, they
    // could arrive as fewer than three.
    rig.fx.addMod (1);
    EXPECT_TRUE (pumpUntil ([&] { return counter.count == 1; }));
    rig.fx.addMetaMod();
    EXPECT_TRUE (pumpUntil ([&] { return counter.count == 2; }));
    rig.fx.removeMod (1);
    EXPECT_TRUE (pumpUntil ([&] { return counter.count == 3; }));

    rig.fx.getModulation().broadcaster.removeChangeListener (&counter);
}

TEST (InternalPlugin, FindOrCreateModTwiceGivesOneLinkAtFullDepth)
{
    Rig rig;
    auto first = rig.fx.findOrCreateMod (1, rig.drive);
    // The second call finds the modulator already linked to Drive and returns it. It adds neither
    // a slot nor a second link, which would double the modulation.
    auto second = rig.fx.findOrCreateMod (1, rig.drive);

    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second);
    EXPECT_EQ (rig.fx.getNumMods(), 1); // the empty slot was used
    ASSERT_EQ (first->getNumLinks(), 1);
    EXPECT_EQ (first->getLinks()[0].param.get(), rig.drive);
    EXPECT_EQ (first->getLinks()[0].depth, 1.0f);
    EXPECT_EQ (first->lastTarget.get(), rig.drive);

    // Another parameter gets a modulator of its own.
    auto third = rig.fx.findOrCreateMod (1, rig.tone);
    EXPECT_NE (third, first);
    EXPECT_EQ (rig.fx.getNumMods(), 2);

    // An unused modulator of the kind is taken over.
    third->setLinkDepth (0, 0.0f);
    third->lastTarget = nullptr;
    MidiParam other ("Other", juce::NormalisableRange<float> (0.0f, 1.0f));
    EXPECT_EQ (rig.fx.findOrCreateMod (1, &other), third);
    EXPECT_EQ (third->getNumLinks(), 2);

    // A kind without a class gives nothing and leaves no link.
    rig.fx.setNumMods (3);
    EXPECT_EQ (rig.fx.findOrCreateMod (7, rig.tone), nullptr);
    EXPECT_EQ (rig.fx.getMod (2)->getModType(), 0);
    EXPECT_EQ (rig.fx.getMod (2)->getNumLinks(), 0);
    EXPECT_EQ (rig.fx.findOrCreateMod (5, rig.tone), nullptr);

    // A parameter sharing its value with another processor's links to that one.
    MidiParam proxy ("Drive Proxy", rig.drive);
    // Resolves which parameter owns the shared value; it has to run before the lookup below. The
    // search then treats the proxy as Drive and finds the modulator already linked to it.
    proxy.findSharingParam();
    ASSERT_EQ (proxy.getSharingParam(), rig.drive);
    EXPECT_EQ (rig.fx.findOrCreateMod (1, &proxy), first);
}

//==============================================================================
TEST (InternalPlugin, AudioThreadTakesAListChangeOnlyWithBothLocks)
{
    for (int whichLock : { 0, 1 })
    {
        SCOPED_TRACE (whichLock == 0 ? "modulator list locked" : "state list locked");
        Rig rig;
        // Lets the processor take its initial lists first, so that the only change waiting later
        // is the one made below.
        rig.block();

        // Slot 0 becomes an LFO.
        rig.fx.changeModType (0, 1);
        auto lfo = rig.fx.getMod (0);
        lfo->addLink (rig.tone, 1.0f);
        Rig::setPlain (dynamic_cast<WaveGenMod*> (lfo.get())->ampParam.get(), 100.0f);
        const float base = rig.tone->getCurrentValue();

        {
            // The blocks below run on this same thread, and a JUCE CriticalSection lets its owner
            // enter again. The lock therefore has to be held by another thread to keep the block
            // out.
            const LockHolder holder (whichLock == 0 ? rig.fx.getModulation().mods.getLock() : rig.fx.getModulation().modStates.getLock());

            const auto start = juce::Time::getMillisecondCounterHiRes();
            rig.block();
            rig.block();
            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

            EXPECT_LT (elapsed, 500.0); // never waited for the lock
            EXPECT_EQ (rig.tone->getCurrentValue(), base); // the old copy: an empty slot
            // The change stays marked while it cannot be taken, so it is postponed and not lost.
            // The first block after the lock is free takes it and clears the mark.
            EXPECT_EQ (rig.fx.getModulation().getPendingChanges() & InternalPlugin::mainModList, InternalPlugin::mainModList);
        }

        rig.block();
        EXPECT_NE (rig.tone->getCurrentValue(), base);
        EXPECT_EQ (rig.fx.getModulation().getPendingChanges(), 0);
    }
}

TEST (InternalPlugin, ModulatorsAreReleasedOnTheMessageThread)
{
    Rig rig;
    std::atomic<std::thread::id> destroyedOn {};
    juce::WeakReference<AutoMod> watch;
    appendDyingMod (rig, destroyedOn, watch);

    blockOnAudioThread (rig);
    // FixedMod gives 0.5 and the link has depth 1, so Drive goes from 0.2 to 0.7. This also proves
    // that the audio thread has taken the modulator into its copy.
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.7f, 1.0e-6f);

    rig.fx.removeMod (rig.fx.indexOfMod (watch.get()));
    EXPECT_NE (watch.get(), nullptr); // the audio copy still holds it

    blockOnAudioThread (rig); // takes the change: the copy it gives up waits for the message thread
    EXPECT_NE (watch.get(), nullptr);
    EXPECT_EQ (rig.drive->getCurrentValue(), 0.2f);

    // Only pumping messages can finish the release, and the test's own thread is the one that
    // pumps. The recorded thread id must therefore be this thread's and not that of the finished
    // audio thread.
    EXPECT_TRUE (pumpUntil ([&] { return watch.get() == nullptr; }));
    EXPECT_EQ (destroyedOn.load(), std::this_thread::get_id());
}

TEST (InternalPlugin, ModulatorsTakenOutByARestoreAreReleasedOnTheMessageThread)
{
    // A restore changes the list on its own thread under mainLock and keeps
    // references of its own meanwhile; the audio thread has taken the
    // modulator, or not yet.
    using TakeOut = std::function<void (InternalPlugin&, int index)>;
    // The modulator is the last entry, so setNumMods (index) cuts the list just before it, while
    // changeModType puts an empty slot in its place.
    const std::pair<const char*, TakeOut> takeOuts[] = {
        { "changeModType", [] (InternalPlugin& fx, int index) { fx.changeModType (index, AutoMod::emptyType); } },
        { "setNumMods", [] (InternalPlugin& fx, int index) { fx.setNumMods (index); } },
    };

    for (const auto& [name, takeOut] : takeOuts)
    {
        for (bool audioTookIt : { false, true })
        {
            SCOPED_TRACE (juce::String (name) + (audioTookIt ? ", taken by the audio thread" : ", not taken yet"));
            Rig rig;
            std::atomic<std::thread::id> destroyedOn {};
            juce::WeakReference<AutoMod> watch;
            const int index = appendDyingMod (rig, destroyedOn, watch);

            if (audioTookIt)
                blockOnAudioThread (rig);

            // The two flags keep the restore in a fixed position: changed says that the modulator
            // is out of the list, finish lets the thread drop its own reference and end.
            std::atomic<bool> changed { false }, finish { false };

            std::thread restore ([&]
            {
                // The lock stays held until finish is set, and an audio block runs meanwhile. A
                // block that waited for mainLock would hang the test here.
                const juce::ScopedLock sl (rig.fx.mainLock);
                const AutoMod::Ptr own (rig.fx.getMod (index));
                takeOut (rig.fx, index);
                changed = true;

                while (! finish.load())
                    std::this_thread::yield();
            });

            ASSERT_TRUE (pumpUntil ([&] { return changed.load(); }));
            blockOnAudioThread (rig); // gives up the copies that hold it
            EXPECT_NE (rig.fx.getMod (index).get(), watch.get());

            // While these 600 ms pass, the restore thread still holds a reference. If the release
            // timer let go of its own now, the restore thread would hold the last one and delete
            // the modulator on the wrong thread.
            pump (600); // the release timer fires meanwhile
            finish = true;
            restore.join();

            // The restore thread has ended and its reference is gone, yet the modulator still
            // exists. Something else must hold it, and it goes only once messages are pumped
            // again.
            EXPECT_NE (watch.get(), nullptr); // the restore's own reference was not the last
            EXPECT_TRUE (pumpUntil ([&] { return watch.get() == nullptr; }));
            EXPECT_EQ (destroyedOn.load(), std::this_thread::get_id());
        }
    }
}

TEST (InternalPlugin, InputLevelIsTheBlockRmsOrTheHeldNoteGate)
{
    // The effect measures the RMS of what it is handed: the buffer the
    // modulators saw (after the input stage).
    struct LevelEffect : public frametest::TestEffect
    {
        LevelEffect() : frametest::TestEffect (true) {}

        void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            // Measured before the base class processes the buffer, so it is the level of the input
            // and not of the effect's output.
            rms = buffer.getRMSLevel (0, 0, buffer.getNumSamples());
            frametest::TestEffect::processEffect (buffer, midi);
        }

        float rms = -1.0f;
    } fx;

    // An output of 0 and no links: this modulator changes nothing and serves only to record the
    // input level it is given.
    juce::ReferenceCountedObjectPtr<FixedMod> mod (new FixedMod (0.0f));
    {
        const juce::ScopedLock sl (fx.getModulation().mods.getLock());
        fx.getModulation().mods.add (mod.get());
        fx.markModListChanged (InternalPlugin::mainModList);
    }

    fx.prepareToPlay (96000.0, 256);

    // A negative level only inverts the sine, so its RMS is still positive. For 0.5 it is about
    // 0.35, which also tells RMS apart from a peak reading.
    for (float level : { 0.5f, -0.25f, 0.8f })
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, level * (float) std::sin (0.05 * i));

        fx.processBlock (buffer, midi);
        EXPECT_GT (fx.rms, 0.0f);
        EXPECT_NEAR (mod->lastInputLevel, fx.rms, 1.0e-5f) << level;
    }

    // Without inputs the processor counts as an instrument: held notes gate the level.
    struct Instrument : public InternalPlugin
    {
        Instrument() : InternalPlugin (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        {
            isMaster = true;
            loadDefaultAtStart = false;
        }

        // Called here and not left to the base destructor, because by then virtual calls no longer
        // reach this class.
        ~Instrument() override { stopBackgroundLoading(); }

        void prepareEffect (double, int) override {}
        void processEffect (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        juce::Component* createMainComponent() override { return nullptr; }
    } instrument;

    juce::ReferenceCountedObjectPtr<FixedMod> gated (new FixedMod (0.0f));
    {
        const juce::ScopedLock sl (instrument.getModulation().mods.getLock());
        instrument.getModulation().mods.add (gated.get());
        instrument.markModListChanged (InternalPlugin::mainModList);
    }

    instrument.prepareToPlay (96000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;

    buffer.clear();
    // The audio buffer is silent, so the level can come only from the held note. It is a plain
    // gate: velocity 100 gives 1.0, not 100 / 127.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    instrument.processBlock (buffer, midi);
    EXPECT_EQ (gated->lastInputLevel, 1.0f);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    instrument.processBlock (buffer, midi);
    EXPECT_EQ (gated->lastInputLevel, 0.0f);
}

//==============================================================================
TEST (InternalPlugin, SessionHoldsTheModulatorRecords)
{
    Rig rig;
    // Uses the empty slot 0 instead of adding one, so the session holds a single main-list record,
    // mod0.
    auto lfo = rig.fx.findOrCreateMod (1, rig.tone);
    lfo->setLinkDepth (0, 0.75f);
    auto meta = rig.fx.addMetaMod();
    meta->addLink (rig.drive, -0.5f);

    juce::MemoryBlock blob;
    rig.fx.getStateInformation (blob);
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    const auto session = root.getChild (0);
    ASSERT_TRUE (session.isValid());

    EXPECT_EQ ((int) session["numOfMods"], 1);
    const auto mod0 = session.getChildWithName ("mod0");
    EXPECT_EQ ((int) mod0["modType"], 1);
    EXPECT_TRUE (mod0.getChildWithName ("Freq").isValid());
    const auto link = mod0.getChildWithName ("modLinks").getChild (0);
    EXPECT_TRUE (link.hasType ("link"));
    // Links are stored by the parameter's index in the processor and not by name: 1 is Tone, and
    // the macro knob's 0 is Drive.
    EXPECT_EQ ((int) link["paramIndex"], 1);
    EXPECT_DOUBLE_EQ ((double) link["scalar"], 0.75);

    EXPECT_EQ ((int) session["numOfMetaMods"], 1);
    const auto meta0 = session.getChildWithName ("metaMod0");
    EXPECT_EQ ((int) meta0["modType"], 5);
    const auto metaLink = meta0.getChildWithName ("modLinks").getChild (0);
    EXPECT_EQ ((int) metaLink["paramIndex"], 0);
    EXPECT_DOUBLE_EQ ((double) metaLink["scalar"], -0.5);

    EXPECT_EQ ((int) session["numOfMidiMods"], 0);
    EXPECT_FALSE (session.getChildWithName ("midiMod0").isValid());

    // The records read back into a fresh processor's lists.
    Rig other;
    // The kind has to be set first, since changing it puts a new modulator without links into the
    // slot. getMod is called again afterwards for the same reason: a pointer fetched earlier would
    // refer to the replaced one.
    other.fx.changeModType (0, (int) mod0["modType"]);
    other.fx.getMod (0)->loadState (mod0);
    other.fx.getMod (0)->readLinks (mod0, other.fx);
    auto restoredMeta = other.fx.addMetaMod();
    restoredMeta->loadState (meta0);
    restoredMeta->readLinks (meta0, other.fx);

    ASSERT_EQ (other.fx.getMod (0)->getNumLinks(), 1);
    // The stored index is looked up in the processor passed to readLinks, so the link points to
    // the new rig's Tone and not to the one that was saved.
    EXPECT_EQ (other.fx.getMod (0)->getLinks()[0].param.get(), other.tone);
    ASSERT_EQ (restoredMeta->getNumLinks(), 1);
    EXPECT_EQ (restoredMeta->getLinks()[0].param.get(), other.drive);
    EXPECT_FLOAT_EQ (restoredMeta->getLinks()[0].depth, -0.5f);
}

//==============================================================================
TEST (InternalPlugin, AudioRateStepDrivesPerSampleParameters)
{
    // The audio-rate kind's hooks, as a kind of the test's own: it writes
    // depth * 0.1 into every per-sample modulation buffer of its links.
    struct FakeAudioMod : public AutoMod
    {
        FakeAudioMod() { setModType (audioType); }

        // Clears the flag at the start of each block, so hasRunThisBlock tells whether
        // processAudio was called in this block and not in some earlier one.
        void beginAudioBlock() noexcept override { ran = false; ++begun; }

        void processAudio (juce::AudioBuffer<float>& buffer, double sampleRate, double tempo, ModState* state) noexcept override
        {
            ran = true;
            seenRate = sampleRate;
            seenTempo = tempo;
            seenState = state;

            forEachLink ([&] (const ModLink& link)
            {
                if (auto* p = link.param.get())
                {
                    auto* object = p->getValueObject();

                    // Writes only where per-sample modulation is switched on. The buffer is
                    // filled, not added to, so a second such modulator on the same parameter would
                    // overwrite this one.
                    if (object->perSampleModulation.load())
                        juce::FloatVectorOperations::fill (object->getModulationBuffer(), 0.1f * link.depth, buffer.getNumSamples());
                }
            });
        }

        bool hasRunThisBlock() const noexcept override { return ran; }
        void resetRunningOutput() noexcept override { ++resets; }

        bool ran = false;
        int begun = 0, resets = 0;
        double seenRate = 0.0, seenTempo = 0.0;
        ModState* seenState = nullptr;
    };

    Rig rig;
    FixedTransport host; // the host's tempo reaches the modulator
    host.info.setBpm (100.0);
    rig.fx.setPlayHead (&host);
    // Has to be on before the block runs; otherwise the modulator skips the parameter and the
    // value stays at its base.
    rig.drive->getValueObject()->setPerSampleModulation (true);

    juce::ReferenceCountedObjectPtr<FakeAudioMod> mod (new FakeAudioMod());
    {
        const juce::ScopedLock sl (rig.fx.getModulation().mods.getLock());
        rig.fx.getModulation().mods.add (mod.get());
        rig.fx.markModListChanged (InternalPlugin::mainModList);
    }

    mod->addLink (rig.drive, 2.0f);
    rig.block();

    auto* object = rig.drive->getValueObject();
    EXPECT_EQ (mod->begun, 1);
    EXPECT_EQ (mod->seenRate, 96000.0);
    EXPECT_EQ (mod->seenTempo, 100.0);
    EXPECT_EQ (mod->seenState, rig.fx.getModulation().modStates[1].get());
    EXPECT_EQ (mod->seenState->blockLength, 256);
    EXPECT_EQ (mod->resets, 0);
    // Base 0.2 plus 0.1 times depth 2 gives 0.4. The buffer is constant over the block, so sample
    // 100 stands for any other.
    EXPECT_NEAR (object->getModulatedValue (100), 0.4f, 1.0e-6f);
    EXPECT_EQ (object->modulationColour.get(), mod->getColour());

    // It takes no part in the per-block sums.
    EXPECT_EQ (rig.drive->getCurrentValue(), 0.2f);
    EXPECT_EQ (object->modulationSum.load(), 0.0f);

    // An idle (disabled) audio-rate modulator releases its parameters.
    mod->setEnabled (false);
    rig.block();
    // The disabled modulator did not run in this block, so its running output is reset once, and
    // the per-sample value falls back to exactly the base.
    EXPECT_EQ (mod->resets, 1);
    EXPECT_EQ (object->getModulatedValue (100), 0.2f);
    EXPECT_EQ (object->blockMax.load(), 0.0f);

    // Removed: its parameters' per-sample modulation is cleared at once.
    mod->setEnabled (true);
    rig.block();
    EXPECT_NEAR (object->getModulatedValue (100), 0.4f, 1.0e-6f);
    // No block runs between the removal and the check, so the clearing has to happen inside
    // removeMod itself and cannot wait for the audio thread.
    rig.fx.removeMod (1);
    EXPECT_EQ (object->getModulatedValue (100), 0.2f);
}
