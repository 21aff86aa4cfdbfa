/*
 * Checks the Pixelgrind processor's parameters, sound, latency, timer use, real-time behaviour and
 * saved state. The sound tests call the effect hook directly: setTransparent makes the stages
 * neutral, the test moves the settings it studies, and runHook feeds the signal through in blocks.
 * The output arrives late by getDryDelaySamples, so it is compared with an expectation shifted by
 * that much, from the settled part on. State tests send the tree through the bytes a host would
 * store and wait for the load thread before they read values.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/PixelgrindProcessor.h"
#include "modulation/WaveGenMod.h"
#include "tests/AllocationCounter.h"
#include "tests/core/AudioThreadHelpers.h"
#include "tests/core/ParamTestHelpers.h"
#include "tests/core/StateTestHelpers.h"
#include "tests/dsp/SpreaderTestHelpers.h"

using namespace spreadertest;

namespace
{
constexpr double hookRate = 96000.0; // the frame does not oversample here

// The product as the factory makes it (top-level) or as a plain object.
struct Product : public PixelgrindProcessor
{
    // Give a seed where the outcome depends on the random phases of the spreader; without one they
    // may differ from run to run.
    explicit Product (bool topLevel = false, std::optional<juce::int64> seed = std::nullopt)
        : PixelgrindProcessor (seed)
    {
        isMaster = topLevel;
        // With no default loaded, the tests start from the values that construction gives.
        loadDefaultAtStart = false;
    }

    // A running load calls virtual functions: it stops before this object
    // stops being a Product.
    ~Product() override { stopBackgroundLoading(); }
};

// Settings that leave the signal alone: 24 bits, no hold, no noise, 100 %.
void setTransparent (PixelgrindProcessor& p)
{
    setPlain (*p.bitsParam, 24.0f);
    setPlain (*p.rateParam, 1.0f);
    setPlain (*p.noiseParam, -100.0f);
    // The range runs to 200 %, and 100 % is its neutral point. The value after construction is 150
    // %, which would bring in the spreader.
    setPlain (*p.spreadParam, 100.0f);
}

// Runs the signal through the effect hook in blocks (the last one shorter).
Stereo runHook (PixelgrindProcessor& p, const Stereo& in, int blockSize, int channels = 2)
{
    // The result has the length of the input and keeps the delay: input sample i is found at i +
    // latency, and the last samples of the input never come out.
    Stereo out;
    out.left.resize (in.size());
    out.right.resize (in.size());

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (size_t done = 0; done < in.size(); done += (size_t) blockSize)
    {
        const int n = (int) juce::jmin ((size_t) blockSize, in.size() - done);
        // Shrinks the buffer to the last, shorter block without allocating again; old contents
        // need not be kept, since each channel is filled next.
        buffer.setSize (channels, n, false, false, true);
        std::copy_n (in.left.data() + done, n, buffer.getWritePointer (0));

        if (channels > 1)
            std::copy_n (in.right.data() + done, n, buffer.getWritePointer (1));

        p.processEffect (buffer, midi);

        std::copy_n (buffer.getReadPointer (0), n, out.left.data() + done);
        // With one channel, both sides of the result are copies of it.
        std::copy_n (buffer.getReadPointer (channels > 1 ? 1 : 0), n, out.right.data() + done);
    }

    return out;
}

// Values on the 2^-20 grid, so that 24-bit truncation leaves them alone.
Stereo makeGridNoise (size_t length, juce::int64 seed, bool stereo = true)
{
    // The grid values are exact in float: below 1 they need at most 20 significant bits of the 24
    // available. Tests can therefore ask for an error of exactly 0.
    auto s = makeNoise (length, seed, 0.9f, stereo);

    for (auto* ch : { &s.left, &s.right })
        for (auto& v : *ch)
            v = std::round (v * 1048576.0f) / 1048576.0f;

    return s;
}

// The embedded effects' gain stages ramp up from silence after construction:
// exact comparisons start after them.
constexpr size_t settled = (size_t) (0.1 * hookRate);

// out[i + latency] against expected[i] from the settled part on.
float maxShiftedError (const std::vector<float>& out, const std::vector<float>& expected, int latency)
{
    float e = 0.0f;

    // Both signals must be longer than settled + latency, 9600 + 1024 samples at the usual
    // setting; with less the loop does not run and the error reads as 0. expected has to be as
    // long as out.
    for (size_t i = settled; i + (size_t) latency < out.size(); ++i)
        e = juce::jmax (e, std::abs (out[i + (size_t) latency] - expected[i]));

    return e;
}

juce::ValueTree saveState (PixelgrindProcessor& p)
{
    // Goes through the binary form a host gets, so the conversion to bytes and back is tested
    // along with the contents.
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return juce::ValueTree::readFromData (blob.getData(), blob.getSize());
}

void restoreState (PixelgrindProcessor& p, const juce::ValueTree& root)
{
    juce::MemoryOutputStream out;
    root.writeToStream (out);
    p.setStateInformation (out.getData(), (int) out.getDataSize());
    // setStateInformation returns before the state is in place, so reading parameters without this
    // wait could still show the old values. A failure here ends only this helper, not the calling
    // test.
    ASSERT_TRUE (statetest::waitForRestore (p)); // applied on the load thread
}

juce::Array<ModLink> linksTo (const AutoMod& mod, const MidiParam* target)
{
    juce::Array<ModLink> result;

    // Compares the value objects and not the parameter pointers: a link to another parameter that
    // shares the same value counts as a link to the target. Links whose parameter is gone are
    // passed over.
    for (const auto& l : mod.getLinks())
        if (l.param.get() != nullptr && l.param->getValueObject() == target->getValueObject())
            result.add (l);

    return result;
}
} // namespace

//==============================================================================
TEST (PixelgrindProcessor, ParametersAfterConstruction)
{
    Product p;

    EXPECT_EQ (p.getName(), "Pixelgrind");
    EXPECT_EQ (p.pluginTypeId, 17);
    // Seven parameters of the product itself, followed by eleven that stand for those of the
    // filter effect.
    ASSERT_EQ (p.params.size(), 18);
    ASSERT_EQ (p.getParameters().size(), 18);

    // start, end and value are in the parameter's own units, normDefault is a position from 0 to
    // 1. The two need not agree: Noise starts at -60 dB while its default stands for -20 dB.
    struct Row
    {
        const char* id;
        const char* shown;
        float start, end, value, normDefault;
        const char* units;
        bool integer;
    };

    // The knob is skewed, so the parameter is asked for the position; a linear formula would give
    // another one.
    const float bitsDefault = p.bitsParam->plainToHostNormalised (16.0f);
    const float noiseDefault = p.noiseParam->plainToHostNormalised (-20.0f);

    const Row rows[] = { { "intPlugEnabled", "Enabled", 0.0f, 1.0f, 1.0f, 1.0f, "", true },
                         { "Mix", "Mix", 0.0f, 100.0f, 100.0f, 0.5f, "%", false },
                         { "Noise", "Noise", -100.0f, 0.0f, -60.0f, noiseDefault, "dB", false },
                         { "Bits", "Bits", 2.0f, 24.0f, 16.0f, bitsDefault, "", true },
                         { "Rate Reduction", "Rate Redux", 1.0f, 200.0f, 1.0f, 0.25f, "", true },
                         { "Noise Mode", "Noise Mode", 0.0f, 1.0f, 1.0f, 1.0f, "", true },
                         { "Spread", "Spread", 0.0f, 200.0f, 150.0f, 0.5f, "%", false } };

    for (int i = 0; i < 7; ++i)
    {
        const auto& r = rows[i];
        auto* param = p.params[i];
        SCOPED_TRACE (r.id);

        EXPECT_EQ (param->getParameterID(), r.id);
        EXPECT_EQ (param->getName (100), r.shown);
        EXPECT_EQ (param->getName(), r.shown);
        EXPECT_FLOAT_EQ (param->getMaxRange().start, r.start);
        EXPECT_FLOAT_EQ (param->getMaxRange().end, r.end);
        EXPECT_NEAR (param->getCurrentValue(), r.value, 1.0e-3f);
        EXPECT_NEAR (param->getDefaultValue(), r.normDefault, 1.0e-5f);
        EXPECT_EQ (param->getUnits(), r.units);
        EXPECT_EQ (param->getValueObject()->integerOnly.load(), r.integer);
    }

    // Skew centres: the middle of the knob.
    EXPECT_NEAR (p.noiseParam->getMaxRange().convertFrom0to1 (0.5f), -20.0f, 1.0e-3f);
    // Without the skew the middle of Bits would be 13 and the middle of Rate Reduction 100.5.
    EXPECT_NEAR (p.bitsParam->getMaxRange().convertFrom0to1 (0.5f), 16.0f, 1.0e-3f);
    EXPECT_NEAR (p.rateParam->getMaxRange().convertFrom0to1 (0.5f), 10.0f, 1.0e-3f);
    EXPECT_EQ (p.noiseModeParam->getKeyMode(), 1);

    // 7..17: the filter effect's parameters under their names at construction.
    const char* filterNames[] = { "Filter Enabled", "Filter Mix", "Filter Cutoff", "Filter Res", "Filter Spread",
                                  "Filter Slope", "Filter Mode", "Filter LFO Freq", "Filter LFO %",
                                  "Filter LFO Skew", "Filter LFO Phase" };

    // 13 to 16 move the product's LFO: a host sees it named so.
    const char* hostNames[] = { "Filter Enabled", "Filter Mix", "Filter Cutoff", "Filter Res", "Filter Spread",
                                "Filter Slope", "LFO Freq", "LFO Amp", "LFO Skew", "LFO Phase",
                                "Filter LFO Phase" };

    for (int i = 0; i < 11; ++i)
    {
        auto* param = p.params[7 + i];
        SCOPED_TRACE (filterNames[i]);
        EXPECT_EQ (param->getParameterID(), filterNames[i]);
        EXPECT_EQ (param->getName (100), hostNames[i]);

        // Entries 6 to 9 are left out: parameters 13 to 16 keep the filter's names as IDs but
        // share their values with the modulator's controls, not with the filter effect.
        if (i < 6 || i == 10)
        {
            EXPECT_EQ (param->getName(), filterNames[i]);
            EXPECT_EQ (param->getValueObject(), p.filterEffect.params[i]->getValueObject());
        }
    }

    ASSERT_EQ (p.groups.size(), 1);
    EXPECT_EQ (p.groups[0].name, "Filter");
    // The group covers Mix to LFO Skew and LFO Phase; the filter's on/off switch at 7 and its own
    // LFO phase at 17 stay outside.
    EXPECT_EQ (p.groups[0].firstIndex, 8);
    EXPECT_EQ (p.groups[0].lastIndex, 16);

    EXPECT_TRUE (p.spreader.mixWhenEmbedded);
    EXPECT_FALSE (p.spreader.loadDefaultAtStart);
    EXPECT_FALSE (p.filterEffect.loadDefaultAtStart);
    EXPECT_EQ (p.scopeQueueL->getCapacity(), 1000);
    EXPECT_EQ (p.scopeQueueR->getCapacity(), 1000);
}

TEST (PixelgrindProcessor, FilterLfoMovesTheCutoffThroughParameters13To16)
{
    Product p;
    // The LFO is the first modulator in the list and pinned. Other tests count on its place when
    // they add and remove modulators behind it.
    auto lfo = p.getFilterLfo();
    auto* wave = dynamic_cast<WaveGenMod*> (lfo.get());
    ASSERT_NE (wave, nullptr);
    EXPECT_TRUE (wave->isPinned());
    EXPECT_EQ (p.getMod (0), lfo);

    // Depth 1 from findOrCreateMod and 0.5 of its own.
    const auto links = linksTo (*wave, p.params[9]);
    // Two separate links lead to the same cutoff and are both kept; they are not merged into one
    // of depth 1.5.
    ASSERT_EQ (links.size(), 2);
    EXPECT_FLOAT_EQ (links[0].depth, 1.0f);
    EXPECT_FLOAT_EQ (links[1].depth, 0.5f);

    MidiParam* controls[] = { wave->freqParam.get(), wave->ampParam.get(), wave->skewParam.get(), wave->phaseParam.get() };
    const char* shown[] = { "Freq", "Amp", "Skew", "Phase" };

    for (int i = 0; i < 4; ++i)
    {
        // Sharing the value object is what makes a host's move of the parameter move the LFO, with
        // no copying between the two.
        EXPECT_EQ (p.params[13 + i]->getValueObject(), controls[i]->getValueObject());
        EXPECT_EQ (p.params[13 + i]->getName(), shown[i]);
    }

    // 17 stays the filter effect's own LFO phase.
    EXPECT_EQ (p.params[17]->getValueObject(), p.filterEffect.params[10]->getValueObject());
}

TEST (PixelgrindProcessor, TwoBitsTruncateTowardsZeroOntoTheQuarterGrid)
{
    Product p;
    setTransparent (p);
    setPlain (*p.bitsParam, 2.0f);
    p.prepareToPlay (hookRate, 512);
    const int latency = p.getDryDelaySamples();
    // Stops the test if the delay is not the expected one, because the fixed positions below would
    // then point at other samples.
    ASSERT_EQ (latency, 1024);

    auto in = makeNoise (4 * settled, 3, 1.0f, true);
    const size_t k = 2 * settled;
    // Known samples planted well past the start-up ramps. Truncation takes -0.3 to -0.25, where
    // rounding down would give -0.5. Full scale lies on the grid and must come through unchanged
    // on both sides of zero.
    in.left[k] = -0.3f;
    in.right[k] = 0.3f;
    in.left[k + 1] = 1.0f;
    in.right[k + 1] = -1.0f;

    const auto out = runHook (p, in, 512);

    EXPECT_FLOAT_EQ (out.left[k + (size_t) latency], -0.25f);
    EXPECT_FLOAT_EQ (out.right[k + (size_t) latency], 0.25f);
    EXPECT_FLOAT_EQ (out.left[k + 1 + (size_t) latency], 1.0f);
    EXPECT_FLOAT_EQ (out.right[k + 1 + (size_t) latency], -1.0f);

    for (size_t i = settled + (size_t) latency; i < out.size(); ++i)
    {
        for (float v : { out.left[i], out.right[i] })
        {
            // Two bits mean steps of 1/4, so four times any output value is a whole number.
            // Multiplying by 4 is exact in float and adds no error of its own.
            ASSERT_EQ (v * 4.0f, std::trunc (v * 4.0f)) << i;
            ASSERT_LE (std::abs (v), 1.0f);
        }

        // Towards zero: never further from zero than the input.
        ASSERT_LE (std::abs (out.left[i]), std::abs (in.left[i - (size_t) latency]));
    }
}

TEST (PixelgrindProcessor, TwentyFourBitsChangeNoSampleByALeastStep)
{
    Product p;
    setTransparent (p);
    p.prepareToPlay (hookRate, 512);
    const int latency = p.getDryDelaySamples();

    const auto in = makeNoise (4 * settled, 5, 1.0f, true);
    const auto out = runHook (p, in, 512);
    // The size of one step at 24 bits. Truncation always loses less than a full step, hence the
    // strict comparison.
    const float step = std::ldexp (1.0f, -24);

    EXPECT_LT (maxShiftedError (out.left, in.left, latency), step);
    EXPECT_LT (maxShiftedError (out.right, in.right, latency), step);
}

TEST (PixelgrindProcessor, RateReductionHoldsTheFirstSampleOfEachGroup)
{
    // Blocks of 254 samples: the last group of each block is cut short and
    // the next block starts a new group.
    for (float hold : { 4.0f, 4.9f })
    {
        Product p;
        setTransparent (p);
        p.prepareToPlay (hookRate, 512);
        // Written to the value object to get a fraction past a parameter that is marked as whole
        // numbers only. A hold of 4.9 must act like 4.
        p.rateParam->getValueObject()->setValue (hold, false); // as a modulated value may be
        const int latency = p.getDryDelaySamples();

        const auto in = makeGridNoise (254 * 160, 7);
        const auto out = runHook (p, in, 254);

        std::vector<float> expectedL (in.size()), expectedR (in.size());

        for (size_t i = 0; i < in.size(); ++i)
        {
            // Groups are counted from the start of each block: 254 = 63 x 4 + 2, so the last group
            // has two samples. Sample 255 is the second of block 1 and repeats sample 254.
            const size_t j = i % 254;
            const size_t first = i - j % 4;
            expectedL[i] = in.left[first];
            expectedR[i] = in.right[first];
        }

        SCOPED_TRACE (hold);
        EXPECT_EQ (maxShiftedError (out.left, expectedL, latency), 0.0f);
        EXPECT_EQ (maxShiftedError (out.right, expectedR, latency), 0.0f);
    }
}

TEST (PixelgrindProcessor, NoNoiseAtMinusOneHundredDecibels)
{
    for (bool noiseMode : { false, true })
    {
        Product p;
        setTransparent (p);
        // Run in both modes, since each has its own way of making noise and must be silent at the
        // bottom of the range.
        setPlain (*p.noiseModeParam, noiseMode ? 1.0f : 0.0f);
        p.prepareToPlay (hookRate, 512);
        const int latency = p.getDryDelaySamples();

        const auto in = makeGridNoise (4 * settled, 11);
        const auto out = runHook (p, in, 512);

        SCOPED_TRACE (noiseMode);
        EXPECT_EQ (maxShiftedError (out.left, in.left, latency), 0.0f);
        EXPECT_EQ (maxShiftedError (out.right, in.right, latency), 0.0f);
    }
}

TEST (PixelgrindProcessor, NoiseModeFollowsTheLeftSignal)
{
    // Full noise on silence: nothing in Noise Mode; independent noise on both
    // channels without it.
    for (bool noiseMode : { true, false })
    {
        Product p;
        setTransparent (p);
        setPlain (*p.noiseParam, 0.0f);
        setPlain (*p.noiseModeParam, noiseMode ? 1.0f : 0.0f);
        p.prepareToPlay (hookRate, 512);

        Stereo silence;
        silence.left.assign (48000, 0.0f);
        silence.right.assign (48000, 0.0f);
        const auto out = runHook (p, silence, 512);
        // Leaves out the start-up ramps and the latency, 9600 + 1024 samples, with room to spare
        // for the noise filter to settle.
        const size_t from = 20000;

        SCOPED_TRACE (noiseMode);

        if (noiseMode)
        {
            // Checked over the whole run and against exactly 0: noise that follows a silent input
            // has nothing to scale, even at the start.
            EXPECT_EQ (rms (out.left, 0, out.size()), 0.0);
            EXPECT_EQ (rms (out.right, 0, out.size()), 0.0);
        }
        else
        {
            EXPECT_GT (rms (out.left, from, out.size()), 1.0e-3);
            EXPECT_GT (rms (out.right, from, out.size()), 1.0e-3);
            // Independent (low-passed, so few independent values): far from 1.
            EXPECT_LT (std::abs (correlation (out.left, out.right, from, out.size())), 0.2);
        }
    }
}

TEST (PixelgrindProcessor, NoiseIsFilteredByTheFilterEffect)
{
    // White noise through the default low-pass at 1 kHz: little is left above 5 kHz.
    Product p;
    setTransparent (p);
    setPlain (*p.noiseParam, -20.0f);
    setPlain (*p.noiseModeParam, 0.0f);
    // Sets the embedded filter itself, although the noise belongs to the product; the test rests
    // on the noise passing through that filter.
    setPlain (*p.filterEffect.freqParam, 1000.0f);
    p.prepareToPlay (hookRate, 512);

    Stereo silence;
    silence.left.assign (96000, 0.0f);
    silence.right.assign (96000, 0.0f);
    const auto out = runHook (p, silence, 512);

    // The high band is 15000 Hz wide and the low one 700 Hz. Unfiltered white noise would thus
    // have about 4.6 times the level in the high band, so the factor of 30 the other way can only
    // come from filtering.
    const auto high = bandPass (out.left, hookRate, 5000.0, 20000.0);
    const auto low = bandPass (out.left, hookRate, 100.0, 800.0);
    EXPECT_GT (rms (low, 20000, out.size()), 30.0 * rms (high, 20000, out.size()));
}

TEST (PixelgrindProcessor, SpreadAtAndBelowOneHundredPercent)
{
    // 100 %: unchanged (after the aligned latency); 0 %: mono (L + R) / 2;
    // 50 %: half the side signal.
    for (float spread : { 100.0f, 0.0f, 50.0f })
    {
        Product p;
        setTransparent (p);
        setPlain (*p.spreadParam, spread);
        p.prepareToPlay (hookRate, 512);
        const int latency = p.getDryDelaySamples();

        const auto in = makeGridNoise (4 * settled, 13);
        const auto out = runHook (p, in, 512);
        const double s = spread / 100.0;

        std::vector<float> expectedL (in.size()), expectedR (in.size());

        for (size_t i = 0; i < in.size(); ++i)
        {
            // Mid and side form of the spread. For L = 1, R = 0 at 50 %, mid is 0.5 and side is
            // -0.25, which gives L = 0.75 and R = 0.25. At 100 % the formula returns the input.
            const double mid = ((double) in.left[i] + in.right[i]) * 0.5;
            const double side = ((double) in.right[i] - in.left[i]) * 0.5 * s;
            expectedL[i] = (float) (mid - side);
            expectedR[i] = (float) (mid + side);
        }

        SCOPED_TRACE (spread);
        // Leaves room for rounding, because the expectation is worked out in double and then cut
        // to float.
        EXPECT_LE (maxShiftedError (out.left, expectedL, latency), 1.0e-7f);
        EXPECT_LE (maxShiftedError (out.right, expectedR, latency), 1.0e-7f);
    }
}

TEST (PixelgrindProcessor, FullSpreadDecorrelatesMonoAndKeepsItsLevel)
{
    // The spreader's phases are random: a fixed seed makes the run repeatable.
    Product p (false, 1234);
    setTransparent (p);
    setPlain (*p.spreadParam, 200.0f);
    p.prepareToPlay (hookRate, 512);

    const auto in = makeNoise ((size_t) (3.0 * hookRate), 17, 0.3f);
    const auto out = runHook (p, in, 512);
    const int latency = p.getDryDelaySamples();
    const size_t from = (size_t) (0.2 * hookRate);
    // The dry signal is delayed by the latency so that both levels are measured over the same
    // stretch of noise.
    const auto dry = delayed (in.left, latency);

    // At 200 % the upper half of the knob is used up: the spreader runs fully wet and at full
    // width.
    EXPECT_FLOAT_EQ (p.spreader.mixControl->getCurrentValue(), 100.0f);
    EXPECT_FLOAT_EQ (p.spreader.widthParam->getCurrentValue(), 1.0f);

    const double c = correlation (bandPass (out.left, hookRate, 200.0, 8000.0),
                                  bandPass (out.right, hookRate, 200.0, 8000.0), from, out.size());
    // The spreader draws its phase offsets from a randomly seeded generator,
    // so the correlation of one instance scatters a little around 0.
    EXPECT_LT (std::abs (c), 0.3);
    EXPECT_NEAR (toDb (rms (out.left, from, out.size()) / rms (dry, from, out.size())), 0.0, 1.0);
    EXPECT_NEAR (toDb (rms (out.right, from, out.size()) / rms (dry, from, out.size())), 0.0, 1.0);

    // 150 %: the spreader runs at Mix and Width 0.5.
    setPlain (*p.spreadParam, 150.0f);
    // A block is run before the check so that the new setting reaches the spreader. Above 100 %
    // the share is (150 - 100) / 100 = 0.5.
    runHook (p, makeNoise (512, 1), 512);
    EXPECT_NEAR (p.spreader.mixControl->getCurrentValue(), 50.0f, 1.0e-3f);
    EXPECT_NEAR (p.spreader.widthParam->getCurrentValue(), 0.5f, 1.0e-5f);
}

TEST (PixelgrindProcessor, ScopeFeedTakesEveryTenthSample)
{
    Product p;
    setTransparent (p);
    p.prepareToPlay (hookRate, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto in = makeGridNoise (512, 19);
    std::copy (in.left.begin(), in.left.end(), buffer.getWritePointer (0));
    std::copy (in.right.begin(), in.right.end(), buffer.getWritePointer (1));

    ASSERT_EQ (p.getScopePhase(), 0);
    p.processEffect (buffer, midi);

    // 512 samples hold 51 whole groups of ten. The two samples left over become the phase, and the
    // sample at 510 is not sent.
    EXPECT_EQ (p.scopeQueueL->getNumReady(), 51);
    EXPECT_EQ (p.scopeQueueR->getNumReady(), 51);
    EXPECT_EQ (p.getScopePhase(), 2);

    // The samples of the output block at 0, 10, ..., 500.
    std::vector<float> l (51), r (51);
    // Emptying both queues here also lets the count after the next block stand for that block
    // alone.
    ASSERT_EQ (p.scopeQueueL->pop (l.data(), 51), 51);
    ASSERT_EQ (p.scopeQueueR->pop (r.data(), 51), 51);

    for (int i = 0; i < 51; ++i)
    {
        EXPECT_EQ (l[(size_t) i], buffer.getSample (0, 10 * i));
        EXPECT_EQ (r[(size_t) i], buffer.getSample (1, 10 * i));
    }

    // The next block starts from the carried phase: (512 - 2) / 10 samples.
    p.processEffect (buffer, midi);
    EXPECT_EQ (p.scopeQueueL->getNumReady(), 51);
    // The phase adds up over the blocks: (2 + 512) % 10 = 4.
    EXPECT_EQ (p.getScopePhase(), 4);
}

TEST (PixelgrindProcessor, ScopePairsAreTheSameOutputSampleOfBothChannels)
{
    // Left and right differ everywhere; the scope's n-th left and n-th right
    // sample must be the two channels of one output sample, whatever the
    // block sizes and the phase carried between them.
    Product p;
    setTransparent (p);
    p.prepareToPlay (hookRate, 512);

    // Lengths below, at and far above the decimation step of ten, mostly not multiples of it, so
    // the phase keeps changing; blocks of 1 or 3 samples can yield no pair at all.
    const int sizes[] = { 512, 37, 3, 100, 1, 256, 19, 512 };
    juce::int64 seed = 41;

    for (const int n : sizes)
    {
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        const auto in = makeGridNoise ((size_t) n, seed++);
        std::copy (in.left.begin(), in.left.end(), buffer.getWritePointer (0));
        std::copy (in.right.begin(), in.right.end(), buffer.getWritePointer (1));

        // Read before the block is processed, because processing moves the phase on to the value
        // for the next one.
        const int phase = p.getScopePhase();
        p.processEffect (buffer, midi);

        const int readyL = p.scopeQueueL->getNumReady();
        ASSERT_EQ (p.scopeQueueR->getNumReady(), readyL) << "block of " << n;

        // Keeps at least one element so that data() is valid even when the block gave no pair; pop
        // is then asked for 0 samples and returns 0.
        std::vector<float> l ((size_t) juce::jmax (1, readyL)), r ((size_t) juce::jmax (1, readyL));
        ASSERT_EQ (p.scopeQueueL->pop (l.data(), readyL), readyL);
        ASSERT_EQ (p.scopeQueueR->pop (r.data(), readyL), readyL);

        for (int i = 0; i < readyL; ++i)
        {
            const int index = phase + PixelgrindProcessor::scopeDecimation * i;
            // Stops the test before the index can reach past the end of the buffer.
            ASSERT_LT (index, n);
            EXPECT_EQ (l[(size_t) i], buffer.getSample (0, index)) << "block of " << n << ", pair " << i;
            EXPECT_EQ (r[(size_t) i], buffer.getSample (1, index)) << "block of " << n << ", pair " << i;
        }
    }
}

TEST (PixelgrindProcessor, MonoBlockUsesItsChannelForBoth)
{
    // At 0 % spread the output is (L + R) / 2: with both work channels
    // carrying the one input channel, that is the input itself.
    Product p;
    setTransparent (p);
    setPlain (*p.spreadParam, 0.0f);
    p.prepareToPlay (hookRate, 512);
    const int latency = p.getDryDelaySamples();

    const auto in = makeGridNoise (4 * settled, 23, false);
    // One channel goes in. If the right work channel stayed empty, the mono sum would come out at
    // half the level of the input.
    const auto out = runHook (p, in, 512, 1);

    EXPECT_EQ (maxShiftedError (out.left, in.left, latency), 0.0f);
}

TEST (PixelgrindProcessor, BlocksLongerThanPreparedAreProcessedWhole)
{
    Product p;
    setTransparent (p);
    setPlain (*p.bitsParam, 2.0f);
    setPlain (*p.noiseParam, -30.0f);
    // Prepared for 64 samples and then given 8192 at a time, 128 times as many. Bits and noise are
    // switched on so that their stages have to cope with the long block as well.
    p.prepareToPlay (hookRate, 64);

    const auto in = makeNoise (4 * 8192, 29, 0.5f, true);
    const auto out = runHook (p, in, 8192);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i]));

    // Noise was generated for every sample of the long blocks.
    EXPECT_GT (rms (out.left, 3 * 8192, out.size()), 0.0);
}

TEST (PixelgrindProcessor, LatencyIsTheSpreadersInHostSamples)
{
    // factor is the expected oversampling, and work the delay in samples at the oversampled rate.
    struct Case
    {
        double rate;
        int factor, work;
    };

    for (const auto& c : { Case { 44100.0, 2, 1024 }, Case { 48000.0, 2, 1024 }, Case { 96000.0, 1, 1024 }, Case { 192000.0, 1, 2048 } })
    {
        Product p (true);
        p.prepareToPlay (c.rate, 512);

        SCOPED_TRACE (c.rate);
        EXPECT_EQ (p.getOversamplingFactor(), c.factor);
        EXPECT_EQ (p.getDryDelaySamples(), c.work);
        EXPECT_EQ (p.getAppliedDryDelay(), c.work);
        // The host counts in its own samples: 1024 at twice the rate is 512 for a host at 44.1 or
        // 48 kHz. At 192 kHz there is no oversampling and the full 2048 are reported.
        EXPECT_EQ (p.getLatencySamples(), c.work / c.factor);
    }
}

TEST (PixelgrindProcessor, AnInstanceRunsOneTimerForAllOfItsParts)
{
    // Counted before the product exists, since other objects in the test process may have tickers
    // of their own; the checks below look only at the difference.
    const int live = InstanceTicker::getNumLiveTickers();
    const int running = InstanceTicker::getNumRunningTickers();

    {
        Product p (true, 7);
        p.prepareToPlay (48000.0, 512);

        // Every part that polls: the embedded effects and their analysers,
        // the filter's topology change, the spreader's limits, the web client.
        for (auto* part : std::initializer_list<InternalPlugin*> { &p.filterEffect, &p.spreader,
                                                                   &p.filterEffect.analyser, &p.spreader.analyser })
            EXPECT_EQ (&part->getTicker(), &p.getTicker());

        p.getWebClient();
        p.filterEffect.setTopology (TopologyType::mirrorSVF);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        // The new topology is taken over while audio runs, so a few blocks are processed before
        // waiting for the old one to be released.
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }

        p.spreader.maxFreqParam->setNormalisedValue (0.5f, true);
        // Puts the lower limit only 0.05 under the upper one. The spreader keeps them 0.1 apart
        // and raises the upper to 0.45 + 0.1 = 0.55, which is the value awaited below.
        p.spreader.minFreqParam->setNormalisedValue (0.45f, true);

        // The work of the parts is done, on the instance's one timer.
        EXPECT_TRUE (paramtest::pumpUntil ([&]
        {
            // Both results come from work polled on the message thread, so the loop has to be
            // pumped. The small allowance covers float rounding of 0.55.
            return p.filterEffect.engine.getNumRetiredAwaitingRelease() == 0
                && p.spreader.maxFreqParam->getValue() >= 0.55f - 1.0e-6f;
        }));

        EXPECT_EQ (InstanceTicker::getNumLiveTickers(), live + 1);
        EXPECT_EQ (InstanceTicker::getNumRunningTickers(), running + 1);
        EXPECT_EQ (p.getTicker().getTickInterval(), 50);
    }

    // The product is gone at this point, and its ticker must have gone with it.
    EXPECT_EQ (InstanceTicker::getNumLiveTickers(), live);
    EXPECT_EQ (InstanceTicker::getNumRunningTickers(), running);
}

TEST (PixelgrindProcessor, WholeProductIsRealTimeSafeWhileTheHostWorks)
{
    // Every block on an audio thread of its own, from the first after
    // prepare, while the message thread moves every parameter, saves and
    // restores the state and edits the modulators.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int blockSize : { 32, 512, 2048 })
        {
            // A new product for each rate and block size, so that the first block after prepare is
            // measured in every combination.
            Product p (true);
            p.prepareToPlay (rate, blockSize);

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto in = makeNoise ((size_t) blockSize, 31, 0.5f, true);

            const auto measured = audiothread::AudioThread().run (200, [&] (int) -> const juce::AudioBuffer<float>&
            {
                // The block is processed in place, so the input has to be copied in again each
                // time; otherwise the output would be fed back.
                std::copy (in.left.begin(), in.left.end(), buffer.getWritePointer (0));
                std::copy (in.right.begin(), in.right.end(), buffer.getWritePointer (1));
                p.processBlock (buffer, midi);
                return buffer;
            }, [&] (int round)
            {
                // Adds a sequencer in round 3 of every 16 and takes the last modulator away in
                // round 11, so the list changes while audio runs. The check for more than one
                // spares the filter's LFO at index 0.
                if (round % 16 == 3)
                    p.addMod (AutoMod::sequencerType);
                else if (round % 16 == 11 && p.getNumMods() > 1)
                    p.removeMod (p.getNumMods() - 1);

                audiothread::keepHostBusy (p, round);
            });

            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize));
            EXPECT_EQ (measured.allocations, 0);
            EXPECT_TRUE (measured.finite);
            // A processor that fell silent would also be finite and free of allocations, so some
            // output is asked for.
            EXPECT_GT (measured.peak, 0.0f);
        }
    }
}

TEST (PixelgrindProcessor, FilterChildRoundTrips)
{
    // Declared outside the block so that the tree outlives the product that wrote it; what the
    // checks find later can only come from the tree.
    juce::ValueTree saved;

    {
        Product p;
        p.filterEffect.setTopology (TopologyType::combResonator);
        p.filterEffect.setFilterMode (FilterMode::bandpass);
        setPlain (*p.filterEffect.driveParam, 30.0f);
        setPlain (*p.params[10], 4.0f); // Filter Res, through the proxy
        saved = saveState (p);
    }

    auto session = saved.getChildWithName ("Pixelgrind");
    ASSERT_TRUE (session.isValid());
    // The filter effect's own state is nested: the product's node holds "filter", which in turn
    // holds the node the effect writes itself.
    auto filter = session.getChildWithName ("filter");
    ASSERT_TRUE (filter.isValid());
    auto inner = filter.getChildWithName ("Swayvane");
    ASSERT_TRUE (inner.isValid());
    EXPECT_EQ ((int) inner["topology"], TopologyType::combResonator);
    EXPECT_EQ ((int) inner["filterType"], FilterMode::bandpass);

    // Reads the effect and not the product's proxies. The resonance was set through params[10], so
    // finding it in resParam shows that both are one value.
    const auto check = [] (Product& q)
    {
        EXPECT_EQ (q.filterEffect.getTopology(), TopologyType::combResonator);
        EXPECT_EQ (q.filterEffect.getFilterMode(), FilterMode::bandpass);
        EXPECT_NEAR (q.filterEffect.driveParam->getCurrentValue(), 30.0f, 0.01f);
        EXPECT_NEAR (q.filterEffect.resParam->getCurrentValue(), 4.0f, 0.01f);
    };

    // Through the host state.
    {
        Product q;
        restoreState (q, saved);
        check (q);
    }

    // Through the hooks directly.
    {
        Product q;
        // The hook has done its work when it returns, so unlike the host's way this needs no wait.
        q.loadExtraState (session);
        check (q);

        juce::ValueTree again ("Pixelgrind");
        q.saveExtraState (again);
        // Saving what was just loaded must give an equal tree, which shows that no property is
        // lost, added or altered on the way.
        EXPECT_TRUE (again.getChildWithName ("filter").isEquivalentTo (filter));
    }
}

TEST (PixelgrindProcessor, StateLoadKeepsTheFilterLfoDepth)
{
    Product p;

    // Repeated on the same product, because a load that added a link or a modulator instead of
    // reusing it would show up as a growing count below.
    for (int round = 0; round < 4; ++round)
        restoreState (p, saveState (p));

    const auto links = linksTo (*p.getFilterLfo(), p.params[9]);
    ASSERT_EQ (links.size(), 2);
    EXPECT_FLOAT_EQ (links[0].depth, 1.0f);
    EXPECT_FLOAT_EQ (links[1].depth, 0.5f);
    EXPECT_EQ (p.getFilterLfo(), p.getMod (0));
    EXPECT_EQ (p.getNumMods(), 1);

    // A filter LFO without any link to the cutoff gets the 0.5 one back.
    p.getFilterLfo()->removeAllLinks();
    // The tree holds no filter data at all, so the missing link has to be restored by the load
    // itself and not read from the state.
    p.loadExtraState (juce::ValueTree ("Pixelgrind"));
    ASSERT_GE (linksTo (*p.getFilterLfo(), p.params[9]).size(), 1);
}

TEST (PixelgrindProcessor, StateLoadNarrowsBitsTo24)
{
    // One range from construction on: a host's 30 lands on 24 at once.
    Product p;
    setPlain (*p.bitsParam, 30.0f);
    EXPECT_NEAR (p.bitsParam->getCurrentValue(), 24.0f, 1.0e-3f);

    // A state stored with 30 (and the wider range) restores 24.
    auto saved = saveState (p);
    // A ValueTree is a handle to shared data, so the changes made through bits appear in saved.
    auto bits = saved.getChildWithName ("Pixelgrind").getChildWithName ("Bits");
    ASSERT_TRUE (bits.isValid());
    // Makes the state look as if Bits had been stored with a range up to 32 and a value of 30.
    bits.setProperty ("UnQ_Prop_MaxRange_max", 32.0, nullptr);
    bits.setProperty ("UnQ_Prop_CurrentRange_max", 32.0, nullptr);
    bits.setProperty ("value", 30.0, nullptr);

    Product q;
    restoreState (q, saved);
    // The range in the state must not replace that of the parameter: the end stays at 24, and the
    // stored 30 is cut to it.
    EXPECT_FLOAT_EQ (q.bitsParam->getMaxRange().end, 24.0f);
    EXPECT_NEAR (q.bitsParam->getCurrentValue(), 24.0f, 1.0e-3f);
    // Shows that the limit concerns Bits alone; Rate Reduction keeps its range up to 200.
    EXPECT_FLOAT_EQ (q.rateParam->getMaxRange().end, 200.0f);
}
