#include "dsp/CombTestHelpers.h"
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/AdvancedComb.h"

#include <gtest/gtest.h>

using namespace filtertest;
using namespace combtest;

namespace
{
// Cutoff, "Tone", "Shape" (or "Boost" in the shelf group), "Tuning".
std::unique_ptr<AdvancedComb> makeMetallic (double rate, int mode, float cutoff, float tone, float third, float tuning)
{
    auto c = std::make_unique<AdvancedComb>();
    c->prepare ({ rate, 512, 2 });
    c->setFilterMode (mode);
    c->setParameters (cutoff, tone, third, tuning);
    c->reset();
    return c;
}

// Frequencies for a loop-gain scan: a log grid, and the pitch's harmonics with their
// neighbourhoods, where a comb's loop peaks.
std::vector<double> scanFrequencies (double rate, double pitch)
{
    auto f = logSpacedFrequencies (1.0, 0.499 * rate, 3000);
    for (double k = 1.0; k * pitch < 0.499 * rate && k <= 400.0; k += 1.0)
        for (double d : { -0.01, 0.0, 0.01 })
            f.push_back ((k + d) * pitch);
    return f;
}
} // namespace

TEST (AdvancedComb, TuningIsANoteFrom24To108)
{
    EXPECT_NEAR (AdvancedComb::pitchForTuning (0.0f), 32.7032f, 1.0e-3f);
    EXPECT_NEAR (AdvancedComb::pitchForTuning (10.0f), 4186.01f, 0.05f);
    EXPECT_NEAR (AdvancedComb::pitchForTuning (45.0f / 8.4f), 440.0f, 1.0e-3f);

    auto c = makeMetallic (48000.0, 1, 1000.0f, 66.0f, 1.0f, 10.0f);
    EXPECT_NEAR (c->getPitch(), 4186.01f, 0.05f);
    EXPECT_NEAR (c->getDelaySamples(), 48000.0f / 4186.01f, 1.0e-3f);
}

TEST (AdvancedComb, ToneSetsTheFeedbackWithinTheLoopLimit)
{
    auto c = makeMetallic (48000.0, 1, 1000.0f, 100.0f, 0.5f, 1.0f);
    EXPECT_NEAR (c->getNominalFeedback(), 0.99, 1.0e-12);
    EXPECT_NEAR (c->getDamping(), 2.0, 1.0e-12);   // 1 / shape
    EXPECT_NEAR (c->getPeakGain(), 1.0, 1.0e-9);   // a damped low-pass peaks at DC
    EXPECT_NEAR (c->getFeedback(), 0.99, 1.0e-12);

    // A resonant loop filter (Q 10) peaks at about 10: the feedback is held at 0.99 / peak.
    c->setParameters (1000.0f, 100.0f, 10.0f, 1.0f);
    EXPECT_NEAR (c->getPeakGain(), 10.0 / std::sqrt (1.0 - 0.01 / 4.0), 1.0e-6);
    EXPECT_NEAR (c->getFeedback() * c->getPeakGain(), 0.99, 1.0e-9);

    c->setParameters (1000.0f, 66.0f, 1.0f, 1.0f);
    EXPECT_NEAR (c->getNominalFeedback(), 0.66 * 0.66 * 0.66 * 0.99, 1.0e-9);
    EXPECT_NEAR (c->getFeedback(), c->getNominalFeedback(), 1.0e-12);
}

// The fault: in the shelf group the boost in dB was the loop filter's damping, so a boost of
// 0 dB or below undamped it or drove it unstable. Now, for every mode and knob setting, the
// whole loop (feedback, filter, DC blocker and delay) stays below 1 at every frequency.
TEST (AdvancedComb, LoopGainStaysBelowOneForEveryModeAndSetting)
{
    for (double rate : { 44100.0, 192000.0 })
        for (int mode = 0; mode <= 11; ++mode)
        {
            const bool shelf = isShelfMode (mode);
            const std::vector<float> thirds = shelf ? std::vector<float> { -200.0f, -24.0f, -6.0f, 0.0f, 6.0f, 24.0f, 100.0f }
                                                    : std::vector<float> { 0.0f, 0.01f, 0.1f, 0.707f, 1.0f, 3.0f, 10.0f, 50.0f };
            for (float cutoff : { 20.0f, 150.0f, 1000.0f, 6000.0f, 20000.0f })
                for (float third : thirds)
                    for (float tuning : { 0.0f, 4.0f, 10.0f })
                    {
                        auto c = makeMetallic (rate, mode, cutoff, 100.0f, third, tuning);
                        double worst = 0.0;
                        for (double f : scanFrequencies (rate, c->getPitch()))
                            worst = juce::jmax (worst, std::abs (c->getLoopResponse (f)));

                        ASSERT_LT (worst, 1.0) << rate << " Hz, mode " << mode << " cutoff " << cutoff
                                               << " third " << third << " tuning " << tuning;
                    }
        }
}

