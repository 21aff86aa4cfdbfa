#pragma once

#include "dsp/filters/SvfCascade.h"

/**
    Type 1, "Analog": a nonlinear double-precision cascade. Each stage's band-pass is solved
    through a tanh-shaped high-pass (Newton iteration), the integrator states are soft-limited
    to about +-3, and each stage's coefficient is detuned by a fixed random tolerance of up to
    1.5 % drawn at construction.
*/
class SaturatedSVF : public SvfCascade
{
public:
    SaturatedSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    void applyTopologyParameters() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterMode (int mode) override;

    float getStageTolerance (int stage) const noexcept { return stageTolerance[juce::jlimit (0, maxStages - 1, stage)]; }
    double getDriveGain() const noexcept { return driveGain; }

protected:
    void decayIdleStages (int firstIdle) noexcept override;

private:
    float stageTolerance[maxStages] {};
    float stageQ[maxStages] {};
    double driveAmount = 0.0, driveGain = 1.0, inverseDriveGain = 1.0;
    double ic1[maxStages] {}, ic2[maxStages] {};
};
