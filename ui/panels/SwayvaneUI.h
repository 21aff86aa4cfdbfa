#pragma once

#include <JuceHeader.h>

#include <memory>

#include "ui/look/ColorShiftingComponent.h"
#include "ui/panels/EditorExtras.h"

class ML_Slider;
class SwayvaneProcessor;

// The filter effect's panel (720 x 400): the four filter knobs down the
// left, the response graph, "Mix" at the right edge. Below 700 x 400 (the
// editor's mini view) the graph fills the panel. Its "sync" switch (host
// transport) goes into the editor's top bar.
//
// Message thread only; the knobs' tooltips follow the topology through the
// processor's change messages, coalesced by an AsyncUpdater.
class SwayvaneUI : public ColorShiftingComponent,
                   public EditorExtras,
                   private juce::ChangeListener,
                   private juce::AsyncUpdater
{
public:
    explicit SwayvaneUI (SwayvaneProcessor& processor);
    ~SwayvaneUI() override;

    static constexpr int defaultWidth = 720, defaultHeight = 400;

    juce::TextButton syncButton { "sync" };

    ML_Slider& getSlider (int index) { return *sliders[index]; }
    juce::Component& getGraph() noexcept { return *graph; }

    juce::Array<juce::Component*> getTopBarComponents() override { return { &syncButton }; }
    bool showsModulatorsAtStart() const override { return true; }

    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;

    SwayvaneProcessor& processor;
    juce::OwnedArray<ML_Slider> sliders;
    std::unique_ptr<juce::Component> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwayvaneUI)
};
