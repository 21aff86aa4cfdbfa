#pragma once

#include <JuceHeader.h>

#include <optional>

class ParameterValueObject;

// The conversions of one parameter's value: between the host's position
// (normalised, inverted when the parameter is), the normalised value and the
// plain value the audio code reads. Conversions go over the max range of the
// active range set, with its skew; set values are quantised, and whole for
// integer parameters. A view made where it is used (it keeps nothing); each
// call reads the ranges once, so it may run on any thread while another
// changes them. Without a value object every value is 0.
class ParamValueMapping
{
public:
    ParamValueMapping (const ParameterValueObject* object, bool inverted) noexcept;

    // Over a range read once: the plain value clamped into the range, and
    // the normalised one into 0..1. A host's position is kept as the host set
    // it: nothing is snapped to the range's interval here.
    static float toNormalised (const juce::NormalisableRange<float>& range, float plain);
    static float fromNormalised (const juce::NormalisableRange<float>& range, float normalised);

    // The host's position of the stored value, and of the default.
    float getHostValue() const noexcept;
    float getHostDefault() const;

    float plainFromNormalised (float normalised) const;
    float normalisedFromPlain (float plain) const;
    // The value a plain value becomes when set: quantised, and whole for an
    // integer parameter.
    float snapPlainValue (float plain) const;
    // The host's position of a plain value once it is set.
    float plainToHostNormalised (float plain) const;
    // The text of the value the parameter takes at a host position.
    juce::String getText (float hostValue) const;
    // The host position of a typed value; fallback when the text is no number.
    float getHostValueForText (const juce::String& text, float fallback) const;

    // A linear proportion of the plain range (0..1) as a position on the
    // skewed normalised scale: x raised to the max range's skew.
    float applySkew (float x) const;

    // Host steps: 2 for a switch, the whole numbers of an integer range,
    // 32767 for a quantised set; nothing when the range's own interval decides.
    std::optional<int> getNumSteps() const;
    bool isDiscrete() const;
    // A 0..1 integer range.
    bool isBoolean() const;

    // What a normalised position (not inverted) stores: the position of the
    // quantised value, and the plain value the audio code reads, with the
    // modulation amount added, inside the current range, quantised, and
    // whole for an integer parameter (not finite when there is none).
    struct Resolved
    {
        float normalised = 0.0f;
        float plain = 0.0f;
    };

    Resolved resolve (float normalised) const;

private:
    const ParameterValueObject* object;
    bool inverted;
};
