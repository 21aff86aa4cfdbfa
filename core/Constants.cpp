/*
 * Supplies the data folders, the mel and button ranges, and the helpers for paths and display
 * names. The two mel conversions are inverses of each other and share one set of constants, built
 * on first use so that they work during static initialisation.
 */
#include "core/Constants.h"

namespace constants
{
juce::File getUserRoot()
{
    // On macOS the special location is the Library folder, which is why "Application Support" is
    // appended here.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Marrowlite Software");
}

juce::File getCommonRoot()
{
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Marrowlite Software");
}
} // namespace constants

namespace
{
// Computed here rather than from the header's copies, which may not be
// initialised yet when another translation unit's statics call these.
struct MelConstants
{
    double minMel = melFromHz (20.0);
    double midMel = melFromHz (800.0);
    double maxMel = melFromHz (20000.0);
    // Solves p ^ skew = 0.5 for the position p of 800 Hz. The mel values are about 31.7, 858.9 and
    // 3816.9, so p is about 0.219 and skew about 0.456.
    float skew = std::log (0.5f) / std::log ((float) (midMel - minMel) / (float) (maxMel - minMel));
};

const MelConstants& mel()
{
    static const MelConstants m;
    return m;
}
} // namespace

const RangeConversion convertSpectrumFullRange_Mel = [] (float, float, float value)
{
    const auto& m = mel();
    // Clamped first, so input outside 0..1 gives the end frequencies. An input of 0.5 becomes 0.5
    // ^ (1 / 0.456), about 0.219, which leads back to 800 Hz.
    double x = juce::jlimit (0.0f, 1.0f, value);

    if (m.skew != 1.0f)
        x = std::pow (x, 1.0 / (double) m.skew);

    const double melValue = m.minMel + x * (m.maxMel - m.minMel);
    return (float) ((std::pow (10.0, melValue / 2595.0) - 1.0) * 700.0);
};

const RangeConversion convertSpectrumNormalized_Mel = [] (float, float, float value)
{
    const auto& m = mel();
    // The limits also keep the base of the power below from going negative, which would give NaN
    // for frequencies under 20 Hz.
    const double d = juce::jlimit (0.0, 1.0, (melFromHz (value) - m.minMel) / (m.maxMel - m.minMel));

    if (m.skew != 1.0f)
        return (float) std::pow (d, (double) m.skew);

    return (float) d;
};

const RangeConversion buttonSnap = [] (float, float, float value)
{
    return value >= 0.5f ? 1.0f : 0.0f;
};

juce::NormalisableRange<float> makeMelFrequencyRange()
{
    // The lambdas look up the conversion objects only when a value is converted. Passing the
    // objects themselves could copy empty functions if this runs before they are initialised.
    juce::NormalisableRange<float> range (20.0f, 20000.0f,
                                          [] (float s, float e, float v) { return convertSpectrumFullRange_Mel (s, e, v); },
                                          [] (float s, float e, float v) { return convertSpectrumNormalized_Mel (s, e, v); });
    range.interval = 0.1f;
    return range;
}

juce::NormalisableRange<float> makeButtonRange()
{
    // Linear 0..1 with the snap as its legal-value function.
    return juce::NormalisableRange<float> (0.0f, 1.0f,
                                           [] (float, float, float v) { return v; },
                                           [] (float, float, float v) { return v; },
                                           [] (float s, float e, float v) { return buttonSnap (s, e, v); });
}

juce::String makeNativePath (const juce::String& path)
{
    // Paths here are rooted at "/" already: no drive prefix is added.
    return path.replace ("/", juce::File::getSeparatorString());
}

juce::String makeDisplayName (const juce::String& text)
{
    juce::StringArray words;
    juce::String word;
    juce::juce_wchar previous = 0;

    for (auto c : text)
    {
        const bool separator = c == '_' || juce::CharacterFunctions::isWhitespace (c);
        // A capital starts a new word only after a lower-case letter, so "FM8Bass" stays whole
        // while "myPad_two" becomes "My Pad Two".
        const bool upperAfterLower = juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (previous);

        // The test for an empty word makes runs of separators, and leading ones, produce no empty
        // words.
        if ((separator || upperAfterLower) && word.isNotEmpty())
        {
            words.add (word);
            word.clear();
        }

        if (! separator)
            word += juce::String::charToString (c);

        previous = c;
    }

    if (word.isNotEmpty())
        words.add (word);

    // Only the first letter is changed; capitals further on in a word stay.
    for (auto& w : words)
        w = w.substring (0, 1).toUpperCase() + w.substring (1);

    return words.joinIntoString (" ");
}
