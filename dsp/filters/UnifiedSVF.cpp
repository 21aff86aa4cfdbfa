/*
 * Filters samples through one to maxStages identical trapezoidal two-pole sections in double
 * precision. setParameters turns the control values into cutoff, resonance, gain and order, then
 * updateCoefficients derives g, damping and feedback from them. processSample and
 * getMagnitudeForFrequency both read these values and share modeOutput and the final blend, so a
 * change to the audio path needs the same change in the response. Only the sample path touches the
 * states ic1 and ic2.
 */
#include "dsp/filters/UnifiedSVF.h"

UnifiedSVF::UnifiedSVF()
    : FilterTopology (TopologyType::unifiedSVF)
{
}

void UnifiedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A rate of zero or less falls back to 44100. The coefficients are not recomputed here, so
    // after a rate change setParameters or updateCoefficients has to run before g fits the new
    // rate.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    reset();
}

void UnifiedSVF::reset()
{
    std::fill (std::begin (ic1), std::end (ic1), 0.0);
    std::fill (std::begin (ic2), std::end (ic2), 0.0);
}

int UnifiedSVF::getSectionCount() const noexcept
{
    // Rounds up so that both taps of a fractional order exist: order 2.5 runs three sections. The
    // lower limit covers the initial order of 0.
    return juce::jlimit (1, (int) maxStages, (int) std::ceil (order));
}

double UnifiedSVF::lowpassPeak (double q) noexcept
{
    // Up to Q = 0.7071 the response has no peak above its DC gain of 1. Above that, Q = 1 gives 1
    // / sqrt (0.75) = 1.155.
    return q > juce::MathConstants<double>::sqrt2 * 0.5 ? q / std::sqrt (1.0 - 1.0 / (4.0 * q * q)) : 1.0;
}

double UnifiedSVF::qForLowpassPeak (double peak) noexcept
{
    // A peak below 1 would make the inner root imaginary. Peak 1.155 leads back to Q = 1, and peak
    // 1 to 0.7071.
    peak = juce::jmax (1.0, peak);
    return std::sqrt ((peak * peak + peak * std::sqrt (peak * peak - 1.0)) * 0.5);
}

void UnifiedSVF::setParameters (float newCutoff, float newResonance, float third, float slope)
{
    // NaN passes through jlimit because its comparisons are false, so it is replaced before each
    // clamp.
    auto finiteOr = [] (double v, double fallback) { return std::isfinite (v) ? v : fallback; };

    cutoff = finiteOr (newCutoff, 1000.0);

    if (! isShelfMode (filterMode))
    {
        resonance = finiteOr (newResonance, 0.707);
        gain = juce::jlimit (0.1, 20.0, finiteOr (3.5 * third + 0.5, 0.5));
    }
    else
    {
        // The second control value is the boost in dB, the third the shape (read as resonance).
        gain = juce::jlimit (0.1, 20.0, std::pow (10.0, finiteOr (newResonance, 0.0) / 20.0));
        resonance = finiteOr (third, 0.707);
    }

    // 12 dB per section, as the slope knob says.
    order = juce::jlimit (1.0, (double) maxStages, finiteOr (slope / 12.0, 1.0));
    updateCoefficients();
}

void UnifiedSVF::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    // The cutoff is clamped here and not when stored, because the upper limit depends on the
    // sample rate.
    const double fc = juce::jlimit (20.0, 0.48 * sampleRate, cutoff);
    g = juce::jmin (tanApprox (fc / sampleRate), 0.97);

    const double e = resonance > 0.01 ? 1.0 / (2.0 * resonance) : 1.0;
    const int m = getSectionCount();
    // Identical sections in series narrow the passband. c makes up for this by raising k, and the
    // correction fades as resonance grows. At resonance 0.707 two sections give c = 1.554 and k =
    // 0.707 x 1.277 = 0.903.
    const double c = m >= 2 ? 1.0 / std::sqrt (std::pow (2.0, 1.0 / m) - 1.0) : 1.0;
    const double ratio = resonance / 0.707;
    const double k = juce::jmax ((1.0 / (ratio * ratio + 1.0) * (c - 1.0) + 1.0) * juce::jmax (0.05, e), 0.05);

    // A chain of resonant sections would multiply their peaks: the chain's peak is held to
    // that of one section, and the global feedback is kept below unity loop gain.
    double chainPeak = 1.0;
    damping = k;

    // Each section gets the m-th root of the allowed peak. With k = 0.903 and two sections the
    // peak is 1.241, each section may reach 1.114, and damping becomes 1.058.
    if (m >= 2 && 1.0 / k > juce::MathConstants<double>::sqrt2 * 0.5)
    {
        chainPeak = lowpassPeak (1.0 / k);
        damping = 1.0 / qForLowpassPeak (std::pow (chainPeak, 1.0 / m));
    }

    // Small-gain margin: feedback x chain peak stays at or below 0.995 / chain peak.
    feedback = juce::jmin (1.0 - 1.0 / (gain * gain + 1.0), 0.995, 0.995 / (chainPeak * chainPeak));
}

void UnifiedSVF::limitState (double& state) noexcept
{
    // A NaN or infinity left in a state would feed back into every later sample, so the section
    // restarts from zero.
    if (! std::isfinite (state))
        state = 0.0;
    else if (std::abs (state) > 1.0e8)
        state = 1.0e8 * softClip (state / 1.0e8);
}

