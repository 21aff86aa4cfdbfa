/*
 * Checks that a processor's state and its per-machine settings survive saving, restoring, damage
 * and bad timing. Most tests save a processor to a binary block, sometimes rebuild or corrupt that
 * block as a tree, hand it to a second processor and compare the two. A restore continues in the
 * background after setStateInformation returns, so results are compared only after waitForRestore,
 * except where a test looks at the time in between. The Product tests cover real parameters,
 * modulators and sound, while the Rig adds a load that can be slowed and an output simple enough
 * to predict. The settings tests work on real files in the settings folder, delete them around
 * their runs, and need the shared settings object to die between runs.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "dsp/PixelgrindProcessor.h"
#include "modulation/MetaMod.h"
#include "tests/core/ParamTestHelpers.h"
#include "tests/core/RenderTestHelpers.h"
#include "tests/core/StateTestHelpers.h"

namespace
{
using rendertest::render;
using statetest::waitForRestore;

// Takes a value in the parameter's own units and converts it to the 0..1 position the setter
// expects: on a Rig parameter with its 0..10 range, 7 becomes 0.7.
void setPlain (MidiParam& p, float plain)
{
    p.setNormalisedValue (p.plainToHostNormalised (plain), false);
}

// The product, top-level (its modulators run), without the default preset.
struct Product : public PixelgrindProcessor
{
    explicit Product (bool topLevel = true)
    {
        isMaster = topLevel;
        loadDefaultAtStart = false;
    }

    // A running load calls virtual functions: it stops before this object
    // stops being a Product.
    ~Product() override { stopBackgroundLoading(); }
};

// A small top-level effect: "Drive", "Tone" and "Level" (0..10, at 5), an
// output that is the input `latency` samples late and halved, a load step
// that can be made slow, and a record of whether the effect ever saw a
// half-applied state (Drive and Tone are always restored together).
class Rig : public InternalPlugin
{
public:
    explicit Rig (bool topLevel = true, int effectLatency = 0)
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          latency (effectLatency)
    {
        isMaster = topLevel;
        loadDefaultAtStart = false;

        // The order matters: the accessors below read params[0] to params[2], and a hand-built
        // link in a test names "Level" by its index 2.
        for (auto* id : { "Drive", "Tone", "Level" })
        {
            auto* p = new MidiParam (id, juce::NormalisableRange<float> (0.0f, 10.0f));
            // Default and current value are both the middle of the range, 5.0. A restored state
            // without a record for a parameter must bring it back to this value.
            p->setDefaultValue (0.5f, true);
            p->setNormalisedValue (0.5f, false);
            params.add (p);
        }

        registerParameters();
    }

    // As with Product: a running load may be inside loadExtraState and use the atomics below, so
    // it has to end while they still exist.
    ~Rig() override { stopBackgroundLoading(); }

    const juce::String getName() const override { return "Session Rig"; }
    juce::Component* createMainComponent() override { return nullptr; }
    // Must equal the delay that processEffect really adds; the frame's dry signal is checked
    // against the input shifted by this number of samples.
    int getDryDelaySamples() const override { return latency; }

    void prepareEffect (double, int) override
    {
        // At least one sample, so that the buffer is valid at latency 0, where processEffect
        // doesn't touch it.
        ring.setSize (2, juce::jmax (1, latency));
        ring.clear();
        pos = 0;
    }

    // Records which parameter pair this call sees, then writes the delayed, halved input. It runs
    // on the thread that calls processBlock, while a restore may be changing the parameters from
    // elsewhere.
    void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++effectCalls;

        const float drive = params[0]->getCurrentValue(), tone = params[1]->getCurrentValue();
        const auto near = [] (float a, float b) { return std::abs (a - b) < 1.0e-3f; };

        // Each pair is accepted only as a whole. With pairA (2, 3) and pairB (7, 8), reading Drive
        // 7 with Tone 3 matches neither and sets the flag, which stays set.
        if (! ((near (drive, pairA[0]) && near (tone, pairA[1])) || (near (drive, pairB[0]) && near (tone, pairB[1]))))
            mixedState = true;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
            {
                const float in = buffer.getSample (c, i);
                // The slot is read before it is overwritten below, so it still holds the input
                // from one full turn of the ring ago: with latency 100, the sample from 100
                // samples earlier. Swapping the two steps would remove the delay.
                buffer.setSample (c, i, 0.5f * (latency > 0 ? ring.getSample (c, pos) : in));

                if (latency > 0)
                    ring.setSample (c, pos, in);
            }

            // Moves on after both channels, because they share one position.
            if (latency > 0)
                pos = (pos + 1) % latency;
        }
    }

    // Part of applying a state. The sleep stretches the restore so that a test can act in the
    // middle of it, and the counter, raised after the sleep, shows how many loads got through this
    // step.
    void loadExtraState (juce::ValueTree) override
    {
        if (extraLoadMs > 0)
            juce::Thread::sleep (extraLoadMs);

        ++extraLoads;
    }

    MidiParam& drive() { return *params[0]; }
    MidiParam& tone() { return *params[1]; }
    MidiParam& level() { return *params[2]; }

    int latency;
    juce::AudioBuffer<float> ring;
    int pos = 0;
    // Plain int: the test that uses it reads it on the same thread that calls processBlock, just
    // before and after the call.
    int effectCalls = 0;
    // Atomic because the test thread sets or reads them while a load may be running on another
    // thread.
    std::atomic<int> extraLoadMs { 0 }, extraLoads { 0 };
    std::atomic<bool> mixedState { false };
    // The two Drive/Tone pairs processEffect accepts. Both start at the constructor's 5.0; a test
    // that reads mixedState must first enter the values before and after its restore.
    float pairA[2] { 5.0f, 5.0f }, pairB[2] { 5.0f, 5.0f };
};

// Also called while a restore is running and from a second thread, so it must not assume that the
// processor is idle.
juce::MemoryBlock save (InternalPlugin& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// Saves, parses the block again and picks the child named after the processor's state type. The
// result is an invalid tree if there is no such child, and it is a snapshot: editing it doesn't
// reach the processor.
juce::ValueTree sessionOf (InternalPlugin& p)
{
    const auto blob = save (p);
    return juce::ValueTree::readFromData (blob.getData(), blob.getSize()).getChildWithName (p.getStateType());
}

// Gives a hand-built tree the binary form that setStateInformation takes, so tests can feed states
// that a current save would not produce.
juce::MemoryBlock toBlob (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}

// One "name = text" line per parameter, so a failed comparison shows which one differs. It
// compares the displayed text, so differences smaller than the display's precision go unnoticed.
std::string parameterTexts (juce::AudioProcessor& p)
{
    juce::String texts;

    for (auto* q : p.getParameters())
        texts << q->getName (64) << " = " << q->getText (q->getValue(), 64) << "\n";

    return texts.toStdString();
}

// Each parameter's record in a modulator record gets a random value in its
// current range; a sequencer gets random steps.
void randomiseSettings (AutoMod& mod, juce::Random& random)
{
    // The change goes through the modulator's own save and load, so it needs no knowledge of the
    // settings each kind has.
    juce::ValueTree record ("mod");
    mod.saveState (record);

    for (auto child : record)
    {
        // Children without a value and a range are not parameter records and stay as they are.
        if (! child.hasProperty ("value") || ! child.hasProperty ("UnQ_Prop_CurrentRange_min"))
            continue;

        // The record stores plain values, not 0..1 positions: in a range of 20 to 220 a random
        // 0.25 gives 20 + 0.25 * 200 = 70.
        const double lo = child["UnQ_Prop_CurrentRange_min"], hi = child["UnQ_Prop_CurrentRange_max"];
        child.setProperty ("value", lo + random.nextDouble() * (hi - lo), nullptr);
    }

    // The steps are one text of numbers separated by spaces. Their count is kept, but at least one
    // step is written even if the list was empty. Each lies between -1 and 1: a random 0.75 gives
    // 2 * 0.75 - 1 = 0.5.
    if (record.hasProperty ("autoData"))
    {
        const int n = juce::StringArray::fromTokens (record["autoData"].toString(), " ", "").size();
        juce::StringArray steps;

        for (int i = 0; i < juce::jmax (1, n); ++i)
            steps.add (juce::String (2.0f * random.nextFloat() - 1.0f, 4));

        record.setProperty ("autoData", steps.joinIntoString (" "), nullptr);
    }

    mod.loadState (record);
}

// Links the modulator to randomly drawn parameters, each with a depth between -1 and 1. The same
// parameter can be drawn more than once.
void addRandomLinks (AutoMod& mod, PixelgrindProcessor& p, juce::Random& random)
{
    // Not "Noise" or "Spread": noise and the spreader's phases are random
    // per instance, so audio could not be compared.
    const int targets[] = { 1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 };

    // Runs one to three times: nextInt (3) gives 0 to 2, and the decrement happens before the
    // test, so a start value of 2 runs the body for k = 1 and k = 0.
    for (int k = 1 + random.nextInt (3); --k >= 0;)
        mod.addLink (p.params[targets[random.nextInt ((int) std::size (targets))]], 2.0f * random.nextFloat() - 1.0f);
}

// Random values for every parameter (the noise off and "Spread" at most
// 100 %, see above; "Bits" within the range a load narrows it to), a
// modulator of every kind with random settings and links, and two macro
// knobs with links.
void randomise (PixelgrindProcessor& p, juce::int64 seed)
{
    // The seed fixes the whole sequence, so a test gets the same settings in each run and a
    // failure can be repeated. Adding or removing a draw changes all the values after it.
    juce::Random random (seed);

    for (auto* q : p.params)
        q->setNormalisedValue (random.nextFloat(), false);

    // These four come after the loop because they replace the random values it has just set.
    setPlain (*p.params[0], 1.0f);
    setPlain (*p.noiseParam, -100.0f);
    setPlain (*p.spreadParam, 100.0f * random.nextFloat());
    setPlain (*p.bitsParam, 2.0f + 22.0f * random.nextFloat());

    // Six kinds, added to the one modulator a new Product already has, which is why the tests
    // below expect seven records.
    for (int kind : { AutoMod::waveType, AutoMod::envFollowerType, AutoMod::adsrType, AutoMod::sequencerType,
                      AutoMod::curveType, AutoMod::audioType })
    {
        auto mod = p.addMod (kind);
        // A failed assertion leaves only this function, not the calling test, which then goes on
        // with a partly randomised processor.
        ASSERT_NE (mod, nullptr) << kind;
        randomiseSettings (*mod, random);
        addRandomLinks (*mod, p, random);
    }

    for (int k = 0; k < 2; ++k)
        addRandomLinks (*p.addMetaMod(), p, random);
}

// Joins the records prefix0 to prefix(count - 1) as XML, one per line. A missing record adds no
// line, so two sessions that both lack it compare equal; the record counts need a check of their
// own.
std::string recordsText (const juce::ValueTree& session, const juce::String& prefix, int count)
{
    juce::String text;

    for (int i = 0; i < count; ++i)
        if (auto xml = session.getChildWithName (prefix + juce::String (i)).createXml())
            text << xml->toString (juce::XmlElement::TextFormat().singleLine()) << "\n";

    return text.toStdString();
}
} // namespace

//==============================================================================
TEST (InternalPlugin, NewProcessorWritesOnlyItsSession)
{
    Product p;
    const auto blob = save (p);
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());

    ASSERT_TRUE (root.hasType ("state"));
    // No property on the root means that no preset name and no hexadecimal copy of the session
    // were written.
    EXPECT_EQ (root.getNumProperties(), 0);
    ASSERT_EQ (root.getNumChildren(), 1);

    const auto session = root.getChild (0);
    EXPECT_TRUE (session.hasType ("Pixelgrind"));
    EXPECT_EQ ((int) session["numOfMods"], 1); // the filter LFO
    EXPECT_EQ ((int) session["numOfMetaMods"], 0);
    EXPECT_EQ ((int) session["numOfMidiMods"], 0);
    EXPECT_TRUE (session.getChildWithName ("intPlugEnabled").isValid());
    EXPECT_TRUE (session.getChildWithName ("inNode").isValid());
    EXPECT_TRUE (session.getChildWithName ("filter").isValid());
    EXPECT_FALSE (session.hasProperty ("loaded_preset"));

    // No modulator: a count of 0 and no record.
    Rig rig;
    // A Rig starts with modulator slots (other tests use slot 0 without creating one), so they are
    // removed first.
    rig.setNumMods (0);
    const auto empty = sessionOf (rig);
    EXPECT_EQ ((int) empty["numOfMods"], 0);
    EXPECT_FALSE (empty.getChildWithName ("mod0").isValid());
}

TEST (InternalPlugin, RoundTripGivesTheSameParametersModulatorsAndAudio)
{
    // The links and settings differ per modulator, so records that come back swapped or shifted by
    // one would show in the text comparison.
    Product a;
    randomise (a, 99);

    const auto blob = save (a);
    EXPECT_EQ (save (a), blob); // two saves without a change are identical

    Product b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    // The call returns while the restore is still pending; comparing the two processors before the
    // wait would read values that are not yet restored.
    EXPECT_TRUE (b.isRestoringState());
    ASSERT_TRUE (waitForRestore (b));
    EXPECT_TRUE (b.getLastStateError().isEmpty());

    EXPECT_EQ (parameterTexts (b), parameterTexts (a));
    EXPECT_EQ (b.filterEffect.getTopology(), a.filterEffect.getTopology());
    EXPECT_FALSE (b.filterEffect.isRestoringState()); // the embedded effect's restore completed with the product's

    // The modulators and macro knobs with their settings and links.
    const auto sa = sessionOf (a), sb = sessionOf (b);
    // Checked before the texts, because recordsText passes over missing records: the filter LFO
    // plus six added modulators make seven.
    EXPECT_EQ ((int) sb["numOfMods"], 7);
    EXPECT_EQ ((int) sb["numOfMetaMods"], 2);
    EXPECT_EQ (recordsText (sb, "mod", 7), recordsText (sa, "mod", 7));
    EXPECT_EQ (recordsText (sb, "metaMod", 2), recordsText (sa, "metaMod", 2));
    ASSERT_EQ (b.getModulation().metaMods.size(), 2);
    EXPECT_EQ (b.getModulation().metaMods[0]->getNumLinks(), a.getModulation().metaMods[0]->getNumLinks());

    // A second round trip changes nothing more.
    const auto again = save (b);
    Product c;
    ASSERT_TRUE (statetest::restore (c, again));
    // Byte for byte: restoring a save and saving again must not drift, for example through
    // rounding of the stored values.
    EXPECT_EQ (save (c), again);

    // The same input gives the same output.
    const auto outA = render (a, 48000), outB = render (b, 48000);
    const auto difference = rendertest::compare (outA, outB);
    // Guards the next check: two silent outputs would also have no difference.
    EXPECT_GT (difference.level, 0.01f);
    EXPECT_LT (difference.largest, 1.0e-4f);
}

// The target starts with more knobs than the state holds, so the restore has to drop the surplus
// one with its link as well as fill the first two.
TEST (InternalPlugin, MacroKnobsKeepTheirLinksButNotTheirPosition)
{
    Rig a;
    auto knob = a.addMetaMod();
    knob->addLink (&a.tone(), -0.5f);
    knob->addLink (&a.level(), 1.0f);
    setPlain (*knob->metaParam, 60.0f);
    a.addMetaMod(); // a second knob without links

    Rig b;
    b.addMetaMod();
    b.addMetaMod();
    b.addMetaMod();
    b.getModulation().metaMods[2]->addLink (&b.drive(), 1.0f);

    ASSERT_TRUE (statetest::restore (b, save (a)));
    ASSERT_EQ (b.getModulation().metaMods.size(), 2);
    ASSERT_EQ (b.getModulation().metaMods[0]->getNumLinks(), 2);
    // Compares addresses with b's own parameters: a restored link has to point into the processor
    // that loaded it, not into the one that was saved.
    EXPECT_EQ (b.getModulation().metaMods[0]->getLinks()[0].param.get(), &b.tone());
    EXPECT_FLOAT_EQ (b.getModulation().metaMods[0]->getLinks()[0].depth, -0.5f);
    EXPECT_EQ (b.getModulation().metaMods[0]->getLinks()[1].param.get(), &b.level());
    EXPECT_EQ (b.getModulation().metaMods[1]->getNumLinks(), 0);
    // The list of stored knob states has to shrink together with the list of knobs.
    EXPECT_EQ (b.getModulation().metaModStates.size(), 2);

    auto* meta = dynamic_cast<MetaMod*> (b.getModulation().metaMods[0].get());
    ASSERT_NE (meta, nullptr);
    // The knob was saved at 60 and comes back at 0.
    EXPECT_NEAR (meta->metaParam->getCurrentValue(), 0.0f, 1.0e-4f);
}

TEST (InternalPlugin, OlderSessionFormsAreReadAndWrittenBackInTheCurrentForm)
{
    // The filter effect's session under its older name.
    juce::MemoryBlock blob;
    std::string expected;

    {
        SwayvaneProcessor f;
        f.setTopology (TopologyType::combResonator);
        setPlain (*f.params[2], 321.0f);
        blob = save (f);
        expected = parameterTexts (f);
    }

    auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    auto current = root.getChildWithName ("Swayvane");
    juce::ValueTree older ("Quillfen");
    // Only the type name changes; the properties and children are the ones the current code wrote,
    // so the name alone decides whether the session is found.
    older.copyPropertiesAndChildrenFrom (current, nullptr);
    root.removeChild (current, nullptr);
    root.appendChild (older, nullptr);

    SwayvaneProcessor g;
    ASSERT_TRUE (statetest::restore (g, toBlob (root)));
    EXPECT_EQ (parameterTexts (g), expected);
    EXPECT_EQ (g.getTopology(), TopologyType::combResonator);

    // Both temporary blocks live until the end of the statement, and their sizes agree because two
    // saves without a change between them are identical.
    const auto written = juce::ValueTree::readFromData (save (g).getData(), save (g).getSize());
    EXPECT_TRUE (written.getChildWithName ("Swayvane").isValid());
    EXPECT_FALSE (written.getChildWithName ("Quillfen").isValid());

    // The session as hexadecimal text in the root's "state".
    Product a;
    randomise (a, 7);
    const auto session = sessionOf (a);

    juce::ValueTree hexRoot ("state");
    hexRoot.setProperty ("name", "Old Preset", nullptr);
    const auto sessionBlob = toBlob (session);
    // Group size 0 writes the digits without spaces between the bytes.
    hexRoot.setProperty ("state", juce::String::toHexString (sessionBlob.getData(), (int) sessionBlob.getSize(), 0), nullptr);

    Product b;
    ASSERT_TRUE (statetest::restore (b, toBlob (hexRoot)));
    EXPECT_EQ (parameterTexts (b), parameterTexts (a));
    EXPECT_EQ (recordsText (sessionOf (b), "mod", 7), recordsText (session, "mod", 7));

    // Written back: the session as a child, the preset name kept, no hexadecimal copy.
    const auto back = juce::ValueTree::readFromData (save (b).getData(), save (b).getSize());
    EXPECT_TRUE (back.getChildWithName ("Pixelgrind").isValid());
    EXPECT_FALSE (back.hasProperty ("state"));
    EXPECT_EQ (back["name"].toString(), "Old Preset");
    EXPECT_EQ (back.getChildWithName ("Pixelgrind")["loaded_preset"].toString(), "Old Preset");
}

// Builds by hand a session that has neither a modulator count nor kinds, to pin down what a
// restore derives from what is there.
TEST (InternalPlugin, OlderModulatorRecordsAndDepthLists)
{
    Rig rig;
    const auto type = rig.getStateType();

    juce::ValueTree session (type);

    // No "numOfMods": four slots. Slot 1 holds an envelope record without a
    // kind (it has "Attack") and links, which are not read.
    juce::ValueTree mod1 ("mod1");
    juce::ValueTree attack ("Attack");
    attack.setProperty ("value", 123.0, nullptr);
    mod1.appendChild (attack, nullptr);
    juce::ValueTree links ("modLinks");
    juce::ValueTree link ("link");
    link.setProperty ("paramIndex", 2, nullptr);
    // If this link were read, modulator 1 would end up with a second link, to "Level", and the
    // count of one below would fail.
    link.setProperty ("scalar", 0.7, nullptr);
    links.appendChild (link, nullptr);
    mod1.appendChild (links, nullptr);
    session.appendChild (mod1, nullptr);

    // The older per-parameter depth list: 0 for modulator 0, 0.5 for 1.
    juce::ValueTree driveRecord ("Drive");
    driveRecord.setProperty ("value", 4.0, nullptr);
    // The position in the list is the modulator's index: the first number belongs to modulator 0
    // and the second to modulator 1. The 0 creates no link, the 0.5 one link of that depth.
    driveRecord.setProperty ("mod_scalars", "0 0.5", nullptr);
    session.appendChild (driveRecord, nullptr);

    juce::ValueTree root ("state");
    root.appendChild (session, nullptr);
    const auto blob = toBlob (root);

    // The second pass loads over the result of the first, so a restore that added the depth list's
    // link without clearing the old ones would give two.
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_TRUE (statetest::restore (rig, blob));
        ASSERT_EQ (rig.getNumMods(), 4);
        EXPECT_EQ (rig.getMod (0)->getModType(), AutoMod::emptyType);
        EXPECT_EQ (rig.getMod (1)->getModType(), AutoMod::adsrType);
        EXPECT_EQ (rig.getMod (2)->getModType(), AutoMod::emptyType);
        EXPECT_EQ (rig.getMod (0)->getNumLinks(), 0);

        // Only the depth list's link, once, however often it is loaded.
        ASSERT_EQ (rig.getMod (1)->getNumLinks(), 1) << "pass " << pass;
        EXPECT_EQ (rig.getMod (1)->getLinks()[0].param.get(), &rig.drive());
        EXPECT_FLOAT_EQ (rig.getMod (1)->getLinks()[0].depth, 0.5f);
        EXPECT_NEAR (rig.drive().getCurrentValue(), 4.0f, 1.0e-4f);
        EXPECT_NEAR (rig.tone().getCurrentValue(), 5.0f, 1.0e-4f); // no record: its default
    }
}

TEST (InternalPlugin, PinnedSlotKeepsItsKindAndLoadsOnlyItsOwnKind)
{
    Rig rig;
    rig.setNumMods (1);
    rig.changeModType (0, AutoMod::waveType);
    auto lfo = rig.getMod (0);
    // Pinning protects the slot's kind: a restore may change this modulator's settings but not
    // replace the object.
    lfo->setPinned (true);
    lfo->addLink (&rig.level(), 0.25f);

    juce::ValueTree adsrRecord ("mod0");
    adsrRecord.setProperty ("modType", AutoMod::adsrType, nullptr);

    // Uses another target and depth than the pinned modulator, so it is clear afterwards whose
    // links are in place.
    Rig source;
    source.setNumMods (1);
    source.changeModType (0, AutoMod::waveType);
    source.getMod (0)->addLink (&source.tone(), -1.0f);
    const auto waveSession = sessionOf (source);

    // A record of another kind: the pinned modulator keeps everything.
    auto session = waveSession.createCopy();
    // Works on a deep copy. ValueTree handles share their data, so removing the record from
    // waveSession itself would also take it from the same-kind state built below.
    session.removeChild (session.getChildWithName ("mod0"), nullptr);
    session.appendChild (adsrRecord, nullptr);
    juce::ValueTree root ("state");
    root.appendChild (session, nullptr);

    ASSERT_TRUE (statetest::restore (rig, toBlob (root)));
    // Compares the objects, not just their kinds: the slot must still hold the very modulator that
    // was there before.
    EXPECT_EQ (rig.getMod (0), lfo);
    ASSERT_EQ (lfo->getNumLinks(), 1);
    EXPECT_EQ (lfo->getLinks()[0].param.get(), &rig.level());

    // A record of its own kind: loaded, links and all.
    juce::ValueTree sameKind ("state");
    sameKind.appendChild (waveSession.createCopy(), nullptr);
    ASSERT_TRUE (statetest::restore (rig, toBlob (sameKind)));
    EXPECT_EQ (rig.getMod (0), lfo);
    ASSERT_EQ (lfo->getNumLinks(), 1);
    EXPECT_EQ (lfo->getLinks()[0].param.get(), &rig.tone());
    EXPECT_FLOAT_EQ (lfo->getLinks()[0].depth, -1.0f);
}

TEST (InternalPlugin, ModulatorCountsFromAStateAreBounded)
{
    struct Case
    {
        juce::var count;
        int slots;
    };

    // Counts that are negative, not a number or absent give the four slots of an older session;
    // huge ones stop at the bound. 1 << 40 has only zeros in its lower 32 bits, so cutting it down
    // to an int would give 0 slots instead of the maximum. A number stored as text counts as a
    // number.
    const Case cases[] = { { -5, 4 }, { "abc", 4 }, { juce::var(), 4 }, { 1.0e9, InternalPlugin::maxMods },
                           { (juce::int64) 1 << 40, InternalPlugin::maxMods }, { 2, 2 }, { "3", 3 }, { 0, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count.toString());
        Rig rig;
        juce::ValueTree session (rig.getStateType());

        if (! c.count.isVoid())
            session.setProperty ("numOfMods", c.count, nullptr);

        // The knob count is never left out: where the modulator count is missing, the knobs get
        // -1, a negative count.
        session.setProperty ("numOfMetaMods", c.count.isVoid() ? juce::var (-1) : c.count, nullptr);

        juce::ValueTree wave ("mod0");
        wave.setProperty ("modType", AutoMod::waveType, nullptr);
        session.appendChild (wave, nullptr);

        // A record far beyond any bound is ignored.
        juce::ValueTree far ("mod500");
        far.setProperty ("modType", AutoMod::waveType, nullptr);
        session.appendChild (far, nullptr);

        juce::ValueTree root ("state");
        root.appendChild (session, nullptr);
        ASSERT_TRUE (statetest::restore (rig, toBlob (root)));

        EXPECT_EQ (rig.getNumMods(), c.slots);
        EXPECT_EQ (rig.getModulation().modStates.size(), c.slots);

        if (c.slots > 0)
        {
            EXPECT_EQ (rig.getMod (0)->getModType(), AutoMod::waveType);
        }

        // Macro knobs: a bad count leaves them, a huge one stops at the bound.
        const int knobs = c.slots == 4 ? 0 : c.slots;
        EXPECT_EQ (rig.getModulation().metaMods.size(), knobs);
    }
}

TEST (InternalPlugin, DamagedStatesRestoreAFreshInstance)
{
    Product fresh;
    const auto defaults = parameterTexts (fresh);
    // The source lives only inside the lambda; the block is all that remains of it.
    const auto valid = [] { Product a; randomise (a, 3); return save (a); }();

    auto truncated = valid;
    truncated.setSize (valid.getSize() / 2);

    juce::ValueTree foreign ("state");
    foreign.appendChild (juce::ValueTree ("SomeOtherEffect"), nullptr);

    const juce::String garbage ("not a state at all");

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };

    const Case cases[] = { { "empty", {} },
                           { "garbage", juce::MemoryBlock (garbage.toRawUTF8(), garbage.getNumBytesAsUTF8()) },
                           { "truncated", truncated },
                           { "another effect's", toBlob (foreign) } };

    // One processor for all cases. Each case first loads a good state, so the defaults checked
    // afterwards come from the damaged restore and not from a processor that was still new.
    Product p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (statetest::restore (p, valid));
        // Without this, a good state that happened to equal the defaults would make the case prove
        // nothing.
        ASSERT_NE (parameterTexts (p), defaults);

        ASSERT_TRUE (statetest::restore (p, c.data));
        EXPECT_EQ (parameterTexts (p), defaults);
        EXPECT_EQ (p.getNumMods(), fresh.getNumMods());
        EXPECT_EQ (p.getModulation().metaMods.size(), 0);
        // The restore still completes and waitForRestore succeeds; the error text is what tells a
        // rejected state from an accepted one.
        EXPECT_TRUE (p.getLastStateError().isNotEmpty());
        EXPECT_TRUE (p.getPresetMeta().getNumProperties() == 0);
    }

    // A good state clears the report.
    ASSERT_TRUE (statetest::restore (p, valid));
    EXPECT_TRUE (p.getLastStateError().isEmpty());

    // Null data.
    p.setStateInformation (nullptr, 100);
    ASSERT_TRUE (waitForRestore (p));
    EXPECT_EQ (parameterTexts (p), defaults);
}

TEST (InternalPlugin, FuzzedStatesNeverCrash)
{
    Product source;
    randomise (source, 11);
    const auto valid = save (source);

    Product fresh;
    const auto defaults = parameterTexts (fresh);

    Product p;
    juce::Random random (77);

    // The three kinds of damage take turns on one processor, so each round starts from whatever
    // the round before left behind.
    for (int round = 0; round < 200; ++round)
    {
        juce::MemoryBlock data = valid;
        const int what = round % 3;

        if (what == 0)
        {
            // nextInt gives at most the size minus one, so at least one byte is missing; an empty
            // block is possible too.
            data.setSize ((size_t) random.nextInt ((int) valid.getSize()));
        }
        else if (what == 1)
        {
            // Overwrites one to eight bytes. The result may still be a readable state with other
            // values, so this kind is checked only for a restore that ends.
            for (int k = 1 + random.nextInt (8); --k >= 0;)
                data[(size_t) random.nextInt ((int) data.getSize())] = (char) random.nextInt (256);
        }
        else
        {
            // Zero to 299 random bytes with no relation to a real state.
            data.setSize ((size_t) random.nextInt (300));

            for (size_t i = 0; i < data.getSize(); ++i)
                data[i] = (char) random.nextInt (256);
        }

        p.setStateInformation (data.getData(), (int) data.getSize());
        ASSERT_TRUE (waitForRestore (p)) << "round " << round;

        // A cut-off blob is never taken for a state.
        if (what == 0)
        {
            EXPECT_EQ (parameterTexts (p), defaults) << "round " << round;
        }
    }
}

TEST (InternalPlugin, SaveDuringARestoreGivesTheStateBeingRestored)
{
    Rig a;
    setPlain (a.drive(), 7.0f);
    setPlain (a.tone(), 8.0f);
    a.changeModType (0, AutoMod::waveType);
    a.getMod (0)->addLink (&a.level(), 0.5f);
    const auto blobA = save (a);
    const auto textsA = parameterTexts (a);

    Rig b;
    setPlain (b.drive(), 2.0f);
    // Holds the restore open long enough for both saves below to fall inside it.
    b.extraLoadMs = 200; // a slow load

    b.setStateInformation (blobA.getData(), (int) blobA.getSize());
    ASSERT_TRUE (b.isRestoringState());
    ASSERT_TRUE (b.isLoadingInBackground());

    // Saves from this thread and another, while the load runs.
    const auto during = save (b);
    juce::MemoryBlock fromOtherThread;
    std::thread other ([&] { fromOtherThread = save (b); });
    // Joined at once, so the two saves run one after the other; the second shows that saving
    // during a load also works from a thread other than this one.
    other.join();

    EXPECT_TRUE (b.isRestoringState()); // the saves did not stop the load
    EXPECT_EQ (during, fromOtherThread);

    ASSERT_TRUE (waitForRestore (b));
    // One pass through the slow step: neither save started the load again.
    EXPECT_EQ (b.extraLoads.load(), 1);
    EXPECT_EQ (parameterTexts (b), textsA); // the restore completed
    EXPECT_EQ (b.getMod (0)->getModType(), AutoMod::waveType);

    // What was saved during the load is the restored state.
    Rig c;
    // Equal blocks alone would not show that they are complete, so the one saved during the load
    // is restored into a third Rig and compared with the source.
    ASSERT_TRUE (statetest::restore (c, during));
    EXPECT_EQ (parameterTexts (c), textsA);
    EXPECT_EQ (c.getMod (0)->getNumLinks(), 1);
}

TEST (InternalPlugin, NewerRestoreReplacesAnOlderOne)
{
    Rig a, b;
    setPlain (a.drive(), 1.0f);
    setPlain (b.drive(), 9.0f);
    a.changeModType (0, AutoMod::adsrType);
    b.changeModType (0, AutoMod::sequencerType);
    const auto blobA = save (a), blobB = save (b);

    Rig rig;
    // The slow step lasts 100 ms and the second state arrives after about 20 ms, so the first one
    // is still being loaded.
    rig.extraLoadMs = 100;

    rig.setStateInformation (blobA.getData(), (int) blobA.getSize());
    juce::Thread::sleep (20); // the first one is being applied
    rig.setStateInformation (blobB.getData(), (int) blobB.getSize());
    // Right after the second call a save already has to give the newer state, although neither
    // restore has finished.
    EXPECT_EQ (save (rig), save (b));

    ASSERT_TRUE (waitForRestore (rig));
    EXPECT_NEAR (rig.drive().getCurrentValue(), 9.0f, 1.0e-4f);
    EXPECT_EQ (rig.getMod (0)->getModType(), AutoMod::sequencerType);
    EXPECT_EQ (save (rig), save (b));
}

TEST (InternalPlugin, RestoreUnderRunningAudioOutputsTheDrySignalWithoutAJump)
{
    // A latency other than 0 makes the delay of the dry signal visible: an undelayed dry path
    // would differ from the expected output and jump at the switch.
    constexpr int latency = 100, blockSize = 256;
    constexpr double rate = 96000.0; // no oversampling: host samples are working samples

    Rig source (true, latency);
    setPlain (source.drive(), 7.0f);
    setPlain (source.tone(), 8.0f);
    source.changeModType (0, AutoMod::waveType);
    source.getMod (0)->addLink (&source.level(), 0.5f);
    const auto blob = save (source);

    Rig rig (true, latency);
    setPlain (rig.drive(), 2.0f);
    setPlain (rig.tone(), 3.0f);
    // The pair before the restore and the pair after it, the same values as in the source above. A
    // block that sees 7 with 3, or 2 with 8, sets mixedState.
    rig.pairA[0] = 2.0f;
    rig.pairA[1] = 3.0f;
    rig.pairB[0] = 7.0f;
    rig.pairB[1] = 8.0f;
    // Keeps the state in the middle of being applied for many blocks, so that enough dry ones are
    // there to measure.
    rig.extraLoadMs = 60;
    rig.prepareToPlay (rate, blockSize);

    struct Block
    {
        bool restoreIssued, effectRan;
    };

    // Filled by the audio thread alone and read here only after the join, so they need no lock.
    std::vector<float> input, output;
    std::vector<Block> blocks;
    std::atomic<bool> stop { false }, restoreIssued { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int n = 0; ! stop; ++n)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // Never near zero, so any switch between wet (half) and dry shows.
                const float x = 0.3f + 0.2f * std::sin (2.0f * juce::MathConstants<float>::pi * 200.0f
                                                        * (float) (n * blockSize + i) / (float) rate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
                input.push_back (x);
            }

            const bool issued = restoreIssued.load();
            const int calls = rig.effectCalls;
            midi.clear();
            rig.processBlock (buffer, midi);
            // Compares for a change rather than for one more call, since the frame may split a
            // block and call the effect several times.
            blocks.push_back ({ issued, rig.effectCalls != calls });
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);

            // Lets the other threads run. A block stands for about 2.7 ms of sound (256 / 96000
            // s), so the loop need not keep real time.
            juce::Thread::sleep (1);
        }
    });

    juce::Thread::sleep (300); // the gain stages and the first fade settle
    rig.setStateInformation (blob.getData(), (int) blob.getSize());
    restoreIssued = true;
    // Stored and asserted only after the join: an assertion that returned from here would destroy
    // a running std::thread, which ends the whole program.
    const bool restored = waitForRestore (rig);
    juce::Thread::sleep (200);
    stop = true;
    audio.join();

    ASSERT_TRUE (restored);
    EXPECT_FALSE (rig.mixedState.load()); // the effect never saw a half-applied state
    EXPECT_NEAR (rig.drive().getCurrentValue(), 7.0f, 1.0e-3f);

    int dryBlocks = 0, effectBlocksAfter = 0;
    float dryError = 0.0f;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        if (! blocks[b].restoreIssued)
        {
            EXPECT_TRUE (blocks[b].effectRan) << "block " << b;
            continue;
        }

        if (blocks[b].effectRan)
        {
            // Counts only once a dry block has been seen, so blocks in which the effect still ran
            // during the fade-out don't pass for its return.
            effectBlocksAfter += dryBlocks > 0 ? 1 : 0;
            continue;
        }

        // While the state is applied: the dry signal, as late as the effect's.
        ++dryBlocks;

        // Block b starts at sample b * 256. The dry output is the full, not halved, input from 100
        // samples earlier; i - latency stays in range because dry blocks come long after the first
        // block.
        for (size_t i = b * blockSize; i < (b + 1) * blockSize; ++i)
            dryError = juce::jmax (dryError, std::abs (output[i] - input[i - latency]));
    }

    EXPECT_GT (dryBlocks, 5);
    EXPECT_GT (effectBlocksAfter, 5);
    EXPECT_LT (dryError, 1.0e-5f);

    // No jump beyond the input's own slope and what the 50 ms fade allows
    // between the halved wet and the dry signal.
    const float slope = 0.2f * 2.0f * juce::MathConstants<float>::pi * 200.0f / (float) rate;
    // The input reaches 0.5 at most, so wet and dry differ by at most 0.25, and the fade is
    // allowed 0.0025 of that per sample: 0.000625. With the sine's slope of about 0.0026 the limit
    // is near 0.0033, while a hard switch would jump by at least 0.05.
    const float fadeStep = 0.0025f * 0.25f;
    float jump = 0.0f;

    // Starts at sample 19200, past the start-up, and crosses block borders, where a switch between
    // the two signals would show.
    for (size_t i = (size_t) (0.2 * rate); i < output.size(); ++i)
        jump = juce::jmax (jump, std::abs (output[i] - output[i - 1]));

    EXPECT_LT (jump, slope + fadeStep + 1.0e-4f);
}

TEST (InternalPlugin, RestoreWhileNoAudioIsProcessedDoesNotWaitLong)
{
    Rig source;
    setPlain (source.drive(), 9.0f);
    const auto blob = save (source);

    // Prepared and faded in, then the host stops calling the processor: the
    // fade never moves again.
    Rig rig;
    rig.prepareToPlay (96000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // 20 blocks of 512 samples are about 107 ms at 96 kHz, enough for the 50 ms fade to open
    // fully.
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        rig.processBlock (buffer, midi);
    }

    // Confirms that the output is open. Were it still faded out, the restore would have nothing to
    // wait for and the test would show nothing.
    ASSERT_GT (rig.getOutputFadeDecibels(), -1.0f);

    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (statetest::restore (rig, blob));
    // Unsigned subtraction, so the result is right even if the millisecond counter wraps round
    // between the two readings.
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    EXPECT_LT (elapsed, 500u);
    EXPECT_NEAR (rig.drive().getCurrentValue(), 9.0f, 1.0e-4f);
}

TEST (InternalPlugin, ProcessorDestroyedDuringARestore)
{
    Product source;
    randomise (source, 5);
    const auto blob = save (source);

    // The pause grows from 0 to 9 ms, so the destructor meets the load at a different stage in
    // each round. There is nothing to compare; the test passes if no round crashes or hangs.
    for (int round = 0; round < 10; ++round)
    {
        Product p;
        p.prepareToPlay (48000.0, 512);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::Thread::sleep (round);
    }

    Rig rig;
    rig.extraLoadMs = 100;
    // The Rig goes out of scope directly after this call, with a Product's state just handed to
    // it.
    rig.setStateInformation (blob.getData(), (int) blob.getSize());
}

//==============================================================================
namespace
{
// Has to match the Rig's getName(), which gives the file its name.
const juce::File rigSettingsFile = settingsFolder.getChildFile ("Session Rig.settings");

// One "run" of a program: a top-level processor whose settings load, then
// whatever the run does, then the end of the process's shared object.
template <typename Fn>
void runWithSettings (Fn&& fn)
{
    // A weak pointer observes the shared object without keeping it alive; an owning one would make
    // the check at the end fail.
    std::weak_ptr<MySharedData> shared;

    {
        // Created as an embedded processor and made top-level afterwards, since that call is what
        // posts the settings load.
        Rig rig (false);
        shared = rig.sharedData;
        rig.setAsMasterProcessor (true);
        // The load arrives through the message loop, so the loop has to be pumped. The plugin name
        // in the tree shows that the settings are in.
        ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.getSettingsTree()["pluginName"].toString() == "Session Rig"
                                                        && ! rig.isLoadingInBackground(); }, 3000));
        fn (rig);
    }

    // Outside the block, so the Rig is gone. If another owner kept the shared object alive, the
    // next run would see the settings in memory and prove nothing about the file.
    ASSERT_TRUE (shared.expired()); // the next run starts from the files
}
} // namespace

TEST (InternalPlugin, PluginSettingsPersistAcrossRuns)
{
    // Recursive because the path may be a folder, as it is made to be just below.
    rigSettingsFile.deleteRecursively();

    // A folder in the file's place is replaced.
    ASSERT_TRUE (rigSettingsFile.createDirectory());

    runWithSettings ([] (Rig& rig)
    {
        // Eleven names for ten slots: index 10 is one past the end and has to be dropped without
        // disturbing the others.
        for (int i = 0; i < 11; ++i)
            rig.setQuickPresetName (i, i == 3 ? "Warm Pad" : (i == 10 ? "Eleventh" : ""));

        rig.armToRec = true;
        rig.liveParam.setNormalisedValue (1.0f, true);
        rig.tone().addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 64), ""));
    });

    ASSERT_TRUE (rigSettingsFile.existsAsFile());

    // The lambda closes the file before the next run writes to it.
    const auto stored = [] { juce::FileInputStream in (rigSettingsFile); return juce::ValueTree::readFromStream (in); }();
    EXPECT_EQ (stored["favorite3"].toString(), "Warm Pad");
    EXPECT_EQ (stored["favorite0"].toString(), "");
    EXPECT_FALSE (stored.hasProperty ("favorite10")); // ten slots only
    EXPECT_TRUE ((bool) stored["armToRec"]);

    runWithSettings ([] (Rig& rig)
    {
        EXPECT_EQ (rig.getQuickPresetName (3), "Warm Pad");
        EXPECT_EQ (rig.getQuickPresetName (2), "");
        EXPECT_EQ (rig.getQuickPresetName (10), "");
        EXPECT_TRUE (rig.armToRec);
        EXPECT_EQ (rig.liveParam.getCurrentValue(), 1.0f);
        // Follows from the live mode restored above: the key mode is 2 with live mode on, and the
        // last run finds 1 with it off.
        EXPECT_EQ (rig.enabledParam.getKeyMode(), 2);

        const auto mappings = rig.tone().getMappings();
        ASSERT_EQ (mappings.size(), 1);
        // Matches with value 10 although the mapping was made from a message with 64: channel and
        // controller number decide, not the value.
        EXPECT_TRUE (mappings[0].matches (juce::MidiMessage::controllerEvent (1, 7, 10)));
        EXPECT_TRUE (rig.drive().getMappings().isEmpty());

        // Live mode off again for the next run.
        rig.liveParam.setNormalisedValue (0.0f, true);
    });

    runWithSettings ([] (Rig& rig)
    {
        EXPECT_EQ (rig.liveParam.getCurrentValue(), 0.0f);
        EXPECT_EQ (rig.enabledParam.getKeyMode(), 1);
    });

    rigSettingsFile.deleteFile();
}

TEST (InternalPlugin, SettingsFileWithOneSlotFillsOnlyThatSlot)
{
    juce::ValueTree settings ("Session Rig");
    settings.setProperty ("favorite3", "Only Three", nullptr);
    // Written without a processor, so the file holds one slot and nothing else, not even a plugin
    // name.
    MySharedData::saveSettings ("Session Rig", settings);

    runWithSettings ([] (Rig& rig)
    {
        EXPECT_EQ (rig.getQuickPresetName (3), "Only Three");

        for (int i : { 0, 1, 2, 4, 9 })
            EXPECT_EQ (rig.getQuickPresetName (i), "") << i;

        EXPECT_FALSE (rig.armToRec);
        EXPECT_EQ (rig.liveParam.getCurrentValue(), 0.0f);
    });

    rigSettingsFile.deleteFile();
}

TEST (InternalPlugin, ProcessorDestroyedBeforeItsSettingsLoadedWritesNoFile)
{
    rigSettingsFile.deleteFile();

    {
        Rig rig (false);
        // The message loop isn't pumped inside this block, so the posted load is still waiting
        // when the Rig is destroyed.
        rig.setAsMasterProcessor (true); // the load is posted, and never runs
        rig.setQuickPresetName (1, "Lost");
    }

    // Now the posted load gets its turn, after its processor is gone; it must neither touch the
    // processor nor write a file.
    paramtest::pump (50);
    EXPECT_FALSE (rigSettingsFile.exists());
}

TEST (InternalPlugin, SettingsLoadFollowsARestoreOfTheTopLevelProcessor)
{
    rigSettingsFile.deleteFile();
    Rig source;
    setPlain (source.drive(), 6.0f);
    const auto blob = save (source);

    Rig rig (false);
    rig.setAsMasterProcessor (true);
    // Nothing has pumped the message loop yet, so the restore begins first and the settings load
    // comes in during it or after it.
    rig.setStateInformation (blob.getData(), (int) blob.getSize()); // before the posted settings load

    ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.getSettingsTree()["pluginName"].toString() == "Session Rig"
                                                    && ! rig.isLoadingInBackground() && ! rig.isRestoringState(); }, 3000));
    EXPECT_NEAR (rig.drive().getCurrentValue(), 6.0f, 1.0e-4f); // the settings load did not cut the restore short
}

TEST (InternalPlugin, DamagedSettingsFileLeavesTheDefaults)
{
    // A good file cut short, then garbage.
    juce::ValueTree settings ("Session Rig");
    settings.setProperty ("favorite3", "Cut Off", nullptr);
    settings.setProperty ("armToRec", true, nullptr);
    juce::MemoryBlock whole;
    {
        // The inner scope ends the stream, which trims the block to the bytes written. Otherwise
        // taking 3 bytes off the size might remove only spare room and leave the data whole.
        juce::MemoryOutputStream out (whole, false);
        settings.writeToStream (out);
    }

    // The length of 14 is six escaped bytes plus the eight characters of " garbage", without the
    // closing zero.
    const juce::MemoryBlock damaged[] = { juce::MemoryBlock (whole.getData(), whole.getSize() - 3),
                                          juce::MemoryBlock ("\x01\x04\xff\xff\xff\x7f garbage", 14) };

    for (const auto& data : damaged)
    {
        rigSettingsFile.deleteFile();
        // replaceWithData needs the folder, which may not exist if this test is the first to use
        // it.
        ASSERT_TRUE (rigSettingsFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (rigSettingsFile.replaceWithData (data.getData(), data.getSize()));

        runWithSettings ([] (Rig& rig)
        {
            EXPECT_EQ (rig.getQuickPresetName (3), "");
            EXPECT_FALSE (rig.armToRec);
        });

        // Written again whole at the end of the run.
        juce::FileInputStream in (rigSettingsFile);
        // A readable plugin name shows that the damaged file was replaced at the end of the run,
        // not kept or added to.
        EXPECT_EQ (juce::ValueTree::readFromStream (in)["pluginName"].toString(), "Session Rig");
    }

    rigSettingsFile.deleteFile();
}

TEST (InternalPlugin, ProductsFilterSwitchTravelsWithTheProjectNotTheMachineSettings)
{
    const auto pixelgrindSettings = settingsFolder.getChildFile ("Pixelgrind.settings");
    pixelgrindSettings.deleteFile();

    const auto filterSwitch = [] (PixelgrindProcessor& p) -> MidiParam&
    {
        // Found by name, so the test doesn't depend on the parameter's position; the fallback
        // after the loop only gives the lambda something to return.
        for (auto* q : p.params)
            if (q != nullptr && q->getName() == "Filter Enabled")
                return *q;

        return *p.params[7];
    };

    // A project saved with the filter switched off.
    const auto blob = [&]
    {
        Product source;
        setPlain (filterSwitch (source), 0.0f);
        return save (source);
    }();

    // On this machine, the last instance closed had it on.
    {
        // The same steps as runWithSettings, for a Product: load the settings, change the switch,
        // close, and make sure that nothing stays in memory.
        std::weak_ptr<MySharedData> shared;
        {
            Product last (false);
            shared = last.sharedData;
            last.setAsMasterProcessor (true);
            ASSERT_TRUE (paramtest::pumpUntil ([&] { return last.getSettingsTree()["pluginName"].toString() == "Pixelgrind"
                                                            && ! last.isLoadingInBackground(); }, 3000));
            // The opposite of the project's value, so the last check can tell which of the two
            // sources won.
            setPlain (filterSwitch (last), 1.0f);
        }
        ASSERT_TRUE (shared.expired());
    }

    // A host opens the project: the restore comes before the settings load.
    Product opened (false);
    opened.setAsMasterProcessor (true);
    opened.setStateInformation (blob.getData(), (int) blob.getSize());
    // Waits for the settings load and the restore together; stopping after one of them could miss
    // the other overwriting the switch.
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return opened.getSettingsTree()["pluginName"].toString() == "Pixelgrind"
                                                    && ! opened.isLoadingInBackground() && ! opened.isRestoringState(); }, 3000));

    EXPECT_EQ (filterSwitch (opened).getCurrentValue(), 0.0f);
    // The embedded filter has its own enabled parameter, which has to follow the product's switch.
    EXPECT_EQ (opened.filterEffect.enabledParam.getCurrentValue(), 0.0f);
    pixelgrindSettings.deleteFile();
}
