#pragma once

#include "dsp/filters/SvfCascade.h"

/**
    Type 0: the linear float cascade of the shared scheme, with a stereo spread that lowers
    the left channel's cutoff and raises the right one's by up to half an octave.
*/
class CleanSVF : public SvfCascade
{
public:
    CleanSVF();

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

    float getSpreadFactor() const noexcept { return spreadFactor; }

protected:
    explicit CleanSVF (int descriptorType);

    void decayIdleStages (int firstIdle) noexcept override;

    float spread = 0.0f;        // 0..1
    float spreadFactor = 1.0f;  // cutoff multiplier of this channel
    float ic1[maxStages] {}, ic2[maxStages] {};

private:
    // The resonance scale of updateCoefficients and the values it was made for.
    float resonanceScale = 1.0f, scaledResonance = -1.0f, scaledSharingOrder = -1.0f;
};
