#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <optional>

// White Gaussian noise of a given standard deviation ("level"), written over
// a block channel by channel. With a seed the sequence is reproducible:
// reset starts it again from there; without one it starts from a random seed
// chosen at construction.
//
// Each sample is one 32-bit draw of a xoshiro256++ generator (two per
// 64-bit step): the top bit gives the sign, the other 31 a uniform tail
// probability w in (0, 1), and the magnitude is the normal quantile of w
// (P (|x| > q) = w), read from a table over the octaves of w with linear
// interpolation inside each of their 32 parts (within 6e-5 of the exact
// quantile; magnitudes reach 6.1).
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
    std::uint64_t nextBits() noexcept;

    juce::int64 seed;
    const float* table;
    std::uint64_t state[4] {};
    // The second half of the last 64-bit draw, not used yet.
    std::uint32_t spare = 0;
    bool hasSpare = false;
    float level = 1.0f;
};
