#pragma once

#include "dsp/FilterTopology.h"

#include <array>
#include <complex>

/**
    Type 6: up to eight identical framework biquads in series (transposed direct form II,
    double precision), 12 dB per biquad. A fractional slope mixes the last biquad in by its
    weight, so the slope moves smoothly between whole stage counts.

    Knobs outside the shelf group: frequency, Q, output gain in dB, slope. In low-pass and
    high-pass the output gain is lowered so that the resonant peak of the whole cascade stays
    at or below +24 dB. In the shelf group (5, 6, 7, 11): frequency, boost in dB (shared over
    the stages), Q (spread over the stages) and slope.

    All biquads share one coefficient object, written in place, so coefficient updates on the
    audio thread do not allocate.
*/
class BiquadFilter : public FilterTopology
{
public:
    BiquadFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;

    // What the audio path runs: stage count (the last one mixed in by its weight), the
    // stage weight, the Q and gain factor of one biquad, and the output gain.
    int getRunningStages() const noexcept     { return runningStages; }
    double getLastStageWeight() const noexcept { return lastStageWeight; }
    double getStageQ() const noexcept          { return stageQ; }
    double getStageGainFactor() const noexcept { return stageGainFactor; }
    double getOutputGain() const noexcept      { return outputGain; }

    // The shared coefficient object, for checking that updates are made in place.
    const juce::dsp::IIR::Coefficients<double>* getSharedCoefficients() const noexcept { return coefficients.get(); }

private:
    enum class Shape { lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak };

    static Shape shapeForMode (int mode) noexcept;
    std::array<double, 6> designStage (double rate) const noexcept;
    void updateStageLayout() noexcept;

    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.707f, third = 0.0f, slope = 12.0f;

    // Derived from the controls.
    double stageCount = 1.0;            // slope / 12, 1..8
    int fullStages = 1, runningStages = 1;
    double lastStageWeight = 0.0;       // weight of the fractional stage (0 when none)
    double stageQ = 0.707, stageGainFactor = 1.0, outputGain = 1.0;

    // Key of the last stage-layout computation (mode, Q input, gain input, stage count).
    int layoutMode = -1;
    double layoutQ = -1.0, layoutGain = 1.0e9, layoutStages = -1.0;

    juce::dsp::IIR::Coefficients<double>::Ptr coefficients;
    std::array<juce::dsp::IIR::Filter<double>, maxStages> stages;
};
