#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/MirrorSVF.h"
#include "dsp/filters/SkewedMirror.h"

#include <gtest/gtest.h>

using namespace filtertest;

TEST (MirrorSVF, AxisPutsEightHundredHertzInTheMiddle)
{
    EXPECT_NEAR (MirrorSVF::axisPosition (20.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (MirrorSVF::axisPosition (800.0f), 0.5f, 1.0e-4f);
    EXPECT_NEAR (MirrorSVF::axisPosition (20000.0f), 1.0f, 1.0e-6f);
    EXPECT_NEAR (MirrorSVF::axisFrequency (MirrorSVF::axisPosition (3000.0f)), 3000.0f, 1.0f);
}

TEST (MirrorSVF, CutoffIsMirroredAboutTheCentre)
{
    MirrorSVF m;
    m.prepare ({ 48000.0, 512, 2 });   // 0.49 x rate lies above 20 kHz: the axis is the full range
    m.setFilterMode (1);

    const float quarter = MirrorSVF::axisFrequency (0.25f);
    m.setParameters (quarter, 0.707f, 50.0f, 24.0f);
    EXPECT_NEAR (m.getMainFrequency(), quarter, 0.01f);
    EXPECT_NEAR (m.getMirrorFrequency(), MirrorSVF::axisFrequency (0.75f), 1.0f);

    // At the centre both filters of a stage share one frequency.
    m.setParameters (800.0f, 0.707f, 50.0f, 24.0f);
    EXPECT_NEAR (m.getMirrorFrequency(), m.getMainFrequency(), 1.0f);

    // Low-pass at the cutoff plus high-pass at the mirror: lows and highs pass, the middle dips.
    m.setParameters (quarter, 0.707f, 50.0f, 48.0f);
    EXPECT_NEAR (m.getMagnitudeForFrequency (30.0f, 48000.0f), 1.0f, 0.05f);
    EXPECT_NEAR (m.getMagnitudeForFrequency (18000.0f, 48000.0f), 1.0f, 0.05f);
    EXPECT_LT (m.getMagnitudeForFrequency (800.0f, 48000.0f), 0.1f);
}

TEST (MirrorSVF, NotchNormalisingGain)
{
    MirrorSVF m;
    m.prepare ({ 48000.0, 512, 2 });
    m.setFilterMode (4);
    m.setParameters (1000.0f, 10.0f, 50.0f, 24.0f);
    EXPECT_NEAR (m.getNormalisingGain(), 1.0f - std::pow (10.0f, -1.2f), 1.0e-6f);
}

TEST (SkewedMirror, MainFilterAloneAtTheLowestCutoff)
{
    SkewedMirror m;
    m.prepare ({ 48000.0, 512, 2 });
    m.setFilterMode (1);
    m.setParameters (20.0f, 0.707f, 50.0f, 24.0f);
    EXPECT_FLOAT_EQ (m.getMainWeight(), 1.0f);
    EXPECT_FLOAT_EQ (m.getMirrorWeight(), 0.0f);

    m.setParameters (0.49f * 48000.0f, 0.707f, 50.0f, 24.0f);
    EXPECT_NEAR (m.getMainWeight(), 0.0f, 1.0e-6f);
}

// The shelf group reads the second knob as its descriptor says: a boost in dB.
TEST (SkewedMirror, ShelfBoostIsInDecibels)
{
    SkewedMirror m;
    m.prepare ({ 48000.0, 512, 2 });
    m.setFilterMode (5);
    m.setParameters (1000.0f, 0.0f, 50.0f, 12.0f);
    EXPECT_NEAR (m.getMagnitudeForFrequency (30.0f, 48000.0f), 1.0f, 0.01f);
}
