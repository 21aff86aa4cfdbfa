#pragma once

#include <JuceHeader.h>

#include <memory>

class InternalPlugin;
class MySharedData;

// The editor of every effect: it owns the effect's main panel and shows it.
// (The layout with top bar and modulation row, scaling, colour seed and the
// "Live" push-to-play surface come with the editor shell.)
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    static constexpr int minimumWidth = 300;
    static constexpr int minimumHeight = 200;

    // Takes ownership of effectPanel (may be null); processor is normally an
    // InternalPlugin.
    AP_Editor (juce::Component* effectPanel, juce::AudioPluginInstance* processor);

    // The editor of an effect: the default theme takes the effect's seed
    // colour first (InternalPlugin::getEditorSeedColour), then the effect
    // builds its main panel. Message thread.
    static AP_Editor* create (InternalPlugin& effect);
    ~AP_Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    juce::Component* getEffectPanel() const noexcept { return effectPanel.get(); }

private:
    std::unique_ptr<juce::Component> effectPanel;
    InternalPlugin* processor = nullptr;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
