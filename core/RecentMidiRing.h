#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>

// The last short messages (one to three bytes) a processor received, for the
// MIDI monitor. Each entry is one packed word, so a reader never sees half a
// message; when the ring is full the newest message replaces the oldest.
//
// Threads: one writer (the audio thread: push never locks or allocates) and
// any number of readers on other threads.
class RecentMidiRing
{
public:
    static constexpr int size = 20;

    // Every entry becomes the message (when it is one to three bytes long).
    void fill (const juce::MidiMessage& message) noexcept;

    // Longer and empty messages are not kept.
    void push (const juce::MidiMessage& message) noexcept;

    // Messages kept so far (0 when none).
    int getNumReceived() const noexcept { return count.load(); }
    // The index of the newest entry.
    int getNewestIndex() const noexcept { return newest.load(); }
    // Entry i of the ring (clamped to 0..size - 1).
    juce::MidiMessage get (int ringIndex) const;

private:
    // Size in the top byte, the bytes in order from the lowest.
    static juce::uint32 pack (const juce::MidiMessage& message) noexcept;

    std::array<std::atomic<juce::uint32>, size> entries {};
    std::atomic<int> newest { 0 };
    std::atomic<int> count { 0 };
};
