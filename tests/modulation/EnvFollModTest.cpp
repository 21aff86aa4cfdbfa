/*
 * Checks an envelope follower that turns input level into decibels, maps a decibel window to 0..1
 * and smooths the result with attack, hold and release. Follower feeds samples through the shared
 * Runner, and reference computes the same envelope in double precision to compare with. Envelope
 * and hold live in the follower between blocks, so a test that needs a start from zero makes a new
 * one. The later tests cover the block level used without samples, a window of no width, and the
 * record.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "modulation/EnvFollMod.h"
#include "tests/modulation/KindTestHelpers.h"

#include <cmath>

using namespace kindtest;

namespace
{
constexpr double rate = 48000.0;

// Sets the shared test transport to 48 kHz for as long as it lives and puts the old rate back
// afterwards. Runner copies that transport into the state before each block, so the rate reaches
// the modulator that way.
struct Follower : public Runner<EnvFollMod>
{
    Follower() : sharedRate ((float) rate) {}

    // Runs per-sample input through the follower.
    std::vector<float> follow (const std::vector<float>& input)
    {
        // The block length is taken from the same vector, which keeps one input sample per output
        // value.
        state->inputSamples = input;
        return run ((int) input.size());
    }

    modtest::ScopedTestRate sharedRate;
};

// The follower written out in double precision, for comparison.
std::vector<double> reference (const std::vector<float>& input, double attackMs, double releaseMs, double holdMs,
                               double lo = -60.0, double hi = 0.0)
{
    // One-pole coefficient for a time in milliseconds: after that time the envelope has covered 1
    // - 1/e, about 63 percent, of a step. 5 ms is 240 samples and gives about 0.0042. The test for
    // 0.01 ms and below also keeps the division away from zero.
    const auto coef = [] (double t) { return t <= 0.01 ? 1.0 : 1.0 - std::exp (-1.0 / (t * rate * 0.001)); };
    const double fa = coef (attackMs), fr = coef (releaseMs);
    // Cut to whole samples: 2 ms gives 96, and 0.1 ms gives 4.8, so 4.
    const int hold = (int) (holdMs * rate * 0.001);
    // a is the smoothed envelope, b the target used for the sample before, and n the number of
    // hold samples left.
    double a = 0.0, b = 0.0;
    int n = 0;
    std::vector<double> out;

    for (float x : input)
    {
        // Zero input is handled apart because its logarithm is minus infinity; -100 dB is the
        // floor for quiet input as well.
        const double u = x == 0.0f ? -100.0 : std::max (-100.0, 20.0 * std::log10 (std::abs ((double) x)));
        double w = juce::jlimit (0.0, 1.0, (u - lo) / (hi - lo));

        // An equal target refills the hold too, so a steady level keeps it full and the count
        // starts at the first fall. While it runs, the old target stands in for the lower one.
        if (w >= b)
            n = hold;
        else if (n > 0)
        {
            --n;
            w = b;
        }

        a = juce::jlimit (0.0, 1.0, a + (w - a) * (w > a ? fa : fr));
        out.push_back (a);
        b = w;
    }

    return out;
}
} // namespace

TEST (EnvFollMod, ParametersAndRecordKeys)
{
    EnvFollMod m;
    EXPECT_EQ (m.getModType(), 2);
    EXPECT_EQ (m.getName(), "ENV");
    EXPECT_EQ (m.attackParam->getName(), "A");
    EXPECT_EQ (m.releaseParam->getName(), "R");
    EXPECT_EQ (m.holdParam->getName(), "hold");
    EXPECT_EQ (m.attackSlopeParam->getRecordKey().toString(), "AttackSlope");
    EXPECT_NEAR (m.releaseParam->getCurrentValue(), 500.0f, 0.01f);
    // Default values are normalised, so 0.05 is a position on the attack range and not a time in
    // milliseconds.
    EXPECT_NEAR (m.attackParam->getDefaultValue(), 0.05f, 1.0e-6f);
    EXPECT_EQ (m.getEnvRangeMin(), -60.0f);
    EXPECT_EQ (m.getEnvRangeMax(), 0.0f);
    EXPECT_NE (m.getCurrentState(), nullptr);
}

TEST (EnvFollMod, TargetsOfTheDefaultWindow)
{
    // With the shortest attack one sample moves the envelope by fa of the target.
    struct Case { float level; double target; };
    // In order: silence, 0 dB at the ceiling, +6 dB clipped to it, -30 dB halfway up the window,
    // and -140 dB below the floor.
    const Case cases[] = { { 0.0f, 0.0 }, { 1.0f, 1.0 }, { 2.0f, 1.0 }, { (float) std::pow (10.0, -30.0 / 20.0), 0.5 },
                           { 1.0e-7f, 0.0 } };

    for (const auto& c : cases)
    {
        Follower f;
        setPlain (*f.mod->attackParam, 0.1f);
        const auto out = f.follow ({ c.level });
        // 0.1 ms is 4.8 samples, so fa is about 0.188 and the halfway level gives about 0.094
        // after one sample from zero.
        const double fa = EnvFollMod::timeCoefficient (0.1f, rate);
        EXPECT_NEAR (out[0], fa * c.target, 1.0e-5) << c.level;
    }
}

TEST (EnvFollMod, AttackReleaseAndHoldMatchTheirCoefficients)
{
    struct Case { float attack, release, hold; };
    // The cases stress different parts: a hold of 4 samples, a hold of 480 that crosses a block
    // boundary, and an attack of 4800 samples that the burst of 2000 cannot complete.
    const Case cases[] = { { 5.0f, 50.0f, 0.1f }, { 0.1f, 1.0f, 10.0f }, { 100.0f, 300.0f, 2.0f } };

    for (const auto& c : cases)
    {
        Follower f;
        setPlain (*f.mod->attackParam, c.attack);
        setPlain (*f.mod->releaseParam, c.release);
        setPlain (*f.mod->holdParam, c.hold);

        // A burst, silence, a quieter burst, silence.
        std::vector<float> input;
        for (int i = 0; i < 2000; ++i) input.push_back (0.9f);
        for (int i = 0; i < 3000; ++i) input.push_back (0.0f);
        for (int i = 0; i < 1000; ++i) input.push_back (0.05f);
        for (int i = 0; i < 2000; ++i) input.push_back (0.0f);

        // Through the follower in blocks of 512: the state carries over.
        std::vector<float> out;
        // 8000 samples make 15 full blocks and one of 320, so a short last block is covered too.
        for (size_t start = 0; start < input.size(); start += 512)
        {
            const auto end = std::min (input.size(), start + 512);
            const auto block = f.follow (std::vector<float> (input.begin() + (long) start, input.begin() + (long) end));
            out.insert (out.end(), block.begin(), block.end());
        }

        // The hold is read back from the parameter, since a tiny rounding of its value can change
        // the whole number of samples after the cut.
        const auto expected = reference (input, c.attack, c.release, (double) f.mod->holdParam->getCurrentValue());

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], expected[i], 2.0e-4) << "sample " << i << ", attack " << c.attack;
    }
}

TEST (EnvFollMod, HoldKeepsThePeakForItsLengthAndARiseRestartsIt)
{
    Follower f;
    setPlain (*f.mod->attackParam, 0.1f);
    setPlain (*f.mod->releaseParam, 1.0f);
    setPlain (*f.mod->holdParam, 1.0f); // 48 samples at 48 kHz
    // Derived and not assumed to be 48: a stored value just under 1 ms is cut to 47.
    const int hold = (int) (f.mod->holdParam->getCurrentValue() * rate * 0.001);
    ASSERT_GT (hold, 10);

    std::vector<float> input (400, 0.0f);
    for (int i = 0; i < 100; ++i) input[(size_t) i] = 1.0f;
    input[120] = 1.0f; // rises again inside the hold

    const auto out = f.follow (input);

    // Held at the top for 20 samples after the first fall, the rise at 120
    // restarts the hold, then the release begins.
    for (int i = 100; i < 121 + hold; ++i)
        EXPECT_NEAR (out[(size_t) i], out[99], 1.0e-6) << i;

    // The hold refilled at 120 covers samples 121 to 120 + hold, and the release starts one later.
    // With 1 ms, two release steps take off about 4 percent, well over the 0.01 asked for. Without
    // the restart the fall would begin some 20 samples earlier.
    EXPECT_LT (out[(size_t) (122 + hold)], out[99] - 0.01f);
}

TEST (EnvFollMod, TimesAtOrBelowAHundredthOfAMillisecondJump)
{
    // A coefficient of 1 makes the envelope reach its target in a single sample.
    EXPECT_EQ (EnvFollMod::timeCoefficient (0.01f, rate), 1.0f);
    EXPECT_EQ (EnvFollMod::timeCoefficient (0.0f, rate), 1.0f);
    EXPECT_LT (EnvFollMod::timeCoefficient (0.1f, rate), 1.0f);
    EXPECT_NEAR (EnvFollMod::timeCoefficient (10.0f, rate), 1.0 - std::exp (-1.0 / 480.0), 1.0e-7);
}

TEST (EnvFollMod, WithoutSamplesTheBlockFollowsItsLevel)
{
    Follower f;
    setPlain (*f.mod->attackParam, 1.0f);
    const auto out = f.run (64, 1.0f);
    const double fa = EnvFollMod::timeCoefficient (f.mod->attackParam->getCurrentValue(), rate);

    ASSERT_EQ (out.size(), 64u);
    // Closed form of the one-pole filter for a constant target of 1: after n steps the distance
    // left is (1 - fa) to the power n. With 1 ms and 64 samples that is about 0.74 reached.
    EXPECT_NEAR (out[63], 1.0 - std::pow (1.0 - fa, 64.0), 1.0e-4);
    EXPECT_GT (out[63], out[0]);
}

TEST (EnvFollMod, AWindowWithoutWidthStaysFiniteAndActsAsAThreshold)
{
    Follower f;
    // The ceiling stays where it was set and the floor moves down, so mapping a level never
    // divides by zero.
    f.mod->setEnvRange (-40.0f, -40.0f);
    EXPECT_EQ (f.mod->getEnvRangeMax(), -40.0f);
    EXPECT_NEAR (f.mod->getEnvRangeMin(), -40.0f - EnvFollMod::minWindowWidth, 1.0e-5f);

    setPlain (*f.mod->attackParam, 0.1f);
    setPlain (*f.mod->releaseParam, 1.0f);

    // Five levels of 200 samples each. Index 199 ends the -60 dB part and 599 the -20 dB part;
    // -40.05 dB lies inside the narrow window itself.
    std::vector<float> input;
    for (float db : { -60.0f, -40.0f, -20.0f, -40.05f, -100.0f })
        for (int i = 0; i < 200; ++i)
            input.push_back (std::pow (10.0f, db / 20.0f));

    const auto out = f.follow (input);

    for (float v : out)
        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f);

    EXPECT_NEAR (out[199], 0.0f, 1.0e-6f);  // below the floor
    EXPECT_NEAR (out[599], 1.0f, 1.0e-3f);  // above the ceiling
}

TEST (EnvFollMod, RecordRoundTripAndWindowReading)
{
    EnvFollMod a;
    setPlain (*a.attackParam, 12.0f);
    setPlain (*a.releaseParam, 250.0f);
    setPlain (*a.holdParam, 40.0f);
    a.attackSlopeParam->setNormalisedValue (0.8f, false);
    a.rangeParam->setNormalisedValue (0.0f, false);
    a.setEnvRange (-48.0f, -6.0f);

    juce::ValueTree record ("mod0");
    a.saveState (record);

    for (const char* key : { "Attack", "Release", "AttackSlope", "ReleaseSlope", "Hold", "Range", "Sync" })
        EXPECT_TRUE (record.getChildWithName (key).isValid()) << key;

    EXPECT_EQ ((float) record["envRange_min"], -48.0f);
    EXPECT_EQ ((float) record["envRange_max"], -6.0f);

    EnvFollMod b;
    b.loadState (record);
    EXPECT_NEAR (b.attackParam->getCurrentValue(), 12.0f, 0.01f);
    EXPECT_NEAR (b.releaseParam->getCurrentValue(), 250.0f, 0.05f);
    EXPECT_NEAR (b.holdParam->getCurrentValue(), 40.0f, 0.01f);
    EXPECT_NEAR (b.attackSlopeParam->getValue(), 0.8f, 1.0e-5f);
    EXPECT_FALSE (b.isBipolar());
    EXPECT_EQ (b.getEnvRangeMin(), -48.0f);
    EXPECT_EQ (b.getEnvRangeMax(), -6.0f);

    // A floor above the ceiling reads back as the ceiling, a little apart.
    juce::ValueTree crossed ("mod0");
    // The ceiling wins: the floor of -20 is dropped and set 0.1 dB below -40.
    crossed.setProperty ("envRange_min", -20.0f, nullptr);
    crossed.setProperty ("envRange_max", -40.0f, nullptr);
    b.loadState (crossed);
    EXPECT_EQ (b.getEnvRangeMax(), -40.0f);
    EXPECT_NEAR (b.getEnvRangeMin(), -40.1f, 1.0e-4f);

    // Missing keys take -60 and 0; text that is no number too.
    juce::ValueTree bad ("mod0");
    // The modulator still holds the window around -40 from the load before, so -60 and 0 prove
    // that loading resets absent keys. Plain JUCE conversion would turn this text into 0, which is
    // why text needs its own handling.
    bad.setProperty ("envRange_min", "loud", nullptr);
    b.loadState (bad);
    EXPECT_EQ (b.getEnvRangeMin(), -60.0f);
    EXPECT_EQ (b.getEnvRangeMax(), 0.0f);
}
