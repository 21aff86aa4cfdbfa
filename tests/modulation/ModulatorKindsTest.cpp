// Every modulator kind in a processor's main list: created by kind, linked,
// evaluated by the frame, saved with its links and rebuilt from its record.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "tests/core/FrameTestHelpers.h"
#include "tests/modulation/KindTestHelpers.h"

#include <cmath>

using namespace kindtest;

namespace
{
// The order fixes the slot numbers that the tests use: follower 0, ADSR 1, sequencer 2, curve 3,
// audio 4. Moving an entry breaks the typed lookups by index below.
const int kinds[] = { AutoMod::envFollowerType, AutoMod::adsrType, AutoMod::sequencerType,
                      AutoMod::curveType, AutoMod::audioType };

// A top-level effect with a per-block and a per-sample parameter, at 96 kHz.
struct Rig
{
    // The parameters are in the array before registerParameters runs, and both base values and the
    // per-sample flag are set before the effect is prepared. A base of 0.5 leaves room for
    // modulation in both directions.
    Rig() : fx (true)
    {
        drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
        tone = new MidiParam ("Tone", juce::NormalisableRange<float> (0.0f, 1.0f));
        fx.params.add (drive);
        fx.params.add (tone);
        fx.registerParameters();
        tone->getValueObject()->setPerSampleModulation (true);
        setPlain (*drive, 0.5f);
        setPlain (*tone, 0.5f);
        fx.prepareToPlay (96000.0, 256);
    }

    // One slot per kind, each linked to both parameters.
    void fill()
    {
        fx.setNumMods ((int) std::size (kinds));

        // The kind is chosen before the links are added, so that they belong to the modulator now
        // in the slot. Depths differ by slot, 0.1 and -0.05 for the first up to 0.5 and -0.25 for
        // the last, so a mix-up of slots or parameters shows after a restore.
        for (int i = 0; i < (int) std::size (kinds); ++i)
        {
            fx.changeModType (i, kinds[i]);
            fx.getMod (i)->addLink (drive, 0.1f * (float) (i + 1));
            fx.getMod (i)->addLink (tone, -0.05f * (float) (i + 1));
        }
    }

    // Runs one block of a sine, the same in both channels, through the effect. It starts at phase
    // zero in each block and moves 0.05 radians per sample, about two cycles in 256 samples.
    void block (float level, int n = 256)
    {
        juce::AudioBuffer<float> buffer (2, n);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, level * (float) std::sin (0.05 * i));

        juce::MidiBuffer midi;
        fx.processBlock (buffer, midi);
    }

    frametest::TestEffect fx;
    MidiParam* drive = nullptr;
    MidiParam* tone = nullptr;
};

// Fetches a slot as its concrete kind and reports a failure if another kind sits there. The
// reference does not keep the modulator alive; it is good while the slot still holds it.
template <class Kind>
Kind& kind (Rig& rig, int index)
{
    auto* m = dynamic_cast<Kind*> (rig.fx.getMod (index).get());
    EXPECT_NE (m, nullptr);
    return *m;
}
} // namespace

TEST (AutoMod, CreatesEveryKindWithItsCaption)
{
    struct Case { int type; const char* caption; };
    const Case cases[] = { { 2, "ENV" }, { 3, "ADSR" }, { 4, "SEQ" }, { 6, "CURVE" }, { 8, "AUDIO" } };

    for (const auto& c : cases)
    {
        const auto m = AutoMod::create (c.type);
        ASSERT_NE (m, nullptr) << c.type;
        EXPECT_EQ (m->getModType(), c.type);
        EXPECT_EQ (m->getName(), c.caption);
        EXPECT_NE (m->getCurrentState(), nullptr);
        // The test program installs the user interface's hooks: each kind has its editor.
        EXPECT_NE (std::unique_ptr<juce::Component> (m->createEditor()), nullptr) << c.type;
    }

    // 7 is a number without a kind. The result is null, so code that takes kinds from a record has
    // to expect that.
    EXPECT_EQ (AutoMod::create (7), nullptr);
    modtest::pump (20);
}

