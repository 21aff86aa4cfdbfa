#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "dsp/PixelgrindProcessor.h"
#include "modulation/SeqMod.h"
#include "tests/targets/BundleTestHelpers.h"

using namespace bundletest;

// The built VST3 bundle, loaded the way a JUCE-based host does, following the
// host's musical time.
namespace
{
void setPlain (MidiParam& p, float plain)
{
    p.setNormalisedValue (p.plainToHostNormalised (plain), false);
}

// The product's state with a step sequencer, synced to the song position,
// one bar long, high for the first half of the bar and low for the second,
// moving "Spread" between 0 and 100 % (around 50 %). Fully wet, no noise, no
// resolution loss: a pure side signal comes out scaled by the spread.
juce::MemoryBlock sequencedSpreadState()
{
    // The product as the factory makes it, in this process.
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    auto* product = dynamic_cast<PixelgrindProcessor*> (made.get());

    if (product == nullptr)
        return {};

    setPlain (*product->params[PixelgrindProcessor::mixIndex], 100.0f);
    setPlain (*product->noiseParam, -100.0f);
    setPlain (*product->bitsParam, 24.0f);
    setPlain (*product->rateParam, 1.0f);
    setPlain (*product->spreadParam, 50.0f);

    auto mod = product->addMod (AutoMod::sequencerType);
    auto* seq = dynamic_cast<SeqMod*> (mod.get());

    if (seq == nullptr)
        return {};

    seq->syncParam->setNormalisedValue (1.0f, false);
    seq->rangeParam->setNormalisedValue (1.0f, false); // bipolar
    setPlain (*seq->lengthParam, 1.0f);
    setPlain (*seq->shapeParam, (float) SeqMod::linearShape);
    setPlain (*seq->amtParam, 0.0f); // flat steps
    seq->rebuildCurve();

    for (int step = 0; step < 16; ++step)
        seq->setStepAt (((float) step + 0.5f) / 16.0f, step < 8 ? 1.0f : -1.0f);

    seq->addLink (product->spreadParam, 0.25f);

    juce::MemoryBlock state;
    product->getStateInformation (state);
    return state;
}

// A host transport playing in 6/8, moved on block by block.
struct SixEightTransport : public juce::AudioPlayHead
{
    SixEightTransport (double rate, double tempo) : sampleRate (rate), bpm (tempo) { moveTo (0); }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    double samplesPerQuarterNote() const { return sampleRate * 60.0 / bpm; }

    void moveTo (juce::int64 sample)
    {
        const double ppq = (double) sample / samplesPerQuarterNote();
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
        info.setIsPlaying (true);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double) sample / sampleRate);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (3.0 * std::floor (ppq / 3.0));
    }

    const double sampleRate, bpm;
    PositionInfo info;
};
} // namespace

TEST (Vst3Bundle, SyncedOneBarSequenceLastsOneBarOfSixEight)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    const auto productState = sequencedSpreadState();
    ASSERT_GT (productState.getSize(), (size_t) 100);

    juce::String error;
    auto instance = loadBundle (rate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;

    SixEightTransport transport (rate, 240.0);
    instance->setPlayHead (&transport);
    instance->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = 0;

    // A pure side signal: the left output is 0.5 times the spread factor.
    const auto processBlock = [&]
    {
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, blockSize);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.5f, blockSize);
        transport.moveTo (position);
        midi.clear();
        instance->processBlock (buffer, midi);
        position += blockSize;
    };

    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    const auto state = withComponentState (hostState, productState);
    ASSERT_GT (state.getSize(), (size_t) 0);
    instance->setStateInformation (state.getData(), (int) state.getSize());
    settleRestore(); // the sequencer comes with the part applied in the background

    auto* spread = instance->getParameters()[PixelgrindProcessor::spreadIndex];
    ASSERT_EQ (spread->getName (64), "Spread");
    ASSERT_TRUE (pumpUntil ([&]
    {
        processBlock();
        return std::abs (spread->getText (spread->getValue(), 64).getFloatValue() - 50.0f) < 0.5f;
    }, 5000)) << spread->getText (spread->getValue(), 64);

    // Past the restore's fade-in, then five bars of 6/8 (15 quarter notes):
    // at least four bar lines with a block before them.
    for (int i = 0; i < (int) (rate / blockSize); ++i)
        processBlock();

    const double quarter = transport.samplesPerQuarterNote();
    const auto measured = (int) std::ceil (15.0 * quarter / blockSize);
    std::vector<float> left;

    for (int i = 0; i < measured; ++i)
    {
        processBlock();
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    instance->releaseResources();

    // The level rests at one spread or the other for half a cycle each
    // (the resampling filters ring briefly at each step).
    const auto near = [&left] (float level)
    {
        return (double) std::count_if (left.begin(), left.end(), [level] (float x) { return std::abs (x - level) < 0.01f; })
               / (double) left.size();
    };

    EXPECT_NEAR (near (0.5f), 0.5, 0.05);
    EXPECT_NEAR (near (0.0f), 0.5, 0.05);

    // A cycle starts where the level rises from the low spread to the high one.
    std::vector<double> rises;
    bool low = false;

    for (size_t i = 0; i < left.size(); ++i)
    {
        if (left[i] < 0.1f)
        {
            low = true;
        }
        else if (low && left[i] > 0.4f)
        {
            rises.push_back ((double) i / quarter);
            low = false;
        }
    }

    EXPECT_GE (rises.size(), 4u) << "fewer cycles than bars";

    for (size_t i = 1; i < rises.size(); ++i)
        EXPECT_NEAR (rises[i] - rises[i - 1], 3.0, 0.05) << "cycle " << i << " in quarter notes";
}
