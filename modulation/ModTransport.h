#pragma once

#include <JuceHeader.h>

class MySharedData;

// The shared transport as the modulators read it once per block: tempo
// (120 when there is none or it is not a positive number), beats per bar
// (4 when not positive), song position in quarter notes (0 when there is
// none) and the shared sample rate (0 when unknown). Any thread; never waits.
struct ModTransport
{
    double bpm = 120.0;
    double beatsPerBar = 4.0;
    double ppq = 0.0;
    double sampleRate = 0.0;

    static ModTransport read (const MySharedData& shared) noexcept;

    // Samples per bar at the sample rate; 0 when the rate is unknown.
    double samplesPerBar() const noexcept;
    // Milliseconds per bar.
    double msPerBar() const noexcept { return beatsPerBar * 60000.0 / bpm; }

    // x mod m into [0, m), for positions that repeat every m.
    static double wrap (double x, double m) noexcept;
};
