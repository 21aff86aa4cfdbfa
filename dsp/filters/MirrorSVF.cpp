/*
 * Passes the signal through a cascade of stages, each feeding one input to two state-variable
 * filters, at the cutoff and at its reflection about the centre, and mixing their outputs by mode.
 * setParameters and setFilterMode store the controls and end in updateCoefficients, which derives
 * the frequencies, dampings, gains and stage weights. processSample and getMagnitudeForFrequency
 * both read those values and repeat the same mixing formula, one on samples and one on complex
 * responses, so a change to either must be made in both.
 */
#include "dsp/filters/MirrorSVF.h"

#include "core/Constants.h"

float MirrorSVF::axisPosition (float frequency)
{
    return convertSpectrumNormalized_Mel (0.0f, 1.0f, frequency);
}

float MirrorSVF::axisFrequency (float position)
{
    return convertSpectrumFullRange_Mel (0.0f, 1.0f, position);
}

MirrorSVF::MirrorSVF() : MirrorSVF (TopologyType::mirrorSVF, false) {}

// Fills only the mix sets; mainG and mirrorG stay 0 until updateCoefficients has run.
MirrorSVF::MirrorSVF (int descriptorType, bool isSkewed)
    : FilterTopology (descriptorType), skewed (isSkewed)
{
    setMixSets (filterMode);
}

void MirrorSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A zero, negative or NaN rate fails the comparison and falls back to 44100.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    // The qualified name bypasses virtual dispatch. The call also recomputes every coefficient for
    // the rate just stored.
    MirrorSVF::setFilterMode (filterMode);
    reset();
}

void MirrorSVF::reset()
{
    for (auto* a : { mainIc1, mainIc2, mirrorIc1, mirrorIc2 })
        std::fill (a, a + maxStages, 0.0);
}

// Both sets are cleared first because each case writes only its non-zero entries. The filters get
// opposite roles where the mode has a direction: in mode 2 the main filter is high-pass and the
// mirror low-pass, while band and notch modes give both the same set.
void MirrorSVF::setMixSets (int mode) noexcept
{
    std::fill (std::begin (mainMix), std::end (mainMix), 0.0);
    std::fill (std::begin (mirrorMix), std::end (mirrorMix), 0.0);

    auto both = [this] (int index, double value) { mainMix[index] = value; mirrorMix[index] = value; };

    switch (mode)
    {
        case 2:  mainMix[high] = 1; mirrorMix[low] = 1; break;
        case 3:  both (band, 1); break;
        case 4:
        case 10: both (low, 1); both (high, 1); break;
        case 5:  mainMix[input] = 1; mainMix[lowBoost] = 1; mirrorMix[input] = 1; mirrorMix[highBoost] = 1; break;
        case 6:  mainMix[input] = 1; mainMix[highBoost] = 1; mirrorMix[input] = 1; mirrorMix[lowBoost] = 1; break;
        case 7:  both (input, 1); both (bandBoost, 1); break;
        case 9:  both (low, 0.5); both (band, 1); both (high, 0.5); break;
        case 11: both (input, 1); both (lowBoost, 1); both (bandBoost, 1); both (highBoost, 1); break;
        default: mainMix[low] = 1; mirrorMix[high] = 1; break;
    }

    // The base's mode-mix fields show the main filter's set.
    setModeMix (mainMix[input], mainMix[low], mainMix[band], mainMix[high],
                mainMix[lowBoost], mainMix[bandBoost], mainMix[highBoost]);
}

// The mode and its mix sets must be in place before updateCoefficients, which reads both to choose
// the dry gain, normalisation and damping.
void MirrorSVF::setFilterMode (int mode)
{
    filterMode = mode;
    setMixSets (mode);
    updateCoefficients();
}

