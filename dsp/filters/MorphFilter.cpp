/*
 * Feeds a morph amount into the mixes of the inherited cascade and computes its stage
 * coefficients. setParameters stores the controls and hands over to applyMorphControls; a mode
 * change renews only the mixes.
 */
#include "dsp/filters/MorphFilter.h"

MorphFilter::MorphFilter()
    : CleanSVF (TopologyType::morph)
{
    applyMorphModeMix (filterMode, morphAmount);
}

void MorphFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    storeSampleRate (spec.sampleRate);
    MorphFilter::setFilterMode (filterMode);
    reset();
}

void MorphFilter::setFilterMode (int mode)
{
    filterMode = mode;
    applyMorphModeMix (mode, morphAmount);
    computeStageMixes();
}

void MorphFilter::setParameters (float newCutoff, float newResonance, float third, float slope)
{
    morphAmount = third * 0.01f;
    // A non-finite control would otherwise reach every mix.
    if (! std::isfinite (morphAmount))
        morphAmount = 0.0f;

    cutoff = newCutoff;

    if (! isShelfMode (filterMode))
    {
        boost = 0.0f;
        resonance = newResonance;
    }
    else
    {
        boost = newResonance;
        resonance = third * 10.0f;
    }

    cascadeOrder = slope * (1.0f / 12.0f);
    if (! std::isfinite (cascadeOrder))
        cascadeOrder = 1.0f;

    applyMorphControls (morphAmount);
}

void MorphFilter::applyTopologyParameters()
{
    computeStageLayout();
    computeStageMixes();
}

void MorphFilter::updateCoefficients()
{
    const float g = cutoffCoefficient();
    const bool shelf = isShelfMode (filterMode);
    // The exponent is shared over the order, so more stages each get less resonance.
    const float r = std::pow (10.0f, (0.12f * resonance + 0.150515f) / sharingOrder());
    const float shelfR = juce::jmax (0.707f - 0.04f * resonance, 0.3f);

    // Only the stages that run: a layout with more comes with a full update.
    for (int s = 0; s < stageCount; ++s)
    {
        // The floor of 0.05 caps Q at 10. Shelves use one damping for all stages: resonance 5
        // gives 0.507, and high values stop at 0.3.
        float R = shelf ? shelfR : juce::jmax (0.5f / (r * blendedQ[s]), 0.05f);
        if (! std::isfinite (R))
            R = 0.707f;

        // The factor 2R brings the band-pass peak to 1.
        setStageCoefficients (s, g, R, 2.0f * R * stageBandMix[s]);
    }
}
