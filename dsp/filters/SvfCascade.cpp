/*
 * Holds the control side shared by the cascaded filters: it turns slope and boost into a
 * fractional stage count, then into per-stage weights, Qs, gains and output mixes. The steps
 * depend on each other in that order, since the mixes read the gains set by the layout. A shared
 * counter limits full rebuilds to one call in controlInterval, and cascadeMagnitude evaluates the
 * resulting stages for display.
 */
#include "dsp/filters/SvfCascade.h"

SvfCascade::SvfCascade (int descriptorType)
    : FilterTopology (descriptorType)
{
}

void SvfCascade::storeSampleRate (double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
}

void SvfCascade::applySlopeAndBoost (float secondValue, float slope) noexcept
{
    if (! isShelfMode (filterMode))
    {
        boost = 0.0f;
        cascadeOrder = slope / 12.0f;
    }
    else if (filterMode == 7)
    {
        // 0.707 at 12 dB up to 10 at 96 dB; slopes outside that range keep the ends.
        boost = secondValue;
        const float n = juce::jlimit (1.0f, 8.0f, slope / 12.0f);
        // A slope of 36 dB gives n = 3 and a Q of about 3.36.
        peakQ = (n - 1.0f) / 7.0f * 9.293f + 0.707f;
        cascadeOrder = 1.0f;
    }
    else
    {
        // 7.125 stages at 12 dB down to 1 at 96 dB: the steeper, the fewer.
        boost = secondValue;
        // A slope of 48 dB gives 4.5 stages.
        cascadeOrder = (1.0f - (slope / 12.0f) * 0.125f) * 7.0f + 1.0f;
    }

    if (! std::isfinite (cascadeOrder))
        cascadeOrder = 1.0f;
}

void SvfCascade::computeStageLayout() noexcept
{
    // An order of 2.5 gives i = 2, j = 3 and f = 0.5: three stages run with weights 1, 1 and 0.5.
    // A fraction of 0.001 or less adds no stage.
    const float n = clampedOrder();
    inverseOrder = 1.0f / n;

    const int i = (int) std::floor (n);
    const int j = juce::jmin (i + 1, maxStages);
    const float f = n - (float) i;

    stageCount = f > 0.001f ? j : juce::jmax (i, 1);
    stageValuesChanged = true;
    decayIdleStages (stageCount);

    // The boost is split in dB: 12 dB shared by an order of 3 is 4 dB per stage.
    const float shelfGain = std::pow (10.0f, boost / (20.0f * sharingOrder()));

    for (int s = 0; s < maxStages; ++s)
    {
        stageWeight[s] = juce::jlimit (0.0f, 1.0f, n - (float) s);

        // Full stages blend the Q tables of the two neighbouring stage counts, and the partial
        // stage takes its Q from the larger one, so the Qs don't jump when the order crosses a
        // whole number.
        if (s < i)
            blendedQ[s] = (1.0f - f) * getButterworthQ (i, juce::jmin (s, i - 1))
                          + f * getButterworthQ (j, juce::jmin (s, j - 1));
        else
            blendedQ[s] = getButterworthQ (j, juce::jmin (s, j - 1));

        stageGain[s] = shelfGain;
    }
}

void SvfCascade::computeStageMixes() noexcept
{
    stageValuesChanged = true;

    for (int s = 0; s < maxStages; ++s)
    {
        // At 0 dB the stage gain is 1, so a is 0 and the boost mixes drop out.
        const double a = (double) stageGain[s] - 1.0;
        stageLowMix[s]  = (float) (lowpassMix + a * lowpassBoostMix);
        stageBandMix[s] = (float) (bandpassMix + a * bandpassBoostMix);
        stageHighMix[s] = (float) (highpassMix + a * highpassBoostMix);
    }
}

void SvfCascade::advanceControlCounter() noexcept
{
    if (++controlCounter >= controlInterval)
        controlCounter = 0;
}

void SvfCascade::applyMorphControls (float morph)
{
    // The mode mix comes first because the stage mixes are built from it, and updateCoefficients
    // follows because the band gains may depend on those mixes.
    applyMorphModeMix (filterMode, morph);

    if (controlCounter == 0)
        applyTopologyParameters();
    else
        computeStageMixes();   // the morph follows every call

    updateCoefficients();
    advanceControlCounter();
}

float SvfCascade::cutoffCoefficient() const noexcept
{
    const auto rate = (float) sampleRate;
    // The upper limit stays below half the rate, where the tangent has its pole. NaN passes
    // through jlimit and is caught by the check below.
    float fc = juce::jlimit (20.0f, 0.49f * rate, cutoff);
    if (! std::isfinite (fc))
        fc = 1000.0f;

    return tanApprox (fc / rate);
}

float SvfCascade::bellQ() const noexcept
{
    // This is 10^(boost / 40), so 12 dB roughly doubles the Q and -12 dB halves it.
    return peakQ * std::pow (10.0f, boost * 0.025f);
}

float SvfCascade::cascadeMagnitude (float frequency, float rate, float nominalG, const float* weights,
                                    int runningStages,
                                    std::complex<double> (*extraStageResponse) (double)) const
{
    if (rate <= 0.0f)
        return 1.0f;

    const double f = juce::jlimit (20.0, 0.499 * (double) rate, (double) frequency);
    const double w = juce::MathConstants<double>::pi * f / (double) rate;
    const double t = std::tan (w);
    const std::complex<double> extra = extraStageResponse != nullptr ? extraStageResponse (2.0 * w)
                                                                     : std::complex<double> (1.0, 0.0);
    std::complex<double> total (1.0, 0.0);

    for (int s = 0; s < juce::jmin (runningStages, (int) maxStages); ++s)
    {
        const double weight = weights[s];
        if (weight < 0.001)
            continue;

        const double g = nominalG > 0.0f ? (double) nominalG : (double) stageCoefficient[s];
        if (g <= 0.0)
            continue;

        // Frequency relative to the stage's cutoff, after the bilinear warp: 1 at the cutoff.
        const double omega = t / g;
        const std::complex<double> den (1.0 - omega * omega, 2.0 * (double) stageDamping[s] * omega);
        if (std::abs (den) < 1.0e-10)
            break;

        const std::complex<double> lp = 1.0 / den;
        const std::complex<double> bp = std::complex<double> (0.0, omega) / den;
        const std::complex<double> hp = -omega * omega / den;

        const std::complex<double> mix = inputMix + (double) stageLowMix[s] * lp
                                         + (double) bandGain[s] * bp + (double) stageHighMix[s] * hp;

        // The product stays complex until the end because the dry and filtered parts of a partial
        // stage add with their phases.
        total *= (1.0 - weight) + weight * mix * extra;
    }

    const auto magnitude = (float) std::abs (total);
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
