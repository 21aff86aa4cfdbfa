#pragma once

#include "dsp/FilterTopology.h"

#include <complex>

/**
    Shared part of the comb topologies: a delay line with third-order Lagrange interpolation
    tuned to one period of a pitch, and a DC blocker in the feedback loop.

    The delay line is allocated by prepare (never on the audio thread); its length covers the
    longest period (20 Hz) plus the tuning compensation, so any retune fits without allocating.
    A retune by more than 6 % clears the delay line and the loop filter's state; smaller moves
    keep the ringing.

    Tuning: the loop filter delays the signal by its phase delay, which the read position makes
    up for at a reference harmonic of the pitch (the compensation), so the resonances fall on
    multiples of the pitch.

    The DC blocker's corner is 0.5 Hz. Its phase lead shifts the comb's tooth at DC up to
    about sqrt (0.11 x pitch) Hz (7 Hz for 440 Hz, below 20 Hz for pitches up to 3.5 kHz)
    and detunes the fundamental by 0.2 x 0.5 / pitch at most (0.6 % at 20 Hz, compensated at
    the reference): a higher corner would move that tooth into the audible range and pull
    the low harmonics out of tune. So that the input does not excite that sub-audio tooth,
    the input passes a fourth-order 20 Hz high-pass before it enters the loop.
*/
class CombTopology : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void updateCoefficients() override {}
    void applyTopologyParameters() override {}
    void resetControlCounter() override {}
    void setTargetPitch (float frequency) override;
    bool hasMorphControl() const override { return false; }

    float getPitch() const noexcept             { return pitch; }
    float getDelaySamples() const noexcept      { return delaySamples; }
    float getCompensation() const noexcept      { return compensation; }
    float getReadDelay() const noexcept         { return readDelay; }
    int getMaximumDelay() const noexcept        { return maximumDelay; }
    double getSampleRate() const noexcept       { return sampleRate; }

    // Gain of the whole feedback loop at a frequency (linear model): the comb resonates
    // where its phase is a multiple of 2 pi; its magnitude stays below 1.
    virtual std::complex<double> getLoopResponse (double frequency) const = 0;

    static constexpr float retuneThreshold = 0.06f;   // relative pitch move that clears the line
    static constexpr float minimumPitch = 20.0f;
    static constexpr double dcBlockerFrequency = 0.5;
    static constexpr double inputHighPassFrequency = 20.0;

protected:
    CombTopology (int descriptorType, float minimumReadDelay);

    // Clears the loop filter's own state (the delay line and DC blocker are handled here).
    virtual void clearLoopState() noexcept = 0;

    // Response of the loop's filters (everything but the delay line and the feedback) at omega.
    virtual std::complex<double> loopFilterResponse (double omega) const noexcept = 0;

    // The harmonic of the pitch at which the compensation tunes the loop exactly.
    virtual int referenceHarmonic() const noexcept { return 1; }

    // Recomputes the compensation and the read delay from the pitch and the loop filter.
    void updateTuning() noexcept;

    float popDelay() noexcept                   { return delayLine.popSample (0, readDelay, true); }
    void pushDelay (float v) noexcept           { delayLine.pushSample (0, v); }

    // DC blocker, guarded against non-finite values.
    float blockDc (float v) noexcept;

    // The input's 20 Hz high-pass; a non-finite input counts as silence.
    float filterInput (float x) noexcept;

    // Responses of the building blocks at omega (radians per sample).
    std::complex<double> delayResponse (double omega) const noexcept;
    std::complex<double> dcBlockerResponse (double omega) const noexcept;
    std::complex<double> inputFilterResponse (double omega) const noexcept;

    bool isPrepared() const noexcept            { return maximumDelay > 0; }

    double sampleRate = 44100.0;
    float pitch = 440.0f;
    float delaySamples = 100.0f;
    float inputGain = 1.0f;
    float compensation = 0.0f;

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> delayLine;
    juce::dsp::IIR::Filter<double> dcBlocker;   // double: its poles lie very close to 1
    juce::dsp::IIR::Filter<double> inputHighPass[2];
    const float minimumReadDelay;
    int maximumDelay = 0;   // 0 until prepared
    float readDelay = 100.0f;
};