template <typename T>
T UnifiedSVF::modeOutput (T input, T hp, T bp, T lp) const noexcept
{
    // In a chain the input is the previous section's tap, so modes 5 to 7 add one boost term per
    // section, while the other modes use this section's outputs alone.
    switch (filterMode)
    {
        case 2:  return hp;
        case 3:  return bp;
        case 4:  return hp + lp;
        case 5:  return input + (gain - 1.0) * lp;
        case 6:  return input + (gain - 1.0) * hp;
        case 7:  return input + (gain - 1.0) * damping * bp;   // normalised bell: gain G at the centre
        default: return lp;
    }
}

void UnifiedSVF::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void UnifiedSVF::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float UnifiedSVF::processSample (float x)
{
    const int N = getSectionCount();
    const double k = damping;
    const double den = g * g + g * k + 1.0;
    const double in = x;

    double outputs[maxStages + 1];
    outputs[0] = in;

    // A single section runs without the global feedback.
    if (N == 1)
    {
        const double hp = (in - (g + k) * ic1[0] - ic2[0]) / den;
        const double bp = hp * g + ic1[0];
        const double lp = bp * g + ic2[0];
        ic1[0] = 2.0 * bp - ic1[0];
        // The factor just below 1 lets the stored low-pass state leak slowly towards zero.
        ic2[0] = (2.0 * lp - ic2[0]) * 0.999999;
        limitState (ic1[0]);
        limitState (ic2[0]);
        outputs[1] = modeOutput (in, hp, bp, lp);
    }
    else
    {
        // lp_i = a u_i + c_i with a = g^2 / den; the last low-pass as a function of the
        // chain input u_0 closes the loop u_0 = x - feedback lp_(N-1).
        const double a = g * g / den;
        double gamma[maxStages], chainConstant = 0.0, aN = 1.0;

        // This pass only reads the states. It has to finish before the next loop overwrites them,
        // since u depends on the whole chain.
        for (int i = 0; i < N; ++i)
        {
            gamma[i] = (g + k) * ic1[i] + ic2[i];
            const double beta = g * ic1[i] + ic2[i];
            chainConstant = chainConstant * a + (beta - a * gamma[i]);
            aN *= a;
        }

        double u = (in - feedback * chainConstant) / (1.0 + feedback * aN);

        for (int i = 0; i < N; ++i)
        {
            const double hp = (u - gamma[i]) / den;
            const double bp = hp * g + ic1[i];
            const double lp = bp * g + ic2[i];
            ic1[i] = 2.0 * bp - ic1[i];
            ic2[i] = (2.0 * lp - ic2[i]) * 0.999999;
            limitState (ic1[i]);
            limitState (ic2[i]);
            outputs[i + 1] = modeOutput (outputs[i], hp, bp, lp);
            u = lp;
        }

        for (int i = N; i < maxStages; ++i)
            ic1[i] = ic2[i] = 0.0;
    }

    // Order 2.5 mixes the taps after two and three sections half and half. At the top order both
    // indices equal N and f is 0. Index 0 is the dry input, used while order is still 0.
    const int lower = juce::jmin ((int) std::floor (order), N);
    const int upper = juce::jmin (lower + 1, N);
    const double f = order - lower;
    const double y = (1.0 - f) * outputs[juce::jmax (0, lower)] + f * outputs[upper];

    return std::isfinite (y) ? (float) y : 0.0f;
}

float UnifiedSVF::getMagnitudeForFrequency (float frequency, float rate) const
{
    // g stays 0 until the coefficients are first computed, and a flat response is reported until
    // then.
    if (rate <= 0.0f || g <= 0.0)
        return 1.0f;

    const double f = juce::jlimit (20.0, 0.499 * (double) rate, (double) frequency);
    // The tangent maps the digital frequency to the section's own scale, where omega = 1 is the
    // centre.
    const double omega = std::tan (juce::MathConstants<double>::pi * f / (double) rate) / g;
    const std::complex<double> s (0.0, omega);
    const std::complex<double> den = 1.0 + damping * s + s * s;
    if (std::abs (den) < 1.0e-10)
        return 1.0f;

    const std::complex<double> lp = 1.0 / den, bp = s / den, hp = s * s / den;
    const int N = getSectionCount();

    std::complex<double> outputs[maxStages + 1];
    outputs[0] = 1.0;

    if (N == 1)
    {
        outputs[1] = modeOutput (std::complex<double> (1.0), hp, bp, lp);
    }
    else
    {
        // This is the closed loop of processSample as a response: the chain input is 1 / (1 +
        // feedback lp^N), and each section passes its low-pass on to the next.
        std::complex<double> u = 1.0 / (1.0 + feedback * std::pow (lp, N));
        for (int i = 0; i < N; ++i)
        {
            outputs[i + 1] = modeOutput (outputs[i], hp * u, bp * u, lp * u);
            u *= lp;
        }
    }

    const int lower = juce::jmin ((int) std::floor (order), N);
    const int upper = juce::jmin (lower + 1, N);
    const double frac = order - lower;
    const auto magnitude = (float) std::abs ((1.0 - frac) * outputs[juce::jmax (0, lower)] + frac * outputs[upper]);
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
