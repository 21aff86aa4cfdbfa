/*
 * Exercises the vintage and the modern ladder through one set of helpers, since the modern class
 * derives from the vintage one. Some tests read the derived gains and pole weights, some run audio
 * through a single filter, and others drive the whole engine and compare its output with the
 * displayed response. Modes 1 to 4 take resonance, drive and slope after the cutoff, while the
 * shelf modes take boost, drive and shape, so the same argument changes meaning with the mode.
 * Many comparisons rely on new instances starting from identical state, including their noise
 * sequence.
 */
#include "dsp/CombTestHelpers.h"
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/LadderFilter.h"
#include "dsp/filters/ModernLadderFilter.h"

#include <gtest/gtest.h>

using namespace filtertest;
using namespace combtest;

namespace
{
// Any type other than modernLadder yields the vintage class. The reset comes last, so a test
// begins from cleared state with its controls already in place.
std::unique_ptr<LadderFilter> makeLadder (int type, double rate, int mode, float cutoff, float second, float third, float fourth)
{
    std::unique_ptr<LadderFilter> l;
    if (type == TopologyType::modernLadder)
        l = std::make_unique<ModernLadderFilter>();
    else
        l = std::make_unique<LadderFilter>();

    l->prepare ({ rate, 512, 2 });
    l->setFilterMode (mode);
    l->setParameters (cutoff, second, third, fourth);
    l->reset();
    return l;
}

// The filter is not reset here, so consecutive calls act as one continuous signal. Tests use this
// to let a filter ring out after a loud input.
std::vector<float> run (LadderFilter& l, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        out[i] = l.processSample (input[i]);
    return out;
}

// Uniform noise between -level and +level. The seed fixes the sequence, so two filters can be
// given identical input.
std::vector<float> noise (int length, float level, int seed)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = level * (random.nextFloat() * 2.0f - 1.0f);
    return x;
}

const int ladderTypes[] { TopologyType::ladder, TopologyType::modernLadder };
} // namespace

TEST (LadderFilter, FactoryBuildsBothLadders)
{
    auto vintage = createTopology (TopologyType::ladder);
    auto modern = createTopology (TopologyType::modernLadder);
    EXPECT_NE (dynamic_cast<LadderFilter*> (vintage.get()), nullptr);
    // The first cast would also succeed for a modern ladder, being a derived class, so this one is
    // needed to tell them apart.
    EXPECT_EQ (dynamic_cast<ModernLadderFilter*> (vintage.get()), nullptr);
    EXPECT_NE (dynamic_cast<ModernLadderFilter*> (modern.get()), nullptr);
    EXPECT_EQ (vintage->getParameterInfo (3, 1).maximum, 48.0f);
    EXPECT_EQ (modern->getParameterInfo (2, 5).name, juce::String ("Drive"));
    EXPECT_FALSE (modern->hasMorphControl());
}

TEST (LadderFilter, ControlScaling)
{
    auto vintage = makeLadder (TopologyType::ladder, 48000.0, 1, 1000.0f, 10.0f, 100.0f, 48.0f);
    // Feedback grows with the square of the resonance: 10 gives the full 3.75, and 0.707 gives
    // 3.75 * 0.0707^2, about 0.019.
    EXPECT_NEAR (vintage->getFeedbackGain(), 3.75, 1.0e-12);
    EXPECT_NEAR (vintage->getDriveGain(), 10.0, 1.0e-12);
    // Each 12 dB of slope counts as one pole, so 48 dB uses all four.
    EXPECT_NEAR (vintage->getPoleCount(), 4.0, 1.0e-12);

    auto modern = makeLadder (TopologyType::modernLadder, 48000.0, 1, 1000.0f, 10.0f, 100.0f, 48.0f);
    EXPECT_NEAR (modern->getFeedbackGain(), 3.0, 1.0e-12);
    EXPECT_NEAR (modern->getDriveGain(), 20.0, 1.0e-12);

    // Resonance 0 opens the loop.
    vintage->setParameters (1000.0f, 0.0f, 0.0f, 12.0f);
    EXPECT_EQ (vintage->getFeedbackGain(), 0.0);
    EXPECT_EQ (vintage->getDriveGain(), 1.0);

    // Shelf group: boost in dB, "Drive", "Shape" 0..100 % as one to four poles, resonance 0.707.
    vintage->setFilterMode (5);
    vintage->setParameters (1000.0f, 12.0f, 50.0f, 50.0f);
    // 12 dB is a factor of 10^(12 / 20), about 3.98.
    EXPECT_NEAR (vintage->getShelfGain(), std::pow (10.0, 0.6), 1.0e-9);
    // Shape 50 % lies midway between one and four poles: 1 + 0.5 * 3 = 2.5.
    EXPECT_NEAR (vintage->getPoleCount(), 2.5, 1.0e-9);
    // Drive runs linearly from a gain of 1 at 0 to 10 at 100, so 50 gives 1 + 0.5 * 9 = 5.5.
    EXPECT_NEAR (vintage->getDriveGain(), 5.5, 1.0e-9);
    // The second argument is the boost in this group, so the resonance cannot come from it and
    // stays fixed at 0.707.
    EXPECT_NEAR (vintage->getFeedbackGain(), 3.75 * 0.0707 * 0.0707, 1.0e-9);
}

