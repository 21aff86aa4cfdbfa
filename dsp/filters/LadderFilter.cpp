/*
 * Computes a four-pole ladder whose saturating feedback is solved within each sample. Controls
 * pass through two stages: computeControls interprets them according to the mode, then
 * updateCoefficients turns cutoff and pole count into g and the pole weights, so the order
 * matters. processSample predicts the fourth pole's output with solveFeedback, runs the poles once
 * and hands their taps to mixTaps. getLinearResponse builds the same taps as complex numbers and
 * uses the same mixTaps, which keeps the displayed curve and the sound on one mixing rule.
 */
#include "dsp/filters/LadderFilter.h"

namespace
{
// Used by both processSample and getLinearResponse; the response matches the audio only while they
// share it.
constexpr double stateLeak = 0.999999;

float clipped (double u) noexcept
{
    return softClip ((float) u);
}
} // namespace

// This character runs all four solver steps for each sample, and its noise scale is about 1 /
// 2^31, matching the 31 bits kept from the seed.
LadderFilter::LadderFilter()
    : LadderFilter (Character { TopologyType::ladder, 0.09, 3.75, 4, false, false, false, 4.65661287e-10 })
{
}

LadderFilter::LadderFilter (const Character& c)
    : FilterTopology (c.type), character (c)
{
    applyModeMixTableB (filterMode);
    computeControls();
    updateCoefficients();
}

void LadderFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 44100.0;
    updateCoefficients();
    reset();
}

void LadderFilter::reset()
{
    std::fill (std::begin (s), std::end (s), 0.0);
}

void LadderFilter::setFilterMode (int mode)
{
    filterMode = mode;
    applyModeMixTableB (mode);

    // The shelf group reads the controls differently.
    computeControls();
    updateCoefficients();
}

void LadderFilter::setParameters (float newCutoff, float newResonance, float drive, float slope)
{
    auto finiteOr = [] (float v, double fallback) { return std::isfinite (v) ? (double) v : fallback; };

    cutoff = finiteOr (newCutoff, 1000.0);
    resonance = finiteOr (newResonance, 0.707);
    thirdControl = finiteOr (drive, 0.0);
    slopeControl = finiteOr (slope, 12.0);

    computeControls();
    updateCoefficients();
}

void LadderFilter::computeControls() noexcept
{
    if (! isShelfMode (filterMode))
    {
        // Slope 30 means 2.5 poles. The value is not limited here; updateCoefficients and mixTaps
        // clamp it where they use it.
        poleCount = slopeControl / 12.0;
        workingResonance = juce::jlimit (0.0, 10.0, resonance);
        shelfGain = 1.0;
    }
    else
    {
        // Second control: boost in dB; fourth: "Shape" 0..100 % as one to four poles.
        shelfGain = std::pow (10.0, juce::jlimit (-100.0, 48.0, resonance) / 20.0);
        poleCount = slopeControl / 100.0 * 3.0 + 1.0;
        // The resonance control carries the boost in this group, so the feedback is held at a
        // fixed, small amount.
        workingResonance = 0.707;
    }

    driveGain = 1.0 + character.driveScale * juce::jmax (0.0, thirdControl);
}

void LadderFilter::updateCoefficients()
{
    const double fc = juce::jlimit (20.0, 0.48 * sampleRate, cutoff);
    g = tanApprox (fc / sampleRate);

    // At most two neighbouring pole counts take part.
    const double e = juce::jlimit (1.0, 4.0, poleCount);
    // The weights are triangles around each pole count and sum to one: e = 2.5 gives 0.5 to two
    // poles and 0.5 to three. As e is at least 1, the weight for zero poles comes out as 0.
    for (int k = 0; k <= 4; ++k)
        poleWeight[k] = juce::jmax (0.0, 1.0 - std::abs (e - k));
}

double LadderFilter::nextNoise() noexcept
{
    // Unsigned arithmetic wraps by definition, which the generator relies on. reset leaves the
    // seed alone, so the noise continues its sequence.
    seed = seed * 1103515245u + 12345u;
    return (double) (seed & 0x7fffffffu) * character.noiseScale;
}

