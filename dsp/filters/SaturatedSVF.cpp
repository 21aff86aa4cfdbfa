/*
 * Runs a double-precision cascade of two-pole stages, each solving its band-pass implicitly every
 * sample because the high-pass reaches the integrator through tanh. Slope and boost set the
 * layout, the layout sets the stage Qs, and updateCoefficients turns cutoff and Q into what
 * processSample reads. The layout is rebuilt only when the inherited control counter is at zero,
 * the coefficients on every control call.
 */
#include "dsp/filters/SaturatedSVF.h"

SaturatedSVF::SaturatedSVF()
    : SvfCascade (TopologyType::saturatedSVF)
{
    juce::Random random;   // randomly seeded: every instance detunes differently
    // nextFloat lies between 0 and just under 1, so the factor spans 0.985 to 1.015; a draw of 0.5
    // leaves the stage in tune.
    for (auto& t : stageTolerance)
        t = 1.0f + 0.015f * (2.0f * random.nextFloat() - 1.0f);

    for (int s = 0; s < maxStages; ++s)
        stageQ[s] = blendedQ[s];

    applyModeMixTableB (filterMode);
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    storeSampleRate (spec.sampleRate);
    SaturatedSVF::setFilterMode (filterMode);
    reset();
}

void SaturatedSVF::reset()
{
    std::fill (std::begin (ic1), std::end (ic1), 0.0);
    std::fill (std::begin (ic2), std::end (ic2), 0.0);
}

void SaturatedSVF::decayIdleStages (int firstIdle) noexcept
{
    // Halving at each layout pass fades a stopped stage to about a thousandth after ten passes, so
    // it doesn't return with its old state at full level.
    for (int s = juce::jmax (0, firstIdle); s < maxStages; ++s)
    {
        ic1[s] *= 0.5;
        ic2[s] *= 0.5;
    }
}

void SaturatedSVF::setFilterMode (int mode)
{
    filterMode = mode;
    applyModeMixTableB (mode);
}

void SaturatedSVF::setParameters (float newCutoff, float newResonance, float third, float slope)
{
    cutoff = newCutoff;
    resonance = newResonance;
    driveAmount = third / 100.0;
    // A third value of 50 gives a gain of 6. NaN passes through jlimit, hence the check below.
    driveGain = juce::jlimit (1.0, 20.0, 1.0 + 10.0 * driveAmount);
    if (! std::isfinite (driveGain))
        driveGain = 1.0;
    inverseDriveGain = 1.0 / driveGain;

    if (controlCounter == 0)
    {
        applySlopeAndBoost (newResonance, slope);
        applyTopologyParameters();
    }

    updateCoefficients();
    advanceControlCounter();
}

void SaturatedSVF::applyTopologyParameters()
{
    computeStageLayout();
    computeStageMixes();

    // The resonance gain is spread over the stages through the root table.
    const float gain = std::pow (10.0f, (3.0f * resonance - 3.0f) / 20.0f);
    const float root = lookupStageRoot (gain, (int) std::floor (clampedOrder()));
    const bool shelf = isShelfMode (filterMode);

    // In the shelf group the resonance value carries the boost, so it must not scale the Q.
    for (int s = 0; s < maxStages; ++s)
        stageQ[s] = shelf ? blendedQ[s] : blendedQ[s] * root;
}

void SaturatedSVF::updateCoefficients()
{
    const float g = cutoffCoefficient();
    const float qBell = bellQ();

    // Only the stages that run: a layout with more comes with a full update.
    for (int s = 0; s < stageCount; ++s)
    {
        const float q = filterMode == 7 ? qBell : stageQ[s];
        // The floor of 0.01 caps the effective Q at 50.
        const float R = juce::jmax (1.0f / (2.0f * q), 0.01f);
        stageCoefficient[s] = g * stageTolerance[s];
        stageDamping[s] = R;
        twoRPlusG[s] = 2.0f * R + stageCoefficient[s];
        bandGain[s] = 2.0f * R * stageBandMix[s];
    }
}

void SaturatedSVF::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void SaturatedSVF::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float SaturatedSVF::processSample (float x)
{
    double v = x;
    const double G = driveGain, invG = inverseDriveGain;

    for (int s = 0; s < stageCount; ++s)
    {
        const double g = stageCoefficient[s];
        const double k = twoRPlusG[s];
        const double base = v - ic2[s];

        // bp = ic1 + g tanh (G (v - ic2 - k bp)) / G
        double bp = ic1[s];
        const double startArgument = G * (base - k * bp);

        // Beyond 6, tanh is within about 0.00002 of its limit, so the saturated value is used
        // directly instead of iterating.
        if (std::abs (startArgument) > 6.0)
        {
            bp = ic1[s] + g * (startArgument > 0.0 ? 1.0 : -1.0) * invG;
        }
        else
        {
            for (int iteration = 0; iteration < 4; ++iteration)
            {
                const double u = G * (base - k * bp);
                const double th = std::tanh (u);
                const double F = g * th * invG + ic1[s] - bp;
                double D = -1.0 - k * g * juce::jmax (1.0 - th * th, 0.001);
                if (std::abs (D) < 1.0e-6)
                    D = D < 0.0 ? -1.0e-6 : 1.0e-6;
                // The step limit stops a poor slope from throwing the solution far off: four
                // iterations move bp by at most 2.
                bp -= juce::jlimit (-0.5, 0.5, F / D);
            }
        }

        // With a NaN input bp falls back to the stored state. The new states depend on bp and ic2
        // alone, so finite states stay finite while the output becomes 0.
        if (! std::isfinite (bp))
            bp = ic1[s];

        const double hp = base - k * bp;
        const double lp = g * bp + ic2[s];

        // Trapezoidal update 2 bp - ic1, limited on a scale of 3 and leaking slightly; small
        // values pass almost unchanged.
        ic1[s] = 0.999999 * 3.0 * (double) softClip ((float) ((2.0 * bp - ic1[s]) / 3.0));
        ic2[s] = 0.999999 * 3.0 * (double) softClip ((float) ((2.0 * lp - ic2[s]) / 3.0));

        const double y = inputMix * v + (double) stageLowMix[s] * lp + (double) bandGain[s] * bp
                         + (double) stageHighMix[s] * hp;
        const double W = stageWeight[s];
        v = W * y + (1.0 - W) * v;
    }

    return std::isfinite (v) ? (float) v : 0.0f;
}

float SaturatedSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    // The linear response holds for small signals, where tanh has unit slope. The negative
    // nominalG selects each stage's own detuned coefficient.
    return cascadeMagnitude (frequency, rate, -1.0f, stageWeight, stageCount);
}