TEST (LadderFilter, SlopeBlendsNeighbouringPoleCounts)
{
    auto l = makeLadder (TopologyType::ladder, 48000.0, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_EQ (l->getPoleWeight (1), 1.0);

    l->setParameters (1000.0f, 0.707f, 0.0f, 18.0f);
    // 18 dB is 1.5 poles, shared equally between the one-pole and two-pole outputs.
    EXPECT_EQ (l->getPoleWeight (1), 0.5);
    EXPECT_EQ (l->getPoleWeight (2), 0.5);

    l->setParameters (1000.0f, 0.707f, 0.0f, 48.0f);
    EXPECT_EQ (l->getPoleWeight (4), 1.0);
    for (int k : { 0, 1, 2, 3 })
        EXPECT_EQ (l->getPoleWeight (k), 0.0);

    // In the audio: 18 dB is exactly half the 12 dB output and half the 24 dB output (fresh
    // instances share their noise sequence).
    for (int type : ladderTypes)
        for (int mode : { 1, 2, 3 })
        {
            const auto input = noise (4096, 0.5f, 11);
            auto one = makeLadder (type, 48000.0, mode, 800.0f, 6.0f, 30.0f, 12.0f);
            auto two = makeLadder (type, 48000.0, mode, 800.0f, 6.0f, 30.0f, 24.0f);
            auto between = makeLadder (type, 48000.0, mode, 800.0f, 6.0f, 30.0f, 18.0f);
            // The blend can only be this exact if the slope merely weights the pole outputs and
            // leaves the saturating loop untouched. A slope that altered the loop would make the
            // three runs differ by more than rounding.
            const auto a = run (*one, input), b = run (*two, input), c = run (*between, input);

            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_NEAR (c[i], 0.5f * (a[i] + b[i]), 1.0e-5f) << type << " mode " << mode << " at " << i;
        }
}

// "Notch" applies to the four-pole output only: with two poles it is the two-pole low-pass.
TEST (LadderFilter, NotchWithTwoPolesIsTheTwoPoleLowPass)
{
    for (int type : ladderTypes)
    {
        const auto input = noise (4096, 0.8f, 3);
        auto notch = makeLadder (type, 44100.0, 4, 1500.0f, 4.0f, 20.0f, 24.0f);
        auto low = makeLadder (type, 44100.0, 1, 1500.0f, 4.0f, 20.0f, 24.0f);
        // Exact equality is asked for, so at 24 dB both modes must take the same path, noise
        // included.
        EXPECT_EQ (run (*notch, input), run (*low, input)) << type;
    }
}

// The display is the small-signal response of the audio path: within 0.5 dB wherever it is
// above -40 dB (below that the input noise of the model matters), every mode, both ladders.
TEST (LadderFilter, DisplayMatchesTheAudioAtLowLevel)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        // The test level is kept tiny because the display describes the linear response, and a
        // louder signal would bring in the saturation. Tying the top frequency to the rate keeps
        // it below Nyquist: 17640 Hz at 44.1 kHz and 38400 Hz at 96 kHz.
        const MultiSine multiSine (rate, logSpacedFrequencies (50.0, 0.4 * rate, 24), 0.3, 16384, 0.0005f);

        for (int type : ladderTypes)
            for (int mode : { 1, 2, 3, 4, 5, 6, 7 })
            {
                const bool shelf = isShelfMode (mode);
                // The second control is a boost in dB in the shelf modes and a resonance
                // elsewhere; the fourth is likewise a shape in percent or a slope in dB.
                for (float second : shelf ? std::vector<float> { 12.0f, -9.0f } : std::vector<float> { 0.0f, 5.0f, 9.5f })
                    for (float third : { 0.0f, 60.0f })
                        for (float fourth : shelf ? std::vector<float> { 0.0f, 50.0f, 100.0f } : std::vector<float> { 12.0f, 30.0f, 48.0f })
                        {
                            // A new engine for each combination keeps the ringing of one setting
                            // out of the next measurement.
                            CreativeFilter engine;
                            engine.prepare ({ rate, 512, 2 });
                            engine.setFilterMode (mode);
                            selectType (engine, type);
                            setControls (engine, 1200.0f, second, third, fourth);

                            const auto gains = multiSine.measure (engine);
                            for (size_t k = 0; k < gains.size(); ++k)
                            {
                                const double f = multiSine.frequencies[k];
                                const double displayDb = toDb (engine.getMagnitudeForFrequency ((float) f, (float) rate));
                                if (displayDb > -40.0)
                                {
                                    ASSERT_NEAR (toDb (gains[k]), displayDb, 0.5)
                                        << "type " << type << " " << rate << " Hz, mode " << mode << " second " << second
                                        << " third " << third << " fourth " << fourth << " at " << f;
                                }
                            }
                        }
            }
    }
}

