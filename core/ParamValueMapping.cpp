/*
 * Converts one parameter's value between the host's position, the normalised value and the plain
 * value. The two static functions do the clamped range conversion; the member functions build on
 * them with the object's active max range and apply the inversion only on the host's side. Values
 * to be set are quantised and rounded before they are normalised, and resolve takes a stored
 * position all the way to the modulated plain value. Nothing is written to the object here.
 */
#include "core/ParamValueMapping.h"

#include "core/ParameterValueObject.h"

#include <cmath>
#include <limits>

ParamValueMapping::ParamValueMapping (const ParameterValueObject* o, bool isInverted) noexcept
    : object (o), inverted (isInverted)
{
}

float ParamValueMapping::toNormalised (const juce::NormalisableRange<float>& range, float plain)
{
    // With a linear conversion an empty range (start equal to end) divides 0 by 0 here, so the
    // result can be not finite; plainToHostNormalised and resolve turn that into 0.
    return range.convertTo0to1 (juce::jlimit (range.start, range.end, plain));
}

float ParamValueMapping::fromNormalised (const juce::NormalisableRange<float>& range, float normalised)
{
    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
}

float ParamValueMapping::getHostValue() const noexcept
{
    if (object == nullptr)
        return 0.0f;

    const float n = object->normalisedValue.load (std::memory_order_relaxed);
    return inverted ? 1.0f - n : n;
}

float ParamValueMapping::getHostDefault() const
{
    if (object == nullptr)
        return 0.0f;

    const float d = juce::jlimit (0.0f, 1.0f, object->getDefaultValue());
    return inverted ? 1.0f - d : d;
}

float ParamValueMapping::plainFromNormalised (float normalised) const
{
    if (object == nullptr)
        return 0.0f;

    const auto ranges = object->readRanges();
    return fromNormalised (ranges.active().maxRange, normalised);
}

float ParamValueMapping::normalisedFromPlain (float plain) const
{
    if (object == nullptr)
        return 0.0f;

    const auto ranges = object->readRanges();
    return toNormalised (ranges.active().maxRange, plain);
}

float ParamValueMapping::snapPlainValue (float plain) const
{
    if (object == nullptr || ! std::isfinite (plain))
        return plain;

    const float q = object->quantizeValue (plain);
    return object->integerOnly.load() ? std::round (q) : q;
}

float ParamValueMapping::plainToHostNormalised (float plain) const
{
    // Snapping comes before normalising, so the position is that of the value after setting: in a
    // linear integer range 0..10 without quantisation, 3.4 becomes 3, then 0.3, or 0.7 when
    // inverted.
    float n = normalisedFromPlain (snapPlainValue (plain));

    if (! std::isfinite (n))
        n = 0.0f;

    return inverted ? 1.0f - n : n;
}

juce::String ParamValueMapping::getText (float hostValue) const
{
    // The host passes its own (possibly inverted) position; the text is of
    // the value the parameter takes there, so it agrees with the sound and a
    // restored project.
    const float n = inverted ? 1.0f - hostValue : hostValue;
    return juce::String (snapPlainValue (plainFromNormalised (n)));
}

float ParamValueMapping::getHostValueForText (const juce::String& text, float fallback) const
{
    const float plain = text.getFloatValue();

    if (! std::isfinite (plain))
        return fallback;

    return plainToHostNormalised (plain);
}

float ParamValueMapping::applySkew (float x) const
{
    if (! std::isfinite (x))
        return 0.0f;

    x = juce::jlimit (0.0f, 1.0f, x);
    const float skew = object != nullptr ? object->getMaxRange().skew : 1.0f;

    // With skew 0.5 a proportion of 0.25 becomes 0.5.
    if (skew != 1.0f && x != 0.0f)
        x = juce::jlimit (0.0f, 1.0f, std::pow (x, skew));

    return std::isfinite (x) ? x : 0.0f;
}

std::optional<int> ParamValueMapping::getNumSteps() const
{
    if (object == nullptr)
        return juce::AudioProcessor::getDefaultNumParameterSteps();

    if (isBoolean())
        return 2;

    if (object->integerOnly.load())
    {
        const auto ranges = object->readRanges();
        const auto& range = ranges.active().maxRange;
        // Both ends count, so 0..10 has 11 steps. The sum is done in double and limited before the
        // cast, as a very wide range would not fit an int.
        const double steps = std::floor ((double) range.end - (double) range.start) + 1.0;
        return (int) juce::jlimit (2.0, (double) std::numeric_limits<int>::max() - 1.0, steps);
    }

    if (object->activeRangeSet.load() != 0)
        return 32767;

    return std::nullopt;
}

bool ParamValueMapping::isDiscrete() const
{
    if (object == nullptr)
        return false;

    return isBoolean() || object->integerOnly.load() || object->activeRangeSet.load() != 0;
}

bool ParamValueMapping::isBoolean() const
{
    if (object == nullptr)
        return false;

    const auto ranges = object->readRanges();
    const auto& range = ranges.active().maxRange;
    return range.start == 0.0f && range.end == 1.0f && object->integerOnly.load();
}

ParamValueMapping::Resolved ParamValueMapping::resolve (float v) const
{
    if (object == nullptr)
        return {};

    // One reading of the ranges for the whole step (they may change on
    // another thread meanwhile).
    const auto ranges = object->readRanges();
    // This reference points into the state that ranges holds, so ranges has to outlive it.
    const auto& maxRange = ranges.active().maxRange;
    const float plain = fromNormalised (maxRange, v);

    // The host's position stays as the host set it (a host compares it
    // after a project's save and load); the plain value below is what an
    // integer parameter rounds to, and its text shows.
    const float q = object->quantizeValue (plain);
    float n = toNormalised (maxRange, q);

    if (! std::isfinite (n))
        n = 0.0f;

    // Modulation is added on the normalised scale, so it follows the skew; fromNormalised clamps
    // the sum to 0..1. In a linear integer range 0..10 without interval or quantisation, v 0.34
    // and amount 0.2 give 0.54, then 5.4, then 5, while n stays 0.34.
    float m = fromNormalised (maxRange, n + object->modulationAmount.load (std::memory_order_relaxed));
    m = ranges.active().currentRange.snapToLegalValue (m);
    m = object->quantizeValue (m);
    // Quantising can step past the bounds applied before it, so the max range is applied again
    // afterwards.
    m = maxRange.snapToLegalValue (m);

    if (object->integerOnly.load())
        m = std::round (m);

    return { n, m };
}
