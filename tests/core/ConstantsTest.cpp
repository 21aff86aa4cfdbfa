/*
 * Pins down the values and helpers of core/Constants.h: the mel frequency scale, the button range,
 * the data folders, native paths and display names. The tests share no state and can run in any
 * order. The mel tests build on one another in meaning: the first fixes the constants, the second
 * the conversion between hertz and 0 to 1 that rests on them.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"

TEST (Constants, MelScaleConstants)
{
    // The values fit 2595 * log10 (1 + hz / 700) at 20, 800 and 20000 Hz. The skew puts the middle
    // at one half: log (0.5) / log ((858.927 - 31.748) / (3816.914 - 31.748)) is about 0.4558.
    EXPECT_NEAR (melMin, 31.748, 1.0e-3);
    EXPECT_NEAR (melMid, 858.927, 1.0e-3);
    EXPECT_NEAR (melMax, 3816.914, 1.0e-3);
    EXPECT_NEAR (melSkew, 0.45577f, 1.0e-4f);
}

TEST (Constants, MelRangePutsTwentyEightHundredAndTwentyThousandAtZeroHalfAndOne)
{
    struct Case { float normalised; float hz; };
    const Case cases[] = { { 0.0f, 20.0f }, { 0.5f, 800.0f }, { 1.0f, 20000.0f } };

    for (const auto& c : cases)
    {
        // The tolerance grows with the frequency, from 0.002 Hz at 20 Hz to 2 Hz at 20000 Hz, as
        // float precision does.
        EXPECT_NEAR (melFrequencyRange.convertFrom0to1 (c.normalised), c.hz, c.hz * 1.0e-4f);
        EXPECT_NEAR (melFrequencyRange.convertTo0to1 (c.hz), c.normalised, 1.0e-5f);
    }

    for (float x = 0.0f; x <= 1.0f; x += 0.01f)
        EXPECT_NEAR (convertSpectrumNormalized_Mel (0, 0, convertSpectrumFullRange_Mel (0, 0, x)), x, 1.0e-4f);

    // Outside 20..20000 Hz the normalised value is clamped.
    EXPECT_EQ (convertSpectrumNormalized_Mel (0, 0, 5.0f), 0.0f);
    EXPECT_EQ (convertSpectrumNormalized_Mel (0, 0, 30000.0f), 1.0f);
    EXPECT_NEAR (convertSpectrumFullRange_Mel (0, 0, 1.5f), 20000.0f, 1.0f);
    EXPECT_NEAR (convertSpectrumFullRange_Mel (0, 0, -1.0f), 20.0f, 0.01f);
}

TEST (Constants, ButtonRangeSnaps)
{
    // Snapping rounds up from 0.5, but converting does not snap: 0.25 stays 0.25.
    EXPECT_EQ (buttonRange.snapToLegalValue (0.49f), 0.0f);
    EXPECT_EQ (buttonRange.snapToLegalValue (0.5f), 1.0f);
    EXPECT_EQ (buttonRange.convertTo0to1 (0.25f), 0.25f);
}

TEST (Constants, DataFoldersLieUnderTheUsersApplicationData)
{
    const auto root = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Application Support/Marrowlite Software");
    EXPECT_EQ (userRoot, root);
    EXPECT_EQ (settingsFolder, root.getChildFile ("Settings"));
    EXPECT_EQ (mediaCacheFolder, root.getChildFile ("Downloads/API/Media"));
    EXPECT_TRUE (userRoot.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    EXPECT_TRUE (audioFileExtensions.contains (".flac"));
    EXPECT_TRUE (imageFileExtensions.contains (".jpeg"));
}

TEST (Constants, NativePathsKeepTheirRoot)
{
    // No drive prefix on this platform: a rooted path stays rooted at "/".
    EXPECT_EQ (makeNativePath ("/a/b/c.fx"), "/a/b/c.fx");
    EXPECT_EQ (makeNativePath ("a/b"), "a/b");
}

TEST (Constants, DisplayNames)
{
    struct Case { const char* in; const char* out; };
    // Underscores and runs of white space become one space, and a capital after a small letter
    // starts a new word. A word in capitals stays whole.
    const Case cases[] = {
        { "dark_ambient pad", "Dark Ambient Pad" },
        { "my_bass lead", "My Bass Lead" },
        { "tab\tand\nnew line", "Tab And New Line" },
        { "deepBassLine", "Deep Bass Line" },
        { "  spaced   out ", "Spaced Out" },
        { "ALLCAPS", "ALLCAPS" },
        { "", "" },
        { "x", "X" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeDisplayName (c.in), c.out) << c.in;
}
