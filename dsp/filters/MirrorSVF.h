#pragma once

#include "dsp/FilterTopology.h"

#include <complex>

/**
    Type 16, "Mirror": eight stages, each running two state-variable filters side by side:
    one at the cutoff and one at the cutoff's mirror image about a movable centre on the
    shared mel-scaled frequency axis, with complementary responses, summed.
    SkewedMirror (type 17) derives from it and crossfades the pair instead.
*/
class MirrorSVF : public FilterTopology
{
public:
    MirrorSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterMode (int mode) override;

    float getMainFrequency() const noexcept   { return mainFrequency; }
    float getMirrorFrequency() const noexcept { return mirrorFrequency; }
    float getNormalisingGain() const noexcept { return normalisingGain; }
    float getMainWeight() const noexcept      { return mainWeight; }
    float getMirrorWeight() const noexcept    { return mirrorWeight; }
    float getStageWeight (int stage) const noexcept { return stageWeight[juce::jlimit (0, maxStages - 1, stage)]; }

    // Position of a frequency on the shared mel axis (0 at 20 Hz, 0.5 at 800 Hz, 1 at 20 kHz), and back.
    static float axisPosition (float frequency);
    static float axisFrequency (float position);

protected:
    MirrorSVF (int descriptorType, bool skewed);

private:
    enum MixIndex { input = 0, low, band, high, lowBoost, bandBoost, highBoost };

    void setMixSets (int mode) noexcept;

    const bool skewed;
    double sampleRate = 44100.0;
    double mainIc1[maxStages] {}, mainIc2[maxStages] {}, mirrorIc1[maxStages] {}, mirrorIc2[maxStages] {};
    double mainMix[7] {}, mirrorMix[7] {};

    float cutoff = 1000.0f, resonance = 0.707f, boost = 0.0f, centre = 0.5f, order = 1.0f;
    float mainG = 0.0f, mirrorG = 0.0f, mainFrequency = 1000.0f, mirrorFrequency = 1000.0f;
    float stageWeight[maxStages] { 1.0f };
    float normalisingGain = 1.0f, peakQ = 0.707f;
    double dryGain = 0.0;
    float mainWeight = 1.0f, mirrorWeight = 0.0f;
};
