#pragma once

#include <JuceHeader.h>

#include <atomic>

#include "core/CustomPlayHead.h"

// The process's musical clock: the play head the top-level processor updates
// every block, and the sample rate it runs at. Bar lengths in samples come
// from here.
//
// Threads: the top-level processor's audio thread writes the play head and
// its prepare step the host rate; any thread reads them.
class SharedTransport
{
public:
    CustomPlayHead playHead;
    // The rate of the top-level processor's last prepare (0 before one).
    std::atomic<float> hostSampleRate { 0.0f };

    // The host rate, or fallbackRate (the audio device's) before a host gave one.
    float getSampleRate (double fallbackRate) const noexcept;

    // Samples in one bar at the play head's tempo and time signature: between
    // 2 and 20 of the signature's beats. 44100 while no rate or tempo is known.
    int getSamplesPerBar (double fallbackRate) const;
};