double LadderFilter::solveFeedback (double S, double G4, double m, double K) const noexcept
{
    // u = S + G4 (m - softClip (K u)): monotonic in u, so one root, inside [S - 2, S + 2].
    double lower = S - 2.0, upper = S + 2.0, u = S;

    for (int step = 0; step < character.maxNewtonSteps; ++step)
    {
        // F is the error of the current guess, u - S - G4 * (m - a), and is zero at the root.
        const double ku = juce::jlimit (-20.0, 20.0, K * u);
        const double a = clipped (ku);
        const double F = a * G4 + u - m * G4 - S;

        if (character.stopEarly && std::abs (F) < 1.0e-7)
            break;

        // F rises with u, so its sign tells which side of the root u is on, and the bracket
        // shrinks to match.
        if (F >= 0.0)
            upper = u;
        else
            lower = u;

        // C is the derivative of F; keeping it away from zero protects the division.
        double C = softClipSlope (ku) * K * G4 + 1.0;
        if (std::abs (C) < 1.0e-6)
            C = C < 0.0 ? -1.0e-6 : 1.0e-6;

        // Newton steps are limited to 0.25, and a step that leaves the bracket is replaced by its
        // midpoint.
        u -= juce::jlimit (-0.25, 0.25, F / C);
        if (u < lower || u > upper)
            u = 0.5 * (lower + upper);

        if (character.stopEarly && upper - lower < 1.0e-10)
            break;
    }

    return std::isfinite (u) ? u : S;
}

// Combines the taps according to mode, slope and shelf gain. Only sums and real factors are
// applied to them, so the same body serves samples and complex responses.
template <typename T>
T LadderFilter::mixTaps (const PoleTaps<T>& t, T x) const noexcept
{
    const double B1 = shelfGain - 1.0;
    // At low frequencies the closed loop divides the signal by 1 + K, for example by 4.75 at K =
    // 3.75; this factor restores it.
    const double level = character.compensateLevel ? 1.0 + feedbackGain() : 1.0;

    if (! isShelfMode (filterMode))
    {
        // Outside the shelf group shelfGain is 1, so B1 is 0 and the boost mixes drop out.
        const T four = (B1 * lowpassBoostMix + lowpassMix) * t.y4 + (B1 * bandpassBoostMix + bandpassMix) * t.band4
                       + (B1 * highpassBoostMix + highpassMix) * t.high4;

        T o1 = t.y1, o2 = t.y2, o3 = t.y3;
        if (filterMode == 2)
        {
            // With L as one pole's response, these are (1 - L), (1 - L)^2 and (1 - L)^3 written
            // out in taps.
            o1 = t.m - t.y1;
            o2 = t.m - 2.0 * t.y1 + t.y2;
            o3 = t.m - 3.0 * t.y1 + 3.0 * t.y2 - t.y3;
        }
        else if (filterMode == 3)
        {
            o1 = t.band2;
            o2 = t.band2;
            o3 = 4.0 * t.y2 - 4.0 * t.y3;
        }

        const T filtered = poleWeight[1] * o1 + poleWeight[2] * o2 + poleWeight[3] * o3 + poleWeight[4] * four;
        // The factor 2 / 0.75 undoes the input stage's scaling but leaves the drive gain in. The
        // dry input joins only through the four-pole share.
        return filtered * level * inputHeadroom / inputStageGain + (poleWeight[0] + poleWeight[4] * inputMix) * x;
    }

    const double V = juce::jlimit (0.0, 1.0, (poleCount - 1.0) / 3.0);
    const T part = lowpassBoostMix * (V * t.y4 + (1.0 - V) * t.y1)
                   + bandpassBoostMix * (V * t.band4 + (1.0 - V) * t.band2)
                   + highpassBoostMix * (V * t.high4 + (1.0 - V) * (t.m - t.y1));
    // At 0 dB boost B1 is 0 and the input passes unchanged.
    return x + B1 * part * level * inputHeadroom / (inputStageGain * driveGain);
}

