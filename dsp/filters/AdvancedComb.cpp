/*
 * Turns four raw controls into a resonating feedback loop whose gain is held down by the loop
 * filter's own peak. The setters only store values and call derive, which computes the filter,
 * finds its peak gain, limits the feedback by it and then retunes the line. processSample reads
 * those results and advances the two integrator states and the delay line. The response methods
 * evaluate the same loop as a linear system, so a change to the sample recurrence must be mirrored
 * in svfResponse.
 */
#include "dsp/filters/AdvancedComb.h"

namespace
{
// Scales both integrator states on each sample, so a state left alone fades with a time constant
// of about 10000 samples. svfResponse uses the same constant.
constexpr double integratorLeak = 0.9999;

// Loop-filter states beyond this are a fault (the damped filter stays far below it).
constexpr double stateLimit = 100.0;

// The finite test is needed because a NaN fails the magnitude comparison and would otherwise stay
// in the recursion.
void guardState (double& s) noexcept
{
    if (! std::isfinite (s) || std::abs (s) > stateLimit)
        s = 0.0;
}
} // namespace

AdvancedComb::AdvancedComb()
    : CombTopology (TopologyType::advancedComb, 3.0f)
{
    // The mix comes before derive because the peak analysis reads it.
    applyModeMixTableB (filterMode);
    derive();
}

float AdvancedComb::pitchForTuning (float tuning) noexcept
{
    // Tuning 5 gives note 66, about 370 Hz; a non-finite value falls back to tuning 1, note 32.4.
    const float t = std::isfinite (tuning) ? juce::jlimit (0.0f, 10.0f, tuning) : 1.0f;
    const float note = 24.0f + 84.0f * t / 10.0f;
    return 440.0f * std::pow (2.0f, (note - 69.0f) / 12.0f);
}

void AdvancedComb::prepare (const juce::dsp::ProcessSpec& spec)
{
    CombTopology::prepare (spec);
    derive();   // the coefficient, the tuning and the reference harmonic depend on the rate
}

void AdvancedComb::setFilterMode (int mode)
{
    // The stored third control is read anew as a Q or as decibels depending on the mode, so
    // everything derived from it has to be recomputed.
    filterMode = mode;
    applyModeMixTableB (mode);
    derive();
}

void AdvancedComb::setParameters (float cutoff, float tone, float shape, float tuning)
{
    controls[0] = cutoff;
    controls[1] = tone;
    controls[2] = shape;
    controls[3] = tuning;
    derive();
}

void AdvancedComb::derive() noexcept
{
    const auto rate = sampleRate;
    const double cutoff = std::isfinite (controls[0]) ? (double) controls[0] : 1000.0;
    // The upper bound keeps the tangent below its pole at half the sample rate.
    const double fc = juce::jlimit (20.0, 0.48 * rate, cutoff);
    g = tanApprox (fc / rate);

    if (! isShelfMode (filterMode))
    {
        // "Shape": the loop filter's Q.
        const double shape = std::isfinite (controls[2]) ? juce::jlimit (0.01, 10.0, (double) controls[2]) : 1.0;
        // A shape of 10 gives a damping of 0.1; the lower clamp of 0.01 caps it at 100 and avoids
        // a division by zero.
        damping = 1.0 / shape;
        // Unity gain makes B1 zero, which removes the boost terms from the mix.
        stageGain[0] = 1.0f;
    }
    else
    {
        // "Boost" in dB; the damping stays at that of the default shape, so the loop filter is
        // always damped (a boost of 0 dB or below must not undamp it).
        const double boost = std::isfinite (controls[2]) ? juce::jmin (48.0, (double) controls[2]) : 0.0;
        // A boost of 6 dB gives a factor of about 2; at -100 dB and below the factor is exactly
        // zero.
        stageGain[0] = boost > -100.0 ? (float) std::pow (10.0, boost * 0.05) : 0.0f;
        damping = 1.0;
    }

    const double tone = std::isfinite (controls[1]) ? juce::jlimit (0.0, 100.0, (double) controls[1]) : 66.0;
    const double t = tone / 100.0;
    // The cubic taper leaves fine control near the top: a tone of 50 gives 0.124, 100 gives 0.99.
    nominalFeedback = t * t * t * 0.99;

    // Needs the damping, the stage gain and the mix to be final, and its result must be in place
    // before the feedback is limited and the pitch set.
    const auto peak = analysePeak();
    peakGain = peak.gain;
    peakFrequency = peak.frequency;
    // With a peak gain of 4 the feedback cannot exceed 0.2475. The floor guards against a mix that
    // passes nothing.
    feedback = juce::jmin (loopGainLimit / juce::jmax (peakGain, 1.0e-9), nominalFeedback);

    // Retunes (clearing the line on a jump) and recomputes the compensation for this filter.
    setTargetPitch (pitchForTuning (controls[3]));
}

