#pragma once

#include <JuceHeader.h>

#include <optional>

// White Gaussian noise of a given standard deviation ("level"), written over
// a block channel by channel. With a seed the sequence is reproducible:
// reset starts it again from there; without one it starts from a random seed
// chosen at construction.
//
// prepare, reset, setSeed and setLevel belong to whoever owns the generator
// while no block is being processed (setLevel also to the audio thread);
// process runs on the audio thread and never allocates.
class GaussianNoise
{
public:
    explicit GaussianNoise (std::optional<juce::int64> seed = {});

    void prepare (const juce::dsp::ProcessSpec&) noexcept { reset(); }
    // Back to the start of the seed's sequence.
    void reset() noexcept;

    void setSeed (juce::int64 newSeed) noexcept;
    juce::int64 getSeed() const noexcept { return seed; }

    // The standard deviation of the output (0 or less writes silence).
    void setLevel (float newLevel) noexcept { level = newLevel; }
    float getLevel() const noexcept { return level; }

    // Replaces the block's samples with noise, one channel after another.
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void process (float* samples, int numSamples) noexcept;

private:
    juce::int64 seed;
    juce::Random random;
    float level = 1.0f;
};
