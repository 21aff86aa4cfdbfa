/*
 * Checks six filter topologies through the factory and the common interface. The factory test ties
 * type numbers to concrete classes and their knob names. The recovery test drives each type in
 * each mode into a non-zero state, feeds it bad samples, and then expects sound again.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/BiquadFilter.h"
#include "dsp/filters/FormantFilter.h"
#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/MultiPeakFilter.h"
#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/SallenKeyFilter.h"

#include <gtest/gtest.h>

using namespace filtertest;

TEST (FilterTopology, FactoryBuildsTheSingleStageClasses)
{
    // The temporary returned by createTopology lives until the end of the statement, so the raw
    // pointer is still valid when compared. A wrong class makes the cast yield null.
    EXPECT_NE (dynamic_cast<OberheimFilter*> (createTopology (4).get()), nullptr);
    EXPECT_NE (dynamic_cast<Korg35Filter*> (createTopology (5).get()), nullptr);
    EXPECT_NE (dynamic_cast<BiquadFilter*> (createTopology (6).get()), nullptr);
    EXPECT_NE (dynamic_cast<SallenKeyFilter*> (createTopology (7).get()), nullptr);
    EXPECT_NE (dynamic_cast<MultiPeakFilter*> (createTopology (8).get()), nullptr);
    EXPECT_NE (dynamic_cast<FormantFilter*> (createTopology (15).get()), nullptr);

    // Each carries its own type's knob descriptors.
    EXPECT_EQ (createTopology (6)->getParameterInfo (1, 1).name, juce::String ("Q"));
    EXPECT_EQ (createTopology (7)->getParameterInfo (3, 1).name, juce::String ("Saturation"));
    EXPECT_EQ (createTopology (15)->getParameterInfo (2, 1).name, juce::String ("Drive"));
}

// Every class silences a non-finite input sample and returns to normal filtering, in every
// mode; and none morphs.
TEST (FilterTopology, SingleStageClassesRecoverFromNonFiniteInput)
{
    // Modes 0 and 11 lie outside the 1 to 10 range, so fallback modes have to recover as well.
    for (int type : { 4, 5, 6, 7, 8, 15 })
        for (int mode = 0; mode <= 11; ++mode)
        {
            auto t = createTopology (type);
            t->prepare ({ 48000.0, 512, 2 });
            t->setFilterMode (mode);
            t->setParameters (1000.0f, isShelfMode (mode) ? 6.0f : 2.0f, 20.0f, 36.0f);
            EXPECT_FALSE (t->hasMorphControl());

            // The filter must hold real state when the bad sample arrives; from rest, a zero
            // output would prove little.
            for (int i = 0; i < 500; ++i)
                t->processSample (0.5f * std::sin (0.2f * (float) i));

            for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity() })
                EXPECT_EQ (t->processSample (bad), 0.0f) << type << " " << mode;

            double sum = 0.0;
            for (int i = 0; i < 4800; ++i)
            {
                const float y = t->processSample (0.5f * std::sin (juce::MathConstants<float>::twoPi * 700.0f * (float) i / 48000.0f));
                ASSERT_TRUE (std::isfinite (y)) << type << " " << mode;
                sum += y * (double) y;
            }
            // Finite output alone would also pass for a filter that stays mute after the bad
            // samples, so some energy is required over these 100 ms.
            EXPECT_GT (sum, 0.0) << type << " " << mode;
        }
}
