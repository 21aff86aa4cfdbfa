#pragma once

#include <JuceHeader.h>

#include <atomic>

// The one transport of the process. The top-level processor updates it once
// per block, by copying the host's position or by advancing its own clock.
// The audio thread is the only writer; other threads read consistent copies.
class CustomPlayHead : public juce::AudioPlayHead, public juce::ChangeBroadcaster
{
public:
    CustomPlayHead();

    juce::Optional<PositionInfo> getPosition() const override;

    // Tempo of the own transport; taken by the next update.
    void setBpm (float bpm);

    void advancePosition (int numSamples, float sampleRate) noexcept;
    void copyHostPosition (juce::AudioPlayHead* host);

    static int getBeatsPerBar (const PositionInfo& p) noexcept;
    static int getBeatInBar (const PositionInfo& p) noexcept;

private:
    void beginWrite() noexcept;
    void endWrite() noexcept;
    void takePendingTempo() noexcept;

    PositionInfo position;
    double lastPpq = 0.0;
    std::atomic<juce::uint32> sequence { 0 };
    std::atomic<float> pendingBpm { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
