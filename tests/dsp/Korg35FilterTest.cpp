#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/Korg35Filter.h"

#include <gtest/gtest.h>

using namespace filtertest;

// Full-scale noise at every resonance and drive: the output stays bounded, and once the input
// stops it dies away instead of running on.
TEST (Korg35Filter, StaysStableAtEveryResonanceAndDrive)
{
    juce::Random random (5);

    for (float resonance : { 0.0f, 0.5f, 0.707f, 0.99f, 1.0f, 10.0f })
        for (float drive : { 0.0f, 30.0f, 100.0f })
            for (float cutoff : { 40.0f, 1000.0f, 20000.0f })
            {
                SCOPED_TRACE ("resonance " + std::to_string (resonance) + " drive " + std::to_string (drive)
                              + " cutoff " + std::to_string (cutoff));
                Korg35Filter f;
                f.prepare ({ 44100.0, 512, 2 });
                f.setFilterMode (1);
                f.setParameters (cutoff, resonance, drive, 12.0f);

                float peak = 0.0f;
                for (int i = 0; i < 44100; ++i)
                {
                    const float y = f.processSample (random.nextFloat() * 2.0f - 1.0f);
                    ASSERT_TRUE (std::isfinite (y));
                    peak = juce::jmax (peak, std::abs (y));
                }
                EXPECT_LT (peak, 100.0f);

                // Silence: the ringing (up to Q 50) decays instead of running on.
                float early = 0.0f, late = 0.0f;
                for (int i = 0; i < 44100; ++i)
                {
                    const float y = std::abs (f.processSample (0.0f));
                    if (i < 11025)
                        early = juce::jmax (early, y);
                    else if (i >= 33075)
                        late = juce::jmax (late, y);
                }
                EXPECT_LT (late, 0.5f * early + 1.0e-6f);
            }
}

TEST (Korg35Filter, ResonanceIsTwiceTheKnobUpToTheCap)
{
    Korg35Filter f;
    f.prepare ({ 48000.0, 512, 2 });

    for (auto [resonance, k] : { std::pair { 0.0f, 0.0 }, std::pair { 0.5f, 1.0 }, std::pair { 0.707f, 1.414 },
                                 std::pair { 1.0f, 1.98 }, std::pair { 10.0f, 1.98 }, std::pair { -1.0f, 0.0 } })
    {
        f.setParameters (1000.0f, resonance, 0.0f, 12.0f);
        EXPECT_NEAR (f.getFeedback(), k, 1.0e-6) << resonance;
    }
}

// H (s) = 1 / (s^2 + (2 - k) s + 1): unity in the pass band, 1 / (2 - k) at the cutoff.
TEST (Korg35Filter, ResponseIsTheKorg35LowPass)
{
    for (float resonance : { 0.0f, 0.5f, 0.9f })
    {
        Korg35Filter f;
        f.prepare ({ 48000.0, 512, 2 });
        f.setFilterMode (1);
        f.setParameters (1000.0f, resonance, 0.0f, 12.0f);
        const double k = f.getFeedback();
        const double g = tanApprox (1000.0 / 48000.0);

        for (double hz : { 20.0, 300.0, 1000.0, 3000.0, 15000.0 })
        {
            const double w = std::tan (juce::MathConstants<double>::pi * hz / 48000.0) / g;
            const double expected = 1.0 / std::abs (std::complex<double> (1.0 - w * w, (2.0 - k) * w));
            EXPECT_NEAR (f.getMagnitudeForFrequency ((float) hz, 48000.0f), expected, 1.0e-4 * expected) << hz;
        }

        // The mode is not used.
        f.setFilterMode (2);
        EXPECT_NEAR (f.getMagnitudeForFrequency (20.0f, 48000.0f), 1.0f, 1.0e-3f);
    }
}

TEST (Korg35Filter, SmallSignalsFollowTheDisplay)
{
    for (float resonance : { 0.3f, 0.707f, 0.95f })
        for (float drive : { 0.0f, 100.0f })
        {
            CreativeFilter engine;
            engine.prepare ({ 48000.0, 512, 2 });
            engine.setFilterMode (1);
            selectType (engine, TopologyType::korg35);
            setControls (engine, 700.0f, resonance, drive, 12.0f);
            EXPECT_LT (smallSignalDisplayErrorDb (engine, 48000.0, drive > 0.0f ? 0.00002f : 0.0005f), 0.3)
                << "resonance " << resonance << " drive " << drive;
        }
}

TEST (Korg35Filter, DriveSaturatesLoudResonance)
{
    // At the highest resonance a full-scale sine at the cutoff would reach 50 times its level;
    // the saturation in the loop holds it far lower, and more drive holds it lower still.
    auto peakAt = [] (float drive)
    {
        Korg35Filter f;
        f.prepare ({ 48000.0, 512, 2 });
        f.setParameters (1000.0f, 1.0f, drive, 12.0f);
        float peak = 0.0f;
        for (int i = 0; i < 48000; ++i)
            peak = juce::jmax (peak, std::abs (f.processSample ((float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0))));
        return peak / f.getOutputGain();
    };

    const double clean = peakAt (0.0f), driven = peakAt (100.0f);
    EXPECT_LT (clean, 20.0);
    EXPECT_GT (clean, 2.0);
    EXPECT_LT (driven, 0.2 * clean);
}
