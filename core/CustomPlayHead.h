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

    // Moves the own clock on; the last bar start follows once the position
    // passes a bar line.
    void advancePosition (int numSamples, float sampleRate) noexcept;
    void copyHostPosition (juce::AudioPlayHead* host);

    // A bar in quarter notes: numerator * 4 / denominator (4/4 is 4, 6/8 is
    // 3, 7/8 is 3.5). Without a time signature, or with a numerator or
    // denominator below 1, a bar is 4/4. All bar timing goes through this.
    static double getQuarterNotesPerBar (const PositionInfo& p) noexcept;

    // Beats as the signature counts them, in its own note value (6/8: six
    // eighth notes): for a beat display, not for timing. 4 when the
    // signature is missing or unusable.
    static int getBeatsPerBar (const PositionInfo& p) noexcept;
    // The beat (1..getBeatsPerBar) the song position is in, with bars laid
    // end to end from position 0.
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
