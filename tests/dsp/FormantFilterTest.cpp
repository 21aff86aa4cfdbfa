/*
 * Pins down how the formant filter turns its four controls into four vowel resonances. The slope
 * knob picks a position along the vowels, the cutoff scales the formant frequencies, the resonance
 * sharpens them and the drive sets the output level. The checks read the derived frequencies,
 * amplitudes and magnitude response through getters, and only the last test sends audio through
 * the filter.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/FormantFilter.h"

#include <gtest/gtest.h>

using namespace filtertest;

TEST (FormantFilter, SlopeKnobMovesThroughTheVowels)
{
    EXPECT_DOUBLE_EQ (FormantFilter::vowelPositionForSlope (12.0f), 0.0);
    // The range 12 to 96 maps linearly to positions 0 to 4, so 54 gives (54 - 12) / 84 * 4 = 2.
    // Values outside the range are clamped to its ends.
    EXPECT_DOUBLE_EQ (FormantFilter::vowelPositionForSlope (54.0f), 2.0);
    EXPECT_DOUBLE_EQ (FormantFilter::vowelPositionForSlope (96.0f), 4.0);
    EXPECT_DOUBLE_EQ (FormantFilter::vowelPositionForSlope (1.0f), 0.0);
    EXPECT_DOUBLE_EQ (FormantFilter::vowelPositionForSlope (500.0f), 4.0);

    FormantFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    // A cutoff of 1000 is the neutral scale, at which the formants sit at their table frequencies.
    f.setParameters (1000.0f, 5.0f, 0.0f, 12.0f);
    const double vowelA[] { 700.0, 1200.0, 2600.0, 3800.0 };
    for (int k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ (f.getFormantFrequency (k), vowelA[k]);

    f.setParameters (1000.0f, 5.0f, 0.0f, 96.0f);
    EXPECT_DOUBLE_EQ (f.getFormantFrequency (0), 300.0);
    EXPECT_DOUBLE_EQ (f.getFormantFrequency (1), 870.0);
}

TEST (FormantFilter, HalfwayBetweenVowelsInterpolatesFrequenciesAndAmplitudes)
{
    FormantFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setParameters (2000.0f, 5.0f, 0.0f, 12.0f);   // cutoff 2000: formants doubled
    // This has to follow setParameters, whose slope argument also moves the vowel position.
    f.setVowelPosition (2.5);

    const double frequency[] { 425.0, 1400.0, 2600.0, 3800.0 };
    const double amplitude[] { 1.0, 0.75, 0.55, 0.35 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR (f.getFormantFrequency (k), 2.0 * frequency[k], 1.0e-9) << k;
        EXPECT_NEAR (f.getFormantAmplitude (k), amplitude[k], 1.0e-9) << k;
    }
}

TEST (FormantFilter, IsAudibleAtItsDefaultsAndDriveIsTheOutputLevel)
{
    FormantFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setFilterMode (1);
    f.setParameters (1000.0f, 0.707f, 0.0f, 12.0f);   // the descriptor defaults
    EXPECT_DOUBLE_EQ (f.getOutputGain(), 1.0);

    const double quiet = f.getMagnitudeForFrequency (700.0f, 48000.0f);
    EXPECT_GT (quiet, 0.3);

    f.setParameters (1000.0f, 0.707f, 100.0f, 12.0f);
    // The ratio cancels the shape of the response, leaving the output gain alone: full drive is a
    // factor of 10, or 20 dB.
    EXPECT_NEAR (f.getMagnitudeForFrequency (700.0f, 48000.0f) / quiet, 10.0, 1.0e-4);
}

TEST (FormantFilter, SharpFormantsPeakAtTheirAmplitudes)
{
    FormantFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setFilterMode (1);
    f.setParameters (1000.0f, 10.0f, 0.0f, 12.0f);

    const double amplitude[] { 1.0, 0.8, 0.6, 0.4 };
    for (int k = 0; k < 4; ++k)
    {
        const auto hz = (float) f.getFormantFrequency (k);
        EXPECT_NEAR (f.getMagnitudeForFrequency (hz, 48000.0f), amplitude[k], 0.06 * amplitude[k]) << k;
        // 15 percent above a peak, 805 Hz for the 700 Hz formant, the response must already have
        // fallen well below that peak.
        EXPECT_LT (f.getMagnitudeForFrequency (hz * 1.15f, 48000.0f), 0.6 * amplitude[k]) << k;
    }
}

TEST (FormantFilter, NonFiniteInputGivesSilenceAndTheFilterRecovers)
{
    FormantFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setParameters (1000.0f, 4.0f, 0.0f, 12.0f);

    // There is no reset after this sample, so an infinity kept in the filter's state would spoil
    // the outputs below.
    EXPECT_EQ (f.processSample (std::numeric_limits<float>::infinity()), 0.0f);
    double sum = 0.0;
    for (int i = 0; i < 4800; ++i)
    {
        const float y = f.processSample ((float) std::sin (juce::MathConstants<double>::twoPi * 700.0 * i / 48000.0));
        ASSERT_TRUE (std::isfinite (y));
        sum += y * (double) y;
    }
    // A full-scale sine has an RMS of 0.707; 4800 samples hold exactly 70 cycles of 700 Hz.
    EXPECT_GT (std::sqrt (sum / 4800.0), 0.3);
}
