#pragma once

#include "dsp/FilterTopology.h"

#include <complex>

/**
    Type 3: one trapezoidal state-variable section, or a chain of up to eight sections (each
    fed by the previous section's low-pass) closed by a global negative feedback from the
    last low-pass into the input, solved without delay. The mode taps each section; with a
    fractional order the output blends the taps after the two nearest section counts.
*/
class UnifiedSVF : public FilterTopology
{
public:
    UnifiedSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;

    double getOrder() const noexcept    { return order; }
    double getGain() const noexcept     { return gain; }
    double getDamping() const noexcept  { return damping; }
    double getFeedback() const noexcept { return feedback; }
    int getSectionCount() const noexcept;

    // Peak magnitude of a two-pole low-pass of a given Q, and its inverse.
    static double lowpassPeak (double q) noexcept;
    static double qForLowpassPeak (double peak) noexcept;

private:
    // What the mode takes from a section's input and outputs: sample values (double) or
    // responses (std::complex<double>).
    template <typename T>
    T modeOutput (T input, T hp, T bp, T lp) const noexcept;
    static void limitState (double& state) noexcept;

    double sampleRate = 44100.0;
    double ic1[maxStages] {}, ic2[maxStages] {};
    double cutoff = 1000.0, resonance = 0.707, gain = 0.0, order = 0.0;
    double g = 0.0, damping = 0.707, feedback = 0.0;
};
