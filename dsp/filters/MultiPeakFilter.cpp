/*
 * Soft-clips the input, runs it through four resonators in parallel and sums one output of each,
 * chosen by mode. Every setter leads to updateCoefficients, which turns the stored controls into
 * integrator coefficients, a common damping and gains. The audio path and the magnitude curve
 * share resonatorStep, resonatorOutput and shelfSumScale, so changes there reach both.
 */
#include "dsp/filters/MultiPeakFilter.h"

#include "dsp/filters/StateSpaceResponse.h"

namespace
{
constexpr double inverseRootTwo = 0.70710678118654752440;

// The integrator leak, a single-precision 0.999999 applied in double precision.
const double leak = (double) 0.999999f;

double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

struct ResonatorOutputs
{
    double lp, bp, hp;
};

// Advances one resonator by a sample, solving the feedback for hp without a delay. R is 1 / Q, so
// bp peaks at 1 / R and needs a factor R to reach 1. The states are passed by reference, which
// lets the magnitude code use copies.
ResonatorOutputs resonatorStep (double& s1, double& s2, double u, double g, double R) noexcept
{
    const double hp = (u - s2 - (g + R) * s1) / (g * (g + R) + 1.0);
    const double bp = hp * g + s1;
    s1 = (2.0 * bp - s1) * leak;
    const double lp = bp * g + s2;
    s2 = (2.0 * lp - s2) * leak;
    return { lp, bp, hp };
}

// The largest magnitude of the sum of the four normalised band-passes at the resonators'
// centres (1 for sharp, separate peaks; up to 4 where they overlap).
double bandSumPeak (double R) noexcept
{
    // Starting at 1 means the scale taken from this never raises the sum.
    double peak = 1.0;
    for (double centre : MultiPeakFilter::ratios)
    {
        std::complex<double> sum (0.0, 0.0);
        for (double ratio : MultiPeakFilter::ratios)
        {
            // Frequency relative to the resonator: at centre 1.5, the one at 1.25 sees w = 1.2.
            const double w = centre / ratio;
            sum += std::complex<double> (0.0, R * w) / std::complex<double> (1.0 - w * w, R * w);
        }
        peak = juce::jmax (peak, std::abs (sum));
    }
    return peak;
}

// The output of one resonator in a mode (the band-pass normalised to a peak of 1).
double resonatorOutput (const ResonatorOutputs& o, int mode, double R) noexcept
{
    switch (mode)
    {
        case 2:
        case 6:  return o.hp;
        case 3:
        case 7:
        case 11: return R * o.bp;
        case 4:
        // Low-pass plus high-pass cancel at the centre, which makes the notch.
        case 10: return o.lp + o.hp;
        default: return o.lp;
    }
}
} // namespace

MultiPeakFilter::MultiPeakFilter()
    : FilterTopology (TopologyType::multiPeak)
{
    updateCoefficients();
}

void MultiPeakFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 44100.0;
    updateCoefficients();
    reset();
}

void MultiPeakFilter::reset()
{
    s1.fill (0.0);
    s2.fill (0.0);
}

void MultiPeakFilter::setFilterMode (int mode)
{
    filterMode = mode;
    updateCoefficients();
}

void MultiPeakFilter::setParameters (float newCutoff, float newResonance, float newThird, float newSlope)
{
    cutoff = newCutoff;
    resonance = newResonance;
    third = newThird;
    slope = newSlope;
    updateCoefficients();
}

double MultiPeakFilter::getResonatorFrequency (int index) const noexcept
{
    // finiteOr comes first because jlimit would let NaN through. The product is clamped again: at
    // 44.1 kHz a cutoff of 15 kHz puts the resonators at 1.5 and 2 times both on 21168 Hz.
    const double f0 = juce::jlimit (20.0, 0.48 * sampleRate, finiteOr ((double) cutoff, 1000.0));
    return juce::jlimit (20.0, 0.48 * sampleRate, f0 * ratios[(size_t) juce::jlimit (0, numResonators - 1, index)]);
}

// Takes the rate as an argument so that the magnitude can be computed for a rate other than the
// prepared one. Unlike getResonatorFrequency it does not clamp the index, which must be 0 to 3.
double MultiPeakFilter::resonatorCoefficient (int index, double rate) const noexcept
{
    const double f0 = juce::jlimit (20.0, 0.48 * rate, finiteOr ((double) cutoff, 1000.0));
    return tanApprox (juce::jlimit (20.0, 0.48 * rate, f0 * ratios[(size_t) index]) / rate);
}

void MultiPeakFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    for (int i = 0; i < numResonators; ++i)
        g[(size_t) i] = resonatorCoefficient (i, sampleRate);

    double q;
    if (isShelfMode (filterMode))
    {
        // Exponential in the shape control: 0 gives Q 0.707, 50 about 2.66 and 100 gives 10.
        q = inverseRootTwo * std::pow (10.0 / inverseRootTwo, juce::jlimit (0.0, 100.0, finiteOr (third, 0.0)) / 100.0);
        boostGain = std::pow (10.0, juce::jlimit (-24.0, 24.0, finiteOr (resonance, 0.0)) / 20.0);
        shaperDrive = 0.5;
        outputGain = 1.0;
    }
    else
    {
        q = juce::jlimit (0.1, 20.0, finiteOr (resonance, inverseRootTwo));
        // A drive of 100 gives a ratio of 10, hence a shaper drive of 5 and an output gain of
        // about 3.16. Negative drives stay at 1.
        const double driveRatio = juce::jlimit (1.0, 10.0, finiteOr (1.0 + 0.09 * third, 1.0));
        shaperDrive = 0.5 * driveRatio;
        outputGain = std::sqrt (driveRatio);
        boostGain = 1.0;
    }

    damping = 1.0 / q;

    // The peak search is repeated only when the damping has changed. The initial -1 matches no
    // real damping, so the first call always computes it.
    if (damping != bandSumDamping)
    {
        bandSumDamping = damping;
        bandSumScale = 1.0 / bandSumPeak (damping);
    }
}

double MultiPeakFilter::shelfSumScale (int mode) const noexcept
{
    // Low and high shelves average the four responses (each 1 in its pass band); the peak
    // divides the band-pass sum by its largest value, so the boost is reached where it peaks.
    return mode == 5 || mode == 6 ? 0.25 : bandSumScale;
}

void MultiPeakFilter::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void MultiPeakFilter::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float MultiPeakFilter::processSample (float x)
{
    // Checked before the resonators run, so a bad sample does not enter their states.
    if (! std::isfinite (x))
    {
        reset();
        return 0.0f;
    }

    // Dividing by the drive afterwards keeps small signals at unit gain.
    const double u = softClip (shaperDrive * (double) x) / shaperDrive;
    const int mode = filterMode;
    double sum = 0.0;

    for (int i = 0; i < numResonators; ++i)
        sum += resonatorOutput (resonatorStep (s1[(size_t) i], s2[(size_t) i], u, g[(size_t) i], damping), mode, damping);

    // The shelf modes add to the unclipped input. For a low shelf of 6 dB at DC the four
    // low-passes average 1, so the result is 1 + 0.995 = 1.995 times x.
    const double z = isShelfMode (mode) ? (double) x + (boostGain - 1.0) * shelfSumScale (mode) * sum
                                        : 0.25 * sum;
    const double y = z * outputGain;

    if (! std::isfinite (y))
    {
        reset();
        return 0.0f;
    }

    return (float) y;
}

float MultiPeakFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (! (rate > 0.0f))
        return 1.0f;

    const double sr = rate;
    const double omega = juce::MathConstants<double>::twoPi * juce::jlimit (0.0, 0.5 * sr, (double) frequency) / sr;
    const int mode = filterMode;
    const double R = damping;
    std::complex<double> sum (0.0, 0.0);

    for (int i = 0; i < numResonators; ++i)
    {
        const double gi = resonatorCoefficient (i, sr);
        auto step = [gi, R, mode] (const std::array<double, 2>& state, double u, std::array<double, 2>& next)
        {
            // Works on a copy, so probing the response leaves the audio states s1 and s2 alone.
            next = state;
            return resonatorOutput (resonatorStep (next[0], next[1], u, gi, R), mode, R);
        };
        sum += stateSpaceResponse<2> (step, omega);
    }

    // Small signals: the clipper is transparent.
    const auto total = isShelfMode (mode) ? 1.0 + (boostGain - 1.0) * shelfSumScale (mode) * sum : 0.25 * sum;
    const auto magnitude = (float) (std::abs (total) * outputGain);
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
