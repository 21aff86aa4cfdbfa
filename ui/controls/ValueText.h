#pragma once

#include <JuceHeader.h>

class MidiParam;

// The short text a control shows for a parameter's value: note lengths in
// measures ("1/8 trip", "1/4 dot"), note names for pitches ("Eb3"), ratios
// ("4.0:1"), kilo and micro prefixes ("2.5 kHz", "5 µs") or one of the
// parameter's own value texts. A pure function of what the parameter holds.
class ValueText
{
public:
    struct Input
    {
        float plain = 0.0f;
        juce::String prefix;     // ":1" ratio, "1/" or "1:" reciprocal, else shown as it is
        juce::String units;
        int beatIndex = 0;       // beat quantisation: 0 none
        bool integerOnly = false;
        juce::StringArray texts; // the parameter's own value texts
        bool textsAreNumeric = false;
        juce::NormalisableRange<float> maxRange;
    };

    static juce::String format (const Input& input);

    // The input for a parameter's current value; an empty text without a
    // value object. Message thread.
    static Input fromParam (const MidiParam& param);
    static juce::String forParam (const MidiParam* param);

    // The position of a plain value in a range, 0..1.
    static float positionInRange (const juce::NormalisableRange<float>& range, float plain);

    // Which of n value texts a position 0..1 shows.
    static int textIndexForPosition (int numTexts, float position);
};
