#pragma once

#include <JuceHeader.h>

// A processor's transport as its modulators read it once per block (the
// frame hands it to every modulator state): tempo in quarter notes per minute
// (120 when there is none or it is not a positive number), the bar in quarter
// notes (numerator * 4 / denominator, 4/4 when the signature is missing or
// unusable), song position in quarter notes (0 when there is none) and the
// processor's working sample rate (0 when unknown). Bars are laid end to end
// from position 0. A plain value: any thread, never waits.
struct ModTransport
{
    double bpm = 120.0;
    double quarterNotesPerBar = 4.0;
    double ppq = 0.0;
    double sampleRate = 0.0;

    static ModTransport make (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                              double sampleRate) noexcept;

    // Samples per bar at the sample rate; 0 when the rate is unknown.
    double samplesPerBar() const noexcept;
    // Milliseconds per bar.
    double msPerBar() const noexcept { return quarterNotesPerBar * 60000.0 / bpm; }
    // Bars since position 0.
    double bars() const noexcept { return ppq / quarterNotesPerBar; }

    // x mod m into [0, m), for positions that repeat every m.
    static double wrap (double x, double m) noexcept;
};