// The second control is a resonance outside the shelf modes and a boost in dB inside them, so the
// mode has to be set before this call. The third is the centre in percent, and the slope counts 12
// per stage: 18 gives an order of 1.5.
void MirrorSVF::setParameters (float newCutoff, float newResonance, float third, float slope)
{
    // jlimit lets NaN through because its comparisons fail, hence the finite check after the
    // clamp.
    centre = juce::jlimit (0.0f, 1.0f, third / 100.0f);
    if (! std::isfinite (centre))
        centre = 0.5f;

    order = slope / 12.0f;
    if (! std::isfinite (order))
        order = 1.0f;

    cutoff = newCutoff;

    if (! isShelfMode (filterMode))
    {
        resonance = newResonance;
        boost = 0.0f;
    }
    else
    {
        boost = newResonance;   // dB, as the "Boost" knob says
        resonance = 0.707f;

        if (filterMode == 7)
            peakQ = 0.707f;   // the bell of one stage
    }

    if (! std::isfinite (boost))
        boost = 0.0f;

    updateCoefficients();
}

void MirrorSVF::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const auto rate = (float) sampleRate;
    // Stays below half the rate, where the tangent behind the coefficients grows without bound.
    const float ceiling = 0.49f * rate;
    float fc = juce::jlimit (20.0f, ceiling, cutoff);
    if (! std::isfinite (fc))
        fc = 1000.0f;

    const float lowPosition = axisPosition (20.0f);
    const float highPosition = axisPosition (ceiling);
    // The reflection is taken on the mel axis, not in Hz: with the centre at position 0.5, a
    // cutoff at 0.3 puts the mirror at 2 x 0.5 - 0.3 = 0.7. Results beyond the axis are held at
    // its ends.
    const float centrePosition = lowPosition + (highPosition - lowPosition) * centre;
    const float p = axisPosition (fc);
    const float mirroredPosition = juce::jlimit (0.0f, 1.0f, 2.0f * centrePosition - p);
    const float fm = juce::jlimit (20.0f, ceiling, axisFrequency (mirroredPosition));

    mainFrequency = fc;
    mirrorFrequency = fm;
    mainG = tanApprox (fc / rate);
    mirrorG = tanApprox (fm / rate);

    const float n = juce::jlimit (0.001f, (float) maxStages, order);
    const float sharing = juce::jmax (1.0f, n);   // below one stage, one stage carries it all
    // The boost in dB is divided among the stages: 12 dB at order 2 gives A = 10^(12/40), about 2,
    // or 6 dB for each.
    const float A = std::pow (10.0f, boost / (20.0f * sharing));
    const bool shelf = isShelfMode (filterMode);
    const bool notchMode = filterMode == 4 || filterMode == 10;

    dryGain = (notchMode && ! skewed) ? 1.0 : juce::jmax (mainMix[input], mirrorMix[input]);

    const float w = juce::jmax (1.0f - std::abs (p - centrePosition) / 400.0f, 0.0f);

    // The paired filters add up, so the sum is scaled by mode. For the notches, resonance 0 gives
    // a gain of 0 and the stage passes its input, while 5 gives about 0.75. For a boost of A = 2
    // with the cutoff on the centre it is 2 / 2.414, about 0.83; cuts keep 1.
    if (skewed)
        normalisingGain = 1.0f;
    else if (notchMode)
        normalisingGain = 1.0f - std::pow (10.0f, -0.12f * resonance);
    else if (filterMode == 7)
        normalisingGain = 1.0f / (1.0f + w);
    else if ((filterMode == 5 || filterMode == 6 || filterMode == 11) && A > 1.0f)
        normalisingGain = 1.0f + (A / (1.0f + (A - 1.0f) * 1.4142135f) - 1.0f) * w;
    else
        normalisingGain = 1.0f;

    // A cutoff at the bottom of the axis leaves only the main filter and one at the top only the
    // mirror. The weights sum to 1.
    if (skewed)
    {
        const float span = highPosition - lowPosition;
        mainWeight = span > 0.0f ? juce::jlimit (0.0f, 1.0f, (highPosition - p) / span) : 1.0f;
        mirrorWeight = 1.0f - mainWeight;
    }

    // 10^0.150515 is the square root of 2, so at resonance 0 a single Butterworth stage of Q 0.707
    // ends at Q 1. Dividing the exponent by the order spreads the resonance over the cascade.
    const float r = (skewed && shelf) ? 1.0f : std::pow (10.0f, (0.12f * resonance + 0.150515f) / sharing);
    // Order 2.5 gives i = 2, j = 3 and f = 0.5: two full stages and a third at partial weight. At
    // the maximum order i equals maxStages, so no partial stage is reached.
    const int i = (int) std::floor (n);
    const int j = juce::jmin (i + 1, (int) maxStages);
    const float f = n - (float) i;

    for (int s = 0; s < maxStages; ++s)
    {
        // Full stages slide from the Q values of an i-stage Butterworth to those of a j-stage one
        // as f grows, which avoids a jump when the order crosses a whole number.
        const float blended = s < i ? (1.0f - f) * getButterworthQ (i, juce::jmin (s, i - 1))
                                          + f * getButterworthQ (j, juce::jmin (s, j - 1))
                                    : getButterworthQ (j, juce::jmin (s, j - 1));
        const float q = filterMode == 7 ? peakQ * std::pow (10.0f, boost * 0.025f) : r * blended;
        // The floor of 0.05 limits a stage's Q to 10.
        const float R = juce::jmax (1.0f / (2.0f * q), 0.05f);
        stageDamping[s] = std::isfinite (R) ? R : 0.707f;
        stageGain[s] = A;
        stageCoefficient[s] = mainG;

        if (s < i)
            stageWeight[s] = 1.0f;
        else if (s == i)
        {
            // Blending a stage of gain K with its input at weight W gives 1 + W (K - 1), and this
            // W makes that equal K^f. For A = 2 and f = 0.5, W is 0.414 and the gain 1.414. Near K
            // = 1 the quotient becomes 0/0, so its limit f is used.
            const float K = shelf ? A : q;
            stageWeight[s] = std::abs (K - 1.0f) <= 0.001f ? f : (std::pow (K, f) - 1.0f) / (K - 1.0f);
        }
        else
            stageWeight[s] = 0.0f;
    }
}

