#include "dsp/CombTestHelpers.h"
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/CombResonator.h"

#include <gtest/gtest.h>

using namespace filtertest;
using namespace combtest;

namespace
{
// Cutoff (the pitch), "Res", "Drive", "Brightness" (the engine's control positions).
std::unique_ptr<CombResonator> makeComb (double rate, float pitch, float res, float drive, float brightness)
{
    auto c = std::make_unique<CombResonator>();
    c->prepare ({ rate, 512, 2 });
    c->setFilterMode (1);
    c->setParameters (pitch, res, drive, brightness);
    c->reset();
    return c;
}
} // namespace

TEST (CombResonator, FactoryBuildsBothCombs)
{
    auto comb = createTopology (TopologyType::combResonator);
    auto metallic = createTopology (TopologyType::advancedComb);
    EXPECT_NE (dynamic_cast<CombResonator*> (comb.get()), nullptr);
    EXPECT_NE (dynamic_cast<CombTopology*> (metallic.get()), nullptr);
    EXPECT_EQ (dynamic_cast<CombResonator*> (metallic.get()), nullptr);
    EXPECT_EQ (comb->getParameterInfo (3, 1).name, juce::String ("Brightness"));
    EXPECT_EQ (metallic->getParameterInfo (3, 1).name, juce::String ("Tuning"));
    EXPECT_FALSE (comb->hasMorphControl());

    // Unprepared instances are silent rather than reading an empty line.
    EXPECT_EQ (comb->processSample (1.0f), 0.0f);
    EXPECT_EQ (metallic->processSample (1.0f), 0.0f);
}

TEST (CombResonator, DelayIsOnePeriodOfThePitch)
{
    auto c = makeComb (44100.0, 440.0f, 1.0f, 1.0f, 10.0f);
    EXPECT_NEAR (c->getDelaySamples(), 100.227f, 0.001f);
    EXPECT_FLOAT_EQ (c->getPitch(), 440.0f);

    // Below 20 Hz the pitch is held at 20 Hz; above 0.45 x rate at that.
    c->setParameters (10.0f, 1.0f, 1.0f, 10.0f);
    EXPECT_FLOAT_EQ (c->getPitch(), 20.0f);
    EXPECT_NEAR (c->getDelaySamples(), 2205.0f, 0.01f);

    c->setParameters (30000.0f, 1.0f, 1.0f, 10.0f);
    EXPECT_FLOAT_EQ (c->getPitch(), 0.45f * 44100.0f);

    // The line holds the longest period at any rate, with room for the compensation.
    for (double rate : { 44100.0, 192000.0 })
    {
        auto d = makeComb (rate, 20.0f, 20.0f, 1.0f, 0.0f);
        EXPECT_GE ((double) d->getMaximumDelay(), 1.5 * rate / 20.0);
        EXPECT_LE (d->getReadDelay(), (float) d->getMaximumDelay() - 3.0f);
    }
}

TEST (CombResonator, ControlScaling)
{
    auto c = makeComb (44100.0, 440.0f, 20.0f, 50.0f, 10.0f);
    EXPECT_NEAR (c->getFeedback(), 0.999f, 1.0e-6f);
    EXPECT_FLOAT_EQ (c->getInputGain(), 10.0f);
    EXPECT_NEAR (c->getDampingFrequency(), 0.45f * 44100.0f, 0.01f);

    c->setParameters (440.0f, 0.1f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (c->getFeedback(), 0.0f);
    EXPECT_FLOAT_EQ (c->getInputGain(), 0.1f);
    EXPECT_NEAR (c->getDampingFrequency(), 20.0f, 1.0e-3f);

    c->setParameters (440.0f, 10.05f, 1.0f, 5.0f);
    EXPECT_NEAR (c->getFeedback(), 0.4995f, 1.0e-4f);
    EXPECT_NEAR (c->getDampingFrequency(), 20.0f * std::sqrt (1000.0f), 0.01f);
}

// The resonances of the impulse response (measured by FFT) lie on the multiples of the
// pitch: every harmonic below 0.45 x rate whose loop gain is above 0.5, for pitches up to
// 2 kHz at full brightness, at four rates.
TEST (CombResonator, ResonancesFallOnMultiplesOfThePitch)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float pitch : { 55.0f, 110.0f, 220.0f, 440.0f, 1000.0f, 2000.0f })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, pitch " + std::to_string (pitch));

            auto c = makeComb (rate, pitch, 20.0f, 1.0f, 10.0f);
            const auto measured = impulseSpectrum (*c, rate);
            ASSERT_TRUE (allFinite (measured.response));
            EXPECT_GE (expectResonancesOnHarmonics (*c, measured, pitch, rate, 60), 5);

            // No resonance between the audible band's start and the fundamental: the comb's
            // tooth at DC, moved up by the DC blocker to about sqrt (0.11 x pitch) Hz, stays
            // below 20 Hz (checked up to 1 kHz, where it lies at 11 Hz).
            if (pitch > 1000.0f)
                continue;

            const auto& spectrum = measured.magnitudes;
            const double binWidth = measured.binWidth;
            const auto fundamental = spectrum[(size_t) std::lround (peakFrequency (spectrum, binWidth, 0.6 * pitch, 1.4 * pitch) / binWidth)];
            for (double f = 20.0; f < 0.6 * pitch; f += binWidth)
                ASSERT_LT (spectrum[(size_t) std::lround (f / binWidth)], 0.1 * fundamental) << f;
        }
}

