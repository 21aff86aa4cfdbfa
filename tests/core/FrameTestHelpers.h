#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cmath>

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "dsp/SimpleLimiter.h"

namespace frametest
{
// A small effect built on the processor base: it multiplies the working
// buffer by `wetGain` and records what the frame hands it.
class TestEffect : public InternalPlugin
{
public:
    explicit TestEffect (bool topLevel, juce::AudioChannelSet set = juce::AudioChannelSet::stereo())
        : InternalPlugin (BusesProperties().withInput ("In", set, true).withOutput ("Out", set, true))
    {
        isMaster = topLevel;
        loadDefaultAtStart = false;
    }

    // A running load calls virtual functions: it stops first.
    ~TestEffect() override { stopBackgroundLoading(); }

    void prepareEffect (double rate, int numSamples) override
    {
        preparedRate = rate;
        preparedBlock = numSamples;
    }

    void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++effectCalls;
        longestBlock = juce::jmax (longestBlock, buffer.getNumSamples());
        buffer.applyGain (wetGain);
    }

    juce::Component* createMainComponent() override
    {
        auto* panel = new juce::Component ("panel");
        panel->setSize (400, 250);
        return panel;
    }

    bool isLoadingInBackground() override { return loadingFlag.load() || InternalPlugin::isLoadingInBackground(); }

    float getLimiterGain() const { return getFrame().getLimiterGain(); }

    double preparedRate = 0.0;
    int preparedBlock = 0;
    int effectCalls = 0;
    int longestBlock = 0;
    float wetGain = 1.0f;
    std::atomic<bool> loadingFlag { false };
};

// Runs `numSamples` of a constant through the processor in blocks of
// `blockSize`, returning the output of channel 0, sample by sample.
inline std::vector<float> runConstant (InternalPlugin& p, float value, int numSamples, int blockSize, int channels = 2)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - done);
        buffer.setSize (channels, n, false, false, true);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, n);

        midi.clear();
        p.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (0, i));
    }

    return out;
}

inline float fadeGain (float dB) { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }
} // namespace frametest