AdvancedComb::PeakAnalysis AdvancedComb::analysePeak() const noexcept
{
    // The mix as N (s) / (s^2 + R s + 1) with s = j W: |N|^2 = a u^2 + b u + c and
    // |den|^2 = u^2 + p u + 1, where u = W^2.
    const double B1 = (double) stageGain[0] - 1.0;
    const double lowTotal = lowpassMix + B1 * lowpassBoostMix;
    const double bandTotal = bandpassMix + B1 * bandpassBoostMix;
    const double highTotal = highpassMix + B1 * highpassBoostMix;
    const double R = damping;

    // Collecting powers of W, the numerator's real part is alpha + beta u and its imaginary part
    // is gamma W. The input term contributes the whole denominator, hence its share in all three.
    const double alpha = lowTotal + inputMix;
    const double beta = -(highTotal + inputMix);
    const double gamma = bandTotal + inputMix * R;

    const double a = beta * beta, b = 2.0 * alpha * beta + gamma * gamma, c = alpha * alpha;
    const double p = R * R - 2.0;

    auto ratio = [&] (double u) { return (a * u * u + b * u + c) / (u * u + p * u + 1.0); };

    // Starts from the two ends of the axis, where the ratio is c at u = 0 and a at infinity, since
    // the maximum need not be a stationary point.
    double best = c, bestU = 0.0;
    if (a > best)
    {
        best = a;
        bestU = std::numeric_limits<double>::infinity();
    }

    // Stationary points: (a p - b) u^2 + 2 (a - c) u + (b - c p) = 0.
    const double qa = a * p - b, qb = 2.0 * (a - c), qc = b - c * p;
    // Negative entries mean no root and are skipped by the search below. A pure low pass with R =
    // 0.1 has a = b = 0 and c = 1, so the equation is linear with u = 0.995, giving a gain of
    // about 10.01.
    double roots[2] { -1.0, -1.0 };

    if (std::abs (qa) < 1.0e-14)
    {
        if (std::abs (qb) > 1.0e-14)
            roots[0] = -qc / qb;
    }
    else
    {
        const double discriminant = qb * qb - 4.0 * qa * qc;
        if (discriminant >= 0.0)
        {
            const double root = std::sqrt (discriminant);
            roots[0] = (-qb + root) / (2.0 * qa);
            roots[1] = (-qb - root) / (2.0 * qa);
        }
    }

    for (double u : roots)
        if (u > 0.0 && std::isfinite (u))
        {
            const double v = ratio (u);
            if (v > best)
            {
                best = v;
                bestU = u;
            }
        }

    PeakAnalysis result;
    result.gain = std::sqrt (juce::jmax (0.0, best));
    result.frequency = std::sqrt (bestU);
    return result;
}

int AdvancedComb::referenceHarmonic() const noexcept
{
    // The highest harmonic below 0.45 of the rate, at least 1: a pitch of 440 Hz at 44100 Hz gives
    // 45.
    const int top = juce::jmax (1, (int) std::floor (0.45 * sampleRate / (double) pitch));

    if (peakFrequency <= 0.0)
        return 1;
    if (! std::isfinite (peakFrequency))
        return top;

    // Undoes the bilinear warping to turn the prototype frequency into a digital one. A peak at
    // 1000 Hz over a pitch of 440 Hz is 2.27, so harmonic 2 is chosen.
    const double omega = 2.0 * std::atan (peakFrequency * g);
    const double frequency = omega * sampleRate / juce::MathConstants<double>::twoPi;
    return juce::jlimit (1, top, (int) std::lround (frequency / (double) pitch));
}

