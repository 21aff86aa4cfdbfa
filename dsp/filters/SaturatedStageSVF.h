#pragma once

#include "dsp/filters/SvfCascade.h"

/**
    Type 2, "Warm": a linear double-precision cascade whose every stage ends in a biased
    saturator. The fixed positive bias makes the saturation asymmetric (even harmonics);
    the clipped bias is subtracted and a slow per-stage tracker removes the remaining offset.
    Each stage's saturator is normalised to unity gain for small signals, so the drive sets
    how early the stages saturate, not the level.
*/
class SaturatedStageSVF : public SvfCascade
{
public:
    // Operating point of each stage's saturator.
    static constexpr double saturatorBias = 0.25;

    SaturatedStageSVF();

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

    double getDriveGain() const noexcept { return driveGain; }

protected:
    void decayIdleStages (int firstIdle) noexcept override;

private:
    double driveGain = 1.0;
    double outputScale = 1.0;     // 1 / (G softClip' (bias))
    double biasClipped = 0.0;     // softClip (bias)
    double inverseStageCount = 1.0;
    double ic1[maxStages] {}, ic2[maxStages] {}, dcState[maxStages] {};
};
