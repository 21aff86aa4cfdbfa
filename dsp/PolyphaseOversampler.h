#pragma once

#include <JuceHeader.h>

#include <array>
#include <vector>

// Two-times oversampling through half-band polyphase IIR filters: the
// framework's design at its maximum quality (up: transition 0.05, -90 dB;
// down: transition 0.06, -75 dB) and the framework's arithmetic, so the
// output is the framework oversampler's to the bit. Up to four channels at a
// time run in one loop with the filter states held in registers.
//
// prepare allocates (not for the audio thread); processUp and processDown
// run on the audio thread and never allocate.
class PolyphaseOversampler
{
public:
    PolyphaseOversampler();

    // Channels and the longest block (at the lower rate) to come.
    void prepare (int numChannels, int maximumBlockSize);
    // Clears the filter states and the buffer.
    void reset() noexcept;

    int getNumChannels() const noexcept { return numChannels; }

    // Filters numSamples of each channel up into the buffer (2 numSamples a
    // channel); at most the prepared channels and block size.
    void processUp (const float* const* input, int numSamples) noexcept;
    // The buffer's channels: the up-sampled block, to be worked on in place.
    float* const* getBuffer() noexcept { return channelPointers.data(); }
    // Filters the buffer's 2 numSamples a channel down into output.
    void processDown (float* const* output, int numSamples) noexcept;
    // The same from another block at the higher rate (2 numSamples a
    // channel), through this oversampler's down-sampling filters.
    void processDown (const float* const* input, float* const* output, int numSamples) noexcept;

private:
    std::vector<float> upCoefficients, downCoefficients;
    int numChannels = 0, capacity = 0;
    juce::AudioBuffer<float> buffer, upState, downState;
    std::vector<float> downDelay;
    std::vector<float*> channelPointers;
};
