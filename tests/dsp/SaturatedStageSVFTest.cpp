/*
 * Runs a passband sine through the whole engine and judges the saturating filter by output level
 * and polarity, then reads the drive gain from the bare class. Small signals must pass at unity at
 * the tested drives and slopes, and louder ones must not come out quieter. The level test also
 * covers two related topologies.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/SaturatedStageSVF.h"

#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
// Passband sine (200 Hz under a 4 kHz low-pass) through the engine; returns the rms of the
// output and its correlation with the input (positive: same polarity).
std::pair<double, double> passbandSine (int type, float drive, float slope, float amplitude)
{
    const double rate = 48000.0;
    CreativeFilter engine;
    engine.prepare ({ rate, 4800, 2 });
    engine.setFilterMode (1);
    selectType (engine, type);
    setControls (engine, 4000.0f, 0.707f, drive, slope);

    juce::AudioBuffer<float> buffer (2, 4800);
    std::vector<float> input (4800);
    double sumXY = 0.0, sumXX = 0.0, sumYY = 0.0;

    for (int block = 0; block < 10; ++block)
    {
        for (int i = 0; i < 4800; ++i)
        {
            // The phase counts on across blocks, so the sine has no jump at a block border.
            input[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 200.0 * (block * 4800 + i) / rate);
            buffer.setSample (0, i, input[(size_t) i]);
            buffer.setSample (1, i, input[(size_t) i]);
        }

        process (engine, buffer);

        // The first five blocks, half a second, are left out so that start-up ramps do not count.
        // A block holds 20 whole periods of 200 Hz, which keeps the sums free of partial cycles.
        if (block >= 5)
            for (int i = 0; i < 4800; ++i)
            {
                const double y = buffer.getSample (0, i);
                sumXY += y * input[(size_t) i];
                sumXX += (double) input[(size_t) i] * input[(size_t) i];
                sumYY += y * y;
            }
    }

    // Silent output would make the correlation 0 / 0, a NaN, and that fails the callers'
    // greater-than checks.
    return { std::sqrt (sumYY / (5 * 4800)), sumXY / std::sqrt (sumXX * sumYY) };
}
} // namespace

TEST (SaturatedStageSVF, SmallSignalsPassAtUnityWithTheirPolarity)
{
    for (float drive : { 0.0f, 25.0f, 100.0f })
        for (float slope : { 12.0f, 48.0f, 96.0f })
        {
            SCOPED_TRACE ("drive " + std::to_string (drive) + " slope " + std::to_string (slope));
            const auto [level, correlation] = passbandSine (TopologyType::saturatedStageSVF, drive, slope, 0.001f);
            EXPECT_NEAR (toDb (level / (0.001 / std::sqrt (2.0))), 0.0, 0.5);
            EXPECT_GT (correlation, 0.8);   // the same polarity (the low-pass's phase lowers it a little)
        }
}

// A louder input never comes out quieter (the saturation is monotonic and bounded).
TEST (SaturatedStageSVF, LouderInputIsNeverQuieter)
{
    for (int type : { TopologyType::saturatedStageSVF, TopologyType::saturatedSVF, TopologyType::metamorph })
        for (float drive : { 25.0f, 100.0f })
        {
            double previous = 0.0;
            // Eleven levels, from 0.05 to about 2.9.
            for (float amplitude = 0.05f; amplitude <= 4.0f; amplitude *= 1.5f)
            {
                const auto [level, correlation] = passbandSine (type, drive, 24.0f, amplitude);
                SCOPED_TRACE ("type " + std::to_string (type) + " drive " + std::to_string (drive) + " amplitude "
                              + std::to_string (amplitude));
                // The small allowance covers the plateau of the saturation, where successive
                // levels are almost equal.
                EXPECT_GE (level, previous * 0.999);
                EXPECT_GT (correlation, 0.5);
                previous = level;
            }
        }
}

TEST (SaturatedStageSVF, DriveIsSharedOverTheStages)
{
    SaturatedStageSVF warm;
    warm.prepare ({ 48000.0, 512, 2 });
    warm.setFilterMode (1);
    warm.resetControlCounter();
    warm.setParameters (1000.0f, 0.707f, 40.0f, 48.0f);   // 4 stages
    // Drive 40 % shared by four stages gives 1 + 10 x 0.4 / 4 = 2. The gain is read straight after
    // setParameters, with no sample processed in between.
    EXPECT_NEAR (warm.getDriveGain(), 1.0 + 10.0 * 0.4 / 4.0, 1.0e-9);

    warm.resetControlCounter();
    warm.setParameters (1000.0f, 0.707f, 100.0f, 12.0f);  // 1 stage
    EXPECT_NEAR (warm.getDriveGain(), 11.0, 1.0e-9);
}
