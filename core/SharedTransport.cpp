/*
 * Turns the play head's tempo and time signature into a bar length in samples, with fallbacks
 * while these are unknown.
 */
#include "core/SharedTransport.h"

#include <cmath>

float SharedTransport::getSampleRate (double fallbackRate) const noexcept
{
    const float rate = hostSampleRate.load();
    return rate > 0.0f ? rate : (float) fallbackRate;
}

int SharedTransport::getSamplesPerBar (double fallbackRate) const
{
    const float rate = getSampleRate (fallbackRate);

    if (rate == 0.0f)
        return 44100;

    const auto position = playHead.getPosition();
    const double bpm = position->getBpm().orFallback (120.0);

    // Written as a negation so that NaN is caught as well as zero and negative tempos.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return 44100;

    // Each of the signature's beats is 4 / denominator quarter notes long.
    const int beats = CustomPlayHead::getBeatsPerBar (*position);
    // With 6 beats and 3 quarter notes per bar this is 0.5; at 120 bpm and 48000 Hz the bar is 0.5
    // * 6 * 0.5 * 48000 = 72000 samples.
    const double quarterNotesPerBeat = CustomPlayHead::getQuarterNotesPerBar (*position) / (double) beats;
    return (int) ((60.0 / bpm) * juce::jlimit (2, 20, beats) * quarterNotesPerBeat * rate);
}
