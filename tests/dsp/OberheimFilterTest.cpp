/*
 * Checks a filter built from up to eight cascaded stages, whose number follows the slope knob.
 * Stage weights, damping and reported gains are read straight from the filter, while a full engine
 * is used to compare small signals with the display. The last test runs loud sines through it,
 * since the reported gain cannot show saturation.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/OberheimFilter.h"

#include <gtest/gtest.h>

using namespace filtertest;

TEST (OberheimFilter, FractionalSlopeWeightsTheLastStage)
{
    OberheimFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setFilterMode (1);
    f.setParameters (1000.0f, 0.707f, 0.0f, 30.0f);

    // Each stage stands for 12 dB per octave: 30 / 12 = 2.5, so three stages run and the third
    // counts by half.
    EXPECT_DOUBLE_EQ (f.getStageCount(), 2.5);
    EXPECT_EQ (f.getRunningStages(), 3);
    const double expected[] { 1.0, 1.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0 };
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ (f.getStageWeight (i), expected[i]) << i;

    // Butterworth spacing: the last stage of three is the most resonant.
    EXPECT_LT (f.getStageDamping (2), f.getStageDamping (1));
    EXPECT_LT (f.getStageDamping (1), f.getStageDamping (0));
}

TEST (OberheimFilter, SmallSignalsFollowTheDisplay)
{
    // The slopes give one stage, 2.5 stages and the full eight, so the fractional case is compared
    // with the display too.
    for (int mode = 1; mode <= 10; ++mode)
        for (float slope : { 12.0f, 30.0f, 96.0f })
        {
            const bool shelf = isShelfMode (mode);
            CreativeFilter engine;
            engine.prepare ({ 48000.0, 512, 2 });
            engine.setFilterMode (mode);
            selectType (engine, TopologyType::oberheim);
            // In shelf modes the second knob is a gain, here a cut of 9 dB; in the others it is
            // the resonance.
            setControls (engine, 1500.0f, shelf ? -9.0f : 3.0f, shelf ? 40.0f : 30.0f, slope);

            EXPECT_LT (smallSignalDisplayErrorDb (engine, 48000.0, 0.0002f), 0.3) << "mode " << mode << " slope " << slope;
        }
}

TEST (OberheimFilter, ShelfGroupBoostsAndCutsByTheSecondKnob)
{
    OberheimFilter f;
    f.prepare ({ 48000.0, 512, 2 });

    for (float boost : { 12.0f, -12.0f })
        for (float slope : { 12.0f, 48.0f })
        {
            f.setFilterMode (5);
            f.setParameters (2000.0f, boost, 0.0f, slope);
            EXPECT_NEAR (toDb (f.getMagnitudeForFrequency (20.0f, 48000.0f)), boost, 0.1);
            EXPECT_NEAR (toDb (f.getMagnitudeForFrequency (20000.0f, 48000.0f)), 0.0, 0.1);

            // Only the mode changes here and for the bell below, so the new response must be
            // worked out from the knob values already set.
            f.setFilterMode (6);
            EXPECT_NEAR (toDb (f.getMagnitudeForFrequency (20000.0f, 48000.0f)), boost, 0.3);

            // The bell: the boost at the cutoff, flat far from it.
            f.setFilterMode (7);
            EXPECT_NEAR (toDb (f.getMagnitudeForFrequency (2000.0f, 48000.0f)), boost, 0.1);
            EXPECT_NEAR (toDb (f.getMagnitudeForFrequency (30.0f, 48000.0f)), 0.0, 0.1);
        }
}

TEST (OberheimFilter, ResonanceRaisesTheGainAtTheCutoff)
{
    OberheimFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setFilterMode (1);

    // Starting at 0, the first pass only asks for a positive gain; each later one must exceed the
    // one before it.
    double previous = 0.0;
    for (float resonance : { 0.0f, 2.0f, 5.0f, 10.0f })
    {
        f.setParameters (1000.0f, resonance, 0.0f, 48.0f);
        const double atCutoff = f.getMagnitudeForFrequency (1000.0f, 48000.0f);
        EXPECT_GT (atCutoff, previous) << resonance;
        previous = atCutoff;
    }
}

TEST (OberheimFilter, SaturationHoldsTheLevelOfLoudSignals)
{
    // At full drive and resonance, sixteen times the input gives at most a quarter of that at
    // the output, and a full-scale sine at the cutoff stays near the small-signal resonant gain.
    auto peakFor = [] (float amplitude)
    {
        // A new filter for each amplitude, so that ringing left by one run cannot add to the peak
        // of the next.
        OberheimFilter f;
        f.prepare ({ 48000.0, 512, 2 });
        f.setFilterMode (1);
        f.setParameters (1000.0f, 10.0f, 100.0f, 96.0f);
        float peak = 0.0f;
        // One second of a sine at the cutoff, counted from the first sample, so an overshoot at
        // the onset is part of the peak.
        for (int i = 0; i < 48000; ++i)
            peak = juce::jmax (peak, std::abs (f.processSample (amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0))));
        return peak;
    };

    const float quarter = peakFor (0.25f), full = peakFor (1.0f), overdriven = peakFor (4.0f);
    // A linear filter would give 16 times the output for 4.0 against 0.25; the bound allows less
    // than 4 times.
    EXPECT_LT (overdriven, 4.0f * quarter) << quarter << " " << full << " " << overdriven;
    EXPECT_LT (full, 50.0f);
}