// At higher pitches the fundamental stays in tune; the damping filter's dispersion moves
// the upper harmonics (see the report), which is what the display shows as well.
TEST (CombResonator, FundamentalInTuneAtHighPitches)
{
    for (double rate : { 44100.0, 96000.0 })
        for (float pitch : { 3000.0f, 5000.0f, 8000.0f })
            for (float brightness : { 10.0f, 9.5f })
            {
                auto c = makeComb (rate, pitch, 20.0f, 1.0f, brightness);
                const int order = 17;
                const auto response = impulseResponse (*c, 1 << order, 0.01f);
                const auto spectrum = magnitudeSpectrum (response, order, true);
                const double peak = peakFrequency (spectrum, rate / (1 << order), 0.6 * pitch, 1.4 * pitch);
                EXPECT_NEAR (peak / pitch, 1.0, 0.005) << rate << " " << pitch << " " << brightness;
            }
}

// The display is the small-signal response of the audio path: within 0.5 dB everywhere the
// response is above -50 dB, for dark and bright, weak and strong feedback.
TEST (CombResonator, DisplayMatchesTheAudio)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const MultiSine multiSine (rate, logSpacedFrequencies (50.0, 0.4 * rate, 40), 0.8, 16384, 0.001f);

        for (float pitch : { 220.0f, 1000.0f })
            for (float res : { 1.0f, 10.0f, 18.0f })
                for (float brightness : { 3.0f, 7.0f, 10.0f })
                {
                    CreativeFilter engine;
                    engine.prepare ({ rate, 512, 2 });
                    engine.setFilterMode (1);
                    selectType (engine, TopologyType::combResonator);
                    setControls (engine, pitch, res, 1.0f, brightness);

                    const auto gains = multiSine.measure (engine);
                    for (size_t k = 0; k < gains.size(); ++k)
                    {
                        const double f = multiSine.frequencies[k];
                        const double displayDb = toDb (engine.getMagnitudeForFrequency ((float) f, (float) rate));
                        if (displayDb > -50.0)
                        {
                            ASSERT_NEAR (toDb (gains[k]), displayDb, 0.5)
                                << rate << " Hz, pitch " << pitch << " res " << res << " brightness " << brightness << " at " << f;
                        }
                    }
                }
    }
}

// A strong resonance rings on at the pitch after the input stops, a weak one dies at once;
// dark damping shortens the ring. (Before the mend the loop fed back what the damping
// removed, and the pitch did not ring.)
TEST (CombResonator, RingsLongerWithMoreFeedbackAndBrightness)
{
    // Level at the pitch of the second half second after an impulse.
    auto ringAtPitch = [] (float res, float brightness)
    {
        auto c = makeComb (44100.0, 440.0f, res, 1.0f, brightness);
        const auto r = impulseResponse (*c, 44100, 0.1f);

        std::complex<double> sum;
        for (int i = 0; i < 22050; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / 22050.0);
            sum += hann * r[(size_t) (22050 + i)] * std::polar (1.0, -juce::MathConstants<double>::twoPi * 440.0 * i / 44100.0);
        }
        return std::abs (sum) / 11025.0;
    };

    const double strong = ringAtPitch (20.0f, 10.0f);
    EXPECT_GT (strong, 1.0e-4);
    EXPECT_GT (strong, 1000.0 * ringAtPitch (10.0f, 10.0f));
    EXPECT_GT (strong, 1000.0 * ringAtPitch (20.0f, 5.0f));
}

// A pitch move of up to 6 % keeps the ringing; a larger jump clears the line and the loop.
// (What still arrives after a jump is the tail of the input's 20 Hz high-pass.)
TEST (CombResonator, RetuneClearsOnlyOnJumpsAbove6Percent)
{
    auto levelAfterRetune = [] (float from, float to)
    {
        auto c = makeComb (44100.0, from, 20.0f, 1.0f, 10.0f);
        impulseResponse (*c, 4410, 0.5f);

        c->setParameters (to, 20.0f, 1.0f, 10.0f);
        const auto after = impulseResponse (*c, 4410, 0.0f);
        return rms (after.data(), (int) after.size());
    };

    const double ringing = levelAfterRetune (440.0f, 440.0f);
    EXPECT_GT (ringing, 1.0e-3);

    for (auto [to, keeps] : { std::pair { 460.0f, true }, std::pair { 420.0f, true }, std::pair { 470.0f, false },
                              std::pair { 400.0f, false }, std::pair { 880.0f, false } })
    {
        const double level = levelAfterRetune (440.0f, to);
        if (keeps)
            EXPECT_GT (level, 0.5 * ringing) << to;
        else
            EXPECT_LT (level, 0.01 * ringing) << to;
    }
}

TEST (CombResonator, NonFiniteInputIsSilencedAndTheLoopRecovers)
{
    auto c = makeComb (48000.0, 300.0f, 20.0f, 1.0f, 10.0f);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        EXPECT_TRUE (std::isfinite (c->processSample (bad)));

    const auto r = impulseResponse (*c, 4000, 0.5f);
    EXPECT_TRUE (allFinite (r));
    EXPECT_GT (rms (r.data(), 4000), 0.01);
}

TEST (CombResonator, AudibleAtItsDescriptorDefaults)
{
    for (int mode : { 1, 5 })
    {
        const auto buffer = noiseAtDescriptorDefaults (TopologyType::combResonator, mode, 4800, 3);
        EXPECT_GT (buffer.getRMSLevel (0, 0, 4800), 0.05f) << mode;
        EXPECT_GT (buffer.getRMSLevel (1, 0, 4800), 0.05f) << mode;
    }
}

// Processing never allocates, a retune included (the line holds the longest period).
TEST (CombResonator, NoAllocationWhileProcessing)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        EXPECT_EQ (countProcessingAllocations (TopologyType::combResonator, rate), 0) << rate;

    auto c = std::make_unique<CombResonator>();
    EXPECT_EQ (countRetuneAllocations (*c, 96000.0), 0);
}
