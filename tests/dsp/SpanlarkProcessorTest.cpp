/*
 * Checks a stereo spreader that works on overlapping transforms and turns the bins of a frequency
 * band by fixed random phases. For a mono input the left channel leaves as the delayed input while
 * the right is decorrelated from it. Most audio tests follow one path: prepare the processor, run
 * noise or a sine through it in blocks, skip the settling time, and compare with the input shifted
 * by the reported latency. Further tests cover allocation, resting at mix 0, the two frequency
 * limits pushing each other apart, the scope queues and non-finite input.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "core/Constants.h"
#include "dsp/SpanlarkProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/core/AudioThreadHelpers.h"
#include "tests/dsp/SpreaderTestHelpers.h"

using namespace spreadertest;

namespace
{
// Samples to skip before comparing: the frame's 50 ms fade-in and the gain
// stages' ramps, plus the latency.
size_t settle (double rate, int latency) { return (size_t) (0.1 * rate) + (size_t) latency; }

// The largest difference between out and in delayed by `delay`, from `from` on.
float maxDelayedError (const std::vector<float>& out, const std::vector<float>& in, int delay, size_t from)
{
    // The start is never below the delay, because the unsigned index i - delay would wrap around.
    float e = 0.0f;

    for (size_t i = juce::jmax (from, (size_t) delay); i < out.size(); ++i)
        e = juce::jmax (e, std::abs (out[i] - in[i - (size_t) delay]));

    return e;
}

// Power spectrum estimate (Hann segments of `size`, half overlapping).
std::vector<double> powerSpectrum (const std::vector<float>& x, size_t from, int size)
{
    // The transform takes its order, so size must be a power of two: 2048 gives order 11.
    juce::dsp::FFT fft (juce::roundToInt (std::log2 (size)));
    std::vector<double> power ((size_t) size / 2, 0.0);
    // JUCE's frequency-only transform works in place and needs room for twice the transform size.
    std::vector<float> data ((size_t) size * 2);

    for (size_t start = from; start + (size_t) size <= x.size(); start += (size_t) size / 2)
    {
        // The transform has overwritten this buffer with the last segment's spectrum, so it is
        // cleared before the next one.
        std::fill (data.begin(), data.end(), 0.0f);

        for (int i = 0; i < size; ++i)
            data[(size_t) i] = x[start + (size_t) i] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size));

        fft.performFrequencyOnlyForwardTransform (data.data(), true);

        // The sum is neither averaged nor scaled by the window. It is meaningful just as a ratio
        // between two signals of the same length analysed from the same start.
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += (double) data[k] * data[k];
    }

    return power;
}
} // namespace

//==============================================================================
TEST (SpanlarkProcessor, ParametersAfterConstruction)
{
    SpanlarkProcessor spreader (1);

    EXPECT_EQ (spreader.getName(), "Spanlark");
    EXPECT_EQ (spreader.pluginTypeId, 54);
    ASSERT_EQ (spreader.params.size(), 4);
    ASSERT_EQ (spreader.getParameters().size(), 4);

    EXPECT_EQ (spreader.params[0], spreader.mixControl);
    EXPECT_EQ (spreader.params[1], spreader.widthParam);
    EXPECT_EQ (spreader.params[2], spreader.minFreqParam);
    EXPECT_EQ (spreader.params[3], spreader.maxFreqParam);

    // "Mix" is the base's, 0..100 %, 100 % by default.
    EXPECT_EQ (spreader.mixControl->getValueObject(), spreader.mixParam.getValueObject());
    EXPECT_FLOAT_EQ (spreader.mixControl->getCurrentValue(), 100.0f);
    // The default is stated in normalised form, so 1.0 here is the same setting as the plain 100
    // above.
    EXPECT_FLOAT_EQ (spreader.mixControl->getDefaultValue(), 1.0f);
    EXPECT_EQ (spreader.mixControl->getUnits(), "%");

    EXPECT_EQ (spreader.widthParam->getName (100), "Width");
    EXPECT_FLOAT_EQ (spreader.widthParam->getCurrentValue(), 0.5f);
    EXPECT_FLOAT_EQ (spreader.widthParam->getDefaultValue(), 0.5f);
    EXPECT_EQ (spreader.widthParam->getMaxRange().start, 0.0f);
    EXPECT_EQ (spreader.widthParam->getMaxRange().end, 1.0f);

    EXPECT_EQ (spreader.minFreqParam->getName (100), "Min Freq");
    EXPECT_EQ (spreader.maxFreqParam->getName (100), "Max Freq");

    for (auto* p : { spreader.minFreqParam, spreader.maxFreqParam })
    {
        EXPECT_EQ (p->getUnits(), "Hz");
        EXPECT_EQ (p->getMaxRange().start, 20.0f);
        EXPECT_EQ (p->getMaxRange().end, 20000.0f);
    }

    // A fresh instance starts with both limits at the ends of the range, while their declared
    // defaults are 200 Hz and 8 kHz. Current value and default are therefore checked separately.
    EXPECT_NEAR (spreader.minFreqParam->getCurrentValue(), 20.0f, 0.05f);
    EXPECT_NEAR (spreader.maxFreqParam->getCurrentValue(), 20000.0f, 0.05f);
    EXPECT_NEAR (spreader.minFreqParam->getDefaultValue(), spreader.minFreqParam->plainToHostNormalised (200.0f), 1.0e-4f);
    EXPECT_NEAR (spreader.maxFreqParam->getDefaultValue(), spreader.maxFreqParam->plainToHostNormalised (8000.0f), 1.0e-4f);

    // Fixed random phases in [-pi, pi), the same for the same seed.
    SpanlarkProcessor same (1), other (2);
    // The constructor argument is the seed. Several tests below compare two instances and rely on
    // equal seeds giving equal phases.
    ASSERT_EQ (spreader.getPhaseOffsets().size(), SpanlarkProcessor::numPhaseOffsets);
    EXPECT_EQ (spreader.getPhaseOffsets(), same.getPhaseOffsets());
    EXPECT_NE (spreader.getPhaseOffsets(), other.getPhaseOffsets());

    for (float o : spreader.getPhaseOffsets())
    {
        EXPECT_GE (o, -juce::MathConstants<float>::pi);
        EXPECT_LT (o, juce::MathConstants<float>::pi);
    }
}

TEST (SpanlarkProcessor, TransformSizeFollowsTheRateNotTheBlockSize)
{
    // The size doubles with the rate and so keeps the window near 10 ms: 512 / 48000 and 2048 /
    // 192000 are both 10.7 ms. At 22050 Hz the size stays at 512.
    const std::vector<std::pair<double, int>> cases { { 22050.0, 512 }, { 44100.0, 512 }, { 48000.0, 512 }, { 88200.0, 1024 },
                                                      { 96000.0, 1024 }, { 176400.0, 2048 }, { 192000.0, 2048 }, { 384000.0, 4096 } };

    for (const auto& [rate, expected] : cases)
    {
        EXPECT_EQ (SpanlarkProcessor::getFFTSizeForRate (rate), expected) << rate;

        for (int blockSize : { 1, 64, 512, 4096, 16384 })
        {
            SpanlarkProcessor spreader (1);
            spreader.loadDefaultAtStart = false;
            spreader.prepareToPlay (rate, blockSize);

            EXPECT_EQ (spreader.getFFTSize(), expected) << rate << " " << blockSize;
            // A hop of a quarter means that four transforms overlap at any sample. The latency is
            // one whole transform, whatever block size the host uses.
            EXPECT_EQ (spreader.getHopSize(), expected / 4);
            EXPECT_EQ (spreader.getLatencyWorkSamples(), expected);
            EXPECT_EQ (spreader.getLatencySamples(), expected); // embedded: no oversampling
            EXPECT_EQ (spreader.analyser.getAudioFFTSize(), expected);
            EXPECT_EQ (spreader.analyser.getNumHeldSizes(), 1);
        }
    }

    // A zero or NaN rate must still give a usable size, and an absurdly high one is capped at the
    // maximum.
    EXPECT_EQ (SpanlarkProcessor::getFFTSizeForRate (0.0), 512);
    EXPECT_EQ (SpanlarkProcessor::getFFTSizeForRate (std::nan ("")), 512);
    EXPECT_EQ (SpanlarkProcessor::getFFTSizeForRate (1.0e9), SpanlarkProcessor::maxFFTSize);
}

TEST (SpanlarkProcessor, TopLevelReportsItsLatencyInHostSamples)
{
    SpanlarkProcessor spreader (1);
    spreader.loadDefaultAtStart = false;
    spreader.setAsMasterProcessor (true);
    spreader.prepareToPlay (48000.0, 512); // works at 96 kHz

    // At top level the processor works at twice the host rate. 1024 samples at 96 kHz last as long
    // as 512 samples at 48 kHz, and the host is told the latter.
    EXPECT_EQ (spreader.getOversamplingFactor(), 2);
    EXPECT_EQ (spreader.getLatencyWorkSamples(), 1024);
    EXPECT_EQ (spreader.getLatencySamples(), 512);
}

//==============================================================================
TEST (SpanlarkProcessor, MixZeroPassesTheBlockDelayedByTheLatency)
{
    // The sizes cover single samples, blocks that do not divide into the hop of 128 (441 and 480),
    // a block equal to the transform, and one much longer than it.
    for (int blockSize : { 1, 441, 480, 512, 4096 })
    {
        SpanlarkProcessor spreader (3);
        // Width is at its maximum although the mix is 0, so any wet signal leaking into the output
        // would show up as an error.
        prepareEmbedded (spreader, 44100.0, blockSize, 0.0f, 1.0f);

        const auto in = makeNoise (30000, 4, 0.3f, true);
        const auto out = run (spreader, in, blockSize);
        const int latency = spreader.getLatencySamples();
        const size_t from = settle (44100.0, latency);

        EXPECT_LT (maxDelayedError (out.left, in.left, latency, from), 1.0e-6f) << blockSize;
        EXPECT_LT (maxDelayedError (out.right, in.right, latency, from), 1.0e-6f) << blockSize;
    }
}

TEST (SpanlarkProcessor, DryAndWetAreAlignedInTheMix)
{
    // Width 0 turns nothing: the wet signal is the mono input again, and a
    // half-and-half mix must not comb-filter it.
    for (int blockSize : { 441, 512 })
    {
        SpanlarkProcessor spreader (3);
        prepareEmbedded (spreader, 48000.0, blockSize, 0.5f, 0.0f);

        const auto in = makeNoise (30000, 5, 0.3f);
        const auto out = run (spreader, in, blockSize);
        const int latency = spreader.getLatencySamples();
        const size_t from = settle (48000.0, latency);

        // The bound is ten times looser than at mix 0, because half of this signal has gone
        // through the transforms and carries their rounding.
        EXPECT_LT (maxDelayedError (out.left, in.left, latency, from), 1.0e-5f) << blockSize;
        EXPECT_LT (maxDelayedError (out.right, in.right, latency, from), 1.0e-5f) << blockSize;
    }
}

TEST (SpanlarkProcessor, WidthZeroResynthesisesTheMonoSum)
{
    SpanlarkProcessor spreader (3);
    prepareEmbedded (spreader, 44100.0, 480, 1.0f, 0.0f);

    const auto in = makeNoise (30000, 6, 0.3f, true);
    const auto out = run (spreader, in, 480);

    std::vector<float> mono (in.size());

    // The mono signal is the average of the channels, so equal left and right come back at their
    // own level.
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (in.left[i] + in.right[i]);

    const size_t from = settle (44100.0, spreader.getLatencySamples());
    EXPECT_LT (maxDelayedError (out.left, mono, spreader.getLatencySamples(), from), 1.0e-5f);
    EXPECT_LT (maxDelayedError (out.right, mono, spreader.getLatencySamples(), from), 1.0e-5f);
}

TEST (SpanlarkProcessor, FullSpreadDecorrelatesMonoAndKeepsItsLevel)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (juce::int64 seed : { 1, 2, 3 })
        {
            SpanlarkProcessor spreader (seed);
            prepareEmbedded (spreader, rate, 512, 1.0f, 1.0f); // the product's 200 %

            // Three seconds of noise keep the correlation and level estimates steady enough for
            // the narrow bounds below.
            const auto in = makeNoise ((size_t) (3.0 * rate), 10 + seed, 0.3f);
            const auto out = run (spreader, in, 512);
            const int latency = spreader.getLatencySamples();
            const size_t from = settle (rate, latency);
            const auto dry = delayed (in.left, latency);

            // Correlation is judged within 200 Hz to 8 kHz, so content outside that span neither
            // helps nor spoils the result.
            const auto bandL = bandPass (out.left, rate, 200.0, 8000.0);
            const auto bandR = bandPass (out.right, rate, 200.0, 8000.0);
            const double c = correlation (bandL, bandR, from, out.size());
            SCOPED_TRACE (juce::String (rate) + " Hz, seed " + juce::String (seed));

            EXPECT_LT (std::abs (c), 0.15);
            // The left channel is the delayed input and gets a tight bound. Turning the phases of
            // overlapping frames shifts the level of the right one a little, hence a full dB
            // there.
            EXPECT_NEAR (toDb (rms (out.left, from, out.size()) / rms (dry, from, out.size())), 0.0, 0.1);
            EXPECT_NEAR (toDb (rms (out.right, from, out.size()) / rms (dry, from, out.size())), 0.0, 1.0);
            EXPECT_LT (maxDelayedError (out.left, in.left, latency, from), 1.0e-5f);
        }
    }
}

TEST (SpanlarkProcessor, MonoLevelStaysTheSameAcrossTheSpreadRange)
{
    // As the product drives it: Mix = Width = spread - 1. No comb filter and
    // no level step anywhere between 100 % and 200 %.
    const double rate = 44100.0;
    const auto in = makeNoise ((size_t) (6.0 * rate), 21, 0.3f);

    for (float spread : { 1.05f, 1.25f, 1.5f, 1.75f, 2.0f })
    {
        SpanlarkProcessor spreader (4);
        // A spread of 1.25 sets both mix and width to 0.25; 2.0 sets both to 1.
        prepareEmbedded (spreader, rate, 441, spread - 1.0f, spread - 1.0f);

        const auto out = run (spreader, in, 441);
        const int latency = spreader.getLatencySamples();
        const size_t from = settle (rate, latency);
        const auto dry = delayed (in.left, latency);
        SCOPED_TRACE ("spread " + juce::String (spread));

        EXPECT_LT (maxDelayedError (out.left, in.left, latency, from), 1.0e-5f);
        EXPECT_NEAR (toDb (rms (out.right, from, out.size()) / rms (dry, from, out.size())), 0.0, 0.5);

        // While the mix keeps much of the dry signal, a misaligned dry path
        // would comb-filter (notches every 1 / latency): the level of the
        // right channel against the input in third-octave bands from 200 Hz
        // to 8 kHz, and at a resolution of 21.5 Hz smoothed over 100 Hz.
        // (Further up the range the turned bins themselves colour narrow
        // bands at random, the spreader's own fine structure.)
        if (spread > 1.5f)
            continue;

        // 44100 / 2048 gives the 21.5 Hz resolution mentioned above.
        const int size = 2048;
        const auto pOut = powerSpectrum (out.right, from, size);
        const auto pIn = powerSpectrum (dry, from, size);
        const auto bandLevel = [&] (double low, double high)
        {
            double a = 0.0, b = 0.0;

            // Only bins lying wholly within the limits count. For 200 to 252 Hz the limits fall at
            // 9.29 and 11.70, so bins 10 and 11 are summed.
            for (int k = (int) std::ceil (low / rate * size); k <= (int) std::floor (high / rate * size); ++k)
            {
                a += pOut[(size_t) k];
                b += pIn[(size_t) k];
            }

            return 10.0 * std::log10 (a / b);
        };

        // Sixteen bands, the last one starting at 6400 Hz.
        for (double low = 200.0; low < 8000.0; low *= std::pow (2.0, 1.0 / 3.0))
            EXPECT_NEAR (bandLevel (low, low * std::pow (2.0, 1.0 / 3.0)), 0.0, 1.5) << low;

        double worst = 0.0;

        // The 100 Hz window moves on by one bin at a time. Because worst starts at 0, only dips
        // are recorded, which is what a comb filter would leave.
        for (double f = 200.0; f < 8000.0; f += rate / size)
            worst = juce::jmin (worst, bandLevel (f - 50.0, f + 50.0));

        EXPECT_GT (worst, -3.0);
    }
}

//==============================================================================
TEST (SpanlarkProcessor, AnyBlockSizeGivesTheSameFiniteOutputWithoutAllocating)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto in = makeNoise ((size_t) (0.5 * rate), 30, 0.3f, true);

        // The reference has the same seed as the instances under test; other phases would give a
        // different right channel whatever the block size.
        SpanlarkProcessor reference (5);
        prepareEmbedded (reference, rate, 512, 0.5f, 0.5f);
        const auto expected = run (reference, in, 512);

        for (int blockSize : { 1, 441, 480, 4096, 16384 })
        {
            SpanlarkProcessor spreader (5);
            prepareEmbedded (spreader, rate, blockSize, 0.5f, 0.5f);
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (blockSize));

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            int allocations = 0;
            float worst = 0.0f;
            bool finite = true;

            for (size_t done = 0, block = 0; done < in.size(); done += (size_t) blockSize, ++block)
            {
                const int n = (int) juce::jmin ((size_t) blockSize, in.size() - done);
                // The last block may be shorter. The final argument lets the buffer shrink within
                // its existing memory.
                buffer.setSize (2, n, false, false, true);
                buffer.copyFrom (0, 0, in.left.data() + done, n);
                buffer.copyFrom (1, 0, in.right.data() + done, n);

                // The first block runs outside the count, so the allocation check applies from the
                // second block on. Even at 16384 samples the input is long enough for a second
                // one.
                if (block == 0)
                {
                    spreader.processBlock (buffer, midi);
                }
                else
                {
                    const int before = testalloc::allocationCount.load();
                    {
                        // The inner braces end the counting before the counter is read again, so
                        // nothing but processBlock is measured.
                        const testalloc::ScopedAllocationCounter counting;
                        spreader.processBlock (buffer, midi);
                    }
                    allocations += testalloc::allocationCount.load() - before;
                }

                // The frame's fade-in ramps across whole blocks (of at most
                // 8192 samples): compare after it.
                for (int c = 0; c < 2; ++c)
                {
                    const auto& want = c == 0 ? expected.left : expected.right;

                    for (int i = 0; i < n; ++i)
                    {
                        const float s = buffer.getSample (c, i);
                        // Finiteness needs its own flag: jmax keeps the old value when compared
                        // with a NaN, so the worst error would not reveal one.
                        finite = finite && std::isfinite (s);

                        // The first 0.2 s are left out of the comparison, but the finite check
                        // above covers them too.
                        if (done + (size_t) i >= (size_t) (0.2 * rate))
                            worst = juce::jmax (worst, std::abs (s - want[done + (size_t) i]));
                    }
                }
            }

            EXPECT_EQ (allocations, 0);
            EXPECT_TRUE (finite);
            EXPECT_LT (worst, 1.0e-5f);
        }
    }
}

TEST (SpanlarkProcessor, TopLevelAtAnyBlockSizeStaysFiniteWithoutAllocating)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        for (int blockSize : { 1, 441, 480, 4096, 16384 })
        {
            SpanlarkProcessor spreader (6);
            spreader.loadDefaultAtStart = false;
            spreader.setAsMasterProcessor (true);
            spreader.prepareToPlay (rate, blockSize);
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (blockSize));

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            // At least three blocks even at 16384 samples, and 3000 at block size 1, where 20000
            // would be needed for the same length of audio.
            const int blocks = blockSize == 1 ? 3000 : juce::jmax (3, 20000 / blockSize);

            // On an audio thread of its own, from the first block, while the
            // message thread moves the parameters and saves and restores.
            const auto measured = audiothread::AudioThread().run (blocks + 1, [&] (int b) -> const juce::AudioBuffer<float>&
            {
                // The sample index runs on over the blocks, so the sines are continuous, and each
                // channel has its own frequency. The buffer is refilled every time because
                // processBlock overwrites it.
                for (int i = 0; i < blockSize; ++i)
                {
                    buffer.setSample (0, i, 0.5f * std::sin (0.031f * (float) (b * blockSize + i)));
                    buffer.setSample (1, i, 0.5f * std::sin (0.047f * (float) (b * blockSize + i)));
                }

                spreader.processBlock (buffer, midi);
                return buffer;
            }, [&] (int round) { audiothread::keepHostBusy (spreader, round); });

            EXPECT_EQ (measured.allocations, 0);
            EXPECT_TRUE (measured.finite);
            // With inputs of 0.5, the lower bound catches a processor that went silent and the
            // upper one catches a runaway, while leaving room for the parameter moves.
            EXPECT_GT (measured.peak, 0.05f);
            EXPECT_LT (measured.peak, 2.0f);
        }
    }
}

TEST (SpanlarkProcessor, ComesBackWholeAfterResting)
{
    // Mix 0 at rest runs no transforms; when the mix rises again the wet
    // signal must be the one of a spreader that never rested.
    const double rate = 48000.0;
    const auto in = makeNoise (48000, 40, 0.3f, true);
    const size_t switchAt = 24000 + 64 * 3; // a block start, mid-hop

    SpanlarkProcessor always (7), resting (7);
    // Equal seeds give both instances the same phases; they differ in their starting mix alone.
    prepareEmbedded (always, rate, 64, 1.0f, 1.0f);
    prepareEmbedded (resting, rate, 64, 0.0f, 1.0f);

    const auto expected = run (always, in, 64);

    Stereo first, second;
    first.left.assign (in.left.begin(), in.left.begin() + (long) switchAt);
    first.right.assign (in.right.begin(), in.right.begin() + (long) switchAt);
    second.left.assign (in.left.begin() + (long) switchAt, in.left.end());
    second.right.assign (in.right.begin() + (long) switchAt, in.right.end());

    // The input is cut in two, but the processor keeps its state between the runs, so the second
    // part continues the first without a gap.
    run (resting, first, 64);
    setPlain (*resting.mixControl, 100.0f);
    const auto out = run (resting, second, 64);

    // Past the frame's 5 ms mix ramp (240 samples, applied block by block).
    const size_t ramp = 256;
    float worst = 0.0f;

    for (size_t i = ramp; i < out.size(); ++i)
    {
        // out begins at the switch, whereas expected covers the whole input, hence the offset.
        worst = juce::jmax (worst, std::abs (out.left[i] - expected.left[switchAt + i]));
        worst = juce::jmax (worst, std::abs (out.right[i] - expected.right[switchAt + i]));
    }

    EXPECT_LT (worst, 1.0e-4f);
}

TEST (SpanlarkProcessor, SweepingThroughRestIsSmooth)
{
    // As the product would drive it every block: Mix = Width = spread - 1
    // (0 up to 100 %), the spread sweeping from 90 % to 160 % and back. A
    // sine leaves as a sine: no step anywhere, above all where the spreader
    // goes to rest and comes back.
    const double rate = 48000.0;
    const int blockSize = 256;
    const auto in = makeSine (96000, 220.0, rate, 0.5f);

    SpanlarkProcessor spreader (13);
    prepareEmbedded (spreader, rate, blockSize, 0.0f, 0.0f);

    Stereo out;
    int restingBlocks = 0;

    for (size_t done = 0; done < in.size(); done += (size_t) blockSize)
    {
        const double phase = (double) done / (double) in.size();
        // The spread starts at 0.9, reaches 1.6 halfway and returns. The amount is 0 while the
        // sine is below 1/7, which is at both ends of the run.
        const float spread = 0.9f + 0.7f * (float) std::sin (juce::MathConstants<double>::pi * phase);
        const float amount = juce::jmax (0.0f, spread - 1.0f);
        restingBlocks += amount == 0.0f ? 1 : 0;

        // The mix takes percent and the width takes 0 to 1, so the same amount is written in two
        // scales.
        setPlain (*spreader.mixControl, 100.0f * amount);
        setPlain (*spreader.widthParam, amount);

        Stereo part;
        part.left.assign (in.left.begin() + (long) done, in.left.begin() + (long) done + blockSize);
        part.right = part.left;
        const auto r = run (spreader, part, blockSize);
        out.left.insert (out.left.end(), r.left.begin(), r.left.end());
        out.right.insert (out.right.end(), r.right.begin(), r.right.end());
    }

    // About 35 of the 375 blocks have amount 0. Without this check a changed sweep could skip the
    // resting state and the test would no longer prove anything about it.
    ASSERT_GT (restingBlocks, 20);

    // The largest step of the input sine is 0.5 x 2 pi 220 / 48000 = 0.0144.
    const size_t from = settle (rate, spreader.getLatencySamples());
    float largestStep = 0.0f;

    // Starting at the settling time also keeps i - 1 a valid index.
    for (size_t i = from; i < out.size(); ++i)
        for (const auto* channel : { &out.left, &out.right })
            largestStep = juce::jmax (largestStep, std::abs ((*channel)[i] - (*channel)[i - 1]));

    // The bound lies above the sine's own 0.0144 to allow for the turned phase and the moving mix,
    // yet far below an audible jump of the 0.5 amplitude.
    EXPECT_LT (largestStep, 0.025f);
    EXPECT_LT (maxDelayedError (out.left, in.left, spreader.getLatencySamples(), from), 1.0e-4f);
}

TEST (SpanlarkProcessor, DisabledKeepsTheLatencyAndPassesTheDrySignal)
{
    for (bool mixing : { true, false })
    {
        SpanlarkProcessor spreader (8);
        spreader.loadDefaultAtStart = false;
        spreader.mixWhenEmbedded = mixing;
        // The processor is switched off before it is prepared, so the latency must be reported and
        // applied even if it has not been enabled before. Otherwise toggling it would shift the
        // audio in time.
        spreader.enabledParam.setNormalisedValue (0.0f, false);
        spreader.prepareToPlay (44100.0, 441);

        const auto in = makeNoise (20000, 41, 0.3f, true);
        const auto out = run (spreader, in, 441);
        const int latency = spreader.getLatencySamples();
        const size_t from = settle (44100.0, latency);

        EXPECT_LT (maxDelayedError (out.left, in.left, latency, from), 1.0e-6f) << mixing;
        EXPECT_LT (maxDelayedError (out.right, in.right, latency, from), 1.0e-6f) << mixing;
    }
}

TEST (SpanlarkProcessor, BandLimitsAreInclusive)
{
    // 48 kHz, N = 512: bins every 93.75 Hz; bin 32 is 3000 Hz.
    const double rate = 48000.0;
    SpanlarkProcessor spreader (9);
    prepareEmbedded (spreader, rate, 512, 1.0f, 1.0f);
    // Both limits on 3000 Hz leave a band of a single bin, which is turned only if both ends count
    // as inside.
    setPlain (*spreader.minFreqParam, 3000.0f);
    setPlain (*spreader.maxFreqParam, 3000.0f);
    // Exact equality matters: a lower limit rounded slightly above 3000 Hz would shut bin 32 out
    // and test something else.
    ASSERT_EQ (spreader.minFreqParam->getCurrentValue(), 3000.0f);
    ASSERT_EQ (spreader.maxFreqParam->getCurrentValue(), 3000.0f);
    // The phase of bin 32 depends on the seed. A tiny one would leave the channels alike even when
    // turned; at 0.3 rad the correlation of a pure tone falls to about 0.955, well under the 0.99
    // below.
    ASSERT_GT (std::abs (spreader.getPhaseOffsets()[32]), 0.3f);

    const auto inBand = makeSine (24000, 3000.0, rate);
    auto out = run (spreader, inBand, 512);
    const size_t from = settle (rate, spreader.getLatencySamples());
    EXPECT_LT (correlation (out.left, out.right, from, out.size()), 0.99);

    // Two bins lower is 2812.5 Hz, bin 30. Nothing is turned there, so both channels must match
    // without any delay between them.
    const auto outside = makeSine (24000, 3000.0 - 2 * 93.75, rate);
    out = run (spreader, outside, 512);
    EXPECT_LT (maxDelayedError (out.right, out.left, 0, from), 1.0e-4f);
}

namespace
{
// Runs the message loop until the condition holds (at most 2 s); the limits
// are kept apart on the message thread.
bool messageLoopUntil (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 2000;

    // The condition is tested before any message is dispatched, so an already true one returns at
    // once. The callers ignore the result and state the expected value again afterwards, which is
    // where a timeout shows up.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}
} // namespace

TEST (SpanlarkProcessor, FrequencyLimitsStayApart)
{
    SpanlarkProcessor spreader (1);
    auto& minFreq = *spreader.minFreqParam;
    auto& maxFreq = *spreader.maxFreqParam;

    minFreq.setNormalisedValue (0.3f, true);
    // Far enough apart: nothing is to move, whatever the message thread does.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    EXPECT_FLOAT_EQ (maxFreq.getValue(), 1.0f);

    minFreq.setNormalisedValue (0.5f, true);
    maxFreq.setNormalisedValue (0.7f, true);
    // The limits keep 0.1 of normalised distance. A minimum of 0.95 asks for a maximum of 1.05,
    // which stops at 1.
    minFreq.setNormalisedValue (0.95f, true);
    messageLoopUntil ([&] { return maxFreq.getValue() == 1.0f; });
    EXPECT_FLOAT_EQ (maxFreq.getValue(), 1.0f);

    minFreq.setNormalisedValue (0.2f, true);
    // 0.25 is only 0.05 above the minimum. The limit that was not moved gives way, so the minimum
    // goes down to 0.15.
    maxFreq.setNormalisedValue (0.25f, true);
    messageLoopUntil ([&] { return std::abs (minFreq.getValue() - 0.15f) < 1.0e-3f; });
    EXPECT_NEAR (minFreq.getValue(), 0.15f, 1.0e-3f);

    // The minimum would have to go to -0.05 and stops at 0, so at the end of the range the
    // distance may be smaller than 0.1.
    maxFreq.setNormalisedValue (0.05f, true);
    messageLoopUntil ([&] { return minFreq.getValue() == 0.0f; });
    EXPECT_FLOAT_EQ (minFreq.getValue(), 0.0f);
}

TEST (SpanlarkProcessor, LimitsMovedOnTwoThreadsAtOnceNeitherBlockNorCross)
{
    // A host moving one limit from its audio thread while the editor moves
    // the other: neither callback may wait for the other parameter.
    SpanlarkProcessor spreader (2);
    auto& minFreq = *spreader.minFreqParam;
    auto& maxFreq = *spreader.maxFreqParam;
    constexpr int moves = 2000;

    // This thread writes one limit while the calling thread writes the other. The final values are
    // 0.8 and 0.3, which cross, so there is something to put right afterwards.
    std::thread audio ([&]
    {
        for (int i = 0; i < moves; ++i)
            minFreq.setNormalisedValue (i % 2 == 0 ? 0.9f : 0.8f, true);
    });

    for (int i = 0; i < moves; ++i)
        maxFreq.setNormalisedValue (i % 2 == 0 ? 0.2f : 0.3f, true);

    // No messages are dispatched until the join returns, so a callback that waited for the message
    // loop would hang here.
    audio.join();

    // The last move wins: the message thread moves the other limit away.
    messageLoopUntil ([&] { return maxFreq.getValue() >= minFreq.getValue() + 0.1f - 1.0e-4f; });
    // Which limit was moved last depends on the threads, so the distance is checked and not the
    // values. The 1e-4 covers float rounding.
    EXPECT_GE (maxFreq.getValue(), minFreq.getValue() + 0.1f - 1.0e-4f);
}

TEST (SpanlarkProcessor, CrossedLimitsSpreadTheBandBetweenThem)
{
    // Limits set by the host without callbacks (as a restore or automation
    // may leave them for a moment) and crossed: the band lies between them.
    const double rate = 48000.0;
    SpanlarkProcessor spreader (9);
    prepareEmbedded (spreader, rate, 512, 1.0f, 1.0f);
    setPlain (*spreader.minFreqParam, 4000.0f);
    setPlain (*spreader.maxFreqParam, 2000.0f);
    // Makes sure the crossing is still there when the audio runs; limits that had already been
    // pushed apart would make the test meaningless.
    ASSERT_GT (spreader.minFreqParam->getCurrentValue(), spreader.maxFreqParam->getCurrentValue());

    const auto inBand = makeSine (24000, 3000.0, rate);
    auto out = run (spreader, inBand, 512);
    const size_t from = settle (rate, spreader.getLatencySamples());
    EXPECT_LT (correlation (out.left, out.right, from, out.size()), 0.99);

    const auto outside = makeSine (24000, 6000.0, rate);
    // The same instance runs on with the new tone; skipping the settling time again also lets the
    // tail of the first tone leave.
    out = run (spreader, outside, 512);
    EXPECT_LT (maxDelayedError (out.right, out.left, 0, from), 1.0e-4f);
}

TEST (SpanlarkProcessor, ScopesGetOneSamplePerStepAsMixed)
{
    // Every tenth sample by default; an owner running the spreader at half
    // its working rate asks for every fifth.
    for (const int step : { 10, 5 })
    {
        SCOPED_TRACE (step);
        SpanlarkProcessor spreader (10);

        // For step 10 the setter is not called, so that case proves the default.
        if (step != 10)
            spreader.setScopeStep (step);

        prepareEmbedded (spreader, 44100.0, 441, 1.0f, 1.0f);

        const auto in = makeNoise (8820, 42, 0.3f, true);
        std::vector<float> scopeL, scopeR;
        const auto out = [&]
        {
            Stereo o;

            // A block of 441 is a multiple of neither 10 nor 5, so the position within the step
            // has to carry over from block to block; restarting it would change the count below.
            for (size_t done = 0; done < in.size(); done += 441)
            {
                Stereo part;
                part.left.assign (in.left.begin() + (long) done, in.left.begin() + (long) (done + 441));
                part.right.assign (in.right.begin() + (long) done, in.right.begin() + (long) (done + 441));
                const auto r = run (spreader, part, 441);
                o.left.insert (o.left.end(), r.left.begin(), r.left.end());
                o.right.insert (o.right.end(), r.right.begin(), r.right.end());

                std::vector<float> l (1000), rr (1000);
                // The queues are emptied after every block. At most 89 values arrive per block, so
                // 1000 places are plenty, and both sides must deliver the same number.
                const int got = spreader.scopeQueueL->pop (l.data(), 1000);
                EXPECT_EQ (spreader.scopeQueueR->pop (rr.data(), 1000), got);
                scopeL.insert (scopeL.end(), l.begin(), l.begin() + got);
                scopeR.insert (scopeR.end(), rr.begin(), rr.begin() + got);
            }

            return o;
        }();

        // 8820 samples give 882 scope values at step 10 and 1764 at step 5.
        ASSERT_EQ (scopeL.size(), in.size() / (size_t) step);

        // Past the fade-in, the scope shows the output.
        for (size_t i = 5000 / (size_t) step; i < scopeL.size(); ++i)
        {
            // Scope value i is output sample step x i, so the very first sample of the run is the
            // first one taken.
            ASSERT_NEAR (scopeL[i], out.left[(size_t) step * i], 1.0e-6f) << i;
            ASSERT_NEAR (scopeR[i], out.right[(size_t) step * i], 1.0e-6f) << i;
        }
    }
}

TEST (SpanlarkProcessor, ASingleChannelCarriesTheDelayedMonoSignal)
{
    SpanlarkProcessor spreader (11);
    spreader.loadDefaultAtStart = false;
    spreader.prepareToPlay (44100.0, 512);

    const auto in = makeNoise (20000, 43, 0.3f);
    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;

    // Only whole blocks are run: 39 of them, with the last 32 samples of the noise left over.
    for (size_t done = 0; done + 512 <= in.size(); done += 512)
    {
        buffer.copyFrom (0, 0, in.left.data() + done, 512);
        // Calling processEffect directly bypasses the frame's fade-in, which is why the comparison
        // below can begin at the latency with no settling time.
        spreader.processEffect (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }

    EXPECT_LT (maxDelayedError (out, in.left, spreader.getLatencySamples(), 0), 1.0e-5f);
}

TEST (SpanlarkProcessor, NonFiniteInputLeavesNoTrace)
{
    SpanlarkProcessor spreader (12);
    spreader.loadDefaultAtStart = false;
    spreader.prepareToPlay (44100.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int b = 0; b < 40; ++b)
    {
        // A NaN goes in early in block 3 and an infinity in block 4, on both channels, within an
        // otherwise constant signal.
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (b == 3 && i == 7) ? std::numeric_limits<float>::quiet_NaN()
                                                            : (b == 4 && i == 9 ? std::numeric_limits<float>::infinity() : 0.1f));

        spreader.processEffect (buffer, midi);

        // Every block is checked, including the 35 after the infinity: a bad value caught in a
        // transform or in the overlapping output would surface in later blocks too.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << b << " " << i;
    }
}
