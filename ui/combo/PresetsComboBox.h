#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;

// The preset selector of the top bar: shows the loaded preset's name
// ("*name*" with unsaved changes) and lists the processor's presets, grouped
// by pack when the product has pack folders, flat otherwise.
//
// Each row's id is its preset's position in the processor's preset list as
// it stands after the menu was built (missing pack presets are added and
// the list sorted first), and the row remembers its name: a chosen row loads
// the preset it shows. Message thread; the preset list lock is only tried.
class PresetsComboBox : public ColorShiftingComponent,
                        private juce::AudioProcessorListener,
                        private juce::ChangeListener,
                        private juce::AsyncUpdater
{
public:
    explicit PresetsComboBox (juce::AudioProcessor* processor);
    ~PresetsComboBox() override;

    // Rebuilds the menu when the box is ready to render
    // (ColorShiftingComponent::isReadyToRender) and has a processor.
    void rebuildMenu();

    // Builds the menu now, whatever the readiness; false when the preset
    // list lock was busy (the menu then stays empty until the next build).
    bool buildMenu();

    const juce::PopupMenu& getMenu() const noexcept { return menu; }
    const juce::String& getShownText() const noexcept { return shownText; }

    // What a chosen row does (r = the row's id; 0: dismissed).
    void menuResult (int result);

    static constexpr const char* noPackLabel = "No Pack";
    static constexpr const char* emptyText = " presets ";
    static constexpr int packIcon = 46;

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Any thread: posts a rebuild (no allocation, repeated calls coalesce).
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { rebuildMenu(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuildMenu(); }

    juce::PopupMenu menu;
    juce::AudioProcessor* processor = nullptr;
    InternalPlugin* plugin = nullptr;
    juce::String shownText;
    juce::StringArray rowNames; // the preset of each id (id = index + 1)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
