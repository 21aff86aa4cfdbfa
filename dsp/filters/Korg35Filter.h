#pragma once

#include "dsp/FilterTopology.h"

/**
    Type 5: a Korg-35 (MS-20) style two-pole low-pass in zero-delay-feedback form. Two
    trapezoidal one-pole low-passes in series; the output is fed back through a one-pole
    high-pass into the second one with the gain k, which gives H (s) = 1 / (s^2 + (2 - k) s + 1):
    resonance without any loss of the pass band, self-oscillation only at k = 2.

    The loop is solved without delay, then the summed signal entering the second low-pass is
    saturated (normalised softClip; the drive moves its knee from +-10 down to +-0.05), which
    limits the resonance of loud signals; half of the drive in dB comes back as level. Always low-pass; the filter mode is stored only.
*/
class Korg35Filter : public FilterTopology
{
public:
    Korg35Filter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;

    double getFeedback() const noexcept    { return k; }
    double getDriveGain() const noexcept   { return shaperDrive; }
    double getOutputGain() const noexcept  { return outputGain; }

private:
    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.707f, drive = 0.0f;

    double g = 0.0, k = 1.414;
    double shaperDrive = 0.1, outputGain = 1.0;

    // Low-pass 1, low-pass 2, and the low-pass inside the feedback high-pass.
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;
};
