/*
 * Turns a parameter's value into the text shown for it. fromParam gathers value, units, texts and
 * range into an Input, and format works on that alone, so a caller can change a field in between,
 * as the parameter page does for its range ends. The steps of format depend on their order:
 * rounding, then a fixed text, then prefix and reciprocal, then the scaling of units, and last the
 * note name or number.
 */
#include "ui/controls/ValueText.h"

#include "core/MidiParam.h"

#include <cmath>

namespace
{
bool isPowerOfTwoAboveOne (double v)
{
    // Written as a negation so that NaN is refused too; the upper limit keeps the cast in range.
    if (! (v > 1.0) || v > 1.0e9)
        return false;

    const auto n = (juce::int64) v;
    return (double) n == v && (n & (n - 1)) == 0;
}

double fractionOf (double v)
{
    const double a = std::abs (v);
    return a - std::floor (a);
}

// Above 10 no decimals are shown, above 1 one and below 1 two, and a fraction too small to matter
// is dropped: 12.7 gives 12, 1.05 gives 1, 0.005 gives 0. The space stays even when units is
// empty.
juce::String joinNumber (const juce::String& prefix, double b, const juce::String& units)
{
    const auto n = (juce::int64) b; // truncated toward zero
    const double a = std::abs (b);
    const double f = fractionOf (b);
    juce::String number;

    if ((double) n == b || a > 10.0)
        number = juce::String (n);
    else if (a > 1.0)
        number = f < 0.1 ? juce::String (n) : juce::String (b, 1);
    else
        number = f < 0.01 ? juce::String (n) : juce::String (b, 2);

    return prefix + number + " " + units;
}
} // namespace

float ValueText::positionInRange (const juce::NormalisableRange<float>& range, float plain)
{
    if (! (range.end > range.start) || ! std::isfinite (plain))
        return 0.0f;

    // Limited first, so a value outside the range does not reach the skew conversion.
    const float p = range.convertTo0to1 (juce::jlimit (range.start, range.end, plain));
    return std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;
}

int ValueText::textIndexForPosition (int numTexts, float position)
{
    if (numTexts <= 0)
        return -1;

    // Truncates, so the last text needs the full position: of three texts, 0.99 still gives index
    // 1.
    return juce::jlimit (0, numTexts - 1, (int) ((float) (numTexts - 1) * juce::jlimit (0.0f, 1.0f, position)));
}

juce::String ValueText::format (const Input& in)
{
    double b = in.plain;

    if (! std::isfinite (b))
        return {};

    if (in.integerOnly)
        b = std::round (b);

    if (! in.texts.isEmpty() && ! in.textsAreNumeric)
        return in.texts[textIndexForPosition (in.texts.size(), positionInRange (in.maxRange, (float) b))];

    auto prefix = in.prefix;
    auto units = in.units;

    if (units == "meas")
        prefix = in.beatIndex != 0 ? "1/" : "";

    bool scale = true;

    if (prefix == ":1")
    {
        // 0.75 gives 1 / 0.25 = 4, shown as 4.0:1; a value of 1 divides by zero and shows the
        // infinity sign.
        const double r = 1.0 / (1.0 - b);
        prefix = std::isinf (r) ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e:")) : juce::String (r, 1) + ":";
        b = 1.0;
        scale = false;
    }
    else if (prefix == "1/" || prefix == "1:")
    {
        const bool negative = b < 0.0;

        if (negative)
            b = -b;

        if (b < 0.0001 || b + 0.0001 > 1.0)
        {
            // No reciprocal: the value is shown as it is, sign included.
            prefix = {};

            if (negative)
                b = -b;
        }
        else
        {
            if (negative)
                prefix = "-" + prefix;

            // 0.25 becomes 4 and prints as 1/4, without its units.
            b = 1.0 / b;
            units = {};

            // A dotted length is tested first: 3/16 measure is a dotted
            // eighth, not a quarter triplet.
            if (isPowerOfTwoAboveOne (std::round (3.0 * b)))
            {
                // 3/16 is 5.33 here; three times that is 16, so it prints as 1/8 dot.
                b = std::round (3.0 * b / 2.0);
                units = "dot";
            }
            else if (isPowerOfTwoAboveOne (std::round (b / 3.0)))
            {
                // 1/12 is 12 here; a third of it is 4, and two thirds give 1/8 trip.
                b = std::round (2.0 * b / 3.0);
                units = "trip";
            }
        }
    }

    if (scale && b >= 1000.0)
    {
        units = units == "ms" ? juce::String ("s") : "k" + units;
        b /= 1000.0;
    }

    // 0.005 ms would print as 0 in joinNumber; here it becomes 5 microseconds.
    if (units == "ms" && b > 0.0 && b <= 0.01)
    {
        b *= 1000.0;
        units = juce::String (juce::CharPointer_UTF8 ("\xc2\xb5s"));
    }

    // Without this, 12.9995 would be cut to 12 by joinNumber.
    if (std::abs (1.0 - fractionOf (b)) < 0.001)
        b = std::round (b);

    // Semitones in a range that starts at zero or above and passes 24 are taken as note numbers,
    // 60 being C4; other ranges print as a number of semis.
    if (units == "semis" && in.maxRange.start >= 0.0f && in.maxRange.end > 24.0f)
        return juce::MidiMessage::getMidiNoteName ((int) b, false, true, 4);

    return joinNumber (prefix, b, units);
}

ValueText::Input ValueText::fromParam (const MidiParam& param)
{
    Input in;
    in.plain = param.getCurrentValue();
    in.prefix = param.displayPrefix;
    in.units = param.getUnits();
    in.texts = param.valueStrings;
    in.textsAreNumeric = param.valueStringsFlag;
    in.maxRange = param.getMaxRange();

    // Without a value object these two fields keep the defaults of Input.
    if (auto* vo = param.getValueObject())
    {
        in.beatIndex = vo->beatQuantIndex.load();
        in.integerOnly = vo->integerOnly.load();
    }

    return in;
}

juce::String ValueText::forParam (const MidiParam* param)
{
    if (param == nullptr || param->getValueObject() == nullptr)
        return {};

    return format (fromParam (*param));
}
