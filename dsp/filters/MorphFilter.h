#pragma once

#include "dsp/filters/CleanSVF.h"

/**
    Type 18, "Morph": the float cascade of CleanSVF with a morph knob that blends
    LP -> BP -> HP (mode 9), HP -> notch -> LP (mode 10) or LS -> bell -> HS (mode 11).
*/
class MorphFilter : public CleanSVF
{
public:
    MorphFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void setParameters (float cutoff, float resonance, float drive, float slope) override;
    void updateCoefficients() override;
    void applyTopologyParameters() override;
    void setFilterMode (int mode) override;
    bool hasMorphControl() const override { return true; }

    float getMorphAmount() const noexcept { return morphAmount; }

private:
    float morphAmount = 0.0f;
};
