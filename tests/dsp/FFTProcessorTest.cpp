/*
 * Drives the spectrum analyser from both ends: audio blocks go in through processEffect or
 * processBlock, and spectra come out through getSpectrum and getRelativeSpectrum, with a queue of
 * samples in between. The size has two views. getFFTSize follows a request at once, while
 * getAudioFFTSize follows when the audio side takes the size, at its next block, in
 * applyPendingSize or in prepareToPlay. The tests hold levels against closed-form values, and then
 * check resizing with two threads running and the absence of allocations on the audio path.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "core/Constants.h"
#include "dsp/FFTProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/dsp/SpreaderTestHelpers.h"

namespace
{
constexpr float logFloor = -10.0f; // log10 (1e-10)

juce::AudioBuffer<float> makeBlock (int n, std::function<float (int)> left, std::function<float (int)> right)
{
    juce::AudioBuffer<float> b (2, n);

    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, left (i));
        b.setSample (1, i, right (i));
    }

    return b;
}

// Runs a sine through the analyser's frame in blocks of 480.
void runSine (FFTProcessor& analyser, double frequency, double rate, int numSamples, float level = 0.5f)
{
    const auto sine = spreadertest::makeSine ((size_t) numSamples, frequency, rate, level);
    spreadertest::run (analyser, sine, 480);
}

// Silence: every point at the floor, apart from leading points whose span
// holds no bin yet (they keep 0).
void expectSilence (const float* points, int count)
{
    int j = 0;

    while (j < count && points[j] == 0.0f)
        ++j;

    // Fewer than a quarter of the points may be such leading zeros, so a spectrum that is zero
    // throughout cannot pass as silence.
    EXPECT_LT (j, count / 4);

    for (; j < count; ++j)
        EXPECT_FLOAT_EQ (points[j], logFloor) << j;
}

int indexOfMax (const float* points, int count)
{
    return (int) (std::max_element (points, points + count) - points);
}

// Maps the fraction j / count to a frequency on the Mel axis. With 300 points, j = 150 gives the
// fraction 0.5, and the last point, 299 / 300, stays just short of the top end.
float pointFrequency (int j, int count)
{
    return convertSpectrumFullRange_Mel (0.0f, 1.0f, (float) j / (float) count);
}
} // namespace

//==============================================================================
TEST (FFTProcessor, IsAnEffectThatLeavesTheAudioAlone)
{
    FFTProcessor analyser;
    EXPECT_EQ (analyser.getName(), "FFT Processor");
    EXPECT_EQ (analyser.pluginTypeId, 12);
    EXPECT_EQ (analyser.getFFTSize(), 2048);
    EXPECT_EQ (analyser.getAudioFFTSize(), 2048);
    ASSERT_EQ (analyser.getParameters().size(), 1);
    EXPECT_EQ (analyser.enabledParam.getCurrentValue(), 1.0f);
    EXPECT_EQ (analyser.createMainComponent(), nullptr);

    analyser.prepareToPlay (48000.0, 480);
    juce::Random random (5);
    auto block = makeBlock (480, [&] (int) { return random.nextFloat() - 0.5f; }, [&] (int) { return random.nextFloat() - 0.5f; });
    // Taken before the block is processed, so that any write to the audio shows as an exact
    // mismatch.
    juce::AudioBuffer<float> copy (block);
    juce::MidiBuffer midi;
    analyser.processEffect (block, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (block.getSample (c, i), copy.getSample (c, i));
}

TEST (FFTProcessor, SizesAreRoundedUpToPowersOfTwo)
{
    // A power of two stays as it is, and 2049 goes up to 4096. Requests outside the range end at
    // its limits: the next power of two above INT_MAX, 2^31, does not even fit an int, so rounding
    // alone cannot handle it.
    const std::vector<std::pair<int, int>> cases { { 4410, 8192 }, { 8192, 8192 }, { 2049, 4096 }, { 2048, 2048 },
                                                   { 512, 512 }, { 0, FFTProcessor::minFFTSize }, { -7, FFTProcessor::minFFTSize },
                                                   { INT_MAX, FFTProcessor::maxFFTSize } };
    FFTProcessor analyser;

    for (const auto& [asked, expected] : cases)
    {
        analyser.setFFTSize (asked, false);
        // No audio block runs in this test, so the pending size is taken by hand. Without this
        // call getAudioFFTSize would still give the earlier size.
        analyser.applyPendingSize();
        EXPECT_EQ (analyser.getFFTSize(), expected) << asked;
        EXPECT_EQ (analyser.getAudioFFTSize(), expected) << asked;
    }

    // Milliseconds at the analysis rate (44.1 kHz before a prepare).
    analyser.setFFTSizeMs (50.0f, true);
    EXPECT_EQ (analyser.getFFTSize(), 4096); // 2205 samples
    EXPECT_TRUE (analyser.getSizeFlag());

    // NaN has no defined conversion to an int, so it must be caught before it becomes a sample
    // count. The size set just before stays.
    analyser.setFFTSizeMs (std::numeric_limits<float>::quiet_NaN(), false);
    EXPECT_EQ (analyser.getFFTSize(), 4096);
}

TEST (FFTProcessor, PrepareAnalysesATenthOfASecond)
{
    // A tenth of the rate is rounded up to a power of two: 48000 / 10 = 4800 samples give 8192,
    // and 192000 / 10 = 19200 give 32768.
    const std::vector<std::pair<double, int>> cases { { 22050.0, 4096 }, { 44100.0, 8192 }, { 48000.0, 8192 },
                                                      { 96000.0, 16384 }, { 192000.0, 32768 } };

    for (const auto& [rate, expected] : cases)
    {
        FFTProcessor analyser;
        analyser.prepareToPlay (rate, 512);
        EXPECT_EQ (analyser.getFFTSize(), expected) << rate;
        EXPECT_EQ (analyser.getAudioFFTSize(), expected) << rate; // taken at once
        EXPECT_TRUE (analyser.getSizeFlag());
        EXPECT_EQ (analyser.getNumHeldSizes(), 1);
    }
}

TEST (FFTProcessor, ALongBlockPushesOnlyItsNewestSamples)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 10000);
    analyser.setFFTSize (4096, false);

    // Loud first part, silent last 4095 samples: only silence may arrive.
    auto block = makeBlock (10000, [] (int i) { return i < 10000 - 4095 ? 1.0f : 0.0f; },
                                   [] (int i) { return i < 10000 - 4095 ? 1.0f : 0.0f; });
    juce::MidiBuffer midi;
    analyser.processEffect (block, midi);

    // Of the 10000 samples offered, N - 1 = 4095 are queued. The loud part of the block ends at
    // index 5904, so any older sample in the queue would be a 1 instead of a 0.
    EXPECT_EQ (analyser.getNumQueuedSamples(), 4095);

    expectSilence (analyser.getSpectrum (64, true), 64);

    // Asking for the spectrum has taken all 4095 samples out of the queue.
    EXPECT_EQ (analyser.getNumQueuedSamples(), 0);
}

TEST (FFTProcessor, OppositeChannelsAnalyseAsSilence)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (48000.0, 4096);
    analyser.setFFTSize (2048, false);

    // The channels are exact negatives of each other, so their sum is 0 at each sample. An
    // analysis of one channel alone would show the sine.
    auto block = makeBlock (4096, [] (int i) { return 0.7f * std::sin (0.1f * (float) i); },
                                  [] (int i) { return -0.7f * std::sin (0.1f * (float) i); });
    juce::MidiBuffer midi;
    analyser.processEffect (block, midi);

    expectSilence (analyser.getSpectrum (100, true), 100);

    EXPECT_EQ (analyser.lastProcessTime.load(), 0u); // silence is not a live signal
}

TEST (FFTProcessor, ASineLandsOnItsBin)
{
    FFTProcessor analyser; // N = 2048
    const int N = analyser.getAudioFFTSize();

    for (int bin : { 3, 100, 511, 900 })
    {
        // The sine makes a whole number of cycles in N samples, so it falls exactly on its bin.
        // With amplitude 0.5 the magnitude there should be 0.5 x 2048 / 4 = 256, checked below to
        // within 20.48.
        std::vector<float> sine ((size_t) N);

        for (int i = 0; i < N; ++i)
            sine[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * bin * i / N);

        FFTProcessor::ComplexArray out;
        analyser.forwardTransform (sine.data(), out, true);
        ASSERT_EQ (out.size(), N);

        // The search starts from bin 0 and stops below N / 2, because the upper half of a real
        // signal's spectrum mirrors the lower half and would give a second, equal peak.
        int peak = 0;

        for (int k = 1; k < N / 2; ++k)
            if (std::abs (out[k]) > std::abs (out[peak]))
                peak = k;

        EXPECT_EQ (peak, bin);
        // A Hann-windowed sine of amplitude a: a N / 4 at its bin.
        EXPECT_NEAR (std::abs (out[bin]), 0.5f * (float) N / 4.0f, 0.01f * (float) N);
    }
}

TEST (FFTProcessor, ASineLandsOnItsDisplayPoint)
{
    constexpr int P = 300;

    for (double frequency : { 100.0, 1000.0, 5000.0, 15000.0 })
    {
        FFTProcessor analyser;
        analyser.prepareToPlay (48000.0, 480); // N = 8192
        // 9600 samples are 20 blocks of 480 and more than the 8192 of one window, so no silence
        // from before the sine is left in the analysis.
        runSine (analyser, frequency, 48000.0, 9600);

        const float* points = analyser.getSpectrum (P, true);
        const int j = indexOfMax (points, P);

        // The peak sits on the point whose span holds the frequency.
        EXPECT_GE (frequency, pointFrequency (juce::jmax (0, j - 1), P)) << frequency;
        EXPECT_LE (frequency, pointFrequency (juce::jmin (P - 1, j + 1), P)) << frequency;
        // A sine exactly on a bin would reach 0.5 x 8192 / 4 = 1024, or 3.01 as a log10. These
        // frequencies need not fall on one: bins are 48000 / 8192 = 5.86 Hz apart, which puts 1000
        // Hz at bin 170.67. The half decade of slack covers the loss, so the point has to exceed
        // 2.51.
        EXPECT_GT (points[j], std::log10 (0.5f * 8192.0f / 4.0f) - 0.5f) << frequency;
        EXPECT_GT (analyser.lastProcessTime.load(), 0u);
    }
}

TEST (FFTProcessor, InverseUndoesForward)
{
    FFTProcessor analyser;
    analyser.setFFTSize (1024, false);
    analyser.applyPendingSize();

    juce::Random random (3);
    std::vector<float> a (1024), b (1024), backA (1024), backB (1024), pairA (1024), pairB (1024);

    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = random.nextFloat() - 0.5f;
        b[i] = random.nextFloat() - 0.5f;
    }

    // The last argument is false here, unlike in the Hann-windowed transform above. A window would
    // scale the samples, and the inverse could not bring them back to within 1e-5.
    FFTProcessor::ComplexArray sa, sb;
    analyser.forwardTransform (a.data(), sa, false);
    analyser.forwardTransform (b.data(), sb, false);
    analyser.inverseTransform (backA.data(), sa);
    analyser.inverseTransform (backB.data(), sb);
    // One call turns two spectra back into two signals. As a and b are independent noise, swapped
    // outputs or a leak from one into the other would show in the comparison.
    analyser.inverseTransformPair (pairA.data(), pairB.data(), sa, sb);

    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_NEAR (backA[i], a[i], 1.0e-5f);
        ASSERT_NEAR (backB[i], b[i], 1.0e-5f);
        ASSERT_NEAR (pairA[i], a[i], 1.0e-5f);
        ASSERT_NEAR (pairB[i], b[i], 1.0e-5f);
    }
}

TEST (FFTProcessor, OnePointHasNoBinAndIsZero)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    runSine (analyser, 1000.0, 44100.0, 9600);
    analyser.getSpectrum (100, true); // bins now hold a spectrum

    for (bool logScale : { true, false })
    {
        // A value no result should have, so that the zero expected below must have been written by
        // the call.
        float point = 123.0f;
        analyser.binsToPoints (&point, 1, 44100.0f, nullptr, logScale);
        EXPECT_EQ (point, 0.0f) << logScale;
    }
}

TEST (FFTProcessor, AShortQueueKeepsThePreviousSpectrum)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (48000.0, 480); // N = 8192
    runSine (analyser, 2000.0, 48000.0, 9600);

    // The range is built from two calls, so it is valid only while getSpectrum returns the same
    // buffer. No samples arrive between the calls, so whichever runs second finds nothing new and
    // leaves the points alone.
    const std::vector<float> first (analyser.getSpectrum (50, true), analyser.getSpectrum (50, true) + 50);

    // 1024 = N / 8 samples of another signal: not enough for a new spectrum.
    runSine (analyser, 300.0, 48000.0, 960);
    analyser.setFFTSize (8192, false); // unchanged size: nothing happens
    const float* again = analyser.getSpectrum (50, true);

    for (int j = 0; j < 50; ++j)
        EXPECT_EQ (again[j], first[(size_t) j]) << j;
}

TEST (FFTProcessor, RelativeSpectrumIsTheMainOverTheReference)
{
    constexpr int P = 200;
    const double rate = 48000.0, frequency = 1500.0;

    // Reading a spectrum takes samples out of the queue, so each of the two readings below gets
    // its own analyser, fed with the same sine.
    FFTProcessor analyser, plainAnalyser;
    analyser.prepareToPlay (rate, 480);
    plainAnalyser.prepareToPlay (rate, 480);

    // No reference: 20 x log10 of the main spectrum.
    runSine (analyser, frequency, rate, 9600);
    runSine (plainAnalyser, frequency, rate, 9600);
    const float* plain = analyser.getRelativeSpectrum (P);
    const float* logPoints = plainAnalyser.getSpectrum (P, true);

    for (int k = 0; k < P; ++k)
        EXPECT_FLOAT_EQ (plain[k], 20.0f * logPoints[k]) << k;

    const int j = indexOfMax (plain, P);

    // A reference at half the level: +6 dB at the sine.
    const auto main = spreadertest::makeSine (9600, frequency, rate, 0.5f);
    const auto reference = spreadertest::makeSine (9600, frequency, rate, 0.25f);

    for (size_t done = 0; done < main.size(); done += 480)
    {
        juce::AudioBuffer<float> block (2, 480);
        block.copyFrom (0, 0, main.left.data() + done, 480);
        block.copyFrom (1, 0, main.left.data() + done, 480);
        juce::MidiBuffer midi;
        analyser.processEffect (block, midi);
        // The reference goes in block by block beside the main signal, so that both queues cover
        // the same stretch of time when the spectra are compared.
        analyser.pushReference (reference.left.data() + done, 480);
    }

    const float* relative = analyser.getRelativeSpectrum (P);
    // The levels 0.5 and 0.25 have the ratio 2, which is 20 x log10 (2) = 6.02 dB. The gain of the
    // window and the transform is the same in both spectra and cancels out.
    EXPECT_NEAR (relative[j], 20.0f * std::log10 (2.0f), 0.1f);
}

TEST (FFTProcessor, AResizeEmptiesTheQueueAndTellsTheListeners)
{
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        int changes = 0;
    } listener;

    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    analyser.addChangeListener (&listener);
    // JUCE delivers change messages from the message loop, not from the call that sends them.
    // Running the loop first gets rid of any message still pending, so the count below starts
    // clean.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    listener.changes = 0;

    runSine (analyser, 440.0, 44100.0, 4800);
    EXPECT_GT (analyser.getNumQueuedSamples(), 0);

    analyser.setFFTSize (1024, false);
    // This is already the count of the new, empty queue, although no audio block has run since the
    // request.
    EXPECT_EQ (analyser.getNumQueuedSamples(), 0);
    EXPECT_EQ (analyser.getFFTSize(), 1024);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Messages sent before the loop runs are merged into one, so this shows that the listener was
    // told, not how often the analyser sent.
    EXPECT_EQ (listener.changes, 1);

    // The audio side moves to the new queue at its next block.
    runSine (analyser, 440.0, 44100.0, 480);
    EXPECT_EQ (analyser.getAudioFFTSize(), 1024);
    EXPECT_EQ (analyser.getNumQueuedSamples(), 480);

    analyser.removeChangeListener (&listener);
}

TEST (FFTProcessor, ADisabledAnalyserPushesNothing)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    analyser.enabledParam.setNormalisedValue (0.0f, false);

    // The same 4800 samples leave a filled queue in the resize test above, so the zero expected
    // here comes from the switch alone.
    runSine (analyser, 440.0, 44100.0, 4800);
    EXPECT_EQ (analyser.getNumQueuedSamples(), 0);
    EXPECT_EQ (analyser.lastProcessTime.load(), 0u);
}

TEST (FFTProcessor, ResizingWhileAudioRunsNeverBlocksOrAllocatesTheAudioThread)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> audioAllocations { 0 }, blocks { 0 }, spectra { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        double phase = 0.0;
        bool first = true;

        while (! stop.load())
        {
            for (int i = 0; i < 256; ++i, phase += 0.07)
            {
                block.setSample (0, i, (float) std::sin (phase));
                block.setSample (1, i, (float) std::cos (phase));
            }

            // The first block may still allocate, so it runs uncounted. Each later block must do
            // without.
            if (first)
            {
                analyser.processBlock (block, midi);
                first = false;
                continue;
            }

            // The difference is taken around a single block, so filling the buffers stays out of
            // it. Two other threads run at the same time, so the zero expected at the end relies
            // on the counter leaving out what they allocate.
            const int before = testalloc::allocationCount.load();
            {
                const testalloc::ScopedAllocationCounter counting;
                analyser.processBlock (block, midi);
            }
            audioAllocations += testalloc::allocationCount.load() - before;
            ++blocks;
        }
    });

    std::thread view ([&]
    {
        while (! stop.load())
        {
            if (analyser.getNumQueuedSamples() >= 0)
            {
                const float* points = analyser.getSpectrum (200, true);
                const float* relative = analyser.getRelativeSpectrum (200);

                // The log of 0, or 0 / 0, would show up here as an infinite or NaN point,
                // whichever size the call happened to meet.
                for (int j = 0; j < 200; ++j)
                    if (! std::isfinite (points[j]) || ! std::isfinite (relative[j]))
                        ADD_FAILURE() << "point " << j;

                ++spectra;
            }
        }
    });

    // Small and large sizes alternate to make each change a big one. There are 7 sizes and 2
    // values of the flag, with no common factor, so 60 rounds take each size through both values.
    const int sizes[] = { 512, 65536, 2048, 16, 8192, 131072, 1024 };

    for (int round = 0; round < 60; ++round)
    {
        analyser.setFFTSize (sizes[round % 7], round % 2 == 0);
        // This request follows the one above at once, so the audio thread may never see the first
        // of the two. The times run from 5 to 64 ms, which is 240 to 3072 samples at 48 kHz.
        analyser.setFFTSizeMs ((float) (5 + round), false);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    // The audio thread takes a size only at its next block, so it gets 50 ms to reach this one
    // before it is stopped. Otherwise the check of getAudioFFTSize below could meet an older size.
    analyser.setFFTSize (4096, false);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    stop = true;
    // Both threads use locals of this test by reference, so they must have ended before the counts
    // are read and the locals go away.
    audio.join();
    view.join();

    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (spectra.load(), 10);
    EXPECT_EQ (analyser.getAudioFFTSize(), 4096);

    // Everything the audio side moved past is freed off the audio thread.
    analyser.freeUnusedSizes();
    EXPECT_EQ (analyser.getNumHeldSizes(), 1);
}

TEST (FFTProcessor, NoAllocationAfterTheFirstBlockAtAnyRateAndBlockSize)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int blockSize : { 1, 441, 480, 4096, 16384 })
        {
            FFTProcessor analyser;
            analyser.prepareToPlay (rate, blockSize);

            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            int allocations = 0;
            // The loop below runs one block more than this, because block 0 is the uncounted one.
            // A block of 16384 is longer than the 8192-point size at 44.1 and 48 kHz, so the path
            // for overlong blocks is measured as well.
            const int blocks = blockSize == 1 ? 500 : 4;

            for (int b = 0; b <= blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i)
                    for (int c = 0; c < 2; ++c)
                        block.setSample (c, i, 0.3f * (float) std::sin (0.01 * (b * blockSize + i)));

                if (b == 0)
                {
                    analyser.processBlock (block, midi);
                    continue;
                }

                const int before = testalloc::allocationCount.load();
                {
                    const testalloc::ScopedAllocationCounter counting;
                    analyser.processBlock (block, midi);
                }
                allocations += testalloc::allocationCount.load() - before;
            }

            EXPECT_EQ (allocations, 0) << rate << " Hz, " << blockSize;
            // Nothing reads the queue here, so samples in it prove that the counted blocks did
            // their work and were not skipped.
            EXPECT_GT (analyser.getNumQueuedSamples(), 0) << rate << " Hz, " << blockSize;
        }
    }
}

TEST (FFTProcessor, TheQueuesHaveOneReaderAtATime)
{
    FFTProcessor analyser;
    // Only the addresses serve, as two distinct reader identities. The values are not used.
    int first = 0, second = 0;

    // The steps run in order on one analyser, each starting from the holder the one before it
    // left. The holder is checked after each step, but granted only after a claim, as a release
    // has no result to compare.
    struct Step { const char* what; const void* reader; bool claim; bool granted; const void* holder; };
    const Step steps[] = {
        { "first claims", &first, true, true, &first },
        { "first again", &first, true, true, &first },
        { "second refused", &second, true, false, &first },
        { "second's release does nothing", &second, false, false, &first },
        { "first lets go", &first, false, false, nullptr },
        { "second claims", &second, true, true, &second },
        { "nobody claims nothing", nullptr, true, false, &second },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);

        if (s.claim)
            EXPECT_EQ (analyser.claimReader (s.reader), s.granted);
        else
            analyser.releaseReader (s.reader);

        EXPECT_EQ (analyser.getReader(), s.holder);
    }
}
