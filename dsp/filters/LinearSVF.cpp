/*
 * Variant of CleanSVF that recomputes mixes and coefficients as soon as the mode changes.
 */
#include "dsp/filters/LinearSVF.h"

LinearSVF::LinearSVF() : CleanSVF (TopologyType::linearSVF) {}

void LinearSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    storeSampleRate (spec.sampleRate);
    // Naming the class keeps this call on the version below, which fills the stage values before
    // the states are cleared.
    LinearSVF::setFilterMode (filterMode);
    reset();
}

void LinearSVF::setFilterMode (int mode)
{
    filterMode = mode;
    applyModeMixTableA (mode);
    applyTopologyParameters();
    updateCoefficients();
}

float LinearSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    const float fc = juce::jlimit (20.0f, 0.49f * rate, cutoff);
    return cascadeMagnitude (frequency, rate, tanApprox (fc / rate), stageWeight, stageCount);
}
