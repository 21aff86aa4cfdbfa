#pragma once

#include <JuceHeader.h>

#include <memory>

#include "ui/look/ColorShiftingComponent.h"

class Goniometer;
class ML_Slider;
class PixelgrindProcessor;

// The product's panel (620 x 300): the stereo scope on the left, with
// "Rate Reduction" beside it and "Bits" under it (and as its XY pad); the
// "Noise" and "Spread" knobs; the noise-mode switch; the noise filter's
// response with its frequency, resonance and gain controls; the filter
// LFO's shape with its rate, depth, skew and phase; "Mix" at the right edge.
// Below 620 x 300 (the editor's mini view) the scope fills the panel.
//
// The filter knobs take their tooltips from the noise filter's topology;
// their labels stay "Freq", "Res" and "Gain" and the host's parameter names
// are never changed.
//
// Message thread only; change messages of the product and of its filter
// are coalesced by an AsyncUpdater.
class PixelgrindUI : public ColorShiftingComponent,
                     private juce::ChangeListener,
                     private juce::Button::Listener,
                     private juce::AsyncUpdater
{
public:
    explicit PixelgrindUI (PixelgrindProcessor& processor);
    ~PixelgrindUI() override;

    static constexpr int defaultWidth = 620, defaultHeight = 300;

    ML_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }
    Goniometer& getScope() noexcept { return *scope; }
    juce::Component& getFilterGraph() noexcept { return *filterGraph; }
    juce::Component& getWaveGraph() noexcept { return *waveGraph; }
    juce::DrawableButton& getNoiseButton() noexcept { return noiseButton; }

    // The update the change messages trigger: tooltips and the noise switch.
    void refreshFromProcessor();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void buttonClicked (juce::Button*) override;
    void handleAsyncUpdate() override { refreshFromProcessor(); }

    PixelgrindProcessor& processor;
    std::unique_ptr<Goniometer> scope;
    juce::DrawableButton noiseButton { "noise", juce::DrawableButton::ImageFitted };
    juce::OwnedArray<ML_Slider> sliders;
    std::unique_ptr<juce::Component> filterGraph, waveGraph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelgrindUI)
};