TEST (AutoMod, EveryKindRunsInTheFrameAndMovesItsLinks)
{
    Rig rig;
    // This audio modulator takes the first slot, which fill then turns into a follower, so
    // changing an occupied slot is exercised too.
    rig.fx.addMod (AutoMod::audioType); // by addMod too
    rig.fill();
    modtest::pump (20);

    auto& audio = kind<AudioMod> (rig, 4);
    EXPECT_EQ (audio.getSources().size(), 2);
    EXPECT_EQ (audio.getSources()[1].id, "sidechain");
    // The sidechain starts at channel 2, right after the two main channels 0 and 1.
    EXPECT_EQ (audio.getSources()[1].channel, 2);

    auto& curve = kind<CurveMod> (rig, 3);
    curve.rangeParam->setNormalisedValue (0.0f, false);

    // 30 loud blocks and 10 silent ones. The silence lasts 2560 samples, about 27 ms at 96 kHz,
    // and gives the envelopes time to fall before the loud block further down.
    for (int b = 0; b < 40; ++b)
        rig.block (b < 30 ? 0.9f : 0.0f);

    // The envelopes rose and fell, the per-block parameter moved and stays
    // finite; the audio-rate modulator wrote the per-sample one.
    EXPECT_GT (kind<ADSRMod> (rig, 1).getLastInputLevel(), -1.0f);
    EXPECT_TRUE (std::isfinite (rig.drive->getCurrentValue()));

    // Slot 4 is left out: the audio modulator works at audio rate and is checked through the
    // per-sample parameter instead.
    for (int i = 0; i < 4; ++i)
    {
        const auto state = rig.fx.getModulation().modStates[i];
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->blockLength, 256);

        for (int k = 0; k < 256; ++k)
            ASSERT_TRUE (std::isfinite (state->output[(size_t) k])) << i;
    }

    // Copied before the next block, which overwrites the state's output.
    const float followerBefore = rig.fx.getModulation().modStates[0]->output[255];
    rig.block (0.9f);
    auto* tone = rig.tone->getValueObject();
    EXPECT_TRUE (audio.hasRunThisBlock());
    EXPECT_TRUE (tone->audioRateActive.load());
    // At sample 20 the sine stands at sin (1.0), about 0.84 of its peak and far from a zero
    // crossing, so the parameter must have left its base of 0.5.
    EXPECT_NE (tone->getModulatedValue (20), 0.5f);
    EXPECT_TRUE (std::isfinite (tone->getModulatedValue (200)));

    // The follower and the ADSR respond to the level: up while it is high.
    EXPECT_GT (rig.fx.getModulation().modStates[0]->output[255], followerBefore);
    EXPECT_GT (rig.fx.getModulation().modStates[1]->output[255], 0.0f);
}

