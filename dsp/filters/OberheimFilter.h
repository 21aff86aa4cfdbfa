#pragma once

#include "dsp/FilterTopology.h"

#include <array>

/**
    Type 4: up to eight nonlinear two-pole stages in series with Butterworth-spaced damping and
    a fractional stage count (12 dB per stage, the last one mixed in by its weight). Each stage
    saturates its input and its damping path (normalised softClip, the rational tanh), the latter
    solved per sample by a bracketed Newton iteration; the drive moves both knees from +-2 down
    to +-0.2.

    Outside the shelf group: cutoff, resonance (gain at the cutoff, spread over the stages),
    drive and slope. In the shelf group: cutoff, boost in dB (shared over the stages), shape
    (resonance of the stages) and slope.
*/
class OberheimFilter : public FilterTopology
{
public:
    OberheimFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterMode (int mode) override;

    double getStageCount() const noexcept           { return stageCount; }
    int getRunningStages() const noexcept           { return runningStages; }
    double getStageWeight (int i) const noexcept    { return weight[(size_t) juce::jlimit (0, maxStages - 1, i)]; }
    double getStageDamping (int i) const noexcept   { return damping[(size_t) juce::jlimit (0, maxStages - 1, i)]; }
    double getCoefficient() const noexcept          { return g; }
    double getOutputGain() const noexcept           { return outputGain; }

private:
    double stageCoefficient (double rate) const noexcept;

    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.707f, third = 0.0f, slope = 12.0f;

    double g = 0.0, stageCount = 1.0;
    int runningStages = 1;
    std::array<double, maxStages> damping {}, weight {};
    double stageShelfGain = 1.0;           // linear boost of one stage
    double shaperDrive = 0.5, outputGain = 1.0;

    std::array<double, maxStages> s1 {}, s2 {};
};
