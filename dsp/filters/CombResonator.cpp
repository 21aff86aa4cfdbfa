/*
 * Runs a pitched feedback loop one sample at a time and gives its linear response for display.
 * Control changes set the damping first, then the pitch, because the base class derives the read
 * delay from loopFilterResponse, which uses the damping coefficient. The same response feeds the
 * magnitude query, so sound, tuning and display share one loop model.
 */
#include "dsp/filters/CombResonator.h"

CombResonator::CombResonator()
    : CombTopology (TopologyType::combResonator, 2.0f)
{
    // The tuning calls the virtual loopFilterResponse, which resolves to this class only from its
    // own constructor onwards.
    setTargetPitch (440.0f);
}

void CombResonator::prepare (const juce::dsp::ProcessSpec& spec)
{
    CombTopology::prepare (spec);

    // The damping coefficient and the tuning depend on the rate.
    lastBrightness = -1.0f;
    // Brightness is clamped to 0..10, so the -1 above never matches and the replay recomputes the
    // damping.
    if (hasControls)
        setParameters (controls[0], controls[1], controls[2], controls[3]);
}

void CombResonator::setParameters (float cutoff, float newResonance, float drive, float slope)
{
    controls[0] = cutoff;
    controls[1] = newResonance;
    controls[2] = drive;
    controls[3] = slope;
    hasControls = true;

    // Damping first: the tuning below depends on its phase.
    const float brightness = std::isfinite (slope) ? juce::jlimit (0.0f, 10.0f, slope) : 10.0f;
    if (brightness != lastBrightness)
    {
        lastBrightness = brightness;
        // Exponential sweep: 0 gives 20 Hz, 5 about 632 Hz, 10 gives 20 kHz, capped at 19845 Hz
        // for a 44.1 kHz rate.
        dampingFrequency = juce::jmin (20.0f * std::pow (1000.0f, brightness / 10.0f), (float) (0.45 * sampleRate));
        const auto a = (float) (juce::MathConstants<double>::twoPi * dampingFrequency / sampleRate);
        dampingCoefficient = a / (a + 1.0f);
    }

    setTargetPitch (cutoff);

    resonance = std::isfinite (newResonance) ? newResonance : 0.707f;
    // Maps 0.1..20 to 0..0.999, so 10 gives about 0.497; staying below 1 lets the ringing decay.
    feedback = (juce::jlimit (0.1f, 20.0f, resonance) - 0.1f) * 0.999f / 19.9f;
    inputGain = std::isfinite (drive) ? juce::jlimit (0.1f, 10.0f, drive) : 1.0f;
}

void CombResonator::processBlock (float* samples, int numSamples)
{
    processEachSample (*this, samples, numSamples);
}

void CombResonator::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processEachSamplePair (*this, partner, first, second, numSamples);
}

float CombResonator::processSample (float x)
{
    if (! isPrepared())
        return 0.0f;

    const float input = filterInput (x);
    // Read before write: the line holds only earlier outputs here.
    const float d = popDelay();

    dampingState += (d - dampingState) * dampingCoefficient;
    const float b = blockDc (dampingState);

    const float w = softClip (feedback * b + input * inputGain);
    pushDelay (w);
    return w;
}

std::complex<double> CombResonator::loopFilterResponse (double omega) const noexcept
{
    const double c = dampingCoefficient;
    const auto damping = c / (1.0 - (1.0 - c) * std::polar (1.0, -omega));
    return damping * dcBlockerResponse (omega);
}

std::complex<double> CombResonator::getLoopResponse (double frequency) const
{
    const double omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    return (double) feedback * loopFilterResponse (omega) * delayResponse (omega);
}

float CombResonator::getMagnitudeForFrequency (float frequency, float rate) const
{
    if (rate <= 0.0f)
        return 1.0f;

    // The loop runs at the prepared rate; a query at another rate reads the same frequency.
    const double omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    // Treats softClip as unity gain; the output is taken at the summing point, so the numerator
    // has no delay term.
    const auto h = (double) inputGain * inputFilterResponse (omega) / (1.0 - getLoopResponse ((double) frequency));
    const auto m = (float) std::abs (h);
    return std::isfinite (m) ? m : 0.0f;
}
