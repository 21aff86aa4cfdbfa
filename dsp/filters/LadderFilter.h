#pragma once

#include "dsp/FilterTopology.h"

#include <complex>

/**
    Type 11, "Vintage Ladder": a four-pole transistor ladder. Four trapezoidal one-pole stages
    in series with a saturating global feedback from the fourth pole, solved per sample by a
    bracketed Newton iteration; a soft-clipping input stage ("Drive") and a trace of input
    noise. The slope (12..48 dB) blends the outputs after 1, 2, 3 and 4 poles; the filter mode
    picks low-pass, high-pass or band-pass combinations of the pole outputs, or, in the shelf
    group, adds a shelf or peak built from them to the input ("Shape" blends one pole to four).

    Levels: the input reaches the saturating stages at half its level and the output is scaled
    back, so small signals pass with the drive gain 1 + 0.09 x drive and a full-scale input is
    only mildly compressed at drive 0. In the shelf group the filtered part is scaled by the
    inverse drive gain, so the boost is the boost at any drive.

    ModernLadderFilter (type 12) shares the structure with its own character (Character).
*/
class LadderFilter : public FilterTopology
{
public:
    LadderFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;
    void setFilterMode (int mode) override;

    double getDriveGain() const noexcept       { return driveGain; }
    double getPoleCount() const noexcept       { return poleCount; }
    double getFeedbackGain() const noexcept    { return feedbackGain(); }
    double getShelfGain() const noexcept       { return shelfGain; }
    double getPoleWeight (int k) const noexcept { return poleWeight[juce::jlimit (0, 4, k)]; }
    juce::uint32 getNoiseSeed() const noexcept { return seed; }

    // The small-signal response (saturation and noise left out) at a frequency, complex.
    std::complex<double> getLinearResponse (double frequency) const noexcept;

    static constexpr double inputHeadroom = 2.0;   // the core runs on input / headroom
    static constexpr double inputStageGain = 0.75; // the input stage's clip level

protected:
    // What tells the two ladders apart.
    struct Character
    {
        int type;
        double driveScale;       // D = 1 + driveScale x drive
        double feedbackScale;    // K = feedbackScale x (resonance / 10)^2
        int maxNewtonSteps;
        bool stopEarly;          // leave the solver once converged
        bool guardStates;        // clear the four states when one is not finite
        bool compensateLevel;    // output x (1 + K)
        double noiseScale;       // low 31 bits of the seed to 0..1
    };

    explicit LadderFilter (const Character& character);

private:
    double feedbackGain() const noexcept { return character.feedbackScale * (workingResonance / 10.0) * (workingResonance / 10.0); }
    void computeControls() noexcept;
    double nextNoise() noexcept;
    double solveFeedback (double S, double G4, double m, double K) const noexcept;

    // The taps of the four poles, as sample values (double) or as responses (complex): the
    // loop's input m, the pole outputs and their band-pass and high-pass combinations.
    template <typename T>
    struct PoleTaps
    {
        T m, y1, y2, y3, y4, band2, band4, high4;
    };

    // The output the mode and the slope mix from the taps; x is the input (1 for a response).
    template <typename T>
    T mixTaps (const PoleTaps<T>& t, T x) const noexcept;

    const Character character;

    double sampleRate = 44100.0;
    double cutoff = 1000.0, resonance = 0.707, thirdControl = 0.0, slopeControl = 12.0;
    double driveGain = 1.0, poleCount = 1.0, shelfGain = 1.0, workingResonance = 0.707;
    double g = 0.0;
    double s[4] {};
    double poleWeight[5] { 0.0, 1.0, 0.0, 0.0, 0.0 };
    juce::uint32 seed = 987654321u;
};