// Small signals pass the low-pass band with the drive gain; the fat ladder makes up for the
// resonance's loss of level, the vintage one does not.
TEST (LadderFilter, PassBandLevel)
{
    for (float res : { 0.0f, 10.0f })
        for (float drive : { 0.0f, 50.0f })
        {
            auto vintage = makeLadder (TopologyType::ladder, 48000.0, 1, 5000.0f, res, drive, 48.0f);
            auto modern = makeLadder (TopologyType::modernLadder, 48000.0, 1, 5000.0f, res, drive, 48.0f);

            // At 20 Hz, far below the 5 kHz cutoff, the poles pass the signal almost unchanged, so
            // the loop reduces to drive / (1 + K). At resonance 10 and no drive that is 1 / 4.75,
            // about 0.21.
            EXPECT_NEAR (vintage->getMagnitudeForFrequency (20.0f, 48000.0f),
                         vintage->getDriveGain() / (1.0 + vintage->getFeedbackGain()), 1.0e-3);
            EXPECT_NEAR (modern->getMagnitudeForFrequency (20.0f, 48000.0f), modern->getDriveGain(), 1.0e-3);
        }
}

// In the shelf group the boost is the boost at any drive (the drive only saturates).
TEST (LadderFilter, ShelfBoostHoldsAtAnyDrive)
{
    for (int type : ladderTypes)
        for (float drive : { 0.0f, 100.0f })
        {
            auto low = makeLadder (type, 48000.0, 5, 1000.0f, 12.0f, drive, 0.0f);
            auto high = makeLadder (type, 48000.0, 6, 1000.0f, -12.0f, drive, 100.0f);
            // A shelf is the dry signal plus (gain - 1) times the low-pass, and the vintage
            // low-pass loses 1 / (1 + K) even at the fixed resonance. With K near 0.019 the low
            // shelf reaches about 3.93 instead of 3.98. Drive does not appear, so its gain has to
            // be cancelled inside the filter.
            const double level = type == TopologyType::ladder ? 1.0 / (1.0 + low->getFeedbackGain()) : 1.0;

            EXPECT_NEAR (low->getMagnitudeForFrequency (10.0f, 48000.0f), 1.0 + (std::pow (10.0, 0.6) - 1.0) * level, 1.0e-3);
            EXPECT_NEAR (low->getMagnitudeForFrequency (20000.0f, 48000.0f), 1.0, 0.02);
            EXPECT_NEAR (high->getMagnitudeForFrequency (10.0f, 48000.0f), 1.0, 1.0e-3);
            // Measured just under the 24 kHz Nyquist limit, where the high shelf has reached its
            // full cut.
            EXPECT_NEAR (toDb (high->getMagnitudeForFrequency (23900.0f, 48000.0f)), -12.0, 0.5);

            // The audio at low level agrees (a 30 Hz sine through the low shelf).
            std::vector<float> sine (48000);
            for (size_t i = 0; i < sine.size(); ++i)
                sine[i] = 0.001f * (float) std::sin (juce::MathConstants<double>::twoPi * 30.0 * (double) i / 48000.0);
            const auto out = run (*low, sine);
            // The first half second is skipped to let the start-up transient die away. The
            // remaining 24000 samples hold 15 whole cycles of 30 Hz, so the RMS is not skewed by a
            // partial cycle.
            EXPECT_NEAR (rms (out.data() + 24000, 24000) / rms (sine.data() + 24000, 24000),
                         low->getMagnitudeForFrequency (30.0f, 48000.0f), 0.01);
        }
}

