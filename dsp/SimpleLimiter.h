#pragma once

#include <JuceHeader.h>

// Sample-by-sample peak limiter over all channels together. The loudest
// channel's peak is held for half the attack time; the gain moves towards
// what brings it down to the threshold along linear ramps (attack when
// falling, release when rising). Attack and release are times, turned into
// samples at the rate given to prepare (44.1 kHz until then). Peaks and
// gains are linear (the threshold is turned into a level once); at unity
// gain with nothing held above the threshold, a block below it passes
// untouched at the cost of finding its peak.
//
// prepare and the setters are for the message thread while no block is being
// processed; process runs on the audio thread and never allocates.
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    SimpleLimiter();

    // The working sample rate (ignored unless positive); also resets.
    void prepare (double sampleRate);
    // Back to unity gain on the attack ramp, nothing held.
    void reset() noexcept;

    void setAttackMs (float milliseconds);
    void setReleaseMs (float milliseconds);
    void setThreshold (float dB) noexcept;

    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float getGain() const noexcept { return gain; }

    bool enabled = true;

private:
    void updateLengths() noexcept;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamp;
    double sampleRate = 44100.0;
    float attackMs = 1.0f;
    float releaseMs = 100.0f;
    float threshold = -6.0f;
    float thresholdLevel = 0.5011872f; // linear

    // In samples at sampleRate.
    int attackLength = 44;
    int releaseLength = 4410;
    int holdLength = 22;

    float gain = 1.0f;
    bool attacking = true;
    // The peak held (linear) and the gain that brings it to the threshold.
    float heldPeak = 0.0f;
    float heldGain = 1.0f;
    int holdCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};
