/*
 * Checks two filters by the gain they report at chosen frequencies, without running audio through
 * them. MorphFilter takes its blend from the morph knob, while MetamorphFilter derives it from the
 * cutoff, with 800 Hz near the middle, so its notch test leaves the knob at 0.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/MetamorphFilter.h"
#include "dsp/filters/MorphFilter.h"

#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
// Sets the filter up again for every reading, so calls on one object can compare modes and morph
// positions. The cutoff stays at 1 kHz.
float magnitude (FilterTopology& t, int mode, float morph, float frequency)
{
    t.prepare ({ 48000.0, 512, 2 });
    t.setFilterMode (mode);
    t.resetControlCounter();
    t.setParameters (1000.0f, 0.707f, morph, 24.0f);
    return t.getMagnitudeForFrequency (frequency, 48000.0f);
}
} // namespace

TEST (MorphFilter, MorphKnobBlendsTheModes)
{
    MorphFilter m;

    // Mode 9: low-pass at 0, high-pass at 100.
    EXPECT_NEAR (magnitude (m, 9, 0.0f, 50.0f), 1.0f, 0.05f);
    EXPECT_LT (magnitude (m, 9, 0.0f, 15000.0f), 0.01f);
    EXPECT_LT (magnitude (m, 9, 100.0f, 50.0f), 0.01f);
    EXPECT_NEAR (magnitude (m, 9, 100.0f, 15000.0f), 1.0f, 0.05f);

    // Half-way the band around the cutoff is emphasised over both ends.
    EXPECT_GT (magnitude (m, 9, 50.0f, 1000.0f), magnitude (m, 9, 50.0f, 50.0f));
    EXPECT_GT (magnitude (m, 9, 50.0f, 1000.0f), magnitude (m, 9, 50.0f, 15000.0f));

    // Mode 10 runs the other way: high-pass at 0.
    EXPECT_LT (magnitude (m, 10, 0.0f, 50.0f), 0.01f);
    EXPECT_NEAR (magnitude (m, 10, 0.0f, 15000.0f), 1.0f, 0.05f);
    EXPECT_LT (magnitude (m, 10, 100.0f, 15000.0f), 0.01f);
}

TEST (MetamorphFilter, MorphFollowsTheCutoff)
{
    EXPECT_NEAR (MetamorphFilter::morphAmountForCutoff (800.0f), 0.5f, 0.01f);
    EXPECT_EQ (MetamorphFilter::morphAmountForCutoff (20.0f), 0.0f);
    // The ends are compared exactly: the curve is flat at 0 up to 120 Hz and flat at 1 from 5 kHz.
    EXPECT_EQ (MetamorphFilter::morphAmountForCutoff (120.0f), 0.0f);
    EXPECT_GT (MetamorphFilter::morphAmountForCutoff (200.0f), 0.0f);
    EXPECT_LT (MetamorphFilter::morphAmountForCutoff (3000.0f), 1.0f);
    EXPECT_EQ (MetamorphFilter::morphAmountForCutoff (5000.0f), 1.0f);
    EXPECT_EQ (MetamorphFilter::morphAmountForCutoff (20000.0f), 1.0f);

    float previous = 0.0f;
    // Steps of 10 % give about 73 points; equal neighbours are allowed because of the flat ends.
    for (float f = 20.0f; f <= 20000.0f; f *= 1.1f)
    {
        const float m = MetamorphFilter::morphAmountForCutoff (f);
        EXPECT_GE (m, previous);
        previous = m;
    }
}

TEST (MetamorphFilter, ModeTenAtTheMiddleIsANotch)
{
    MetamorphFilter m;
    m.prepare ({ 48000.0, 512, 2 });
    m.setFilterMode (10);
    m.resetControlCounter();
    m.setParameters (800.0f, 0.707f, 0.0f, 24.0f);
    // The readings below hold for the middle of the morph only, so the test stops here if 800 Hz
    // does not land there.
    ASSERT_NEAR (m.getMorphAmount(), 0.5f, 0.01f);

    EXPECT_NEAR (m.getMagnitudeForFrequency (20.0f, 48000.0f), 1.0f, 0.05f);
    EXPECT_NEAR (m.getMagnitudeForFrequency (15000.0f, 48000.0f), 1.0f, 0.05f);
    EXPECT_LT (m.getMagnitudeForFrequency (800.0f, 48000.0f), 0.05f);
}
