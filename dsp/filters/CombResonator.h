#pragma once

#include "dsp/filters/CombTopology.h"

/**
    Type 9: a feedback comb tuned by the cutoff control. The loop runs through a one-pole
    damping low-pass ("Brightness") and the DC blocker, is scaled by the feedback
    ("Res", 0..0.999) and saturates softly where the input ("Drive", 0.1..10) joins it:

        w = softClip (feedback x damped + drive x input),  output w,  w goes into the line.

    Small signals see 1 / (1 - feedback x loop filter x delay): peaks at multiples of the
    pitch, which is what the display draws. The filter mode has no effect.
*/
class CombResonator : public CombTopology
{
public:
    CombResonator();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    std::complex<double> getLoopResponse (double frequency) const override;

    float getFeedback() const noexcept          { return feedback; }
    float getInputGain() const noexcept         { return inputGain; }
    float getDampingFrequency() const noexcept  { return dampingFrequency; }
    float getDampingCoefficient() const noexcept { return dampingCoefficient; }

protected:
    void clearLoopState() noexcept override     { dampingState = 0.0f; }
    std::complex<double> loopFilterResponse (double omega) const noexcept override;

private:
    float resonance = 0.707f;
    float feedback = 0.5f;
    float dampingFrequency = 20000.0f;
    float dampingCoefficient = 1.0f;
    float dampingState = 0.0f;
    float lastBrightness = -1.0f;
    float controls[4] { 440.0f, 0.707f, 1.0f, 10.0f };   // the last control values
    bool hasControls = false;
};
