/*
 * Pins down the exact text shown for a parameter's value. Most cases fill a ValueText::Input
 * through one helper, change the fields under test and compare the formatted string; the last test
 * goes through a real MidiParam instead. A text list, when it is not marked numeric, takes the
 * place of number and unit, so the range matters as well as the value.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "ui/controls/ValueText.h"

namespace
{
ValueText::Input input (float plain, const juce::String& units, const juce::String& prefix = {}, int beatIndex = 0)
{
    ValueText::Input in;
    in.plain = plain;
    in.units = units;
    in.prefix = prefix;
    in.beatIndex = beatIndex;
    // Tests that depend on the range, for note names or text positions, must replace this default.
    in.maxRange = { 0.0f, 1.0f };
    return in;
}

// The UTF-8 wrapper is needed because a juce::String made from a plain char pointer expects ASCII.
const juce::String micro (juce::CharPointer_UTF8 ("\xc2\xb5"));
const juce::String infinity (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));
} // namespace

TEST (ValueText, NumbersUnitsAndPrefixes)
{
    struct Case { float plain; const char* units; const char* prefix; int beat; juce::String expected; };
    // The unit is chosen from the unrounded value, so 999.9996 ms stays in ms although it prints
    // as 1000. An empty unit still leaves its separating space. Beat index 4 means triplets (1/12
    // measure times 1.5 is 1/8) and 2 means dotted (3/8 divided by 1.5 is 1/4). With ":1" the
    // ratio is 1 / (1 - value), so 0.75 gives 4 and 1.0 gives infinity. The "1/" prefix is dropped
    // for -2.
    const Case cases[] = {
        { 2500.0f, "Hz", "", 0, "2.5 kHz" },
        { 12000.0f, "Hz", "", 0, "12 kHz" },
        { 20000.0f, "Hz", "", 0, "20 kHz" },
        { 1000.0f, "ms", "", 0, "1 s" },
        { 999.9996f, "ms", "", 0, "1000 ms" },
        { 2500.0f, "ms", "", 0, "2.5 s" },
        { 0.005f, "ms", "", 0, "5 " + micro + "s" },
        { 0.0f, "ms", "", 0, "0 ms" },
        { 250.0f, "ms", "", 0, "250 ms" },
        { -0.25f, "dB", "", 0, "-0.25 dB" },
        { -2.5f, "dB", "", 0, "-2.5 dB" },
        { -2.04f, "dB", "", 0, "-2 dB" },
        { 0.5f, "", "", 0, "0.50 " },
        { 3.0f, "%", "", 0, "3 %" },
        { 42.7f, "%", "", 0, "42 %" },
        { 0.005f, "x", "", 0, "0 x" },
        { 4.99999f, "st", "", 0, "5 st" },
        // Note lengths in measures
        { 0.25f, "meas", "", 3, "1/4 " },
        { 1.0f / 12.0f, "meas", "", 4, "1/8 trip" },
        { 1.0f / 6.0f, "meas", "", 4, "1/4 trip" },
        { 3.0f / 8.0f, "meas", "", 2, "1/4 dot" },
        { 3.0f / 16.0f, "meas", "", 2, "1/8 dot" },
        { 3.0f / 4.0f, "meas", "", 2, "1/2 dot" },
        { 3.0f / 32.0f, "meas", "", 2, "1/16 dot" },
        { 1.0f, "meas", "", 3, "1 meas" },
        { 2.0f, "meas", "", 3, "2 meas" },
        { 0.25f, "meas", "", 0, "0.25 meas" },
        { 0.0f, "meas", "", 3, "0 meas" },
        // Reciprocals and ratios
        { 0.5f, "Hz", "1/", 0, "1/2 " },
        { -0.25f, "Hz", "1/", 0, "-1/4 " },
        { -2.0f, "Hz", "1/", 0, "-2 Hz" },
        { 0.75f, "", ":1", 0, "4.0:1 " },
        { 0.5f, "", ":1", 0, "2.0:1 " },
        { 1.0f, "", ":1", 0, infinity + ":1 " },
        { 3.0f, "Hz", "x", 0, "x3 Hz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ValueText::format (input (c.plain, c.units, c.prefix, c.beat)), c.expected)
            << c.plain << " " << c.units << " prefix " << c.prefix;
}

TEST (ValueText, PitchesReadAsNoteNamesOnlyOverAKeyboardRange)
{
    struct Case { float plain; float start, end; juce::String expected; };
    // The value 12 keeps its unit over both shorter ranges; only the 0 to 127 range turns
    // semitones into names, spelled with flats.
    const Case cases[] = {
        { 60.0f, 0.0f, 127.0f, "C4" },
        { 51.0f, 0.0f, 127.0f, "Eb3" },
        { 61.0f, 0.0f, 127.0f, "Db4" },
        { 12.0f, -24.0f, 24.0f, "12 semis" },
        { 12.0f, 0.0f, 24.0f, "12 semis" },
    };

    for (const auto& c : cases)
    {
        auto in = input (c.plain, "semis");
        in.maxRange = { c.start, c.end };
        EXPECT_EQ (ValueText::format (in), c.expected) << c.plain << " over " << c.start << ".." << c.end;
    }
}

TEST (ValueText, OwnTextsShowTheTextAtTheValuesPositionNeverANumber)
{
    struct Case { float plain; bool integerOnly; juce::String expected; };
    // Four texts leave three steps, and the position is cut down, not rounded: 1.9 of 3 still
    // shows text 1. With integerOnly the value is rounded first, so 2.6 becomes 3.
    const Case cases[] = {
        { 0.0f, false, "sine" },
        { 1.2f, false, "saw" },
        { 1.9f, false, "saw" },
        { 2.3f, false, "square" },
        { 3.0f, false, "noise" },
        { 2.6f, true, "noise" }, // whole values only: 2.6 reads as 3
        { 9.0f, false, "noise" }, // outside the range: its end
    };

    for (const auto& c : cases)
    {
        auto in = input (c.plain, "Hz");
        in.maxRange = { 0.0f, 3.0f };
        in.texts = { "sine", "saw", "square", "noise" };
        in.integerOnly = c.integerOnly;
        EXPECT_EQ (ValueText::format (in), c.expected) << c.plain;
    }

    // A skew moves the texts with the knob's travel.
    auto skewed = input (0.75f, "");
    // The last argument is the skew. Without it the position would be 0.25, and 0.25 * 3 = 0.75
    // would pick text 0.
    skewed.maxRange = { 0.0f, 3.0f, 0.0f, 0.5f };
    skewed.texts = { "sine", "saw", "square", "noise" };
    EXPECT_EQ (ValueText::format (skewed), "saw"); // position sqrt (0.25) = 0.5 -> text 1

    // Numeric texts are only a menu: the value still reads as a number.
    auto numeric = input (0.25f, "meas", {}, 3);
    numeric.texts = { "off", "1/4", "1/2" };
    numeric.textsAreNumeric = true;
    EXPECT_EQ (ValueText::format (numeric), "1/4 ");

    // One text covers the whole range.
    auto single = input (0.8f, "");
    single.texts = { "only" };
    EXPECT_EQ (ValueText::format (single), "only");
}

TEST (ValueText, TextIndexOfAPosition)
{
    struct Case { int n; float position; int expected; };
    // The index is the position times (n - 1), cut down and clamped: 0.33 * 3 = 0.99 gives 0, 0.34
    // * 3 = 1.02 gives 1. No texts at all gives -1.
    const Case cases[] = { { 0, 0.5f, -1 }, { 1, 0.9f, 0 }, { 4, 0.0f, 0 }, { 4, 0.33f, 0 }, { 4, 0.34f, 1 },
                           { 4, 1.0f, 3 }, { 4, 1.5f, 3 }, { 4, -1.0f, 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (ValueText::textIndexForPosition (c.n, c.position), c.expected) << c.n << " " << c.position;
}

TEST (ValueText, ReadsTheParameter)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    p.setUnits ("Hz");
    p.setPlainValue (2500.0f);
    EXPECT_EQ (ValueText::forParam (&p), "2.5 kHz");

    p.displayPrefix = "";
    p.setValueStrings ({ "low", "high" }, false);
    // The top of the range is position 1, which selects the last string.
    p.setPlainValue (20000.0f);
    EXPECT_EQ (ValueText::forParam (&p), "high");

    EXPECT_EQ (ValueText::forParam (nullptr), "");
}
