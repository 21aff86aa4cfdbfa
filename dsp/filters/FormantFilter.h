#pragma once

#include "dsp/FilterTopology.h"

#include <array>

/**
    Type 15, "Formant": four parallel band-pass resonators at the formants of a vowel, with
    alternating signs, each peaking at its formant's amplitude. The slope knob (12..96) moves through the five vowels of the table,
    the cutoff scales the formant frequencies (1000 Hz: as in the table), the resonance is the
    Q of all four, and the drive knob is the output level (0 %: unity, 100 %: +20 dB).
    Linear, no saturation; the filter mode is stored only.
*/
class FormantFilter : public FilterTopology
{
public:
    static constexpr int numFormants = 4;
    static constexpr int numVowels = 5;

    FormantFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float x) override;
    void processBlock (float* samples, int numSamples) override;
    void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float sampleRate) const override;

    // Vowel position 0..4 (fractional positions interpolate), formant frequencies (before the
    // clamp to the rate), amplitudes, damping and output gain.
    double getVowelPosition() const noexcept            { return vowelPosition; }
    double getFormantFrequency (int k) const noexcept   { return formantFrequency[(size_t) juce::jlimit (0, numFormants - 1, k)]; }
    double getFormantAmplitude (int k) const noexcept   { return formantAmplitude[(size_t) juce::jlimit (0, numFormants - 1, k)]; }
    double getDamping() const noexcept                  { return damping; }
    double getOutputGain() const noexcept               { return outputGain; }

    // Vowel position for a slope knob value: 12..96 dB spans vowels 0..4.
    static double vowelPositionForSlope (float slope) noexcept;

    // Sets the vowel position directly (0..4), keeping the other values.
    void setVowelPosition (double position);

private:
    double formantCoefficient (int k, double rate) const noexcept;

    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.707f, drive = 0.0f;

    double vowelPosition = 0.0;
    std::array<double, numFormants> formantFrequency { 700.0, 1200.0, 2600.0, 3800.0 };
    std::array<double, numFormants> formantAmplitude { 1.0, 0.8, 0.6, 0.4 };
    std::array<double, numFormants> g {};
    double damping = 1.0 / 0.707, outputGain = 1.0;

    std::array<double, numFormants> s1 {}, s2 {};
};
