/*
 * Checks the state-variable filter against closed formulas and hard limits. The first test drives
 * the whole engine with a multi-sine and compares its gains with the trapezoidal response, taking
 * the damping from a directly built filter with the same settings. The other tests use the filter
 * alone: prepare comes first, then the mode where one is set, then the parameters, and the section
 * count, feedback, magnitude or samples are read after that.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/UnifiedSVF.h"

#include <gtest/gtest.h>

using namespace filtertest;

// One section (12 dB): the measured high-pass and low-pass gains equal the trapezoidal
// state-variable response S^2 / (1 + k S + S^2) with S = j tan (pi f / rate) / g.
TEST (UnifiedSVF, SingleSectionMatchesTheTrapezoidalResponse)
{
    const double rate = 48000.0;

    for (int mode : { 1, 2, 3 })
        for (float res : { 0.707f, 3.0f })
        {
            CreativeFilter engine;
            engine.prepare ({ rate, 512, 2 });
            engine.setFilterMode (mode);
            selectType (engine, TopologyType::unifiedSVF);
            setControls (engine, 1000.0f, res, 0.0f, 12.0f);

            UnifiedSVF reference;
            reference.prepare ({ rate, 512, 2 });
            reference.setFilterMode (mode);
            reference.setParameters (1000.0f, res, 0.0f, 12.0f);
            ASSERT_EQ (reference.getSectionCount(), 1);

            // g comes from tanApprox while s below uses the exact tangent, so the tone at the 1000
            // Hz cutoff gives s close to j. The denominator is then about k*j and the low-pass
            // gain about 1/k, for example 0.5 for a damping of 2.
            const double g = tanApprox (1000.0 / rate);
            const double k = reference.getDamping();
            const auto measured = measureMultiSine (engine, rate, { 250.0, 1000.0, 4000.0 }, 0.3, 16384, 0.1f);

            for (size_t i = 0; i < measured.frequencies.size(); ++i)
            {
                const std::complex<double> s (0.0, std::tan (juce::MathConstants<double>::pi * measured.frequencies[i] / rate) / g);
                const auto den = 1.0 + k * s + s * s;
                // Mode 2 is the high-pass numerator, mode 3 the band-pass one and mode 1 the
                // low-pass; the three share one denominator.
                const auto expected = mode == 2 ? s * s / den : mode == 3 ? s / den : 1.0 / den;
                EXPECT_NEAR (toDb (measured.gains[i]), toDb (std::abs (expected)), 0.02)
                    << "mode " << mode << " res " << res << " at " << measured.frequencies[i];
            }
        }
}

TEST (UnifiedSVF, SlopeSetsTheSectionCount)
{
    UnifiedSVF u;
    u.prepare ({ 48000.0, 512, 2 });
    // A section stands for 12 dB. A slope of 30 is 2.5 sections and gives 3, while 1 and 200 lie
    // outside the range and are held at 1 and 8.
    for (auto [slope, sections] : { std::pair { 12.0f, 1 }, std::pair { 24.0f, 2 }, std::pair { 30.0f, 3 }, std::pair { 96.0f, 8 },
                                    std::pair { 1.0f, 1 }, std::pair { 200.0f, 8 } })
    {
        u.setParameters (1000.0f, 0.707f, 0.0f, slope);
        EXPECT_EQ (u.getSectionCount(), sections) << slope;
    }
}

// Resonant chains with strong feedback stay stable and bounded: the impulse response dies
// away and the response never rises above +40 dB.
TEST (UnifiedSVF, ResonantFeedbackChainIsStableAndBounded)
{
    for (float res : { 0.01f, 0.707f, 2.0f, 5.0f, 10.0f })
        for (float drive : { 0.0f, 0.2f, 6.0f, 100.0f })
            for (float slope : { 12.0f, 24.0f, 36.0f, 60.0f, 96.0f })
            {
                SCOPED_TRACE ("res " + std::to_string (res) + " drive " + std::to_string (drive) + " slope " + std::to_string (slope));

                UnifiedSVF u;
                u.prepare ({ 44100.0, 512, 2 });
                u.setFilterMode (1);
                u.setParameters (800.0f, res, drive, slope);
                EXPECT_LE (u.getFeedback(), 0.995);

                float peakGain = 0.0f;
                // Steps of 0.5 percent give about 1390 points, dense enough to land near a narrow
                // resonance peak.
                for (float f = 20.0f; f < 20000.0f; f *= 1.005f)
                    peakGain = juce::jmax (peakGain, u.getMagnitudeForFrequency (f, 44100.0f));
                EXPECT_LE (peakGain, 100.0f);

                // Four buckets of half a second each. The last is compared with the second because
                // the first holds the impulse itself; the tiny addend lets a response that is
                // already zero in both buckets pass.
                double energy[4] {};
                for (int i = 0; i < 4 * 22050; ++i)
                {
                    const double y = u.processSample (i == 0 ? 1.0f : 0.0f);
                    ASSERT_TRUE (std::isfinite (y));
                    energy[i / 22050] += y * y;
                }

                EXPECT_LT (energy[3], energy[1] + 1.0e-20);   // decaying
            }
}

TEST (UnifiedSVF, BellPeaksAtTheBoost)
{
    UnifiedSVF u;
    u.prepare ({ 48000.0, 512, 2 });
    u.setFilterMode (7);
    u.setParameters (1000.0f, 12.0f, 3.0f, 12.0f);   // +12 dB, shape 3

    EXPECT_NEAR (toDb (u.getMagnitudeForFrequency (1000.0f, 48000.0f)), 12.0, 0.01);
    // 30 Hz is five octaves below the centre, where the bell must be back at unity gain.
    EXPECT_NEAR (toDb (u.getMagnitudeForFrequency (30.0f, 48000.0f)), 0.0, 0.1);
}
