/*
 * Renders about half a second through the whole processor and compares the samples, once with a
 * stored file and once with a second rendering in the same process. renderReference builds
 * everything anew on each call, so two calls may differ only through state shared across the
 * process. runAnotherInstance works on that shared state between the two renderings. The stored
 * comparison allows a tiny error; the one within the process allows none.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "dsp/PixelgrindProcessor.h"
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGenerator.h"
#include "modulation/WavetableManager.h"

// The product's output for a fixed input through a fixed state, against a
// rendering stored with the tests: a change in the code's arithmetic shows
// here first. Set PIXELGRIND_WRITE_REFERENCE to a file name to write a new
// reference (only when the sound is meant to change).
namespace
{
// The fixed seed makes the processor's random draws repeatable, and with no default loaded at the
// start the rendering depends only on the values set by the test.
struct SeededProduct : public PixelgrindProcessor
{
    SeededProduct() : PixelgrindProcessor (1234)
    {
        loadDefaultAtStart = false;
        setAsMasterProcessor (true);
    }

    // Background loading has to end while this derived object is still whole.
    ~SeededProduct() override { stopBackgroundLoading(); }
};

// A host that plays at a constant 120 BPM. It does not advance by itself: the render loops move
// ppq on after each block.
struct SteadyHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        return info;
    }

    double ppq = 0.0;
};

// Takes a value in the parameter's own units and converts it, so callers can write 12 bits or -30
// dB.
void setPlain (MidiParam& p, float plain)
{
    p.setNormalisedValue (p.plainToHostNormalised (plain), false);
}

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 47; // about half a second

std::vector<float> renderReference()
{
    SeededProduct p;
    setPlain (*p.params[PixelgrindProcessor::mixIndex], 80.0f);
    setPlain (*p.bitsParam, 12.0f);
    setPlain (*p.rateParam, 3.0f);
    setPlain (*p.noiseParam, -30.0f);
    setPlain (*p.noiseModeParam, 1.0f);
    setPlain (*p.spreadParam, 150.0f);
    setPlain (*p.params[PixelgrindProcessor::filterCutoffIndex], 1500.0f);
    // The parameter after the cutoff is the filter's resonance.
    setPlain (*p.params[PixelgrindProcessor::filterCutoffIndex + 1], 2.0f);

    // A synced sequencer on "Bits", next to the filter's own LFO.
    if (auto seq = p.addMod (AutoMod::sequencerType))
    {
        seq->syncParam->setNormalisedValue (1.0f, false);
        seq->addLink (p.bitsParam, 0.3f);
    }

    SteadyHost host;
    p.setPlayHead (&host);
    p.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const double t = (double) (block * blockSize + i) / rate;
            // The phase (100 + 900 t) t has the slope 100 + 1800 t, so the sweep rises from 100 Hz
            // to about 1000 Hz at half a second.
            const double sweep = std::sin (juce::MathConstants<double>::twoPi * (100.0 + 900.0 * t) * t);
            buffer.setSample (0, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) + 0.3 * sweep));
            // The sweep enters with the opposite sign on the right, which gives the spread stage a
            // side signal. Either channel peaks at 0.7 at most.
            buffer.setSample (1, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t) - 0.3 * sweep));
        }

        midi.clear();
        p.processBlock (buffer, midi);
        // 512 / 48000 s at two beats per second is about 0.0213 beats per block.
        host.ppq += blockSize / rate * 2.0; // 120 BPM

        // Each block is stored as 512 left samples, then 512 right ones. The stored file has the
        // same layout: 47 x 2 x 512 = 48128 floats.
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }

    return out;
}

// Another instance at work in the process: other settings, rate and tempo,
// an LFO of every wave with the process's tables all built, and the message
// loop running its timers.
void runAnotherInstance()
{
    auto tables = WavetableManager::getInstance();

    for (int n = 0; n < WavetableManager::numAlgorithmicShapes; ++n)
        tables->requestAlgorithmicTable (n);

    // Works through the requests on this thread until none is reported left.
    while (tables->processNextRequest()) {}

    const auto allBuilt = [&]
    {
        // A null table means one that is not ready yet.
        for (int n = 0; n < WavetableManager::numAlgorithmicShapes; ++n)
            if (tables->getAlgorithmicTableIfReady (n) == nullptr)
                return false;

        return true;
    };

    SeededProduct other;
    setPlain (*other.bitsParam, 6.0f);
    setPlain (*other.noiseParam, -10.0f);
    setPlain (*other.spreadParam, 40.0f);

    for (int wave = 0; wave < WavetableManager::numAlgorithmicShapes; ++wave)
    {
        if (auto lfo = other.addMod (AutoMod::waveType))
        {
            if (auto* generator = dynamic_cast<WaveGenMod&> (*lfo).getGenerator().get())
                generator->waveType = wave;

            lfo->addLink (other.bitsParam, 0.2f);
        }
    }

    SteadyHost host;
    // Starts in the middle of a beat far from 0, so its song position differs from that of the
    // reference rendering.
    host.ppq = 37.5;
    other.setPlayHead (&host);
    other.prepareToPlay (44100.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + 300;

    // Runs at least 40 blocks, then goes on until the tables are ready and 300 ms have passed. The
    // cap of 4000 makes a table that never gets ready fail the check below instead of hanging the
    // test.
    for (int block = 0; block < 40 || ((! allBuilt() || juce::Time::getMillisecondCounter() < end) && block < 4000); ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) (c + 1) * (float) (block * 256 + i)));

        other.processBlock (buffer, midi);
        host.ppq += 256 / 44100.0 * 2.0;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    ASSERT_TRUE (allBuilt());
}

juce::File referenceFile()
{
    return juce::File (PIXELGRIND_TEST_FIXTURES).getChildFile ("pixelgrind-reference.f32");
}
} // namespace

TEST (PixelgrindProcessor, FixedInputAndStateGiveTheStoredOutput)
{
    const auto out = renderReference();

    if (const char* path = std::getenv ("PIXELGRIND_WRITE_REFERENCE"))
    {
        // Raw floats without a header, so the size of the file is exactly four bytes per sample.
        juce::File (path).replaceWithData (out.data(), out.size() * sizeof (float));
        GTEST_SKIP() << "reference written to " << path;
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (referenceFile().loadFileAsData (stored)) << referenceFile().getFullPathName();
    // Must stop the test on a mismatch, because the loop below indexes the stored data by the
    // length of the new rendering.
    ASSERT_EQ (stored.getSize(), out.size() * sizeof (float));

    const auto* expected = static_cast<const float*> (stored.getData());
    size_t differing = 0;
    float largest = 0.0f, level = 0.0f;

    for (size_t i = 0; i < out.size(); ++i)
    {
        differing += out[i] != expected[i] ? 1u : 0u;
        largest = juce::jmax (largest, std::abs (out[i] - expected[i]));
        // The peak of the reference itself: a silent file would match a silent rendering, so the
        // level is checked as well.
        level = juce::jmax (level, std::abs (expected[i]));
    }

    // Bit-identical where the machine's maths library rounds as the one the
    // reference was made with; a last-bit difference of the library may not
    // move it by more than this.
    EXPECT_GT (level, 0.1f);
    EXPECT_LT (largest, 1.0e-5f) << differing << " of " << out.size() << " samples differ";
    RecordProperty ("differingSamples", (int) differing);

    if (differing > 0)
        std::cout << "note: " << differing << " samples differ from the reference in their last bits\n";
}

TEST (PixelgrindProcessor, TheReferenceRendersTheSameAfterAnotherInstanceRan)
{
    const auto first = renderReference();
    runAnotherInstance();
    const auto second = renderReference();

    ASSERT_EQ (first.size(), second.size());
    size_t differing = 0;

    for (size_t i = 0; i < first.size(); ++i)
        differing += first[i] != second[i] ? 1u : 0u;

    // Both renderings come from the same machine and maths library, so here even a difference in
    // the last bit counts.
    EXPECT_EQ (differing, 0u) << "of " << first.size() << " samples";
}
