/*
 * Takes a snapshot of the host's tempo and position and replaces unusable values, so later timing
 * sums can divide by tempo and bar length.
 */
#include "modulation/ModTransport.h"

#include "core/CustomPlayHead.h"

#include <cmath>

ModTransport ModTransport::make (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                 double sampleRate) noexcept
{
    ModTransport t;

    if (position.hasValue())
    {
        t.bpm = position->getBpm().orFallback (120.0);
        t.ppq = position->getPpqPosition().orFallback (0.0);
        t.quarterNotesPerBar = CustomPlayHead::getQuarterNotesPerBar (*position);
    }

    if (! std::isfinite (t.bpm) || ! (t.bpm > 0.0))
        t.bpm = 120.0;

    if (! std::isfinite (t.quarterNotesPerBar) || ! (t.quarterNotesPerBar > 0.0))
        t.quarterNotesPerBar = 4.0;

    if (! std::isfinite (t.ppq))
        t.ppq = 0.0;

    t.sampleRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;
    return t;
}

double ModTransport::samplesPerBar() const noexcept
{
    // At 120 bpm, 4 quarter notes and 48000 Hz this is 4 * 48000 / 2 = 96000.
    return sampleRate > 0.0 ? quarterNotesPerBar * sampleRate / (bpm / 60.0) : 0.0;
}

double ModTransport::wrap (double x, double m) noexcept
{
    double r = std::fmod (x, m);

    // fmod keeps the sign of x: -0.25 with m 4 becomes 3.75.
    if (r < 0.0)
        r += m;

    // Adding m to a tiny negative r can round up to m itself, and an m of 0 makes r NaN; both
    // return 0.
    return r < m ? r : 0.0;
}
