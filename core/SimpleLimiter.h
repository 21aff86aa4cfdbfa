#pragma once

#include <JuceHeader.h>

// Sample-by-sample peak limiter over all channels together. The loudest
// channel's level is held for a short time; the gain moves towards what
// brings it down to the threshold along linear ramps (attack when falling,
// release when rising). Attack and release are counts of samples.
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    SimpleLimiter();

    void setAttack (float samples);
    void setRelease (float samples);
    void setThreshold (float dB) noexcept { threshold = dB; }

    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float getGain() const noexcept { return gain; }

    bool enabled = true;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamp;
    float attack = 100.0f;
    float release = 10000.0f;
    float threshold = -6.0f;
    float gain = 1.0f;
    bool attacking = true;
    float heldPeak = 0.0f;
    int holdCounter = 0;
    int holdLength = 50;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};
