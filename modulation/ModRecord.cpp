/*
 * Reads numbers from records without letting bad data through, and builds modulator parameters.
 * getFloat and getInt check that the property exists, then leave the conversion to toNumber and
 * toInt, which return the caller's fallback for values they reject.
 */
#include "modulation/ModRecord.h"

#include "core/MidiParam.h"

#include <cmath>

double ModRecord::toNumber (const juce::var& v, double fallback)
{
    double d = fallback;

    if (v.isString())
    {
        const auto text = v.toString().trim();

        // Text with other characters is refused as a whole, so "12 dB" gives the fallback, not 12.
        if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
            return fallback;

        d = text.getDoubleValue();
    }
    else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        d = (double) v;
    }
    else
    {
        return fallback;
    }

    return std::isfinite (d) ? d : fallback;
}

float ModRecord::getFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    if (! tree.hasProperty (key))
        return fallback;

    const double d = toNumber (tree[key], (double) fallback);
    // The bound keeps the narrowing to float in range, since a finite double may be too large for
    // it.
    return std::abs (d) < 1.0e30 ? (float) d : fallback;
}

int ModRecord::getInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    if (! tree.hasProperty (key))
        return fallback;

    return toInt (tree[key], fallback);
}

int ModRecord::toInt (const juce::var& v, int fallback)
{
    if (v.isString())
    {
        const auto text = v.toString().trim();

        // No decimal point is accepted here, so the text "3.5" gives the fallback, while a double
        // of 3.5 is cut to 3 below.
        if (text.isEmpty() || ! text.containsOnly ("0123456789-+") || text.length() > 10)
            return fallback;

        return text.getIntValue();
    }

    if (v.isInt() || v.isInt64() || v.isBool())
        return (int) v;

    if (v.isDouble())
    {
        const double d = (double) v;
        // The bound lies inside the range of int, and the cast cuts towards zero: -2.9 becomes -2.
        return std::isfinite (d) && std::abs (d) < 1.0e9 ? (int) d : fallback;
    }

    return fallback;
}

std::unique_ptr<MidiParam> ModRecord::makeParam (const juce::String& id, juce::NormalisableRange<float> range,
                                                 const juce::String& units, float initial, bool initialIsNormalised)
{
    auto p = std::make_unique<MidiParam> (id, range);

    if (units.isNotEmpty())
        p->setUnits (units);

    p->setNormalisedValue (initialIsNormalised ? initial : p->plainToHostNormalised (initial), false);
    return p;
}

void ModRecord::setPlain (MidiParam& param, float plain)
{
    param.setNormalisedValue (param.plainToHostNormalised (plain), false);
}

std::unique_ptr<MidiParam> ModRecord::makeBarLengthParam()
{
    juce::NormalisableRange<float> bars (0.125f, 8.0f);
    // Puts 1 bar at the middle of the travel; a linear range would squeeze the lengths below 1 bar
    // into its first ninth.
    bars.setSkewForCentre (1.0f);
    auto p = std::make_unique<MidiParam> ("Length", bars);
    p->setRangeSet (1, bars);
    p->setBeatQuantIndex (3);
    p->setDefaultValue (1.0f, false);
    setPlain (*p, 1.0f);
    p->setValueStrings ({ "1/8", "1/4", "1/2", "1", "2", "4", "8" }, true);
    return p;
}
