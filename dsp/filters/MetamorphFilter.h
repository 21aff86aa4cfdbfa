#pragma once

#include "dsp/filters/SvfCascade.h"

/**
    Type 14, "Metamorph": a double-precision linear cascade whose morph position follows the
    cutoff's place on the mel-scaled frequency axis (800 Hz in the middle), with an optional
    soft pre-drive. In mode 10 at the middle of the morph it runs a single-stage notch.
*/
class MetamorphFilter : public SvfCascade
{
public:
    MetamorphFilter();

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
    bool hasMorphControl() const override { return true; }

    float getMorphAmount() const noexcept { return morphAmount; }

    // The morph amount a cutoff gives (0 up to about 145 Hz, 0.5 at 800 Hz, 1 from about 3.6 kHz).
    static float morphAmountForCutoff (float cutoff) noexcept;

protected:
    void decayIdleStages (int firstIdle) noexcept override;

private:
    bool singleStageNotch() const noexcept;
    const float* runningWeights (float* scratch) const noexcept;

    float morphAmount = 0.0f;
    float preDriveAmount = 0.0f, preDriveGain = 1.0f, preDriveNormaliser = 1.0f;
    double ic1[maxStages] {}, ic2[maxStages] {};
};
