/*
 * Runs the input through a series of state-variable stages whose input and damping path are both
 * saturated, solving each stage's implicit equation by iteration. The setters store raw controls
 * and updateCoefficients turns them into stage count, weights, dampings and gains. The magnitude
 * uses a linear version of the stage with the same mixStage, so edits to the stage equation must
 * be made in linearStage and processSample alike.
 */
#include "dsp/filters/OberheimFilter.h"

#include "dsp/filters/StateSpaceResponse.h"

namespace
{
constexpr double stageLeak = 0.999999;

double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

struct Mix
{
    double input, low, band, high, lowBoost, bandBoost, highBoost;
};

struct StageOutputs
{
    double lp, bp, hp;
};

// Linear stage (small signals): (g^2 + 1) hp + R (g hp + s1) = x - (g s1 + s2).
StageOutputs linearStage (double& s1, double& s2, double x, double g, double R) noexcept
{
    const double hp = (x - g * s1 - s2 - R * s1) / (g * g + 1.0 + R * g);
    const double bp = hp * g + s1;
    const double lp = bp * g + s2;
    s1 = (2.0 * bp - s1) * stageLeak;
    s2 = (2.0 * lp - s2) * stageLeak;
    return { lp, bp, hp };
}

// With a boost of 1 the factor a is 0 and the boost mixes add nothing. x is the input the mix adds
// back directly.
double mixStage (const StageOutputs& o, double x, double R, double boost, const Mix& m) noexcept
{
    // The boost mixes use the band-pass normalised to a peak of 1.
    const double a = boost - 1.0;
    return (a * m.lowBoost + m.low) * o.lp + m.input * x + m.band * o.bp + a * m.bandBoost * R * o.bp
         + (a * m.highBoost + m.high) * o.hp;
}
} // namespace

OberheimFilter::OberheimFilter()
    : FilterTopology (TopologyType::oberheim)
{
    // Fills the mixes and coefficients at once, so the object has usable values before prepare.
    OberheimFilter::setFilterMode (filterMode);
}

void OberheimFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 44100.0;
    updateCoefficients();
    reset();
}

void OberheimFilter::reset()
{
    s1.fill (0.0);
    s2.fill (0.0);
}

void OberheimFilter::setFilterMode (int mode)
{
    filterMode = mode;
    applyModeMixTableA (mode);
    updateCoefficients();
}

void OberheimFilter::setParameters (float newCutoff, float newResonance, float newThird, float newSlope)
{
    cutoff = newCutoff;
    resonance = newResonance;
    third = newThird;
    slope = newSlope;
    updateCoefficients();
}

double OberheimFilter::stageCoefficient (double rate) const noexcept
{
    const double fc = juce::jlimit (20.0, 0.48 * rate, finiteOr ((double) cutoff, 1000.0));
    // The cap takes over near fc / rate = 0.245, so at 48 kHz cutoffs above roughly 11.8 kHz all
    // share one coefficient.
    return juce::jmin (tanApprox (fc / rate), 0.97);
}

void OberheimFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    g = stageCoefficient (sampleRate);

    const int previouslyRunning = runningStages;
    // A slope of 30 gives a count of 2.5, three running stages and weights of 1, 1 and 0.5. The
    // tiny subtraction keeps a rounding surplus, such as 2.0000000001, from starting another
    // stage.
    stageCount = juce::jlimit (1.0, (double) maxStages, finiteOr (slope / 12.0, 1.0));
    runningStages = juce::jmin (maxStages, (int) std::ceil (stageCount - 1.0e-9));

    // Stages that stop running are cleared, so that they start from rest when they return.
    for (int i = runningStages; i < previouslyRunning; ++i)
        s1[(size_t) i] = s2[(size_t) i] = 0.0;

    double resonanceGain, boostDb, driveRatio;
    if (isShelfMode (filterMode))
    {
        // Boost in dB; shape 0..100 % as a resonance gain of 1..15.8 at the cutoff.
        boostDb = juce::jlimit (-24.0, 24.0, finiteOr (resonance, 0.0));
        resonanceGain = std::pow (10.0, juce::jlimit (0.0, 100.0, finiteOr (third, 0.0)) / 100.0 * 1.2);
        driveRatio = 1.0;
    }
    else
    {
        boostDb = 0.0;
        // Resonance 0 gives q = 1 and 10 gives about 15.8; dividing by 0.707 expresses it relative
        // to a single Butterworth stage.
        const double q = std::pow (10.0, juce::jlimit (0.0, 10.0, finiteOr (resonance, 0.707)) * 0.12);
        resonanceGain = q / 0.70710677;
        driveRatio = juce::jlimit (1.0, 20.0, finiteOr (1.0 + 0.09 * third, 1.0));
    }

    // The resonance gain spread over the whole stages as a root; Butterworth damping per stage.
    const double root = lookupStageRoot ((float) resonanceGain, (int) stageCount);
    for (int i = 0; i < maxStages; ++i)
    {
        // The index is held at the last running stage, so idle stages also get a valid damping.
        const double q = getButterworthQ (runningStages, juce::jmin (i, runningStages - 1));
        // The floor of 0.04 limits a stage's Q to 25.
        damping[(size_t) i] = juce::jmax (0.04, 1.0 / (q * root));
        weight[(size_t) i] = juce::jlimit (0.0, 1.0, stageCount - i);
    }

    // The decibels are split over the stage count: 12 dB over two stages is 10^(12/40), about 2,
    // for each.
    stageShelfGain = std::pow (10.0, boostDb / (20.0 * stageCount));
    shaperDrive = 0.5 * driveRatio;
    // A drive of 100 gives a ratio of 10, so the shaper drive becomes 5 and the output gain 2.35.
    outputGain = 1.0 + 0.15 * (driveRatio - 1.0);
}

