/*
 * Filters through a cascade of state-variable stages whose mix morphs with the cutoff.
 * setParameters converts the cutoff to a morph amount through a mel-spaced table, reads the
 * remaining controls according to the mode and applies the morph. updateCoefficients then sets
 * damping and band mix for the running stages. processSample applies an optional pre-drive and
 * passes the signal through the stages, each blended with its own input by a weight. Both it and
 * the magnitude response take weights and stage count through the same notch test, so they agree
 * on what runs.
 */
#include "dsp/filters/MetamorphFilter.h"

#include "core/Constants.h"

namespace
{
// Position of 256 evenly spaced cutoffs (20 Hz .. 20 kHz) on the shared mel axis.
struct MelPositionTable
{
    // Entries lie 19980 / 255, or about 78.4 Hz, apart, so that lookups can interpolate instead of
    // converting each cutoff.
    MelPositionTable()
    {
        for (int k = 0; k < 256; ++k)
        {
            const float f = 20.0f + 19980.0f * (float) k / 255.0f;
            values[(size_t) k] = convertSpectrumNormalized_Mel (0.0f, 1.0f, f);
        }
    }

    std::array<float, 256> values {};
};

const MelPositionTable& getMelPositionTable()
{
    // Built on the first call and shared by all instances; C++ guarantees that this initialisation
    // happens once even with several threads.
    static const MelPositionTable table;
    return table;
}
} // namespace

float MetamorphFilter::morphAmountForCutoff (float cutoff) noexcept
{
    const auto& table = getMelPositionTable().values;
    // Cutoff 10010 gives t = 127.5, the average of entries 127 and 128. A NaN has to be replaced
    // before the conversion to an index, which would be undefined for it.
    float t = juce::jlimit (0.0f, 1.0f, (cutoff - 20.0f) / 19980.0f) * 255.0f;
    if (! std::isfinite (t))
        t = 0.0f;

    const int i0 = (int) std::floor (t);
    // At the top of the range i0 is 255, and the limit keeps the neighbour inside the table.
    const int i1 = juce::jmin (i0 + 1, 255);
    const float frac = t - (float) i0;
    const float value = table[(size_t) i0] + (table[(size_t) i1] - table[(size_t) i0]) * frac;
    // The middle half of the axis spans the whole morph: 0.25 and below give 0, 0.5 gives 0.5,
    // 0.75 and above give 1.
    return juce::jlimit (0.0f, 1.0f, (value - 0.25f) * 2.0f);
}

MetamorphFilter::MetamorphFilter()
    : SvfCascade (TopologyType::metamorph)
{
    applyMorphModeMix (filterMode, morphAmount);
}

void MetamorphFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    storeSampleRate (spec.sampleRate);
    MetamorphFilter::setFilterMode (filterMode);
    reset();
}

void MetamorphFilter::reset()
{
    std::fill (std::begin (ic1), std::end (ic1), 0.0);
    std::fill (std::begin (ic2), std::end (ic2), 0.0);
}

// Halves the states of the stages from firstIdle on at each call, so they fade out over several
// calls rather than jump to zero.
void MetamorphFilter::decayIdleStages (int firstIdle) noexcept
{
    for (int s = juce::jmax (0, firstIdle); s < maxStages; ++s)
    {
        ic1[s] *= 0.5;
        ic2[s] *= 0.5;
    }
}

void MetamorphFilter::setFilterMode (int mode)
{
    filterMode = mode;
    applyMorphModeMix (mode, morphAmount);
    computeStageMixes();
}

void MetamorphFilter::setParameters (float newCutoff, float newResonance, float third, float slope)
{
    cutoff = newCutoff;
    resonance = newResonance;
    cascadeOrder = slope / 12.0f;
    if (! std::isfinite (cascadeOrder))
        cascadeOrder = 1.0f;

    morphAmount = morphAmountForCutoff (newCutoff);

    if (! isShelfMode (filterMode))
    {
        boost = 0.0f;
        preDriveAmount = juce::jlimit (0.0f, 1.0f, third / 100.0f);
        if (! std::isfinite (preDriveAmount))
            preDriveAmount = 0.0f;
        preDriveGain = 1.0f + 3.0f * preDriveAmount;
        // Scales the clipper so that an input of 1 still comes out as 1 at any pre-drive.
        preDriveNormaliser = 1.0f / softClip (preDriveGain);
    }
    else
    {
        preDriveAmount = 0.0f;
        // In shelf modes the second control is the boost, and the resonance is taken from the
        // third instead.
        boost = newResonance;
        resonance = third * 10.0f;
    }

    applyMorphControls (morphAmount);
}