// The noise generator: fresh instances produce the same output for the same input; after a
// reset silence stays exactly silent; once sounding, the noise floor stays far down.
TEST (LadderFilter, NoiseIsRepeatableAndQuiet)
{
    for (int type : ladderTypes)
    {
        const auto input = noise (2048, 0.3f, 9);
        auto a = makeLadder (type, 44100.0, 1, 2000.0f, 9.0f, 40.0f, 36.0f);
        auto b = makeLadder (type, 44100.0, 1, 2000.0f, 9.0f, 40.0f, 36.0f);
        EXPECT_EQ (run (*a, input), run (*b, input));
        EXPECT_EQ (a->getNoiseSeed(), b->getNoiseSeed());

        a->reset();
        const auto silent = run (*a, std::vector<float> (4096, 0.0f));
        // Compared with exactly zero, so the model's own noise must not start until a signal has
        // arrived.
        EXPECT_EQ (rms (silent.data(), 4096), 0.0) << type;

        // The output is discarded; this run only wakes the filter up so that the noise floor can
        // be measured next.
        run (*a, input);
        const auto after = run (*a, std::vector<float> (88200, 0.0f));
        // Only the second of the two seconds is measured, after the resonance has rung out. The
        // limit of 1.0e-4 is -80 dB relative to full scale.
        EXPECT_LT (rms (after.data() + 44100, 44100), 1.0e-4) << type;
    }
}

// At full resonance, full drive and full-scale noise the output stays finite and bounded: the
// saturating input and feedback hold the core within +-1.75, and the output scaling (x 8/3,
// and x 4 for the fat ladder's make-up at K = 3) sets the ceiling; a loop that ran away would
// go far beyond.
TEST (LadderFilter, FullResonanceAndDriveStayBounded)
{
    for (int type : ladderTypes)
        for (float cutoff : { 30.0f, 1000.0f, 20000.0f })
            for (int mode : { 1, 2, 3, 4 })
            {
                auto l = makeLadder (type, 48000.0, mode, cutoff, 10.0f, 100.0f, 48.0f);
                auto out = run (*l, noise (48000, 1.0f, 1));
                // Silence through the same filter catches a loop that goes on growing by itself
                // once the input has stopped.
                auto ring = run (*l, std::vector<float> (24000, 0.0f));
                out.insert (out.end(), ring.begin(), ring.end());

                // Must precede the peak search, because a NaN compares false in jmax and would
                // slip through unnoticed.
                ASSERT_TRUE (allFinite (out));
                float peak = 0.0f;
                for (auto v : out)
                    peak = juce::jmax (peak, std::abs (v));
                // The limits are about twice the ceilings: 1.75 * 8 / 3 is about 4.7 for the
                // vintage ladder, and four times that, about 18.7, for the modern one.
                EXPECT_LT (peak, type == TopologyType::modernLadder ? 40.0f : 10.0f) << type << " " << cutoff << " " << mode;
            }
}

TEST (LadderFilter, NonFiniteInputIsSilencedAndTheFilterRecovers)
{
    for (int type : ladderTypes)
    {
        auto l = makeLadder (type, 48000.0, 1, 1000.0f, 5.0f, 20.0f, 24.0f);
        // Both bad values go into the same filter one after the other, with no reset before the
        // noise below. Recovery therefore has to come from the filter itself.
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
            EXPECT_TRUE (std::isfinite (l->processSample (bad)));

        const auto out = run (*l, noise (4800, 0.5f, 2));
        EXPECT_TRUE (allFinite (out));
        // Finite output alone would also be met by a filter stuck at zero, so some level is
        // required as well.
        EXPECT_GT (rms (out.data(), 4800), 0.01);
    }
}

TEST (LadderFilter, AudibleAtItsDescriptorDefaults)
{
    for (int type : ladderTypes)
        for (int mode : { 1, 2, 3, 4, 5, 6, 7 })
        {
            CreativeFilter engine;
            engine.prepare ({ 48000.0, 512, 2 });
            engine.setFilterMode (mode);
            selectType (engine, type);

            // Defaults depend on the mode as well as the type, because the knobs change meaning
            // between the mode groups.
            const auto d = [&] (int knob) { return getTopologyParameterInfo (knob, type, mode).defaultValue; };
            setControls (engine, d (0), d (1), d (2), d (3));

            juce::AudioBuffer<float> buffer (2, 4800);
            juce::Random random (4);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4800; ++i)
                    buffer.setSample (ch, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
            process (engine, buffer);

            // The input has an RMS of about 0.144, so the left channel may be at most some 17 dB
            // quieter than it.
            EXPECT_GT (buffer.getRMSLevel (0, 0, 4800), 0.02f) << type << " mode " << mode;
        }
}

// Heap allocation can block for an unpredictable time, which an audio callback cannot afford.
// Several rates are tried because buffer sizes or internal paths may depend on the rate.
TEST (LadderFilter, NoAllocationWhileProcessing)
{
    for (int type : ladderTypes)
        for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
            EXPECT_EQ (countProcessingAllocations (type, rate), 0) << type << " at " << rate;
}
