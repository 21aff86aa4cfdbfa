/*
 * Checks the modulator base class from an empty slot to its saved record: defaults, creation by
 * kind, states, the display feed and links to parameters. Most tests drive a FixedMod from the
 * shared helpers, whose level is given in its constructor, so sums can be worked out by hand. In a
 * block, process fills the state's output, then applyModLinks adds the last output value times the
 * link's depth to the parameter's sum. That path does not clear the sum, so it grows until a test
 * resets it.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/IconIds.h"
#include "core/MidiParam.h"
#include "modulation/AutoMod.h"
#include "modulation/MetaMod.h"
#include "modulation/WaveGenMod.h"
#include "tests/modulation/ModTestHelpers.h"

#include <atomic>
#include <thread>

using namespace modtest;

namespace
{
using ModPtr = juce::ReferenceCountedObjectPtr<FixedMod>;

// A list pair with one state per modulator, registered as a processor would.
struct Pair
{
    // Syncs after each add, so that states[i] is registered with mods[i] before run uses one index
    // for both lists.
    void add (AutoMod* mod)
    {
        mods.add (mod);
        AutoMod::syncModStates (states, mods);
    }

    // Plays one block. The length is set first because process takes its sample count from the
    // state, and the links come last because they read the outputs just written.
    void run (int n)
    {
        for (int i = 0; i < mods.size(); ++i)
        {
            states[i]->blockLength = n;
            mods[i]->process (*states[i]);
        }

        AutoMod::applyModLinks (mods, states, n);
    }

    AutoMod::List mods;
    AutoMod::StateList states;
};

float sumOf (MidiParam* p)
{
    return p->getValueObject()->modulationSum.load();
}
} // namespace

//==============================================================================
TEST (AutoMod, NewModulatorIsAnEmptyBipolarSlot)
{
    AutoMod::Ptr mod (new AutoMod());

    EXPECT_EQ (mod->getModType(), 0);
    EXPECT_EQ (mod->getName(), "MOD");
    EXPECT_TRUE (mod->isEnabled());
    EXPECT_FALSE (mod->isPinned());
    EXPECT_EQ (mod->getNumLinks(), 0);
    EXPECT_EQ (mod->getCurrentState(), nullptr);

    EXPECT_EQ (mod->syncParam->getCurrentValue(), 0.0f);
    EXPECT_EQ (mod->rangeParam->getCurrentValue(), 1.0f);
    EXPECT_EQ (mod->loopModeParam->getCurrentValue(), 1.0f);
    EXPECT_TRUE (mod->isBipolar());
    EXPECT_FALSE (mod->isSynced());
    EXPECT_TRUE (mod->isLooping());
    EXPECT_EQ (mod->rangeParam->getDefaultValue(), 1.0f);

    for (auto* p : { mod->syncParam.get(), mod->rangeParam.get(), mod->loopModeParam.get() })
        EXPECT_TRUE (p->getValueObject()->integerOnly.load());

    EXPECT_EQ (mod->syncParam->getValueObject()->getColour(), juce::Colour (0xffffd700));
    EXPECT_EQ (mod->syncParam->getValueObject()->iconId, IconIds::sync);
    EXPECT_EQ (mod->rangeParam->getValueObject()->iconId, IconIds::unipolar);
    EXPECT_EQ (mod->rangeParam->getValueObject()->altIconId, IconIds::bipolar);

    // "Range" below one half is unipolar.
    mod->rangeParam->setNormalisedValue (0.0f, false);
    EXPECT_FALSE (mod->isBipolar());

    mod->name = "Wobble";
    EXPECT_EQ (mod->getName(), "Wobble");
}

TEST (AutoMod, CaptionsAndIconsByKind)
{
    struct Case { int type; const char* caption; int icon; };

    // Types 9 and -1 fall back to the empty slot's caption, but with icon -1 instead of 61. Type 7
    // returns index 0, so a check for a missing icon must look for -1, not 0.
    const Case cases[] = { { 0, "MOD", 61 }, { 1, "LFO", 87 }, { 2, "ENV", 93 }, { 3, "ADSR", 84 },
                           { 4, "SEQ", 92 }, { 5, "META", 1 }, { 6, "CURVE", 93 }, { 7, "MIDI", 0 },
                           { 8, "AUDIO", 59 }, { 9, "MOD", -1 }, { -1, "MOD", -1 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (AutoMod::getCaption (c.type), c.caption) << c.type;
        EXPECT_EQ (AutoMod::getIconIndex (c.type), c.icon) << c.type;
    }
}

TEST (AutoMod, FactoryCreatesTheKindsItKnows)
{
    EXPECT_EQ (AutoMod::create (0)->getModType(), 0);
    EXPECT_NE (dynamic_cast<WaveGenMod*> (AutoMod::create (1).get()), nullptr);
    EXPECT_NE (dynamic_cast<MetaMod*> (AutoMod::create (5).get()), nullptr);

    // Type 7 has a caption, yet the factory returns null for it, so callers must check the pointer
    // even for a type that has a name.
    for (int kind : { 7, 9, -1, 100 })
        EXPECT_EQ (AutoMod::create (kind), nullptr) << kind;
}

TEST (AutoMod, EachNewModulatorTurnsItsHueATenthFurther)
{
    // Declarators are initialised from left to right, so a, b and c take consecutive hues. The
    // starting hue can depend on modulators made earlier, so only differences are compared.
    AutoMod::Ptr a (new AutoMod()), b (new AutoMod()), c (new AutoMod());

    const auto turn = [] (juce::Colour x, juce::Colour y)
    {
        float d = y.getHue() - x.getHue();
        // Hue runs from 0 to 1 and wraps: from 0.95 to 0.05 the difference is -0.9, and adding 1
        // gives the true turn of 0.1.
        return d < 0.0f ? d + 1.0f : d;
    };

    EXPECT_NEAR (turn (a->getColour(), b->getColour()), 0.1f, 0.01f);
    EXPECT_NEAR (turn (b->getColour(), c->getColour()), 0.1f, 0.01f);
    EXPECT_NEAR (a->getColour().getSaturation(), 0.9f, 0.02f);
    EXPECT_NEAR (a->getColour().getBrightness(), 0.9f, 0.02f);
    EXPECT_EQ (a->getColour().getAlpha(), 255);
}

TEST (AutoMod, SetModTypeSendsAChangeOnlyWhenItDiffers)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    AutoMod::Ptr mod (new AutoMod());
    mod->addChangeListener (&counter);

    mod->setModType (0);
    // Change messages arrive through the message loop, so the count can only move while it is
    // pumped. Without this wait a wrongly sent change would go unnoticed.
    pump (20);
    EXPECT_EQ (counter.count, 0);

    mod->setModType (1);
    pump (20);
    EXPECT_EQ (counter.count, 1);
    mod->removeChangeListener (&counter);
}

//==============================================================================
TEST (AutoMod, StatesRegisterOnceAndTheCurrentStateFollowsTheDisplay)
{
    ModPtr mod (new FixedMod (0.25f));
    AutoMod::ModState::Ptr s1 (new AutoMod::ModState()), s2 (new AutoMod::ModState());

    mod->addState (s1);
    mod->addState (s1);
    mod->addState (s2);
    EXPECT_EQ (mod->getNumStates(), 2);

    s2->blockLength = 16;
    mod->process (*s2);
    EXPECT_EQ (mod->getCurrentState(), s2);
    // One value is queued per block, not per sample: 16 samples leave a single entry.
    EXPECT_EQ (mod->getDisplayQueue().getNumReady(), 1);

    float shown = 0.0f;
    mod->getDisplayQueue().pop (&shown, 1);
    EXPECT_EQ (shown, 0.25f);

    // A state removed from the modulator is no longer shown.
    mod->removeState (s2.get());
    EXPECT_EQ (mod->getNumStates(), 1);
    EXPECT_EQ (mod->getCurrentState(), nullptr);

    // A kind's own state stands in when no registered state is current.
    AutoMod::Ptr lfo (new WaveGenMod());
    EXPECT_NE (lfo->getCurrentState(), nullptr);
}

TEST (AutoMod, DisplayFeedDropsValuesWhenFullAndDrainsIntoTheRing)
{
    ModPtr mod (new FixedMod (1.0f));
    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    mod->addState (state);
    state->blockLength = 4;

    for (int i = 0; i < 150; ++i)
        mod->process (*state);

    // The 150 blocks offer one value each, and whatever does not fit is dropped. The queue counts
    // as full at one entry below its size.
    EXPECT_EQ (mod->getDisplayQueue().getNumReady(), AutoMod::displayQueueSize - 1);

    EXPECT_EQ (mod->readDisplayHistory(), AutoMod::displayHistorySize);
    // Index 0 here means the write position has come round to the start of the ring, not that
    // nothing was written, as the filled slot 69 shows.
    EXPECT_EQ (mod->getDisplayWriteIndex(), 0);
    EXPECT_EQ (mod->getDisplayHistory()[69], 1.0f);

    // Without a registered state nothing is pushed.
    ModPtr lonely (new FixedMod (1.0f));
    lonely->process (*state);
    EXPECT_EQ (lonely->getDisplayQueue().getNumReady(), 0);
}

TEST (AutoMod, SyncModStatesMatchesTheListAndRegistersNewStates)
{
    AutoMod::LockedList mods;
    AutoMod::LockedStateList states;

    for (int i = 0; i < 3; ++i)
        mods.add (new FixedMod());

    AutoMod::syncModStates (states, mods);
    ASSERT_EQ (states.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (mods[i]->hasState (states[i].get()));
        // Space for capacity samples is reserved up front, so an output can grow to any block
        // length within it without allocating during audio processing.
        EXPECT_GE ((int) states[i]->output.capacity(), AutoMod::ModState::capacity);
        EXPECT_GE ((int) states[i]->inputSamples.capacity(), AutoMod::ModState::capacity);
    }

    mods.remove (2);
    AutoMod::syncModStates (states, mods);
    EXPECT_EQ (states.size(), 2);
}

//==============================================================================
TEST (AutoMod, LinksCountOnTheValueObjectAndFindByValue)
{
    ParamOwner owner;
    auto* cutoff = owner.add ("Cutoff");
    MidiParam sharing ("Cutoff Proxy", cutoff);

    ModPtr mod (new FixedMod());
    // A null parameter gives -1 and adds nothing, since the next link still gets index 0. A second
    // link to the same parameter is kept as a separate entry.
    EXPECT_EQ (mod->addLink (nullptr, 1.0f), -1);
    EXPECT_EQ (mod->addLink (cutoff, 0.5f), 0);
    EXPECT_EQ (mod->addLink (cutoff, std::nanf ("")), 1);
    EXPECT_EQ (cutoff->getValueObject()->linkCount.load(), 2);
    EXPECT_EQ (mod->getLinks()[1].depth, 0.0f); // not a number: depth 0

    // sharing is another object on the same value. findLink compares values and returns the first
    // match, so it gives 0 although link 1 matches too.
    EXPECT_EQ (mod->findLink (&sharing), 0);

    EXPECT_TRUE (mod->setLinkDepth (1, -0.25f));
    EXPECT_FALSE (mod->setLinkDepth (2, 1.0f));
    EXPECT_EQ (mod->getLinks()[1].depth, -0.25f);

    // Removing link 0 moves the link with depth -0.25 down to index 0, so an index held from
    // before a removal may point at another link or at none.
    EXPECT_TRUE (mod->removeLink (0));
    EXPECT_FALSE (mod->removeLink (5));
    EXPECT_EQ (mod->getNumLinks(), 1);
    EXPECT_EQ (cutoff->getValueObject()->linkCount.load(), 1);

    mod->removeAllLinks();
    EXPECT_EQ (mod->getNumLinks(), 0);
    EXPECT_EQ (cutoff->getValueObject()->linkCount.load(), 0);
    EXPECT_FALSE (cutoff->getValueObject()->hasModulationSources());
}

TEST (AutoMod, ApplyModLinksAddsLastOutputTimesDepth)
{
    ParamOwner owner;
    auto* a = owner.add ("A");
    auto* b = owner.add ("B");

    Pair pair;
    ModPtr mod (new FixedMod (0.8f));
    mod->ramp = true; // 0.8 / n ... 0.8: only the last sample counts
    pair.add (mod.get());

    mod->addLink (a, 0.5f);
    mod->addLink (a, 0.25f);   // two links to one parameter add twice
    mod->addLink (b, -1.0f);

    pair.run (64);
    EXPECT_FLOAT_EQ (sumOf (a), 0.8f * 0.75f);
    EXPECT_FLOAT_EQ (sumOf (b), -0.8f);

    // A block of a different length again adds only its last value.
    pair.run (7);
    // The first block's 0.8 * 0.75 = 0.6 is still there, so the sum is now 1.2. It is not held to
    // a 0 to 1 range.
    EXPECT_FLOAT_EQ (sumOf (a), 2 * 0.8f * 0.75f);

    // Tint moved towards the modulator's colour.
    EXPECT_NE (a->modulationTint.get(), juce::Colour (0xffffff00));
}

TEST (AutoMod, ApplyModLinksSkipsWhatTakesNoPart)
{
    struct Case { const char* what; int kind; bool enabled; float depth; };

    // Each row changes one thing from a setup that would add 1.0: kind 1, enabled, depth 1. A
    // single failed skip therefore shows up under its own name.
    const Case cases[] = { { "depth 0", 1, true, 0.0f },
                           { "empty slot", 0, true, 1.0f },
                           { "audio-rate", 8, true, 1.0f },
                           { "disabled", 1, false, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ParamOwner owner;
        auto* p = owner.add ("P");
        const auto tint = p->modulationTint.get();

        Pair pair;
        ModPtr mod (new FixedMod (1.0f));
        mod->setModType (c.kind);
        mod->setEnabled (c.enabled);
        mod->addLink (p, c.depth);
        pair.add (mod.get());

        pair.run (32);
        EXPECT_EQ (sumOf (p), 0.0f);
        EXPECT_EQ (p->modulationTint.get(), tint);
    }
}

TEST (AutoMod, ApplyModLinksExtendsAShortOutputAndSkipsDeadLinks)
{
    ParamOwner owner;
    auto* p = owner.add ("P");
    auto gone = std::make_unique<MidiParam> ("Gone", juce::NormalisableRange<float> (0.0f, 1.0f));

    AutoMod::List mods;
    AutoMod::StateList states;
    ModPtr mod (new FixedMod (1.0f));
    mods.add (mod.get());
    AutoMod::syncModStates (states, mods);

    mod->addLink (gone.get(), 1.0f);
    mod->addLink (p, 1.0f);
    // Links do not keep their parameter alive, so the first entry is now dead. applyModLinks has
    // to step over it and go on to the link to p.
    gone.reset();

    // The state never ran: its output is empty and counts as 0.
    AutoMod::applyModLinks (mods, states, 16);
    // The output is extended from 0 to 16 samples, so there is a last sample to read: 0 * 1.0 adds
    // nothing.
    EXPECT_EQ ((int) states[0]->output.size(), 16);
    EXPECT_EQ (sumOf (p), 0.0f);
    EXPECT_EQ (mod->getNumLinks(), 2); // the dead link stays

    // A missing state skips the modulator.
    AutoMod::StateList none;
    AutoMod::applyModLinks (mods, none, 16);
    EXPECT_EQ (sumOf (p), 0.0f);
}

TEST (AutoMod, LinkChangesWhileTheAudioThreadReadsThem)
{
    ParamOwner owner;
    auto* p = owner.add ("P");
    Pair pair;
    ModPtr mod (new FixedMod (1.0f));
    pair.add (mod.get());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        while (! stop)
        {
            pair.run (64);
            p->getValueObject()->modulationSum = 0.0f;
            ++blocks;
        }
    });

    // Changes keep coming until the reader has run a good number of blocks.
    const auto end = juce::Time::getMillisecondCounter() + 5000;

    // At least 2000 edits are made. With a slow reader they go on until it has run 200 blocks or
    // five seconds have passed.
    for (int i = 0; i < 2000 || (blocks < 200 && juce::Time::getMillisecondCounter() < end); ++i)
    {
        // Each pass adds one link and takes it away again, by either removal call, so the list
        // swings between empty and one link under the reader.
        mod->addLink (p, 0.5f);
        mod->setLinkDepth (0, 0.25f);

        if (i % 3 == 0)
            mod->removeAllLinks();
        else
            mod->removeLink (0);
    }

    // stop must be set before join, or the loop never ends. After the join the counts can be read
    // with no reader running.
    stop = true;
    audio.join();

    EXPECT_GE (blocks.load(), 200);
    EXPECT_EQ (p->getValueObject()->linkCount.load(), juce::jmax (0, mod->getNumLinks()));
}

//==============================================================================
TEST (AutoMod, RecordWritesTypeAndLinksAndReadsThemBack)
{
    ParamOwner owner;
    auto* a = owner.add ("A");
    auto* b = owner.add ("B");
    auto* proxy = new MidiParam ("B Proxy", b); // shares B's value: saved as B's index
    owner.owned.add (proxy);
    // The proxy has index 2 in params, yet its link is saved as 1, the index of the first entry
    // with the same value.
    owner.params.add (proxy);
    MidiParam outside ("Outside", juce::NormalisableRange<float> (0.0f, 1.0f));

    ModPtr mod (new FixedMod());
    mod->addLink (a, 0.5f);
    mod->addLink (proxy, -0.75f);
    mod->addLink (&outside, 1.0f);

    juce::ValueTree record ("mod0");
    mod->writeRecord (record, owner);

    EXPECT_EQ ((int) record["modType"], 1);
    const auto links = record.getChildWithName ("modLinks");
    ASSERT_EQ (links.getNumChildren(), 3);
    EXPECT_TRUE (links.getChild (0).hasType ("link"));
    EXPECT_EQ ((int) links.getChild (0)["paramIndex"], 0);
    EXPECT_DOUBLE_EQ ((double) links.getChild (0)["scalar"], 0.5);
    EXPECT_EQ ((int) links.getChild (1)["paramIndex"], 1);
    // The link to outside still takes a child but carries no index, so readLinks passes over it: 2
    // links come back from 3 records.
    EXPECT_EQ (links.getChild (2).getNumProperties(), 0); // not in the array

    // Through XML text and back, into a fresh modulator.
    const auto restored = juce::ValueTree::fromXml (record.toXmlString());
    ModPtr other (new FixedMod());
    // loadState clears the links, so readLinks must come after it.
    other->loadState (restored);
    EXPECT_EQ (other->readLinks (restored, owner), 2);

    const auto read = other->getLinks();
    ASSERT_EQ (read.size(), 2);
    EXPECT_EQ (read[0].param.get(), a);
    EXPECT_EQ (read[0].depth, 0.5f);
    EXPECT_EQ (read[1].param.get(), b);
    EXPECT_EQ (read[1].depth, -0.75f);

    // loadState starts from no links; a second write keeps only the current ones.
    other->loadState (restored);
    EXPECT_EQ (other->getNumLinks(), 0);
    // With no links left, writeRecord removes the old modLinks child; if it stayed, the next load
    // would bring back deleted links.
    other->writeRecord (record, owner);
    EXPECT_FALSE (record.getChildWithName ("modLinks").isValid());
}

TEST (AutoMod, BadLinkRecordsAddNoLinks)
{
    ParamOwner owner;
    owner.add ("A");
    owner.add ("B");

    // The first four links have no usable index: missing, one past the two parameters, negative,
    // and text. Text needs its own check, because converting abc to a number gives 0, a valid
    // index. The fifth child has the wrong type. The last two name real parameters and are kept
    // with depth 0.
    const char* xml = R"(<mod0 modType="1"><modLinks>
        <link scalar="0.5"/>
        <link paramIndex="2" scalar="0.5"/>
        <link paramIndex="-1" scalar="0.5"/>
        <link paramIndex="abc" scalar="0.5"/>
        <other paramIndex="0" scalar="0.5"/>
        <link paramIndex="1" scalar="nonsense"/>
        <link paramIndex="0"/>
      </modLinks></mod0>)";

    const auto record = juce::ValueTree::fromXml (xml);
    ModPtr mod (new FixedMod());
    EXPECT_EQ (mod->readLinks (record, owner), 2);

    const auto links = mod->getLinks();
    EXPECT_EQ (links[0].param.get(), owner.params[1]);
    EXPECT_EQ (links[0].depth, 0.0f);
    EXPECT_EQ (links[1].param.get(), owner.params[0]);
    EXPECT_EQ (links[1].depth, 0.0f);

    ModPtr none (new FixedMod());
    EXPECT_EQ (none->readLinks (juce::ValueTree ("mod1"), owner), 0);
}
