/*
 * Checks a filter built from a cascade of stages, both through its own getters and by measuring
 * the engine's output. The slope control sets a possibly fractional number of stages; the tests
 * follow that number into stage weights, blended Qs and shelf gains, then confirm the resulting
 * level at chosen frequencies. Getter tests build a bare filter and pass no audio, while measured
 * tests run sines through a CreativeFilter. The linear type is held to the same cutoff gain and
 * must also follow a mode change without new parameters.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/CleanSVF.h"

#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
// Returns a filter with its controls already applied, ready for the getters. The stereo side and
// the mode are set before the parameters, so the stage layout is worked out for them. A side of 0
// is the left channel and 1 the right.
std::unique_ptr<CleanSVF> makeClean (int mode, float cutoff, float second, float third, float slope,
                                     float side = 0.0f, double rate = 48000.0)
{
    auto t = std::make_unique<CleanSVF>();
    t->prepare ({ rate, 512, 2 });
    t->setStereoSide (side);
    t->setFilterMode (mode);
    t->resetControlCounter();
    t->setParameters (cutoff, second, third, slope);
    return t;
}
} // namespace

// Low-pass and high-pass at the cutoff give (2.7 x Res - 3) dB for whole stage counts:
// the resonance gain is shared over the stages and the Butterworth Qs give -3 dB.
TEST (CleanSVF, GainAtTheCutoffFollowsTheResonance)
{
    for (double rate : { 44100.0, 96000.0 })
        for (float cutoff : { 200.0f, 1000.0f, 6000.0f })
        {
            // A one-second window puts every whole-hertz cutoff on a bin.
            const MultiSine atCutoff (rate, { (double) cutoff }, 0.3, (int) rate, 0.25f);
            // Near the cutoff the gain changes with frequency, so the sine must sit on the cutoff
            // itself and not on a neighbouring bin.
            ASSERT_NEAR (atCutoff.frequencies[0], cutoff, 1.0e-9);

            for (int type : { TopologyType::cleanSVF, TopologyType::linearSVF })
                for (int mode : { 1, 2 })
                    for (float res : { 0.3f, 0.707f, 2.0f, 5.0f })
                        for (int stages = 1; stages <= 8; ++stages)
                        {
                            SCOPED_TRACE ("rate " + std::to_string (rate) + " type " + std::to_string (type) + " mode "
                                          + std::to_string (mode) + " cutoff " + std::to_string (cutoff) + " res "
                                          + std::to_string (res) + " stages " + std::to_string (stages));

                            // A new engine for each combination keeps the ringing and control
                            // state of the last one out of the measurement.
                            CreativeFilter engine;
                            engine.prepare ({ rate, 512, 2 });
                            engine.setFilterMode (mode);
                            selectType (engine, type);
                            // One stage is worth 12 dB of slope, so 1 to 8 stages cover 12 to 96.
                            setControls (engine, cutoff, res, 0.0f, 12.0f * (float) stages);

                            // The target doesn't depend on the stage count: Res 0.707 gives about
                            // -1.1 dB and Res 5 gives 10.5 dB, for one stage as for eight.
                            ASSERT_NEAR (toDb (atCutoff.measure (engine)[0]), 2.7 * res - 3.0, 0.1);
                        }
        }
}

TEST (CleanSVF, StageLayoutFollowsTheSlope)
{
    auto t = makeClean (1, 1000.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_EQ (t->getStageCount(), 2);
    EXPECT_EQ (t->getStageWeight (0), 1.0f);
    EXPECT_EQ (t->getStageWeight (1), 1.0f);
    EXPECT_FLOAT_EQ (t->getBlendedQ (0), getButterworthQ (2, 0));
    EXPECT_FLOAT_EQ (t->getBlendedQ (1), getButterworthQ (2, 1));

    // A slope of 30 is 2.5 stages: two full ones and a third at half weight.
    t = makeClean (1, 1000.0f, 0.707f, 0.0f, 30.0f);
    EXPECT_EQ (t->getStageCount(), 3);
    EXPECT_FLOAT_EQ (t->getStageWeight (2), 0.5f);
    // Stages present in both the two-stage and the three-stage layout take the mean of their two
    // Qs, as the fraction is 0.5.
    EXPECT_FLOAT_EQ (t->getBlendedQ (0), 0.5f * getButterworthQ (2, 0) + 0.5f * getButterworthQ (3, 0));
    EXPECT_FLOAT_EQ (t->getBlendedQ (1), 0.5f * getButterworthQ (2, 1) + 0.5f * getButterworthQ (3, 1));
    // The third stage has no counterpart in the two-stage layout, so its Q is taken unblended.
    EXPECT_FLOAT_EQ (t->getBlendedQ (2), getButterworthQ (3, 2));

    // The bell runs one stage whatever the slope; at 96 dB its Q is 10.
    t = makeClean (7, 1000.0f, 0.0f, 0.0f, 96.0f);
    EXPECT_EQ (t->getStageCount(), 1);
    // Q is 0.5 / damping, so a Q of 10 means a damping of 0.05.
    EXPECT_NEAR (0.5f / t->getStageDamping (0), 10.0f, 1.0e-3f);

    // Shelves: the steeper the slope, the fewer stages.
    t = makeClean (5, 1000.0f, 6.0f, 0.0f, 96.0f);
    EXPECT_EQ (t->getStageCount(), 1);
    t = makeClean (6, 1000.0f, 6.0f, 0.0f, 12.0f);
    // (1 - 12 / 96) x 7 + 1 = 7.125 stages, which takes eight, the last with a weight of 0.125.
    EXPECT_EQ (t->getStageCount(), 8);
    EXPECT_FLOAT_EQ (t->getStageWeight (7), 0.125f);
}

TEST (CleanSVF, ShelfBoostIsSharedOverTheStages)
{
    // Slope 48 in mode 5: n = (1 - 0.5) x 7 + 1 = 4.5 stages; the whole boost reaches the flat end.
    auto t = makeClean (5, 1000.0f, 12.0f, 0.0f, 48.0f);
    EXPECT_FLOAT_EQ (t->getCascadeOrder(), 4.5f);
    // The boost is split evenly in dB: 12 / 4.5 is about 2.67 dB per stage, a linear gain of about
    // 1.36.
    EXPECT_NEAR (t->getStageShelfGain (0), std::pow (10.0f, 12.0f / (20.0f * 4.5f)), 1.0e-5f);

    CreativeFilter engine;
    engine.prepare ({ 48000.0, 512, 2 });
    engine.setFilterMode (5);
    selectType (engine, TopologyType::cleanSVF);
    setControls (engine, 2000.0f, 12.0f, 0.0f, 96.0f * 4.0f / 7.0f);   // n = 4 stages

    // The two sines lie far below and far above the 2 kHz cutoff, where the shelf has levelled
    // out. The boost belongs to the low end in this mode.
    const auto measured = measureMultiSine (engine, 48000.0, { 20.0, 16000.0 }, 0.5, 16384, 0.05f);
    EXPECT_NEAR (toDb (measured.gains[0]), 12.0, 0.1);
    EXPECT_NEAR (toDb (measured.gains[1]), 0.0, 0.1);
}

// At a spread of 100 each channel moves half an octave from the cutoff in opposite directions, to
// about 707 Hz and 1414 Hz, which puts them one octave apart in total.
TEST (CleanSVF, SpreadMovesTheChannelsHalfAnOctaveApart)
{
    const double rate = 48000.0;
    auto leftChannel = makeClean (1, 1000.0f, 0.707f, 100.0f, 24.0f, 0.0f, rate);
    auto rightChannel = makeClean (1, 1000.0f, 0.707f, 100.0f, 24.0f, 1.0f, rate);

    // The coefficient is computed from the cutoff as a fraction of the sample rate, here about
    // 0.0147.
    EXPECT_NEAR (leftChannel->getStageCoefficient (0), tanApprox ((float) (1000.0 / std::sqrt (2.0) / rate)), 1.0e-6f);
    EXPECT_NEAR (rightChannel->getStageCoefficient (0), tanApprox ((float) (1000.0 * std::sqrt (2.0) / rate)), 1.0e-6f);
}

TEST (CleanSVF, LinearSVFTakesAModeChangeAtOnce)
{
    auto linear = createTopology (TopologyType::linearSVF);
    linear->prepare ({ 48000.0, 512, 2 });
    linear->setFilterMode (1);
    linear->resetControlCounter();
    linear->setParameters (1000.0f, 0.707f, 0.0f, 24.0f);
    // 8 kHz is three octaves above the cutoff, so a 24 dB per octave low-pass is down by about 72
    // dB, well under this limit.
    EXPECT_LT (linear->getMagnitudeForFrequency (8000.0f, 48000.0f), 0.01f);

    // No parameters are set and no sample is processed after this call, so the response has to
    // change through the mode alone.
    linear->setFilterMode (2);
    EXPECT_NEAR (linear->getMagnitudeForFrequency (8000.0f, 48000.0f), 1.0f, 0.01f);
}
