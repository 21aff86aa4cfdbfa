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
    // A running stage in state-space form, from its coefficients, mixes and weight and the
    // input mix: with v its input and a, b its states,
    //   output = outV v + outA a + outB b
    //   a' = aV (v - b) + aA a
    //   b' = (b + bV (v - b) + bA a) x leak
    // (the same filter as the trapezoidal form, with a short path from input to output).
    struct StageTaps
    {
        float outV = 1.0f, outA = 0.0f, outB = 0.0f, aV = 0.0f, aA = 1.0f, bV = 0.0f, bA = 0.0f;
    };

    // Makes the taps again when a stage value or the input mix changed.
    void refreshTaps() noexcept
    {
        if (stageValuesChanged || (float) inputMix != tapsInputMix)
            makeTaps();
    }

    void makeTaps() noexcept;

    float runStages (float x) noexcept
    {
        float v = x;

        for (int s = 0; s < stageCount; ++s)
        {
            const auto& t = taps[s];
            const float a = ic1[s], b = ic2[s], d = v - b;
            ic1[s] = t.aV * d + t.aA * a;
            ic2[s] = (b + (t.bV * d + t.bA * a)) * 0.999999f;
            v = t.outV * v + (t.outA * a + t.outB * b);
        }

        return v;
    }

    StageTaps taps[maxStages];
    float tapsInputMix = 0.0f;

    // The resonance scale of updateCoefficients and the values it was made for.
    float resonanceScale = 1.0f, scaledResonance = -1.0f, scaledSharingOrder = -1.0f;
};
