#pragma once

#include "dsp/FilterTopology.h"

#include <complex>

/**
    Shared scheme of the state-variable cascades: up to eight trapezoidal two-pole stages
    whose number follows the slope (12 dB per stage, the last one mixed in by its weight),
    Butterworth stage Q values blended between the two nearest orders, resonance and shelf
    gain spread over the stages, and per-stage low/band/high mixes from the mode-mix fields.
*/
class SvfCascade : public FilterTopology
{
public:
    void resetControlCounter() override { controlCounter = 0; }

    int getStageCount() const noexcept              { return stageCount; }
    float getCascadeOrder() const noexcept          { return cascadeOrder; }
    float getStageWeight (int stage) const noexcept { return stageWeight[juce::jlimit (0, maxStages - 1, stage)]; }
    float getStageCoefficient (int stage) const noexcept { return stageCoefficient[juce::jlimit (0, maxStages - 1, stage)]; }
    float getStageDamping (int stage) const noexcept { return stageDamping[juce::jlimit (0, maxStages - 1, stage)]; }
    float getStageShelfGain (int stage) const noexcept { return stageGain[juce::jlimit (0, maxStages - 1, stage)]; }
    float getBlendedQ (int stage) const noexcept    { return blendedQ[juce::jlimit (0, maxStages - 1, stage)]; }

protected:
    explicit SvfCascade (int descriptorType);

    void storeSampleRate (double rate) noexcept;

    // Order, boost and bell Q from the mode: 12 dB per stage outside the shelf group,
    // one stage in mode 7, and fewer stages for steeper slopes in modes 5, 6 and 11.
    void applySlopeAndBoost (float secondValue, float slope) noexcept;

    // Stage count, stage weights, blended Butterworth Q and per-stage shelf gain.
    void computeStageLayout() noexcept;

    // Per-stage low, band and high mixes from the mode-mix fields and the shelf gain.
    void computeStageMixes() noexcept;

    void advanceControlCounter() noexcept;

    // The control step of the morphing cascades (MorphFilter, MetamorphFilter): the mode mix
    // follows the morph at every call; the stage layout is recomputed on the full updates,
    // the stage mixes otherwise; then the coefficients.
    void applyMorphControls (float morph);

    // The stages' coefficient g for the cutoff (held to 20 Hz .. 0.49 x rate, 1 kHz when
    // it is not finite).
    float cutoffCoefficient() const noexcept;

    // Stage s's coefficient g and damping R with the values derived from them;
    // bandOutputGain is the gain of its band-pass output.
    void setStageCoefficients (int s, float g, float R, float bandOutputGain) noexcept
    {
        stageCoefficient[s] = g;
        stageDamping[s] = R;
        twoRPlusG[s] = 2.0f * R + g;
        stageH[s] = 1.0f / (twoRPlusG[s] * g + 1.0f);
        bandGain[s] = bandOutputGain;
        stageValuesChanged = true;
    }

    // Q of the bell in mode 7 at the current boost.
    float bellQ() const noexcept;

    // Order clamped to the usable range.
    float clampedOrder() const noexcept { return juce::jlimit (0.001f, (float) maxStages, cascadeOrder); }

    // The number of stages the resonance and the shelf gain are shared over: below one
    // stage (slopes under 12 dB) the single, partly mixed stage carries all of it.
    float sharingOrder() const noexcept { return juce::jmax (1.0f, clampedOrder()); }

    // The states of the stages that no longer run decay by half.
    virtual void decayIdleStages (int firstIdle) noexcept = 0;

    // Magnitude of the running stages as the audio path mixes them: per stage
    // input + low LP + band BP + high HP (bandGain holds the band-pass gain), weighted
    // with the stage input by the stage weight. A positive nominalG replaces every
    // stage's coefficient; extraStageResponse (optional) multiplies each stage's mix.
    float cascadeMagnitude (float frequency, float rate, float nominalG, const float* weights,
                            int runningStages,
                            std::complex<double> (*extraStageResponse) (double omegaDigital) = nullptr) const;

    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.707f, thirdValue = 0.0f;
    float cascadeOrder = 1.0f, boost = 0.0f, peakQ = 0.707f;
    int controlCounter = 0, controlInterval = 64;
    int stageCount = 1;
    float inverseOrder = 1.0f;

    float stageWeight[maxStages] { 1.0f };
    float blendedQ[maxStages] { 0.707f, 0.707f, 0.707f, 0.707f, 0.707f, 0.707f, 0.707f, 0.707f };
    float stageLowMix[maxStages] {}, stageBandMix[maxStages] {}, stageHighMix[maxStages] {};

    // Precomputed per stage: 2R + g, h = 1 / ((2R + g) g + 1), band-pass output gain.
    float twoRPlusG[maxStages] {}, stageH[maxStages] {}, bandGain[maxStages] {};

    // Set whenever a stage value above (coefficients, layout, mixes) changes;
    // cleared by whoever derives values from them.
    bool stageValuesChanged = true;
};
