/*
 * Runs a cascade of linear two-pole stages, passing each stage's mixed output through a biased
 * saturator and an offset tracker before the next stage. Control calls rebuild the layout when the
 * inherited counter is at zero, then renew the drive, its make-up scale and the coefficients every
 * time. The displayed response is the linear cascade times the tracker's response.
 */
#include "dsp/filters/SaturatedStageSVF.h"

namespace
{
// Small-signal response of a stage's offset tracker: 1 - 0.0005 / (1 - 0.9995 z^-1).
std::complex<double> trackerResponse (double omega)
{
    // At omega 0 the subtracted term is exactly 1, so the response is 0 and constant offset is
    // blocked; at 44100 Hz the corner sits near 3.5 Hz.
    const std::complex<double> zInv = std::polar (1.0, -omega);
    return 1.0 - 0.0005 / (1.0 - 0.9995 * zInv);
}
} // namespace

SaturatedStageSVF::SaturatedStageSVF()
    : SvfCascade (TopologyType::saturatedStageSVF)
{
    applyModeMixTableA (filterMode);
    biasClipped = softClip (saturatorBias);
    outputScale = 1.0 / softClipSlope (saturatorBias);
}

void SaturatedStageSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    storeSampleRate (spec.sampleRate);
    SaturatedStageSVF::setFilterMode (filterMode);
    reset();
}

void SaturatedStageSVF::reset()
{
    std::fill (std::begin (ic1), std::end (ic1), 0.0);
    std::fill (std::begin (ic2), std::end (ic2), 0.0);
    std::fill (std::begin (dcState), std::end (dcState), 0.0);
}

void SaturatedStageSVF::decayIdleStages (int firstIdle) noexcept
{
    for (int s = juce::jmax (0, firstIdle); s < maxStages; ++s)
    {
        ic1[s] *= 0.5;
        ic2[s] *= 0.5;
    }
}

void SaturatedStageSVF::setFilterMode (int mode)
{
    filterMode = mode;
    applyModeMixTableA (mode);
}

void SaturatedStageSVF::setParameters (float newCutoff, float newResonance, float third, float slope)
{
    cutoff = newCutoff;
    resonance = newResonance;

    // The layout must come before the drive, which reads the inverseStageCount it refreshes: a
    // third value of 100 over four running stages gives a gain of 3.5 each.
    if (controlCounter == 0)
    {
        applySlopeAndBoost (newResonance, slope);
        applyTopologyParameters();
    }

    // The drive is shared out over the running stages.
    driveGain = juce::jlimit (1.0, 20.0, 1.0 + 10.0 * ((double) third / 100.0) * inverseStageCount);
    if (! std::isfinite (driveGain))
        driveGain = 1.0;

    // Cancels both the drive and the saturator's slope at the bias, so it has to follow every
    // change of driveGain.
    outputScale = 1.0 / (driveGain * softClipSlope (saturatorBias));

    updateCoefficients();
    advanceControlCounter();
}

void SaturatedStageSVF::applyTopologyParameters()
{
    computeStageLayout();
    computeStageMixes();
    inverseStageCount = 1.0 / juce::jmax (stageCount, 1);
}

void SaturatedStageSVF::updateCoefficients()
{
    const float g = cutoffCoefficient();
    // Dividing the exponent by the sharing order makes r a root: multiplied over that many stages
    // it gives the full resonance gain. With resonance 0 and an order of 1, r is about 1.414.
    const float r = isShelfMode (filterMode) ? 1.0f
                                             : std::pow (10.0f, (0.12f * resonance + 0.150515f) / sharingOrder());
    const float qBell = bellQ();

    // Only the stages that run: a layout with more comes with a full update.
    for (int s = 0; s < stageCount; ++s)
    {
        const float q = filterMode == 7 ? qBell : r * blendedQ[s];
        const float R = juce::jmax (1.0f / (2.0f * q), 0.01f);
        setStageCoefficients (s, g, R, 2.0f * R * stageBandMix[s]);
    }
}

void SaturatedStageSVF::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void SaturatedStageSVF::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float SaturatedStageSVF::processSample (float x)
{
    double v = x;
    const double G = driveGain;

    for (int s = 0; s < stageCount; ++s)
    {
        const double g = stageCoefficient[s];
        // The stage is linear, so its feedback loop is solved in closed form, without iteration.
        const double hp = (v - ic2[s] - (double) twoRPlusG[s] * ic1[s]) * (double) stageH[s];
        const double bp = hp * g + ic1[s];
        ic1[s] = 2.0 * bp - ic1[s];
        const double lp = bp * g + ic2[s];
        ic2[s] = 2.0 * lp - ic2[s];

        const double linear = (double) stageLowMix[s] * lp + inputMix * v + (double) bandGain[s] * bp
                              + (double) stageHighMix[s] * hp;
        // Subtracting the clipped bias makes zero input give exactly zero output.
        const double u = (softClip (linear * G + saturatorBias) - biasClipped) * outputScale;
        // A running mean with a time constant of about 2000 samples; it takes in the current u
        // before being subtracted, as trackerResponse assumes.
        dcState[s] = 0.9995 * dcState[s] + 0.0005 * u;

        const double W = stageWeight[s];
        v = (u - dcState[s]) * W + (1.0 - W) * v;
    }

    // A non-finite value in a state would circulate for good, so all stages are cleared.
    if (! std::isfinite (v))
    {
        reset();
        return 0.0f;
    }

    return (float) v;
}

float SaturatedStageSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    return cascadeMagnitude (frequency, rate, -1.0f, stageWeight, stageCount, trackerResponse);
}