void AdvancedComb::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void AdvancedComb::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float AdvancedComb::processSample (float x)
{
    if (! isPrepared())
        return 0.0f;

    const float input = filterInput (x);
    const float d = popDelay();
    const double w = softClip (input * inputGain + (float) (feedback * d));

    const double R = damping;
    // Solves hp = w - R bp - lp for the current sample in closed form, as bp and lp themselves
    // depend on hp. bp must then be formed before s1 is overwritten, and lp before s2 is.
    const double hp = (w - s2 - (g + R) * s1) / ((g + R) * g + 1.0);
    const double bp = g * hp + s1;
    s1 = (2.0 * bp - s1) * integratorLeak;
    const double lp = bp * g + s2;
    s2 = (2.0 * lp - s2) * integratorLeak;
    guardState (s1);
    guardState (s2);

    const double B1 = (double) stageGain[0] - 1.0;
    const double y = lowpassMix * lp + inputMix * w + bandpassMix * bp + highpassMix * hp
                     + B1 * (lowpassBoostMix * lp + bandpassBoostMix * bp + highpassBoostMix * hp);

    // Bounding the value and replacing a non-finite one here keeps it out of the DC blocker and
    // the line, where it would recirculate.
    const float b = blockDc ((float) juce::jlimit (-2.0, 2.0, std::isfinite (y) ? y : 0.0));
    pushDelay (b);
    return b;
}

std::complex<double> AdvancedComb::svfResponse (double omega) const noexcept
{
    using C = std::complex<double>;

    // States of the trapezoidal integrators per unit input, leak included:
    // z s1 = leak (2 bp - s1) and z s2 = leak (2 lp - s2), with bp and lp linear in s1, s2.
    const double R = damping, k = g + R, den = k * g + 1.0, q = 2.0 * integratorLeak / den;
    const C z = std::polar (1.0, omega);

    const C a11 = z + integratorLeak - q, a12 = q * g;
    const C a21 = -q * g, a22 = z + integratorLeak - q * (1.0 + g * R);
    const C r1 = q * g, r2 = q * g * g;
    // Cramer's rule on the two state equations; a vanishing determinant falls back to a flat
    // response.
    const C det = a11 * a22 - a12 * a21;

    if (std::abs (det) < 1.0e-300)
        return 1.0;

    const C S1 = (r1 * a22 - a12 * r2) / det;
    const C S2 = (a11 * r2 - a21 * r1) / det;

    const C hp = (1.0 - S2 - k * S1) / den;
    const C bp = (g - g * S2 + S1) / den;
    const C lp = (g * g + g * S1 + (1.0 + g * R) * S2) / den;

    const double B1 = (double) stageGain[0] - 1.0;
    // inputMix stands alone because the filter's input is taken as 1.
    return lowpassMix * lp + inputMix + bandpassMix * bp + highpassMix * hp
           + B1 * (lowpassBoostMix * lp + bandpassBoostMix * bp + highpassBoostMix * hp);
}

std::complex<double> AdvancedComb::loopFilterResponse (double omega) const noexcept
{
    return svfResponse (omega) * dcBlockerResponse (omega);
}

std::complex<double> AdvancedComb::getLoopResponse (double frequency) const
{
    // One trip round the loop, without the soft clipping, so it describes small signals.
    const double omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    return feedback * loopFilterResponse (omega) * delayResponse (omega);
}

float AdvancedComb::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    const double omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const auto forward = (double) inputGain * inputFilterResponse (omega) * loopFilterResponse (omega);
    // Closed-loop gain: a loop term of 0.9 in phase multiplies the forward path by 10, in opposite
    // phase by about 0.53.
    const auto h = forward / (1.0 - feedback * loopFilterResponse (omega) * delayResponse (omega));
    const auto m = (float) std::abs (h);
    return std::isfinite (m) ? m : 0.0f;
}