void OberheimFilter::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void OberheimFilter::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float OberheimFilter::processSample (float x)
{
    if (! std::isfinite (x))
    {
        reset();
        return 0.0f;
    }

    const Mix m { inputMix, lowpassMix, bandpassMix, highpassMix, lowpassBoostMix, bandpassBoostMix, highpassBoostMix };
    const double kappa = shaperDrive;
    const double g2 = g * g;
    double v = x;

    for (int i = 0; i < runningStages; ++i)
    {
        auto& a = s1[(size_t) i];
        auto& b = s2[(size_t) i];
        const double R = damping[(size_t) i];

        // Saturated stage input, then the high-pass u of the stage with its damping path
        // saturated: (g^2 + 1) u + softClip (kappa R (g u + s1)) / kappa = h - (g s1 + s2).
        const double h = softClip (kappa * v) / kappa;
        // What the stage must balance: its saturated input less the part already fixed by the two
        // states.
        const double rhs = h - (g * a + b);

        // The root lies between the values for a damping term of -1/kappa and +1/kappa;
        // start from the linear solution.
        double lo = (rhs - 1.0 / kappa) / (g2 + 1.0);
        double hi = (rhs + 1.0 / kappa) / (g2 + 1.0);
        double u = juce::jlimit (lo, hi, (rhs - R * a) / (g2 + 1.0 + R * g));

        // Newton steps guarded by a bracket, at most four for each stage and sample, which bounds
        // the cost. The last estimate is used even if it has not converged.
        for (int iteration = 0; iteration < 4; ++iteration)
        {
            const double damp = kappa * R * (u * g + a);
            const double t = softClip (damp);
            const double f = (g2 + 1.0) * u + t / kappa - rhs;
            if (f == 0.0)
                break;

            // f rises with u, so its sign tells on which side the root lies and which bound can
            // move in.
            if (f > 0.0) hi = u; else lo = u;

            // Derivative of f; the g2 + 1 part keeps it away from zero where the saturation is
            // flat.
            const double slopeAtU = softClipSlope (damp) * R * g + g2 + 1.0;
            const double next = u - f / slopeAtU;

            // A step that leaves the bracket, or is NaN and fails both comparisons, is replaced by
            // the midpoint.
            if (next >= lo && next <= hi)
            {
                const bool converged = std::abs (next - u) < 1.0e-9 * (1.0 + std::abs (u));
                u = next;
                if (converged)
                    break;
            }
            else
            {
                u = 0.5 * (lo + hi);
            }
        }

        // The linear solution stands in when the iteration gives no finite value.
        if (! std::isfinite (u))
            u = (rhs - R * a) / (g2 + 1.0 + R * g);

        const double bp = u * g + a;
        const double lp = bp * g + b;
        // Both outputs are computed before either state is overwritten, since bp needs the old a
        // and lp the old b.
        a = (2.0 * bp - a) * stageLeak;
        b = (2.0 * lp - b) * stageLeak;

        // The mix receives v itself, not the saturated h, so an input part of the mix bypasses the
        // saturation.
        const double y = mixStage ({ lp, bp, u }, v, R, stageShelfGain, m);
        const double w = weight[(size_t) i];
        // A fractional last stage is crossfaded with its input, so the slope can move smoothly
        // between whole stages.
        v = w * y + (1.0 - w) * v;
    }

    const double out = v * outputGain;
    // Clearing the states stops one non-finite result from feeding back into later samples.
    if (! std::isfinite (out))
    {
        reset();
        return 0.0f;
    }

    return (float) out;
}

float OberheimFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (! (rate > 0.0f))
        return 1.0f;

    const double sr = rate;
    const double omega = juce::MathConstants<double>::twoPi * juce::jlimit (0.0, 0.5 * sr, (double) frequency) / sr;
    // Only g depends on the rate and is recomputed for the one given; dampings, weights and gains
    // are reused as they are.
    const double gd = stageCoefficient (sr);
    const Mix m { inputMix, lowpassMix, bandpassMix, highpassMix, lowpassBoostMix, bandpassBoostMix, highpassBoostMix };
    const double boost = stageShelfGain;
    // The output gain is a constant factor, so it seeds the product of the stage responses.
    std::complex<double> total (outputGain, 0.0);

    // Small signals: both saturations are at their slope 1.
    for (int i = 0; i < runningStages; ++i)
    {
        const double R = damping[(size_t) i];
        auto step = [gd, R, boost, &m] (const std::array<double, 2>& state, double x, std::array<double, 2>& next)
        {
            next = state;
            return mixStage (linearStage (next[0], next[1], x, gd, R), x, R, boost, m);
        };

        const double w = weight[(size_t) i];
        // The same blend as in processSample, done on complex values because the phase of a stage
        // against its input affects the sum.
        total *= (1.0 - w) + w * stateSpaceResponse<2> (step, omega);
    }

    const auto magnitude = (float) std::abs (total);
    return std::isfinite (magnitude) ? magnitude : 0.0f;
}
