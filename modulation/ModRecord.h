#pragma once

#include <JuceHeader.h>

class MidiParam;

// Helpers the modulator kinds share for their records and parameters.
struct ModRecord
{
    // A finite number from a property (records read back from XML hold
    // numbers as text); the fallback when missing, not a number or not finite.
    static float getFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback);
    // An integer property; anything that is not a plain integer gives the fallback.
    static int getInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback);
    // An integer from a var: plain integer text, an integer, a bool or a finite
    // double below 1e9 in size; the fallback otherwise.
    static int toInt (const juce::var& v, int fallback);
    // A finite number from a var (text included); the fallback otherwise.
    static double toNumber (const juce::var& v, double fallback);

    // A parameter of a modulator: units, initial value (plain, or the
    // normalised host position when initialIsNormalised) and an optional
    // normalised default.
    static std::unique_ptr<MidiParam> makeParam (const juce::String& id, juce::NormalisableRange<float> range,
                                                 const juce::String& units, float initial, bool initialIsNormalised);
    // Sets a parameter to a plain value without telling the host.
    static void setPlain (MidiParam& param, float plain);

    // The "Length" parameter of the bar-synced kinds: 1/8 to 8 bars, 1 bar at first.
    static std::unique_ptr<MidiParam> makeBarLengthParam();
};
