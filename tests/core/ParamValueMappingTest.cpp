/*
 * Checks how ParamValueMapping converts between host positions, normalised values, plain values
 * and text. A mapping is built on a raw pointer to a value object plus an inversion flag, and
 * takes the ranges, quantisation and modulation from that object. The host side may be inverted,
 * the value side is not. resolve brings the parts together: it takes a position and returns both
 * the position to store and the plain value to use, which can differ through modulation, rounding
 * or quantisation.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ParamValueMapping.h"
#include "core/ParameterValueObject.h"

namespace
{
// Only set 0 is given a range. The mappings take object.get(), so a caller has to hold the
// returned Ptr for as long as it uses the mapping.
ParameterValueObject::Ptr makeObject (float start, float end)
{
    ParameterValueObject::Ptr object (new ParameterValueObject());
    object->setRangeSet (0, juce::NormalisableRange<float> (start, end));
    return object;
}
} // namespace

TEST (ParamValueMapping, WithoutAValueObjectEverythingIsZero)
{
    // Inversion is switched on to show that the missing object wins: the host value is 0, not 1 -
    // 0.
    const ParamValueMapping mapping (nullptr, true);

    EXPECT_EQ (mapping.getHostValue(), 0.0f);
    EXPECT_EQ (mapping.getHostDefault(), 0.0f);
    EXPECT_EQ (mapping.plainFromNormalised (0.7f), 0.0f);
    EXPECT_EQ (mapping.normalisedFromPlain (0.7f), 0.0f);
    // Snapping and skewing have nothing to work with here and hand the value back, unlike the
    // conversions, which give 0.
    EXPECT_EQ (mapping.snapPlainValue (0.7f), 0.7f);
    EXPECT_EQ (mapping.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    EXPECT_FALSE (mapping.isDiscrete());
    EXPECT_FALSE (mapping.isBoolean());
    EXPECT_FLOAT_EQ (mapping.applySkew (0.3f), 0.3f);

    const auto resolved = mapping.resolve (0.4f);
    EXPECT_EQ (resolved.normalised, 0.0f);
    EXPECT_EQ (resolved.plain, 0.0f);
}

TEST (ParamValueMapping, HostPositionsAreInvertedOnlyTowardsTheHost)
{
    auto object = makeObject (0.0f, 10.0f);
    object->normalisedValue = 0.25f;
    object->setDefaultValue (8.0f, false);

    struct Case { bool inverted; float host, hostDefault, hostOfThree; };
    // On 0..10 the default of 8 sits at 0.8 and a plain 3 at 0.3. Towards an inverted host they
    // become 0.2 and 0.7, and the value 0.25 becomes 0.75.
    const Case cases[] = { { false, 0.25f, 0.8f, 0.3f }, { true, 0.75f, 0.2f, 0.7f } };

    for (const auto& c : cases)
    {
        const ParamValueMapping mapping (object.get(), c.inverted);
        EXPECT_FLOAT_EQ (mapping.getHostValue(), c.host) << c.inverted;
        EXPECT_FLOAT_EQ (mapping.getHostDefault(), c.hostDefault) << c.inverted;
        EXPECT_FLOAT_EQ (mapping.plainToHostNormalised (3.0f), c.hostOfThree) << c.inverted;

        // Conversions of the value itself know nothing of the inversion.
        EXPECT_FLOAT_EQ (mapping.plainFromNormalised (0.25f), 2.5f);
        EXPECT_FLOAT_EQ (mapping.normalisedFromPlain (2.5f), 0.25f);

        // The text of a host position, and back.
        EXPECT_FLOAT_EQ (mapping.getText (c.host).getFloatValue(), 2.5f);
        // The fallback of -1 lies outside 0..1, so text that failed to parse could not pass for a
        // position.
        EXPECT_FLOAT_EQ (mapping.getHostValueForText ("2.5", -1.0f), c.host);
    }
}

TEST (ParamValueMapping, OutsideValuesAreClampedAndUnusableTextKeepsTheFallback)
{
    auto object = makeObject (20.0f, 20000.0f);
    const ParamValueMapping mapping (object.get(), false);

    EXPECT_FLOAT_EQ (mapping.normalisedFromPlain (5.0f), 0.0f);
    EXPECT_FLOAT_EQ (mapping.normalisedFromPlain (1.0e9f), 1.0f);
    EXPECT_FLOAT_EQ (mapping.plainFromNormalised (-2.0f), 20.0f);
    EXPECT_FLOAT_EQ (mapping.plainFromNormalised (3.0f), 20000.0f);

    // "1e999" overflows to infinity and is refused, so the fallback comes back. A unit after the
    // number is accepted here, while ParamRecord::readValue refuses it.
    EXPECT_FLOAT_EQ (mapping.getHostValueForText ("1e999", 0.42f), 0.42f);
    EXPECT_FLOAT_EQ (mapping.getHostValueForText ("20000 Hz", 0.42f), 1.0f);
    EXPECT_FLOAT_EQ (mapping.snapPlainValue (std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

TEST (ParamValueMapping, ResolvedPlainValueKeepsModulationInsideTheCurrentRange)
{
    struct Case { float position, modulation, expectedPlain; };

    // 0..10 narrowed to 2..8 by the user.
    const Case cases[] = {
        { 0.5f, 0.0f, 5.0f },
        { 0.5f, 0.2f, 7.0f },
        { 0.5f, 0.9f, 8.0f },    // past the current range's end
        { 0.5f, -0.45f, 2.0f },  // before its start
        { 0.1f, 0.0f, 2.0f },    // the position itself outside it
        { 1.0f, 0.5f, 8.0f },
    };

    for (const auto& c : cases)
    {
        auto object = makeObject (0.0f, 10.0f);
        object->setCurrentBounds (2.0f, 8.0f);
        object->modulationAmount = c.modulation;

        const auto resolved = ParamValueMapping (object.get(), false).resolve (c.position);

        // The stored position is the host's, whatever the modulation.
        EXPECT_FLOAT_EQ (resolved.normalised, c.position);
        EXPECT_NEAR (resolved.plain, c.expectedPlain, 1.0e-5f) << c.position << " + " << c.modulation;
    }
}

TEST (ParamValueMapping, IntegerParametersRoundThePlainValueButKeepThePosition)
{
    auto object = makeObject (1.0f, 8.0f);
    object->integerOnly = true;
    const ParamValueMapping mapping (object.get(), false);

    // 0.3 on 1..8 is 1 + 0.3 * 7 = 3.1, which rounds to 3. The position stays at 0.3 instead of
    // moving to that of 3, about 0.286, so the host reads back what it sent.
    const auto resolved = mapping.resolve (0.3f);  // 3.1
    EXPECT_FLOAT_EQ (resolved.normalised, 0.3f);
    EXPECT_FLOAT_EQ (resolved.plain, 3.0f);

    EXPECT_FLOAT_EQ (mapping.snapPlainValue (5.6f), 6.0f);
    EXPECT_FLOAT_EQ (mapping.getText (0.3f).getFloatValue(), 3.0f);
    // Both ends count as steps: 8 - 1 + 1 = 8.
    EXPECT_EQ (mapping.getNumSteps(), 8);
    EXPECT_TRUE (mapping.isDiscrete());
    EXPECT_FALSE (mapping.isBoolean());
}

TEST (ParamValueMapping, QuantisedSetsStoreThePositionOfTheQuantisedValue)
{
    auto object = makeObject (0.0f, 10.0f);
    object->setBeatQuantIndex (3);
    const ParamValueMapping mapping (object.get(), false);

    // On the beat set (1/64 .. 4 bars) a third of a bar is quantised to a quarter.
    const float position = (0.3f - 0.015625f) / (4.0f - 0.015625f);
    // Index 3 takes 0.3 to 0.25. Unlike integer rounding, this also moves the stored position,
    // from about 0.071 to about 0.059.
    const auto resolved = mapping.resolve (position);

    EXPECT_FLOAT_EQ (resolved.plain, 0.25f);
    EXPECT_FLOAT_EQ (resolved.normalised, (0.25f - 0.015625f) / (4.0f - 0.015625f));
    EXPECT_EQ (mapping.getNumSteps(), 32767);
    EXPECT_TRUE (mapping.isDiscrete());
}

TEST (ParamValueMapping, StepsOfSwitchesAndFreeRanges)
{
    auto toggle = makeObject (0.0f, 1.0f);
    toggle->integerOnly = true;
    EXPECT_TRUE (ParamValueMapping (toggle.get(), false).isBoolean());
    EXPECT_EQ (ParamValueMapping (toggle.get(), false).getNumSteps(), 2);

    // A free range leaves the steps to the range's own interval.
    auto free = makeObject (0.0f, 1.0f);
    // The result is empty here, whereas a mapping without a value object returns JUCE's default
    // number of steps.
    EXPECT_FALSE (ParamValueMapping (free.get(), false).getNumSteps().has_value());
    EXPECT_FALSE (ParamValueMapping (free.get(), false).isDiscrete());
}

TEST (ParamValueMapping, SkewFollowsTheMaxRange)
{
    auto object = makeObject (20.0f, 20000.0f);
    object->setSkewForCentre (2000.0f);
    const ParamValueMapping mapping (object.get(), false);

    // The linear proportion of the centre lands in the middle.
    EXPECT_NEAR (mapping.applySkew ((2000.0f - 20.0f) / 19980.0f), 0.5f, 1.0e-4f);
    EXPECT_FLOAT_EQ (mapping.applySkew (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (mapping.applySkew (-1.0f), 0.0f);
    // NaN ends up at the start of the range instead of passing through into the position.
    EXPECT_FLOAT_EQ (mapping.applySkew (std::nanf ("")), 0.0f);
    EXPECT_NEAR (mapping.plainFromNormalised (0.5f), 2000.0f, 0.1f);
}
