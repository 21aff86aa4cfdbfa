#pragma once

#include "dsp/FilterTopology.h"

#include <array>

/**
    Type 8, "Harmonic": four parallel two-pole resonators at 1, 1.25, 1.5 and 2 times the
    cutoff, after a soft clipper.

    Outside the shelf group: cutoff, resonance (Q of all four), drive (the clipper's knee from
    +-2 down to +-0.2, half of it back as level) and slope (not used). Low-pass, high-pass,
    band-pass and notch average the four responses. In the shelf group: cutoff, boost in dB,
    shape (Q, 0.71..10) and slope (not used): the average of the four low-passes (low shelf)
    or high-passes (high shelf), or the band-pass sum scaled to a peak of 1 (peak), is added
    to the input by the boost.
*/
class MultiPeakFilter : public FilterTopology
{
public:
    static constexpr int numResonators = 4;
    static constexpr std::array<double, numResonators> ratios { 1.0, 1.25, 1.5, 2.0 };

    MultiPeakFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterMode (int mode) override;

    // Frequency of a resonator after the clamp to 20 Hz .. 0.48 x rate.
    double getResonatorFrequency (int index) const noexcept;
    double getDamping() const noexcept     { return damping; }
    double getBoostGain() const noexcept   { return boostGain; }
    double getOutputGain() const noexcept  { return outputGain; }

private:
    double resonatorCoefficient (int index, double rate) const noexcept;
    double shelfSumScale (int mode) const noexcept;

    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.707f, third = 0.0f, slope = 12.0f;

    std::array<double, numResonators> g {};
    double damping = 1.0 / 0.707;    // 1 / Q
    double shaperDrive = 0.5, outputGain = 1.0, boostGain = 1.0;
    double bandSumDamping = -1.0, bandSumScale = 1.0;   // 1 / peak of the band-pass sum at that damping

    std::array<double, numResonators> s1 {}, s2 {};
};
