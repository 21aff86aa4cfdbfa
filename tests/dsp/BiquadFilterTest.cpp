/*
 * Checks the biquad cascade's settings, its displayed magnitude and its audio against one another.
 * Some tests build a bare BiquadFilter through makeBiquad and read its stages, gain and response,
 * while others select the biquad in a CreativeFilter and measure the processed signal. Both routes
 * take the knobs in the same order, and the mode decides what the second and third ones mean. The
 * slope sets the length of the cascade at 12 dB per biquad.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/BiquadFilter.h"
#include "tests/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
// In modes 1 and 3 the second value is the Q and the third the level in dB. In modes 5 to 7 the
// second is the boost in dB and the third the Q.
std::unique_ptr<BiquadFilter> makeBiquad (int mode, float frequency, float second, float third, float slope,
                                          double rate = 48000.0)
{
    auto f = std::make_unique<BiquadFilter>();
    f->prepare ({ rate, 512, 2 });
    f->setFilterMode (mode);
    f->setParameters (frequency, second, third, slope);
    return f;
}

double peakDisplayDb (const FilterTopology& f, double rate)
{
    double peak = -1000.0;
    // Steps of 0.2 % put a grid point within about 0.1 % of any peak in range. At Q 10 that costs
    // roughly 0.002 dB per biquad, well inside the tolerances used below.
    for (double hz = 20.0; hz < 0.5 * rate; hz *= 1.002)
        peak = juce::jmax (peak, toDb (f.getMagnitudeForFrequency ((float) hz, (float) rate)));
    return peak;
}
} // namespace

TEST (BiquadFilter, SlopeSetsTheNumberOfBiquadsAndMixesInTheLastOne)
{
    struct Case { float slope; int running; double weight; };
    // The slope is divided by 12: 30 dB gives 2.5, so three biquads run and the last is mixed in
    // by half. Whole multiples have a weight of 0. Slopes are held between 12 and 96 dB, so 3 runs
    // one biquad and 200 runs eight.
    for (auto c : { Case { 12.0f, 1, 0.0 }, Case { 24.0f, 2, 0.0 }, Case { 18.0f, 2, 0.5 },
                    Case { 30.0f, 3, 0.5 }, Case { 96.0f, 8, 0.0 }, Case { 200.0f, 8, 0.0 }, Case { 3.0f, 1, 0.0 } })
    {
        const auto f = makeBiquad (1, 1000.0f, 0.707f, 0.0f, c.slope);
        EXPECT_EQ (f->getRunningStages(), c.running) << c.slope;
        EXPECT_NEAR (f->getLastStageWeight(), c.weight, 1.0e-9) << c.slope;
    }

    // At 18 dB the response lies between those of one and two biquads.
    const auto one = makeBiquad (1, 1000.0f, 0.707f, 0.0f, 12.0f);
    const auto half = makeBiquad (1, 1000.0f, 0.707f, 0.0f, 18.0f);
    const auto two = makeBiquad (1, 1000.0f, 0.707f, 0.0f, 24.0f);
    // All three lie above the cutoff, where a further biquad lowers the response.
    for (float hz : { 2000.0f, 5000.0f, 12000.0f })
    {
        const float m1 = one->getMagnitudeForFrequency (hz, 48000.0f);
        const float m2 = two->getMagnitudeForFrequency (hz, 48000.0f);
        const float mh = half->getMagnitudeForFrequency (hz, 48000.0f);
        EXPECT_LT (mh, m1) << hz;
        EXPECT_GT (mh, m2) << hz;
    }
}

TEST (BiquadFilter, ResonantPeakOfTheCascadeIsHeldAt24Decibels)
{
    // Q 10 over four biquads peaks at 80 dB: the output gain comes down to 24 - 80 dB.
    const auto f = makeBiquad (1, 1000.0f, 10.0f, 0.0f, 48.0f);
    // A resonant second-order low-pass peaks at Q / sqrt (1 - 1 / (4 Q^2)), slightly above Q
    // itself. For Q 10 that is 20.01 dB, and four stages make 80.04 dB, which leaves an output
    // gain of -56.04 dB.
    const double stagePeakDb = 20.0 * std::log10 (10.0 / std::sqrt (1.0 - 1.0 / 400.0));
    EXPECT_NEAR (toDb (f->getOutputGain()), 24.0 - 4.0 * stagePeakDb, 1.0e-6);
    EXPECT_NEAR (toDb (f->getOutputGain()), -56.0, 0.1);
    EXPECT_NEAR (peakDisplayDb (*f, 48000.0), 24.0, 0.05);

    // Without resonance the gain knob is the output level in dB.
    const auto plain = makeBiquad (3, 1000.0f, 2.0f, -9.0f, 36.0f);
    // Mode 3 is read at its own frequency and mode 1 far below its cutoff, where the filter itself
    // adds nothing and only the level remains.
    EXPECT_NEAR (toDb (plain->getMagnitudeForFrequency (1000.0f, 48000.0f)), -9.0, 0.01);
    const auto loud = makeBiquad (1, 1000.0f, 0.707f, 12.0f, 24.0f);
    EXPECT_NEAR (toDb (loud->getMagnitudeForFrequency (20.0f, 48000.0f)), 12.0, 0.01);

    // A resonant shelf is held as well, while a plain one keeps its full boost.
    EXPECT_LE (peakDisplayDb (*makeBiquad (6, 1000.0f, 24.0f, 10.0f, 12.0f), 48000.0), 24.01);
    EXPECT_NEAR (peakDisplayDb (*makeBiquad (5, 1000.0f, 24.0f, 0.707f, 12.0f), 48000.0), 24.0, 0.01);
}

TEST (BiquadFilter, ShelfGroupTakesTheBoostFromTheSecondKnobAndQFromTheThird)
{
    // Boost +12 dB over 2.5 stages: the cascade reaches exactly +12 dB.
    CreativeFilter engine;
    engine.prepare ({ 48000.0, 512, 2 });
    engine.setFilterMode (5);
    selectType (engine, TopologyType::biquad);
    setControls (engine, 1000.0f, 12.0f, 0.707f, 30.0f);

    // One tone far below the 1 kHz corner and one far above it: a low shelf gives the first its
    // full boost and leaves the second alone.
    const auto measured = measureMultiSine (engine, 48000.0, { 25.0, 15000.0 });
    EXPECT_NEAR (toDb (measured.gains[0]), 12.0, 0.1);
    EXPECT_NEAR (toDb (measured.gains[1]), 0.0, 0.1);

    // A boost of 0 dB is a flat, finite response whatever the Q knob says.
    for (float q : { 0.01f, 0.707f, 10.0f })
    {
        const auto f = makeBiquad (6, 1000.0f, 0.0f, q, 60.0f);
        for (float hz : { 50.0f, 1000.0f, 15000.0f })
            EXPECT_NEAR (f->getMagnitudeForFrequency (hz, 48000.0f), 1.0f, 1.0e-5f) << q;
        // A single impulse has to come out unchanged with nothing ringing after it, so the five
        // biquads are flat in the audio as well as in the display.
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (f->processSample (i == 0 ? 1.0f : 0.0f), i == 0 ? 1.0f : 0.0f, 1.0e-6f);
    }

    // The peak cuts at its frequency by the boost.
    EXPECT_NEAR (toDb (makeBiquad (7, 2000.0f, -12.0f, 3.0f, 36.0f)->getMagnitudeForFrequency (2000.0f, 48000.0f)),
                 -12.0, 0.01);
}

TEST (BiquadFilter, CoefficientsAreRewrittenInPlaceWithoutAllocating)
{
    auto f = makeBiquad (1, 1000.0f, 0.707f, 0.0f, 96.0f);
    // Kept to compare at the end: the same address means that the coefficient object was not
    // replaced by a new one.
    const auto* shared = f->getSharedCoefficients();
    // Runs before counting starts, so one-time work in the first sample is not charged to the
    // loop.
    f->processSample (0.5f);

    const int before = testalloc::allocationCount.load();
    {
        const testalloc::ScopedAllocationCounter counter;
        for (int i = 0; i < 2000; ++i)
        {
            // Over the 2000 steps the frequency rises from 100 to 20090 Hz and the slope from 12
            // to about 92 dB, so the number of running biquads grows from one to eight while
            // samples pass through.
            f->setParameters (100.0f + 10.0f * (float) i, 0.5f + 0.004f * (float) i, -24.0f + 0.02f * (float) i,
                              12.0f + 0.04f * (float) i);
            // Changes the mode every 100 samples, from 1 up to 11 at step 1000 and back to 1 at
            // step 1100.
            if (i % 100 == 0)
                f->setFilterMode (1 + (i / 100) % 11);
            f->processSample (std::sin (0.1f * (float) i));
        }
    }
    EXPECT_EQ (testalloc::allocationCount.load() - before, 0);
    EXPECT_EQ (f->getSharedCoefficients(), shared);
}

TEST (BiquadFilter, NonFiniteInputGivesSilenceAndTheFilterRecovers)
{
    auto f = makeBiquad (1, 1000.0f, 0.707f, 0.0f, 24.0f);
    // Fills the filter's state first, so the bad sample hits a cascade that is already running.
    for (int i = 0; i < 100; ++i)
        f->processSample (0.5f);

    EXPECT_EQ (f->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);

    float y = 0.0f;
    // A tenth of a second is ample for a 1 kHz low-pass to settle at the constant input. A NaN
    // left in the state would persist and fail the check below.
    for (int i = 0; i < 4800; ++i)
        y = f->processSample (0.5f);
    EXPECT_NEAR (y, 0.5f, 1.0e-3f);
}

TEST (BiquadFilter, AudioMatchesTheDisplayInEveryMode)
{
    for (int mode = 1; mode <= 7; ++mode)
        for (float slope : { 18.0f, 60.0f })
        {
            // A new engine for each combination, so no state carries over from the one before.
            CreativeFilter engine;
            engine.prepare ({ 44100.0, 512, 2 });
            engine.setFilterMode (mode);
            selectType (engine, TopologyType::biquad);
            const bool shelf = isShelfMode (mode);
            // Shelf modes get a boost of 9 dB and a Q of 2, the others a Q of 3 and a level of 6
            // dB. The slopes cover a half-mixed last biquad, 18 dB, and five whole ones, 60 dB.
            setControls (engine, 1200.0f, shelf ? 9.0f : 3.0f, shelf ? 2.0f : 6.0f, slope);
            EXPECT_LT (smallSignalDisplayErrorDb (engine, 44100.0, 0.02f), 0.1) << "mode " << mode << " slope " << slope;
        }
}