// The same in the audio: in every shelf mode, with the boost at 0 dB, at a cut and at the
// top, full feedback, the impulse response dies away and stays bounded.
TEST (AdvancedComb, ShelfModesRingDownInTheAudio)
{
    for (int mode : { 5, 6, 7, 11 })
        for (float boost : { -24.0f, -3.0f, 0.0f, 24.0f })
            for (float cutoff : { 100.0f, 1000.0f, 10000.0f })
            {
                auto c = makeMetallic (48000.0, mode, cutoff, 100.0f, boost, 4.0f);
                const auto r = impulseResponse (*c, 8 * 48000, 1.0f);
                ASSERT_TRUE (allFinite (r));

                double first = 0.0, last = 0.0, peak = 0.0;
                for (int i = 0; i < 48000; ++i)
                {
                    first += (double) r[(size_t) i] * r[(size_t) i];
                    last += (double) r[(size_t) (7 * 48000 + i)] * r[(size_t) (7 * 48000 + i)];
                }
                for (auto v : r)
                    peak = juce::jmax (peak, (double) std::abs (v));

                EXPECT_LT (last, 1.0e-6 * first) << "mode " << mode << " boost " << boost << " cutoff " << cutoff;
                EXPECT_LT (peak, 4.0);
            }
}

// The resonances of the impulse response lie on the multiples of the pitch: every harmonic
// whose loop gain exceeds 0.5, at several tunings and rates, with a flat loop filter (a shelf
// at 0 dB) and in the low-pass mode (the default) with the cutoff well above the pitch.
// Around a low cutoff the loop filter's phase bends the partials away from the harmonic
// series (the metallic character); the display shows where they lie.
TEST (AdvancedComb, ResonancesFallOnMultiplesOfThePitch)
{
    struct Case { int mode; float cutoff, third, tuning; };
    const Case cases[] {
        { 5, 1000.0f, 0.0f, 0.0f }, { 6, 1000.0f, 0.0f, 4.0f }, { 7, 1000.0f, 0.0f, 8.0f }, { 5, 1000.0f, 0.0f, 10.0f },
        { 1, 1000.0f, 1.0f, 1.0f },  // the descriptor defaults
        { 1, 5000.0f, 1.0f, 3.0f }, { 1, 12000.0f, 0.7f, 5.0f }, { 1, 4000.0f, 0.5f, 0.0f },
    };

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& k : cases)
        {
            auto c = makeMetallic (rate, k.mode, k.cutoff, 100.0f, k.third, k.tuning);
            const double pitch = c->getPitch();
            SCOPED_TRACE (std::to_string (rate) + " Hz, mode " + std::to_string (k.mode) + ", pitch " + std::to_string (pitch)
                          + ", cutoff " + std::to_string (k.cutoff) + ", third " + std::to_string (k.third));

            const auto measured = impulseSpectrum (*c, rate);
            ASSERT_TRUE (allFinite (measured.response));
            EXPECT_GE (expectResonancesOnHarmonics (*c, measured, pitch, rate, 100), 1);
        }
}

