/*
 * Checks a filter made of four resonators, both by the response it reports and by the samples it
 * produces. The reported response is tested for resonator placement, boost and pass-band level;
 * processed samples show that small signals match it, that loud ones stay bounded and that a NaN
 * does no lasting harm.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/MultiPeakFilter.h"

#include <gtest/gtest.h>

using namespace filtertest;

TEST (MultiPeakFilter, ResonatorsSitAtHarmonicRatiosClampedBelowNyquist)
{
    MultiPeakFilter f;
    f.prepare ({ 44100.0, 512, 2 });
    f.setParameters (15000.0f, 0.707f, 0.0f, 12.0f);

    EXPECT_DOUBLE_EQ (f.getResonatorFrequency (0), 15000.0);
    // The second ratio gives 15000 x 1.25 = 18750 Hz, still under the limit of 0.48 x 44100 =
    // 21168 Hz; the products for the last two lie above it and are held there.
    EXPECT_DOUBLE_EQ (f.getResonatorFrequency (1), 18750.0);
    EXPECT_DOUBLE_EQ (f.getResonatorFrequency (2), 0.48 * 44100.0);
    EXPECT_DOUBLE_EQ (f.getResonatorFrequency (3), 0.48 * 44100.0);

    f.setParameters (400.0f, 0.707f, 0.0f, 12.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ (f.getResonatorFrequency (i), 400.0 * MultiPeakFilter::ratios[(size_t) i]);
}

TEST (MultiPeakFilter, SmallSignalsFollowTheDisplay)
{
    for (int mode = 1; mode <= 7; ++mode)
        for (float drive : { 0.0f, 100.0f })
        {
            // Shelf modes read the second knob as decibels and the third as a shape, so they get
            // values of their own and both drive passes run them alike.
            const bool shelf = isShelfMode (mode);
            CreativeFilter engine;
            engine.prepare ({ 48000.0, 512, 2 });
            engine.setFilterMode (mode);
            selectType (engine, TopologyType::multiPeak);
            setControls (engine, 800.0f, shelf ? 9.0f : 5.0f, shelf ? 70.0f : drive, 12.0f);
            // The display shows a linear response, so the input is kept tiny to keep the drive's
            // curve out of the comparison.
            EXPECT_LT (smallSignalDisplayErrorDb (engine, 48000.0, 0.0001f), 0.3) << "mode " << mode << " drive " << drive;
        }
}

TEST (MultiPeakFilter, PeakModeReachesTheBoostWhereverThePeaksOverlap)
{
    for (float shape : { 0.0f, 50.0f, 100.0f })
        for (float boost : { 12.0f, -12.0f })
        {
            MultiPeakFilter f;
            f.prepare ({ 48000.0, 512, 2 });
            f.setFilterMode (7);
            f.setParameters (500.0f, boost, shape, 12.0f);

            // Overlapping peaks can move the extreme away from the cutoff, so the sweep looks for
            // it in steps of 0.5 %, upwards for a boost and downwards for a cut.
            double extreme = 0.0;
            for (double hz = 100.0; hz < 3000.0; hz *= 1.005)
            {
                const double db = toDb (f.getMagnitudeForFrequency ((float) hz, 48000.0f));
                extreme = boost > 0.0f ? juce::jmax (extreme, db) : juce::jmin (extreme, db);
            }

            EXPECT_NEAR (extreme, boost, 1.5) << "shape " << shape;
            EXPECT_NEAR (toDb (f.getMagnitudeForFrequency (20.0f, 48000.0f)), 0.0, 0.5) << "shape " << shape;
        }
}

TEST (MultiPeakFilter, LowPassPassesLowsAtUnityAndDriveRaisesTheLevel)
{
    MultiPeakFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setFilterMode (1);

    f.setParameters (2000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_NEAR (f.getMagnitudeForFrequency (30.0f, 48000.0f), 1.0f, 0.01f);
    EXPECT_LT (f.getMagnitudeForFrequency (16000.0f, 48000.0f), 0.1f);

    f.setParameters (2000.0f, 0.707f, 100.0f, 12.0f);
    // Full drive lifts the pass band by 10 dB, a factor of about 3.16.
    EXPECT_NEAR (f.getMagnitudeForFrequency (30.0f, 48000.0f), std::sqrt (10.0f), 0.05f);

    // Full scale stays within the clipper's range.
    float peak = 0.0f;
    // One second of a full-scale square wave at 480 Hz, with full drive still set from above.
    for (int i = 0; i < 48000; ++i)
        peak = juce::jmax (peak, std::abs (f.processSample (i % 100 < 50 ? 1.0f : -1.0f)));
    EXPECT_LT (peak, 4.0f);
}

TEST (MultiPeakFilter, NonFiniteInputGivesSilenceAndTheFilterRecovers)
{
    MultiPeakFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setFilterMode (1);
    f.setParameters (1000.0f, 5.0f, 0.0f, 12.0f);

    EXPECT_EQ (f.processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    float y = 0.0f;
    // A NaN kept in the filter's state would spoil each later sample. Settling at the constant
    // input shows that the state was cleared.
    for (int i = 0; i < 48000; ++i)
        y = f.processSample (0.25f);
    EXPECT_NEAR (y, 0.25f, 0.01f);
}
