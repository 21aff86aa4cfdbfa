#include "dsp/filters/CleanSVF.h"

CleanSVF::CleanSVF() : CleanSVF (TopologyType::cleanSVF) {}

CleanSVF::CleanSVF (int descriptorType)
    : SvfCascade (descriptorType)
{
    applyModeMixTableA (filterMode);
}

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    storeSampleRate (spec.sampleRate);
    CleanSVF::setFilterMode (filterMode);
    reset();
}

void CleanSVF::reset()
{
    std::fill (std::begin (ic1), std::end (ic1), 0.0f);
    std::fill (std::begin (ic2), std::end (ic2), 0.0f);
}

void CleanSVF::decayIdleStages (int firstIdle) noexcept
{
    for (int s = juce::jmax (0, firstIdle); s < maxStages; ++s)
    {
        ic1[s] *= 0.5f;
        ic2[s] *= 0.5f;
    }
}

void CleanSVF::makeTaps() noexcept
{
    const double in = inputMix;

    for (int s = 0; s < stageCount; ++s)
    {
        // hp = h (v - k a - b), bp = g hp + a, lp = g bp + b with h = 1 / (k g + 1);
        // the stage mixes in + low lp + band bp + high hp, weighted against v.
        const double g = stageCoefficient[s], k = twoRPlusG[s], h = 1.0 / (k * g + 1.0);
        const double gh = g * h, ggh = g * gh;
        const double low = stageLowMix[s], band = bandGain[s], high = stageHighMix[s], w = stageWeight[s];

        const double yV = in + low * ggh + band * gh + high * h;
        const double yA = low * gh + band * h - high * h * k;
        const double yB = low * (1.0 - ggh) - band * gh - high * h;

        auto& t = taps[s];
        t.outV = (float) (1.0 - w + w * yV);
        t.outA = (float) (w * yA);
        t.outB = (float) (w * yB);
        t.aV = (float) (2.0 * gh);
        t.aA = (float) ((1.0 - k * g) * h);   // 2h - 1
        t.bV = (float) (2.0 * ggh);
        t.bA = (float) (2.0 * gh);
    }

    stageValuesChanged = false;
    tapsInputMix = (float) inputMix;
}

void CleanSVF::processBlock (float* samples, int numSamples)
{
    refreshTaps();

    for (int i = 0; i < numSamples; ++i)
        samples[i] = runStages (samples[i]);
}

void CleanSVF::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    if (typeid (partner) != typeid (*this))
    {
        processBlock (first, numSamples);
        partner.processBlock (second, numSamples);
        return;
    }

    // Same class: the same processSample, both channels in one loop.
    auto& other = static_cast<CleanSVF&> (partner);
    refreshTaps();
    other.refreshTaps();

    for (int i = 0; i < numSamples; ++i)
    {
        first[i] = runStages (first[i]);
        second[i] = other.runStages (second[i]);
    }
}

float CleanSVF::processSample (float x)
{
    refreshTaps();
    return runStages (x);
}

void CleanSVF::setParameters (float newCutoff, float newResonance, float third, float slope)
{
    cutoff = newCutoff;
    resonance = newResonance;

    if (controlCounter == 0)
    {
        spread = third / 100.0f;
        applySlopeAndBoost (newResonance, slope);
        applyTopologyParameters();
    }

    updateCoefficients();
    advanceControlCounter();
}

void CleanSVF::applyTopologyParameters()
{
    computeStageLayout();
    computeStageMixes();
    spreadFactor = std::pow (2.0f, (2.0f * stereoSide - 1.0f) * spread * 0.5f);
}

void CleanSVF::updateCoefficients()
{
    const auto rate = (float) sampleRate;
    float fc = cutoff * spreadFactor;
    fc = fc < 20.0f ? 20.0f : juce::jmin (fc, 0.49f * rate);
    if (! std::isfinite (fc))
        fc = 1000.0f;

    const float g = tanApprox (fc / rate);
    const bool shelf = isShelfMode (filterMode);

    // The resonance's share per stage changes with the resonance and the
    // stage layout only, not with the cutoff.
    if (! shelf && (resonance != scaledResonance || sharingOrder() != scaledSharingOrder))
    {
        scaledResonance = resonance;
        scaledSharingOrder = sharingOrder();
        resonanceScale = std::pow (10.0f, ((2.7f * resonance - 3.0f) / 20.0f + 0.150515f) / scaledSharingOrder);
    }

    const float r = shelf ? 1.0f : resonanceScale;
    const float qBell = filterMode == 7 ? bellQ() : 0.0f;

    // Only the stages that run; a layout with more of them comes with a
    // full recomputation.
    for (int s = 0; s < stageCount; ++s)
    {
        const float q = filterMode == 7 ? qBell : r * blendedQ[s];
        const float R = juce::jmax (0.5f / q, 0.01f);
        setStageCoefficients (s, g, R, 2.0f * R * stageBandMix[s]);
    }
}

void CleanSVF::setFilterMode (int mode)
{
    // The stage mixes follow at the next full recomputation.
    filterMode = mode;
    applyModeMixTableA (mode);
}

float CleanSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    return cascadeMagnitude (frequency, rate, -1.0f, stageWeight, stageCount);
}
