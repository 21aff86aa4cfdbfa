#pragma once

#include "dsp/filters/CombTopology.h"

/**
    Type 10, "Metallic": a feedback comb with a two-pole state-variable filter in its loop,
    tuned by the "Tuning" control as a note (24..108). The input joins the delayed signal
    through a soft saturation, the loop filter shapes it by the filter mode (low, high or band
    pass, low plus high, or a low, high or peak shelf of the input), the DC blocker follows,
    and the result is both the output and what goes into the line:

        w = softClip (input + feedback x delayed),  b = dcBlock (filter (w)),  output b.

    The loop gain stays below 0.99 at every frequency: the feedback ("Tone") is limited by the
    loop filter's peak gain. The filter's damping is 1 / "Shape" (outside the shelf group) or
    1 (in the shelf group, whose third control is the boost).
*/
class AdvancedComb : public CombTopology
{
public:
    AdvancedComb();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float tone, float shape, float tuning) override;
    void setFilterMode (int mode) override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    std::complex<double> getLoopResponse (double frequency) const override;

    double getFeedback() const noexcept         { return feedback; }
    double getNominalFeedback() const noexcept  { return nominalFeedback; }
    double getDamping() const noexcept          { return damping; }
    double getPeakGain() const noexcept         { return peakGain; }
    float getShelfGain() const noexcept         { return stageGain[0]; }

    // Pitch of a "Tuning" value: note 24 + 8.4 x tuning (32.7 Hz .. 4186 Hz).
    static float pitchForTuning (float tuning) noexcept;

    static constexpr double loopGainLimit = 0.99;

protected:
    void clearLoopState() noexcept override     { s1 = s2 = 0.0; }
    std::complex<double> loopFilterResponse (double omega) const noexcept override;
    int referenceHarmonic() const noexcept override;

private:
    struct PeakAnalysis
    {
        double gain = 1.0;        // the largest magnitude of the loop filter
        double frequency = 0.0;   // where it lies, as the normalised frequency of the prototype
    };

    // The state-variable filter's mix (leaky integrators included) at omega.
    std::complex<double> svfResponse (double omega) const noexcept;

    // Largest magnitude of the mode's mix of the two-pole prototype, found in closed form.
    PeakAnalysis analysePeak() const noexcept;

    void derive() noexcept;

    double g = 0.0, damping = 0.707;
    double s1 = 0.0, s2 = 0.0;
    double nominalFeedback = 0.5, feedback = 0.5;
    double peakGain = 1.0, peakFrequency = 0.0;
    float controls[4] { 1000.0f, 66.0f, 1.0f, 1.0f };   // cutoff, tone, shape or boost, tuning
};
