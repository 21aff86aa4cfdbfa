#pragma once

#include "dsp/FilterTopology.h"

/**
    Type 7, "Harsh": one nonlinear two-pole core (Sallen-Key response, damping 3 - k) after an
    input waveshaper, with a feedback that rises with the signal's envelope and saturates.

    Knobs outside the shelf group: cutoff, resonance (Q), drive (how far the envelope raises
    the feedback) and saturation (the waveshaper's intensity). In the shelf group: cutoff,
    boost in dB, shape (Q of the shelf or bell) and saturation.

    The mode mix lives in the base's mode-mix fields (the cascades' table without the
    LS-Peak-HS mix, see setFilterMode).
    Signal state in double precision; the envelope survives reset.
*/
class SallenKeyFilter : public FilterTopology
{
public:
    SallenKeyFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterMode (int mode) override;

    double getFeedback() const noexcept        { return k; }
    double getInputGain() const noexcept       { return shaperGain; }
    double getEnvelope() const noexcept        { return envelope; }

private:
    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.707f, third = 0.0f, saturation = 50.0f;

    double g = 0.0, k = 1.586;     // integrator coefficient and linear feedback (damping 3 - k)
    double leak = 1.0;             // per-sample factor of both states
    double drive = 1.0;            // 1..10: how far the envelope raises the feedback
    double shaperDrive = 0.5;      // waveshaper: softClip (shaperDrive x) / shaperDrive x shaperGain
    double shaperGain = 1.0;       // make-up, also the small-signal gain
    double feedbackHeadroom = 4.0; // level at which the feedback saturates
    double boostWeight = 0.0;      // weight of the boost mixes: linear boost - 1 in the shelf group

    double s1 = 0.0, s2 = 0.0, envelope = 0.0;
};
