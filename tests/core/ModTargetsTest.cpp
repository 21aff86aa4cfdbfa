// The targets the modulators moved: the block's sums become their values, and
// a target no modulator moves any more goes back to its own value.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/ModTargets.h"

#include <memory>
#include <vector>

namespace
{
std::unique_ptr<MidiParam> makeParam (const juce::String& name, float value, bool publish)
{
    auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->setNormalisedValue (value, false);
    p->publishModulation = publish;
    return p;
}

// Adds an offset to a parameter's sum, as applyModLinks does after telling the sink.
bool move (ModTargets& targets, MidiParam& p, float offset)
{
    if (! targets.linkTargetTouched (p))
        return false;

    auto& sum = p.getValueObject()->modulationSum;
    sum.store (sum.load() + offset);
    return true;
}
} // namespace

TEST (ModTargets, SumsBecomeValuesAndUntouchedTargetsReturnToTheirOwn)
{
    ModTargets targets;
    auto a = makeParam ("A", 0.25f, true);
    auto b = makeParam ("B", 0.5f, false);

    struct Block
    {
        float onA, onB; // offsets this block; 0 means untouched
        float a, b;     // values after it
        int numTargets;
    };

    const Block blocks[] = {
        { 0.5f, -0.25f, 0.75f, 0.25f, 2 },
        { 0.25f, 0.0f, 0.5f, 0.5f, 1 },   // B untouched: back to its own value
        { 1.0f, 0.0f, 1.0f, 0.5f, 1 },    // clamped to the range
        { 0.0f, 0.0f, 0.25f, 0.5f, 0 },
        { 0.0f, -1.0f, 0.25f, 0.0f, 1 },
    };

    for (size_t i = 0; i < std::size (blocks); ++i)
    {
        const auto& block = blocks[i];
        SCOPED_TRACE ((int) i);

        if (block.onA != 0.0f)
            ASSERT_TRUE (move (targets, *a, block.onA));

        if (block.onB != 0.0f)
            ASSERT_TRUE (move (targets, *b, block.onB));

        targets.apply();

        EXPECT_FLOAT_EQ (a->getCurrentValue(), block.a);
        EXPECT_FLOAT_EQ (b->getCurrentValue(), block.b);
        EXPECT_EQ (targets.getNumTargets(), block.numTargets);

        // The sums are taken; the own positions never move.
        EXPECT_EQ (a->getValueObject()->modulationSum.load(), 0.0f);
        EXPECT_EQ (b->getValueObject()->modulationSum.load(), 0.0f);
        EXPECT_FLOAT_EQ (a->getValueObject()->normalisedValue.load(), 0.25f);
        EXPECT_FLOAT_EQ (b->getValueObject()->normalisedValue.load(), 0.5f);
    }
}

TEST (ModTargets, OnlyPublishingParametersShowTheirModulation)
{
    ModTargets targets;
    auto shown = makeParam ("Shown", 0.5f, true);
    auto hidden = makeParam ("Hidden", 0.5f, false);

    move (targets, *shown, 0.125f);
    move (targets, *hidden, 0.125f);
    targets.apply();

    EXPECT_EQ (shown->getValueObject()->modulationAmount.load(), 0.125f);
    EXPECT_EQ (hidden->getValueObject()->modulationAmount.load(), 0.0f);

    // Untouched: the shown amount goes back to 0 too.
    targets.apply();
    EXPECT_EQ (shown->getValueObject()->modulationAmount.load(), 0.0f);
    EXPECT_EQ (shown->getCurrentValue(), 0.5f);
}

TEST (ModTargets, TargetsBeyondTheCapacityAreLeftAlone)
{
    ModTargets targets;
    std::vector<std::unique_ptr<MidiParam>> params;

    for (int i = 0; i < ModTargets::capacity + 2; ++i)
        params.push_back (makeParam ("P" + juce::String (i), 0.5f, false));

    for (int i = 0; i < ModTargets::capacity; ++i)
        EXPECT_TRUE (move (targets, *params[(size_t) i], 0.25f)) << i;

    // Touching a tracked one again still counts; new ones do not fit.
    EXPECT_TRUE (targets.linkTargetTouched (*params[0]));
    EXPECT_FALSE (targets.linkTargetTouched (*params[(size_t) ModTargets::capacity]));
    EXPECT_FALSE (targets.linkTargetTouched (*params[(size_t) ModTargets::capacity + 1]));

    targets.apply();
    EXPECT_EQ (targets.getNumTargets(), ModTargets::capacity);
    EXPECT_FLOAT_EQ (params[0]->getCurrentValue(), 0.75f);
    EXPECT_EQ (params[(size_t) ModTargets::capacity]->getCurrentValue(), 0.5f);
}

TEST (ModTargets, TargetOutlivesItsParameterUntilItIsReturned)
{
    ModTargets targets;
    auto p = makeParam ("Gone", 0.5f, true);
    ParameterValueObject::Ptr object (p->getValueObject());
    const int references = object->getReferenceCount();

    move (targets, *p, 0.25f);
    EXPECT_EQ (object->getReferenceCount(), references + 1); // the targets' own
    targets.apply();
    EXPECT_FLOAT_EQ (object->getValue(), 0.75f);

    p.reset();
    const int withoutParameter = object->getReferenceCount();
    targets.apply(); // untouched now: returned to its own value, and let go
    targets.drainReleased();

    EXPECT_FLOAT_EQ (object->getValue(), 0.5f);
    EXPECT_EQ (object->getReferenceCount(), withoutParameter - 1);
}
