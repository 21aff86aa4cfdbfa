#include "ui/editor/AP_Editor.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/StyleSheet.h"

AP_Editor::AP_Editor (juce::Component* panel, juce::AudioPluginInstance* p)
    : juce::AudioProcessorEditor (p),
      effectPanel (panel),
      processor (dynamic_cast<InternalPlugin*> (p)),
      sharedData (getSharedData())
{
    ColorShiftingComponent::markEditorStarted();
    setWantsKeyboardFocus (true);

    int w = minimumWidth, h = minimumHeight;

    if (effectPanel != nullptr)
    {
        addAndMakeVisible (*effectPanel);
        w = juce::jmax (w, effectPanel->getWidth());
        h = juce::jmax (h, effectPanel->getHeight());
    }

    setSize (w, h);

    if (processor != nullptr)
        processor->reportSessionStart();
}

AP_Editor* AP_Editor::create (InternalPlugin& effect)
{
    const auto seed = effect.getEditorSeedColour();

    if (! seed.isTransparent())
        if (auto* sheet = StyleSheet::getDefaultStyleSheet())
            sheet->setSeedColour (seed);

    return new AP_Editor (effect.createMainComponent(), &effect);
}

AP_Editor::~AP_Editor()
{
    effectPanel = nullptr;
}

void AP_Editor::paint (juce::Graphics& g)
{
    if (isColourSpecified (StyleSheet::backgroundColourId) || getLookAndFeel().isColourSpecified (StyleSheet::backgroundColourId))
        g.fillAll (findColour (StyleSheet::backgroundColourId, true));
    else
        g.fillAll (juce::Colours::black);

    if (sharedData != nullptr && ! sharedData->debug.editorPainted.load())
        sharedData->debug.editorPainted = true;
}

void AP_Editor::resized()
{
    if (effectPanel != nullptr)
        effectPanel->setBounds (getLocalBounds());
}

void AP_Editor::parentHierarchyChanged()
{
    if (sharedData != nullptr)
        sharedData->debug.editorPainted = false;
}