// The display is the small-signal response of the audio path (the loop included), within
// 0.5 dB wherever it lies above -50 dB, in every mode.
TEST (AdvancedComb, DisplayMatchesTheAudio)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const MultiSine multiSine (rate, logSpacedFrequencies (50.0, 0.4 * rate, 40), 4.0, 16384, 0.001f);   // loops up to 0.99 settle slowly

        for (int mode = 1; mode <= 7; ++mode)
            for (float tone : { 40.0f, 85.0f })
                for (float third : isShelfMode (mode) ? std::vector<float> { -12.0f, 9.0f } : std::vector<float> { 0.5f, 3.0f })
                    for (float tuning : { 3.0f, 6.0f })
                    {
                        CreativeFilter engine;
                        engine.prepare ({ rate, 512, 2 });
                        engine.setFilterMode (mode);
                        selectType (engine, TopologyType::advancedComb);
                        setControls (engine, 1500.0f, tone, third, tuning);

                        const auto gains = multiSine.measure (engine);
                        for (size_t k = 0; k < gains.size(); ++k)
                        {
                            const double f = multiSine.frequencies[k];
                            const double displayDb = toDb (engine.getMagnitudeForFrequency ((float) f, (float) rate));
                            if (displayDb > -50.0)
                            {
                                ASSERT_NEAR (toDb (gains[k]), displayDb, 0.5)
                                    << rate << " Hz, mode " << mode << " tone " << tone << " third " << third
                                    << " tuning " << tuning << " at " << f;
                            }
                        }
                    }
    }
}

// The output follows the input at once (no period of silence before the comb answers).
TEST (AdvancedComb, AnswersWithoutAPeriodOfLatency)
{
    for (int mode : { 1, 5, 7 })
    {
        auto c = makeMetallic (44100.0, mode, 1000.0f, 66.0f, mode == 1 ? 1.0f : 3.0f, 0.0f);   // 32.7 Hz: 1349 samples
        const auto r = impulseResponse (*c, 64, 1.0f);
        EXPECT_GT (rms (r.data(), 64), 1.0e-3) << mode;
    }
}

TEST (AdvancedComb, RetuneClearsOnlyOnJumpsAbove6Percent)
{
    auto levelAfterRetune = [] (float fromTuning, float toTuning)
    {
        auto c = makeMetallic (44100.0, 1, 5000.0f, 100.0f, 1.0f, fromTuning);
        impulseResponse (*c, 4410, 0.5f);
        c->setParameters (5000.0f, 100.0f, 1.0f, toTuning);
        const auto after = impulseResponse (*c, 4410, 0.0f);
        return rms (after.data(), (int) after.size());
    };

    // One semitone is 5.9 % (kept), 1.1 semitones 6.6 % (cleared); 8.4 semitones per unit.
    const double ringing = levelAfterRetune (5.0f, 5.0f);
    EXPECT_GT (ringing, 1.0e-3);
    EXPECT_GT (levelAfterRetune (5.0f, 5.0f + 0.98f / 8.4f), 0.3 * ringing);
    EXPECT_LT (levelAfterRetune (5.0f, 5.0f + 1.1f / 8.4f), 0.01 * ringing);
    EXPECT_LT (levelAfterRetune (5.0f, 3.0f), 0.01 * ringing);
}

TEST (AdvancedComb, NonFiniteInputIsSilencedAndTheLoopRecovers)
{
    auto c = makeMetallic (48000.0, 1, 2000.0f, 90.0f, 2.0f, 5.0f);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() })
        EXPECT_TRUE (std::isfinite (c->processSample (bad)));

    const auto r = impulseResponse (*c, 4000, 0.5f);
    EXPECT_TRUE (allFinite (r));
    EXPECT_GT (rms (r.data(), 4000), 1.0e-3);
}

TEST (AdvancedComb, AudibleAtItsDescriptorDefaults)
{
    for (int mode : { 1, 2, 3, 4, 5, 6, 7 })
    {
        const auto buffer = noiseAtDescriptorDefaults (TopologyType::advancedComb, mode, 9600, 5);
        EXPECT_GT (buffer.getRMSLevel (0, 4800, 4800), 0.01f) << mode;
    }
}

// Processing never allocates, a retune included (the line holds the longest period).
TEST (AdvancedComb, NoAllocationWhileProcessing)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        EXPECT_EQ (countProcessingAllocations (TopologyType::advancedComb, rate), 0) << rate;

    auto c = std::make_unique<AdvancedComb>();
    EXPECT_EQ (countRetuneAllocations (*c, 96000.0), 0);
}