void MetamorphFilter::applyTopologyParameters()
{
    computeStageLayout();
    computeStageMixes();
}

void MetamorphFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const float g = cutoffCoefficient();
    const bool shelf = isShelfMode (filterMode);
    // Dividing the exponent by sharingOrder takes a root, spreading the resonance over the stages:
    // at resonance 10 the factor is about 22.4 for order 1 and 4.73 for order 2.
    const float r = std::pow (10.0f, (0.12f * resonance + 0.150515f) / sharingOrder());
    // Falls from 0.707 at resonance 0 to 0.307 at 10, then stops at 0.3.
    const float shelfR = juce::jmax (0.707f - 0.4f * (resonance / 10.0f), 0.3f);

    // Only the stages that run: a layout with more comes with a full update.
    for (int s = 0; s < stageCount; ++s)
    {
        const float R = shelf ? shelfR : juce::jmax (0.5f / (r * blendedQ[s]), 0.05f);
        // This cascade uses the band-pass without the 2R factor.
        setStageCoefficients (s, g, std::isfinite (R) ? R : 0.707f, stageBandMix[s]);
    }
}

// True in mode 10 while the low-pass and high-pass mixes are both near one half, which together
// form a notch. One stage then runs alone at full weight.
bool MetamorphFilter::singleStageNotch() const noexcept
{
    return filterMode == 10 && lowpassMix > 0.45 && lowpassMix < 0.55 && highpassMix > 0.45 && highpassMix < 0.55;
}

// The result may point into scratch, so the caller's array needs maxStages elements and must
// outlive its use.
const float* MetamorphFilter::runningWeights (float* scratch) const noexcept
{
    if (! singleStageNotch())
        return stageWeight;

    scratch[0] = 1.0f;
    for (int s = 1; s < maxStages; ++s)
        scratch[s] = 0.0f;
    return scratch;
}

void MetamorphFilter::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void MetamorphFilter::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float MetamorphFilter::processSample (float x)
{
    // Blends the clipped signal in by the pre-drive amount; tiny amounts skip the clipper.
    if (! isShelfMode (filterMode) && preDriveAmount > 0.001f)
        x += (softClip (preDriveGain * x) * preDriveNormaliser - x) * preDriveAmount;

    float scratch[maxStages];
    const float* weights = runningWeights (scratch);
    const int running = singleStageNotch() ? 1 : stageCount;

    double v = x;

    for (int s = 0; s < running; ++s)
    {
        const double g = stageCoefficient[s];
        // The high-pass is solved first with the current feedback included; band-pass and low-pass
        // follow from it, and each state is updated once its output is known.
        const double hp = (v - ic2[s] - (double) twoRPlusG[s] * ic1[s]) * (double) stageH[s];
        const double bp = hp * g + ic1[s];
        ic1[s] = 2.0 * bp - ic1[s];
        const double lp = bp * g + ic2[s];
        ic2[s] = (2.0 * lp - ic2[s]) * 0.999999;

        const double y = (double) stageLowMix[s] * lp + inputMix * v + (double) bandGain[s] * bp
                         + (double) stageHighMix[s] * hp;
        // A weight of 0 passes the stage's input on unchanged and 1 takes its full output, so a
        // stage can fade in.
        const double W = weights[s];
        v = y * W + (1.0 - W) * v;
    }

    // Clearing the states here keeps one non-finite result from persisting in later samples.
    if (! std::isfinite (v))
    {
        reset();
        return 0.0f;
    }

    return (float) v;
}

float MetamorphFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    float scratch[maxStages];
    const float* weights = runningWeights (scratch);
    return cascadeMagnitude (frequency, rate, -1.0f, weights, singleStageNotch() ? 1 : stageCount);
}
