/*
 * Checks a modulator whose output is its own knob position, from -1 to 1 for -100 to 100 percent.
 * The knob is set in percent, process fills the state's block with the value, and applyModLinks
 * then adds it to the linked parameters, scaled by each link's depth. The record test shows that
 * links are saved and the knob is not.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "modulation/MetaMod.h"
#include "tests/modulation/ModTestHelpers.h"

using namespace modtest;

namespace
{
// Takes the value in percent and converts it, because parameters are set by normalised position.
void setMeta (MetaMod& m, float percent)
{
    m.metaParam->setNormalisedValue (m.metaParam->plainToHostNormalised (percent), false);
}
} // namespace

TEST (MetaMod, ParameterAndKind)
{
    juce::ReferenceCountedObjectPtr<MetaMod> m (new MetaMod());

    EXPECT_EQ (m->getModType(), 5);
    EXPECT_EQ (m->getName(), "META");
    EXPECT_EQ (m->createEditor(), nullptr);
    EXPECT_EQ (m->metaParam->getUnits(), "%");
    EXPECT_EQ (m->metaParam->getMaxRange().start, -100.0f);
    EXPECT_EQ (m->metaParam->getMaxRange().end, 100.0f);
    EXPECT_EQ (m->metaParam->getCurrentValue(), 0.0f);
    // The default is normalised as well, so it is converted back through the range before it is
    // compared with 0 percent.
    EXPECT_NEAR (m->metaParam->getMaxRange().convertFrom0to1 (m->metaParam->getDefaultValue()), 0.0f, 1.0e-4f);
    EXPECT_TRUE (m->metaParam->publishModulation);
}

TEST (MetaMod, OutputIsTheKnobPositionOnEverySample)
{
    struct Case { float percent; float expected; };
    const Case cases[] = { { 50.0f, 0.5f }, { -100.0f, -1.0f }, { 0.0f, 0.0f }, { 100.0f, 1.0f } };

    for (const auto& c : cases)
    {
        juce::ReferenceCountedObjectPtr<MetaMod> m (new MetaMod());
        AutoMod::ModState::Ptr state (new AutoMod::ModState());
        m->addState (state);
        setMeta (*m, c.percent);

        // Disabled or not, it runs.
        m->setEnabled (c.percent < 0.0f ? false : true);
        state->blockLength = 256;
        m->process (*state);

        ASSERT_EQ (state->output.size(), 256u);

        for (float v : state->output)
            ASSERT_FLOAT_EQ (v, c.expected) << c.percent;

        // One display value is queued per processed block, not one per sample.
        EXPECT_EQ (m->getDisplayQueue().getNumReady(), 1);
    }
}

TEST (MetaMod, LinksMoveEachParameterByItsOwnDepth)
{
    // Declared first and so destroyed last: the parameters outlive the modulator that links to
    // them.
    ParamOwner owner;
    auto* a = owner.add ("A");
    auto* b = owner.add ("B");
    auto* c = owner.add ("C");

    AutoMod::List mods;
    AutoMod::StateList states;
    juce::ReferenceCountedObjectPtr<MetaMod> m (new MetaMod());
    mods.add (m.get());
    // The states are matched to the list after the modulator has joined it, so states[0] belongs
    // to this modulator.
    AutoMod::syncModStates (states, mods);

    setMeta (*m, 50.0f);
    m->addLink (a, 1.0f);
    m->addLink (b, -0.5f);

    states[0]->blockLength = 64;
    m->process (*states[0]);
    // Must follow process, whose output it reads, with the same 64 samples. The knob gives 0.5, so
    // depth -0.5 adds -0.25, and the unlinked parameter stays at 0.
    AutoMod::applyModLinks (mods, states, 64);

    EXPECT_FLOAT_EQ (a->getValueObject()->modulationSum.load(), 0.5f);
    EXPECT_FLOAT_EQ (b->getValueObject()->modulationSum.load(), -0.25f);
    EXPECT_EQ (c->getValueObject()->modulationSum.load(), 0.0f);
}

TEST (MetaMod, RecordKeepsLinksButNotTheKnob)
{
    ParamOwner owner;
    auto* a = owner.add ("A");

    juce::ReferenceCountedObjectPtr<MetaMod> m (new MetaMod());
    // 80 percent differs from the default, so the 0 read after restoring shows that the knob was
    // not stored.
    setMeta (*m, 80.0f);
    m->addLink (a, 0.3f);

    juce::ValueTree record ("metaMod0");
    m->writeRecord (record, owner);

    EXPECT_EQ ((int) record["modType"], 5);
    EXPECT_EQ (record.getNumProperties(), 1);
    ASSERT_EQ (record.getNumChildren(), 1);
    EXPECT_TRUE (record.getChild (0).hasType ("modLinks"));

    juce::ReferenceCountedObjectPtr<MetaMod> restored (new MetaMod());
    restored->loadState (record);
    // Links are read in a separate step that takes the owner, in whose parameters the link has to
    // find its target again.
    restored->readLinks (record, owner);

    EXPECT_EQ (restored->metaParam->getCurrentValue(), 0.0f);
    ASSERT_EQ (restored->getNumLinks(), 1);
    EXPECT_EQ (restored->getLinks()[0].param.get(), a);
    EXPECT_FLOAT_EQ (restored->getLinks()[0].depth, 0.3f);
}