void MirrorSVF::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void MirrorSVF::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float MirrorSVF::processSample (float x)
{
    double v = x;
    const double gM = mainG, gR = mirrorG;
    const bool notchMode = ! skewed && (filterMode == 4 || filterMode == 10);

    // Stages of weight 0 run too: they pass v on unchanged, but their integrators keep following
    // the signal for when the order rises.
    for (int s = 0; s < maxStages; ++s)
    {
        const double twoR = 2.0 * (double) stageDamping[s];

        // Solves hp = v - 2R bp - lp for the current sample, with bp = g hp + ic1 and lp = g bp +
        // ic2 substituted, so the feedback has no sample of delay.
        const double hpM = (v - mainIc2[s] - mainIc1[s] * (gM + twoR)) / (gM * (gM + twoR) + 1.0);
        const double bpM = hpM * gM + mainIc1[s];
        const double lpM = bpM * gM + mainIc2[s];
        // The states are advanced only after all three outputs have been taken from the old ones.
        mainIc1[s] = 2.0 * bpM - mainIc1[s];
        mainIc2[s] = (2.0 * lpM - mainIc2[s]) * 0.999999;

        const double hpR = (v - mirrorIc2[s] - mirrorIc1[s] * (gR + twoR)) / (gR * (gR + twoR) + 1.0);
        const double bpR = hpR * gR + mirrorIc1[s];
        const double lpR = bpR * gR + mirrorIc2[s];
        mirrorIc1[s] = 2.0 * bpR - mirrorIc1[s];
        mirrorIc2[s] = (2.0 * lpR - mirrorIc2[s]) * 0.999999;

        // Boost mixes are scaled by A - 1 because the dry path already supplies 1: with A = 2 a
        // low shelf gives 1 + 1 = 2 at the bottom. The band-pass is multiplied by 2R to peak at 1.
        const double a = (double) stageGain[s] - 1.0;
        const double mainLow = mainMix[low] + a * mainMix[lowBoost];
        const double mirrorLow = mirrorMix[low] + a * mirrorMix[lowBoost];
        const double mainOut = mainLow * lpM + (mainMix[band] + a * mainMix[bandBoost]) * twoR * bpM
                               + (mainMix[high] + a * mainMix[highBoost]) * hpM;
        const double mirrorOut = mirrorLow * lpR + (mirrorMix[band] + a * mirrorMix[bandBoost]) * twoR * bpR
                                 + (mirrorMix[high] + a * mirrorMix[highBoost]) * hpR;

        double y;
        if (skewed)
            y = (mainOut * mainWeight + mirrorOut * mirrorWeight) * normalisingGain + v * dryGain;
        else
        {
            // In the notch modes k is 2, one for each filter's pass band. Subtracting it leaves
            // just what the notches remove, which is scaled and added to the dry input.
            const double k = notchMode ? mirrorLow + mainLow : 0.0;
            y = (mainOut + mirrorOut - k * v) * normalisingGain + v * dryGain;
        }

        const double W = stageWeight[s];
        v = y * W + (1.0 - W) * v;
    }

    // A NaN or infinity would otherwise stay in the integrators and spoil all later output.
    if (! std::isfinite (v))
    {
        reset();
        return 0.0f;
    }

    return (float) v;
}

