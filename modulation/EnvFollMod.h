#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

#include "modulation/AutoMod.h"

// The envelope follower (modType 2, "ENV"): the level of the processor's
// input in decibels, mapped through a window (floor and ceiling in dB) to
// 0..1, held for "Hold" ms after it starts to fall, and smoothed with
// separate "Attack" and "Release" times. Its output is always 0..1.
//
// The envelope, the held target and the hold count live in each processor's
// state (running value, previous target, hold count) and carry over from
// block to block.
//
// Record: the parameter records "Attack", "Release", "AttackSlope",
// "ReleaseSlope", "Hold", "Range", "Sync", then "envRange_min" and
// "envRange_max" (floats, dB).
//
// Threads: process runs on the audio thread; the window is two atomics that
// the editor sets (setEnvRange) on the message thread.
class EnvFollMod : public AutoMod
{
public:
    // The window never gets narrower than this (dB), so the mapping always
    // has a slope.
    static constexpr float minWindowWidth = 0.1f;

    EnvFollMod();
    ~EnvFollMod() override;

    void process (ModState& state) override;
    bool followsInputLevel() const noexcept override { return true; }
    void loadState (juce::ValueTree record) override;
    void saveState (juce::ValueTree record) override;

    // Sets the window; values that are not finite keep the current ones, and
    // the floor is kept at least minWindowWidth below the ceiling (the
    // ceiling wins: the floor moves down).
    void setEnvRange (float minDb, float maxDb) noexcept;
    float getEnvRangeMin() const noexcept { return envRangeMin.load (std::memory_order_relaxed); }
    float getEnvRangeMax() const noexcept { return envRangeMax.load (std::memory_order_relaxed); }

    // 1 - e^(-1 / (T * sr * 0.001)) for a time T in ms; 1 when T <= 0.01 ms
    // (or the rate is unknown).
    static float timeCoefficient (float timeMs, double sampleRate) noexcept;

    // "Attack" and "Release" (ms), "Attack Slope" and "Release Slope" (%,
    // stored and shown only) and "Hold" (ms).
    std::unique_ptr<MidiParam> attackParam, releaseParam, attackSlopeParam, releaseSlopeParam, holdParam;

private:
    std::atomic<float> envRangeMin { -60.0f }, envRangeMax { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollMod)
};