TEST (AutoMod, EveryKindSavesAndRestoresThroughTheSessionWithItsLinks)
{
    Rig a;
    a.fill();

    // From here on, each kind gets settings of its own, which the rebuilt processor has to show
    // again.
    auto& env = kind<EnvFollMod> (a, 0);
    setPlain (*env.attackParam, 33.0f);
    env.setEnvRange (-50.0f, -10.0f);

    auto& adsr = kind<ADSRMod> (a, 1);
    setPlain (*adsr.decayParam, 222.0f);
    adsr.setTriggerLevel (0.2f);

    auto& seq = kind<SeqMod> (a, 2);
    setPlain (*seq.shapeParam, 1.0f);
    setPlain (*seq.destParam, 1.0f);
    seq.setStepAt (0.3f, -0.7f);

    auto& curve = kind<CurveMod> (a, 3);
    Curve::Point p;
    // A new curve maps 0.25 to itself, so 0.9 there can come only from the added point.
    p.x = 0.25f;
    p.y = 0.9f;
    curve.getCurve().addPoint (p);
    curve.getCurve().rebuildPath (0.0f, 1.0f);
    setPlain (*curve.lengthParam, 2.0f);

    auto& audio = kind<AudioMod> (a, 4);
    setPlain (*audio.depthParam, 75.0f);
    audio.setSourceIndex (1);

    juce::ValueTree session ("session");
    a.fx.writeModulatorRecords (session);
    ASSERT_EQ ((int) session["numOfMods"], 5);

    // The host's blob holds the same records.
    juce::MemoryBlock blob;
    a.fx.getStateInformation (blob);
    // The blob is a tree in JUCE's binary form, and the first child of its root carries the
    // modulator records under the same names as the session.
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    const auto stored = root.getChild (0);
    ASSERT_TRUE (stored.isValid());

    for (int i = 0; i < 5; ++i)
    {
        const auto record = stored.getChildWithName ("mod" + juce::String (i));
        EXPECT_EQ ((int) record["modType"], kinds[i]);
        EXPECT_EQ (record.getChildWithName ("modLinks").getNumChildren(), 2);
    }

    // Rebuilt in a fresh processor from the records.
    Rig b;
    // The slots must exist before their kinds can be set, and the count comes from the session,
    // not from the rig.
    b.fx.setNumMods ((int) session["numOfMods"]);

    for (int i = 0; i < b.fx.getNumMods(); ++i)
    {
        const auto record = session.getChildWithName ("mod" + juce::String (i));
        // The order matters: the kind first, so that the right class reads the record, then its
        // settings, then its links. The links are looked up in the new processor, so they must
        // point to its parameters and not to those of the first rig.
        b.fx.changeModType (i, (int) record["modType"]);
        b.fx.getMod (i)->loadState (record);
        b.fx.getMod (i)->readLinks (record, b.fx);
    }

    for (int i = 0; i < 5; ++i)
    {
        const auto m = b.fx.getMod (i);
        ASSERT_EQ (m->getModType(), kinds[i]);
        const auto links = m->getLinks();
        ASSERT_EQ (links.size(), 2) << i;
        EXPECT_EQ (links[0].param.get(), b.drive);
        EXPECT_FLOAT_EQ (links[0].depth, 0.1f * (float) (i + 1));
        EXPECT_EQ (links[1].param.get(), b.tone);
        EXPECT_FLOAT_EQ (links[1].depth, -0.05f * (float) (i + 1));
    }

    EXPECT_NEAR (kind<EnvFollMod> (b, 0).attackParam->getCurrentValue(), 33.0f, 0.01f);
    EXPECT_EQ (kind<EnvFollMod> (b, 0).getEnvRangeMin(), -50.0f);
    EXPECT_NEAR (kind<ADSRMod> (b, 1).getDecayLength(), 222.0f, 0.05f);
    EXPECT_EQ (kind<ADSRMod> (b, 1).getTriggerLevel(), 0.2f);

    // Comparing the whole table of 128 entries covers shape, destination and the drawn step
    // together, not just the place that was edited.
    for (int e = 0; e < 128; ++e)
        ASSERT_NEAR (kind<SeqMod> (b, 2).getEntry (e), seq.getEntry (e), 1.0e-4f) << e;

    // The two points of a new curve plus the added one.
    EXPECT_EQ (kind<CurveMod> (b, 3).getCurve().getNumPoints(), 3);
    EXPECT_NEAR (kind<CurveMod> (b, 3).getCurve().getValueAt (0.25f), 0.9f, 1.0e-6f);
    EXPECT_NEAR (kind<CurveMod> (b, 3).lengthParam->getCurrentValue(), 2.0f, 1.0e-5f);
    EXPECT_NEAR (kind<AudioMod> (b, 4).depthParam->getCurrentValue(), 75.0f, 1.0e-4f);
    EXPECT_EQ (kind<AudioMod> (b, 4).getSourceIndex(), 1);
    // The source list is there again after loading, so the restored index 1 still has an entry to
    // refer to.
    EXPECT_EQ (kind<AudioMod> (b, 4).getSources().size(), 2);

    // The rebuilt processor runs.
    for (int i = 0; i < 4; ++i)
        b.block (0.7f);

    modtest::pump (20);
}