// Multiplies the stages' complex responses, then takes the magnitude. mainG and mirrorG come from
// the prepared rate, so the given rate has to match it for the curve to follow the audio.
float MirrorSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    const double f = juce::jlimit (20.0, 0.499 * (double) rate, (double) frequency);
    const double t = std::tan (juce::MathConstants<double>::pi * f / (double) rate);
    const bool notchMode = ! skewed && (filterMode == 4 || filterMode == 10);

    auto responses = [t] (double g, double twoR, std::complex<double>& lp, std::complex<double>& bp,
                          std::complex<double>& hp)
    {
        // Both tangents carry the same frequency warping, so omega is 1 exactly at the filter's
        // own frequency; there bp is 1 / twoR.
        const double omega = t / g;
        const std::complex<double> den (1.0 - omega * omega, twoR * omega);
        if (g <= 0.0 || std::abs (den) <= 1.0e-10)
        {
            lp = bp = hp = 0.0;
            return;
        }
        lp = 1.0 / den;
        bp = std::complex<double> (0.0, omega) / den;
        hp = -omega * omega / den;
    };

    std::complex<double> total (1.0, 0.0);

    for (int s = 0; s < maxStages; ++s)
    {
        const double W = stageWeight[s];
        // Such a stage is almost its input, a factor of 1, so it is left out of the product.
        if (W < 0.001)
            continue;

        const double twoR = 2.0 * (double) stageDamping[s];
        std::complex<double> lpM, bpM, hpM, lpR, bpR, hpR;
        responses (mainG, twoR, lpM, bpM, hpM);
        responses (mirrorG, twoR, lpR, bpR, hpR);

        const double a = (double) stageGain[s] - 1.0;
        const double mainLow = mainMix[low] + a * mainMix[lowBoost];
        const double mirrorLow = mirrorMix[low] + a * mirrorMix[lowBoost];
        const auto mainOut = mainLow * lpM + (mainMix[band] + a * mainMix[bandBoost]) * twoR * bpM
                             + (mainMix[high] + a * mainMix[highBoost]) * hpM;
        const auto mirrorOut = mirrorLow * lpR + (mirrorMix[band] + a * mirrorMix[bandBoost]) * twoR * bpR
                               + (mirrorMix[high] + a * mirrorMix[highBoost]) * hpR;

        std::complex<double> y;
        // The input is 1 here, so dryGain stands alone where processSample has v * dryGain.
        if (skewed)
            y = (mainOut * (double) mainWeight + mirrorOut * (double) mirrorWeight) * (double) normalisingGain + dryGain;
        else
        {
            const double k = notchMode ? mirrorLow + mainLow : 0.0;
            y = (mainOut + mirrorOut - k) * (double) normalisingGain + dryGain;
        }

        total *= W * y + (1.0 - W);
    }

    const auto magnitude = (float) std::abs (total);
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
