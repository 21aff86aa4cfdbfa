#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/SaturatedSVF.h"

#include <gtest/gtest.h>

using namespace filtertest;

TEST (SaturatedSVF, StagesAreDetunedByAtMostOnePointFivePercent)
{
    SaturatedSVF a, b;
    bool differs = false;
    for (int s = 0; s < FilterTopology::maxStages; ++s)
    {
        EXPECT_LE (std::abs (a.getStageTolerance (s) - 1.0f), 0.015f);
        differs = differs || a.getStageTolerance (s) != b.getStageTolerance (s);
    }
    EXPECT_TRUE (differs);
}

TEST (SaturatedSVF, LowShelfRaisesTheLowsByTheBoost)
{
    CreativeFilter engine;
    engine.prepare ({ 48000.0, 512, 2 });
    engine.setFilterMode (5);
    selectType (engine, TopologyType::saturatedSVF);
    setControls (engine, 2000.0f, 12.0f, 0.0f, 48.0f);

    // Small signals: the saturation stays out of the way.
    const auto measured = measureMultiSine (engine, 48000.0, { 40.0, 16000.0 }, 0.5, 16384, 0.001f);
    EXPECT_NEAR (toDb (measured.gains[0]), 12.0, 0.3);
    EXPECT_NEAR (toDb (measured.gains[1]), 0.0, 0.3);
}

TEST (SaturatedSVF, SmallSignalsFollowTheDisplayedMagnitude)
{
    for (int mode : { 1, 2, 3, 4, 7 })
    {
        CreativeFilter engine;
        engine.prepare ({ 48000.0, 512, 2 });
        engine.setFilterMode (mode);
        selectType (engine, TopologyType::saturatedSVF);
        setControls (engine, 1000.0f, mode == 7 ? 9.0f : 2.0f, 25.0f, 36.0f);

        const auto frequencies = logSpacedFrequencies (60.0, 15000.0, 12);
        const auto measured = measureMultiSine (engine, 48000.0, frequencies, 0.5, 16384, 0.0005f);

        for (size_t k = 0; k < measured.frequencies.size(); ++k)
        {
            const double displayDb = toDb (engine.getMagnitudeForFrequency ((float) measured.frequencies[k], 48000.0f));
            // Each instance detunes its stages at random (up to 1.5 %), and the
            // engine's display instance is another instance than the one that
            // plays: on the steep slopes the two curves part by a few dB.
            if (displayDb > -50.0)
            {
                const double tolerance = displayDb > -12.0 ? 2.0 : 4.0;
                EXPECT_NEAR (toDb (measured.gains[k]), displayDb, tolerance) << "mode " << mode << " at " << measured.frequencies[k];
            }
        }
    }
}