void LadderFilter::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void LadderFilter::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float LadderFilter::processSample (float input)
{
    // A bad input counts as silence, so the states ring on instead of being cleared.
    const double x = std::isfinite (input) ? (double) input : 0.0;

    if (character.guardStates && ! (std::isfinite (s[0]) && std::isfinite (s[1]) && std::isfinite (s[2]) && std::isfinite (s[3])))
        reset();

    const double n = nextNoise();

    const double K = feedbackGain();
    const double inv = 1.0 / (1.0 + g);
    const double G = g * inv;
    const double G4 = G * G * G * G;

    // The fourth pole's output from the states alone.
    const double S = (((s[0] * inv * g + s[1]) * inv * g + s[2]) * inv * g + s[3]) * inv;

    // Input stage at the core's level, and a trace of noise while anything sounds.
    const double core = x / inputHeadroom;
    double m = (double) clipped (driveGain * core) * inputStageGain;
    // With the input and all states at exactly zero no noise is added, so silence stays silent.
    if (core != 0.0 || s[0] != 0.0 || s[1] != 0.0 || s[2] != 0.0 || s[3] != 0.0)
        m += (std::abs (m) * 1.0e-5 * (1.0 + 0.2 * driveGain) + K * 1.0e-6) * (n - 0.5);

    // u predicts y4 with this sample's feedback included; subtracting its clipped value from m
    // lets the poles below run in plain sequence.
    const double u = solveFeedback (S, G4, m, K);
    m -= (double) clipped (K * u);

    const double y1 = (m * g + s[0]) * inv;
    const double y2 = (y1 * g + s[1]) * inv;
    const double y3 = (y2 * g + s[2]) * inv;
    const double y4 = (y3 * g + s[3]) * inv;
    // The states change only after all four outputs exist, because each output needs its own old
    // state.
    s[0] = (2.0 * y1 - s[0]) * stateLeak;
    s[1] = (2.0 * y2 - s[1]) * stateLeak;
    s[2] = (2.0 * y3 - s[2]) * stateLeak;
    s[3] = (2.0 * y4 - s[3]) * stateLeak;

    // The coefficients 1, -4, 6, -4, 1 expand (1 - L)^4, and band4 below expands 4 L^2 (1 - L)^2.
    const double high4 = m - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const double band4 = 4.0 * y2 - 8.0 * y3 + 4.0 * y4;
    const double band2 = 2.0 * y1 - 2.0 * y2;
    const double out = mixTaps (PoleTaps<double> { m, y1, y2, y3, y4, band2, band4, high4 }, x);

    return std::isfinite (out) ? (float) out : 0.0f;
}

std::complex<double> LadderFilter::getLinearResponse (double frequency) const noexcept
{
    using C = std::complex<double>;

    // The stored rate is used because g was computed for it.
    const double omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const C z = std::polar (1.0, omega);

    // One trapezoidal pole with its leaky state, and the loop closed around four of them.
    const C L = g * (z + stateLeak) / ((1.0 + g) * (z + stateLeak) - 2.0 * stateLeak);
    const C L2 = L * L, L4 = L2 * L2;
    const double K = feedbackGain();
    const double inputGain = inputStageGain * driveGain / inputHeadroom;
    // Solves M = inputGain - K * L4 * M, the loop with its clipping left out.
    const C M = inputGain / (1.0 + K * L4);

    const C y1 = M * L, y2 = M * L2, y3 = y2 * L, y4 = M * L4;
    const C high4 = M * std::pow (1.0 - L, 4);
    const C band4 = 4.0 * M * L2 * (1.0 - L) * (1.0 - L);
    const C band2 = 2.0 * M * L * (1.0 - L);
    return mixTaps (PoleTaps<C> { M, y1, y2, y3, y4, band2, band4, high4 }, C (1.0));
}

float LadderFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    const auto m = (float) std::abs (getLinearResponse ((double) frequency));
    return std::isfinite (m) ? m : 0.0f;
}
