#pragma once

#include <JuceHeader.h>

#include <array>
#include <limits>
#include <memory>

#include "core/MidiParam.h"

class MySharedData;

// A gain stage: volume in decibels, a linear balance and a mute on the first
// two channels of a buffer, slew-limited so that no change clicks. Its four
// parameters are not host-visible; the owner saves them with its state.
class InOutNode
{
public:
    static constexpr int maxBlockSize = 8192;

    explicit InOutNode (const juce::String& name);
    ~InOutNode();

    // The rate the stage runs at (its owner's working rate); before it is
    // known the stage does nothing.
    void prepare (double sampleRate) noexcept;

    // Audio thread. Does nothing while no sample rate is known, nor at rest
    // at unity gain (a gain at rest elsewhere is one multiplication).
    void processBlock (juce::AudioBuffer<float>& buffer) noexcept;

    // MIDI learn of the four parameters (audio thread).
    void processMidi (const juce::MidiBuffer& midi);
    // Message thread: polls the four parameters (MidiParam::poll).
    void pollParameters();

    void saveState (juce::ValueTree tree) const;
    void loadState (juce::ValueTree tree);

    // The last smoothed gain of channel 0 or 1.
    float getGainState (int channel) const noexcept { return gainState[(size_t) juce::jlimit (0, 1, channel)]; }

    std::shared_ptr<MySharedData> sharedData;

private:
    void updateTargets() noexcept;
    void computeGain (int channel, float target, int numSamples) noexcept;

    std::array<float, 2> gainState { 0.0f, 0.0f };
    // The gains the slew heads for, and the mute, balance and volume values
    // they were worked out from (NaN: not yet).
    std::array<float, 2> targets { 0.0f, 0.0f };
    std::array<float, 3> targetValues { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f };
    float rate = 0.0f;
    juce::HeapBlock<float> gainBuffer;

public:
    juce::String name;

    MidiParam volume { "Volume", juce::NormalisableRange<float> (-80.0f, 6.0f) };
    MidiParam balanceParam { "Pan", juce::NormalisableRange<float> (-100.0f, 100.0f) };
    MidiParam mute { "Mute", juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f) };
    MidiParam solo { "Solo", juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f) };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InOutNode)
};
